// The 16550A UART of a COM port: the standard register map with the divisor latch, 16-byte
// receive FIFO with trigger levels and the character time-out, the interrupt identification by
// priority, the modem control and status registers, and the scratch register. The IRQ output
// reaches the interrupt controller only while MCR OUT2 is set.
//
// The wire side is a SerialLine. Received bytes are pulled from the line only while the FIFO
// (or, with the FIFO off, the single receive buffer) has room, so the line keeps what the
// program cannot take yet. The transmitter hands its bytes to the line while the line is
// ready to send; a byte the line does not take yet waits in THR (or the transmit FIFO) and THRE
// stays clear until the line took it. No wire time is modelled: the line takes bytes at once.
// Without a line the modem is ready (CTS, DSR), there is no call (no DCD) and transmitted bytes are
// discarded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/poll_meter.h"
#include "pc/port_bus.h"
#include "pc/serial_line.h"

namespace pc {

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
    uint8_t read(int offset);
    void write(int offset, uint8_t value);
    // read() and write() for the port services: the registers a serial driver reads and
    // writes for every byte it sends (MCR, LSR, MSR, THR) are handled here, inlined into the
    // caller: out of line, the call and its frame were a large share of each access.
    [[gnu::always_inline]] uint8_t read_register(int offset) {
        switch (offset & 7) {
            case kLsr:
                return read_lsr();
            case kMsr:
                return read_msr();
            case kMcr:
                return mcr_;
            default:
                return read(offset);
        }
    }
    [[gnu::always_inline]] void write_register(int offset, uint8_t value) {
        switch (offset & 7) {
            case kThr: {
                if (lcr_ & kLcrDlab) break;
                const bool direct = transmit(value);
                polled(true);
                // Settled, a byte the line took at once changes only the THRE source (cleared
                // and raised again): with that interrupt off the interrupt state stays.
                if (!direct || !settled() || (ier_ & kIerThrEmpty)) update_irq();
                return;
            }
            case kMcr:
                // The same value again changes nothing (the serial driver raises DTR, RTS
                // and OUT2 before every byte it sends).
                if ((value & 0x1F) == mcr_) return;
                break;
            default:
                break;
        }
        write(offset, value);
    }

    // Moves the wire's news in: received bytes into free room, a held byte out when the line
    // takes it, modem line changes, a time-out that came due. True when anything changed.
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
    uint8_t ier() const { return ier_; }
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
    // IIR
    static constexpr uint8_t kIirNone = 0x01;
    static constexpr uint8_t kIirModemStatus = 0x00;
    static constexpr uint8_t kIirThrEmpty = 0x02;
    static constexpr uint8_t kIirReceived = 0x04;
    static constexpr uint8_t kIirLineStatus = 0x06;
    static constexpr uint8_t kIirTimeout = 0x0C;
    static constexpr uint8_t kIirFifos = 0xC0;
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

    static constexpr uint32_t kClockHz = 115200;  // the divisor latch divides this
    static constexpr size_t kFifoSize = 16;

  private:
    Micros now() const;
    size_t rx_capacity() const { return fifo_enabled() ? kFifoSize : 1; }
    void rx_push(uint8_t byte);
    void rx_clear();
    bool fill_from_line();      // pulls bytes while there is room
    bool flush_to_line();       // hands a held byte over when the line takes it
    bool sample_modem_lines();  // updates MSR's line bits and deltas
    // True when the byte went straight to the line.
    bool transmit(uint8_t byte) {
        thr_ipending_ = false;
        // With nothing held, the byte goes straight to a line that takes it: into the line's
        // transmit window where it is open, else by a call.
        if (line_ && !loopback() && tx_count_ == 0 && (line_->take(byte) || line_->offer(byte)))
            [[likely]] {
            thr_ipending_ = true;
            return true;
        }
        transmit_otherwise(byte);
        return false;
    }
    void transmit_otherwise(uint8_t byte);    // looped back, no line, or held
    void update_outputs(bool force = false);  // DTR and RTS to the line
    void update_format(bool force = false);   // divisor and LCR to the line
    bool timeout_due() const;
    void report_poll(int which, uint8_t value) {
        const bool news = value != last_polled_[size_t(which)];
        last_polled_[size_t(which)] = value;
        polled(news);
    }
    void polled(bool news) {
        if (news)
            polls_->news();
        else
            polls_->found_nothing();
    }
    // Settled, the status registers read what they last did: THR empty, and MSR's lines
    // without deltas, as long as the line's change count has not moved.
    bool settled() const { return *watched_count_ == settled_at_; }
    uint8_t read_lsr() {
        if (settled()) [[likely]] {
            report_poll(kPolledLsr, kLsrThrEmpty | kLsrTxEmpty);
            return kLsrThrEmpty | kLsrTxEmpty;
        }
        return read_lsr_unsettled();
    }
    uint8_t read_msr() {
        if (settled()) [[likely]] {
            report_poll(kPolledMsr, msr_);
            return msr_;
        }
        return read_msr_unsettled();
    }
    uint8_t read_lsr_unsettled();
    uint8_t read_msr_unsettled();
    // For a line that counts its changes: takes what it has (received bytes, modem inputs)
    // when the count moved since the UART last asked. True when the line's state is in hand
    // that way; false for a line that must be asked at each read.
    bool line_synced() {
        if (!line_->counts_changes()) return false;
        if (line_->changes() != seen_changes_) [[unlikely]]
            sync_line();
        return true;
    }
    void sync_line();
    enum Polled { kPolledLsr, kPolledMsr, kPolledIir };
    size_t tx_capacity() const { return fifo_enabled() ? kFifoSize : 1; }
    void tx_clear() {
        tx_head_ = 0;
        tx_count_ = 0;
    }
    // Computes IIR from IER and the latched sources by priority and sets the IRQ output, and
    // whether the status is settled. Every change of state ends here before the next register
    // access. Inline for the common case of no enabled source pending (the program sends,
    // nothing arrives).
    void update_irq() {
        const bool at_rest = line_ && !loopback() && line_->counts_changes() && tx_count_ == 0 &&
                             rx_count_ == 0 && lsr_errors_ == 0 && !(msr_ & kMsrDeltas);
        settled_at_ = at_rest ? seen_changes_ : kUnsettled;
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
    Wiring wiring_;
    // Where polls are told: the wiring's meter, or without one a meter of the UART's own
    // that tells no one, so that a status read needs no test for it.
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
    uint8_t msr_ = 0;
    uint8_t scr_ = 0;
    uint16_t divisor_ = 12;  // 9600 bit/s
    bool irq_level_ = false;
    // Settled: a line that counts its changes, not in loopback, with nothing held, received or
    // latched (errors, modem deltas), so that the status reads have nothing to take in or
    // clear. Then settled_at_ is the line's count seen then, else a value no count takes.
    static constexpr uint64_t kUnsettled = ~uint64_t(0);
    static constexpr uint32_t kNoCount = 0;
    uint64_t settled_at_ = kUnsettled;
    const uint32_t* watched_count_ = &kNoCount;  // the line's change count
    bool wire_dtr_ = false, wire_rts_ = false;   // what the line was last told
    uint32_t seen_changes_ = 0;                  // the line's change count when last asked
    uint16_t wire_divisor_ = 0;
    uint8_t wire_lcr_ = 0;
    std::array<uint8_t, 3> last_polled_{};  // last LSR, MSR and IIR values read
};

}  // namespace pc
