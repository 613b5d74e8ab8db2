// What the signal handlers (host/signals.h) record, for the host's tenants to read without
// reaching the handlers themselves: the ending signal waiting to be taken, a change of the
// terminal's size, and what to put back on the terminal before the process dies. Below
// everything else in host/; every function here is async-signal-safe except
// set_emergency_restore.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace host {

// Records an ending signal (SIGINT, SIGTERM, SIGHUP); the handlers' side.
void record_ending_signal(int signo) noexcept;
// The recorded signal without taking it; 0 when none.
int recorded_ending_signal() noexcept;
// The recorded signal, cleared by taking it; 0 when none.
int take_pending_signal() noexcept;
// Whether an ending signal is recorded and not yet taken (left recorded): what a wait before
// the door runs, such as the wait for a caller, ends on.
bool ending_signal_pending() noexcept;
// Whether the recorded signal is a hang-up (SIGHUP or SIGTERM), left recorded.
bool hang_up_signal_pending() noexcept;

// Set whenever the terminal's size may have changed (SIGWINCH); cleared by taking it.
void record_window_changed() noexcept;
bool take_window_changed() noexcept;

// What the handlers put back before the process dies: the terminal mode of fd and the bytes
// that undo the screen's settings (leave the alternate screen, show the cursor, reset the
// rendition). Copied into static storage; the handlers use no allocation.
void set_emergency_restore(int fd, const termios& mode, std::string_view bytes);
void clear_emergency_restore();

// Restores the terminal as set_emergency_restore said, once (async-signal-safe).
void emergency_restore() noexcept;

}  // namespace host
