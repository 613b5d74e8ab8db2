// The 16550A UART of a COM port: the standard register map with the divisor latch, 16-byte
// receive FIFO with trigger levels and the character time-out, the interrupt identification by
// priority, the modem control and status registers, and the scratch register. The IRQ output
// reaches the interrupt controller only while MCR OUT2 is set.
//
// The wire side is a SerialLine, which pushes: at the machine's pump the UART takes received
// bytes from the line's queue into free FIFO room (the line keeps what the program cannot take
// yet, and a read of RBR refills from it) and the line's modem inputs into MSR. A register
// read returns the chip's state and never calls the line. The transmitter appends its bytes
// to the line's bounded transmit queue; a byte the queue has no room for waits in THR (or the
// transmit FIFO), THRE clear, until a pump finds room. No wire time is modelled on the
// transmit side. On the receive side the character time-out runs on the clock for a line that
// models its wire (a test's), and holds at once when a host's line has nothing more to give.
// Without a line the modem is ready (CTS, DSR), there is no call (no DCD) and transmitted
// bytes are discarded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/byte_queue.h"
#include "pc/poll_meter.h"
#include "pc/port_bus.h"

namespace pc {

class SerialLine;

class Uart16550 final : public PortDevice {
  public:
    using Micros = std::chrono::microseconds;

    // What the UART needs of the machine around it: plain functions given the context, since
    // every register access may call them. A null function is not called.
    struct Wiring {
        void* context = nullptr;
        void (*irq)(void* context, bool level) = nullptr;  // the IRQ output (gated by OUT2) changed
        Micros (*now)(void* context) = nullptr;  // the machine's clock, for the character time-out
        // Told of every status read (LSR, MSR, IIR): one that gave the same value as the last
        // finds nothing; a changed status, a received byte read or a byte written is news.
        PollMeter* polls = nullptr;
        // A byte was written for a quiet line (its transmit queue wants waking): the host is
        // to write the line once the program's burst of output ends.
        void (*ask_host_service)(void* context) = nullptr;
    };

    explicit Uart16550(uint16_t base);
    Uart16550(const Uart16550&) = delete;  // its poll meter may be its own
    Uart16550& operator=(const Uart16550&) = delete;

    void wire(Wiring wiring);
    void attach(SerialLine* line);  // null detaches
    SerialLine* line() const { return line_; }
    uint16_t base() const { return base_; }

    uint8_t port_read(uint16_t port) override { return read_register(port - base_); }
    void port_write(uint16_t port, uint8_t value) override { write_register(port - base_, value); }

    // The registers, one test each, in the order a serial driver uses them for every byte it
    // sends (MCR, MSR, LSR, THR): inline in the caller, where a chain of tests costs less
    // than a jump table. The rest go out of line from here.
    [[gnu::always_inline]] uint8_t read_register(int offset) {
        const int reg = offset & 7;
        if (reg == kMcr) return mcr_;
        if (reg == kMsr) return read_msr();
        if (reg == kLsr) return read_lsr();
        if (reg == kRbr) return read_rbr();                                         // or DLL
        if (reg == kIer) return (lcr_ & kLcrDlab) ? uint8_t(divisor_ >> 8) : ier_;  // or DLM
        if (reg == kIir) return read_iir();
        if (reg == kLcr) return lcr_;
        return scr_;
    }
    [[gnu::always_inline]] void write_register(int offset, uint8_t value) {
        const int reg = offset & 7;
        if (reg == kMcr) {
            // The same value again changes nothing (the serial driver raises DTR, RTS and
            // OUT2 before every byte it sends); one with bits MCR does not hold goes the long
            // way.
            if (value != mcr_) [[unlikely]]
                write_mcr(value);
        } else if (reg == kThr) {  // or DLL
            write_thr(value);
        } else if (reg == kIer) {  // or DLM
            write_ier(value);
        } else if (reg == kFcr) {
            write_fcr(value);
        } else if (reg == kLcr) {
            write_lcr(value);
        } else if (reg == kScr) {
            scr_ = value;
        }
        // LSR and MSR: factory test registers, not written by software
    }

