// Ports, the interrupt flag, the vector table and memory: the out-of-line sides of the inline
// calls in pc.h, and the rest.
#include <cstring>

#include "pc/machine.h"
#include "pc/machine_state.h"

namespace pc {

void MachineCore::log_port_write(uint16_t port, uint8_t value) {
    auto& s = static_cast<Machine::State&>(*this);
    s.port_writes.push_back({port, value});
    s.port_accesses.push_back({PortAccess::write, port, value});
}

uint8_t MachineCore::read_other_port(uint16_t port) {
    PortDevice* device = bus.device(port);
    if (device->kind() == PortDevice::Kind::uart) bus.remember_uart(port);
    return device->port_read(port);
}

void MachineCore::write_other_port(uint16_t port, uint8_t value) {
    PortDevice* device = bus.device(port);
    if (device->kind() == PortDevice::Kind::uart) {
        bus.remember_uart(port);
        device->port_write(port, value);
        return;
    }
    device->port_write(port, value);
    // An end of interrupt or a new mask may let a request through that had no handler.
    unhandled = false;
    update_attention();
}

namespace detail {

// A machine that logs its ports takes every call out of line, here.
uint8_t inportb_slow(uint16_t port) {
    Machine::State& s = call_state();
    const uint8_t value = s.read_port(port);
    if (s.log_ports) [[unlikely]]
        s.port_accesses.push_back({PortAccess::read, port, value});
    return value;
}

void outportb_slow(uint16_t port, uint8_t value) {
    call_state().write_port(port, value);
}

void disable_slow() {
    Machine::State& s = call_state();
    if (s.log_ports) [[unlikely]]
        s.port_accesses.push_back({PortAccess::cli, 0, 0});
    s.interrupts_off();
}

void enable_slow() {
    Machine::State& s = call_state();
    if (s.log_ports) [[unlikely]]
        s.port_accesses.push_back({PortAccess::sti, 0, 0});
    s.interrupts_on();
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

void poke_cells_slow(uint16_t segment, uint16_t offset, const uint8_t* chars, size_t count,
                     uint8_t attr) {
    call_state().store_cells(segment, offset, chars, count, attr);
}

void poke_fill_slow(uint16_t segment, uint16_t offset, uint16_t value, size_t count) {
    call_state().store_fill(segment, offset, value, count);
}

}  // namespace detail

InterruptHandler getvect(uint8_t vector) {
    return call_state().vectors[vector];
}

void setvect(uint8_t vector, InterruptHandler handler) {
    call_state().self.set_vector(vector, handler);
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
