// The part of the machine every platform call touches: the boundary count, the interrupt flag
// and request, the poll meter, memory (with the BIOS's cursor bytes and the count of screen
// changes) and the port bus, whose UARTs are reached inline. The calls a program
// makes for every byte it shows (ports, the interrupt flag, memory, the cursor, a file's next
// byte) are inline in pc.h over this core and reach the rest of the machine (the periodic
// service, interrupts taken, the other devices, the port log) only out of line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "pc/bios_cursor.h"
#include "pc/poll_meter.h"
#include "pc/port_bus.h"
#include "pc/uart16550.h"
#include "pc/video_types.h"

namespace pc {

// The machine's memory, taken zeroed from the system, so that the pages a program never
// touches cost no resident memory. Its start is page-aligned, so that each 4 KiB of the PC's
// (a text page of video memory) is one page of the host's.
class PcMemory {
  public:
    explicit PcMemory(size_t size);
    ~PcMemory();
    PcMemory(const PcMemory&) = delete;
    PcMemory& operator=(const PcMemory&) = delete;
    uint8_t& operator[](size_t index) { return bytes_[index]; }
    const uint8_t& operator[](size_t index) const { return bytes_[index]; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() { return {bytes_, size_}; }
    // Makes the pages of [offset, offset + length) present and writable at once: one system
    // call in place of a page fault for each page written next (where the system offers it).
    void populate(size_t offset, size_t length);

  private:
    uint8_t* bytes_;
    size_t size_;
};

// The boundary count, which every platform call tests first. While no machine exists the
// calls reach a count with nothing left: every boundary then has work, and the out-of-line
// side throws as every call without a machine does.
class Machine;

struct BoundaryCount {
    // Boundaries between the periodic looks at the lines, the real clock's events and the host:
    // some tens of microseconds of a busy program (the host's own service comes at most every
    // 250 microseconds while output waits, and the tick count moves every 55 milliseconds).
    static constexpr int32_t kServiceEvery = 4096;
    // Boundaries without a new byte for the lines that end a burst of output to a quiet line,
    // at first (the serial driver takes under ten a byte); the wait doubles while the burst
    // goes on, so that a long one is looked at only a few times.
    static constexpr int32_t kBurstGap = 16;

    // Boundaries that may still pass with nothing to do but be counted: the one a count takes
    // below zero has work. Written only by the core (MachineCore::update_attention, the
    // periodic service's restart and bring_service_within), which holds it at 0 while a
    // boundary has work to do.
    int32_t boundaries_left = kServiceEvery - 1;

    // The machine whose count this is (null: no machine).
    Machine* machine = nullptr;

    // The boundary test, written once: counts a boundary, true when it has more to do than be
    // counted. A decrement and a branch on the sign.
    [[gnu::always_inline]] bool count_boundary() { return --boundaries_left < 0; }
};

struct MachineCore : BoundaryCount {
    static constexpr uint32_t kMemorySize = 0x100000;
    static constexpr uint32_t kMemoryMask = kMemorySize - 1;  // addresses wrap, as on an 8086
    static constexpr uint32_t kSegmentSize = 0x10000;         // offsets wrap within it
    static constexpr uint32_t kTickWord = 0x46C;              // 0040:006C
    static constexpr uint32_t kVideoFirst = 0xB0000;
    static constexpr uint32_t kVideoLast = 0xBFFFF;

    MachineCore() : memory(kMemorySize) {
        polls.wire(this, [](void* core) { static_cast<MachineCore*>(core)->update_attention(); });
    }
    MachineCore(const MachineCore&) = delete;
    MachineCore& operator=(const MachineCore&) = delete;

    // The count pc.h calls test: the current machine's core, through which Machine::current()
    // finds its machine, or the count of no machine. Kept by Machine.
    static inline constinit BoundaryCount no_machine{0, nullptr};
    static inline BoundaryCount* current_ = &no_machine;

    PcMemory memory;
    PortBus bus;
    // Changes whenever the visible screen, the cursor or the video mode changes (the video
    // adapter counts its own changes here too).
    uint64_t screen_generation = 0;

    // ---- Interrupts ----
    bool interrupt_flag = true;
    bool in_handler = false;
    bool cpu_request = false;  // the master's INT output
    // The request at the head of the queue has no handler: nothing is taken until the vectors,
    // the controllers or the flag change.
    bool unhandled = false;
    // Set when a request is to be taken at the next boundary.
    bool attention = false;
    bool log_ports = false;  // every port access recorded; set only at the start
    // A byte was given to a quiet line: the host writes the lines at the end of the program's
    // burst of output (Machine::State::ask_host_service). The boundaries the burst may still
    // last (0 once it ended).
    bool host_asked = false;
    int32_t burst_left = 0;

    // ---- Idling ----
    PollMeter polls;
    uint32_t last_tick_read = 0xFFFFFFFF;
    bool read_ticks = false;  // the tick count or the runtime clock was read since the last idle

