// The machine's insides, shared by machine.cpp and the services in pc/ that need more than the
// public control side.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos_filesystem.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/poll_meter.h"
#include "pc/port_bus.h"
#include "pc/uart16550.h"
#include "pc/video_adapter.h"

namespace pc {

// The machine's memory, taken zeroed from the system (calloc), so that the pages a program
// never touches cost no resident memory.
class PcMemory {
  public:
    explicit PcMemory(size_t size)
        : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))), size_(size) {
        if (!bytes_) throw std::bad_alloc();
    }
    uint8_t& operator[](size_t index) { return bytes_.get()[index]; }
    const uint8_t& operator[](size_t index) const { return bytes_.get()[index]; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() { return {bytes_.get(), size_}; }

  private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_;
};

struct Machine::State {
    State(Machine& machine, const MachineOptions& options);

    static constexpr uint8_t kCtrlZ = 0x1A;
    static constexpr size_t kConsoleLineMax = 127;  // DOS buffered line input
    // Boundaries between the periodic looks at the lines, the real clock's events and the host.
    static constexpr uint32_t kServiceEvery = 1024;

    Machine& self;
    MachineOptions options;
    PcMemory memory;
    Clock clock;
    PortBus bus;
    Pic8259 master{0x20, 0x08, 0xF8};  // the BIOS leaves IRQ 0 (timer), 1 (keyboard), 2 open
    Pic8259 slave{0xA0, 0x70, 0xFF};
    std::array<std::unique_ptr<Uart16550>, 4> uarts;
    VideoAdapter video;
    Keyboard keyboard;
    DosFileSystem files;
    Host* host = nullptr;

    // ---- Interrupts ----
    std::array<InterruptHandler, 256> vectors{};
    bool interrupt_flag = true;
    bool in_handler = false;
    bool cpu_request = false;  // the master's INT output
    // The request at the head of the queue has no handler: nothing is taken until the vectors,
    // the controllers or the flag change.
    bool unhandled = false;
    // Set when boundary() has work: a request to take. Everything else waits for the count.
    // Written only by update_attention, which keeps boundary_limit with it.
    bool attention = false;
    uint16_t test_irq_lines = 0;  // raised by the test (raise_irq)
    uint16_t device_irq_lines = 0;

    // ---- Boundaries and idling ----
    uint32_t boundaries = 0;  // since the last periodic service
    // kServiceEvery, or 0 while attention is set: the next boundary has work when the count
    // would reach it, one comparison for the services' fast path.
    uint32_t boundary_limit = kServiceEvery;
    PollMeter polls{this, [](void* s) { static_cast<State*>(s)->idle(); }};
    std::chrono::steady_clock::time_point last_service{};
    std::chrono::steady_clock::time_point tick_due{};  // real clock: when the tick count next moves
    uint32_t last_tick_read = 0xFFFFFFFF;
    bool idling = false;
    bool read_ticks = false;  // the tick count or the runtime clock was read since the last idle

    // ---- Program ----
    bool running = false;
    bool exited = false;
    bool exiting = false;  // in run_exit_routines
    int exit_status = 0;
    std::vector<void (*)()> exit_routines;
    std::vector<std::vector<char>> args;  // NUL-terminated, changeable in place
    std::function<int()> command_interpreter;
    int fail_countdown = 0;

    // ---- Logs and standard streams ----
    std::vector<PortWrite> port_writes;
    std::vector<Tone> tones;
    std::vector<unsigned> delays;
    std::string stdout_text;
    std::string stdin_text;
    size_t stdin_pos = 0;
    bool console_eof = false;
    // Last readings of the clock services, to see a poll that finds the same time.
    int64_t last_dos_time = -1;  // packed hour, minute, second, hundredths
    int32_t last_calendar = -1;
    int32_t last_runtime = -1;

    Uart16550& uart(int com) { return *uarts[size_t(com - 1)]; }
    // The fast paths of Machine::boundary, poll_found_nothing and note_activity, inline for the
    // services: every platform call passes here.
    void boundary() {
        if (attention || ++boundaries >= kServiceEvery) [[unlikely]]
            slow_boundary();
    }
    // True when the next boundary() has more to do than count.
    bool boundary_has_work() const { return boundaries + 1 >= boundary_limit; }
    void poll_found_nothing() { polls.found_nothing(); }
    void note_activity() { polls.news(); }
    // attention from the request, the flag and the handler in progress.
    void update_attention() {
        attention = cpu_request && interrupt_flag && !in_handler && !unhandled;
        boundary_limit = attention ? 0 : kServiceEvery;
    }
    void set_interrupt_flag(bool on) {
        interrupt_flag = on;
        if (on) unhandled = false;
        update_attention();
    }
    // The IRQ lines from the devices and the test, to the controllers.
    void update_irq_lines();
    void refresh_tick_word();  // the BIOS tick count into 0040:006C
    bool pump_devices();       // true when a device saw news on its wire
    // The earliest of limit, the next scheduled event and the next device deadline.
    Micros next_wake(Micros limit) const;
    void take_interrupts();
    void periodic_service();
    void slow_boundary();
    void idle();
    void run_exit_routines();
    bool console_read_line(std::string& line);
};

// The insides of the current machine for a platform call, once the call's boundary has passed
// (pending interrupts taken, the periodic service run when due).
inline Machine::State& call_state() {
    Machine::State& s = Machine::current().state();
    s.boundary();
    return s;
}

namespace detail {
template <auto service, class... Args>
[[gnu::noinline]] auto run_after_slow_boundary(Args... args) {
    return service(call_state(), args...);
}
}  // namespace detail

// service(call_state(), args...), for the calls a program makes for every byte it shows: the
// boundary's rare work is reached through a call to a copy of the whole service, so that the
// common path is a leaf that keeps nothing across a call and needs no stack frame. (Without a
// machine the copy's call_state() throws, as every call does.)
template <auto service, class... Args>
inline auto run_at_boundary(Args... args) {
    Machine* machine = Machine::current_or_null();
    if (!machine || machine->state().boundary_has_work()) [[unlikely]]
        return detail::run_after_slow_boundary<service>(args...);
    Machine::State& s = machine->state();
    ++s.boundaries;
    return service(s, args...);
}

}  // namespace pc
