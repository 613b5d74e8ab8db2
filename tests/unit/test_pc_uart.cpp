// The 16550 UARTs, driven through their registers with a test line on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/test_line.h"
#include "pc/uart16550.h"

namespace {

using U = pc::Uart16550;
using std::chrono::microseconds;

class PcUart : public ::testing::Test {
  protected:
    void SetUp() override { machine.attach_line(1, &line); }
    uint8_t in(int offset) { return pc::inportb(uint16_t(0x3F8 + offset)); }
    void out(int offset, uint8_t value) { pc::outportb(uint16_t(0x3F8 + offset), value); }
    U& uart() { return machine.uart(1); }

    pc::Machine machine;
    pc::TestLine line;
};

TEST_F(PcUart, DlabWindowsTheDivisorLatch) {
    out(U::kLcr, U::kLcrDlab | 0x03);
    out(U::kDll, 0x30);
    out(U::kDlm, 0x01);
    EXPECT_EQ(in(U::kDll), 0x30);
    EXPECT_EQ(in(U::kDlm), 0x01);
    out(U::kLcr, 0x1B);  // 8 bits, even parity, 1 stop bit; DLAB off
    EXPECT_EQ(in(U::kLcr), 0x1B);
    EXPECT_EQ(uart().divisor(), 0x0130);
    EXPECT_EQ(line.divisor, 0x0130);
    EXPECT_EQ(line.lcr, 0x1B);

    // With DLAB off, offsets 0 and 1 are the data and interrupt enable registers.
    out(U::kIer, 0x05);
    EXPECT_EQ(in(U::kIer), 0x05);
    out(U::kThr, 'x');
    EXPECT_EQ(line.sent_text(), "x");
    EXPECT_EQ(uart().divisor(), 0x0130);
}

TEST_F(PcUart, CharacterTimeFollowsDivisorAndLineControl) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        microseconds expected;
    };
    const Case cases[] = {
        {12, 0x03, microseconds(1041)},    // 9600 8N1: 10 bits
        {1, 0x1F, microseconds(104)},      // 115200 8E2: 12 bits
        {384, 0x04, microseconds(25000)},  // 300, 5 bits, 1.5 stop bits: 7.5 bits
        {0, 0x03, microseconds(5688888)},  // divisor 0 divides by 65536
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        out(U::kLcr, U::kLcrDlab);
        out(U::kDll, uint8_t(c.divisor));
        out(U::kDlm, uint8_t(c.divisor >> 8));
        out(U::kLcr, c.lcr);
        EXPECT_EQ(uart().character_time(), c.expected);
    }
}

TEST_F(PcUart, InterruptIdentificationByPriority) {
    // In loopback every source can be made at once: an overrun (two bytes into the one-byte
    // buffer), received data, THR empty, and a modem status change (RTS loops to CTS).
    out(U::kIer, 0x0F);
    out(U::kMcr, U::kMcrLoop | U::kMcrOut2);
    in(U::kMsr);
    out(U::kThr, 'a');
    out(U::kThr, 'b');
    out(U::kMcr, U::kMcrLoop | U::kMcrOut2 | U::kMcrRts);
    EXPECT_TRUE(uart().irq());

    EXPECT_EQ(in(U::kIir), U::kIirLineStatus);
    EXPECT_EQ(in(U::kLsr) & (U::kLsrOverrun | U::kLsrDataReady), U::kLsrOverrun | U::kLsrDataReady);
    EXPECT_EQ(in(U::kIir), U::kIirReceived);
    EXPECT_EQ(in(U::kRbr), 'a');
    EXPECT_EQ(in(U::kIir), U::kIirThrEmpty);  // reading it clears the THRE source
    EXPECT_EQ(in(U::kIir), U::kIirModemStatus);
    EXPECT_EQ(in(U::kMsr) & (U::kMsrCts | U::kMsrDeltaCts), U::kMsrCts | U::kMsrDeltaCts);
    EXPECT_EQ(in(U::kIir), U::kIirNone);
    EXPECT_FALSE(uart().irq());
    EXPECT_TRUE(line.sent.empty());  // looped back, not sent
}

TEST_F(PcUart, FifoTriggerLevelAndCharacterTimeout) {
    out(U::kFcr, 0x41);  // FIFO on, trigger at 4
    out(U::kIer, U::kIerReceived);
    out(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrOut2);
    const microseconds character = uart().character_time();

    line.feed("abc");
    machine.run_pending();
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirNone);  // below the trigger
    ASSERT_TRUE(uart().next_deadline());
    EXPECT_EQ(*uart().next_deadline(), machine.now() + 4 * character);
    machine.advance(4 * character - microseconds(1));
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirNone);
    machine.advance(microseconds(1));
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirTimeout);
    EXPECT_TRUE(uart().irq());

    EXPECT_EQ(in(U::kRbr), 'a');  // a read restarts the time-out
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirNone);
    line.feed("defgh");
    machine.run_pending();
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirReceived);  // 7 waiting, at least 4

    struct Trigger {
        uint8_t fcr;
        int level;
    };
    for (const Trigger t : {Trigger{0x01, 1}, Trigger{0x81, 8}, Trigger{0xC1, 14}}) {
        out(U::kFcr, t.fcr);
        EXPECT_EQ(uart().trigger_level(), t.level);
    }
}

