// The state the signal handlers record: the pending ending signal, the window-size flag and
// the terminal's emergency restore.
#include "host/signal_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Holds in static storage what signal handlers leave for ordinary code: one ending signal number,
// one resize flag and the terminal's restore data. Recording overwrites its slot and taking reads
// the slot and sets it back to 0, so several resizes before a take count as one.
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t window_changed = 0;

struct EmergencyRestore {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios mode{};
    char bytes[128]{};
    size_t length = 0;
};
EmergencyRestore restore_state;

}  // namespace

void record_ending_signal(int signo) noexcept {
    pending_signal = signo;
}

int recorded_ending_signal() noexcept {
    return pending_signal;
}

int take_pending_signal() noexcept {
    int s = pending_signal;
    pending_signal = 0;
    return s;
}

bool ending_signal_pending() noexcept {
    return pending_signal != 0;
}

bool hang_up_signal_pending() noexcept {
    return pending_signal == SIGHUP || pending_signal == SIGTERM;
}

void record_window_changed() noexcept {
    window_changed = 1;
}

bool take_window_changed() noexcept {
    bool changed = window_changed != 0;
    window_changed = 0;
    return changed;
}

void set_emergency_restore(int fd, const termios& mode, std::string_view bytes) {
    // Disarmed while the fields change, so that a handler arriving midway returns at its check of
    // armed rather than use a half-replaced state.
    restore_state.armed = 0;
    restore_state.fd = fd;
    restore_state.mode = mode;
    // Bytes past the buffer are cut: 150 given, 128 kept.
    restore_state.length = std::min(bytes.size(), sizeof restore_state.bytes);
    std::memcpy(restore_state.bytes, bytes.data(), restore_state.length);
    restore_state.armed = 1;
}

void clear_emergency_restore() {
    restore_state.armed = 0;
}

void emergency_restore() noexcept {
    if (!restore_state.armed) return;
    // Cleared before the write, so a second signal during the restore does not repeat it.
    restore_state.armed = 0;
    ssize_t ignored = write(restore_state.fd, restore_state.bytes, restore_state.length);
    (void)ignored;
    tcsetattr(restore_state.fd, TCSAFLUSH, &restore_state.mode);
}

}  // namespace host