    // Takes the line's news in: received bytes into free room, held bytes out while the
    // transmit queue has room, modem input changes, a time-out that came due. True when
    // anything changed.
    bool pump();
    // When the character time-out will come due, if bytes wait for it.
    std::optional<Micros> next_deadline() const;

    // The wire side as the program set it.
    bool irq() const { return irq_level_; }
    bool dtr() const { return (mcr_ & kMcrDtr) != 0; }
    bool rts() const { return (mcr_ & kMcrRts) != 0; }
    bool out1() const { return (mcr_ & kMcrOut1) != 0; }
    bool out2() const { return (mcr_ & kMcrOut2) != 0; }
    bool loopback() const { return (mcr_ & kMcrLoop) != 0; }
    uint16_t divisor() const { return divisor_; }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    bool fifo_enabled() const { return (fcr_ & kFcrEnable) != 0; }
    int trigger_level() const;
    size_t rx_count() const { return rx_count_; }
    size_t tx_waiting() const { return tx_count_; }
    // One character's time on the wire at the programmed rate and format.
    Micros character_time() const;

    // Register offsets.
    static constexpr int kRbr = 0, kThr = 0, kDll = 0, kIer = 1, kDlm = 1, kIir = 2, kFcr = 2;
    static constexpr int kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

    // IER
    static constexpr uint8_t kIerReceived = 0x01;
    static constexpr uint8_t kIerThrEmpty = 0x02;
    static constexpr uint8_t kIerLineStatus = 0x04;
    static constexpr uint8_t kIerModemStatus = 0x08;
    static constexpr uint8_t kIerSources = 0x0F;  // the four enable bits IER holds
    // IIR
    static constexpr uint8_t kIirNone = 0x01;
    static constexpr uint8_t kIirModemStatus = 0x00;
    static constexpr uint8_t kIirThrEmpty = 0x02;
    static constexpr uint8_t kIirReceived = 0x04;
    static constexpr uint8_t kIirLineStatus = 0x06;
    static constexpr uint8_t kIirTimeout = 0x0C;
    static constexpr uint8_t kIirFifos = 0xC0;
    static constexpr uint8_t kIirId = 0x0F;  // the identification, without the FIFO bits
    // FCR
    static constexpr uint8_t kFcrEnable = 0x01;
    static constexpr uint8_t kFcrClearRx = 0x02;
    static constexpr uint8_t kFcrClearTx = 0x04;
    static constexpr uint8_t kFcrTrigger = 0xC0;
    // LCR
    static constexpr uint8_t kLcrWordLength = 0x03;
    static constexpr uint8_t kLcrStopBits = 0x04;
    static constexpr uint8_t kLcrParity = 0x08;
    static constexpr uint8_t kLcrDlab = 0x80;
    // MCR
    static constexpr uint8_t kMcrDtr = 0x01;
    static constexpr uint8_t kMcrRts = 0x02;
    static constexpr uint8_t kMcrOut1 = 0x04;
    static constexpr uint8_t kMcrOut2 = 0x08;
    static constexpr uint8_t kMcrLoop = 0x10;
    static constexpr uint8_t kMcrBits = 0x1F;  // the five bits MCR holds
    // LSR
    static constexpr uint8_t kLsrDataReady = 0x01;
    static constexpr uint8_t kLsrOverrun = 0x02;
    static constexpr uint8_t kLsrThrEmpty = 0x20;
    static constexpr uint8_t kLsrTxEmpty = 0x40;
    static constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
    // MSR
    static constexpr uint8_t kMsrDeltaCts = 0x01;
    static constexpr uint8_t kMsrDeltaDsr = 0x02;
    static constexpr uint8_t kMsrTrailingRi = 0x04;
    static constexpr uint8_t kMsrDeltaDcd = 0x08;
    static constexpr uint8_t kMsrDeltas = 0x0F;
    static constexpr uint8_t kMsrCts = 0x10;
    static constexpr uint8_t kMsrDsr = 0x20;
    static constexpr uint8_t kMsrRi = 0x40;
    static constexpr uint8_t kMsrDcd = 0x80;
    static constexpr uint8_t kMsrLines = kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;

