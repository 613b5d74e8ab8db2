// The host's signal handling. SIGINT, SIGTERM and SIGHUP are recorded and taken by the host
// runtime at its next service, which ends the door through its exit path (or, for a hang-up
// with lines attached, drops their carrier). A second such signal that arrives before the
// first was taken (a program that no longer calls into the PC) and the fatal signals restore
// the terminal from the handler and end the process by the signal.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace host {

void install_signal_handlers();
// Back to the default dispositions (a child before exec; the end of main).
void reset_signal_handlers();

// For the time a child program (the sysop's shell) runs on the terminal: SIGINT and SIGQUIT
// from the terminal's keys are the child's alone, while a SIGINT sent to the door is recorded
// like SIGHUP and SIGTERM, to be taken once the child is done. Without install_signal_handlers,
// both are ignored for that time, as system() does.
class TerminalLentToChild {
  public:
    TerminalLentToChild();
    ~TerminalLentToChild();
    TerminalLentToChild(const TerminalLentToChild&) = delete;
    TerminalLentToChild& operator=(const TerminalLentToChild&) = delete;

  private:
    struct sigaction old_int_ {
    }, old_quit_{};
};

// The recorded signal, cleared by taking it; 0 when none.
int take_pending_signal() noexcept;
// Whether an ending signal is recorded and not yet taken (left recorded): what a wait before
// the door runs, such as the wait for a caller, ends on.
bool ending_signal_pending() noexcept;
// Whether the recorded signal is a hang-up (SIGHUP or SIGTERM), left recorded.
bool hang_up_signal_pending() noexcept;

// Set whenever the terminal's size may have changed (SIGWINCH); cleared by taking it.
bool take_window_changed() noexcept;

// What the handlers put back before the process dies: the terminal mode of fd and the bytes
// that undo the screen's settings (leave the alternate screen, show the cursor, reset the
// rendition). Copied into static storage; the handlers use no allocation.
void set_emergency_restore(int fd, const termios& mode, std::string_view bytes);
void clear_emergency_restore();

// Restores the terminal as set_emergency_restore said, once (async-signal-safe).
void emergency_restore() noexcept;

}  // namespace host
