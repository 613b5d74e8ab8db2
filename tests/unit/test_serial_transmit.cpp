// Polled transmit with CTS and XON/XOFF flow control and its time-out; carrier and DTR; and the
// driver's behaviour when no port was chosen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "door/door_info.h"
#include "pc/machine.h"
#include "pc/port_bus.h"
#include "pc/test_line.h"
#include "serial/com.h"

namespace {

using namespace std::chrono_literals;
using pc::PortWrite;

constexpr double kTickMicros = 65536.0 * 1e6 / 1193180.0;

pc::Micros ticks(double n) {
    return pc::Micros(std::llround(n * kTickMicros));
}

class SerialTransmit : public ::testing::Test {
  protected:
    void SetUp() override {
        door_info_reset();
        com_reset_state();
        machine.attach_line(1, &line);
        DoorInfo.com_port = 1;
        DoorInfo.baud_rate = 19200;
        com_install(1);
        com_set_port(19200, 8, 0, 1);
        machine.clear_port_writes();
    }
    void TearDown() override {
        door_info_reset();
        com_reset_state();
    }

    // Moves the clock to just after a tick, so that events placed half-way between ticks
    // fall between two known changes of the tick word.
    uint32_t align_to_tick() {
        const uint32_t start = machine.bios_ticks();
        while (machine.bios_ticks() == start)
            machine.advance(100us);
        return machine.bios_ticks();
    }

    // Fills the transmitter while the line takes nothing, so that the holding register stays busy.
    void jam_transmitter() {
        line.accepting = false;
        machine.run_pending();  // the line pushes its state at the machine's pump
        for (int i = 0; i < 64 && (pc::inportb(0x3FD) & kLsrThrEmpty); ++i)
            pc::outportb(0x3F8, 'x');
        ASSERT_FALSE(pc::inportb(0x3FD) & kLsrThrEmpty);
    }

    std::string sent_without_jam() const {
        std::string text = line.sent_text();
        std::erase(text, 'x');
        return text;
    }

    // The waits of the port sequence test: each ends a tick and a half after it begins.
    void cts_low_for_a_while() {
        line.cts_in = false;
        machine.run_pending();
        machine.after(ticks(1.5), [this] { line.cts_in = true; });
    }
    void busy_for_a_while() {
        jam_transmitter();
        machine.after(ticks(1.5), [this] { line.accepting = true; });
    }
    void xoff_for_a_while() {
        line.feed("\x13");
        settle();
        machine.after(ticks(1.5), [this] { line.feed("\x11"); });
    }
    void cts_low_for_good() {
        line.cts_in = false;
        machine.run_pending();
    }

    void settle() {
        for (int i = 0; i < 5; ++i) {
            machine.run_pending();
            machine.advance(5ms);
        }
    }

