#include <csignal>

#include "host/line.h"

namespace host {

namespace {
volatile std::sig_atomic_t hang_up_signalled = 0;
}

void line_signal_hang_up() noexcept {
    hang_up_signalled = 1;
}
bool line_hang_up_signalled() noexcept {
    return hang_up_signalled != 0;
}
void line_reset_hang_up() noexcept {
    hang_up_signalled = 0;
}

}  // namespace host
