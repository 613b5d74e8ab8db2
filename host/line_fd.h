// A line on descriptors: a socket, a pipe pair, a terminal or a pseudo-terminal's master.
// Bytes cross both ways in order; the receive buffer reads from the descriptor only while it
// has room, so a caller who types ahead waits in the kernel, never lost. The call ends when
// the other side closes, on a read or write error, on the hang-up signal, or when the door
// drops DTR; the line then reports no carrier and drops what the door still sends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "host/line.h"
#include "host/line_terminal.h"

namespace host {

class FdLine : public Line {
  public:
    struct Options {
        int in_fd = -1;
        int out_fd = -1;                  // may be in_fd
        bool owns_fds = false;            // finish() closes them
        bool raw_terminal = true;         // a terminal goes into raw mode for the call
        bool hang_up_on_dtr_drop = true;  // dropping DTR ends the call, as a modem would
        size_t transmit_limit = 16384;    // bytes buffered before the door is held
    };

    // Bytes the receive buffer holds at most; the rest stays in the kernel.
    static constexpr size_t kReceiveLimit = 4096;
    // A byte is written at once when nothing was written for this long (a key's echo leaves
    // without delay); within a burst, bytes are written together once they reach this size
    // or this much time has passed since the last write, and whatever is left at every pump.
    static constexpr size_t kFlushSize = 4096;
    static constexpr std::chrono::microseconds kFlushDelay{1000};
    static constexpr int kClockEvery = 64;

    explicit FdLine(const Options& options);
    ~FdLine() override;
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    // Whether the call is up (the hang-up signal aside).
    bool connected() const { return up_; }

    bool cts() override { return true; }
    bool dsr() override { return true; }
    bool dcd() override;
    uint8_t modem_status() override { return kCts | kDsr | (FdLine::dcd() ? kDcd : 0); }
    void set_control(bool dtr, bool rts) override;
    bool receive(uint8_t& byte) override;
    bool ready_to_send() override;
    void send(uint8_t byte) override;
    bool offer(uint8_t byte) override;

    void add_poll_fds(std::vector<pollfd>& fds) override;
    void pump() override;
    void finish() override;

  protected:
    // Turns bytes read from the descriptor into the caller's bytes (telnet removes its
    // commands here). At most as many bytes come out as go in.
    virtual void take_input(std::span<const uint8_t> in);
    // Queues one of the door's bytes for the descriptor: as it is, or through encode() for
    // the one byte a subclass encodes (telnet doubles 0xFF).
    void put_output(uint8_t byte) {
        if (int(byte) == encoded_byte_) [[unlikely]]
            encode(byte);
        else
            transmit_.push_back(byte);
    }
    virtual void encode(uint8_t byte) { transmit_.push_back(byte); }
    void set_encoded_byte(uint8_t byte) { encoded_byte_ = byte; }
    // Whether bytes may go to the descriptor now (a serial device holds them while CTS is low).
    virtual bool transmit_allowed() { return true; }

    // Queues bytes for the descriptor as they are, ahead of nothing: telnet answers.
    void queue_raw(std::span<const uint8_t> bytes);
    void deliver(std::span<const uint8_t> bytes);  // to the receive buffer
    // The call is over: nothing more is read or written.
    void end_call();
    // The door hung up: what can still go without waiting goes, then the connection is shut.
    void hang_up();
    size_t transmit_pending() const { return transmit_.size() - transmit_start_; }
    void flush();
    int in_fd() const { return options_.in_fd; }
    int out_fd() const { return options_.out_fd; }

  private:
    // The UART's bytes in the transmit window (pc::SerialLine::take) count once they are
    // settled: every member that reads or changes the transmit buffer settles first.
    void settle() {
        if (window_next() != nullptr) [[unlikely]]
            settle_window();
    }
    void settle_window();
    // After a byte of the door's was queued: lends the UART the room the next bytes would
    // only be queued in (bytes before the next write or look at the clock, or transmit_limit).
    void open_transmit_window();
    void fill();
    // After a byte of the door's was queued (lone: after a pause): writes when it is time.
    void queued(bool lone);
    bool stopped() const { return !up_ || line_hang_up_signalled(); }

    Options options_;
    bool socket_ = false;  // send/recv with MSG_NOSIGNAL; otherwise read/write, non-blocking
    bool up_ = true;
    bool finished_ = false;
    bool dtr_ = false;
    DescriptorModes modes_;
    std::deque<uint8_t> received_;
    std::vector<uint8_t> transmit_;
    size_t transmit_start_ = 0;  // bytes of transmit_ already written
    size_t window_start_ = 0;    // while the window is open: where it starts in transmit_
    std::chrono::steady_clock::time_point last_write_{};
    int unclocked_ = 0;          // bytes sent since the clock was last looked at
    int encoded_byte_ = -1;      // none
    bool hang_up_seen_ = false;  // the hang-up signal as pump() last saw it
};

}  // namespace host