    pc::Machine machine{
        pc::MachineOptions{.virtual_limit = std::chrono::hours(24), .log_ports = true}};
    pc::TestLine line;
};

TEST_F(SerialTransmit, PutcSendsExactlyTheByteAndRaisesTheModemLines) {
    com_set_dtr(0);
    ASSERT_FALSE(line.dtr);
    machine.clear_port_writes();
    EXPECT_EQ(com_putc(0x0A), 0x0A);
    settle();
    EXPECT_EQ(line.sent, std::vector<uint8_t>{0x0A});
    EXPECT_EQ(machine.port_writes(), (std::vector<PortWrite>{{0x3FC, 0x0B}, {0x3F8, 0x0A}}));
    EXPECT_TRUE(line.dtr);
    EXPECT_EQ(com_putc(0x141), 0x141);  // the low byte goes out, c comes back
    settle();
    EXPECT_EQ(line.sent, (std::vector<uint8_t>{0x0A, 0x41}));
}

// The driver's port accesses for one byte, as "r3FC=03 w3FC=0B cli ...", a run of the same
// access written once with its count ("r3FE=20*48").
std::string access_text(const std::vector<pc::PortAccess>& log) {
    std::vector<std::string> steps;
    for (const pc::PortAccess& a : log) {
        char step[16];
        if (a.kind == pc::PortAccess::cli || a.kind == pc::PortAccess::sti)
            std::snprintf(step, sizeof step, "%s", a.kind == pc::PortAccess::cli ? "cli" : "sti");
        else
            std::snprintf(step, sizeof step, "%c%03X=%02X",
                          a.kind == pc::PortAccess::read ? 'r' : 'w', unsigned(a.port),
                          unsigned(a.value));
        steps.emplace_back(step);
    }
    std::string text;
    for (size_t i = 0; i < steps.size();) {
        size_t run = 1;
        while (i + run < steps.size() && steps[i + run] == steps[i])
            ++run;
        if (!text.empty()) text += ' ';
        text += steps[i];
        if (run > 1) text += '*' + std::to_string(run);
        i += run;
    }
    return text;
}

// The serial driver's order of register accesses for a byte is the door's own behaviour: the
// modem lines raised, the CTS wait, the XOFF wait, the transmitter wait, THR written with the
// interrupts off; and DTR by a read and a write of MCR. The waits poll until an event half-way
// through a tick (the receive interrupt's own accesses show where XON arrives).
TEST_F(SerialTransmit, PortSequenceOfAByteIsTheDriversOwn) {
    struct Case {
        const char* name;
        int16_t cts_flow, xon_xoff_flow;
        std::function<void()> prepare;
        const char* accesses;
        int16_t result;
    } cases[] = {
        {"flow control off", 0, 0, nullptr, "r3FC=0B w3FC=0B r3FD=60 cli w3F8=51 sti", 'Q'},
        {"nothing to wait for", 1, 1, nullptr, "r3FC=0B w3FC=0B r3FE=B8 r3FD=60 cli w3F8=51 sti",
         'Q'},
        {"CTS low for a tick and a half", 1, 1, [this] { cts_low_for_a_while(); },
         "r3FC=0B w3FC=0B r3FE=A1 r3FE=A0*49 r3FE=B1 r3FD=60 cli w3F8=51 sti", 'Q'},
        {"transmitter busy for a tick and a half", 1, 1, [this] { busy_for_a_while(); },
         "r3FC=0B w3FC=0B r3FE=B0 r3FD=00*49 r3FD=60 cli w3F8=51 sti", 'Q'},
        {"XOFF, then XON", 1, 1, [this] { xoff_for_a_while(); },
         "r3FC=0B w3FC=0B r3FE=B0*72 r3FA=CC r3F8=11 r3FD=60 w020=20 r3FE=B0 r3FD=60 cli w3F8=51 "
         "sti",
         'Q'},
        {"CTS low for good", 1, 1, [this] { cts_low_for_good(); },
         "r3FC=0B w3FC=0B r3FE=A1 r3FE=A0*52921", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.reset();
        line.dcd_in = true;
        settle();
        cts_flow = c.cts_flow;
        xon_xoff_flow = c.xon_xoff_flow;
        align_to_tick();
        if (c.prepare) c.prepare();
        machine.clear_port_writes();
        EXPECT_EQ(com_putc('Q'), c.result);
        EXPECT_EQ(access_text(machine.port_accesses()), c.accesses);
        line.reset();
        line.dcd_in = true;
        xoff_received = 0;
        machine.advance(ticks(20));
        settle();
    }
    cts_flow = 1;
    xon_xoff_flow = 1;
    machine.clear_port_writes();
    com_set_dtr(0);
    com_set_dtr(1);
    EXPECT_EQ(access_text(machine.port_accesses()), "r3FC=0B w3FC=0A r3FC=0A w3FC=0B");
}

// A run of bytes goes as com_putc of each byte, one after another: the same accesses in the
// same order, each byte with a budget of its own.
TEST_F(SerialTransmit, WriteSendsEachByteAsPutcDoes) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"nothing to wait for", nullptr},
        {"CTS low for a tick and a half", [this] { cts_low_for_a_while(); }},
        {"transmitter busy for a tick and a half", [this] { busy_for_a_while(); }},
        {"XOFF, then XON", [this] { xoff_for_a_while(); }},
        {"CTS low for good: every byte gives up", [this] { cts_low_for_good(); }},
    };
    const uint8_t run[] = {'Q', 0xFF, '\n'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string accesses[2], sent[2];
        for (int way = 0; way < 2; ++way) {
            line.reset();
            line.dcd_in = true;
            xoff_received = 0;
            settle();
            (void)pc::inportb(0x3FE);  // the same modem deltas for both: none
            align_to_tick();
            if (c.prepare) c.prepare();
            machine.clear_port_writes();
            line.sent.clear();
            if (way == 0) {
                com_write(run, sizeof run);
            } else {
                for (uint8_t byte : run)
                    com_putc(byte);
            }
            accesses[way] = access_text(machine.port_accesses());
            sent[way] = line.sent_text();
            machine.advance(ticks(20));
        }
        EXPECT_EQ(accesses[0], accesses[1]);
        EXPECT_EQ(sent[0], sent[1]);
    }
    line.reset();
    xoff_received = 0;
}

