// The wire side of a UART: what a COM port's cable is connected to. Host lines (a telnet
// caller, a pseudo-terminal, a serial device) and test lines implement it.
#pragma once

#include <csignal>
#include <cstdint>

namespace pc {

class SerialLine {
  public:
    virtual ~SerialLine() = default;

    // Modem status inputs, read whenever the UART recomputes its MSR.
    virtual bool cts() = 0;
    virtual bool dsr() = 0;
    virtual bool dcd() = 0;
    virtual bool ri() { return false; }
    // The four inputs at once, in MSR's bit positions: the UART reads them at every MSR read,
    // so a line that has them at hand answers in one call.
    static constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
    virtual uint8_t modem_status() {
        return uint8_t((cts() ? kCts : 0) | (dsr() ? kDsr : 0) | (ri() ? kRi : 0) |
                       (dcd() ? kDcd : 0));
    }

    // Modem control outputs, called whenever DTR or RTS changes.
    virtual void set_control(bool dtr, bool rts) = 0;

    // Line format, called whenever the divisor latch or LCR changes (a serial device uses it).
    virtual void set_format(uint16_t divisor, uint8_t lcr) {
        (void)divisor;
        (void)lcr;
    }

    // Receive side: the UART takes the next byte only when its FIFO has room, so the line
    // keeps what the UART cannot take yet. False when no byte is waiting.
    virtual bool receive(uint8_t& byte) = 0;

    // Transmit side: whether the line can take one more byte now (false is back-pressure:
    // the transmitter stays busy), and the byte itself.
    virtual bool ready_to_send() = 0;
    virtual void send(uint8_t byte) = 0;
    // Both at once: sends the byte when the line can take it now, else false. The UART hands
    // every byte over this way; a line answers in one call where it can.
    virtual bool offer(uint8_t byte) {
        if (!ready_to_send()) return false;
        send(byte);
        return true;
    }

    // The transmit window: a line may lend the UART room at the end of its transmit buffer,
    // where bytes go without a call while the rules the line applies per byte would only have
    // queued them. take() stores the byte there, or is false when the window is closed or
    // full, when the byte is the one value the line must see itself (telnet's IAC) or once
    // the line's stop flag is set; the UART then hands the byte over by offer(). The line
    // counts the bytes written there before anything else reads or changes its buffer.
    bool take(uint8_t byte) {
        if (window_next_ == window_end_ || int(byte) == window_special_ || *window_stop_)
            return false;
        *window_next_++ = byte;
        return true;
    }

    // A line that counts its changes (bytes received or taken, modem inputs, the end of the
    // call) spares the UART asking it at every status read: the UART asks again only after
    // the count moved. A line that does not (the default) is asked every time.
    bool counts_changes() const { return counts_changes_; }
    uint32_t changes() const { return changes_; }
    // Where the count is kept, for a UART that compares it at every status read.
    const uint32_t* change_count() const { return &changes_; }

  protected:
    // Starting or stopping the count moves it, so that a UART relying on it asks again.
    void set_counts_changes(bool on) {
        if (on != counts_changes_) changed();
        counts_changes_ = on;
    }
    void changed() { ++changes_; }

    // Lends [next, end) to take(), for every byte but `special` (-1: none), while *stop is 0.
    void open_window(uint8_t* next, uint8_t* end, int special,
                     const volatile std::sig_atomic_t* stop) {
        window_next_ = next;
        window_end_ = end;
        window_special_ = special;
        window_stop_ = stop;
    }
    void close_window() { window_next_ = window_end_ = nullptr; }
    // Where the next byte would go: the window's start plus the bytes taken so far.
    uint8_t* window_next() const { return window_next_; }

  private:
    static constexpr std::sig_atomic_t kNeverStopped = 0;

    uint8_t* window_next_ = nullptr;
    uint8_t* window_end_ = nullptr;
    int window_special_ = -1;
    const volatile std::sig_atomic_t* window_stop_ = &kNeverStopped;
    bool counts_changes_ = false;
    uint32_t changes_ = 0;
};

}  // namespace pc
