// The host runtime: service and idle wait over the console and the lines, signals taken,
// the command interpreter.
#include "host/host_runtime.h"

#include "host/failures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/signals.h"
#include "host/system_locale.h"
#include "host/text.h"
#include "pc/dos_filesystem.h"
#include "pc/machine.h"

namespace host {

namespace {

// Longest single poll: the machine's deadlines are timer ticks, so this only bounds a wait
// whose deadline is far away.
constexpr std::chrono::nanoseconds kMaxPoll = std::chrono::seconds(1);

// The wait until deadline, to the nanosecond: a UART's character time-out is a fraction of a
// millisecond, and a caller's key waits for it.
std::chrono::nanoseconds time_until(std::chrono::steady_clock::time_point deadline) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return {};
    return std::min<std::chrono::nanoseconds>(left, kMaxPoll);
}

// Writes the screen's text down to the row above the cursor to the normal terminal, so that
// what the door wrote before its shell ("Type EXIT to return to the door.....") stays readable
// while the console is suspended.
void print_screen_above_cursor(const pc::Machine& machine) {
    std::string text;
    for (int row = 1; row <= machine.cursor().row; ++row)
        text += row_glyphs(machine.row_text(row)) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void MachineKeys::push_key(uint16_t key) {
    machine_.push_key(key);
}

HostRuntime::HostRuntime(TerminalConsole* console) : console_(console) {
    if (console_) views_.push_back(console_);
}

ScreenSnapshot HostRuntime::snapshot_of(const pc::Machine& machine) {
    const pc::CursorInfo cursor = machine.cursor();
    return {.mode = machine.video_mode(),
            .row = cursor.row,
            .col = cursor.col,
            .cursor_start = cursor.start,
            .cursor_end = cursor.end,
            .cells = machine.screen(),
            .generation = machine.screen_generation()};
}

void HostRuntime::present(const pc::Machine& machine, bool idle) {
    if (views_.empty()) return;
    const ScreenSnapshot screen = snapshot_of(machine);
    for (ScreenView* view : views_)
        view->present(screen, idle);
}

void HostRuntime::add_waitable(Waitable* waitable) {
    waitables_.push_back(waitable);
}

void HostRuntime::add_screen_view(ScreenView* view) {
    views_.push_back(view);
}

bool HostRuntime::attach_line(pc::Machine& machine, int com, std::string_view description) {
    return line_requests_ && line_requests_->attach_line(machine, com, description);
}

bool HostRuntime::handle_open(int handle) {
    return line_requests_ && line_requests_->handle_open(handle);
}

bool HostRuntime::attach_local_caller(pc::Machine& machine, int com) {
    return line_requests_ && line_requests_->attach_local_caller(machine, com);
}

void HostRuntime::log_event(pc::Machine& machine, const pc::LogEvent& event) {
    (void)machine;
    if (events_) events_(event);
}

void HostRuntime::set_hang_up_handler(std::function<void()> handler) {
    hang_up_ = std::move(handler);
}

void HostRuntime::take_signal(pc::Machine& machine) {
    // While the exit routines run (the door ending by itself or by a signal), a hang-up still
    // drops the lines' carrier, so that a routine waiting on the caller (output held by XOFF)
    // sees it gone and the routines run to their end; any other signal then waits, as
    // cutting the routines short would leave the caller's line and the terminal half done.
    // A door a signal ends at once has its exit routines' grace to say goodbye to the caller;
    // a caller who holds the output (XOFF) past it is hung up, so that the door does not wait
    // for that caller's XON.
    if (machine.exiting()) {
        const bool grace_over =
            ending_by_signal_ && std::chrono::steady_clock::now() >= exit_deadline_;
        if (hang_up_ && !hung_up_ && (hang_up_signal_pending() || grace_over)) {
            if (hang_up_signal_pending()) take_pending_signal();
            hang_up_lines();
        }
        return;
    }
    int signo = take_pending_signal();
    if (signo == 0) {
        // Still running after the grace: ended as on lost carrier.
        if (hung_up_ && std::chrono::steady_clock::now() >= hang_up_deadline_)
            machine.end_program(0);
        return;
    }
    if (signal_taken_ == 0) signal_taken_ = signo;
    if ((signo == SIGHUP || signo == SIGTERM) && hang_up_ && !hung_up_) {
        // The caller is gone: the lines lose carrier and the door notices it as a modem's
        // hang-up. A further signal ends the door outright.
        hang_up_lines();
        return;
    }
    ending_by_signal_ = true;
    exit_deadline_ = std::chrono::steady_clock::now() + kHangUpGrace;
    machine.end_program(128 + signo);  // the exit routines run, then Machine::run returns
}

void HostRuntime::hang_up_lines() {
    hung_up_ = true;
    hang_up_deadline_ = std::chrono::steady_clock::now() + kHangUpGrace;
    hang_up_();
}

void HostRuntime::pump_lines() {
    for (Waitable* w : waitables_)
        w->pump();
}

void HostRuntime::poll_once(std::chrono::nanoseconds timeout, pc::Machine& machine) {
    std::vector<pollfd>& fds = poll_fds_;
    fds.clear();
    if (console_ && console_->started()) {
        fds.push_back({console_->input_fd(), POLLIN, 0});
        int key_ms = console_->input_timeout_ms();
        if (key_ms >= 0)
            timeout =
                std::min<std::chrono::nanoseconds>(timeout, std::chrono::milliseconds(key_ms));
    }
    size_t console_fds = fds.size();
    for (Waitable* w : waitables_)
        w->add_poll_fds(fds);
    const timespec wait{time_t(timeout.count() / 1000000000), long(timeout.count() % 1000000000)};
    int n = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    // A wait that fails for another cause than a signal fails again at once: the door would
    // spin without ever waiting, so it ends as on any host error.
    if (n < 0 && errno != EINTR)
        end_with_host_error(machine, std::string("cannot wait for input: ") + error_text(errno));
    bool keys = console_fds && n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    if (console_ && console_->started()) {
        MachineKeys sink(machine);
        console_->read_input(sink, keys);
    }
    pump_lines();
}

void HostRuntime::service(pc::Machine& machine) {
    take_signal(machine);
    poll_once({}, machine);
    present(machine, false);
}

// No poll: the lines write what waits; input, signals and the screen wait for the next
// service, which the program's next wait or periodic service brings.
void HostRuntime::write_lines(pc::Machine& machine) {
    (void)machine;
    for (Waitable* w : waitables_)
        w->write_out();
}

void HostRuntime::wait(pc::Machine& machine, std::chrono::steady_clock::time_point deadline) {
    take_signal(machine);
    present(machine, true);
    poll_once(time_until(deadline), machine);
    take_signal(machine);
}

int HostRuntime::run_command_interpreter(pc::Machine& machine) {
    if (!console_ || !console_->started()) return -1;
    console_->suspend();
    print_screen_above_cursor(machine);
    int status = run_shell(machine.files().host_cwd());
    console_->resume();
    return status;
}

bool HostRuntime::shell_allowed(pc::Machine& machine) {
    (void)machine;
    if (console_ && console_->started()) return true;
    for (ScreenView* view : views_)
        view->notice("Alt-D: no shell here; only a door on the sysop's own terminal opens one");
    return false;
}

void HostRuntime::speaker(pc::Machine& machine, unsigned hertz) {
    (void)machine;
    // A BEL is a run of tones; the terminal rings once for each run.
    if (hertz > 0 && !sounding_) {
        for (ScreenView* view : views_)
            view->bell();
    }
    sounding_ = hertz > 0;
}

void HostRuntime::write_stdout(std::string_view text) {
    write_program_output(text);
}

bool HostRuntime::read_stdin_line(std::string& line) {
    line.clear();
    if (stdin_taken_) return false;
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
        if (c == '\n') break;
        line += char(c);
    }
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int run_shell(const std::string& dir) {
    const char* shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    // A close-on-exec pipe tells a failed exec from a shell that ran.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;

    const TerminalLentToChild lent;
    pid_t pid = ::fork();
    if (pid == 0) {
        reset_signal_handlers();
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            // Started where the door is rather than not at all, and the sysop told so.
            const std::string message = program_name() + ": cannot change to " + dir + " (" +
                                        error_text(errno) + "); the shell starts in " +
                                        "the door's folder\n";
            ssize_t shown = ::write(STDERR_FILENO, message.data(), message.size());
            (void)shown;
        }
        ::execl(shell, shell, static_cast<char*>(nullptr));
        int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = -1;
    if (pid > 0) {
        int err = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &err, sizeof err);
        } while (got < 0 && errno == EINTR);
        int wstatus = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &wstatus, 0);
        } while (done < 0 && errno == EINTR);
        if (got > 0)
            status = -1;
        else if (done == pid && WIFEXITED(wstatus))
            status = WEXITSTATUS(wstatus);
        else if (done == pid && WIFSIGNALED(wstatus))
            status = 128 + WTERMSIG(wstatus);
    }
    ::close(report[0]);
    return status;
}

}  // namespace host
