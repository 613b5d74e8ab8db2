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

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

// Bytes between a line and its UART: one side appends, the other takes from the front. Full
// at its limit, where the side that appends holds its byte back.
class ByteQueue {
  public:
    static constexpr size_t kUnbounded = ~size_t(0);

    size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return bytes_.size() == start_; }
    bool full() const { return size() >= limit_; }
    size_t room() const { return full() ? 0 : limit_ - size(); }
    // Room for a byte with nothing else to do: the UART's one comparison for THR. Not while
    // the line wants waking, which the UART's slower path sees to first.
    bool takes_at_once() const { return bytes_.size() < stop_; }
    // Set by a line whose wire is quiet: the first byte appended then asks for the host's
    // service at the next boundary, so that a lone byte (a key's echo) leaves at once.
    bool wants_wake() const { return wants_wake_; }
    void set_wants_wake(bool on) {
        wants_wake_ = on;
        restop();
    }
    void set_limit(size_t limit) {
        limit_ = limit;
        restop();
    }

    void push(uint8_t byte) { bytes_.push_back(byte); }
    void push(std::span<const uint8_t> bytes) {
        if (start_ != 0 && start_ >= bytes_.size() / 2) compact();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    uint8_t pop() {
        const uint8_t byte = bytes_[start_++];
        if (start_ == bytes_.size())
            clear();
        else
            restop();
        return byte;
    }
    std::span<const uint8_t> contents() const { return {bytes_.data() + start_, size()}; }
    void clear() {
        bytes_.clear();
        start_ = 0;
        restop();
    }
    // Every byte held, those taken first: a test's line that never takes keeps them all.
    std::vector<uint8_t>& held() { return bytes_; }

  private:
    void compact() {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
        restop();
    }
    // Where the bytes held reach the limit (none while a wake is wanted), so that
    // takes_at_once() is one comparison.
    void restop() {
        stop_ = wants_wake_ ? 0 : limit_ > kUnbounded - start_ ? kUnbounded : start_ + limit_;
    }

    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
    size_t limit_ = kUnbounded;
    size_t stop_ = kUnbounded;
    bool wants_wake_ = false;
};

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
};

}  // namespace pc
