// The monitor: the door's screen to one watcher on a Unix socket, the watcher's keys back.
#include "host/monitor/monitor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/system_locale.h"

namespace host {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(16);
constexpr size_t kOutLimit = 64 * 1024;  // bells waiting behind a watcher that reads nothing

bool make_address(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "--monitor=" + path + ": the path must have 1 to " +
                std::to_string(sizeof address.sun_path - 1) + " characters";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether something listens on the socket at path.
bool socket_alive(const sockaddr_un& address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool alive =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return alive;
}

}  // namespace

MonitorServer::~MonitorServer() {
    close_all();
}

bool MonitorServer::listen(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!make_address(path, address, error)) return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = "--monitor=" + path + ": exists and is not a socket";
            return false;
        }
        if (socket_alive(address)) {
            error = "--monitor=" + path + ": another door is listening there";
            return false;
        }
        unlink(path.c_str());  // left by a door that is gone
    }
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("--monitor: socket: ") + error_text(errno);
        return false;
    }
    // The socket file is created 0600 by bind itself, under this mask: a chmod of the path
    // afterwards would follow whatever was put at the path in between.
    const mode_t old_mask = umask(0177);
    const int bound = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int bind_errno = errno;
    umask(old_mask);
    if (bound != 0 || ::listen(listener_, 4) != 0) {
        error = "--monitor=" + path + ": " + error_text(bound != 0 ? bind_errno : errno);
        close(listener_);
        listener_ = -1;
        return false;
    }
    if (lstat(path.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    path_ = path;
    return true;
}

void MonitorServer::add_poll_fds(std::vector<pollfd>& fds) {
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    if (client_ >= 0) {
        const short out = out_start_ < out_.size() ? POLLOUT : 0;
        fds.push_back({client_, short(POLLIN | out), 0});
    }
}

void MonitorServer::pump() {
    // A watcher that left is let go before anyone new is seen, so that a sysop who detaches
    // and attaches again at once is not refused for the watcher that was just closed.
    read_keys();
    accept_watchers();
    flush();
}

void MonitorServer::accept_watchers() {
    if (listener_ < 0) return;
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN: nobody else waits
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            refuse(fd, "only the user running the door may watch it");
            continue;
        }
        if (client_ >= 0) {
            refuse(fd, "another watcher is attached to this door");
            continue;
        }
        client_ = fd;
        reader_ = {};
        out_.clear();
        out_start_ = 0;
        screen_due_ = true;
        if (current_) send_screen(current_());
    }
}

void MonitorServer::refuse(int fd, std::string_view why) {
    std::string frame;
    monitor::append_frame(frame, monitor::kRefused, why);
    // A fresh connection's buffer takes this much at once; if not, the peer sees the close.
    ssize_t sent = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)sent;
    close(fd);
}

void MonitorServer::read_keys() {
    while (client_ >= 0) {
        uint8_t buffer[512];
        const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0 || !reader_.feed(std::span(buffer, size_t(n)))) {
            drop_watcher();
            return;
        }
        while (auto frame = reader_.next()) {
            if (frame->type != monitor::kKey) continue;
            if (auto key = monitor::parse_key(frame->payload); key && keys_) keys_->push_key(*key);
        }
    }
}

void MonitorServer::present(const ScreenSnapshot& screen, bool idle) {
    if (client_ < 0) return;
    if (!screen_due_ && screen.generation == sent_generation_) return;
    if (!idle && std::chrono::steady_clock::now() - last_frame_ < kFrameInterval) return;
    send_screen(screen);
}

void MonitorServer::send_screen(const ScreenSnapshot& screen) {
    screen_due_ = true;
    if (out_start_ < out_.size()) return;  // the newest goes once the watcher took the last
    monitor::Snapshot snapshot;
    snapshot.mode = screen.mode;
    snapshot.row = screen.row;
    snapshot.col = screen.col;
    snapshot.cursor_start = screen.cursor_start;
    snapshot.cursor_end = screen.cursor_end;
    snapshot.cells.assign(reinterpret_cast<const char*>(screen.cells.data()), screen.cells.size());
    monitor::append_screen(out_, snapshot);
    sent_generation_ = screen.generation;
    last_frame_ = std::chrono::steady_clock::now();
    screen_due_ = false;
    flush();
}

void MonitorServer::bell() {
    if (client_ < 0 || out_.size() - out_start_ > kOutLimit) return;
    monitor::append_frame(out_, monitor::kBell, {});
    flush();
}

void MonitorServer::notice(std::string_view text) {
    if (client_ < 0 || out_.size() - out_start_ > kOutLimit) return;
    monitor::append_frame(out_, monitor::kNotice, text.substr(0, monitor::kMaxPayload));
    flush();
}

void MonitorServer::flush() {
    while (client_ >= 0 && out_start_ < out_.size()) {
        const ssize_t n = send(client_, out_.data() + out_start_, out_.size() - out_start_,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            out_start_ += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        drop_watcher();
        return;
    }
    if (out_start_ == out_.size()) {
        out_.clear();
        out_start_ = 0;
        if (screen_due_ && client_ >= 0 && current_) send_screen(current_());
    }
}

void MonitorServer::drop_watcher() {
    if (client_ >= 0) close(client_);
    client_ = -1;
    out_.clear();
    out_start_ = 0;
    screen_due_ = false;
}

void MonitorServer::close_all() {
    drop_watcher();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    struct stat info {};
    if (!path_.empty() && lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
        info.st_ino == inode_)
        unlink(path_.c_str());
    path_.clear();
}

}  // namespace host
