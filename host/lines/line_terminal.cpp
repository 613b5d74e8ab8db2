// The descriptor settings a line changes for its call (raw mode, non-blocking) and puts back.
#include "host/lines/line_terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

termios raw_mode(termios mode) {
    cfmakeraw(&mode);
    // A read returns as soon as one byte is there, with no timer.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

bool DescriptorModes::make_raw(int fd) {
    termios mode{};
    if (!isatty(fd) || tcgetattr(fd, &mode) != 0) return true;
    // Saved before the change, so restore() puts the mode back even when tcsetattr fails.
    saved_.push_back({fd, true, mode, 0});
    const termios raw = raw_mode(mode);
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

bool DescriptorModes::make_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    saved_.push_back({fd, false, {}, flags});
    return (flags & O_NONBLOCK) != 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void DescriptorModes::restore() {
    // With one terminal on two descriptors, the second entry holds the raw mode and the first the
    // original, which must be set last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->terminal) {
            tcsetattr(it->fd, TCSANOW, &it->mode);
        } else {
            fcntl(it->fd, F_SETFL, it->flags);
        }
    }
    // Emptied so the destructor's call after an explicit restore() changes nothing.
    saved_.clear();
}

}  // namespace host
