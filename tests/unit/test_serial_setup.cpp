// Installing and removing the serial driver and programming the UART: the register writes as
// the port-write log shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "door/door_info.h"
#include "pc/machine.h"
#include "pc/port_bus.h"
#include "pc/test_line.h"
#include "serial/com.h"

namespace {

using pc::PortWrite;

void sentinel_handler() {}

// Records every access to the ports it claims.
struct PortSpy : pc::PortDevice {
    std::vector<uint16_t> touched;
    uint8_t port_read(uint16_t port) override {
        touched.push_back(port);
        return 0xFF;
    }
    void port_write(uint16_t port, uint8_t) override { touched.push_back(port); }
};

struct InstallCase {
    int16_t port;
    int16_t irq_override;
    uint16_t base;
    int irq;
    uint8_t vector;
    uint16_t mask_port;
    uint8_t mask_bit;
};

constexpr InstallCase kInstallCases[] = {
    {1, 0, 0x3F8, 4, 0x0C, 0x21, 0x10},   {2, 0, 0x2F8, 3, 0x0B, 0x21, 0x08},
    {3, 0, 0x3E8, 4, 0x0C, 0x21, 0x10},   {4, 0, 0x2E8, 3, 0x0B, 0x21, 0x08},
    {2, 5, 0x2F8, 5, 0x0D, 0x21, 0x20},   {3, 7, 0x3E8, 7, 0x0F, 0x21, 0x80},
    {4, 1, 0x2E8, 1, 0x09, 0x21, 0x02},   {1, 8, 0x3F8, 8, 0x70, 0xA1, 0x01},
    {1, 10, 0x3F8, 10, 0x72, 0xA1, 0x04}, {4, 15, 0x2E8, 15, 0x77, 0xA1, 0x80},
};

class SerialSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        door_info_reset();
        com_reset_state();
    }
    void TearDown() override {
        door_info_reset();
        com_reset_state();
    }
};

// Installs on a fresh machine with every IRQ masked except the cascade (IRQ 2).
struct Installed {
    pc::Machine machine{pc::MachineOptions{.log_ports = true}};
    pc::TestLine line;
    explicit Installed(const InstallCase& c) {
        machine.attach_line(c.port, &line);
        pc::outportb(0x21, 0xFB);
        pc::outportb(0xA1, 0xFF);
        pc::setvect(c.vector, sentinel_handler);
        DoorInfo.irq_override = c.irq_override;
        DoorInfo.com_port = c.port;
        machine.clear_port_writes();
        com_install(c.port);
    }
};

TEST_F(SerialSetup, InstallChoosesPortIrqAndVectorAndWritesItsRegistersInOrder) {
    for (const InstallCase& c : kInstallCases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " irq_override " << c.irq_override);
        com_reset_state();
        door_info_reset();
        Installed at(c);
        const uint8_t mask_before = c.mask_port == 0x21 ? 0xFB : 0xFF;
        const std::vector<PortWrite> expected = {
            {uint16_t(c.base + 4), 0x0B},  // DTR, RTS and OUT2 raised
            {uint16_t(c.base + 1), 0x01},  // received-data interrupt only
            {c.mask_port, uint8_t(mask_before & ~c.mask_bit)},
            {uint16_t(c.base + 2), 0xC1},  // FIFO on, trigger at 14
        };
        EXPECT_EQ(at.machine.port_writes(), expected);
        EXPECT_EQ(uart_base, c.base);
        EXPECT_EQ(com_vector, c.vector);
        EXPECT_EQ(irq_is_high, c.irq >= 8 ? 1 : 0);
        EXPECT_EQ(pic_port, c.irq >= 8 ? 0xA0 : 0x20);
        EXPECT_EQ(irq_mask_bit, c.mask_bit);
        EXPECT_EQ(DoorInfo.com_installed, 1);
        EXPECT_EQ(at.machine.vector(c.vector), &com_isr);
        EXPECT_EQ(old_com_vector, &sentinel_handler);
        EXPECT_TRUE(at.line.dtr);
        EXPECT_TRUE(at.line.rts);
    }
}