// A host's line has no wire: once it has given all it received, no byte comes for four
// character times, so the time-out holds at once. At or above the trigger level the
// received-data interrupt comes first, as on a line with a wire; while the line still holds
// bytes the FIFO cannot take there is no time-out.
TEST_F(PcUart, TimeoutHoldsAtOnceWhenALineWithoutAWireHasGivenEverything) {
    struct LineWithoutWire : pc::TestLine {
        LineWithoutWire() { set_models_wire(false); }
    } host_line;
    machine.attach_line(1, &host_line);
    out(U::kFcr, 0xC1);  // FIFO on, trigger at 14
    out(U::kIer, U::kIerReceived);
    out(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrOut2);
    struct Case {
        size_t bytes;
        uint8_t iir;        // at once, the clock not moved
        size_t reads;       // bytes then read
        uint8_t iir_after;  // with the rest in the FIFO and perhaps on the line
    } cases[] = {
        {1, U::kIirTimeout, 1, U::kIirNone},
        {3, U::kIirTimeout, 1, U::kIirTimeout},
        {14, U::kIirReceived, 1, U::kIirTimeout},
        {20, U::kIirReceived, 1, U::kIirReceived},  // 16 in the FIFO, the line refills it
        {20, U::kIirReceived, 7, U::kIirTimeout},   // 13 left, all of them in the FIFO
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.reads << " read");
        host_line.feed(std::string(c.bytes, 'k'));
        machine.run_pending();
        EXPECT_FALSE(uart().next_deadline());
        EXPECT_EQ(in(U::kIir), U::kIirFifos | c.iir);
        EXPECT_TRUE(uart().irq());
        for (size_t i = 0; i < c.reads; ++i)
            EXPECT_EQ(in(U::kRbr), 'k');
        EXPECT_EQ(in(U::kIir), U::kIirFifos | c.iir_after);
        while (in(U::kLsr)&U::kLsrDataReady)
            in(U::kRbr);
    }
    // The same lone byte on a line with a wire waits for the time-out.
    machine.attach_line(1, &line);
    line.feed("k");
    machine.run_pending();
    EXPECT_EQ(in(U::kIir), U::kIirFifos | U::kIirNone);
    EXPECT_TRUE(uart().next_deadline());
}

TEST_F(PcUart, BytesTheFifoCannotTakeWaitOnTheLine) {
    out(U::kFcr, 0xC7);  // on, both cleared, trigger 14
    std::string sent;
    for (int i = 0; i < 40; ++i)
        sent.push_back(char('A' + i % 26));
    line.feed(sent);
    machine.run_pending();
    EXPECT_EQ(uart().rx_count(), 16u);
    EXPECT_EQ(line.incoming.size(), 24u);
    std::string received;
    while (in(U::kLsr)&U::kLsrDataReady)
        received.push_back(char(in(U::kRbr)));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(in(U::kLsr)&U::kLsrOverrun, 0);

    // Without the FIFO one byte is held.
    out(U::kFcr, 0x00);
    line.feed("xy");
    machine.run_pending();
    EXPECT_EQ(uart().rx_count(), 1u);
    EXPECT_EQ(in(U::kRbr), 'x');
    EXPECT_EQ(in(U::kRbr), 'y');
}

TEST_F(PcUart, ThreStaysClearWhileTheLineHoldsBack) {
    out(U::kMcr, U::kMcrOut2);
    out(U::kIer, U::kIerThrEmpty);  // THR empty: the interrupt is raised at once
    EXPECT_EQ(in(U::kIir), U::kIirThrEmpty);
    EXPECT_EQ(in(U::kIir), U::kIirNone);

    line.accepting = false;
    machine.run_pending();  // what the line pushes, the UART takes in at the pump
    out(U::kThr, 'A');
    EXPECT_EQ(in(U::kLsr) & (U::kLsrThrEmpty | U::kLsrTxEmpty), 0);
    EXPECT_EQ(in(U::kIir), U::kIirNone);
    EXPECT_TRUE(line.sent.empty());

    line.accepting = true;
    machine.run_pending();
    EXPECT_EQ(in(U::kLsr) & (U::kLsrThrEmpty | U::kLsrTxEmpty), U::kLsrThrEmpty | U::kLsrTxEmpty);
    EXPECT_EQ(line.sent_text(), "A");
    EXPECT_EQ(in(U::kIir), U::kIirThrEmpty);
}

