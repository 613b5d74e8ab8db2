// Interrupt receive into the ring: flow bytes, order, wrap and a full ring.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/door_info.h"
#include "pc/machine.h"
#include "pc/test_line.h"
#include "serial/com.h"

namespace {

class SerialReceive : public ::testing::Test {
  protected:
    void SetUp() override {
        door_info_reset();
        com_reset_state();
        machine.attach_line(1, &line);
        DoorInfo.com_port = 1;
        DoorInfo.baud_rate = 19200;
        com_install(1);
        com_set_port(19200, 8, 0, 1);
    }
    void TearDown() override {
        door_info_reset();
        com_reset_state();
    }

    // Lets the UART take what the line holds and the interrupts run, including the FIFO's
    // character time-out for a few bytes below the trigger level.
    void pump() {
        for (int i = 0; i < 1000 && !line.incoming.empty(); ++i) {
            machine.run_pending();
            machine.advance(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 5; ++i) {
            machine.run_pending();
            machine.advance(std::chrono::milliseconds(5));
        }
        machine.run_pending();
    }

    std::string drain() {
        std::string text;
        while (com_char_ready())
            text += char(com_getc());
        return text;
    }

    pc::Machine machine;
    pc::TestLine line;
};

TEST_F(SerialReceive, FlowBytesAreTakenOutAndAnyOtherByteResumes) {
    struct Case {
        int16_t xon_xoff_flow;
        std::string received;
        std::string ring;
        int16_t xoff_after;
    } cases[] = {
        {1, "\x13", "", 1},
        {1, "\x13\x11", "", 0},
        {1,
         "\x13"
         "A",
         "A", 0},
        {1,
         "A\x13"
         "B\x13",
         "AB", 1},
        {1, "\x11\x11", "", 0},
        {0, "\x13", "\x13", 0},
        {2,
         "\x13"
         "A\x11",
         "\x13"
         "A\x11",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flow " << c.xon_xoff_flow << " bytes "
                                        << testing::PrintToString(c.received));
        xon_xoff_flow = c.xon_xoff_flow;
        xoff_received = 0;
        line.feed(c.received);
        pump();
        EXPECT_EQ(drain(), c.ring);
        EXPECT_EQ(xoff_received, c.xoff_after);
    }
}

TEST_F(SerialReceive, BytesBehindAFlowByteInTheFifoAreNotStranded) {
    // Sixteen bytes fill the FIFO past its trigger level of 14. Leaving the fifteen after the
    // XOFF in the FIFO would keep the request raised, and the edge-triggered controller would
    // never see another one.
    line.feed(
        "\x13"
        "ABCDEFGHIJKLMNO");
    pump();
    EXPECT_EQ(drain(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(xoff_received, 0);

    line.feed(
        "PQRSTUVWXYZabcd\x11"
        "efghijklmnopqrstuvwxyz");
    pump();
    EXPECT_EQ(drain(), "PQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST_F(SerialReceive, GetcGivesBytesZeroExtendedAndMinusOneWhenEmpty) {
    EXPECT_EQ(com_char_ready(), 0);
    EXPECT_EQ(com_getc(), -1);
    EXPECT_EQ(rx_tail, 0);
    line.feed(std::string("\xff\x00\x80", 3));
    pump();
    EXPECT_EQ(com_char_ready(), 1);
    EXPECT_EQ(com_getc(), 255);
    EXPECT_EQ(com_getc(), 0);
    EXPECT_EQ(com_getc(), 128);
    EXPECT_EQ(com_getc(), -1);
    EXPECT_EQ(rx_tail, 3);
    EXPECT_EQ(rx_head, 3);
}

TEST_F(SerialReceive, RingWrapsAfter1024BytesReceivedAndRead) {
    std::string expected, got;
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::string bytes;
        for (int i = 0; i < 16; ++i)
            bytes += char('a' + (chunk * 16 + i) % 26);
        expected += bytes;
        line.feed(bytes);
        pump();
        got += drain();
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rx_head, 0);
    EXPECT_EQ(rx_tail, 0);
}

TEST_F(SerialReceive, FullRingDropsNewBytesAndKeepsTheUnreadOnes) {
    // Start away from slot 0 so that the full ring straddles the wrap.
    line.feed("0123456789");
    pump();
    drain();

    std::string sent;
    for (int i = 0; i < 1100; ++i)
        sent += char(' ' + i % 90);
    line.feed(sent);
    pump();
    ASSERT_TRUE(line.incoming.empty());
    EXPECT_EQ(uint16_t((rx_head - rx_tail) & (kRxRingSize - 1)), 1023);

    // A byte that finds the ring full is still a byte from the caller: it resumes output.
    xoff_received = 1;
    line.feed("!");
    pump();
    EXPECT_EQ(xoff_received, 0);

    EXPECT_EQ(drain(), sent.substr(0, 1023));
    EXPECT_EQ(com_getc(), -1);

    line.feed("after");
    pump();
    EXPECT_EQ(drain(), "after");
}

}  // namespace
