// The 8259A programmable interrupt controller: eight edge-triggered request lines, the mask,
// request and in-service registers, fixed priority (line 0 highest) and end-of-interrupt.
// The machine has two, the slave's output wired to the master's line 2. An initialization
// sequence written by software (ICW1-ICW4) is accepted: it clears the registers and sets the
// vector base; the cascade wiring and the 8086 mode stay as they are.
#pragma once

#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

class Pic8259 : public PortDevice {
  public:
    // base is the command port (the data port is base + 1); vector_base the vector of line 0.
    Pic8259(uint16_t base, uint8_t vector_base, uint8_t imr);

    // What the controller needs of the machine around it, as the UART's wiring: a plain
    // function given the context, told whenever the INT output changes. A null one is not called.
    struct Wiring {
        void* context = nullptr;
        void (*output)(void* context, bool level) = nullptr;
    };
    void wire(Wiring wiring) { wiring_ = wiring; }

    // A request line's level: a rising edge latches a request in IRR, a falling one withdraws
    // a request not yet acknowledged. A line left high makes no second request.
    void set_irq(int line, bool level);

    bool output() const { return output_level_; }
    // The line the next acknowledge would take: the highest-priority unmasked request above
    // everything in service; -1 when none.
    int pending() const;
    // The CPU's interrupt acknowledge: moves the pending request from IRR to ISR and returns its
    // line (-1 when none).
    int acknowledge();

    uint8_t vector_base() const { return vector_base_; }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // Command port writes.
    static constexpr uint8_t kIcw1 = 0x10;              // bit 4: starts the initialization sequence
    static constexpr uint8_t kIcw1Ic4 = 0x01;           // ICW4 follows
    static constexpr uint8_t kIcw1Single = 0x02;        // no cascade: no ICW3
    static constexpr uint8_t kOcw3 = 0x08;              // bit 3 (bit 4 clear): OCW3, else OCW2
    static constexpr uint8_t kOcw3ReadRegister = 0x02;  // bit 0 then selects ISR (1) or IRR (0)
    static constexpr uint8_t kOcw3ReadIsr = 0x01;
    static constexpr uint8_t kNonSpecificEoi = 0x20;
    static constexpr uint8_t kSpecificEoi = 0x60;  // with the level in bits 0-2
    static constexpr uint8_t kRotateNonSpecificEoi = 0xA0;
    static constexpr uint8_t kRotateSpecificEoi = 0xE0;
    static constexpr uint8_t kOcw2Command = 0xE0;     // the rotate, specific and EOI bits of OCW2
    static constexpr uint8_t kIcw2VectorBase = 0xF8;  // ICW2: the vector of line 0, a multiple of 8

  private:
    enum class Init { ready, icw2, icw3, icw4 };

    void end_of_interrupt(int level);  // -1: the highest in service
    // Computes the INT output from IRR, IMR and ISR and reports a change.
    void update_irq();

    uint16_t base_;
    uint8_t vector_base_;
    uint8_t imr_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t lines_ = 0;        // the request lines' present levels (for edge detection)
    bool read_isr_ = false;    // OCW3: what the command port reads
    Init init_ = Init::ready;  // where an ICW sequence written by software stands
    bool icw4_needed_ = false;
    bool single_ = false;
    bool output_level_ = false;
    Wiring wiring_;
};

}  // namespace pc
