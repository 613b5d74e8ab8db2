// The watcher's connection to a door's monitor: the door's frames in, the sysop's keys out.
#include "host/monitor/watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/system_locale.h"

namespace host {

namespace {

// The limit holds for each wait in first_answer, so a bell or a notice arriving before the screen
// starts it anew.
constexpr int kFirstFrameMs = 5000;
// How long the door's notice covers the bottom row (the door's status bar).
constexpr auto kNoticeShown = std::chrono::seconds(6);
constexpr uint8_t kNoticeAttribute = 0x4F;  // bright white on red

// A stream socket may take only part of the bytes, so it loops until all are gone. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a SIGPIPE that would end the watcher.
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

}  // namespace

Watcher::~Watcher() {
    if (fd_ >= 0) close(fd_);
}

bool Watcher::connect(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below takes the terminating NUL
    // along.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "--watch=" + path + ": not a socket path";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "--watch=" + path + ": no door is listening there (" + error_text(errno) + ")";
        if (fd_ >= 0) close(fd_);
        // Back to -1, so that the destructor doesn't close the descriptor a second time.
        fd_ = -1;
        return false;
    }
    return true;
}

Watcher::Answer Watcher::first_answer(std::string& reason) {
    pollfd first{fd_, POLLIN, 0};
    // Bells and notices may come ahead of the screen, hence the loop. A reason left by receive()
    // means refused; a timeout or a closed connection leaves it empty and gives none.
    while (!have_screen_) {
        if (poll(&first, 1, kFirstFrameMs) <= 0 || !receive(reason))
            return reason.empty() ? Answer::none : Answer::refused;
    }
    return Answer::screen;
}

bool Watcher::receive(std::string& reason) {
    // Cleared first, because callers tell a refusal from the end of the connection by whether the
    // reason is empty.
    reason.clear();
    uint8_t buffer[8192];
    ssize_t n;
    do {
        n = recv(fd_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || !reader_.feed(std::span(buffer, size_t(n)))) return false;
    return take_frames(reason);
}

// One read may hold several frames or none that is complete; whatever is partial waits in reader_.
// Frames of other types, and screens of the wrong length, are passed over. A refusal ends the loop
// at once.
bool Watcher::take_frames(std::string& reason) {
    while (auto frame = reader_.next()) {
        if (frame->type == monitor::kScreen) {
            if (auto snapshot = monitor::parse_screen(frame->payload)) {
                shown_ = std::move(*snapshot);
                have_screen_ = true;
                // The generation grows with each change to what screen() shows, a notice coming or
                // going included.
                ++generation_;
            }
        } else if (frame->type == monitor::kNotice) {
            notice_ = frame->payload;
            notice_until_ = std::chrono::steady_clock::now() + kNoticeShown;
            ++generation_;
        } else if (frame->type == monitor::kBell) {
            bell_ = true;
        } else if (frame->type == monitor::kRefused) {
            reason = frame->payload;
            return false;
        }
    }
    return true;
}

ScreenSnapshot Watcher::screen() const {
    // The returned span points into shown_ or noticed_cells_, so it holds only until the next
    // frame is taken or screen() is called again.
    const std::string* cells = &shown_.cells;
    if (!notice_.empty()) {
        std::string& noticed = noticed_cells_;
        noticed = shown_.cells;
        noticed.resize(monitor::kScreenBytes, '\0');
        // A cell is a character byte and an attribute byte, a row 160 bytes: the bottom row starts
        // at 24 * 160 = 3840 and its 80 cells end at 4000.
        const size_t row = 24 * 160;
        for (size_t col = 0; col < 80; ++col) {
            const char c = col < notice_.size() ? notice_[col] : ' ';
            // The notice comes from the socket as text, so bytes outside printable ASCII show as
            // '?'. Columns past its end are blanks, and text past column 80 is cut.
            noticed[row + col * 2] = c >= ' ' && c <= '~' ? c : '?';
            noticed[row + col * 2 + 1] = char(kNoticeAttribute);
        }
        cells = &noticed;
    }
    return {.mode = shown_.mode,
            .row = shown_.row,
            .col = shown_.col,
            .cursor_start = shown_.cursor_start,
            .cursor_end = shown_.cursor_end,
            .cells = std::span(reinterpret_cast<const uint8_t*>(cells->data()), cells->size()),
            .generation = generation_};
}

int Watcher::poll_ms(int asked) const {
    if (notice_.empty()) return asked;
    // Rounded up: with 0.4 ms left the wait is 1 ms, not 0, which would have the terminal spin
    // until the notice is due. Asked -1 gives the time left; asked 100 with 6000 left gives 100.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        notice_until_ - std::chrono::steady_clock::now());
    const int ms = int(std::max<int64_t>(left.count(), 0));
    return asked < 0 ? ms : std::min(asked, ms);
}

void Watcher::expire_notice() {
    if (notice_.empty() || std::chrono::steady_clock::now() < notice_until_) return;
    notice_.clear();
    ++generation_;
}

bool Watcher::take_bell() {
    const bool rang = bell_;
    bell_ = false;
    return rang;
}

void Watcher::push_key(uint16_t key) {
    if (detached_) return;
    // Only the ASCII half is compared, whatever the scan code. Later keys are dropped, but those
    // queued before are still sent by send_keys().
    if ((key & 0xFF) == kWatchDetachAscii) {
        detached_ = true;
        return;
    }
    monitor::append_key(keys_out_, key);
}

bool Watcher::send_keys() {
    if (!keys_out_.empty()) send_all(fd_, keys_out_);
    keys_out_.clear();
    return !detached_;
}

}  // namespace host