    static constexpr uint32_t kClockHz = 115200;  // the divisor latch divides this
    static constexpr size_t kFifoSize = 16;

  private:
    Micros now() const;
    size_t rx_capacity() const { return fifo_enabled() ? kFifoSize : 1; }
    void rx_push(uint8_t byte);
    void rx_clear();
    bool fill_from_line();      // takes received bytes while the FIFO has room
    bool flush_to_line();       // hands held bytes over while the transmit queue has room
    bool sample_modem_lines();  // updates MSR's line bits and deltas
    void update_outputs(bool force = false);  // DTR and RTS to the line
    void update_format(bool force = false);   // divisor and LCR to the line
    void update_direct();                     // where THR's bytes go straight
    bool line_drained() const;
    bool wire_still() const;  // nothing for a pump to take in
    bool timeout_due() const;
    // A load and a compare when the status is the same as last time.
    [[gnu::always_inline]] void report_poll(int which, uint8_t value) {
        uint8_t& last = last_polled_[size_t(which)];
        if (value == last) [[likely]] {
            polls_->found_nothing();
            return;
        }
        last = value;
        polls_->news();
    }
    void polled(bool news) {
        if (news)
            polls_->news();
        else
            polls_->found_nothing();
    }

    // ---- Registers ----
    uint8_t read_rbr();  // or DLL
    uint8_t read_iir();
    // LSR: the errors latched, data ready, THR (and the transmitter) empty. Reading clears the
    // errors; with bytes waiting the interrupt is recomputed, their time-out coming due with
    // time alone. Inline only the read that changes nothing and finds what the last found.
    [[gnu::always_inline]] uint8_t read_lsr() {
        const uint8_t value = lsr_;
        if ((value & (kLsrDataReady | kLsrErrors)) || value != last_polled_[kPolledLsr])
            [[unlikely]]
            return read_lsr_otherwise();
        polls_->found_nothing();
        return value;
    }
    uint8_t read_lsr_otherwise();
    // MSR: the modem inputs as last taken in, and their deltas, which reading clears.
    [[gnu::always_inline]] uint8_t read_msr() {
        const uint8_t value = msr_;
        if (!reads_change_nothing_ || value != last_polled_[kPolledMsr]) [[unlikely]]
            return read_msr_otherwise();
        polls_->found_nothing();
        return value;
    }
    uint8_t read_msr_otherwise();
    // THR: straight into the line's transmit queue while it has room and nothing else is to
    // be done (at_once_). Writing THR clears the THRE source and the byte leaving raises it
    // again: with that interrupt off the interrupt state stays.
    [[gnu::always_inline]] void write_thr(uint8_t byte) {  // or DLL
        if (at_once_->push_at_once(byte)) [[likely]] {
            polled(true);
            thr_ipending_ = true;
            return;
        }
        write_thr_otherwise(byte);
    }
    // DLL, looped back, no line, bytes held, the THRE interrupt on, or a quiet line.
    void write_thr_otherwise(uint8_t byte);
    void write_divisor(uint16_t divisor);  // DLL and DLM
    void write_ier(uint8_t value);         // or DLM
    void write_fcr(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);  // a value other than MCR's

