// The receive side: the UART's interrupt handler fills the ring, the main line empties it.
#include "serial/com.h"

namespace {

uint16_t next_slot(uint16_t slot) {
    return slot + 1 == kRxRingSize ? 0 : uint16_t(slot + 1);
}

// One byte from the UART: a flow byte changes the transmit side's pause, any other byte
// resumes it and is stored unless 1,023 bytes are already unread (then it is dropped, so
// the ring neither reads as empty nor overwrites what the main line has not taken).
void receive_byte(uint8_t b) {
    if (xon_xoff_flow == 1 && b == kXoff) {
        xoff_received = 1;
        return;
    }
    if (xon_xoff_flow == 1 && b == kXon) {
        xoff_received = 0;
        return;
    }
    xoff_received = 0;
    const uint16_t head = rx_head;
    const uint16_t next = next_slot(head);
    if (next == rx_tail) return;
    rx_ring[head] = b;
    rx_head = next;
}

}  // namespace

void com_isr() {
    const uint8_t iir = pc::inportb(uint16_t(uart_base + kUartIir));
    if ((iir & kIirCauseMask) == kIirReceivedData) {
        // Empty the UART, flow bytes included: a FIFO left at its trigger level would keep
        // the request raised and the edge-triggered controller would see no new one.
        do {
            receive_byte(pc::inportb(uint16_t(uart_base + kUartRbr)));
        } while (pc::inportb(uint16_t(uart_base + kUartLsr)) & kLsrDataReady);
    }
    // The second controller is acknowledged before the first, which it is cascaded on.
    if (irq_is_high) pc::outportb(kPicSlaveCommand, kPicEndOfInterrupt);
    pc::outportb(kPicMasterCommand, kPicEndOfInterrupt);
}

int16_t com_getc() {
    const uint16_t tail = rx_tail;
    if (tail == rx_head) return -1;
    const uint8_t b = rx_ring[tail];
    rx_tail = next_slot(tail);
    return int16_t(b);
}

int16_t com_char_ready() {
    return rx_tail != rx_head ? 1 : 0;
}
