// A line on a real serial device: its speed and format from the UART, its modem lines read.
#include "host/lines/line_serial.h"

#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace host {

namespace {

// UART line control register bits.
constexpr uint8_t kLcrWordLength = 0x03;  // 0..3: 5..8 data bits
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrParityEnable = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrDlab = 0x80;

constexpr unsigned kUartClockRate = 115200;

constexpr std::array<std::pair<unsigned, speed_t>, 17> kSpeeds = {{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

}  // namespace

speed_t serial_speed(uint16_t divisor) {
    const long rate = kUartClockRate / (divisor ? divisor : 1);
    auto best = kSpeeds.front();
    for (const auto& speed : kSpeeds) {
        if (std::labs(static_cast<long>(speed.first) - rate) <
            std::labs(static_cast<long>(best.first) - rate)) {
            best = speed;
        }
    }
    return best.second;
}

termios serial_mode(termios base, uint16_t divisor, uint8_t lcr) {
    termios mode = raw_mode(base);
    if (divisor != 0) {
        cfsetispeed(&mode, serial_speed(divisor));
        cfsetospeed(&mode, serial_speed(divisor));
    }
    static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    mode.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    mode.c_cflag |= kSizes[lcr & kLcrWordLength] | CREAD | CLOCAL;
    if (lcr & kLcrTwoStopBits) mode.c_cflag |= CSTOPB;
    if (lcr & kLcrParityEnable) {
        mode.c_cflag |= PARENB;
        if (!(lcr & kLcrEvenParity)) mode.c_cflag |= PARODD;
        if (lcr & kLcrStickParity) mode.c_cflag |= CMSPAR;
    }
    return mode;
}

// The device is read in raw mode with CLOCAL, so that reading does not depend on carrier:
// carrier is DCD, read from the modem lines like the UART would.
SerialDeviceLine::SerialDeviceLine(int fd, Codecs codecs)
    : FdLine(Options{.in_fd = fd,
                     .out_fd = fd,
                     .owns_fds = true,
                     .raw_terminal = true,
                     .hang_up_on_dtr_drop = false,
                     .transmit_limit = 64},
             std::move(codecs)) {
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
        mode.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &mode);
    }
    read_modem();
    publish_modem();
}

SerialDeviceLine::~SerialDeviceLine() {
    finish();
}

void SerialDeviceLine::pump() {
    read_modem();
    FdLine::pump();
}

uint8_t SerialDeviceLine::modem_lines() {
    return uint8_t((modem_.cts ? kCts : 0) | (modem_.dsr ? kDsr : 0) | (modem_.ri ? kRi : 0) |
                   (modem_.dcd ? kDcd : 0));
}

void SerialDeviceLine::read_modem() {
    if (!has_modem_lines_ || !connected()) return;
    int bits = 0;
    if (ioctl(in_fd(), TIOCMGET, &bits) != 0) {
        if (errno == ENOTTY || errno == EINVAL) {
            has_modem_lines_ = false;  // a pseudo-terminal: the lines read as present
            modem_ = ModemStatus{};
        } else {
            modem_.dcd = false;  // the device went away
        }
        return;
    }
    modem_.cts = bits & TIOCM_CTS;
    modem_.dsr = bits & TIOCM_DSR;
    modem_.dcd = bits & TIOCM_CAR;
    modem_.ri = bits & TIOCM_RNG;
}

void SerialDeviceLine::set_control(bool dtr, bool rts) {
    if (!connected()) return;
    int raise = 0, lower = 0;
    (dtr ? raise : lower) |= TIOCM_DTR;
    (rts ? raise : lower) |= TIOCM_RTS;
    if (raise) ioctl(in_fd(), TIOCMBIS, &raise);
    if (lower) ioctl(in_fd(), TIOCMBIC, &lower);
}

void SerialDeviceLine::set_format(uint16_t divisor, uint8_t lcr) {
    // While the divisor latch is open the door is still writing the divisor's two bytes:
    // the device is programmed once the latch closes.
    if (!connected() || (lcr & kLcrDlab)) return;
    termios mode{};
    if (tcgetattr(in_fd(), &mode) == 0) {
        mode = serial_mode(mode, divisor, lcr);
        tcsetattr(in_fd(), TCSANOW, &mode);
    }
    const bool send_break = lcr & kLcrBreak;
    if (send_break != break_) {
        break_ = send_break;
        ioctl(in_fd(), send_break ? TIOCSBRK : TIOCCBRK);
    }
}

}  // namespace host
