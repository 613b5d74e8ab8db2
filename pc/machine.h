// The control side of the software PC, used by the host and by the tests: build a machine,
// attach its lines and its host, run a program on it, and look at or drive every device.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/log_event.h"
#include "pc/pc.h"

namespace pc {

class Host;
class SerialLine;
class PortBus;
class Pic8259;
class Uart16550;
class VideoAdapter;
class Keyboard;
class DosFileSystem;

using Micros = std::chrono::microseconds;

struct MachineOptions {
    Adapter adapter = Adapter::vga;
    // The DOS command line, argument 0 (the program's name) first.
    std::vector<std::string> args = {"ZELQUIN.EXE"};
    // The DOS environment: each variable's name and value.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // The host's real clock; otherwise a virtual clock that moves only when the test, a delay
    // or an idle wait moves it, starting at virtual_start (local time = UTC).
    bool real_clock = false;
    Micros virtual_start = std::chrono::seconds(1798200000);  // 2026-12-25 12:00:00
    // A virtual clock that passes this much time after its start ends the run with
    // VirtualTimeLimit: a test that would wait for ever fails instead of hanging.
    Micros virtual_limit = std::chrono::hours(72);
    // DOS standard input and output are the local screen and keyboard (CON): output goes
    // through the BIOS teletype into video memory, input is read from the keyboard with echo.
    // Otherwise they are the host's streams (Host::write_stdout, read_stdin_line) or, without
    // a host, the test's (stdout_text, set_stdin).
    bool console_stdio = false;
    // Record every port write, and every port access and change of the interrupt flag in
    // order (tests).
    bool log_ports = false;
};

// Thrown by dos_exit after the exit routines ran; caught only by Machine::run.
struct ProgramExit {
    int status;
};

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// One step of the program's hardware access as the port log keeps it: a port read (with the
// value it gave), a port write, or the interrupt flag cleared (CLI) or set (STI).
struct PortAccess {
    enum Kind : uint8_t { read, write, cli, sti };
    Kind kind;
    uint16_t port;  // 0 for cli and sti
    uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

struct Tone {
    Micros at;
    unsigned hertz;  // 0: silence
};

class Machine {
  public:
    explicit Machine(MachineOptions options = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine that pc.h calls reach: the most recently constructed one still alive, whose
    // core MachineCore::current_ points to (the one current-machine pointer).
    static Machine& current() {
        Machine* machine = MachineCore::current_->machine;
        if (!machine) [[unlikely]]
            no_machine();
        return *machine;
    }

    // ---- Running ----
    // Runs the entry point as the DOS program: its return value, or the status given to
    // dos_exit, after the exit routines have run once each. Returns the exit status.
    int run(const std::function<int()>& entry);
    bool exited() const;
    int exit_status() const;  // valid once exited()
    bool exiting() const;     // the exit routines are running
    // Ends the running program from its host (a signal, a host error found while it runs):
    // the exit routines run, then run() returns status. Called from a host call only.
    [[noreturn]] void end_program(int status) { exit_program(status); }

    // Pumps the lines into the UARTs, fires due events and takes pending interrupt requests
    // (when the interrupt flag is set), as a platform call boundary would. The machine does
    // this itself every 4,096 boundaries and at every idle; a test that fed a line and wants the
    // interrupt handler to have run at once calls it.
    void run_pending();

    // ---- World ----
    void set_host(Host* host);  // null: no host (tests)
    Host* host() const;
    void attach_line(int com, SerialLine* line);  // com 1..4; null detaches
    SerialLine* line(int com) const;

    // ---- Devices ----
    PortBus& ports();
    Pic8259& pic(int index);   // 0 master (0x20), 1 slave (0xA0)
    Uart16550& uart(int com);  // 1..4
    VideoAdapter& video();
    Keyboard& keyboard();
    DosFileSystem& files();
    std::span<uint8_t> memory();  // the whole 1 MiB

    // ---- Keyboard ----
    void push_key(uint16_t scan_ascii);     // one keystroke, as pc/keys.h spells them
    void push_text(std::string_view text);  // one keystroke per byte, with US scan codes
    size_t keys_waiting() const;

    // ---- Screen ----
    Adapter adapter() const;
    uint8_t video_mode() const;
    std::span<const uint8_t> screen() const;  // the 4,000 visible bytes
    uint8_t cell_char(int row, int col) const { return cell_byte(row, col, 0); }  // 1-based
    uint8_t cell_attr(int row, int col) const { return cell_byte(row, col, 1); }
    std::string row_text(int row) const;  // the 80 characters of a row
    CursorInfo cursor() const;            // page 0, 0-based position
    bool cursor_visible() const;          // the shape's start line is below 0x20
    // Changes whenever the visible screen, the cursor or the video mode changes.
    uint64_t screen_generation() const;

    // ---- Interrupts ----
    // A request whose vector has no handler is not acknowledged: it stays in the controller's
    // IRR, and is taken once a handler is set.
    bool interrupt_flag() const;
    InterruptHandler vector(uint8_t number) const;
    void raise_irq(int irq);  // for tests of the controllers: an edge on the IRQ line
    void lower_irq(int irq);

    // ---- Port log ----
    const std::vector<PortWrite>& port_writes() const;
    // Every port read and write and every CLI and STI of the program, in order.
    const std::vector<PortAccess>& port_accesses() const;
    void clear_port_writes();  // and the accesses

    // ---- Time ----
    Micros now() const;  // since 1970-01-01 00:00 UTC (virtual: local time = UTC)
    bool virtual_clock() const;
    void advance(Micros duration);  // virtual only: moves the clock, firing events on the way
    // Virtual only: sets the date and time (forward, the events on the way fire); the jump
    // does not count towards virtual_limit.
    void set_local_time(int year, int month, int day, int hour, int minute, int second);
    void at(Micros when, std::function<void()> event);  // virtual: at that time
    void after(Micros delay, std::function<void()> event);
    uint32_t bios_ticks() const;  // the tick count since midnight at 0040:006C
    const std::vector<Tone>& tones() const;
    const std::vector<unsigned>& delays() const;  // every delay asked for, in ms

    // ---- DOS ----
    void set_drive_root(char letter, std::string host_dir);
    // Everything the program wrote to standard output; on the console (console_stdio) with
    // the echo of the lines typed, as the screen showed them.
    std::string stdout_text() const;
    void clear_stdout();
    void set_stdin(std::string text);  // lines separated by \n; the end of input after them
    // Replaces the command interpreter for tests; null restores the host's.
    void set_command_interpreter(std::function<int()> interpreter);
    void fail_allocation(int nth);  // the nth allocation from now (1 = the next) fails
    // Every event the program told of, in order (also handed to the host as it comes).
    const std::vector<LogEvent>& logged_events() const;

    // ---- Used by the services in pc/ ----
    // Every pc.h call starts here: takes pending interrupts and counts the call for idling.
    void boundary();
    // A poll that found nothing new (no key, no byte, same status, same clock reading);
    // a run of them makes the machine idle.
    void poll_found_nothing();
    void note_activity();  // something new happened: the run of empty polls ends
    void screen_changed();
    void write_stdout(std::string_view text);
    bool read_stdin_line(std::string& line);
    void log_event(LogEvent event);
    void set_vector(uint8_t number, InterruptHandler handler);
    // Runs the exit routines not yet run, then ends the program with ProgramExit.
    [[noreturn]] void exit_program(int status);

    // The insides, for the services in pc/ (pc/machine_state.h).
    struct State;
    State& state() { return *state_; }

  private:
    static int check_com(int com);  // 1..4, else std::out_of_range
    uint8_t cell_byte(int row, int col, int plane) const;
    [[noreturn]] static void no_machine();

    std::unique_ptr<State> state_;
};

}  // namespace pc
