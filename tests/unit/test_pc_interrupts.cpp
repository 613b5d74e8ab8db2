// The interrupt flag, the vector table and the two 8259A controllers, driven through the ports
// as a DOS program drives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/pic8259.h"

namespace {

constexpr uint16_t kMasterCommand = 0x20, kMasterData = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0, kSlaveData = 0xA1;
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kReadIrr = 0x0A, kReadIsr = 0x0B;

std::vector<std::string> g_log;
bool g_flag_seen = true;

void eoi_master() {
    pc::outportb(kMasterCommand, kEoi);
}

void irq3_handler() {
    g_log.push_back("irq3");
    eoi_master();
}
void irq4_handler() {
    g_log.push_back("irq4");
    g_flag_seen = pc::Machine::current().interrupt_flag();
    eoi_master();
}
void irq4_without_eoi() {
    g_log.push_back("irq4");
}
// Enables interrupts and makes a higher-priority request: it must wait until this returns.
void irq4_that_enables() {
    g_log.push_back("irq4 begin");
    pc::enable();
    pc::Machine::current().raise_irq(3);
    pc::inportb(0x3FF);  // a boundary
    g_log.push_back("irq4 end");
    eoi_master();
}
void irq10_handler() {
    pc::outportb(kMasterCommand, kReadIsr);
    pc::outportb(kSlaveCommand, kReadIsr);
    g_log.push_back("irq10 master isr " + std::to_string(pc::inportb(kMasterCommand)) +
                    " slave isr " + std::to_string(pc::inportb(kSlaveCommand)));
    pc::outportb(kSlaveCommand, kEoi);
    eoi_master();
}

class PcInterrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_flag_seen = true;
    }
    void unmask(int irq) {
        const uint16_t port = irq < 8 ? kMasterData : kSlaveData;
        pc::outportb(port, uint8_t(pc::inportb(port) & ~(1 << (irq & 7))));
    }
    pc::Machine machine;
};

TEST_F(PcInterrupts, VectorsAreSavedAndRestored) {
    EXPECT_EQ(pc::getvect(0x0C), nullptr);
    const pc::InterruptHandler old = pc::getvect(0x0C);
    pc::setvect(0x0C, irq4_handler);
    EXPECT_EQ(pc::getvect(0x0C), irq4_handler);
    EXPECT_EQ(machine.vector(0x0C), irq4_handler);
    pc::setvect(0x0C, old);
    EXPECT_EQ(pc::getvect(0x0C), nullptr);
}

TEST_F(PcInterrupts, PowerOnStateIsWhatTheBiosLeaves) {
    EXPECT_TRUE(machine.interrupt_flag());
    EXPECT_EQ(machine.pic(0).vector_base(), 0x08);
    EXPECT_EQ(machine.pic(1).vector_base(), 0x70);
    EXPECT_EQ(pc::inportb(kMasterData), 0xF8);  // timer, keyboard and the cascade open
    EXPECT_EQ(pc::inportb(kSlaveData), 0xFF);
}

TEST_F(PcInterrupts, MaskedRequestWaitsUntilUnmasked) {
    pc::setvect(0x0C, irq4_handler);
    machine.raise_irq(4);
    machine.run_pending();
    EXPECT_TRUE(g_log.empty());
    pc::outportb(kMasterCommand, kReadIrr);
    EXPECT_EQ(pc::inportb(kMasterCommand), 0x10);  // requested, masked

    unmask(4);
    pc::inportb(0x3FF);  // the next boundary takes it
    EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
    EXPECT_FALSE(g_flag_seen);  // the handler runs with the flag cleared
    EXPECT_TRUE(machine.interrupt_flag());
    EXPECT_EQ(machine.pic(0).irr(), 0);
    EXPECT_EQ(machine.pic(0).isr(), 0);
}

TEST_F(PcInterrupts, DeliveredOnlyWhileTheFlagIsSet) {
    pc::setvect(0x0C, irq4_handler);
    unmask(4);
    pc::disable();
    machine.raise_irq(4);
    machine.run_pending();
    pc::inportb(0x3FF);
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(machine.interrupt_flag());
    pc::enable();  // taken as the flag is set, before the next call
    EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
    EXPECT_TRUE(machine.interrupt_flag());
}

