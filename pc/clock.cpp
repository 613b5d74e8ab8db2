#include "pc/clock.h"

#include <ctime>

namespace pc {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

Clock::Clock(bool real, Micros virtual_start, Micros limit)
    : real_(real), virtual_now_(virtual_start), limit_at_(virtual_start + limit) {
    mark_start();
}

Clock::Micros Clock::now() const {
    if (!real_) return virtual_now_;
    return std::chrono::duration_cast<Micros>(std::chrono::system_clock::now().time_since_epoch());
}

Clock::Micros Clock::local_now() const {
    const Micros utc = now();
    if (!real_) return utc;
    // The offset from UTC changes only on a whole minute, so one localtime_r a minute does.
    const int64_t minute = utc.count() / 60000000;
    if (minute != offset_minute_) {
        const std::time_t seconds = std::time_t(utc.count() / 1000000);
        std::tm local{};
        localtime_r(&seconds, &local);
        offset_minute_ = minute;
        offset_ = std::chrono::seconds(local.tm_gmtoff);
    }
    return utc + offset_;
}

int64_t Clock::absolute_ticks(Micros local) {
    const int64_t us = local.count();
    const int64_t day = us >= 0 ? us / kMicrosPerDay : (us - kMicrosPerDay + 1) / kMicrosPerDay;
    const int64_t in_day = us - day * kMicrosPerDay;
    return day * kTicksPerDay + in_day * kTicksPerDay / kMicrosPerDay;
}

uint32_t Clock::ticks_since_midnight() const {
    return uint32_t(absolute_ticks(local_now()) % kTicksPerDay);
}

void Clock::mark_start() {
    steady_start_ = std::chrono::steady_clock::now();
    start_ticks_ = absolute_ticks(local_now());
}

int64_t Clock::ticks_since_start() const {
    if (!real_) return absolute_ticks(virtual_now_) - start_ticks_;
    const auto elapsed =
        std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - steady_start_);
    return elapsed.count() * kTicksPerDay / kMicrosPerDay;
}

Clock::Micros Clock::next_tick() const {
    const Micros local = local_now();
    const int64_t next = absolute_ticks(local) + 1;
    const int64_t day = next / kTicksPerDay;
    const int64_t in_day = next % kTicksPerDay;
    // The first microsecond at which the tick number reaches next (rounded up).
    const int64_t at =
        day * kMicrosPerDay + (in_day * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
    return now() + (Micros{at} - local);
}

Clock::Micros Clock::next_second() const {
    const int64_t us = now().count();
    const int64_t second = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
    return Micros{(second + 1) * 1000000};
}

void Clock::advance_to(Micros when) {
    if (real_) return;
    const bool beyond = when > limit_at_;
    const Micros target = beyond ? limit_at_ : when;
    while (!events_.empty() && events_.begin()->first <= target) {
        auto node = events_.extract(events_.begin());
        if (node.key() > virtual_now_) virtual_now_ = node.key();
        node.mapped()();
    }
    if (target > virtual_now_) virtual_now_ = target;
    if (beyond) throw VirtualTimeLimit{};
}

void Clock::set(Micros when) {
    if (real_) return;
    limit_at_ += when - virtual_now_;
    if (when > virtual_now_)
        advance_to(when);
    else
        virtual_now_ = when;
}

void Clock::at(Micros when, std::function<void()> event) {
    events_.emplace(when, std::move(event));
}

std::optional<Clock::Micros> Clock::next_event() const {
    if (events_.empty()) return {};
    return events_.begin()->first;
}

void Clock::fire_due() {
    if (events_.empty()) return;
    const Micros t = now();
    while (!events_.empty() && events_.begin()->first <= t) {
        auto node = events_.extract(events_.begin());
        node.mapped()();
    }
}

Clock::Micros Clock::civil_time(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = days_from_civil(year, unsigned(month), unsigned(day));
    return Micros{((days * 24 + hour) * 60 + minute) * 60 * 1000000LL + second * 1000000LL};
}

}  // namespace pc
