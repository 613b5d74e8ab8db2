// The serial driver: an 8250-family UART programmed at the register level, received bytes
// taken under interrupt into a ring, polled transmit with CTS and XON/XOFF flow control,
// carrier and DTR, and the modem hang-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

// ---- UART registers (offsets from uart_base) and their bits ---------------------------------

inline constexpr uint16_t kUartRbr = 0;  // read: receive buffer; write: transmit holding (THR)
inline constexpr uint16_t kUartThr = 0;
inline constexpr uint16_t kUartDll = 0;  // divisor latch low byte, while DLAB is set
inline constexpr uint16_t kUartIer = 1;
inline constexpr uint16_t kUartDlm = 1;  // divisor latch high byte, while DLAB is set
inline constexpr uint16_t kUartIir = 2;  // read: interrupt identification
inline constexpr uint16_t kUartFcr = 2;  // write: FIFO control
inline constexpr uint16_t kUartLcr = 3;
inline constexpr uint16_t kUartMcr = 4;
inline constexpr uint16_t kUartLsr = 5;
inline constexpr uint16_t kUartMsr = 6;

inline constexpr uint8_t kIerReceivedData = 0x01;
inline constexpr uint8_t kIirCauseMask = 0x07;
inline constexpr uint8_t kIirReceivedData = 0x04;  // also the low bits of a FIFO time-out (0x0C)
inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrTrigger4 = 0x40;
inline constexpr uint8_t kFcrTrigger8 = 0x80;
inline constexpr uint8_t kFcrTrigger14 = 0xC0;
inline constexpr uint8_t kLcrTwoStopBits = 0x04;
inline constexpr uint8_t kLcrParityOn = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrDlab = 0x80;
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut2 = 0x08;  // connects the UART's interrupt output to its IRQ
inline constexpr uint8_t kMcrRaise = kMcrDtr | kMcrRts | kMcrOut2;
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrThrEmpty = 0x20;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrCarrier = 0x80;

// ---- Interrupt controllers ------------------------------------------------------------------

inline constexpr uint16_t kPicMasterCommand = 0x20;  // its mask register is the next port
inline constexpr uint16_t kPicSlaveCommand = 0xA0;
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;

// ---- Flow control bytes and the receive ring -----------------------------------------------

inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;
inline constexpr uint16_t kRxRingSize = 1024;

// ---- Driver state ---------------------------------------------------------------------------

extern uint16_t uart_base;     // I/O base port of the UART; 0 while no port was chosen
extern int16_t irq_is_high;    // 1 when the IRQ is served by the second controller
extern uint16_t pic_port;      // command port of that controller (0x20 or 0xA0)
extern uint16_t irq_mask_bit;  // the IRQ's bit in the controller's mask register
extern uint16_t com_vector;    // the interrupt vector the driver hooks
extern pc::InterruptHandler old_com_vector;  // that vector's handler before the install
extern std::array<uint8_t, kRxRingSize> rx_ring;
extern volatile uint16_t rx_head;       // next slot com_isr writes
extern volatile uint16_t rx_tail;       // next slot com_getc reads
extern int16_t xon_xoff_flow;           // XON/XOFF from the caller honoured when exactly 1
extern volatile int16_t xoff_received;  // 1 after the caller sent XOFF
extern int16_t cts_flow;                // CTS flow control honoured when exactly 1

// Puts the driver state back to its load-time values (tests).
void com_reset_state();

// ---- Installation and line set-up -----------------------------------------------------------

void com_install(int16_t port);  // 1..4 selects COM1..COM4; anything else does nothing
void com_remove();
void com_set_port(int32_t rate, int16_t data_bits, int16_t parity, int16_t stop_bits);
void com_set_baud(int32_t rate);
void com_set_line(int16_t data_bits, int16_t parity,
                  int16_t stop_bits);  // parity 0/1/2: none/even/odd
void com_set_fifo(int16_t level);      // 1, 4, 8 or 14; anything else turns the FIFO off

// ---- Receive --------------------------------------------------------------------------------

void com_isr();            // the UART's interrupt handler, installed on com_vector
int16_t com_getc();        // the next byte 0..255, or -1 when nothing is waiting
int16_t com_char_ready();  // 1 when a byte is waiting

// ---- Transmit and modem lines ---------------------------------------------------------------

// Sends the low byte of c after CTS, the caller's XON (an XOFF is honoured for the time-out's
// budget at most) and an empty transmit register; returns c, or 0 when the time-out ran out
// and nothing was sent.
int16_t com_putc(int16_t c);
// Sends the bytes one after another, each as com_putc sends it (a byte whose time-out ran out
// is dropped and the next one tried).
void com_write(const uint8_t* bytes, size_t length);
int16_t com_carrier();  // 1 when carrier detect is present
void com_set_dtr(int16_t on);

// ---- Modem hang-up --------------------------------------------------------------------------

// Sends a modem command: "~" pauses 500 ms, "^x" sends x - 64, other characters are sent as
// they are; every step but a pause is followed by 50 ms.
void com_send_modem_string(const char* s);
// Drops the caller's line: DTR first, then the hang-up string if the modem kept the call.
void door_hang_up();