// The CTS wait and the transmit wait share one budget of 2,160 changes of the tick word.
TEST_F(SerialTransmit, TimeOutBudgetIsSharedByTheCtsAndTransmitWaits) {
    struct Case {
        const char* name;
        double cts_high_at;  // in ticks after the call; < 0: never
        double thr_free_at;  // < 0: never; 0: free from the start
        bool sent;
        bool start_before_midnight;
    } cases[] = {
        {"CTS low for good", -1, 0, false, false},
        {"CTS low for good across midnight", -1, 0, false, true},
        {"transmitter busy for good", 0, -1, false, false},
        {"CTS 1,000 then busy for good", 1000.5, -1, false, false},
        {"CTS 1,000 then busy to 2,100", 1000.5, 2100.5, true, false},
        {"CTS 1,000 then busy to 2,170", 1000.5, 2170.5, false, false},
        {"CTS 2,159 then free", 2159.5, 0, true, false},
        {"busy to 2,159", 0, 2159.5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.sent.clear();
        line.accepting = true;
        line.cts_in = c.cts_high_at == 0;
        settle();
        if (c.start_before_midnight)
            machine.set_local_time(2026, 12, 26, 23, 59, 0);  // the same day
        if (c.thr_free_at != 0) jam_transmitter();
        const uint32_t start = align_to_tick();
        const pc::Micros t0 = machine.now();
        if (c.cts_high_at > 0)
            machine.at(t0 + ticks(c.cts_high_at), [this] { line.cts_in = true; });
        if (c.thr_free_at > 0)
            machine.at(t0 + ticks(c.thr_free_at), [this] { line.accepting = true; });

        const int16_t result = com_putc('Q');
        const pc::Micros spent = machine.now() - t0;
        EXPECT_EQ(result, c.sent ? 'Q' : 0);
        if (!c.sent) {
            EXPECT_GE(spent, ticks(2159));
            EXPECT_LT(spent, ticks(2161));
            if (!c.start_before_midnight) {
                EXPECT_EQ(machine.bios_ticks() - start, 2160u);
            }
        }
        // MCR was raised before the waits, whatever they did.
        EXPECT_EQ(pc::inportb(0x3FC) & kMcrRaise, kMcrRaise);

        line.cts_in = true;
        line.accepting = true;
        settle();
        EXPECT_EQ(sent_without_jam(), c.sent ? "Q" : "");
        machine.advance(ticks(20));  // past this case's events
        machine.clear_port_writes();
    }
}

TEST_F(SerialTransmit, XoffHoldsOutputUntilXonAnyByteCarrierLossOrItsTimeOut) {
    struct Case {
        const char* name;
        const char* received;  // null: carrier drops instead
        std::chrono::minutes at;
        const char* ring;
        int16_t xoff_after;
        bool timed_out;
    } cases[] = {
        {"XON", "\x11", 1min, "", 0, false},
        {"a letter", "k", 1min, "k", 0, false},
        {"carrier loss", nullptr, 1min, "", 1, false},
        // Nothing within 2,160 tick changes (about 119 seconds): the pause is over.
        {"the time-out", "k", 5min, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.sent.clear();
        line.dcd_in = true;
        line.feed("\x13");
        settle();
        ASSERT_EQ(xoff_received, 1);
        const pc::Micros t0 = machine.now();
        machine.at(t0 + c.at, [this, &c] {
            if (c.received)
                line.feed(c.received);
            else
                line.dcd_in = false;
        });
        EXPECT_EQ(com_putc('Q'), 'Q');
        if (c.timed_out) {
            EXPECT_GE(machine.now() - t0, ticks(2159));
            EXPECT_LT(machine.now() - t0, ticks(2161));
        } else {
            EXPECT_GE(machine.now() - t0, c.at);
            EXPECT_LT(machine.now() - t0, c.at + 1s);
        }
        EXPECT_EQ(xoff_received, c.xoff_after);
        machine.advance(1h);
        settle();
        EXPECT_EQ(line.sent_text(), "Q");
        std::string ring;
        while (com_char_ready())
            ring += char(com_getc());
        EXPECT_EQ(ring, c.timed_out ? "k" : c.ring);
        xoff_received = 0;
    }
}

TEST_F(SerialTransmit, XoffIsNotWaitedForWithoutCarrierOrWithFlowControlOff) {
    struct Case {
        int16_t xon_xoff_flow;
        bool carrier;
    } cases[] = {{1, false}, {0, true}, {2, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flow " << c.xon_xoff_flow << " carrier " << c.carrier);
        line.sent.clear();
        line.dcd_in = c.carrier;
        xon_xoff_flow = c.xon_xoff_flow;
        xoff_received = 1;
        // A wait would go on until this XON an hour later.
        bool waited = false;
        machine.after(1h, [this, &waited] {
            waited = true;
            line.feed("\x11");
        });
        EXPECT_EQ(com_putc('Q'), 'Q');
        EXPECT_FALSE(waited);
        settle();
        EXPECT_EQ(line.sent_text(), "Q");
        machine.advance(1h);
    }
}

TEST_F(SerialTransmit, CarrierIsMsrBit7Alone) {
    struct Case {
        bool dcd, cts, dsr, ri;
        int16_t carrier;
    } cases[] = {
        {true, false, false, false, 1},
        {false, true, true, true, 0},
        {true, true, true, true, 1},
        {false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        line.dcd_in = c.dcd;
        line.cts_in = c.cts;
        line.dsr_in = c.dsr;
        line.ri_in = c.ri;
        settle();
        EXPECT_EQ(com_carrier(), c.carrier) << c.dcd << c.cts << c.dsr << c.ri;
    }
}

TEST_F(SerialTransmit, SetDtrChangesMcrBit0Only) {
    struct Case {
        uint8_t mcr_before;
        int16_t on;
        uint8_t mcr_after;
    } cases[] = {{0x0B, 0, 0x0A}, {0x0A, 1, 0x0B}, {0x0A, -2, 0x0B},
                 {0x03, 0, 0x02}, {0x00, 1, 0x01}, {0x00, 0, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mcr_before) << " on " << c.on);
        pc::outportb(0x3FC, c.mcr_before);
        machine.clear_port_writes();
        com_set_dtr(c.on);
        EXPECT_EQ(machine.port_writes(), (std::vector<PortWrite>{{0x3FC, c.mcr_after}}));
        EXPECT_EQ(line.dtr, (c.mcr_after & kMcrDtr) != 0);
    }
}

// Records every access to the ports it claims.
struct PortSpy : pc::PortDevice {
    std::vector<uint16_t> touched;
    uint8_t port_read(uint16_t port) override {
        touched.push_back(port);
        return 0x00;
    }
    void port_write(uint16_t port, uint8_t) override { touched.push_back(port); }
};

TEST(SerialWithoutDriver, RemoteCallerOnAPortOutsideOneToFourTouchesNoPort) {
    door_info_reset();
    com_reset_state();
    pc::Machine machine{
        pc::MachineOptions{.virtual_limit = std::chrono::hours(24), .log_ports = true}};
    PortSpy spy;
    machine.ports().claim(0, 7, &spy);
    machine.clear_port_writes();
    DoorInfo.baud_rate = 2400;
    DoorInfo.com_port = 7;
    com_install(DoorInfo.com_port);
    com_set_port(2400, 8, 0, 1);

    EXPECT_EQ(com_putc('A'), 0);
    com_write(reinterpret_cast<const uint8_t*>("AB"), 2);
    EXPECT_EQ(com_carrier(), 1);
    com_set_dtr(0);
    com_set_dtr(1);
    // Nothing to hang up: no pause, no wait for a carrier that the missing port cannot drop.
    const pc::Micros t0 = machine.now();
    door_hang_up();
    com_send_modem_string("~~AT^M");
    EXPECT_EQ(machine.now(), t0);
    EXPECT_TRUE(machine.delays().empty());
    com_remove();
    EXPECT_TRUE(spy.touched.empty());
    EXPECT_TRUE(machine.port_writes().empty());
    door_info_reset();
    com_reset_state();
}

}  // namespace