TEST_F(PcInterrupts, LineHeldHighAfterEoiMakesNoSecondRequest) {
    pc::setvect(0x0C, irq4_handler);
    unmask(4);
    machine.raise_irq(4);
    machine.run_pending();
    machine.run_pending();
    EXPECT_EQ(g_log.size(), 1u);  // still high, but no new edge
    machine.lower_irq(4);
    machine.run_pending();
    EXPECT_EQ(g_log.size(), 1u);
    machine.raise_irq(4);
    machine.run_pending();
    EXPECT_EQ(g_log.size(), 2u);
}

TEST_F(PcInterrupts, InServiceBlocksUntilEndOfInterrupt) {
    pc::setvect(0x0C, irq4_without_eoi);
    pc::setvect(0x0B, irq3_handler);
    unmask(4);
    unmask(3);
    machine.raise_irq(4);
    machine.run_pending();
    machine.lower_irq(4);
    machine.raise_irq(4);  // a new edge: requested, but IRQ 4 is still in service
    machine.run_pending();
    EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
    EXPECT_EQ(machine.pic(0).isr(), 0x10);
    EXPECT_EQ(machine.pic(0).irr(), 0x10);

    machine.raise_irq(3);  // higher priority passes over the one in service
    machine.run_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq4", "irq3"}));
    EXPECT_EQ(machine.pic(0).isr(), 0x10);  // IRQ 3's EOI ended only IRQ 3

    eoi_master();  // ends IRQ 4: the waiting request comes in
    machine.run_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq4", "irq3", "irq4"}));
}

TEST_F(PcInterrupts, HigherPriorityFirstAndHandlersNeverNest) {
    pc::setvect(0x0C, irq4_that_enables);
    pc::setvect(0x0B, irq3_handler);
    unmask(4);
    unmask(3);
    pc::disable();
    machine.raise_irq(4);
    pc::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq4 begin", "irq4 end", "irq3"}));

    // Both waiting: IRQ 3 has the higher priority.
    g_log.clear();
    machine.lower_irq(3);
    machine.lower_irq(4);
    pc::setvect(0x0C, irq4_handler);
    pc::disable();
    machine.raise_irq(4);
    machine.raise_irq(3);
    pc::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq3", "irq4"}));
}

TEST_F(PcInterrupts, SlaveIsCascadedOnIrq2) {
    pc::setvect(0x72, irq10_handler);
    machine.raise_irq(10);
    machine.run_pending();
    EXPECT_TRUE(g_log.empty());  // masked at the slave
    unmask(10);
    machine.run_pending();
    // In the handler both controllers show it in service: the master on line 2, the slave on 2.
    EXPECT_EQ(g_log, std::vector<std::string>{"irq10 master isr 4 slave isr 4"});
    EXPECT_EQ(machine.pic(0).isr(), 0);
    EXPECT_EQ(machine.pic(1).isr(), 0);

    pc::outportb(kMasterData, uint8_t(pc::inportb(kMasterData) | 0x04));  // close the cascade
    machine.lower_irq(10);
    machine.raise_irq(10);
    machine.run_pending();
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(PcInterrupts, RequestWithoutHandlerWaitsForOne) {
    unmask(4);
    machine.raise_irq(4);
    machine.run_pending();
    EXPECT_EQ(machine.pic(0).irr(), 0x10);  // not acknowledged
    EXPECT_EQ(machine.pic(0).isr(), 0);
    pc::setvect(0x0C, irq4_handler);
    pc::inportb(0x3FF);
    EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
}

TEST_F(PcInterrupts, InitializationSequenceSetsTheVectorBase) {
    pc::outportb(kMasterCommand, 0x11);  // ICW1: edge, cascade, ICW4 follows
    pc::outportb(kMasterData, 0x50);     // ICW2
    pc::outportb(kMasterData, 0x04);     // ICW3: slave on IR2
    pc::outportb(kMasterData, 0x01);     // ICW4: 8086 mode
    EXPECT_EQ(machine.pic(0).vector_base(), 0x50);
    EXPECT_EQ(pc::inportb(kMasterData), 0x00);
    pc::outportb(kMasterData, 0xEF);  // OCW1 again
    pc::setvect(0x54, irq4_handler);
    machine.raise_irq(4);
    machine.run_pending();
    EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
}

}  // namespace
