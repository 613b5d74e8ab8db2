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

// A register's port, reached as the register of the UART's block of eight: the bases are
// multiples of 8 (com_install's table), so the port services find the UART with one comparison.
[[gnu::always_inline]] inline uint8_t uart_in(uint8_t offset) {
    return pc::inport_at(uart_base, offset);
}
[[gnu::always_inline]] inline void uart_out(uint8_t offset, uint8_t value) {
    pc::outport_at(uart_base, offset, value);
}

uint16_t tick_word() {
    return pc::peek(pc::kBiosDataSegment, pc::kBdaTickCount);
}

// The time-out's budget: the tick word last seen and the changes of it still allowed (0: used
// up). Small enough to pass in a register.
struct TickBudget {
    uint16_t last;
    int16_t left;
};

// Counts a change of the tick word against the budget; false when the budget is used up.
bool tick_budget_left(TickBudget& budget) {
    const uint16_t now = tick_word();
    if (now == budget.last) return true;
    budget.last = now;
    return --budget.left != 0;
}

// The waits, entered once their first poll found the modem or the transmitter not ready: out
// of line, so that a byte with nothing to wait for runs through com_putc alone.

// Polls MSR until CTS; the budget is used up when it ran out first.
[[gnu::noinline]] TickBudget wait_for_cts(TickBudget budget) {
    do {
        if (!tick_budget_left(budget)) break;
    } while (!(uart_in(kUartMsr) & kMsrCts));
    return budget;
}

// Polls while the caller's XOFF holds and carrier is present. The caller's XON or any other
// byte ends the pause, and so does losing carrier. An XON that never comes (lost, or a caller
// gone quiet with the line up) holds the door no longer than a budget of its own: the pause is
// then taken as over. The budget's tick word is read only once the door is held.
[[gnu::noinline]] void wait_for_xon() {
    TickBudget budget{tick_word(), kTransmitBudget};
    while (xoff_received == 1 && (uart_in(kUartMsr) & kMsrCarrier)) {
        if (!tick_budget_left(budget)) {
            pc::disable();
            xoff_received = 0;
            pc::enable();
            return;
        }
    }
}

// Polls LSR until the transmit holding register is empty; the budget is used up when it ran
// out first.
[[gnu::noinline]] TickBudget wait_for_transmitter(TickBudget budget) {
    do {
        if (!tick_budget_left(budget)) break;
    } while (!(uart_in(kUartLsr) & kLsrThrEmpty));
    return budget;
}

// One byte sent, once a UART is chosen: com_putc's steps, inline in com_putc and com_write.
[[gnu::always_inline]] inline int16_t send(int16_t c) {
    TickBudget budget{tick_word(), kTransmitBudget};

    uart_out(kUartMcr, uint8_t(uart_in(kUartMcr) | kMcrRaise));

    if (cts_flow == 1 && !(uart_in(kUartMsr) & kMsrCts)) {
        budget = wait_for_cts(budget);
        if (budget.left == 0) return 0;
    }
    // Tested once: the wait reads xoff_received afresh at every pass.
    if (xon_xoff_flow == 1 && xoff_received == 1) wait_for_xon();
    if (!(uart_in(kUartLsr) & kLsrThrEmpty)) {
        budget = wait_for_transmitter(budget);
        if (budget.left == 0) return 0;
    }

    pc::disable();
    uart_out(kUartThr, uint8_t(c & 0xFF));
    pc::enable();
    return c;
}

}  // namespace

int16_t com_putc(int16_t c) {
    if (no_uart()) return 0;
    return send(c);
}

void com_write(const uint8_t* bytes, size_t length) {
    if (no_uart()) return;
    for (size_t i = 0; i < length; ++i)
        send(bytes[i]);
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