TEST_F(SerialSetup, EveryInterruptAcknowledgesTheSecondControllerBeforeTheFirst) {
    for (const InstallCase& c : kInstallCases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " irq_override " << c.irq_override);
        com_reset_state();
        door_info_reset();
        Installed at(c);
        com_set_port(19200, 8, 0, 1);
        at.line.feed("Z");
        at.machine.clear_port_writes();
        at.machine.run_pending();
        at.machine.advance(std::chrono::milliseconds(20));
        at.machine.run_pending();
        if (c.irq_override != 0) {
            // The card is jumpered to the nonstandard line: the test raises it by hand.
            at.machine.raise_irq(c.irq);
            at.machine.run_pending();
            at.machine.lower_irq(c.irq);
        }
        EXPECT_EQ(com_getc(), 'Z');
        std::vector<PortWrite> eoi;
        for (const PortWrite& w : at.machine.port_writes())
            if (w.port == 0x20 || w.port == 0xA0) eoi.push_back(w);
        std::vector<PortWrite> expected;
        if (c.irq >= 8) expected.push_back({0xA0, 0x20});
        expected.push_back({0x20, 0x20});
        EXPECT_EQ(eoi, expected);
    }
}

TEST_F(SerialSetup, InterruptWithoutReceivedDataIsOnlyAcknowledged) {
    Installed at({1, 0, 0x3F8, 4, 0x0C, 0x21, 0x10});
    at.machine.clear_port_writes();
    com_isr();  // IIR reads "nothing pending"
    EXPECT_EQ(at.machine.port_writes(), (std::vector<PortWrite>{{0x20, 0x20}}));
    EXPECT_EQ(com_char_ready(), 0);
}

TEST_F(SerialSetup, PortOutsideOneToFourTouchesNothing) {
    for (int16_t port : {0, 5, -1, 256}) {
        SCOPED_TRACE(port);
        pc::Machine machine{pc::MachineOptions{.log_ports = true}};
        PortSpy spy;
        for (uint16_t base : {0x0, 0x3F8, 0x2F8, 0x3E8, 0x2E8})
            machine.ports().claim(base, base + 7, &spy);
        machine.ports().claim(0x20, 0x21, &spy);
        machine.ports().claim(0xA0, 0xA1, &spy);
        machine.clear_port_writes();
        DoorInfo.com_port = port;
        com_install(port);
        com_set_port(9600, 8, 0, 1);
        EXPECT_TRUE(spy.touched.empty());
        EXPECT_TRUE(machine.port_writes().empty());
        EXPECT_EQ(DoorInfo.com_installed, 0);
        EXPECT_EQ(uart_base, 0);
    }
}

TEST_F(SerialSetup, SecondInstallChangesNothing) {
    Installed at({1, 0, 0x3F8, 4, 0x0C, 0x21, 0x10});
    const pc::InterruptHandler com2_vector = at.machine.vector(0x0B);
    at.machine.clear_port_writes();
    com_install(2);
    EXPECT_TRUE(at.machine.port_writes().empty());
    EXPECT_EQ(uart_base, 0x3F8);
    EXPECT_EQ(at.machine.vector(0x0C), &com_isr);
    EXPECT_EQ(at.machine.vector(0x0B), com2_vector);
}

TEST_F(SerialSetup, RemoveMasksTheIrqPutsTheVectorBackAndKeepsDtr) {
    for (const InstallCase& c : {kInstallCases[0], kInstallCases[8]}) {
        SCOPED_TRACE(c.irq);
        com_reset_state();
        door_info_reset();
        Installed at(c);
        com_set_port(2400, 7, 1, 1);
        // The line was unmasked before the install: removal masks it all the same.
        pc::outportb(c.mask_port, 0x00);
        at.machine.clear_port_writes();
        com_remove();
        const std::vector<PortWrite> expected = {
            {uint16_t(c.base + 2), 0x00},  // FIFO off
            {c.mask_port, c.mask_bit},    {uint16_t(c.base + 1), 0x00},
            {uint16_t(c.base + 4), 0x03},  // OUT2 off
            {uint16_t(c.base + 4), 0x01},  // RTS off, DTR kept
        };
        EXPECT_EQ(at.machine.port_writes(), expected);
        EXPECT_EQ(at.machine.vector(c.vector), &sentinel_handler);
        EXPECT_EQ(DoorInfo.com_installed, 0);
        EXPECT_TRUE(at.line.dtr);
        EXPECT_FALSE(at.line.rts);
        EXPECT_EQ(at.line.divisor, 48);
        EXPECT_EQ(at.line.lcr, 0x1A);

        at.machine.clear_port_writes();
        com_remove();
        EXPECT_TRUE(at.machine.port_writes().empty());
    }
}

