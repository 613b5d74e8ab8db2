// The rlogin caller's drop file from its template, the call's private drop folder, the secret
// file and the caller's log event.
#include "host/rlogin_caller.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/system_locale.h"
#include "host/text.h"

namespace host {

namespace {

// Which lines (from 1; 0 for none) of each kind of drop file take the caller.
struct DropKind {
    const char* name;  // upper case; '?' stands for any one character
    int name_line;
    int alias_line;       // the caller's alias (DORINFOn.DEF: the last name)
    bool first_and_last;  // the name is split at its first blank over name_line and alias_line
    int rate_line;
};

constexpr std::array<DropKind, 7> kKinds = {{
    {"DOOR32.SYS", 6, 7, false, 3},
    {"DOOR.SYS", 10, 36, false, 2},
    {"DORINFO?.DEF", 7, 8, true, 5},
    {"CALLINFO.BBS", 1, 0, false, 0},  // its rate is a code of five speeds: left as it is
    {"SFDOORS.DAT", 2, 0, false, 5},
    {"CHAIN.TXT", 3, 2, false, 20},
    {"TRIBBS.SYS", 2, 19, false, 13},
}};

// A guest's DOOR32.SYS: a socket (the host's line on COM1 whatever the handle), ANSI.
constexpr const char* kGuestDoor32 =
    "2\r\n0\r\n38400\r\nZelquin rlogin server\r\n0\r\nGuest\r\nGuest\r\n10\r\n60\r\n1\r\n1\r\n";

constexpr size_t kTemplateLimit = 64 * 1024;

bool name_matches(std::string_view pattern, std::string_view name) {
    if (pattern.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = ascii_upper(name[i]);
        if (pattern[i] != '?' && pattern[i] != c) return false;
    }
    return true;
}

// The line's leading number (after blanks) replaced by rate: "2400 BAUD,N,8,1" keeps its tail.
std::string with_rate(const std::string& line, int32_t rate) {
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    size_t end = start;
    if (end < line.size() && (line[end] == '-' || line[end] == '+')) ++end;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
        ++end;
    return line.substr(0, start) + std::to_string(rate) + line.substr(end);
}

// Up to limit bytes of the open file fd, stopping early after a byte of stop when stop is not
// -1. A read that fails ends the text there and sets failed (errno says why).
std::string read_up_to(int fd, size_t limit, int stop = -1, bool* failed = nullptr) {
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        if (stop >= 0 && std::memchr(buffer, stop, size_t(n))) break;
    }
    return text;
}

}  // namespace

std::optional<DropTemplate> DropTemplate::load(const std::string& path, std::string& error) {
    DropTemplate drop;
    std::string text;
    if (path.empty()) {
        drop.file_name_ = "DOOR32.SYS";
        text = kGuestDoor32;
    } else {
        drop.file_name_ = path.substr(path.rfind('/') + 1);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "--rlogin-template=" + path + ": " + error_text(errno);
            return std::nullopt;
        }
        text = read_up_to(fd, kTemplateLimit + 1);
        close(fd);
        if (text.size() > kTemplateLimit) {
            error = "--rlogin-template=" + path + ": longer than a drop file";
            return std::nullopt;
        }
    }
    const auto kind = std::find_if(kKinds.begin(), kKinds.end(), [&](const DropKind& k) {
        return name_matches(k.name, drop.file_name_);
    });
    if (kind == kKinds.end()) {
        error = "--rlogin-template=" + path +
                ": not a drop file the host can write for a caller (DOOR32.SYS, DOOR.SYS, "
                "DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT or TRIBBS.SYS)";
        return std::nullopt;
    }
    drop.kind_ = int(kind - kKinds.begin());
    if (const size_t cut = text.find('\x1a'); cut != std::string::npos) text.resize(cut);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (drop.lines_.empty()) drop.line_end_ = "\r\n";
        }
        drop.lines_.push_back(line);
    }
    if (drop.line_end_.empty()) drop.line_end_ = "\n";
    const int needed = std::max({kind->name_line, kind->alias_line, kind->rate_line});
    if (int(drop.lines_.size()) < needed) {
        error = "--rlogin-template=" + path + ": " + std::to_string(drop.lines_.size()) +
                " lines, where " + drop.file_name_ + " has " + std::to_string(needed);
        return std::nullopt;
    }
    return drop;
}

std::string DropTemplate::for_caller(const rlogin::Caller& caller) const {
    const DropKind& kind = kKinds[size_t(kind_)];
    std::vector<std::string> lines = lines_;
    if (kind.first_and_last) {
        const size_t blank = caller.name.find(' ');
        lines[size_t(kind.name_line - 1)] = caller.name.substr(0, blank);
        lines[size_t(kind.alias_line - 1)] =
            blank == std::string::npos ? "" : caller.name.substr(blank + 1);
    } else {
        lines[size_t(kind.name_line - 1)] = caller.name;
        // The tag keeps callers of the same name from different BBSes apart.
        if (kind.alias_line)
            lines[size_t(kind.alias_line - 1)] =
                caller.bbs_tag.empty() ? caller.name : "[" + caller.bbs_tag + "]" + caller.name;
    }
    if (kind.rate_line && caller.rate != 0)
        lines[size_t(kind.rate_line - 1)] =
            with_rate(lines[size_t(kind.rate_line - 1)], caller.rate);
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end_;
    return text;
}

bool CallDropFolder::write(const DropTemplate& drop, const rlogin::Caller& caller,
                           std::string& error) {
    remove();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelquin-call-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make the rlogin caller's drop folder " + pattern + ": " + error_text(errno);
        return false;
    }
    path_ = pattern;
    const std::string file = path_ + "/" + drop.file_name();
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string text = drop.for_caller(caller);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) close(fd);
    if (!written) {
        error = "cannot write " + file + ": " + error_text(errno);
        remove();
        return false;
    }
    return true;
}

void CallDropFolder::remove() {
    if (path_.empty()) return;
    // Everything in it, deepest first; links are removed, never followed.
    nftw(
        path_.c_str(),
        [](const char* name, const struct stat*, int, struct FTW*) {
            ::remove(name);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    path_.clear();
}

std::optional<std::string> read_secret_file(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "--rlogin-secret=" + path + ": " + error_text(errno);
        return std::nullopt;
    }
    bool failed = false;
    std::string secret = read_up_to(fd, std::numeric_limits<size_t>::max(), '\n', &failed);
    const int read_error = errno;
    close(fd);
    if (secret.empty()) {
        error = "--rlogin-secret=" + path + ": " + (failed ? error_text(read_error) : "empty");
        return std::nullopt;
    }
    secret.resize(std::min(secret.find('\n'), secret.size()));
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    if (secret.empty()) {
        error = "--rlogin-secret=" + path + ": its first line is empty";
        return std::nullopt;
    }
    return secret;
}

pc::LogEvent rlogin_event(const rlogin::Caller& caller) {
    pc::LogEvent event{"rlogin", {{"from", caller.from}, {"caller", caller.name}}};
    if (!caller.bbs_tag.empty()) event.fields.emplace_back("bbs", caller.bbs_tag);
    if (!caller.door_code.empty()) event.fields.emplace_back("code", caller.door_code);
    if (!caller.terminal.empty()) event.fields.emplace_back("terminal", caller.terminal);
    if (caller.rate != 0) event.fields.emplace_back("rate", std::to_string(caller.rate));
    return event;
}

}  // namespace host
