// A COM port's line to a real caller, as the host drives it. The UART on the other side pulls
// received bytes only when its FIFO has room and pushes bytes while ready_to_send() says so
// (pc/serial_line.h).
#pragma once

#include <csignal>

#include "host/interfaces.h"
#include "pc/serial_line.h"

namespace host {

// The host runtime's idle wait watches the descriptors a line adds (add_poll_fds: input while
// the receive buffer has room, output while bytes wait to leave, nothing once the call has
// ended), and its service and every wait call pump, which moves bytes without blocking:
// waiting output out, waiting input into the receive buffer as far as it has room (the
// kernel keeps the rest).
class Line : public pc::SerialLine, public Waitable {
  public:
    // At the end of the program: sends what is still buffered (waiting a short while at most
    // for a slow caller), puts terminal modes back and closes what the line opened. The line
    // then has no call. Safe to call more than once.
    virtual void finish() = 0;
    // A connection that was served without a call (a web caller's browser fetching the page):
    // the host ends at once, without running the door.
    virtual bool served_without_call() const { return false; }
};

// The hang-up signal (SIGHUP, and SIGTERM after it; the host runtime's hang-up handler calls
// it): from then on every line reports lost carrier and sends nothing more of the door's (a
// WebSocket still sends its close), so the door ends through its normal exit path. Safe to
// call from a signal handler.
// Inline: the lines look at it for every byte.
inline volatile std::sig_atomic_t line_hang_up_flag = 0;
inline void line_signal_hang_up() noexcept {
    line_hang_up_flag = 1;
}
inline bool line_hang_up_signalled() noexcept {
    return line_hang_up_flag != 0;
}
inline void line_reset_hang_up() noexcept {  // tests
    line_hang_up_flag = 0;
}

}  // namespace host