class SerialLineFormat : public SerialSetup {
  protected:
    void SetUp() override {
        SerialSetup::SetUp();
        machine.attach_line(1, &line);
        DoorInfo.com_port = 1;
        com_install(1);
        com_set_line(8, 0, 1);
        com_set_baud(9600);
        machine.clear_port_writes();
    }
    pc::Machine machine{pc::MachineOptions{.log_ports = true}};
    pc::TestLine line;
};

TEST_F(SerialLineFormat, SetLineWritesTheWholeLcrOrNothing) {
    struct Case {
        int16_t data_bits, parity, stop_bits;
        int lcr;  // -1: nothing written
    } cases[] = {
        {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 1, 0x0A}, {8, 0, 2, 0x07},
        {5, 0, 1, 0x00}, {6, 2, 2, 0x0D}, {9, 0, 1, -1},   {8, 3, 1, -1},
        {8, 0, 0, -1},   {4, 0, 1, -1},   {8, -1, 1, -1},  {8, 0, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data_bits << "," << c.parity << "," << c.stop_bits);
        pc::outportb(0x3FB, 0x43);  // break on: a written value replaces it
        machine.clear_port_writes();
        com_set_line(c.data_bits, c.parity, c.stop_bits);
        std::vector<PortWrite> expected;
        if (c.lcr >= 0) expected.push_back({0x3FB, uint8_t(c.lcr)});
        EXPECT_EQ(machine.port_writes(), expected);
        EXPECT_EQ(pc::inportb(0x3FB), c.lcr >= 0 ? c.lcr : 0x43);
    }
}

TEST_F(SerialLineFormat, SetBaudProgramsTheTruncatedDivisorOrLeavesItAlone) {
    struct Case {
        int32_t rate;
        int divisor;  // -1: nothing written, the divisor stays 12
    } cases[] = {
        {300, 384}, {1200, 96}, {2400, 48},   {9600, 12},   {14400, 8},  {16800, 6},
        {19200, 6}, {28800, 4}, {38400, 3},   {57600, 2},   {115200, 1}, {2, 57600},
        {0, -1},    {1, -1},    {115201, -1}, {230400, -1}, {-9600, -1}, {-1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        com_set_baud(9600);
        machine.clear_port_writes();
        com_set_baud(c.rate);
        std::vector<PortWrite> expected;
        if (c.divisor >= 0) {
            expected = {{0x3FB, 0x83},
                        {0x3F8, uint8_t(c.divisor & 0xFF)},
                        {0x3F9, uint8_t(c.divisor >> 8)},
                        {0x3FB, 0x03}};
        }
        EXPECT_EQ(machine.port_writes(), expected);
        EXPECT_EQ(line.divisor, c.divisor >= 0 ? c.divisor : 12);
        EXPECT_EQ(line.lcr, 0x03);
    }
}

TEST_F(SerialLineFormat, SetPortProgramsRateThenFormat) {
    com_set_port(38400, 7, 2, 2);
    EXPECT_EQ(machine.port_writes(),
              (std::vector<PortWrite>{
                  {0x3FB, 0x83}, {0x3F8, 3}, {0x3F9, 0}, {0x3FB, 0x03}, {0x3FB, 0x0E}}));
}

TEST_F(SerialLineFormat, SetFifoWritesTheTriggerLevelOrTurnsTheFifoOff) {
    struct Case {
        int16_t level;
        uint8_t fcr;
    } cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81},  {14, 0xC1},
                 {2, 0x00}, {0, 0x00}, {16, 0x00}, {-14, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        machine.clear_port_writes();
        com_set_fifo(c.level);
        EXPECT_EQ(machine.port_writes(), (std::vector<PortWrite>{{0x3FA, c.fcr}}));
    }
}

}  // namespace
