#include "host/line_fd.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace host {

namespace {

bool is_socket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

FdLine::FdLine(const Options& options) : options_(options) {
    set_counts_changes(true);
    // A socket is read and written with per-call flags; anything else (a terminal, a pipe)
    // is made non-blocking for the call and put back at its end.
    socket_ = is_socket(options_.in_fd) && is_socket(options_.out_fd);
    if (options_.raw_terminal) {
        modes_.make_raw(options_.in_fd);
        if (options_.out_fd != options_.in_fd) modes_.make_raw(options_.out_fd);
    }
    if (!socket_) {
        modes_.make_nonblocking(options_.in_fd);
        if (options_.out_fd != options_.in_fd) modes_.make_nonblocking(options_.out_fd);
    }
}

FdLine::~FdLine() {
    finish();
}

bool FdLine::dcd() {
    if (line_hang_up_signalled()) return false;
    // Bytes the caller sent before hanging up are still passed on, then the carrier goes.
    return up_ || !received_.empty();
}

void FdLine::set_control(bool dtr, bool rts) {
    (void)rts;
    const bool dropped = dtr_ && !dtr;
    dtr_ = dtr;
    if (dropped && options_.hang_up_on_dtr_drop) hang_up();
}

bool FdLine::receive(uint8_t& byte) {
    if (received_.empty() || line_hang_up_signalled()) return false;
    byte = received_.front();
    received_.pop_front();
    changed();
    return true;
}

// After the call the door is never held: what it sends is dropped.
bool FdLine::ready_to_send() {
    settle();
    if (stopped()) return true;
    if (transmit_pending() < options_.transmit_limit) return true;
    flush();
    return stopped() || transmit_pending() < options_.transmit_limit;
}

void FdLine::send(uint8_t byte) {
    settle();
    if (stopped()) return;
    const bool lone = transmit_pending() == 0;
    put_output(byte);
    queued(lone);
}

bool FdLine::offer(uint8_t byte) {
    settle();
    // Within a burst, with the call up and room to spare, a byte needing no encoding is only
    // queued until a write or a look at the clock is due.
    const size_t pending = transmit_pending();
    if (pending != 0 && pending + 1 < kFlushSize && pending < options_.transmit_limit &&
        unclocked_ + 1 < kClockEvery && int(byte) != encoded_byte_ && !stopped()) [[likely]] {
        transmit_.push_back(byte);
        ++unclocked_;
        open_transmit_window();
        return true;
    }
    if (stopped()) return true;  // dropped
    if (transmit_pending() >= options_.transmit_limit) {
        flush();
        if (stopped()) return true;
        if (transmit_pending() >= options_.transmit_limit) return false;
    }
    send(byte);
    open_transmit_window();
    return true;
}

// Byte k of the window (k = 0, 1, ...) would meet offer()'s test for a byte that is only
// queued with pending + k bytes pending and unclocked_ + k: so many bytes fit.
void FdLine::open_transmit_window() {
    const size_t pending = transmit_pending();
    if (pending == 0 || stopped()) return;
    const size_t room =
        std::min({kFlushSize - 1 - std::min(pending, kFlushSize - 1),
                  options_.transmit_limit - std::min(pending, options_.transmit_limit),
                  static_cast<size_t>(kClockEvery - 1 - unclocked_)});
    if (room == 0) return;
    window_start_ = transmit_.size();
    transmit_.resize(window_start_ + room);
    uint8_t* start = transmit_.data() + window_start_;
    open_window(start, start + room, encoded_byte_, &line_hang_up_flag);
}

void FdLine::settle_window() {
    const size_t end = static_cast<size_t>(window_next() - transmit_.data());
    unclocked_ += static_cast<int>(end - window_start_);
    transmit_.resize(end);
    close_window();
}

void FdLine::queued(bool lone) {
    if (transmit_pending() >= kFlushSize) {
        flush();
        return;
    }
    // The clock is read for a byte after a pause and once every kClockEvery bytes of a burst,
    // not for every byte.
    if (!lone && ++unclocked_ < kClockEvery) return;
    unclocked_ = 0;
    if (std::chrono::steady_clock::now() - last_write_ >= kFlushDelay) flush();
}

void FdLine::queue_raw(std::span<const uint8_t> bytes) {
    settle();
    if (stopped()) return;
    transmit_.insert(transmit_.end(), bytes.begin(), bytes.end());
}

void FdLine::deliver(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    changed();
}

void FdLine::take_input(std::span<const uint8_t> in) {
    deliver(in);
}

// Only descriptors with something to wait for are watched: one whose other side hung up
// reports it whatever the events asked, and with a full receive buffer (nothing is read until
// the door takes bytes) it would end every wait at once. The hang-up is seen by the read that
// follows the caller's last bytes.
void FdLine::add_poll_fds(std::vector<pollfd>& fds) {
    settle();
    if (stopped()) return;
    const short in_events = received_.size() < kReceiveLimit ? POLLIN : 0;
    const short out_events = transmit_pending() > 0 && transmit_allowed() ? POLLOUT : 0;
    if (options_.in_fd == options_.out_fd) {
        if (in_events | out_events) {
            fds.push_back({options_.in_fd, static_cast<short>(in_events | out_events), 0});
        }
        return;
    }
    if (in_events) fds.push_back({options_.in_fd, in_events, 0});
    if (out_events) fds.push_back({options_.out_fd, out_events, 0});
}

void FdLine::pump() {
    settle();
    // The hang-up signal changes what every line reports.
    if (line_hang_up_signalled() != hang_up_seen_) {
        hang_up_seen_ = !hang_up_seen_;
        changed();
    }
    if (stopped()) return;
    fill();
    flush();
}

void FdLine::fill() {
    std::array<uint8_t, kReceiveLimit> buffer;
    while (up_ && received_.size() < kReceiveLimit) {
        const size_t room = kReceiveLimit - received_.size();
        const ssize_t n = socket_ ? recv(options_.in_fd, buffer.data(), room, MSG_DONTWAIT)
                                  : read(options_.in_fd, buffer.data(), room);
        if (n > 0) {
            take_input(std::span(buffer.data(), static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        end_call();  // end of input, or an error such as EIO on a terminal whose other side left
    }
}

void FdLine::flush() {
    settle();
    if (transmit_pending() > 0) last_write_ = std::chrono::steady_clock::now();
    while (up_ && transmit_pending() > 0 && transmit_allowed()) {
        const uint8_t* data = transmit_.data() + transmit_start_;
        const size_t size = transmit_pending();
        const ssize_t n = socket_ ? ::send(options_.out_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : write(options_.out_fd, data, size);
        if (n > 0) {
            transmit_start_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        end_call();  // EPIPE, ECONNRESET, EIO: the caller is gone
    }
    if (transmit_start_ == transmit_.size()) {
        transmit_.clear();
        transmit_start_ = 0;
    } else if (transmit_start_ >= kFlushSize) {
        transmit_.erase(transmit_.begin(),
                        transmit_.begin() + static_cast<ptrdiff_t>(transmit_start_));
        transmit_start_ = 0;
    }
}

void FdLine::end_call() {
    settle();
    up_ = false;
    changed();
    transmit_.clear();
    transmit_start_ = 0;
}

void FdLine::hang_up() {
    settle();
    if (!up_) return;
    flush();
    if (socket_) shutdown(options_.in_fd, SHUT_RDWR);
    end_call();
    received_.clear();
}

void FdLine::finish() {
    settle();
    if (finished_) return;
    finished_ = true;
    // A slow caller gets a little time to take the door's last words.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    flush();
    while (!stopped() && transmit_pending() > 0 && transmit_allowed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd out{options_.out_fd, POLLOUT, 0};
        if (poll(&out, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        flush();
    }
    modes_.restore();
    changed();
    if (options_.owns_fds) {
        close(options_.in_fd);
        if (options_.out_fd != options_.in_fd) close(options_.out_fd);
    }
    up_ = false;
    transmit_.clear();
    transmit_start_ = 0;
    received_.clear();
}

}  // namespace host
