#include "host/monitor/watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/monitor/monitor_protocol.h"
#include "host/signals.h"
#include "host/console/tty_console.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace host {

namespace {

constexpr int kFirstFrameMs = 5000;

int connect_to(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "--watch=" + path + ": not a socket path";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "--watch=" + path + ": no door is listening there (" + std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads into the frame reader; false at the end of the connection.
bool receive(int fd, monitor::FrameReader& reader) {
    uint8_t buffer[8192];
    ssize_t n;
    do {
        n = recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && reader.feed(std::span(buffer, size_t(n)));
}

bool send_all(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// The door's screen into the mirror PC, so that the console draws it as its own.
void show(pc::Machine& mirror, const monitor::Snapshot& s) {
    if (mirror.video_mode() != s.mode) pc::bios_set_video_mode(s.mode);
    const uint32_t base = s.mode == 7 ? 0xB0000 : 0xB8000;
    std::memcpy(mirror.memory().data() + base, s.cells.data(), monitor::kScreenBytes);
    pc::bios_set_cursor_shape(s.cursor_start, s.cursor_end);
    pc::bios_set_cursor_pos(0, s.row, s.col);
    mirror.screen_changed();
}

class Session {
  public:
    Session(int fd, pc::Machine& mirror, TtyConsole& console)
        : fd_(fd), mirror_(mirror), console_(console) {}

    // Takes the frames received; false when the door refused the watcher.
    bool take_frames(std::string& refusal) {
        while (auto frame = reader_.next()) {
            if (frame->type == monitor::kScreen) {
                if (auto snapshot = monitor::parse_screen(frame->payload)) {
                    show(mirror_, *snapshot);
                    shown_ = true;
                }
            } else if (frame->type == monitor::kBell) {
                console_.bell();
            } else if (frame->type == monitor::kRefused) {
                refusal = frame->payload;
                return false;
            }
        }
        return true;
    }
    monitor::FrameReader& reader() { return reader_; }
    bool shown() const { return shown_; }

    // The keys the console decoded, to the door; false when the sysop detached.
    bool send_keys() {
        std::string out;
        uint16_t key = 0;
        bool detach = false;
        while (mirror_.keys_waiting() > 0 && pc::bios_key_ready(&key)) {
            pc::bios_read_key();
            if ((key & 0xFF) == kWatchDetachAscii) {
                detach = true;
                break;
            }
            monitor::append_key(out, key);
        }
        if (!out.empty()) send_all(fd_, out);
        return !detach;
    }

  private:
    int fd_;
    pc::Machine& mirror_;
    TtyConsole& console_;
    monitor::FrameReader reader_;
    bool shown_ = false;
};

}  // namespace

int watch_main(const std::string& program, const std::string& path) {
    std::string error;
    const int fd = connect_to(path, error);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }
    pc::Machine mirror;
    TtyConsole console;
    Session session(fd, mirror, console);

    // The door answers at once with its screen or with why it refuses; the terminal is
    // taken over only for a watcher it accepted.
    std::string refusal;
    pollfd first{fd, POLLIN, 0};
    while (!session.shown()) {
        if (poll(&first, 1, kFirstFrameMs) <= 0 || !receive(fd, session.reader())) {
            std::fprintf(stderr, "%s: --watch=%s: the door did not answer\n", program.c_str(),
                         path.c_str());
            close(fd);
            return 2;
        }
        if (!session.take_frames(refusal)) {
            std::fprintf(stderr, "%s: --watch=%s: %s\n", program.c_str(), path.c_str(),
                         refusal.c_str());
            close(fd);
            return 1;
        }
    }

    install_signal_handlers();
    if (!console.start(error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        close(fd);
        reset_signal_handlers();
        return 2;
    }
    const char* farewell = "detached from the door; it carries on";
    for (;;) {
        console.present(mirror, true);
        if (take_pending_signal() != 0) break;
        pollfd fds[2] = {{console.input_fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = poll(fds, 2, console.input_timeout_ms());
        if (n < 0 && errno != EINTR) break;
        const bool keys = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
        console.read_input(mirror, keys);
        if (!session.send_keys()) break;
        if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!receive(fd, session.reader())) {
                farewell = "the door has ended";
                break;
            }
            if (!session.take_frames(refusal)) {
                farewell = refusal.c_str();
                break;
            }
        }
    }
    console.flush(mirror);  // the last screen stays where the terminal has no alternate one
    console.stop();
    close(fd);
    reset_signal_handlers();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), farewell);
    return 0;
}

}  // namespace host
