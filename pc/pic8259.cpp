#include "pc/pic8259.h"

#include <bit>

namespace pc {

namespace {

int lowest_bit(uint8_t bits) {
    return bits ? std::countr_zero(bits) : -1;
}

}  // namespace

Pic8259::Pic8259(uint16_t base, uint8_t vector_base, uint8_t imr)
    : base_(base), vector_base_(vector_base), imr_(imr) {}

void Pic8259::set_irq(int line, bool level) {
    const uint8_t mask = uint8_t(1u << (line & 7));
    if (level && !(lines_ & mask)) irr_ |= mask;
    if (!level) irr_ &= uint8_t(~mask);
    lines_ = level ? uint8_t(lines_ | mask) : uint8_t(lines_ & ~mask);
    update_irq();
}

int Pic8259::pending() const {
    const int request = lowest_bit(uint8_t(irr_ & ~imr_));
    if (request < 0) return -1;
    const int in_service = lowest_bit(isr_);
    if (in_service >= 0 && in_service <= request) return -1;
    return request;
}

int Pic8259::acknowledge() {
    const int line = pending();
    if (line >= 0) {
        const uint8_t mask = uint8_t(1u << line);
        irr_ &= uint8_t(~mask);
        isr_ |= mask;
    }
    update_irq();
    return line;
}

void Pic8259::end_of_interrupt(int level) {
    if (level < 0) level = lowest_bit(isr_);
    if (level >= 0) isr_ &= uint8_t(~(1u << level));
}

uint8_t Pic8259::port_read(uint16_t port) {
    if (port == base_) return read_isr_ ? isr_ : irr_;
    return imr_;
}

// A sequence of initialization words written by software is accepted: ICW1 clears the
// registers and masks nothing, ICW2 sets the vector base, ICW3 and ICW4 are taken and ignored
// (the cascade is wired, the mode is always 8086 with normal EOI).
void Pic8259::port_write(uint16_t port, uint8_t value) {
    if (port == base_) {
        if (value & kIcw1) {
            init_ = Init::icw2;
            icw4_needed_ = (value & kIcw1Ic4) != 0;
            single_ = (value & kIcw1Single) != 0;
            imr_ = 0;
            irr_ = 0;
            isr_ = 0;
            read_isr_ = false;
        } else if (value & kOcw3) {
            if (value & kOcw3ReadRegister) read_isr_ = (value & kOcw3ReadIsr) != 0;
        } else {
            switch (value & kOcw2Command) {
                case kNonSpecificEoi:
                case kRotateNonSpecificEoi:  // rotation is not modelled: priority stays fixed
                    end_of_interrupt(-1);
                    break;
                case kSpecificEoi:
                case kRotateSpecificEoi:
                    end_of_interrupt(value & 7);
                    break;
                default:
                    break;
            }
        }
    } else {
        switch (init_) {
            case Init::ready:
                imr_ = value;
                break;
            case Init::icw2:
                vector_base_ = uint8_t(value & kIcw2VectorBase);
                init_ = !single_ ? Init::icw3 : icw4_needed_ ? Init::icw4 : Init::ready;
                break;
            case Init::icw3:
                init_ = icw4_needed_ ? Init::icw4 : Init::ready;
                break;
            case Init::icw4:
                init_ = Init::ready;
                break;
        }
    }
    update_irq();
}

void Pic8259::update_irq() {
    const bool level = pending() >= 0;
    if (level == output_level_) return;
    output_level_ = level;
    if (wiring_.output) wiring_.output(wiring_.context, level);
}

}  // namespace pc