    enum Polled { kPolledLsr, kPolledMsr, kPolledIir };
    size_t tx_capacity() const { return fifo_enabled() ? kFifoSize : 1; }
    void tx_clear() {
        tx_head_ = 0;
        tx_count_ = 0;
    }
    // Computes LSR, and IIR from IER and the latched sources by priority, and sets the IRQ
    // output; and what the inline register paths test. Every change of state ends here before
    // the next register access. Inline for the
    // common case of no enabled source pending (the program sends, nothing arrives).
    void update_irq() {
        lsr_ = uint8_t(lsr_errors_ | (rx_count_ > 0 ? kLsrDataReady : 0) |
                       (tx_count_ == 0 ? kLsrThrEmpty | kLsrTxEmpty : 0));
        reads_change_nothing_ = rx_count_ == 0 && lsr_errors_ == 0 && !(msr_ & kMsrDeltas);
        at_once_ = direct_ && tx_count_ == 0 && !(lcr_ & kLcrDlab) && !(ier_ & kIerThrEmpty)
                       ? direct_
                       : &no_room_;
        const bool pending = ((ier_ & kIerReceived) && rx_count_ > 0) ||
                             ((ier_ & kIerThrEmpty) && thr_ipending_) ||
                             ((ier_ & kIerLineStatus) && (lsr_errors_ & kLsrErrors)) ||
                             ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas));
        if (pending)
            rank_irq();
        else
            set_iir(kIirNone);
    }
    void rank_irq();
    void set_iir(uint8_t id) {
        iir_ = uint8_t(id | (fifo_enabled() ? kIirFifos : 0));
        const bool level = id != kIirNone && out2();
        if (level != irq_level_) [[unlikely]]
            set_irq_level(level);
    }
    void set_irq_level(bool level);

    uint16_t base_;
    SerialLine* line_ = nullptr;
    ByteQueue* direct_ = nullptr;  // the line's transmit queue, unless looped back
    // Where THR's bytes go at once: direct_ while nothing is held and a byte written changes
    // nothing else (DLAB clear, the THRE interrupt off), otherwise a queue with no room. Kept
    // by update_irq.
    ByteQueue no_room_;
    ByteQueue* at_once_ = &no_room_;
    // No received byte, latched error or modem delta waits, so that a status read changes no
    // state. Kept by update_irq.
    bool reads_change_nothing_ = false;
    Wiring wiring_;
    // Where polls are told: the wiring's meter, or without one a meter of the UART's own
    // that only starts again, so that a status read needs no test for it.
    PollMeter own_polls_;
    PollMeter* polls_ = &own_polls_;

    std::array<uint8_t, kFifoSize> rx_{};  // receive FIFO (ring); rx_[rx_head_] is the oldest
    size_t rx_head_ = 0;
    size_t rx_count_ = 0;
    uint8_t rbr_ = 0;  // the last byte read, which an empty RBR reads again
    // Time of the last byte received or read: the character time-out runs from it.
    Micros rx_last_{0};

    // Bytes written to THR that the line has not taken yet (back-pressure): one without the
    // FIFO, up to 16 with it. THRE and TEMT are set while it is empty.
    std::array<uint8_t, kFifoSize> tx_{};  // ring; tx_[tx_head_] is the oldest
    size_t tx_head_ = 0;
    size_t tx_count_ = 0;
    bool thr_ipending_ = false;  // the THRE interrupt source, cleared by reading IIR or writing THR
    uint8_t ier_ = 0;
    uint8_t iir_ = kIirNone;
    uint8_t fcr_ = 0;
    uint8_t lcr_ = 0x03;  // 8 data bits, 1 stop bit, no parity
    uint8_t mcr_ = 0;
    uint8_t lsr_errors_ = 0;  // latched until LSR is read
    uint8_t lsr_ = kLsrThrEmpty | kLsrTxEmpty;
    uint8_t msr_ = 0;
    uint8_t scr_ = 0;
    uint16_t divisor_ = 12;  // 9600 bit/s
    bool irq_level_ = false;
    bool wire_dtr_ = false, wire_rts_ = false;  // what the line was last told
    uint16_t wire_divisor_ = 0;
    uint8_t wire_lcr_ = 0;
    std::array<uint8_t, 3> last_polled_{};  // last LSR, MSR and IIR values read
};

}  // namespace pc
