// The transmit side and the modem lines: polled transmit with CTS and XON/XOFF flow control
// and a time-out, carrier detect and DTR.
#include "serial/com.h"

namespace {

// Changes of the BIOS tick word that one byte may wait through (about 119 seconds), shared by
// the CTS wait and the transmit-register wait.
constexpr int16_t kTransmitBudget = 2160;

// With no port chosen (a remote caller's port outside COM1..COM4) there is no UART to talk to:
// ports 0..6 belong to another device.
bool no_uart() {
    return uart_base == 0;
}

// A register's port. The UART bases are multiples of 8 (com_install's table, or 0): said
// here, the port services see which register a port is at compile time, which the driver's
// per-byte accesses gain from.
[[gnu::always_inline]] inline uint16_t uart_port(uint16_t offset) {
    const uint16_t base = uart_base;
    if (base % 8 != 0) __builtin_unreachable();
    return uint16_t(base + offset);
}
[[gnu::always_inline]] inline uint8_t uart_in(uint16_t offset) {
    return pc::inportb(uart_port(offset));
}
[[gnu::always_inline]] inline void uart_out(uint16_t offset, uint8_t value) {
    pc::outportb(uart_port(offset), value);
}

uint16_t tick_word() {
    return pc::peek(pc::kBiosDataSegment, pc::kBdaTickCount);
}

// Counts a change of the tick word against the budget; false when the budget is used up.
bool tick_budget_left(uint16_t& last, int16_t& budget) {
    const uint16_t now = tick_word();
    if (now == last) return true;
    last = now;
    return --budget != 0;
}

}  // namespace

int16_t com_putc(int16_t c) {
    if (no_uart()) return 0;
    uint16_t last = tick_word();
    int16_t budget = kTransmitBudget;

    uart_out(kUartMcr, uint8_t(uart_in(kUartMcr) | kMcrRaise));

    if (cts_flow == 1) {
        while (!(uart_in(kUartMsr) & kMsrCts)) {
            if (!tick_budget_left(last, budget)) return 0;
        }
    }
    if (xon_xoff_flow == 1) {
        // The caller's XON or any other byte ends the pause, and so does losing carrier. An
        // XON that never comes (lost, or a caller gone quiet with the line up) holds the door
        // no longer than a budget of its own: the pause is then taken as over.
        // The budget's tick word is read only once the door is held.
        uint16_t xon_last = xoff_received == 1 ? tick_word() : 0;
        int16_t xon_budget = kTransmitBudget;
        while (xoff_received == 1 && (uart_in(kUartMsr) & kMsrCarrier)) {
            if (!tick_budget_left(xon_last, xon_budget)) {
                pc::disable();
                xoff_received = 0;
                pc::enable();
                break;
            }
        }
    }
    while (!(uart_in(kUartLsr) & kLsrThrEmpty)) {
        if (!tick_budget_left(last, budget)) return 0;
    }

    pc::disable();
    uart_out(kUartThr, uint8_t(c & 0xFF));
    pc::enable();
    return c;
}

int16_t com_carrier() {
    if (no_uart()) return 1;
    return (uart_in(kUartMsr) & kMsrCarrier) ? 1 : 0;
}

void com_set_dtr(int16_t on) {
    if (no_uart()) return;
    const uint8_t mcr = uart_in(kUartMcr);
    uart_out(kUartMcr, uint8_t(on ? mcr | kMcrDtr : mcr & ~kMcrDtr));
}
