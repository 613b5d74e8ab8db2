// A COM port's line made from its LINE text: the text read, each kind opened with its stages.
#include "host/lines/line_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>

#include "host/lines/line_fd.h"
#include "host/lines/line_pty.h"
#include "host/lines/line_serial.h"
#include "host/lines/line_tcp.h"
#include "host/lines/line_telnet.h"
#include "host/lines/line_unattached.h"
#include "host/lines/line_utf8.h"
#include "host/lines/socket_activation.h"
#include "host/system_locale.h"

namespace host {

namespace {

// Built on first use, with the default folder already filled in, so a line opened without
// set_web_options still has one. The reference lets set_web_options replace what later opens read.
WebOptions& web_options() {
    static WebOptions options = [] {
        WebOptions installed;
        installed.folder = default_web_folder();
        return installed;
    }();
    return options;
}

// One shared object, default-built at first use; set_rlogin_settings assigns to it and the
// rlogin-server case reads it when it opens a line.
RloginSettings& rlogin_settings() {
    static RloginSettings settings;
    return settings;
}

// Digits only: from_chars would take "-0" as 0.
bool parse_number(std::string_view text, long max, long& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, so "80x" fails, and a number too big for a long fails by its
    // status. A number above max has already been stored in value ("70000" against 65535), so
    // value counts only when the result is true.
    return status == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

// On a mismatch rest keeps what it had, so a chain of prefix tests can share one variable. On a
// match it is a view into text and lives no longer than text does.
bool starts_with(std::string_view text, std::string_view prefix, std::string_view& rest) {
    if (!text.starts_with(prefix)) return false;
    rest = text.substr(prefix.size());
    return true;
}

// N, or "systemd": the socket socket activation handed over, found when the line opens.
std::optional<LineDescription> parse_descriptor(LineDescription::Kind kind, std::string_view number,
                                                std::string& error) {
    LineDescription desc;
    desc.kind = kind;
    if (number == "systemd") {
        // desc.fd stays -1 here; handed_descriptor looks at activated before it looks at fd.
        desc.activated = true;
        return desc;
    }
    long fd = 0;
    // The bound of 1048576 fits an int, so the cast below loses nothing. Whether the descriptor is
    // open is not asked until the line opens.
    if (!parse_number(number, 1 << 20, fd)) {
        error = "the descriptor must be a number or systemd";
        return std::nullopt;
    }
    desc.fd = static_cast<int>(fd);
    return desc;
}

std::optional<LineDescription> parse_address(LineDescription::Kind kind, std::string_view address,
                                             std::string& error) {
    // The last colon divides the text, so a host may hold colons itself: "a:b:23" gives host "a:b"
    // and port "23". ":23" gives an empty host, which is left for the caller to accept or refuse.
    const size_t colon = address.rfind(':');
    long port = 0;
    if (colon == std::string_view::npos || !parse_number(address.substr(colon + 1), 65535, port)) {
        error = "expected HOST:PORT with a port from 0 to 65535";
        return std::nullopt;
    }
    LineDescription desc;
    desc.kind = kind;
    desc.host = address.substr(0, colon);
    // The number was parsed only to check its range; the port is kept as the digits that were
    // typed.
    desc.port = address.substr(colon + 1);
    return desc;
}

// Reads errno at the time of the call, so it must come straight after the call that failed, before
// anything else can change errno.
std::string system_error(const std::string& what) {
    return what + ": " + error_text(errno);
}

bool descriptor_open(int fd) {
    // Asking for the descriptor's flags changes nothing about it, and fails when the number names
    // no open descriptor.
    return fcntl(fd, F_GETFD) >= 0;
}

// The stages of a line, the door's end first: UTF-8 above telnet. Telnet offers the options
// where nothing negotiated them before: on a socket the door opened itself, or as the
// caller's telnet server on a launcher's socket; behind a BBS it only answers.
Codecs line_codecs(const LineDescription& desc) {
    using Kind = LineDescription::Kind;
    Codecs codecs;
    if (desc.utf8) codecs.push_back(std::make_unique<Utf8Codec>());
    const bool telnet = desc.kind == Kind::telnet_fd || desc.kind == Kind::telnet_server ||
                        desc.kind == Kind::telnet || desc.kind == Kind::telnet_connect;
    // The flag is whether telnet makes the offers. "telnet:HOST:PORT,utf8" gives a UTF-8 stage and
    // then an offering telnet stage; "telnet-fd:5" gives a single telnet stage that only answers.
    if (telnet) codecs.push_back(std::make_unique<TelnetCodec>(desc.kind != Kind::telnet_fd));
    return codecs;
}

// A line on a socket the door opened itself (none when fd < 0).
std::unique_ptr<Line> socket_line(int fd, const LineDescription& desc) {
    // A negative fd is a failure whose reason the call that returned it was given the error string
    // for, so the null is just passed on.
    if (fd < 0) return nullptr;
    return std::make_unique<FdLine>(FdLine::Options{.in_fd = fd, .out_fd = fd, .owns_fds = true},
                                    line_codecs(desc));
}

std::unique_ptr<Line> open_network(int com, const LineDescription& desc, std::string& error,
                                   std::FILE* messages) {
    std::string where;
    const int listener = listen_for_caller(desc.host, desc.port, where, error);
    if (listener < 0) return nullptr;
    std::fprintf(messages, "COM%d: waiting for a caller on %s\n", com, where.c_str());
    // Flushed because the next call blocks: a buffered message would not show where to call until
    // a caller had already come.
    std::fflush(messages);
    const int caller = accept_caller(listener, error);
    // Closed before the result is looked at, so the listener is released when accepting failed as
    // well.
    close(listener);  // only the first caller is taken
    return socket_line(caller, desc);
}

std::unique_ptr<Line> open_connection(const LineDescription& desc, std::string& error) {
    const int call = connect_to_listener(desc.host, desc.port, error);
    return socket_line(call, desc);
}

}  // namespace

std::optional<LineDescription> parse_line_description(std::string_view text, std::string& error) {
    constexpr std::string_view kUtf8 = ",utf8";
    // The suffix comes off before the kind is looked at, or "tcp:HOST:23,utf8" would be refused
    // for its port "23,utf8". It has to stand last: "door32,telnet,utf8" is read,
    // "door32,utf8,telnet" is not. A serial device whose own name ends in ",utf8" cannot be named.
    if (text.ends_with(kUtf8)) {
        auto desc = parse_line_description(text.substr(0, text.size() - kUtf8.size()), error);
        // desc is empty when the shorter text was refused; error then already holds the reason and
        // must not be overwritten.
        if (desc && desc->kind == LineDescription::Kind::websocket_server) {
            error = "the web page shows code page 437 itself: no ,utf8";
            return std::nullopt;
        }
        if (desc) desc->utf8 = true;
        return desc;
    }
    std::string_view rest;
    LineDescription desc;
    // A default-built description is already the stdio one.
    if (text == "stdio") return desc;
    if (text == "door32" || text == "door32,telnet") {
        desc.kind = LineDescription::Kind::door32;
        desc.telnet = text != "door32";
        return desc;
    }
    if (text == "pty") {
        desc.kind = LineDescription::Kind::pty;
        return desc;
    }
    // Each prefix includes its colon and is matched from the start of the text, so "telnet:"
    // cannot catch "telnet-fd:5" and the order of these tests does not matter.
    if (starts_with(text, "fd:", rest))
        return parse_descriptor(LineDescription::Kind::fd, rest, error);
    if (starts_with(text, "telnet-fd:", rest)) {
        return parse_descriptor(LineDescription::Kind::telnet_fd, rest, error);
    }
    if (starts_with(text, "telnet-server:", rest))
        return parse_descriptor(LineDescription::Kind::telnet_server, rest, error);
    if (starts_with(text, "websocket-server:", rest))
        return parse_descriptor(LineDescription::Kind::websocket_server, rest, error);
    if (starts_with(text, "rlogin-server:", rest))
        return parse_descriptor(LineDescription::Kind::rlogin_server, rest, error);
    if (starts_with(text, "tcp:", rest))
        return parse_address(LineDescription::Kind::tcp, rest, error);
    if (starts_with(text, "telnet:", rest)) {
        return parse_address(LineDescription::Kind::telnet, rest, error);
    }
    if (starts_with(text, "connect:", rest) || starts_with(text, "telnet-connect:", rest)) {
        // rest was set by whichever prefix matched, but not which one it was, so the text is
        // looked at again for the kind.
        const auto kind = text.starts_with("connect:") ? LineDescription::Kind::connect
                                                       : LineDescription::Kind::telnet_connect;
        auto connect = parse_address(kind, rest, error);
        // An empty host or "*" means every address to a listening line, which parse_address lets
        // through; a line that connects needs one host to call.
        if (connect && (connect->host.empty() || connect->host == "*")) {
            error = "expected HOST:PORT naming the host to connect to";
            return std::nullopt;
        }
        return connect;
    }
    if (starts_with(text, "serial:", rest)) {
        if (rest.empty()) {
            error = "expected serial:DEVICE";
            return std::nullopt;
        }
        desc.kind = LineDescription::Kind::serial;
        desc.device = rest;
        return desc;
    }
    // Text that matched nothing ends here, including a known kind in capitals such as "TCP:",
    // since the comparisons regard case.
    error =
        "not a line (stdio, fd:N, telnet-fd:N, telnet-server:N, websocket-server:N, "
        "rlogin-server:N (N a number or systemd), "
        "tcp:HOST:PORT, telnet:HOST:PORT, "
        "connect:HOST:PORT, telnet-connect:HOST:PORT, pty, serial:DEVICE, door32, door32,telnet; "
        "then "
        ",utf8 for a UTF-8 caller)";
    return std::nullopt;
}

bool line_uses_fd(const LineDescription& desc, int fd) {
    switch (desc.kind) {
        case LineDescription::Kind::stdio:
            return fd == STDIN_FILENO || fd == STDOUT_FILENO;
        case LineDescription::Kind::fd:
        case LineDescription::Kind::telnet_fd:
        case LineDescription::Kind::telnet_server:
        case LineDescription::Kind::websocket_server:
        case LineDescription::Kind::rlogin_server:
            // An activated socket's number is not known until the line opens, so the answer for it
            // is no, whatever fd is asked about.
            return !desc.activated && fd == desc.fd;
        default:
            return false;
    }
}

namespace {

// The descriptor a line on a handed-over connection uses (N, or the one socket activation
// handed over), once it is known to be open; -1 with the reason otherwise. The activated
// socket is open: it has just answered for its type.
int handed_descriptor(const LineDescription& desc, std::string& error) {
    if (desc.activated) return activated_socket(error);
    const int fd = desc.fd;
    if (fd < 0) return -1;
    if (!descriptor_open(fd)) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return -1;
    }
    return fd;
}

std::unique_ptr<Line> open_line_of_kind(int com, const LineDescription& desc, std::string& error,
                                        std::FILE* messages) {
    switch (desc.kind) {
        case LineDescription::Kind::stdio:
            if (!descriptor_open(STDIN_FILENO) || !descriptor_open(STDOUT_FILENO)) {
                error = "standard input or output is closed";
                return nullptr;
            }
            return std::make_unique<FdLine>(
                FdLine::Options{.in_fd = STDIN_FILENO, .out_fd = STDOUT_FILENO}, line_codecs(desc));
        case LineDescription::Kind::fd:
        case LineDescription::Kind::telnet_fd:
        case LineDescription::Kind::telnet_server:
        case LineDescription::Kind::rlogin_server: {
            const int fd = handed_descriptor(desc, error);
            if (fd < 0) return nullptr;
            Codecs codecs = line_codecs(desc);
            if (desc.kind == LineDescription::Kind::rlogin_server) {
                // The handshake names the caller before the door starts.
                auto caller = answer_rlogin_handshake(fd, rlogin_settings(), error);
                if (!caller) return nullptr;
                // Added after the stages of line_codecs, which puts it at the connection's end,
                // below a UTF-8 stage if there is one.
                codecs.push_back(std::make_unique<RloginCodec>(std::move(*caller)));
            }
            return std::make_unique<FdLine>(FdLine::Options{.in_fd = fd, .out_fd = fd},
                                            std::move(codecs));
        }
        case LineDescription::Kind::websocket_server: {
            const int fd = handed_descriptor(desc, error);
            if (fd < 0) return nullptr;
            // No stages are passed: parse_line_description refuses ,utf8 for this kind, and the
            // options are those set by the time the line opens.
            return open_websocket_line(fd, web_options(), error, messages);
        }
        case LineDescription::Kind::tcp:
        case LineDescription::Kind::telnet:
            return open_network(com, desc, error, messages);
        case LineDescription::Kind::connect:
        case LineDescription::Kind::telnet_connect:
            return open_connection(desc, error);
        case LineDescription::Kind::pty: {
            std::string path;
            const int master = open_pty(path, error);
            if (master < 0) return nullptr;
            std::fprintf(messages, "COM%d: %s\n", com, path.c_str());
            // The path has to be out before the wait below, since the terminal program needs it to
            // attach.
            std::fflush(messages);
            if (!wait_for_pty_peer(master, error)) {
                // No FdLine owns the master yet, so it is closed here; once the line is made,
                // owns_fds has finish() close it.
                close(master);
                return nullptr;
            }
            return std::make_unique<FdLine>(
                FdLine::Options{
                    .in_fd = master, .out_fd = master, .owns_fds = true, .raw_terminal = false},
                line_codecs(desc));
        }
        case LineDescription::Kind::serial: {
            // O_NOCTTY keeps the device from becoming the program's controlling terminal, whose
            // hang-up would signal the door. O_NONBLOCK keeps open from waiting for carrier on a
            // device with no call, and O_CLOEXEC keeps the descriptor from programs the process
            // executes.
            const int fd = open(desc.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                error = system_error("cannot open " + desc.device);
                return nullptr;
            }
            if (!isatty(fd)) {
                error = desc.device + " is not a terminal device";
                close(fd);
                return nullptr;
            }
            return std::make_unique<SerialDeviceLine>(fd, line_codecs(desc));
        }
        case LineDescription::Kind::door32:
            return std::make_unique<UnattachedLine>(com, messages);
    }
    // Every kind returns from its own case, so this is reached only by a value outside the
    // enumeration.
    error = "unknown line";
    return nullptr;
}

}  // namespace

std::unique_ptr<Line> open_line(int com, const LineDescription& desc, std::string& error,
                                std::FILE* messages) {
    // Set before anything is opened, and for the whole process. FdLine writes to pipes and
    // terminals with plain write, which has no per-call flag against the signal; with it ignored
    // the write fails with EPIPE and flush ends the call.
    std::signal(SIGPIPE, SIG_IGN);
    return open_line_of_kind(com, desc, error, messages);
}

std::unique_ptr<Line> make_line(int com, std::string_view text, std::string& error,
                                std::FILE* messages) {
    // Collects the reason from whichever step failed, reading or opening; error itself is written
    // only on failure. For port 2 and the text "tcp:host" it becomes "--com2=tcp:host: expected
    // HOST:PORT with a port from 0 to 65535".
    std::string reason;
    std::unique_ptr<Line> line;
    if (const auto desc = parse_line_description(text, reason)) {
        line = open_line(com, *desc, reason, messages);
    }
    if (!line) error = "--com" + std::to_string(com) + "=" + std::string(text) + ": " + reason;
    return line;
}

void set_web_options(WebOptions options) {
    // The options are replaced whole, not merged with earlier ones, so an empty folder would
    // otherwise wipe out the default.
    if (options.folder.empty()) options.folder = default_web_folder();
    web_options() = std::move(options);
}

void set_rlogin_settings(RloginSettings settings) {
    rlogin_settings() = std::move(settings);
}

// Opens nothing and so has no error to report, unlike make_line.
std::unique_ptr<Line> make_unattached_line(int com, std::FILE* warnings) {
    return std::make_unique<UnattachedLine>(com, warnings);
}

}  // namespace host
