// The host's signal handling. SIGINT, SIGTERM and SIGHUP are recorded and taken by the host
// runtime at its next service, which ends the door through its exit path (or, for a hang-up
// with lines attached, drops their carrier). SIGHUP and SIGTERM, the one following the other
// whenever it comes, are one hang-up. A further signal that arrives before the one before it
// was taken (a program that no longer calls into the PC) and the fatal signals (SIGQUIT among
// them, for a core dump of a door that hangs) restore the terminal from the handler and end
// the process by the signal.
#pragma once

#include <signal.h>

#include "host/signal_state.h"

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

}  // namespace host
