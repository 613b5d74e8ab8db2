// The driver's state: one global instance of each, with its load-time value.
#include "serial/com.h"

uint16_t uart_base = 0;
int16_t irq_is_high = 0;
uint16_t pic_port = 0;
uint16_t irq_mask_bit = 0;
uint16_t com_vector = 0;
pc::InterruptHandler old_com_vector = nullptr;
std::array<uint8_t, kRxRingSize> rx_ring{};
volatile uint16_t rx_head = 0;
volatile uint16_t rx_tail = 0;
int16_t xon_xoff_flow = 1;
volatile int16_t xoff_received = 0;
int16_t cts_flow = 1;

void com_reset_state() {
    uart_base = 0;
    irq_is_high = 0;
    pic_port = 0;
    irq_mask_bit = 0;
    com_vector = 0;
    old_com_vector = nullptr;
    rx_ring.fill(0);
    rx_head = 0;
    rx_tail = 0;
    xon_xoff_flow = 1;
    xoff_received = 0;
    cts_flow = 1;
}
