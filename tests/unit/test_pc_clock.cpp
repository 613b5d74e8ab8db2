// The clock: DOS time, calendar time, the BIOS tick count and the runtime's tick clock; the
// virtual clock's scheduled events, delays and idle jumps.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/test_line.h"

namespace {

using namespace std::chrono_literals;

uint32_t tick_dword() {
    return uint32_t(pc::peek(pc::kBiosDataSegment, pc::kBdaTickCount)) |
           uint32_t(pc::peek(pc::kBiosDataSegment, pc::kBdaTickCount + 2)) << 16;
}

// Ticks since midnight of a time of day in seconds.
uint32_t ticks_at(int64_t seconds) {
    return uint32_t(seconds * 1573040 / 86400);
}

TEST(PcClock, VirtualTimeStartsWhereToldAndMovesWhenMoved) {
    pc::Machine machine;
    EXPECT_TRUE(machine.virtual_clock());
    EXPECT_EQ(pc::calendar_time(), 1798200000);
    pc::DosTime t = pc::dos_get_time();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{12, 0, 0, 0}));
    EXPECT_EQ(tick_dword(), ticks_at(12 * 3600));

    machine.advance(90s + 570ms);
    t = pc::dos_get_time();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{12, 1, 30, 57}));
    EXPECT_EQ(pc::calendar_time(), 1798200090);

    machine.set_local_time(2027, 3, 1, 8, 5, 9);
    t = pc::dos_get_time();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second}), (std::vector<int>{8, 5, 9}));
    EXPECT_EQ(pc::calendar_time(), 1803888309);
}

TEST(PcClock, TickWordWrapsAtMidnightWhileTheRuntimeClockCountsOn) {
    pc::Machine machine;
    machine.set_local_time(2026, 12, 26, 23, 59, 58);
    machine.run([&machine] {
        EXPECT_EQ(pc::runtime_clock(), 0);
        EXPECT_EQ(tick_dword(), ticks_at(86398));
        EXPECT_EQ(machine.bios_ticks(), ticks_at(86398));
        machine.advance(1999ms);
        EXPECT_EQ(tick_dword(), 1573039u);  // the last tick of the day
        machine.advance(1ms);
        EXPECT_EQ(tick_dword(), 0u);
        machine.advance(3s);
        EXPECT_EQ(tick_dword(), ticks_at(3));
        EXPECT_EQ(pc::runtime_clock(), int32_t(1573040 - ticks_at(86398) + ticks_at(3)));
        EXPECT_EQ(pc::dos_get_time().hour, 0);
        return 0;
    });
}

TEST(PcClock, EventsFireInTimeOrderAsTimePasses) {
    pc::Machine machine;
    const pc::Micros start = machine.now();
    std::vector<int> fired;
    machine.after(3s, [&] { fired.push_back(3); });
    machine.after(1s, [&] {
        fired.push_back(1);
        machine.after(1s, [&] { fired.push_back(2); });  // scheduled by an event
    });
    machine.at(start + 1s, [&] { fired.push_back(10); });  // same time: in the order given
    machine.advance(2500ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 10, 2}));
    EXPECT_EQ(machine.now(), start + 2500ms);

    pc::delay(600);  // a delay moves through events too
    EXPECT_EQ(fired, (std::vector<int>{1, 10, 2, 3}));
    EXPECT_EQ(machine.now(), start + 3100ms);
}

TEST(PcClock, WaitingProgramJumpsToTheNextEvent) {
    pc::Machine machine;
    const pc::Micros start = machine.now();
    machine.at(start + 3min + 5s, [&machine] { machine.push_key(pc::key::Escape); });
    const int status = machine.run([] {
        while (!pc::bios_key_ready()) {
        }
        return pc::bios_read_key() == pc::key::Escape ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(machine.now(), start + 3min + 5s);
}

TEST(PcClock, PollingTheClockIdlesToTheNextTick) {
    pc::Machine machine;
    const pc::Micros start = machine.now();
    machine.run([] {
        const int32_t begin = pc::runtime_clock();
        while (pc::runtime_clock() - begin < 91) {  // five seconds of ticks
        }
        const uint32_t tick = tick_dword();
        while (tick_dword() == tick) {
        }
        return 0;
    });
    EXPECT_GE(machine.now() - start, 5s);
    EXPECT_LT(machine.now() - start, 5s + 200ms);
}

TEST(PcClock, TransmitterHeldBackIdlesUntilTheLineTakesTheByte) {
    pc::Machine machine;
    pc::TestLine line;
    line.accepting = false;
    machine.attach_line(1, &line);
    const pc::Micros start = machine.now();
    machine.after(10s, [&line] { line.accepting = true; });
    machine.run([] {
        pc::outportb(0x3F8, 'k');
        while (!(pc::inportb(0x3FD) & 0x20)) {
        }
        return 0;
    });
    EXPECT_EQ(line.sent_text(), "k");
    EXPECT_GE(machine.now() - start, 10s);
    EXPECT_LT(machine.now() - start, 10s + 100ms);
}

TEST(PcClock, VirtualTimeLimitEndsAWaitThatWouldNeverEnd) {
    pc::MachineOptions options;
    options.virtual_limit = 1h;
    pc::Machine machine(options);
    const pc::Micros start = machine.now();
    EXPECT_THROW(machine.run([] { return int(pc::bios_read_key()); }), pc::VirtualTimeLimit);
    EXPECT_EQ(machine.now(), start + 1h);
    EXPECT_FALSE(machine.exited());
}

TEST(PcClock, RealClockIsTheHostsTime) {
    pc::MachineOptions options;
    options.real_clock = true;
    pc::Machine machine(options);
    EXPECT_FALSE(machine.virtual_clock());
    const int32_t host_now = int32_t(std::time(nullptr));
    EXPECT_LE(std::abs(pc::calendar_time() - host_now), 2);
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    const uint32_t expected = ticks_at(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // Within about two seconds either way, across midnight too.
    const uint32_t ahead = (tick_dword() + 1573040u - expected) % 1573040u;
    EXPECT_TRUE(ahead <= 40u || ahead >= 1573040u - 40u) << ahead;
    EXPECT_GE(pc::runtime_clock(), 0);
}

}  // namespace
