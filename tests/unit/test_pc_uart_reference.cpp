// The UART keeps its interrupt identification and status as it goes and answers its status
// reads inline. Against a reference that says the 16550 as plainly as it can (every register
// read recomputes what it returns, IIR by priority from the state at every access) it must
// give the program the same registers, interrupt, line outputs and poll reports for any
// sequence of accesses, line changes and pumps.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "pc/poll_meter.h"
#include "pc/test_line.h"
#include "pc/uart16550.h"

namespace {

using U = pc::Uart16550;
using std::chrono::microseconds;

microseconds g_now{0};

class Reference {
  public:
    explicit Reference(pc::TestLine& line) : line_(line) {
        line_.update();
        tell_line();
        sample_modem();
        fill();
    }

    uint8_t read(int offset) {
        const bool dlab = lcr_ & U::kLcrDlab;
        switch (offset) {
            case U::kRbr: {
                if (dlab) return uint8_t(divisor_);
                const bool had = !rx_.empty();
                if (had) {
                    rbr_ = rx_.front();
                    rx_.pop_front();
                    rx_last_ = g_now;
                    polls.news();
                }
                fill();
                return rbr_;
            }
            case U::kIer:
                return dlab ? uint8_t(divisor_ >> 8) : ier_;
            case U::kIir: {
                const uint8_t value = iir();
                if ((value & 0x0F) == U::kIirThrEmpty) thr_pending_ = false;
                report(0, value);
                return value;
            }
            case U::kLcr:
                return lcr_;
            case U::kMcr:
                return mcr_;
            case U::kLsr: {
                const uint8_t value = uint8_t(errors_ | (rx_.empty() ? 0 : U::kLsrDataReady) |
                                              (tx_.empty() ? U::kLsrThrEmpty | U::kLsrTxEmpty : 0));
                errors_ = 0;
                report(1, value);
                return value;
            }
            case U::kMsr: {
                const uint8_t value = msr_;
                msr_ &= 0xF0;
                report(2, value);
                return value;
            }
            default:
                return scr_;
        }
    }

    void write(int offset, uint8_t value) {
        const bool dlab = lcr_ & U::kLcrDlab;
        switch (offset) {
            case U::kThr:
                if (dlab) {
                    divisor_ = uint16_t((divisor_ & 0xFF00) | value);
                    break;
                }
                polls.news();
                thr_pending_ = false;
                if (loop()) {
                    receive(value);
                    thr_pending_ = true;
                } else {
                    if (tx_.size() < capacity()) tx_.push_back(value);
                    flush();
                }
                break;
            case U::kIer:
                if (dlab) {
                    divisor_ = uint16_t((divisor_ & 0x00FF) | value << 8);
                } else {
                    if (!(ier_ & U::kIerThrEmpty) && (value & U::kIerThrEmpty) && tx_.empty())
                        thr_pending_ = true;
                    ier_ = value & 0x0F;
                }
                break;
            case U::kFcr: {
                const bool was = fifo();
                fcr_ = (value & U::kFcrEnable) ? uint8_t(value & 0xC1) : 0;
                if (was != fifo() || (value & U::kFcrClearRx)) rx_.clear();
                if (was != fifo() || (value & U::kFcrClearTx)) tx_.clear();
                fill();
                break;
            }
            case U::kLcr:
                lcr_ = value;
                break;
            case U::kMcr: {
                if ((value & 0x1F) == mcr_) break;
                const bool was_loop = loop();
                mcr_ = value & 0x1F;
                if (was_loop != loop()) tx_.clear();
                sample_modem();
                fill();
                break;
            }
            case U::kScr:
                scr_ = value;
                break;
            default:
                break;
        }
        tell_line();
    }

    bool pump() {
        const bool was_irq = irq();
        const size_t rx = rx_.size(), tx = tx_.size();
        const uint8_t msr = msr_;
        fill();
        flush();
        sample_modem();
        return rx != rx_.size() || tx != tx_.size() || msr != msr_ || was_irq != irq();
    }

    bool irq() const { return (iir() & 0x0F) != U::kIirNone && (mcr_ & U::kMcrOut2); }
    size_t rx_count() const { return rx_.size(); }
    size_t tx_waiting() const { return tx_.size(); }

    pc::PollMeter polls;

