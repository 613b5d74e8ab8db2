// Ports, the interrupt flag, the vector table and memory: the out-of-line sides of the inline
// calls in pc.h, and the rest.
#include <cstring>

#include "pc/machine.h"
#include "pc/machine_state.h"

namespace pc {

void MachineCore::log_port_write(uint16_t port, uint8_t value) {
    static_cast<Machine::State&>(*this).port_writes.push_back({port, value});
}

void MachineCore::write_other_port(PortDevice* device, uint16_t port, uint8_t value) {
    device->port_write(port, value);
    // An end of interrupt or a new mask may let a request through that had no handler.
    unhandled = false;
    update_attention();
}

namespace detail {

uint8_t inportb_slow(uint16_t port) {
    return call_state().read_port(port);
}

void outportb_slow(uint16_t port, uint8_t value) {
    call_state().write_port(port, value);
}

void disable_slow() {
    call_state().interrupts_off();
}

void enable_slow() {
    call_state().interrupts_on();
}

uint8_t peekb_slow(uint16_t segment, uint16_t offset) {
    return call_state().load_byte(segment, offset);
}

void pokeb_slow(uint16_t segment, uint16_t offset, uint8_t value) {
    call_state().store_byte(segment, offset, value);
}

uint16_t peek_slow(uint16_t segment, uint16_t offset) {
    return call_state().load_word(segment, offset);
}

void poke_slow(uint16_t segment, uint16_t offset, uint16_t value) {
    call_state().store_word(segment, offset, value);
}

}  // namespace detail

InterruptHandler getvect(uint8_t vector) {
    return call_state().vectors[vector];
}

void setvect(uint8_t vector, InterruptHandler handler) {
    Machine& machine = Machine::current();
    machine.boundary();
    machine.set_vector(vector, handler);
}

void movedata(uint16_t from_segment, uint16_t from_offset, uint16_t to_segment, uint16_t to_offset,
              size_t length) {
    Machine::State& s = call_state();
    const uint32_t from = MachineCore::linear(from_segment, from_offset);
    const uint32_t to = MachineCore::linear(to_segment, to_offset);
    if (length == 0 || from + length > s.memory.size() || to + length > s.memory.size()) return;
    uint8_t* memory = s.memory.data();
    s.after_write(to, length);  // before the copy, which then ends the call
    std::memmove(memory + to, memory + from, length);
}

}  // namespace pc
