// Installing and removing the driver, and programming rate, line format and FIFO.
#include <array>

#include "serial/com.h"
#include "serial/door_info_record.h"

namespace {

struct PortRow {
    uint16_t base;
    int16_t irq;
    uint16_t vector;
};

// COM1..COM4: all four on the first controller.
constexpr std::array<PortRow, 4> kPorts = {{
    {0x3F8, 4, 0x0C},
    {0x2F8, 3, 0x0B},
    {0x3E8, 4, 0x0C},
    {0x2E8, 3, 0x0B},
}};

constexpr int32_t kBaudClock = 115200;  // the divisor that gives 1 bit/s, times one

uint8_t uart_in(uint16_t offset) {
    return pc::inportb(uint16_t(uart_base + offset));
}
void uart_out(uint16_t offset, uint8_t value) {
    pc::outportb(uint16_t(uart_base + offset), value);
}

}  // namespace

void com_install(int16_t port) {
    if (DoorInfo.com_installed != 0) return;
    if (port < 1 || port > 4) return;

    const int16_t override_irq = DoorInfo.irq_override;
    irq_is_high = override_irq > 7 ? 1 : 0;
    pic_port = irq_is_high ? kPicSlaveCommand : kPicMasterCommand;

    const PortRow& row = kPorts[size_t(port - 1)];
    uart_base = row.base;
    int16_t irq = row.irq;
    com_vector = row.vector;
    if (override_irq != 0) {
        irq = override_irq;
        com_vector = uint16_t(override_irq < 8 ? override_irq + 0x08 : override_irq + 0x68);
    }
    irq_mask_bit = uint16_t(1u << (unsigned(irq) & 7u));

    // Clear a byte and an interrupt indication left in the UART.
    (void)uart_in(kUartRbr);
    (void)uart_in(kUartIir);

    pc::disable();
    old_com_vector = pc::getvect(uint8_t(com_vector));
    pc::setvect(uint8_t(com_vector), com_isr);
    rx_head = 0;
    rx_tail = 0;
    uart_out(kUartMcr, uint8_t(uart_in(kUartMcr) | kMcrRaise));
    uart_out(kUartIer, kIerReceivedData);
    const uint16_t mask_port = uint16_t(pic_port + 1);
    pc::outportb(mask_port, uint8_t(pc::inportb(mask_port) & ~irq_mask_bit));
    pc::enable();

    com_set_fifo(14);
    DoorInfo.com_installed = 1;
}

void com_remove() {
    if (DoorInfo.com_installed == 0) return;
    DoorInfo.com_installed = 0;
    com_set_fifo(0);

    pc::disable();
    const uint16_t mask_port = uint16_t(pic_port + 1);
    pc::outportb(mask_port, uint8_t(pc::inportb(mask_port) | irq_mask_bit));
    uart_out(kUartIer, 0x00);
    uart_out(kUartMcr, uint8_t(uart_in(kUartMcr) & ~kMcrOut2));
    pc::setvect(uint8_t(com_vector), old_com_vector);
    pc::enable();

    // DTR stays raised so that the caller keeps the line.
    uart_out(kUartMcr, uint8_t(uart_in(kUartMcr) & ~kMcrRts));
}

void com_set_port(int32_t rate, int16_t data_bits, int16_t parity, int16_t stop_bits) {
    if (DoorInfo.com_installed == 0) return;
    com_set_baud(rate);
    com_set_line(data_bits, parity, stop_bits);
}

void com_set_baud(int32_t rate) {
    if (rate == 0) return;
    // A rate above 115,200 would give divisor 0 and a rate below 2 one wider than the latch;
    // neither can be programmed, so the divisor stays as it was.
    const int32_t divisor = kBaudClock / rate;
    if (divisor < 1 || divisor > 0xFFFF) return;

    pc::disable();
    const uint8_t lcr = uart_in(kUartLcr);
    uart_out(kUartLcr, uint8_t(lcr | kLcrDlab));
    uart_out(kUartDll, uint8_t(divisor & 0xFF));
    uart_out(kUartDlm, uint8_t(divisor >> 8));
    uart_out(kUartLcr, lcr);
    pc::enable();
}

void com_set_line(int16_t data_bits, int16_t parity, int16_t stop_bits) {
    if (parity < 0 || parity > 2) return;
    if (data_bits < 5 || data_bits > 8) return;
    if (stop_bits < 1 || stop_bits > 2) return;

    uint8_t value = uint8_t(data_bits - 5);
    if (stop_bits == 2) value |= kLcrTwoStopBits;
    if (parity == 1) value |= kLcrParityOn | kLcrEvenParity;
    if (parity == 2) value |= kLcrParityOn;

    pc::disable();
    uart_out(kUartLcr, value);
    pc::enable();
}

void com_set_fifo(int16_t level) {
    uint8_t fcr = 0x00;
    switch (level) {
        case 1:
            fcr = kFcrEnable;
            break;
        case 4:
            fcr = kFcrEnable | kFcrTrigger4;
            break;
        case 8:
            fcr = kFcrEnable | kFcrTrigger8;
            break;
        case 14:
            fcr = kFcrEnable | kFcrTrigger14;
            break;
        default:
            break;
    }
    uart_out(kUartFcr, fcr);
}
