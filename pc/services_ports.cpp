// Ports, the interrupt flag, the vector table and memory.
#include <cstring>

#include "pc/machine.h"
#include "pc/machine_state.h"

namespace pc {

namespace {

constexpr uint32_t kMemoryMask = 0xFFFFF;  // addresses wrap at 1 MiB, as on an 8086
constexpr uint32_t kTickWord = 0x46C;
constexpr uint32_t kVideoFirst = 0xB0000;
constexpr uint32_t kVideoLast = 0xBFFFF;

uint32_t linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & kMemoryMask;
}

bool touches_tick_word(uint32_t address, uint32_t length) {
    return address < kTickWord + 4 && address + length > kTickWord;
}

// A read of the tick count is a poll: the same count as the last read found nothing new. The
// count in memory follows the clock at every periodic service and idle, so a read costs no
// clock reading.
void after_read(Machine::State& s, uint32_t address, uint32_t length) {
    if (!touches_tick_word(address, length)) [[likely]]
        return;
    s.read_ticks = true;
    const uint8_t* count = &s.memory[kTickWord];
    const uint32_t ticks = uint32_t(count[0]) | uint32_t(count[1]) << 8 | uint32_t(count[2]) << 16 |
                           uint32_t(count[3]) << 24;
    const bool same = ticks == s.last_tick_read;
    s.last_tick_read = ticks;
    if (same) s.poll_found_nothing();
}

// A write to video memory shows something: the program is at work, not waiting, so it ends a
// run of empty polls (a paged display that looks for a key after every character). The bytes
// written are address .. address + length - 1, none past the top of memory.
void after_write(Machine::State& s, uint32_t address, size_t length) {
    if (address > kVideoLast || address + length <= kVideoFirst) return;
    s.video.touch();
    s.note_activity();
}

void store_byte(Machine::State& s, uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t address = linear(segment, offset);
    s.memory[address] = value;
    after_write(s, address, 1);
}

void store_word(Machine::State& s, uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* memory = &s.memory[0];
    const uint32_t address = linear(segment, offset);
    memory[address] = uint8_t(value);
    memory[(address + 1) & kMemoryMask] = uint8_t(value >> 8);
    // Only the word at the top of memory wraps (to address 0), and it lies above video memory.
    after_write(s, address, 2);
}

void move_bytes(Machine::State& s, uint16_t from_segment, uint16_t from_offset, uint16_t to_segment,
                uint16_t to_offset, size_t length) {
    const uint32_t from = linear(from_segment, from_offset);
    const uint32_t to = linear(to_segment, to_offset);
    if (length == 0 || from + length > s.memory.size() || to + length > s.memory.size()) return;
    uint8_t* memory = &s.memory[0];
    after_write(s, to, length);  // before the copy, which then ends the call
    std::memmove(memory + to, memory + from, length);
}

// A UART's registers are reached directly: the serial driver reads and writes them for every
// byte it sends.
uint8_t read_port(Machine::State& s, uint16_t port) {
    PortDevice* device = s.bus.device(port);
    if (device == nullptr) return 0xFF;
    if (device->kind() == PortDevice::Kind::uart) {
        auto* uart = static_cast<Uart16550*>(device);
        return uart->read_register(port - uart->base());
    }
    return device->port_read(port);
}

[[gnu::noinline]] void log_write(Machine::State& s, uint16_t port, uint8_t value) {
    s.port_writes.push_back({port, value});
}

[[gnu::noinline]] void write_other(Machine::State& s, PortDevice* device, uint16_t port,
                                   uint8_t value) {
    if (device != nullptr) device->port_write(port, value);
    // An end of interrupt or a new mask may let a request through that had no handler.
    s.unhandled = false;
    s.update_attention();
}

// The log and the other devices out of line, so that a UART's register write keeps little
// across its calls.
void write_port(Machine::State& s, uint16_t port, uint8_t value) {
    if (s.options.log_ports) [[unlikely]]
        log_write(s, port, value);
    PortDevice* device = s.bus.device(port);
    if (device != nullptr && device->kind() == PortDevice::Kind::uart) [[likely]] {
        // A UART reaches the controllers only through its IRQ line, which tells them.
        auto* uart = static_cast<Uart16550*>(device);
        uart->write_register(port - uart->base(), value);
        return;
    }
    write_other(s, device, port, value);
}

uint16_t load_word(Machine::State& s, uint16_t segment, uint16_t offset) {
    const uint32_t address = linear(segment, offset);
    const uint32_t next = (address + 1) & kMemoryMask;
    const uint16_t value = uint16_t(s.memory[address] | s.memory[next] << 8);
    after_read(s, address, 2);
    return value;
}

void interrupts_off(Machine::State& s) {
    s.set_interrupt_flag(false);
}

// As after STI, a pending request is taken before the program goes on.
void interrupts_on(Machine::State& s) {
    s.set_interrupt_flag(true);
    if (s.attention) [[unlikely]]
        s.take_interrupts();
}

}  // namespace

uint8_t inportb(uint16_t port) {
    return run_at_boundary<read_port>(port);
}

void outportb(uint16_t port, uint8_t value) {
    run_at_boundary<write_port>(port, value);
}

void disable() {
    run_at_boundary<interrupts_off>();
}

void enable() {
    run_at_boundary<interrupts_on>();
}

InterruptHandler getvect(uint8_t vector) {
    return call_state().vectors[vector];
}

void setvect(uint8_t vector, InterruptHandler handler) {
    Machine& machine = Machine::current();
    machine.boundary();
    machine.set_vector(vector, handler);
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
    Machine::State& s = call_state();
    const uint32_t address = linear(segment, offset);
    const uint8_t value = s.memory[address];
    after_read(s, address, 1);
    return value;
}

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    run_at_boundary<store_byte>(segment, offset, value);
}

uint16_t peek(uint16_t segment, uint16_t offset) {
    return run_at_boundary<load_word>(segment, offset);
}

void poke(uint16_t segment, uint16_t offset, uint16_t value) {
    run_at_boundary<store_word>(segment, offset, value);
}

void movedata(uint16_t from_segment, uint16_t from_offset, uint16_t to_segment, uint16_t to_offset,
              size_t length) {
    run_at_boundary<move_bytes>(from_segment, from_offset, to_segment, to_offset, length);
}

}  // namespace pc
