// The DOS clock, the runtime's tick clock, delay and the speaker.
#include <thread>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/machine_state.h"

namespace pc {

namespace {

// A clock reading equal to the last one is a poll that found nothing new.
template <typename T>
void note_reading(Machine::State& s, T& last, const T& now) {
    const bool same = last == now;
    last = now;
    if (same) s.poll_found_nothing();
}

}  // namespace

DosTime dos_get_time() {
    Machine::State& s = call_state();
    const int64_t us = s.clock.local_now().count();
    const int64_t in_day =
        ((us % Clock::kMicrosPerDay) + Clock::kMicrosPerDay) % Clock::kMicrosPerDay;
    const int64_t seconds = in_day / 1000000;
    const DosTime time{uint8_t(seconds / 3600), uint8_t(seconds / 60 % 60), uint8_t(seconds % 60),
                       uint8_t(in_day / 10000 % 100)};
    const int64_t packed =
        int64_t(time.hour) << 24 | time.minute << 16 | time.second << 8 | time.hundredths;
    note_reading(s, s.last_dos_time, packed);
    return time;
}

int32_t calendar_time() {
    Machine::State& s = call_state();
    const int32_t seconds = int32_t(s.clock.now().count() / 1000000);
    note_reading(s, s.last_calendar, seconds);
    return seconds;
}

int32_t runtime_clock() {
    Machine::State& s = call_state();
    const int32_t ticks = int32_t(s.clock.ticks_since_start());
    s.read_ticks = true;
    note_reading(s, s.last_runtime, ticks);
    return ticks;
}

// A delay lets time pass: the virtual clock moves through the events and device deadlines on
// the way, the real one waits in the host (or sleeps). Interrupts are taken as they come.
void delay(unsigned milliseconds) {
    Machine::State& s = call_state();
    s.delays.push_back(milliseconds);
    const Micros length = std::chrono::milliseconds(milliseconds);
    if (s.clock.is_virtual()) {
        const Micros target = s.clock.now() + length;
        while (s.clock.now() < target) {
            s.clock.advance_to(s.next_wake(target));
            s.settle();
            s.take_interrupts();
        }
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < deadline) {
        if (s.host) {
            s.service_host();
            s.host->wait(s.self, deadline);
        } else {
            std::this_thread::sleep_until(deadline);
        }
        s.settle();
        s.take_interrupts();
    }
}

void sound(unsigned hertz) {
    Machine::State& s = call_state();
    s.tones.push_back({s.clock.now(), hertz});
    if (s.host) s.host->speaker(s.self, hertz);
}

void nosound() {
    Machine::State& s = call_state();
    s.tones.push_back({s.clock.now(), 0});
    if (s.host) s.host->speaker(s.self, 0);
}

}  // namespace pc