TEST_F(PcUart, ModemStatusBitsAndTheirDeltas) {
    line.cts_in = true;
    line.dsr_in = true;
    line.dcd_in = true;
    in(U::kMsr);
    EXPECT_EQ(in(U::kMsr), U::kMsrCts | U::kMsrDsr | U::kMsrDcd);

    line.dcd_in = false;
    line.cts_in = false;
    line.ri_in = true;
    machine.run_pending();  // what the line pushes, the UART takes in at the pump
    EXPECT_EQ(in(U::kMsr), U::kMsrDsr | U::kMsrRi | U::kMsrDeltaDcd | U::kMsrDeltaCts);
    EXPECT_EQ(in(U::kMsr), U::kMsrDsr | U::kMsrRi);  // deltas cleared by the read
    line.ri_in = false;                              // the trailing edge of ring
    line.dsr_in = false;
    machine.run_pending();
    EXPECT_EQ(in(U::kMsr), U::kMsrTrailingRi | U::kMsrDeltaDsr);

    // Modem status interrupt, only with OUT2.
    out(U::kIer, U::kIerModemStatus);
    line.dcd_in = true;
    machine.run_pending();
    EXPECT_FALSE(uart().irq());
    EXPECT_EQ(in(U::kIir), U::kIirModemStatus);
    out(U::kMcr, U::kMcrOut2);
    EXPECT_TRUE(uart().irq());
    in(U::kMsr);
    EXPECT_FALSE(uart().irq());
}

TEST_F(PcUart, ModemControlReachesTheLine) {
    out(U::kMcr, U::kMcrDtr);
    EXPECT_TRUE(line.dtr);
    EXPECT_FALSE(line.rts);
    out(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrOut2);
    EXPECT_TRUE(line.rts);
    EXPECT_TRUE(uart().out2());
    out(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrLoop);  // loopback holds them inactive
    EXPECT_FALSE(line.dtr);
    EXPECT_FALSE(line.rts);
    EXPECT_TRUE(uart().dtr());
    out(U::kMcr, 0);
    EXPECT_FALSE(line.dtr);
}

TEST_F(PcUart, UnattachedPortHasAReadyModemAndNoCall) {
    EXPECT_EQ(pc::inportb(0x2FE) & 0xF0, U::kMsrCts | U::kMsrDsr);
    pc::outportb(0x2F8, 'z');  // discarded
    EXPECT_EQ(pc::inportb(0x2FD) & U::kLsrThrEmpty, U::kLsrThrEmpty);
    pc::outportb(0x2FF, 0xA5);
    EXPECT_EQ(pc::inportb(0x2FF), 0xA5);
}

// A register reached as base and register is the port base + reg, whichever device is there:
// the remembered UART only for its own block's base, never for a base or a register beside it.
TEST_F(PcUart, ABlocksRegisterIsItsPort) {
    struct Case {
        const char* name;
        uint16_t base;
        uint8_t reg;
    } cases[] = {
        {"COM1's scratch", 0x3F8, U::kScr},
        {"COM2's scratch while COM1 is the UART last reached", 0x2F8, U::kScr},
        {"a base beside COM1's block: 0x3F9 + 6 is COM1's scratch, not its MSR", 0x3F9, 6},
        {"a register past the block: 0x3F0 + 15 is COM1's scratch", 0x3F0, 15},
        {"the interrupt controller's mask", 0x20, 1},
    };
    uint8_t value = 0x11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto port = uint16_t(c.base + c.reg);
        (void)in(U::kLsr);  // COM1 is the UART last reached
        pc::outport_at(c.base, c.reg, value);
        EXPECT_EQ(pc::inportb(port), value);
        (void)in(U::kLsr);
        pc::outportb(port, uint8_t(value + 1));
        EXPECT_EQ(pc::inport_at(c.base, c.reg), uint8_t(value + 1));
        value = uint8_t(value + 0x22);
    }
    EXPECT_EQ(pc::inport_at(0x300, 0), 0xFF);  // no device there
}

std::string g_received;

void com1_handler() {
    while (pc::inportb(0x3F8 + U::kIir) & U::kIirReceived)  // received data or time-out
        while (pc::inportb(0x3F8 + U::kLsr) & U::kLsrDataReady)
            g_received.push_back(char(pc::inportb(0x3F8)));
    pc::outportb(0x20, 0x20);
}

TEST_F(PcUart, ReceivedBytesInterruptOnIrq4) {
    g_received.clear();
    pc::setvect(0x0C, com1_handler);
    pc::outportb(0x21, uint8_t(pc::inportb(0x21) & ~0x10));
    out(U::kFcr, 0xC7);
    out(U::kIer, U::kIerReceived);
    out(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrOut2);
    const std::string text(40, 'q');
    line.feed(text);
    machine.run_pending();
    EXPECT_EQ(g_received, text);

    // Three bytes stay below the trigger: the time-out brings them in.
    line.feed("end");
    machine.run_pending();
    EXPECT_EQ(g_received, text);
    machine.advance(4 * uart().character_time());
    machine.run_pending();
    EXPECT_EQ(g_received, text + "end");
}

}  // namespace
