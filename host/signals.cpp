// The host's signal handlers and dispositions, and the terminal lent to a child program.
#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

namespace host {

namespace {

volatile sig_atomic_t first_ending = 0;  // the first ending signal since the handlers came
volatile sig_atomic_t hang_up_pair = 0;  // the other half of a hang-up came after it
volatile sig_atomic_t child_has_terminal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void die_by(int signo) {
    emergency_restore();
    signal(signo, SIG_DFL);
    raise(signo);
}

bool halves_of_a_hang_up(int a, int b) {
    return (a == SIGHUP && b == SIGTERM) || (a == SIGTERM && b == SIGHUP);
}

void on_ending_signal(int signo, siginfo_t* info, void*) {
    // The terminal's Ctrl-C while the sysop's shell has the terminal is the shell's.
    if (signo == SIGINT && child_has_terminal && info && info->si_code == SI_KERNEL) return;
    // BBS packages follow the hang-up with SIGTERM (or the other way round), at once or a
    // moment later: the two are one hang-up, whether or not the first was taken already.
    if (first_ending == 0) {
        first_ending = signo;
    } else if (!hang_up_pair && halves_of_a_hang_up(first_ending, signo)) {
        hang_up_pair = 1;
        return;
    }
    if (recorded_ending_signal() != 0) {
        die_by(signo);  // the one before was never taken: the program is not listening
        return;
    }
    record_ending_signal(signo);
}

void on_fatal_signal(int signo) {
    die_by(signo);
}

void on_window_change(int) {
    record_window_changed();
}

// No SA_RESTART: a blocking poll() wakes up at once.
void set_handler(int signo, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
}

// The ending signals' handler: none of them interrupts another's.
void set_handler(int signo, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndingSignals)
        sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_SIGINFO;
    sigaction(signo, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
    first_ending = 0;
    hang_up_pair = 0;
    for (int s : kEndingSignals)
        set_handler(s, on_ending_signal);
    for (int s : kFatalSignals)
        set_handler(s, on_fatal_signal);
    set_handler(SIGWINCH, on_window_change);
    signal(SIGPIPE, SIG_IGN);  // a caller that went away is seen as a failed write
}

void reset_signal_handlers() {
    for (int s : kEndingSignals)
        signal(s, SIG_DFL);
    for (int s : kFatalSignals)
        signal(s, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
}

TerminalLentToChild::TerminalLentToChild() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &old_quit_);
    sigaction(SIGINT, nullptr, &old_int_);
    if ((old_int_.sa_flags & SA_SIGINFO) && old_int_.sa_sigaction == on_ending_signal)
        child_has_terminal = 1;
    else
        sigaction(SIGINT, &ignore, nullptr);
}

TerminalLentToChild::~TerminalLentToChild() {
    child_has_terminal = 0;
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
}

}  // namespace host
