// The machine's insides, shared by machine.cpp and the services in pc/ that need more than the
// public control side.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos_filesystem.h"
#include "pc/keyboard.h"
#include "pc/log_event.h"
#include "pc/machine.h"
#include "pc/machine_core.h"
#include "pc/pic8259.h"
#include "pc/poll_meter.h"
#include "pc/port_bus.h"
#include "pc/uart16550.h"
#include "pc/video_adapter.h"

namespace pc {

// Sets a flag for the scope's life.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

// The core (memory, ports, video, the interrupt flag, the boundary count) is the base.
struct Machine::State : MachineCore {
    State(Machine& machine, const MachineOptions& options);

    static constexpr uint8_t kCtrlZ = 0x1A;
    static constexpr size_t kConsoleLineMax = 127;  // DOS buffered line input

    Machine& self;
    MachineOptions options;
    Clock clock;
    VideoAdapter video;
    // The masks the BIOS leaves: IRQ 0 (timer), 1 (keyboard) and 2 (the cascade) open.
    static constexpr uint8_t kBiosMasterMask = 0xF8, kBiosSlaveMask = 0xFF;
    Pic8259 master{0x20, 0x08, kBiosMasterMask};
    Pic8259 slave{0xA0, 0x70, kBiosSlaveMask};
    std::array<std::unique_ptr<Uart16550>, 4> uarts;
    Keyboard keyboard;
    DosFileSystem files;
    Host* host = nullptr;

    // ---- Interrupts ----
    std::array<InterruptHandler, 256> vectors{};
    uint16_t test_irq_lines = 0;  // raised by the test (raise_irq)

    // ---- Idling ----
    std::chrono::steady_clock::time_point last_service{};
    // While a burst of output to a quiet line is watched (host_asked): the bytes the lines'
    // transmit queues held at the last look and the boundaries to the next look.
    size_t burst_bytes = 0;
    int32_t burst_window = 0;
    std::chrono::steady_clock::time_point tick_due{};  // real clock: when the tick count next moves
    bool idling = false;

    // ---- Program ----
    bool running = false;
    bool exited = false;
    bool exiting = false;  // in run_exit_routines
    int exit_status = 0;
    std::vector<void (*)()> exit_routines;
    std::vector<std::vector<char>> args;  // NUL-terminated, changeable in place
    std::vector<std::pair<std::string, std::string>> environment;
    std::function<int()> command_interpreter;
    int fail_countdown = 0;

    // ---- Logs and standard streams ----
    std::vector<PortWrite> port_writes;
    std::vector<PortAccess> port_accesses;
    std::vector<Tone> tones;
    std::vector<unsigned> delays;
    std::string stdout_text;
    std::vector<LogEvent> logged_events;
    std::string stdin_text;
    size_t stdin_pos = 0;
    bool console_eof = false;
    // Last readings of the clock services, to see a poll that finds the same time.
    int64_t last_dos_time = -1;  // packed hour, minute, second, hundredths
    int32_t last_calendar = -1;
    int32_t last_runtime = -1;

    Uart16550& uart(int com) { return *uarts[size_t(com - 1)]; }
    // A platform call's boundary: counted, and its work done when it has some.
    void boundary() {
        if (count_boundary()) [[unlikely]]
            boundary_work();
    }
    // The IRQ lines from the devices and the test, to the controllers.
    void update_irq_lines();
    void refresh_tick_word();  // the BIOS tick count into 0040:006C
    bool pump_devices();       // true when a device saw news on its wire
    // What the lines and the clock just did reaches the devices: the real clock's due events
    // fired, the lines pumped into the UARTs, the BIOS tick count refreshed. The one settle of
    // run_pending, advance, set_local_time, delay and idle.
    void settle();
    bool output_waiting() const;   // bytes in a line's transmit queue
    size_t bytes_waiting() const;  // bytes in the lines' transmit queues
    // A byte for a quiet line asks the host to write the lines once the program's burst of
    // output ends (the whole service when it is due anyway, as at an idle or a delay): at its
    // next idle, delay or blocking call or write to the screen, or once kBurstGap
    // boundaries (twice as many at each look that found new bytes) pass without a new byte
    // for the lines, for one periodic interval at most, whichever comes first. What the
    // program writes in one go (a line of text, a colour change) then leaves in one write,
    // and a lone byte (a key's echo) still leaves at once.
    void ask_host_service();
    // At the periodic service a burst brought near: whether the burst goes on (new bytes
    // came), the count then set to look again.
    bool burst_goes_on();
    // The earliest of limit, the next scheduled event and the next device deadline.
    Micros next_wake(Micros limit) const;
    void take_interrupts();
    void periodic_service();
    // The host's service now: what waits on the lines is written, input comes in, and a wake
    // a quiet line asked for is answered.
    void service_host();
    // Before the program blocks (a shell, a read of standard input): the lines written as a
    // quiet line asked, so that the bytes the program wrote do not wait behind it.
    void write_asked_lines();
    // The work of a boundary the count found some for: an idle, the periodic service,
    // interrupts to take.
    void boundary_work();
    void idle();
    void run_exit_routines();
    bool console_read_line(std::string& line);
};

// The one way every service in pc/ reaches the machine: the insides of the current machine for
// a platform call, once the call's boundary has passed (pending interrupts taken, the periodic
// service run when due).
// The out-of-line side of an inline call comes here too: the count its fast path took below
// zero stays below when counted again, and the boundary's work is done once.
inline Machine::State& call_state() {
    Machine::State& s = Machine::current().state();
    s.boundary();
    return s;
}

}  // namespace pc