  private:
    bool loop() const { return mcr_ & U::kMcrLoop; }
    bool fifo() const { return fcr_ & U::kFcrEnable; }
    size_t capacity() const { return fifo() ? 16 : 1; }
    size_t trigger() const {
        constexpr size_t kLevels[] = {1, 4, 8, 14};
        return kLevels[fcr_ >> 6];
    }
    microseconds character_time() const {
        const int data = 5 + (lcr_ & 3);
        const int half_bits = 2 * (1 + data + ((lcr_ & 8) ? 1 : 0)) + (!(lcr_ & 4) ? 2
                                                                       : data == 5 ? 3
                                                                                   : 4);
        return microseconds(half_bits * int64_t(divisor_ ? divisor_ : 0x10000) * 1000000 /
                            (2 * 115200));
    }

    uint8_t iir() const {
        uint8_t id = U::kIirNone;
        const bool waiting = !rx_.empty();
        if ((ier_ & U::kIerLineStatus) && (errors_ & U::kLsrErrors))
            id = U::kIirLineStatus;
        else if ((ier_ & U::kIerReceived) && waiting && (!fifo() || rx_.size() >= trigger()))
            id = U::kIirReceived;
        else if ((ier_ & U::kIerReceived) && waiting && fifo() &&
                 g_now - rx_last_ >= 4 * character_time())
            id = U::kIirTimeout;
        else if ((ier_ & U::kIerThrEmpty) && thr_pending_)
            id = U::kIirThrEmpty;
        else if ((ier_ & U::kIerModemStatus) && (msr_ & U::kMsrDeltas))
            id = U::kIirModemStatus;
        return uint8_t(id | (fifo() ? U::kIirFifos : 0));
    }

    void report(int which, uint8_t value) {
        if (value == last_[which])
            polls.found_nothing();
        else
            polls.news();
        last_[which] = value;
    }

    void receive(uint8_t byte) {
        if (rx_.size() == capacity()) {
            errors_ |= U::kLsrOverrun;
            return;
        }
        rx_.push_back(byte);
        rx_last_ = g_now;
    }
    void fill() {
        uint8_t byte = 0;
        while (!loop() && rx_.size() < capacity() && line_.receive(byte))
            receive(byte);
    }
    void flush() {
        if (loop() || tx_.empty()) return;
        bool sent = false;
        while (!tx_.empty() && line_.ready_to_send()) {
            line_.send(tx_.front());
            tx_.pop_front();
            sent = true;
        }
        if (sent && tx_.empty()) thr_pending_ = true;
    }
    void sample_modem() {
        uint8_t lines = uint8_t(line_.modem_inputs() & 0xF0);
        if (loop())
            lines = uint8_t(
                ((mcr_ & U::kMcrRts) ? U::kMsrCts : 0) | ((mcr_ & U::kMcrDtr) ? U::kMsrDsr : 0) |
                ((mcr_ & U::kMcrOut1) ? U::kMsrRi : 0) | ((mcr_ & U::kMcrOut2) ? U::kMsrDcd : 0));
        const uint8_t old = msr_ & 0xF0, changed = old ^ lines;
        uint8_t deltas = msr_ & U::kMsrDeltas;
        if (changed & U::kMsrCts) deltas |= U::kMsrDeltaCts;
        if (changed & U::kMsrDsr) deltas |= U::kMsrDeltaDsr;
        if ((old & U::kMsrRi) && !(lines & U::kMsrRi)) deltas |= U::kMsrTrailingRi;
        if (changed & U::kMsrDcd) deltas |= U::kMsrDeltaDcd;
        msr_ = uint8_t(lines | deltas);
    }
    void tell_line() {
        line_.set_control((mcr_ & U::kMcrDtr) && !loop(), (mcr_ & U::kMcrRts) && !loop());
        line_.set_format(divisor_, uint8_t(lcr_ & ~U::kLcrDlab));
    }

    pc::TestLine& line_;
    std::deque<uint8_t> rx_, tx_;
    uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, fcr_ = 0, errors_ = 0, scr_ = 0, rbr_ = 0;
    uint8_t msr_ = U::kMsrCts | U::kMsrDsr;  // no line yet: ready, no call
    uint16_t divisor_ = 12;
    bool thr_pending_ = false;
    microseconds rx_last_{0};
    uint8_t last_[3] = {};  // IIR, LSR and MSR as last read
};

// Both sides, each on its own test line, given the same steps.
struct Sides {
    Sides() {
        uart.wire({.context = nullptr,
                   .irq = nullptr,
                   .now = [](void*) { return g_now; },
                   .polls = &uart_meter});
        uart_line.update();
        uart.attach(&uart_line);
    }
    pc::TestLine uart_line, reference_line;
    pc::PollMeter uart_meter;
    U uart{0x3F8};
    Reference reference{reference_line};
    int uart_idles = 0, reference_idles = 0;

