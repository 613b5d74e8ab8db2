// A line on a real serial device (serial:DEVICE): the UART's divisor and line control program
// the device's speed and format, DTR and RTS drive its modem lines, and CTS, DSR, DCD and RI
// are read from it. A pseudo-terminal pair (as socat makes them) has no modem lines: its
// CTS, DSR and DCD read as present.
#pragma once

#include <termios.h>

#include <cstdint>

#include "host/lines/line_fd.h"

namespace host {

// The standard speed nearest to 115,200 / divisor (divisor > 0).
speed_t serial_speed(uint16_t divisor);
// The terminal settings for a divisor (0 keeps the speed) and a line control byte: word
// length, stop bits, parity (odd, even, stick), on top of raw mode.
termios serial_mode(termios base, uint16_t divisor, uint8_t lcr);

class SerialDeviceLine : public FdLine {
  public:
    // fd: the device, opened read-write; the line closes it at the end. codecs: as FdLine's.
    explicit SerialDeviceLine(int fd, Codecs codecs = {});
    ~SerialDeviceLine() override;

    void set_control(bool dtr, bool rts) override;
    void set_format(uint16_t divisor, uint8_t lcr) override;
    void pump() override;
    void write_out() override { pump(); }  // CTS is read first

  protected:
    bool transmit_allowed() override { return modem_.cts; }
    uint8_t modem_lines() override;

  private:
    struct ModemStatus {
        bool cts = true;
        bool dsr = true;
        bool dcd = true;
        bool ri = false;
    };
    // Read from the device at every pump.
    void read_modem();

    bool has_modem_lines_ = true;
    ModemStatus modem_;
    bool break_ = false;
};

}  // namespace host