    // ---- The boundary's work ----
    // Whether the next boundary has work (boundaries_left held at 0), and while it is held the
    // boundaries still to go to the periodic service.
    bool boundary_held = false;
    int32_t until_service = kServiceEvery;

    void poll_found_nothing() { polls.found_nothing(); }
    void note_activity() { polls.news(); }
    // The one writer of the boundary's work: attention from the request, the flag and the
    // handler in progress, and the boundary count held at 0 while a request is to be taken,
    // the program is found waiting (it idles), or the port log is kept (every call goes out of
    // line, where accesses are logged). The count of boundaries to the periodic service is
    // kept aside while it is held.
    void update_attention() {
        attention = cpu_request && interrupt_flag && !in_handler && !unhandled;
        const bool held = attention || log_ports || polls.waiting();
        if (held == boundary_held) return;
        boundary_held = held;
        if (held) {
            until_service = (boundaries_left > 0 ? boundaries_left : 0) + 1;
            boundaries_left = 0;
        } else {
            boundaries_left = until_service - 1;
        }
    }
    // The periodic service starts a new count, of `boundaries` (fewer while a burst of output
    // is watched).
    void restart_service_count(int32_t boundaries = kServiceEvery) {
        until_service = boundaries;
        if (!boundary_held) boundaries_left = boundaries - 1;
    }
    // The periodic service comes within `boundaries`, or sooner as it was.
    void bring_service_within(int32_t boundaries) {
        if (boundary_held)
            until_service = until_service < boundaries ? until_service : boundaries;
        else if (boundaries_left >= boundaries)
            boundaries_left = boundaries - 1;
    }
    // As after STI, a pending request is taken before the program goes on. Without a request
    // outside a handler there is no attention before or after, and the limit stays.
    // A request without a handler is one the controllers still present (every change of
    // their output clears it), so without a request there is none to clear.
    void interrupts_on() {
        interrupt_flag = true;
        if (cpu_request) [[unlikely]] {
            unhandled = false;
            if (in_handler) return;
            update_attention();
            if (attention) take_pending_interrupts();
        }
    }
    // Only attention that was set can change.
    void interrupts_off() {
        interrupt_flag = false;
        if (attention) [[unlikely]]
            update_attention();
    }

    // ---- Memory ----
    static uint32_t linear(uint16_t segment, uint16_t offset) {
        return ((uint32_t(segment) << 4) + offset) & kMemoryMask;
    }
    uint8_t load_byte(uint16_t segment, uint16_t offset) {
        const uint32_t address = linear(segment, offset);
        const uint8_t value = memory[address];
        after_read(address, 1);
        return value;
    }
    uint16_t load_word(uint16_t segment, uint16_t offset) {
        const uint32_t address = linear(segment, offset);
        const uint32_t next = (address + 1) & kMemoryMask;
        const uint16_t value = uint16_t(memory[address] | memory[next] << 8);
        after_read(address, 2);
        return value;
    }
    void store_byte(uint16_t segment, uint16_t offset, uint8_t value) {
        const uint32_t address = linear(segment, offset);
        memory[address] = value;
        after_write(address, 1);
    }
    void store_word(uint16_t segment, uint16_t offset, uint16_t value) {
        const uint32_t address = linear(segment, offset);
        memory[address] = uint8_t(value);
        memory[(address + 1) & kMemoryMask] = uint8_t(value >> 8);
        // Only the word at the top of memory wraps (to address 0), and it lies above video memory.
        after_write(address, 2);
    }
    // count cells, each a character from chars and then attr, from segment:offset on: what
    // store_word at offset, offset + 2, ... would store (the offset wrapping within the
    // segment), with one look at the video range for the whole run.
    [[gnu::always_inline]] void store_cells(uint16_t segment, uint16_t offset, const uint8_t* chars,
                                            size_t count, uint8_t attr) {
        const uint32_t address = linear(segment, offset);
        const size_t length = count * 2;
        if (offset + length > kSegmentSize || address + length > kMemorySize) [[unlikely]] {
            for (size_t i = 0; i < count; ++i)
                store_word(segment, uint16_t(offset + i * 2), uint16_t(attr << 8 | chars[i]));
            return;
        }
        uint8_t* cell = &memory[address];
        for (size_t i = 0; i < count; ++i, cell += 2) {
            cell[0] = chars[i];
            cell[1] = attr;
        }
        if (count != 0) after_write(address, length);
    }
    // value in count words from segment:offset on: what store_word at offset, offset + 2, ...
    // would store, with one look at the video range for the whole run.
    [[gnu::always_inline]] void store_fill(uint16_t segment, uint16_t offset, uint16_t value,
                                           size_t count) {
        const uint32_t address = linear(segment, offset);
        const size_t length = count * 2;
        if (offset + length > kSegmentSize || address + length > kMemorySize) [[unlikely]] {
            for (size_t i = 0; i < count; ++i)
                store_word(segment, uint16_t(offset + i * 2), value);
            return;
        }
        // Four words a store (the machine's words are little-endian, as the host's).
        static_assert(std::endian::native == std::endian::little);
        uint8_t* word = &memory[address];
        const uint64_t four = value * uint64_t{0x0001'0001'0001'0001};
        size_t i = 0;
        for (; i + 4 <= count; i += 4, word += 8)
            std::memcpy(word, &four, 8);
        for (; i < count; ++i, word += 2)
            std::memcpy(word, &value, 2);
        if (count != 0) after_write(address, length);
    }
    // A read of the tick count is a poll: the same count as the last read found nothing new.
    // The count in memory follows the clock at every periodic service and idle, so a read
    // costs no clock reading.
    void after_read(uint32_t address, uint32_t length) {
        if (address >= kTickWord + 4 || address + length <= kTickWord) [[likely]]
            return;
        read_tick_count();
    }
    void read_tick_count() {
        read_ticks = true;
        const uint8_t* count = &memory[kTickWord];
        const uint32_t ticks = uint32_t(count[0]) | uint32_t(count[1]) << 8 |
                               uint32_t(count[2]) << 16 | uint32_t(count[3]) << 24;
        const bool same = ticks == last_tick_read;
        last_tick_read = ticks;
        if (same) poll_found_nothing();
    }
    // A write to video memory shows something: the program is at work, not waiting, so it
    // ends a run of empty polls (a paged display that looks for a key after every character),
    // and a burst of output to a quiet line (the serial driver's bytes are done).
    // The bytes written are address .. address + length - 1, none past the top of memory.
    void after_write(uint32_t address, size_t length) {
        if (address > kVideoLast || address + length <= kVideoFirst) return;
        ++screen_generation;
        note_activity();
        if (host_asked) [[unlikely]]
            end_burst();
    }
    // The burst of output ended: the host is serviced at the next boundary.
    void end_burst() {
        burst_left = 0;
        bring_service_within(1);
    }

    // ---- The BIOS cursor (INT 10h functions 02h and 03h) ----
    // Inline: the local terminal reads the cursor before every byte it shows.
    void set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
        if (bios_cursor::set_position(&memory[bios_cursor::kDataArea], page, row, col))
            ++screen_generation;
    }
    CursorInfo cursor(uint8_t page) const {
        return bios_cursor::get(&memory[bios_cursor::kDataArea], page);
    }

