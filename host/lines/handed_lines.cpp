// The lines a BBS hands the door at run time (DOOR32.SYS), attached in place of the placeholder.
#include "host/lines/handed_lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/lines/line_factory.h"
#include "host/lines/socket_activation.h"

namespace host {

std::set<int> open_descriptors() {
    std::set<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != own) fds.insert(int(fd));
        }
        closedir(dir);
        return fds;
    }
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
    return fds;
}

bool inherited_descriptor(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && ((flags & FD_CLOEXEC) == 0 || marked_by_activation(fd));
}

std::string stdio_unfit_for_caller() {
    struct stat null_device {};
    const bool have_null = ::stat("/dev/null", &null_device) == 0;
    for (int fd : {0, 1}) {
        const char* stream = fd == 0 ? "standard input" : "standard output";
        struct stat st {};
        if (fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0)
            return std::string(stream) + " is not open";
        if (have_null && S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev)
            return std::string(stream) + " is /dev/null";
    }
    return {};
}

HandedLines::HandedLines(LineSet& lines, const std::array<std::string, 4>& texts)
    : lines_(lines), texts_(texts), messages_(stderr) {}

HandedLines::HandedLines(LineSet& lines, const std::array<std::string, 4>& texts,
                         std::set<int> inherited, std::FILE* messages)
    : lines_(lines), texts_(texts), inherited_(std::move(inherited)), messages_(messages) {}

bool HandedLines::handle_open(int handle) {
    const bool inherited = inherited_ ? inherited_->count(handle) > 0 && fcntl(handle, F_GETFD) >= 0
                                      : inherited_descriptor(handle);
    if (!inherited) return false;
    // A caller's line is a socket or a terminal. Anything else the BBS left open under that
    // number (a log file, a pipe, standard error) would get the caller's stream.
    struct stat info {};
    if (fstat(handle, &info) == 0 && (S_ISSOCK(info.st_mode) || isatty(handle))) return true;
    std::fprintf(messages_,
                 "DOOR32.SYS: handle %d is not a caller's line (a socket or a terminal); "
                 "the caller is on standard input and output\n",
                 handle);
    return false;
}

bool HandedLines::attach_line(pc::Machine& machine, int com, std::string_view description) {
    if (com < 1 || com > 4) return false;
    const std::string& text = texts_[size_t(com - 1)];
    std::string error;
    LineDescription placeholder;
    if (!text.empty()) {
        auto desc = parse_line_description(text, error);
        if (!desc) return false;
        if (desc->kind != LineDescription::Kind::door32) return true;  // --comN named the line
        placeholder = *desc;
    }
    auto desc = parse_line_description(description, error);
    const bool handed_kind = desc && (desc->kind == LineDescription::Kind::stdio ||
                                      desc->kind == LineDescription::Kind::fd ||
                                      desc->kind == LineDescription::Kind::telnet_fd);
    if (!handed_kind) {
        std::fprintf(messages_, "COM%d: the door asked for %.*s, which is not a handed line\n", com,
                     int(description.size()), description.data());
        return false;
    }
    desc->utf8 = desc->utf8 || placeholder.utf8;
    if (placeholder.telnet && desc->kind == LineDescription::Kind::fd)
        desc->kind = LineDescription::Kind::telnet_fd;
    if (on_attach_) on_attach_(line_uses_fd(*desc, 0) || line_uses_fd(*desc, 1));
    std::unique_ptr<Line> line = open_line(com, *desc, error, messages_);
    if (!line) {
        std::fprintf(messages_, "COM%d=%.*s: %s\n", com, int(description.size()),
                     description.data(), error.c_str());
        return false;
    }
    lines_.replace(com, std::move(line), machine);
    texts_[size_t(com - 1)] = std::string(description);
    return true;
}

bool HandedLines::attach_local_caller(pc::Machine& machine, int com) {
    if (sysop_console_ || com < 1 || com > 4) return false;
    const std::string& text = texts_[size_t(com - 1)];
    std::string error;
    auto named = text.empty() ? std::nullopt : parse_line_description(text, error);
    if (named && named->kind != LineDescription::Kind::door32) return true;
    const std::string unfit = stdio_unfit_for_caller();
    if (!unfit.empty()) {
        if (on_host_error_)
            on_host_error_(
                "the drop file's caller is local, so on standard input and output, but " + unfit +
                ": give the caller's line with --com" + std::to_string(com) + "=LINE");
        return false;
    }
    return attach_line(machine, com, "stdio");
}

}  // namespace host
