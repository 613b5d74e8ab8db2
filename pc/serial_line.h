// The wire side of a UART: what a COM port's cable is connected to. Host lines (a telnet
// caller, a pseudo-terminal, a serial device) and test lines derive from it.
//
// The line pushes and the UART keeps state. The line puts what it received in a queue and its
// modem inputs in MSR's bit positions; the UART takes them in at the machine's pump (and
// refills its FIFO from the queue when the program reads RBR). What the UART transmits it
// appends to a bounded queue the line owns and drains, encoding it as the line must (telnet,
// UTF-8). The UART tells the line its outputs (DTR, RTS, the format) when they change. No
// register access calls into the line.
#pragma once

#include <cstdint>

#include "pc/byte_queue.h"

namespace pc {

class SerialLine {
  public:
    // Modem inputs in MSR's bit positions.
    static constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;

    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    virtual ~SerialLine() = default;

    // The UART's modem control outputs, told whenever DTR or RTS changes.
    virtual void set_control(bool dtr, bool rts) = 0;
    // The line format, told whenever the divisor latch or LCR changes (a serial device uses it).
    virtual void set_format(uint16_t divisor, uint8_t lcr) {
        (void)divisor;
        (void)lcr;
    }
    // At the machine's pump, just before the UART takes in the line's news: a line whose
    // state is its own to set (a test's) pushes it here. A host line pushes from its own pump,
    // which the host's service runs before the machine pumps.
    virtual void update() {}

    // What the line pushed.
    ByteQueue& received() { return received_; }
    ByteQueue& transmitted() { return transmitted_; }
    uint8_t modem_inputs() const { return modem_; }
    bool cts() const { return modem_ & kCts; }
    bool dsr() const { return modem_ & kDsr; }
    bool dcd() const { return modem_ & kDcd; }
    bool ri() const { return modem_ & kRi; }

    // Whether the line models a wire's character times (a test's line): the UART's character
    // time-out then runs on the clock. A host's line has none (a socket, a pseudo-terminal, a
    // serial device the host has read): what it received is all there, so once its queue is
    // empty the time-out's condition, no byte for four character times, already holds.
    bool models_wire() const { return models_wire_; }

    // Takes the next received byte: the UART refilling its FIFO, or a test of the line. The
    // last one taken brings the modem inputs the line set for after it.
    bool receive(uint8_t& byte) {
        if (received_.empty()) return false;
        byte = received_.pop();
        if (received_.empty()) modem_ = modem_once_taken_;
        return true;
    }
    // The UART's side of the transmit queue, for a test of the line.
    bool ready_to_send() const { return !transmitted_.full(); }
    void send(uint8_t byte) { transmitted_.push(byte); }

  protected:
    void set_models_wire(bool on) { models_wire_ = on; }
    void set_modem_inputs(uint8_t bits) { modem_ = modem_once_taken_ = bits; }
    // `now` while received bytes wait, `once_taken` from the last one on: a caller's last
    // bytes before he hung up come before the carrier goes.
    void set_modem_inputs(uint8_t now, uint8_t once_taken) {
        modem_once_taken_ = once_taken;
        modem_ = received_.empty() ? once_taken : now;
    }

  private:
    ByteQueue received_;
    ByteQueue transmitted_;
    uint8_t modem_ = kCts | kDsr;  // ready, no call
    uint8_t modem_once_taken_ = kCts | kDsr;
    bool models_wire_ = false;
};

}  // namespace pc
