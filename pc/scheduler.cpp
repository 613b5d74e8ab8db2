// The machine's scheduler: the work of a call boundary (interrupts taken, the periodic
// service, the host asked for), idling until something may have happened, and the one settle
// that brings what the lines and the clock did to the devices.
#include <algorithm>
#include <thread>

#include "pc/host.h"
#include "pc/machine_state.h"
#include "pc/serial_line.h"

namespace pc {

namespace {

// The host is serviced at most this often while the program runs busily, and this soon when
// bytes wait in a line's transmit queue (the line writes them at the service).
constexpr auto kServiceInterval = std::chrono::milliseconds(2);
constexpr auto kOutputDelay = std::chrono::microseconds(250);

}  // namespace

void Machine::State::refresh_tick_word() {
    const uint32_t ticks = clock.ticks_since_midnight();
    for (int i = 0; i < 4; ++i)
        memory[kTickWord + i] = uint8_t(ticks >> (8 * i));
}

bool Machine::State::output_waiting() const {
    for (const auto& uart : uarts)
        if (uart->line() && !uart->line()->transmitted().empty()) return true;
    return false;
}

size_t Machine::State::bytes_waiting() const {
    size_t bytes = 0;
    for (const auto& uart : uarts)
        if (uart->line()) bytes += uart->line()->transmitted().size();
    return bytes;
}

void Machine::State::ask_host_service() {
    if (!host) return;
    host_asked = true;
    burst_bytes = bytes_waiting() + 1;  // the byte that asks is given to the line next
    burst_window = kBurstGap;
    burst_left = kServiceEvery;
    bring_service_within(kBurstGap);
}

bool Machine::State::burst_goes_on() {
    burst_left -= burst_window;
    if (burst_left <= 0) return false;
    const size_t bytes = bytes_waiting();
    if (bytes <= burst_bytes) return false;
    burst_bytes = bytes;
    burst_window = std::min(2 * burst_window, burst_left);
    restart_service_count(burst_window);
    return true;
}

// The lines push their news, then the UARTs take it in.
bool Machine::State::pump_devices() {
    bool any = false;
    for (auto& uart : uarts) {
        if (SerialLine* line = uart->line()) line->update();
        any |= uart->pump();
    }
    return any;
}

Micros Machine::State::next_wake(Micros limit) const {
    Micros wake = limit;
    if (auto event = clock.next_event()) wake = std::min(wake, *event);
    for (const auto& uart : uarts)
        if (auto due = uart->next_deadline()) wake = std::min(wake, *due);
    return wake;
}

void Machine::State::take_interrupts() {
    while (attention) {
        const int line = master.pending();
        if (line < 0) return;
        const bool cascaded = line == 2;
        const int slave_line = cascaded ? slave.pending() : -1;
        const int number = cascaded ? slave.vector_base() + (slave_line < 0 ? 7 : slave_line)
                                    : master.vector_base() + line;
        const InterruptHandler handler = vectors[size_t(number)];
        if (!handler) {
            // Nothing installed: the request stays unacknowledged, as if the CPU never saw it.
            unhandled = true;
            update_attention();
            return;
        }
        master.acknowledge();
        if (cascaded) slave.acknowledge();
        struct HandlerScope {
            State& s;
            bool saved_flag;
            explicit HandlerScope(State& state) : s(state), saved_flag(state.interrupt_flag) {
                s.interrupt_flag = false;
                s.in_handler = true;
                s.update_attention();
            }
            ~HandlerScope() {
                s.interrupt_flag = saved_flag;
                s.in_handler = false;
                s.update_attention();
            }
        } scope(*this);
        note_activity();
        handler();
    }
}

void Machine::State::periodic_service() {
    if (host_asked && burst_goes_on()) return;
    restart_service_count();
    // One reading of the steady clock serves the real clock's events and tick count and the
    // host's pace.
    const auto now = std::chrono::steady_clock::now();
    if (!clock.is_virtual()) {
        clock.fire_due();
        if (now >= tick_due) {
            // The tick count may have moved on: a busy loop sees the ticks go by.
            refresh_tick_word();
            tick_due = now + (clock.next_tick() - clock.now());
        }
    }
    if (host) {
        const auto since = now - last_service;
        if (since >= kServiceInterval || (since >= kOutputDelay && output_waiting())) {
            host_asked = false;
            last_service = now;
            host->service(self);
        } else if (host_asked) {
            host_asked = false;
            host->write_lines(self);  // the burst's bytes
        }
    }
    pump_devices();  // what the host or an event just put on the lines
}

void Machine::State::service_host() {
    host_asked = false;
    host->service(self);
    last_service = std::chrono::steady_clock::now();
}

void Machine::State::write_asked_lines() {
    if (!host_asked || !host) return;
    host_asked = false;
    host->write_lines(self);
}

void MachineCore::take_pending_interrupts() {
    static_cast<Machine::State&>(*this).take_interrupts();
}

void Machine::State::boundary_work() {
    if (boundary_held) {
        boundaries_left = 0;  // held: the fast path's counting is not kept
        if (!attention && !polls.waiting()) {
            // Held for the port log alone (or news ended the wait): counted here.
            update_attention();
            if (--until_service > 0) return;
            periodic_service();
            take_interrupts();
            return;
        }
        if (polls.waiting()) idle();
    } else {
        periodic_service();  // the count came due
    }
    take_interrupts();
}

void Machine::State::idle() {
    polls.restart();
    update_attention();
    if (idling) return;  // a host's service that polls does not idle again
    const FlagScope scope(idling);

    // The host's service brings what came in and writes what the program sent; only when
    // that brought nothing new does the machine wait, in the host, which pumps the lines
    // again as input comes: two host passes, the second only for a wait.
    const uint64_t before = polls.activity();
    if (host) service_host();
    const bool news = pump_devices() || polls.activity() != before || attention;
    if (!news) {
        // On the real clock, a program that read the tick count or the runtime clock since
        // the last idle waits for the next tick; one that polls only the keyboard, the lines,
        // the DOS time or the calendar (seconds and minutes) sleeps up to the next second, so
        // that a waiting door wakes once a second rather than 18 times. The virtual clock
        // moves a tick at a time.
        const bool by_tick = read_ticks || clock.is_virtual();
        const Micros wake = next_wake(by_tick ? clock.next_tick() : clock.next_second());
        if (clock.is_virtual()) {
            clock.advance_to(wake);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + (wake - clock.now());
            if (host) {
                host->wait(self, deadline);
                last_service = std::chrono::steady_clock::now();
            } else {
                std::this_thread::sleep_until(deadline);
            }
        }
    }
    settle();
    polls.restart();
    update_attention();
    read_ticks = false;
}

void Machine::State::settle() {
    if (!clock.is_virtual()) clock.fire_due();
    pump_devices();
    refresh_tick_word();
}

void Machine::run_pending() {
    state_->settle();
    state_->take_interrupts();
}

}  // namespace pc
