// Idling: a run of polls that find nothing makes the machine wait in its host until input may
// have arrived or the next tick is due; a busy program still has its host serviced.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/test_line.h"

namespace {

using Clock = std::chrono::steady_clock;

class FakeHost : public pc::Host {
  public:
    void service(pc::Machine&) override { ++services; }
    // Input "arrives" during the wait: the keyboard gets a key, which the next service
    // would move in; here it is pushed at once.
    void wait(pc::Machine& machine, Clock::time_point deadline) override {
        deadlines.push_back(deadline);
        called_at.push_back(Clock::now());
        if (key_on_wait) machine.push_key(pc::key::Enter);
    }
    int run_command_interpreter(pc::Machine&) override { return 7; }
    void speaker(pc::Machine&, unsigned hertz) override { tones.push_back(hertz); }
    void write_stdout(std::string_view text) override { out.append(text); }
    bool read_stdin_line(std::string& line) override {
        if (lines.empty()) return false;
        line = lines.front();
        lines.erase(lines.begin());
        return true;
    }

    int services = 0;
    bool key_on_wait = true;
    std::vector<Clock::time_point> deadlines, called_at;
    std::vector<unsigned> tones;
    std::string out;
    std::vector<std::string> lines;
};

pc::MachineOptions real_clock() {
    pc::MachineOptions options;
    options.real_clock = true;
    return options;
}

// The wait of a run of empty polls ends at the next tick when the program read the tick count
// or the runtime clock, else at the next second (keyboard, DOS time).
TEST(PcIdle, EmptyPollsWaitInTheHostUntilTheNextTickOrSecond) {
    struct Case {
        const char* what;
        void (*poll)();
        std::chrono::microseconds longest;
    } cases[] = {
        {"keyboard only", [] {}, std::chrono::seconds(1)},
        {"DOS time", [] { pc::dos_get_time(); }, std::chrono::seconds(1)},
        {"tick count", [] { pc::peek(pc::kBiosDataSegment, pc::kBdaTickCount); },
         std::chrono::microseconds(54926)},
        {"runtime clock", [] { pc::runtime_clock(); }, std::chrono::microseconds(54926)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Machine machine(real_clock());
        FakeHost host;
        machine.set_host(&host);
        int polls = 0;
        while (!pc::bios_key_ready()) {
            c.poll();
            ++polls;
        }
        ASSERT_EQ(host.deadlines.size(), 1u);
        EXPECT_GT(polls, 4);  // a run of empty polls first
        EXPECT_LT(polls, 200);
        EXPECT_GE(host.services, 1);
        EXPECT_LE(host.deadlines[0] - host.called_at[0], c.longest);
    }
}

TEST(PcIdle, ActivityEndsTheRunOfEmptyPolls) {
    pc::Machine machine(real_clock());
    FakeHost host;
    machine.set_host(&host);
    for (int i = 0; i < 1000; ++i) {
        pc::bios_key_ready();
        machine.note_activity();
    }
    EXPECT_TRUE(host.deadlines.empty());
}

TEST(PcIdle, BusyProgramHasItsHostServiced) {
    pc::Machine machine(real_clock());
    FakeHost host;
    machine.set_host(&host);
    while (host.services == 0)
        pc::peekb(0x1000, 0);  // no poll at all: ends only by service
    EXPECT_TRUE(host.deadlines.empty());
}

// Boundaries with nothing for the lines: what a program does between two bytes.
void boundaries(int count) {
    for (int i = 0; i < count; ++i)
        pc::peekb(0x1000, 0);
}

struct WakingLine : pc::TestLine {
    bool quiet = false;
    void update() override {
        TestLine::update();
        transmitted().set_wants_wake(quiet);
    }
};

// A host that keeps what the line held at each of its services.
struct LineHost : FakeHost {
    WakingLine* line = nullptr;
    std::vector<std::string> seen;
    int services_before_blocking = -1;
    void service(pc::Machine& machine) override {
        FakeHost::service(machine);
        seen.push_back(line->sent_text());
    }
    int run_command_interpreter(pc::Machine& machine) override {
        services_before_blocking = services;
        return FakeHost::run_command_interpreter(machine);
    }
    bool read_stdin_line(std::string& text) override {
        services_before_blocking = services;
        return FakeHost::read_stdin_line(text);
    }
};

// A line whose wire is quiet asks for the host at the first byte the UART hands it: the host
// is serviced once the program's burst of output ends (no new byte for a while, a write to
// the screen, a call that blocks), with every byte of the burst: not at the first byte, nor
// once the program waits or 2 ms of its busy run have passed. A line that is writing asks
// nothing.
TEST(PcIdle, AByteForAQuietLineHasTheHostServicedAtTheEndOfTheBurst) {
    constexpr int kGap = pc::BoundaryCount::kBurstGap;
    const struct {
        const char* what;
        void (*burst_ends)();
    } ends[] = {
        {"no new byte for a while", [] { boundaries(8 * kGap); }},
        {"a write to the screen",
         [] {
             pc::poke(0xB800, 0, 0x0720);
             boundaries(1);
         }},
        {"a shell", [] { pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM"); }},
        {"a read of standard input",
         [] {
             char buffer[8];
             pc::dos_gets(buffer, sizeof buffer);
         }},
    };
    for (const auto& end : ends) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(end.what) + (quiet ? ", quiet" : ", writing"));
            pc::Machine machine;
            LineHost host;
            WakingLine line;
            host.line = &line;
            machine.set_host(&host);
            line.quiet = quiet;
            machine.attach_line(1, &line);
            pc::outportb(0x3F8, 'x');
            pc::outportb(0x3F8, 'y');  // a boundary, and a byte for a line no longer quiet
            pc::inportb(0x3FD);
            for (const char c : {'z', 'w'}) {  // the burst goes on while bytes keep coming
                boundaries(kGap - 8);
                pc::outportb(0x3F8, uint8_t(c));
            }
            EXPECT_EQ(host.services, 0);
            end.burst_ends();
            const bool blocked = host.services_before_blocking >= 0;
            EXPECT_EQ(blocked ? host.services_before_blocking : host.services, quiet ? 1 : 0);
            if (quiet) {
                EXPECT_EQ(host.seen, std::vector<std::string>{"xyzw"});
            }
            EXPECT_EQ(line.sent_text(), "xyzw");
        }
    }
}

// A program that writes on and on to a quiet line still has its host serviced within one
// periodic interval of the first byte.
TEST(PcIdle, AQuietLineWrittenToOnAndOnIsServicedWithinAPeriodicInterval) {
    pc::Machine machine;
    LineHost host;
    WakingLine line;
    host.line = &line;
    line.quiet = true;
    machine.set_host(&host);
    machine.attach_line(1, &line);
    int passed = 0;
    while (host.services == 0 && passed < 4 * pc::BoundaryCount::kServiceEvery) {
        pc::outportb(0x3F8, 'x');
        boundaries(7);
        passed += 8;
    }
    EXPECT_EQ(host.services, 1);
    EXPECT_LE(passed, pc::BoundaryCount::kServiceEvery + pc::BoundaryCount::kBurstGap);
}

TEST(PcIdle, RealDelayWaitsInTheHost) {
    pc::Machine machine(real_clock());
    FakeHost host;
    host.key_on_wait = false;
    machine.set_host(&host);
    const auto before = Clock::now();
    pc::delay(20);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(20));
    ASSERT_FALSE(host.deadlines.empty());
    EXPECT_EQ(machine.delays(), std::vector<unsigned>{20});
}

TEST(PcIdle, HostTakesStandardStreamsSpeakerAndInterpreter) {
    pc::Machine machine;
    FakeHost host;
    machine.set_host(&host);
    host.lines = {"from the host"};
    pc::dos_puts("shown");
    EXPECT_EQ(host.out, "shown");
    EXPECT_EQ(machine.stdout_text(), "shown");
    char buffer[32];
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "from the host");
    EXPECT_EQ(pc::dos_gets(buffer, sizeof buffer), nullptr);
    pc::sound(880);
    pc::nosound();
    EXPECT_EQ(host.tones, (std::vector<unsigned>{880, 0}));
    EXPECT_EQ(pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM"), 7);
}

}  // namespace
