// A line on descriptors: a socket, a pipe pair, a terminal or a pseudo-terminal's master.
// Bytes cross both ways in order, at every pump: the door's bytes leave the transmit queue
// encoded by the line's stages (host/lines/codec.h: telnet, UTF-8) and are written, and the
// receive queue reads from the descriptor, decoded by the stages, only while it has room, so
// a caller who types ahead waits in the kernel, never lost. The stages' answers (telnet's) are
// bounded the same way: while kReplyLimit of them wait unwritten behind a caller who does not
// read, nothing more is read. While a stage cannot carry the door's bytes yet (a handshake),
// they wait in the transmit queue. The call ends when
// the other side closes, on a read or write error, on the hang-up signal, or when the door
// drops DTR; the line then reports no carrier and drops what the door still sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/lines/codec.h"
#include "host/lines/line.h"
#include "host/lines/line_terminal.h"

namespace host {

class FdLine : public Line {
  public:
    struct Options {
        int in_fd = -1;
        int out_fd = -1;                  // may be in_fd
        bool owns_fds = false;            // finish() closes them
        bool raw_terminal = true;         // a terminal goes into raw mode for the call
        bool hang_up_on_dtr_drop = true;  // dropping DTR ends the call, as a modem would
        size_t transmit_limit = 16384;    // bytes queued before the door is held
    };

    // Bytes the receive queue holds at most; the rest stays in the kernel.
    static constexpr size_t kReceiveLimit = 4096;
    // Bytes of answers (queue_raw) written to the wire at most while the caller takes none.
    static constexpr size_t kReplyLimit = 4096;

    // codecs: the line's stages, the door's end first; none for raw bytes. What they send as
    // the call starts waits for the first pump, and leaves with the door's first bytes.
    explicit FdLine(const Options& options, Codecs codecs = {});
    ~FdLine() override;
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    // Whether the call is up (the hang-up signal aside).
    bool connected() const { return up_; }

    void set_control(bool dtr, bool rts) override;

    void add_poll_fds(std::vector<pollfd>& fds) override;
    void pump() override;
    // The door's bytes written, nothing read (the call's end is the pump's to see).
    void write_out() override;
    void finish() override;

    const CodecChain& codecs() const { return codecs_; }

  protected:
    // Whether bytes may go to the descriptor now (a serial device holds them while CTS is low).
    virtual bool transmit_allowed() { return true; }
    // The modem inputs other than the call itself (a serial device reads them).
    virtual uint8_t modem_lines() { return kCts | kDsr | kDcd; }

    // The modem inputs pushed to the UART: the carrier goes after the caller's last bytes.
    void publish_modem();
    // The call is over: nothing more is read or written.
    void end_call();
    // The door hung up: what can still go without waiting goes, then the connection is shut.
    void hang_up();
    size_t wire_pending() const { return wire_.size() - wire_start_; }
    void flush();
    int in_fd() const { return options_.in_fd; }
    int out_fd() const { return options_.out_fd; }

  private:
    // The door's bytes from the transmit queue, encoded, onto what the descriptor is written
    // from, while that has room for them.
    void take_transmitted();
    // The door's bytes onto the wire after what waits there, and written: in one write when
    // they fit, else the rest once the write made room.
    void write_transmitted();
    // Bytes read from the descriptor, decoded into the receive queue; the stages' answers
    // queued for the wire after the door's bytes so far.
    void take_input(std::span<const uint8_t> in);
    void queue_raw(std::span<const uint8_t> bytes);
    void send_finish();
    void fill();
    // Whether input waits because the caller has not taken the answers already owed.
    bool replies_held() const { return replies_end_ > wire_start_ + kReplyLimit; }
    bool stopped() const { return !up_ || line_hang_up_signalled(); }

    Options options_;
    CodecChain codecs_;
    std::vector<uint8_t> data_, reply_;  // take_input's, kept for their capacity
    bool socket_ = false;  // send/recv with MSG_NOSIGNAL; otherwise read/write, non-blocking
    bool up_ = true;
    bool finished_ = false;
    bool dtr_ = false;
    DescriptorModes modes_;
    std::vector<uint8_t> wire_;       // encoded bytes for the descriptor
    size_t wire_start_ = 0;           // bytes of wire_ already written
    size_t replies_end_ = 0;          // where in wire_ the last answer queued ends
    bool hang_up_seen_ = false;       // the hang-up signal as pump() last saw it
    bool urgent_inline_set_ = false;  // SO_OOBINLINE set for the call, to be put back
};

}  // namespace host