    // A boundary after the step: the program idles there when its polls found it waiting.
    static void boundary(pc::PollMeter& meter, int& idles) {
        if (!meter.waiting()) return;
        ++idles;
        meter.restart();
    }
};

// One step on both sides: what each read gave (-1 for none).
struct Op {
    const char* name;
    int weight;  // the serial driver's per-byte accesses come up most often
    void (*step)(Sides& s, uint8_t value, int& uart_read, int& reference_read);
};

void read_both(Sides& s, int offset, int& a, int& b) {
    a = s.uart.read_register(offset);
    b = s.reference.read(offset);
}
void write_both(Sides& s, int offset, uint8_t value) {
    s.uart.write_register(offset, value);
    s.reference.write(offset, value);
}
void on_lines(Sides& s, void (*change)(pc::TestLine& line, uint8_t value), uint8_t value) {
    change(s.uart_line, value);
    change(s.reference_line, value);
}

const Op kOps[] = {
    {"MCR raise", 6,
     [](Sides& s, uint8_t, int& a, int& b) {
         read_both(s, U::kMcr, a, b);
         write_both(s, U::kMcr, uint8_t(a | 0x0B));
     }},
    {"MSR", 6, [](Sides& s, uint8_t, int& a, int& b) { read_both(s, U::kMsr, a, b); }},
    {"LSR", 6, [](Sides& s, uint8_t, int& a, int& b) { read_both(s, U::kLsr, a, b); }},
    {"THR", 6, [](Sides& s, uint8_t v, int&, int&) { write_both(s, U::kThr, v); }},
    {"IIR", 3, [](Sides& s, uint8_t, int& a, int& b) { read_both(s, U::kIir, a, b); }},
    {"RBR", 3, [](Sides& s, uint8_t, int& a, int& b) { read_both(s, U::kRbr, a, b); }},
    {"IER", 2, [](Sides& s, uint8_t v, int&, int&) { write_both(s, U::kIer, uint8_t(v & 0x0F)); }},
    {"MCR", 1,
     [](Sides& s, uint8_t v, int&, int&) {
         constexpr uint8_t kValues[] = {0x0B, 0x03, 0x08, 0x1B, 0x00, 0x17};
         write_both(s, U::kMcr, kValues[v % 6]);
     }},
    {"FCR", 1,
     [](Sides& s, uint8_t v, int&, int&) {
         constexpr uint8_t kValues[] = {0x00, 0x01, 0x41, 0xC7};
         write_both(s, U::kFcr, kValues[v % 4]);
     }},
    {"LCR", 1,
     [](Sides& s, uint8_t v, int& a, int& b) {
         constexpr uint8_t kValues[] = {0x03, 0x83, 0x1F, 0x04};
         write_both(s, U::kLcr, kValues[v % 4]);
         read_both(s, U::kDll, a, b);  // the divisor's low byte while DLAB is set
     }},
    {"SCR", 1,
     [](Sides& s, uint8_t v, int& a, int& b) {
         write_both(s, U::kScr, v);
         read_both(s, U::kScr, a, b);
     }},
    {"feed", 3,
     [](Sides& s, uint8_t v, int&, int&) {
         on_lines(
             s, [](pc::TestLine& l, uint8_t x) { l.feed(std::string(1 + x % 20, char(x))); }, v);
     }},
    {"modem input", 3,
     [](Sides& s, uint8_t v, int&, int&) {
         on_lines(
             s,
             [](pc::TestLine& l, uint8_t x) {
                 bool* inputs[] = {&l.cts_in, &l.dsr_in, &l.dcd_in, &l.ri_in, &l.accepting};
                 *inputs[x % 5] = !*inputs[x % 5];
             },
             v);
     }},
    {"pump", 4,
     [](Sides& s, uint8_t, int& a, int& b) {
         s.uart_line.update();
         a = s.uart.pump();
         s.reference_line.update();
         b = s.reference.pump();
     }},
    {"time", 1,  // the clock moves only with a pump after it, as in the machine
     [](Sides& s, uint8_t, int& a, int& b) {
         g_now += s.uart.character_time();
         s.uart_line.update();
         a = s.uart.pump();
         s.reference_line.update();
         b = s.reference.pump();
     }},
    {"wait", 1,  // a program waiting on the status: a run of reads long enough to idle
     [](Sides& s, uint8_t, int& a, int& b) {
         unsigned x = 0, y = 0;
         for (int k = 0; k < 2 * pc::PollMeter::kIdleRun; ++k) {
             const int offset = k % 2 ? U::kLsr : U::kMsr;
             x = x * 3 + s.uart.read_register(offset);
             y = y * 3 + s.reference.read(offset);
         }
         a = int(x & 0x7FFFFFFF);
         b = int(y & 0x7FFFFFFF);
     }},
};

TEST(PcUartReference, AnswersAsAUartThatRecomputesEverythingAtEveryAccess) {
    g_now = microseconds(0);
    Sides s;
    std::vector<int> weights;
    for (const Op& op : kOps)
        weights.push_back(op.weight);
    std::mt19937 random(9);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::string trail;  // the last steps, to show what led to a difference
    size_t sent_most = 0;
    for (int i = 0; i < 60000; ++i) {
        const Op& op = kOps[pick(random)];
        const auto value = uint8_t(random());
        trail = (trail.size() > 300 ? trail.substr(trail.size() - 300) : trail) + " " + op.name;
        int uart_read = -1, reference_read = -1;
        op.step(s, value, uart_read, reference_read);
        Sides::boundary(s.uart_meter, s.uart_idles);
        Sides::boundary(s.reference.polls, s.reference_idles);
        ASSERT_EQ(uart_read, reference_read) << i << ":" << trail;
        ASSERT_EQ(s.uart.irq(), s.reference.irq()) << i << ":" << trail;
        ASSERT_EQ(s.uart.rx_count(), s.reference.rx_count()) << i << ":" << trail;
        ASSERT_EQ(s.uart.tx_waiting(), s.reference.tx_waiting()) << i << ":" << trail;
        ASSERT_EQ(s.uart_line.incoming.size(), s.reference_line.incoming.size())
            << i << ":" << trail;
        ASSERT_EQ(s.uart_line.sent, s.reference_line.sent) << i << ":" << trail;
        ASSERT_EQ(s.uart_line.dtr, s.reference_line.dtr) << i << ":" << trail;
        ASSERT_EQ(s.uart_line.rts, s.reference_line.rts) << i << ":" << trail;
        ASSERT_EQ(s.uart_line.divisor, s.reference_line.divisor) << i << ":" << trail;
        ASSERT_EQ(s.uart_line.lcr, s.reference_line.lcr) << i << ":" << trail;
        ASSERT_EQ(s.uart_meter.activity(), s.reference.polls.activity()) << i << ":" << trail;
        ASSERT_EQ(s.uart_idles, s.reference_idles) << i << ":" << trail;
        sent_most = std::max(sent_most, s.uart_line.sent.size());
        if (s.uart_line.sent.size() > 4096) {  // kept short, so that comparing it stays cheap
            s.uart_line.sent.clear();
            s.reference_line.sent.clear();
        }
    }
    EXPECT_GT(s.uart_idles, 0);
    EXPECT_GT(sent_most, 1000u);
}

// What a line pushes reaches the status the program reads after the machine's pump, and not
// before it.
TEST(PcUartReference, ALineChangeReachesTheStatusAtThePump) {
    struct Case {
        const char* name;
        void (*change)(pc::TestLine& line);
        int offset;
        uint8_t before, after;
    };
    constexpr uint8_t kEmpty = U::kLsrThrEmpty | U::kLsrTxEmpty;
    constexpr uint8_t kCall = U::kMsrCts | U::kMsrDsr | U::kMsrDcd;
    const Case cases[] = {
        {"byte received", [](pc::TestLine& l) { l.feed("x"); }, U::kLsr, kEmpty,
         kEmpty | U::kLsrDataReady},
        {"carrier lost", [](pc::TestLine& l) { l.dcd_in = false; }, U::kMsr, kCall,
         U::kMsrCts | U::kMsrDsr | U::kMsrDeltaDcd},
        {"CTS dropped", [](pc::TestLine& l) { l.cts_in = false; }, U::kMsr, kCall,
         U::kMsrDsr | U::kMsrDcd | U::kMsrDeltaCts},
        {"ring", [](pc::TestLine& l) { l.ri_in = true; }, U::kMsr, kCall, kCall | U::kMsrRi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::TestLine line;
        U uart{0x3F8};
        uart.attach(&line);
        uart.read_register(U::kMsr);  // takes the attach's deltas
        ASSERT_EQ(uart.read_register(U::kLsr), kEmpty);
        c.change(line);
        EXPECT_EQ(uart.read_register(c.offset), c.before);
        line.update();
        EXPECT_TRUE(uart.pump());
        EXPECT_EQ(uart.read_register(c.offset), c.after);
    }
}

}  // namespace
