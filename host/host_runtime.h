// The Linux host of the software PC: moves the terminal's keys and the lines' bytes into the
// machine, draws its screen, blocks in poll() while the program idles, and runs the command
// interpreter on the sysop's terminal (and nowhere else).
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/interfaces.h"
#include "pc/host.h"

namespace host {

// The machine's keyboard as a key sink: the sysop's keys from the console or a watcher.
class MachineKeys final : public KeySink {
  public:
    explicit MachineKeys(pc::Machine& machine) : machine_(machine) {}
    void push_key(uint16_t key) override;

  private:
    pc::Machine& machine_;
};

class HostRuntime final : public pc::Host {
  public:
    static constexpr std::chrono::milliseconds kHangUpGrace{500};

    // console: the terminal console, or null for --console=none: the first screen view, its
    // input watched in the idle wait and its keys pushed into the machine's keyboard.
    explicit HostRuntime(TerminalConsole* console);

    void add_waitable(Waitable* waitable);
    // What a hang-up (SIGHUP or SIGTERM) does while lines are attached: drop their carrier, so
    // the door ends through its own carrier-loss path. A door still running kHangUpGrace
    // later (busy with output it goes on sending into the dead line) is ended as on lost
    // carrier: status 0 through the PC's exit. Without a handler, every ending signal ends
    // the door with status 128 + the signal's number through the PC's exit. While the exit
    // routines run, a hang-up still drops the carrier (the routines then end with the status
    // the program is ending with); other signals wait. Exit routines that a signal started
    // and that still run kHangUpGrace later (waiting for a caller's XON) have the carrier
    // dropped the same way, so that the signal ends the door at once all the same.
    void set_hang_up_handler(std::function<void()> handler);
    // Standard input belongs to a line (stdio, fd:0): the DOS program's standard input is
    // then empty.
    void set_stdin_taken(bool taken) { stdin_taken_ = taken; }
    void set_line_requests(LineRequests* requests) { line_requests_ = requests; }
    void add_screen_view(ScreenView* view);
    // The machine's screen as the views are given it.
    static ScreenSnapshot snapshot_of(const pc::Machine& machine);
    // Where the program's events go (the log).
    void set_event_handler(std::function<void(const pc::LogEvent&)> handler) {
        events_ = std::move(handler);
    }
    // The ending signal the runtime took (SIGHUP, SIGTERM, SIGINT), 0 while none.
    int signal_taken() const { return signal_taken_; }

    void service(pc::Machine& machine) override;
    void write_lines(pc::Machine& machine) override;
    void wait(pc::Machine& machine, std::chrono::steady_clock::time_point deadline) override;
    // Only on the terminal console: without it, standard input and output are the BBS's or
    // the caller's, never the sysop's terminal.
    int run_command_interpreter(pc::Machine& machine) override;
    bool shell_allowed(pc::Machine& machine) override;
    void speaker(pc::Machine& machine, unsigned hertz) override;
    void write_stdout(std::string_view text) override;
    bool read_stdin_line(std::string& line) override;
    bool attach_line(pc::Machine& machine, int com, std::string_view description) override;
    bool handle_open(int handle) override;
    bool attach_local_caller(pc::Machine& machine, int com) override;
    void log_event(pc::Machine& machine, const pc::LogEvent& event) override;

  private:
    void take_signal(pc::Machine& machine);
    void hang_up_lines();  // the hang-up handler, once, and the grace after it
    void pump_lines();
    void poll_once(std::chrono::nanoseconds timeout, pc::Machine& machine);
    void present(const pc::Machine& machine, bool idle);

    TerminalConsole* console_;
    std::vector<Waitable*> waitables_;
    std::vector<ScreenView*> views_;
    LineRequests* line_requests_ = nullptr;
    std::vector<pollfd> poll_fds_;  // kept between polls: no allocation for each
    std::function<void()> hang_up_;
    bool hung_up_ = false;
    std::chrono::steady_clock::time_point hang_up_deadline_;
    bool ending_by_signal_ = false;  // a signal started the exit routines
    std::chrono::steady_clock::time_point exit_deadline_;
    bool sounding_ = false;  // the speaker is on
    bool stdin_taken_ = false;
    std::function<void(const pc::LogEvent&)> events_;
    int signal_taken_ = 0;
};

// The host's command interpreter: $SHELL, else /bin/sh, started in dir with the standard
// descriptors inherited. Waits for it with the terminal's SIGINT and SIGQUIT left to it (see
// TerminalLentToChild): a SIGINT sent to the door is taken when the shell is done. Returns its exit
// status, or -1 when it could not be started.
int run_shell(const std::string& dir);

}  // namespace host