    // ---- Ports ----
    // A UART's registers are reached directly: the serial driver reads and writes them for
    // every byte it sends, and the bus remembers the UART last reached. The COM ports' bases
    // are multiples of 8, so a port's low three bits are its UART's register.
    [[gnu::always_inline]] uint8_t read_port(uint16_t port) {
        if (bus.at_remembered_uart(port)) [[likely]]
            return static_cast<Uart16550&>(bus.remembered_uart()).read_register(port & 7);
        return read_other_port(port);
    }
    void write_port(uint16_t port, uint8_t value) {
        if (log_ports) [[unlikely]]
            log_port_write(port, value);
        write_port_unlogged(port, value);
    }
    // A machine that logs its port writes takes every call out of line (see update_attention),
    // so the inline calls never log.
    [[gnu::always_inline]] void write_port_unlogged(uint16_t port, uint8_t value) {
        if (bus.at_remembered_uart(port)) [[likely]] {
            // A UART reaches the controllers only through its IRQ line, which tells them.
            static_cast<Uart16550&>(bus.remembered_uart()).write_register(port & 7, value);
            return;
        }
        write_other_port(port, value);
    }

    // A register of the block of eight ports at base: the remembered UART's when base is its
    // block's, found with one comparison.
    [[gnu::always_inline]] uint8_t read_block_port(uint16_t base, uint8_t reg) {
        if (bus.remembered_block(base) && reg < 8) [[likely]]
            return static_cast<Uart16550&>(bus.remembered_uart()).read_register(reg);
        return read_other_port(uint16_t(base + reg));
    }
    [[gnu::always_inline]] void write_block_port_unlogged(uint16_t base, uint8_t reg,
                                                          uint8_t value) {
        if (bus.remembered_block(base) && reg < 8) [[likely]] {
            static_cast<Uart16550&>(bus.remembered_uart()).write_register(reg, value);
            return;
        }
        write_other_port(uint16_t(base + reg), value);
    }

    // Out of line, in the machine: the rest of the machine is not the core's.
    void take_pending_interrupts();
    void log_port_write(uint16_t port, uint8_t value);
    // Through the bus: a UART found there is remembered.
    uint8_t read_other_port(uint16_t port);
    void write_other_port(uint16_t port, uint8_t value);
};

namespace detail {
// service(core, args...) at a boundary with nothing to do but count, inline; otherwise
// slow(args...): the same service after the boundary's work, out of line (and without a
// machine, the throw every platform call makes).
template <auto service, auto slow, class... Args>
[[gnu::always_inline]] inline auto at_boundary(Args... args) {
    BoundaryCount* count = MachineCore::current_;
    if (count->count_boundary()) [[unlikely]]
        return slow(args...);  // through call_state(), which does the boundary's work
    // Not no_machine, whose every boundary has work.
    return service(static_cast<MachineCore&>(*count), args...);
}
}  // namespace detail

}  // namespace pc
