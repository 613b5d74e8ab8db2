// The door's log: one line per event of a run, to a file or to syslog.
#include "host/log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/system_locale.h"

namespace host {

namespace {

bool printable(unsigned char c) {
    return c > ' ' && c < 0x7F;
}

bool plain(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!printable(c) || c == '"' || c == '\\' || c == '=') return false;
    return true;
}

// Whether syslog(3) can hand a line over: its socket, /dev/log, takes a connection as a
// datagram or a stream socket. syslog(3) itself drops a line it cannot deliver without a word.
bool syslog_reachable() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

std::string signal_name(int signo) {
    const char* name = sigabbrev_np(signo);
    return name ? name : std::to_string(signo);
}

}  // namespace

std::string log_value(std::string_view text) {
    if (plain(text)) return std::string(text);
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == ' ' || printable(c)) {
            out += char(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out + "\"";
}

std::string log_body(std::string_view node, const pc::LogEvent& event) {
    std::string body = "node=" + log_value(node) + " " + log_value(event.name);
    for (const auto& [key, value] : event.fields)
        body += " " + key + "=" + log_value(value);
    return body;
}

std::string log_file_line(std::time_t when, std::string_view program, int pid,
                          std::string_view body) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(stamp) + " " + std::string(program) + "[" + std::to_string(pid) + "] " +
           std::string(body) + "\n";
}

std::string failure_message(std::string_view program_output) {
    std::string text;
    for (char c : program_output)
        if (c != '\a' && c != '\r') text += c;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    text.erase(0, text.rfind('\n') + 1);  // npos + 1 is 0: the one line
    if (const size_t mark = text.rfind("\xfe "); mark != std::string::npos) text.erase(0, mark + 2);
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return text;
}

EventLog::~EventLog() {
    if (fd_ >= 0) close(fd_);
    if (syslog_) closelog();
}

bool EventLog::open(const std::string& target, const std::string& program, std::string& error) {
    program_ = program;
    if (target.empty()) return true;
    if (target == "syslog") {
        // The program's name is kept here: openlog holds on to the pointer.
        openlog(program_.c_str(), LOG_PID, LOG_USER);
        syslog_ = true;
        return true;
    }
    // O_NONBLOCK: a FIFO would wait in open() for a reader. Only a regular file (a symbolic
    // link is followed to one) or a character device such as /dev/stderr on a terminal is
    // taken, and a write never waits for either.
    path_ = target;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
        error = "--log=" + target + ": not a regular file";
        return false;
    }
    fd_ = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                 0640);
    if (fd_ < 0) {
        error = "--log=" + target + ": cannot open: " + error_text(errno);
        return false;
    }
    if (::fstat(fd_, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode))) {
        ::close(fd_);
        fd_ = -1;
        error = "--log=" + target + ": not a regular file";
        return false;
    }
    regular_ = S_ISREG(info.st_mode);
    return true;
}

// One write to a file opened for appending, so that the lines of nodes sharing the log never
// mix. A line is there whole or not at all: a short write (a full disk) is cut off again when
// nothing followed it. A line that could not be written is told on standard error, with its
// text, and the run goes on as it would.
void EventLog::write_line(const std::string& line) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return;
    std::string reason = n < 0 ? error_text(errno) : "cut short";
    if (n > 0) {
        bool cut_off = false;
        if (regular_) {
            const off_t end = ::lseek(fd_, 0, SEEK_CUR);
            struct stat info {};
            cut_off = end >= n && ::fstat(fd_, &info) == 0 && info.st_size == end &&
                      ::ftruncate(fd_, end - n) == 0;
        }
        if (!cut_off) reason += ", its first " + std::to_string(n) + " bytes left in the log";
    }
    const std::string body = line.substr(0, line.size() - 1);
    const std::string message =
        program_ + ": --log=" + path_ + ": a line was not written (" + reason + "): " + body + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

void EventLog::write(int priority, const pc::LogEvent& event) {
    if (!enabled()) return;
    const std::string body = log_body(node_, event);
    if (syslog_) {
        if (!syslog_warned_ && !syslog_reachable()) {
            std::fprintf(stderr,
                         "%s: --log=syslog: the system log (%s) takes no lines: they are lost\n",
                         program_.c_str(), _PATH_LOG);
            syslog_warned_ = true;
        }
        syslog(priority, "%s", body.c_str());
        return;
    }
    write_line(log_file_line(std::time(nullptr), program_, getpid(), body));
}

void EventLog::event(const pc::LogEvent& event) {
    if (event.name == "end") {
        end_ = event;
        return;
    }
    pc::LogEvent shown = event;
    if (event.name == "start") {
        started_ = true;
        if (const std::string* node = event.field("node")) node_ = *node;
        std::erase_if(shown.fields, [](const auto& field) { return field.first == "node"; });
    }
    write(event.name == "sysop" ? LOG_NOTICE : LOG_INFO, shown);
}

void EventLog::host_error(std::string_view message) {
    host_error_logged_ = true;
    write(LOG_ERR, {"error", {{"message", std::string(message)}, {"status", "2"}}});
}

void EventLog::finish(int status, int signal, std::string_view program_output) {
    const std::string status_text = std::to_string(status);
    if (signal == 0 && (status == 1 || (status == 2 && !host_error_logged_))) {
        pc::LogEvent failure{"failure", {}};
        if (const std::string message = failure_message(program_output); !message.empty())
            failure.fields.emplace_back("message", message);
        failure.fields.emplace_back("status", status_text);
        write(LOG_ERR, failure);
    }
    if (!started_ && signal == 0) return;
    pc::LogEvent end{"end", {}};
    const std::string* how = end_ ? end_->field("how") : nullptr;
    if (signal != 0)
        end.fields = {{"how", "signal"}, {"signal", signal_name(signal)}};
    else if (status != 0 && status < 128)
        end.fields = {{"how", "failure"}};
    else
        end.fields = {{"how", how ? *how : "key"}};
    if (end_) {
        if (const std::string* minutes = end_->field("minutes"))
            end.fields.emplace_back("minutes", *minutes);
    }
    end.fields.emplace_back("status", status_text);
    write(LOG_INFO, end);
    end_.reset();
}

}  // namespace host
