#include "pc/uart16550.h"

#include "pc/serial_line.h"

namespace pc {

namespace {

constexpr int kTriggerLevels[4] = {1, 4, 8, 14};
constexpr int kTimeoutCharacters = 4;

}  // namespace

Uart16550::Uart16550(uint16_t base) : PortDevice(Kind::uart), base_(base) {
    no_room_.set_limit(0);
    own_polls_.wire(&own_polls_, [](void* meter) { static_cast<PollMeter*>(meter)->restart(); });
    sample_modem_lines();
    msr_ &= uint8_t(~kMsrDeltas);
    update_irq();
}

void Uart16550::wire(Wiring wiring) {
    wiring_ = wiring;
    polls_ = wiring_.polls ? wiring_.polls : &own_polls_;
    if (wiring_.irq) wiring_.irq(wiring_.context, irq_level_);
}

void Uart16550::attach(SerialLine* line) {
    line_ = line;
    update_direct();
    tx_clear();
    if (line_) {
        update_outputs(true);
        update_format(true);
    }
    sample_modem_lines();
    fill_from_line();
    update_irq();
}

void Uart16550::update_direct() {
    direct_ = line_ && !loopback() ? &line_->transmitted() : nullptr;
}

Uart16550::Micros Uart16550::now() const {
    return wiring_.now ? wiring_.now(wiring_.context) : Micros{0};
}

int Uart16550::trigger_level() const {
    return kTriggerLevels[(fcr_ & kFcrTrigger) >> 6];
}

Uart16550::Micros Uart16550::character_time() const {
    // Counted in half bits, for the 1.5 stop bits of a 5-bit word.
    const int data_bits = 5 + (lcr_ & kLcrWordLength);
    const int parity = (lcr_ & kLcrParity) ? 1 : 0;
    const int stop_halves = !(lcr_ & kLcrStopBits) ? 2 : data_bits == 5 ? 3 : 4;
    const int64_t half_bits = 2 * (1 + data_bits + parity) + stop_halves;
    const int64_t divisor = divisor_ ? divisor_ : 0x10000;
    return Micros{half_bits * divisor * 1000000 / (2 * int64_t(kClockHz))};
}

// ---- Receiver ----

void Uart16550::rx_push(uint8_t byte) {
    if (rx_count_ == rx_capacity()) {
        lsr_errors_ |= kLsrOverrun;  // only a looped-back byte can overrun: the line waits
        return;
    }
    rx_[(rx_head_ + rx_count_) % kFifoSize] = byte;
    ++rx_count_;
    rx_last_ = now();
}

void Uart16550::rx_clear() {
    rx_head_ = 0;
    rx_count_ = 0;
}

bool Uart16550::fill_from_line() {
    if (!line_ || loopback()) return false;
    bool any = false;
    uint8_t byte = 0;
    while (rx_count_ < rx_capacity() && line_->receive(byte)) {
        rx_push(byte);
        any = true;
    }
    return any;
}

// A line without a wire that has nothing more to give: no byte will come for four character
// times, which is the time-out's condition.
bool Uart16550::line_drained() const {
    return line_ && !loopback() && !line_->models_wire() && line_->received().empty();
}

bool Uart16550::timeout_due() const {
    return fifo_enabled() && rx_count_ > 0 &&
           (line_drained() || now() - rx_last_ >= kTimeoutCharacters * character_time());
}

std::optional<Uart16550::Micros> Uart16550::next_deadline() const {
    if (!fifo_enabled() || rx_count_ == 0 || int(rx_count_) >= trigger_level()) return {};
    if (line_drained()) return {};  // due already
    const Micros due = rx_last_ + kTimeoutCharacters * character_time();
    if (due <= now()) return {};
    return due;
}

// ---- Transmitter ----

void Uart16550::write_thr_otherwise(uint8_t byte) {
    if (lcr_ & kLcrDlab) {
        write_divisor(uint16_t((divisor_ & 0xFF00) | byte));
        return;
    }
    polled(true);
    thr_ipending_ = false;
    if (loopback()) {
        rx_push(byte);
        thr_ipending_ = true;
    } else if (!line_) {
        thr_ipending_ = true;  // no cable: the byte leaves and is gone
    } else {
        if (direct_ && direct_->wants_wake()) {
            // A byte for a quiet line asks the host to write it once the burst ends.
            direct_->set_wants_wake(false);
            if (wiring_.ask_host_service) wiring_.ask_host_service(wiring_.context);
        }
        // A byte written while THR (or the FIFO) is still full is lost, as on the chip.
        if (tx_count_ < tx_capacity()) {
            tx_[(tx_head_ + tx_count_) % kFifoSize] = byte;
            ++tx_count_;
        }
        flush_to_line();
    }
    update_irq();
}

bool Uart16550::flush_to_line() {
    if (tx_count_ == 0 || !direct_) return false;
    bool sent = false;
    while (tx_count_ > 0 && !direct_->full()) {
        direct_->push(tx_[tx_head_]);
        tx_head_ = (tx_head_ + 1) % kFifoSize;
        --tx_count_;
        sent = true;
    }
    if (sent && tx_count_ == 0) thr_ipending_ = true;
    return sent;
}

// ---- Modem ----

bool Uart16550::sample_modem_lines() {
    uint8_t lines = 0;
    if (loopback()) {
        if (rts()) lines |= kMsrCts;
        if (dtr()) lines |= kMsrDsr;
        if (out1()) lines |= kMsrRi;
        if (out2()) lines |= kMsrDcd;
    } else if (line_) {
        lines = uint8_t(line_->modem_inputs() & kMsrLines);
    } else {
        lines = kMsrCts | kMsrDsr;
    }
    const uint8_t old = msr_ & kMsrLines;
    const uint8_t changed = old ^ lines;
    if (changed == 0) return false;
    uint8_t deltas = msr_ & kMsrDeltas;
    if (changed & kMsrCts) deltas |= kMsrDeltaCts;
    if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
    if ((old & kMsrRi) && !(lines & kMsrRi)) deltas |= kMsrTrailingRi;
    if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
    msr_ = uint8_t(lines | deltas);
    return true;
}

void Uart16550::update_outputs(bool force) {
    // In loopback the modem outputs are held inactive on the wire.
    const bool dtr_out = dtr() && !loopback();
    const bool rts_out = rts() && !loopback();
    if (!force && dtr_out == wire_dtr_ && rts_out == wire_rts_) return;
    wire_dtr_ = dtr_out;
    wire_rts_ = rts_out;
    if (line_) line_->set_control(dtr_out, rts_out);
}

void Uart16550::update_format(bool force) {
    const uint8_t format = lcr_ & uint8_t(~kLcrDlab);
    if (!force && divisor_ == wire_divisor_ && format == wire_lcr_) return;
    wire_divisor_ = divisor_;
    wire_lcr_ = format;
    if (line_) line_->set_format(divisor_, format);
}

// ---- Registers ----

uint8_t Uart16550::read_rbr() {
    if (lcr_ & kLcrDlab) return uint8_t(divisor_);
    const bool had_data = rx_count_ > 0;
    if (had_data) {
        rbr_ = rx_[rx_head_];
        rx_head_ = (rx_head_ + 1) % kFifoSize;
        --rx_count_;
        rx_last_ = now();
    }
    fill_from_line();
    update_irq();
    if (had_data) polled(true);
    return rbr_;
}

uint8_t Uart16550::read_lsr_otherwise() {
    const uint8_t value = lsr_;
    if (value & (kLsrDataReady | kLsrErrors)) {
        lsr_errors_ = 0;
        update_irq();
    }
    report_poll(kPolledLsr, value);
    return value;
}

uint8_t Uart16550::read_msr_otherwise() {
    const uint8_t value = msr_;
    if (!reads_change_nothing_) {
        msr_ &= uint8_t(~kMsrDeltas);
        update_irq();
    }
    report_poll(kPolledMsr, value);
    return value;
}

// Reading IIR while it names THR empty clears that source.
uint8_t Uart16550::read_iir() {
    update_irq();  // a time-out may have come due
    const uint8_t value = iir_;
    if ((value & kIirId) == kIirThrEmpty) {
        thr_ipending_ = false;
        update_irq();
    }
    report_poll(kPolledIir, value);
    return value;
}

void Uart16550::write_divisor(uint16_t divisor) {
    divisor_ = divisor;
    update_format();
    update_irq();
}

void Uart16550::write_ier(uint8_t value) {
    if (lcr_ & kLcrDlab) {
        write_divisor(uint16_t((divisor_ & 0x00FF) | value << 8));
        return;
    }
    const uint8_t old = ier_;
    ier_ = value & kIerSources;
    // Enabling the THRE interrupt while THR is empty raises it at once.
    if (!(old & kIerThrEmpty) && (ier_ & kIerThrEmpty) && tx_count_ == 0) thr_ipending_ = true;
    update_irq();
}

void Uart16550::write_fcr(uint8_t value) {
    const bool was_enabled = fifo_enabled();
    fcr_ = (value & kFcrEnable) ? uint8_t(value & (kFcrEnable | kFcrTrigger)) : 0;
    // Switching the FIFOs on or off clears them, as the clear bits do.
    if (was_enabled != fifo_enabled() || (value & kFcrClearRx)) rx_clear();
    if (was_enabled != fifo_enabled() || (value & kFcrClearTx)) tx_clear();
    fill_from_line();
    update_irq();
}

void Uart16550::write_lcr(uint8_t value) {
    lcr_ = value;
    update_format();
    update_irq();
}

void Uart16550::write_mcr(uint8_t value) {
    if ((value & kMcrBits) == mcr_) return;  // bits MCR does not hold: the same value
    const bool was_loop = loopback();
    mcr_ = value & kMcrBits;
    update_outputs();
    if (was_loop != loopback()) {
        tx_clear();
        update_direct();
    }
    sample_modem_lines();
    fill_from_line();
    update_irq();
}

// Nothing to take in: no byte received or held, and the line's modem inputs as MSR has them.
// The state is then what the last update_irq made of it.
bool Uart16550::wire_still() const {
    if (loopback() || rx_count_ != 0 || tx_count_ != 0) return false;
    if (!line_) return true;  // a ready modem and no call, sampled at the attach
    return line_->received().empty() && (line_->modem_inputs() & kMsrLines) == (msr_ & kMsrLines);
}

bool Uart16550::pump() {
    if (wire_still()) return false;
    const bool was_irq = irq_level_;
    const bool changed = fill_from_line() | flush_to_line() | sample_modem_lines();
    update_irq();
    return changed || was_irq != irq_level_;
}

void Uart16550::rank_irq() {
    uint8_t id = kIirNone;
    const bool data_at_trigger =
        rx_count_ > 0 && (!fifo_enabled() || int(rx_count_) >= trigger_level());
    if ((ier_ & kIerLineStatus) && (lsr_errors_ & kLsrErrors))
        id = kIirLineStatus;
    else if ((ier_ & kIerReceived) && data_at_trigger)
        id = kIirReceived;
    else if ((ier_ & kIerReceived) && rx_count_ > 0 && timeout_due())
        id = kIirTimeout;
    else if ((ier_ & kIerThrEmpty) && thr_ipending_)
        id = kIirThrEmpty;
    else if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas))
        id = kIirModemStatus;
    set_iir(id);
}

void Uart16550::set_irq_level(bool level) {
    irq_level_ = level;
    if (wiring_.irq) wiring_.irq(wiring_.context, level);
}

}  // namespace pc
