// A line on descriptors: the door's bytes through the stages to the descriptor and back.
#include "host/lines/line_fd.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "host/lines/line_telnet.h"

namespace host {

namespace {

bool is_socket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

FdLine::FdLine(const Options& options, Codecs codecs)
    : options_(options), codecs_(std::move(codecs)) {
    // A socket is read and written with per-call flags; anything else (a terminal, a pipe)
    // is made non-blocking for the call and put back at its end. Raw mode is a terminal's,
    // which a socket is not.
    socket_ = is_socket(options_.in_fd) &&
              (options_.out_fd == options_.in_fd || is_socket(options_.out_fd));
    if (options_.raw_terminal && !socket_) {
        modes_.make_raw(options_.in_fd);
        if (options_.out_fd != options_.in_fd) modes_.make_raw(options_.out_fd);
    }
    if (!socket_) {
        modes_.make_nonblocking(options_.in_fd);
        if (options_.out_fd != options_.in_fd) modes_.make_nonblocking(options_.out_fd);
    }
    // Telnet's Synch sends its DM as TCP urgent data: read in its place in the stream, it is
    // the command after its IAC, not lost with the next byte taken for the command. Put back
    // at the end: the socket may be a BBS's, which goes on with the caller.
    if (socket_ && codecs_.find<TelnetCodec>()) {
        int inline_before = 0;
        socklen_t length = sizeof inline_before;
        const int on = 1;
        urgent_inline_set_ =
            getsockopt(options_.in_fd, SOL_SOCKET, SO_OOBINLINE, &inline_before, &length) == 0 &&
            !inline_before &&
            setsockopt(options_.in_fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0;
    }
    publish_modem();
    // What the stages say first (telnet's offer) leaves with the door's first bytes, at the
    // first pump: the host pumps before the door waits or ends.
    codecs_.start(wire_);
}

FdLine::~FdLine() {
    finish();
}

// While the call is up the door is held once transmit_limit bytes wait; after it, never:
// what it sends is dropped at the next pump.
void FdLine::publish_modem() {
    const bool live = !stopped();
    const uint8_t lines = modem_lines();
    const uint8_t ended = uint8_t(lines & ~kDcd);
    // Bytes the caller sent before hanging up are still passed on, then the carrier goes.
    set_modem_inputs(live || !line_hang_up_signalled() ? lines : ended, live ? lines : ended);
    transmitted().set_limit(live ? options_.transmit_limit : pc::ByteQueue::kUnbounded);
}

void FdLine::set_control(bool dtr, bool rts) {
    (void)rts;
    const bool dropped = dtr_ && !dtr;
    dtr_ = dtr;
    if (dropped && options_.hang_up_on_dtr_drop) hang_up();
}

void FdLine::take_transmitted() {
    if (transmitted().empty() || wire_pending() >= options_.transmit_limit || !codecs_.open())
        return;
    codecs_.encode(transmitted().contents(), wire_);
    transmitted().clear();
}

void FdLine::queue_raw(std::span<const uint8_t> bytes) {
    if (stopped()) return;
    take_transmitted();
    wire_.insert(wire_.end(), bytes.begin(), bytes.end());
    if (!bytes.empty()) replies_end_ = wire_.size();
}

void FdLine::take_input(std::span<const uint8_t> in) {
    if (codecs_.empty()) {
        received().push(in);
        return;
    }
    data_.clear();
    reply_.clear();
    codecs_.decode(in, data_, reply_);
    if (!data_.empty()) received().push(data_);
    if (!reply_.empty()) queue_raw(reply_);
    // The caller ended the call in a stage's terms: what he sent before still reaches the door.
    if (codecs_.closed()) {
        flush();
        end_call();
    }
}

// Only descriptors with something to wait for are watched: one whose other side hung up
// reports it whatever the events asked, and with a full receive queue (nothing is read until
// the door takes bytes) it would end every wait at once. The hang-up is seen by the read that
// follows the caller's last bytes.
void FdLine::add_poll_fds(std::vector<pollfd>& fds) {
    if (stopped()) return;
    const short in_events = received().size() < kReceiveLimit && !replies_held() ? POLLIN : 0;
    const bool output = wire_pending() > 0 || !transmitted().empty();
    const short out_events = output && transmit_allowed() ? POLLOUT : 0;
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
    // The hang-up signal changes what every line reports; what the door sent before the line
    // saw it still goes at the end.
    if (line_hang_up_signalled() != hang_up_seen_) {
        hang_up_seen_ = !hang_up_seen_;
        if (hang_up_seen_) {
            take_transmitted();
            received().clear();
        }
    }
    if (stopped()) {
        transmitted().clear();
    } else {
        fill();
        const size_t unwritten = wire_pending() + transmitted().size();
        write_transmitted();
        // Quiet: nothing to write now or at this pump, so the next byte is a lone one.
        transmitted().set_wants_wake(unwritten == 0 && wire_pending() == 0);
    }
    publish_modem();
}

void FdLine::write_out() {
    if (stopped() || line_hang_up_signalled() != hang_up_seen_) {
        pump();
        return;
    }
    write_transmitted();
}

void FdLine::write_transmitted() {
    take_transmitted();
    flush();
    if (!transmitted().empty()) {
        take_transmitted();
        flush();
    }
}

void FdLine::fill() {
    std::array<uint8_t, kReceiveLimit> buffer;
    while (up_ && received().size() < kReceiveLimit && !replies_held()) {
        const size_t room = kReceiveLimit - received().size();
        const ssize_t n = socket_ ? recv(options_.in_fd, buffer.data(), room, MSG_DONTWAIT)
                                  : read(options_.in_fd, buffer.data(), room);
        if (n > 0) {
            take_input(std::span(buffer.data(), static_cast<size_t>(n)));
            // Less than asked for is all the socket held: what comes later is seen by the next
            // poll, without a read here that finds nothing.
            if (socket_ && static_cast<size_t>(n) < room) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        end_call();  // end of input, or an error such as EIO on a terminal whose other side left
    }
}

void FdLine::flush() {
    while (up_ && wire_pending() > 0 && transmit_allowed()) {
        const uint8_t* data = wire_.data() + wire_start_;
        const size_t size = wire_pending();
        const ssize_t n = socket_ ? ::send(options_.out_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : write(options_.out_fd, data, size);
        if (n > 0) {
            wire_start_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        end_call();  // EPIPE, ECONNRESET, EIO: the caller is gone
    }
    if (wire_start_ == wire_.size()) {
        wire_.clear();
        wire_start_ = replies_end_ = 0;
    } else if (wire_start_ >= options_.transmit_limit) {
        wire_.erase(wire_.begin(), wire_.begin() + static_cast<ptrdiff_t>(wire_start_));
        replies_end_ = replies_end_ > wire_start_ ? replies_end_ - wire_start_ : 0;
        wire_start_ = 0;
    }
}

void FdLine::end_call() {
    up_ = false;
    wire_.clear();
    wire_start_ = replies_end_ = 0;
    transmitted().clear();
    publish_modem();
}

// The stages' last words (a WebSocket's close) go after all the door's bytes so far, however
// many wait: nothing can follow them. After the hang-up signal the door's bytes are dropped,
// but not the connection's own ending.
void FdLine::send_finish() {
    if (!line_hang_up_signalled() && !transmitted().empty() && codecs_.open()) {
        codecs_.encode(transmitted().contents(), wire_);
        transmitted().clear();
    }
    reply_.clear();
    codecs_.finish(reply_);
    wire_.insert(wire_.end(), reply_.begin(), reply_.end());
}

void FdLine::hang_up() {
    if (!up_) return;
    send_finish();
    flush();
    if (socket_) shutdown(options_.in_fd, SHUT_RDWR);
    end_call();
    received().clear();
}

void FdLine::finish() {
    if (finished_) return;
    finished_ = true;
    if (up_) send_finish();
    // A slow caller gets a little time to take the door's last words.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    flush();
    while (!stopped() && (wire_pending() > 0 || !transmitted().empty()) && transmit_allowed()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd out{options_.out_fd, POLLOUT, 0};
        if (poll(&out, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        take_transmitted();
        flush();
    }
    modes_.restore();
    if (urgent_inline_set_) {
        const int off = 0;
        setsockopt(options_.in_fd, SOL_SOCKET, SO_OOBINLINE, &off, sizeof off);
    }
    if (options_.owns_fds) {
        close(options_.in_fd);
        if (options_.out_fd != options_.in_fd) close(options_.out_fd);
    }
    end_call();
    received().clear();
}

}  // namespace host
