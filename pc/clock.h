// The machine's clock: virtual (moved only by advance) or the host's real clock, the BIOS tick
// count derived from it, and events scheduled at points of time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace pc {

// Thrown when a virtual clock passes its limit (MachineOptions::virtual_limit).
struct VirtualTimeLimit {};

class Clock {
  public:
    using Micros = std::chrono::microseconds;

    static constexpr int64_t kTicksPerDay = 1573040;
    static constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

    // A virtual clock starts at virtual_start (local time = UTC) and throws VirtualTimeLimit when
    // moved more than limit past it; the real clock reads the host's.
    Clock(bool real, Micros virtual_start, Micros limit);

    bool is_virtual() const { return !real_; }
    Micros now() const;        // since 1970-01-01 00:00 UTC
    Micros local_now() const;  // the same, shifted to local time (virtual: equal to now())

    // The BIOS tick count since local midnight (0 .. 1,573,039).
    uint32_t ticks_since_midnight() const;
    // Ticks counted since mark_start(), on across midnight.
    int64_t ticks_since_start() const;
    void mark_start();
    // When the tick count next changes, on the clock's own time line (now()).
    Micros next_tick() const;
    // The next whole second of now().
    Micros next_second() const;

    // Virtual only: moves the clock to when, firing due events in time order on the way; an
    // event may schedule more. Passing the limit fires what is due up to it and throws.
    void advance_to(Micros when);
    // Sets a virtual clock to a new time of day: forward it fires the events on the way, back
    // it fires nothing. The jump does not count towards the limit.
    void set(Micros when);

    // The time of a civil date and time of day (proleptic Gregorian) on the clock's time line.
    static Micros civil_time(int year, int month, int day, int hour, int minute, int second);

    // Events, run when the clock reaches their time (the real clock: by fire_due()).
    void at(Micros when, std::function<void()> event);
    std::optional<Micros> next_event() const;
    void fire_due();  // runs the events whose time has come

  private:
    // Absolute tick number of a local time: whole days times the ticks of a day plus the
    // ticks since that day's midnight.
    static int64_t absolute_ticks(Micros local);

    bool real_;
    Micros virtual_now_;
    Micros limit_at_;
    std::chrono::steady_clock::time_point steady_start_{};
    int64_t start_ticks_ = 0;  // virtual: absolute ticks at mark_start()
    std::multimap<Micros, std::function<void()>> events_;
    // The real clock's offset of local time from UTC and the UTC minute it was read for.
    mutable int64_t offset_minute_ = INT64_MIN;
    mutable Micros offset_{0};
};

}  // namespace pc
