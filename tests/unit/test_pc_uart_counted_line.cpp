// A UART on a line that counts its changes answers its status reads from what it already took
// in while the count stands still. Against a line whose count moves before every access (so
// that the UART takes everything in again each time) it must give the program the same
// registers, interrupt and poll reports for any sequence of accesses and line changes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "pc/poll_meter.h"
#include "pc/serial_line.h"
#include "pc/uart16550.h"

namespace {

using U = pc::Uart16550;
using std::chrono::microseconds;

// A test line that moves its count at every change of what it offers the UART (bytes to
// receive, a byte taken from it, modem inputs), as the host lines do.
class Line : public pc::SerialLine {
  public:
    Line() { set_counts_changes(true); }
    void bump() { changed(); }

    bool cts_in = true, dsr_in = true, dcd_in = true, ri_in = false;
    bool accepting = true;
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> sent;
    int modem_reads = 0;

    void feed(uint8_t byte) {
        incoming.push_back(byte);
        changed();
    }
    void toggle(bool& input) {
        input = !input;
        changed();
    }
    // The transmit window: bytes taken there join what was sent when it closes.
    void open() {
        close();
        open_window(window_.data(), window_.data() + window_.size(), 0xFF, &no_stop_);
        window_open_ = true;
    }
    void close() {
        if (!window_open_) return;
        sent.insert(sent.end(), window_.data(), window_next());
        close_window();
        window_open_ = false;
    }

    bool cts() override { return cts_in; }
    bool dsr() override { return dsr_in; }
    bool dcd() override { return dcd_in; }
    bool ri() override { return ri_in; }
    uint8_t modem_status() override {
        ++modem_reads;
        return SerialLine::modem_status();
    }
    void set_control(bool, bool) override {}
    bool receive(uint8_t& byte) override {
        if (incoming.empty()) return false;
        byte = incoming.front();
        incoming.pop_front();
        changed();
        return true;
    }
    bool ready_to_send() override { return accepting; }
    void send(uint8_t byte) override { sent.push_back(byte); }

  private:
    std::array<uint8_t, 6> window_{};
    bool window_open_ = false;
    static constexpr std::sig_atomic_t no_stop_ = 0;
};

microseconds g_now{0};

struct Side {
    Side() {
        uart.wire(
            {.context = this, .irq = nullptr, .now = [](void*) { return g_now; }, .polls = &polls});
        uart.attach(&line);
    }
    Line line;
    U uart{0x3F8};
    // A boundary after the step: the program idles there when its polls found it waiting.
    void boundary() {
        if (!polls.waiting()) return;
        ++idles;
        polls.restart();
    }
    int idles = 0;
    pc::PollMeter polls;
};

// One access or line change, applied to both sides; what a read gave, or -1.
using Step = int (*)(Side& side, uint8_t value);

int put(Side& s, int offset, uint8_t value) {
    s.uart.write_register(offset, value);
    return -1;
}

struct Op {
    const char* name;
    int weight;  // the serial driver's per-byte accesses come up most often
    Step step;
};

const Op kOps[] = {
    {"MCR raise", 6,
     [](Side& s, uint8_t) { return put(s, U::kMcr, s.uart.read_register(U::kMcr) | 0x0B); }},
    {"MSR", 6, [](Side& s, uint8_t) { return int(s.uart.read_register(U::kMsr)); }},
    {"LSR", 6, [](Side& s, uint8_t) { return int(s.uart.read_register(U::kLsr)); }},
    {"THR", 6, [](Side& s, uint8_t v) { return put(s, U::kThr, v); }},
    {"IIR", 3, [](Side& s, uint8_t) { return int(s.uart.read_register(U::kIir)); }},
    {"RBR", 3, [](Side& s, uint8_t) { return int(s.uart.read_register(U::kRbr)); }},
    {"IER", 2, [](Side& s, uint8_t v) { return put(s, U::kIer, uint8_t(v & 0x0F)); }},
    {"MCR", 1,
     [](Side& s, uint8_t v) {
         constexpr uint8_t kValues[] = {0x0B, 0x03, 0x08, 0x1B, 0x00};
         return put(s, U::kMcr, kValues[v % 5]);
     }},
    {"FCR", 1,
     [](Side& s, uint8_t v) {
         constexpr uint8_t kValues[] = {0x00, 0x01, 0x41, 0xC7};
         return put(s, U::kFcr, kValues[v % 4]);
     }},
    {"feed", 3,
     [](Side& s, uint8_t v) {
         s.line.feed(v);
         return -1;
     }},
    {"CTS", 1,
     [](Side& s, uint8_t) {
         s.line.toggle(s.line.cts_in);
         return -1;
     }},
    {"DSR", 1,
     [](Side& s, uint8_t) {
         s.line.toggle(s.line.dsr_in);
         return -1;
     }},
    {"DCD", 1,
     [](Side& s, uint8_t) {
         s.line.toggle(s.line.dcd_in);
         return -1;
     }},
    {"RI", 1,
     [](Side& s, uint8_t) {
         s.line.toggle(s.line.ri_in);
         return -1;
     }},
    {"accepting", 1,
     [](Side& s, uint8_t) {
         s.line.accepting = !s.line.accepting;
         return -1;
     }},
    {"window", 1,
     [](Side& s, uint8_t v) {
         if (v & 1)
             s.line.open();
         else
             s.line.close();
         return -1;
     }},
    {"time", 1,
     [](Side& s, uint8_t) {
         g_now += s.uart.character_time();
         return -1;
     }},
    {"wait", 1,  // a program waiting on the status: a run of reads long enough to idle
     [](Side& s, uint8_t) {
         unsigned reads = 0;
         for (int k = 0; k < 2 * pc::PollMeter::kIdleRun; ++k)
             reads = reads * 3 + s.uart.read_register(k % 2 ? U::kLsr : U::kMsr);
         return int(reads & 0x7FFFFFFF);
     }},
    {"pump", 1, [](Side& s, uint8_t) { return s.uart.pump() ? 1 : 0; }},
};

TEST(PcUartCountedLine, AnswersAsALineAskedAtEveryRead) {
    g_now = microseconds(0);
    Side counted, asked;  // asked: the line's count moves before every step
    std::vector<int> weights;
    for (const Op& op : kOps)
        weights.push_back(op.weight);
    std::mt19937 random(9);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::string trail;  // the last steps, to show what led to a difference
    for (int i = 0; i < 40000; ++i) {
        const Op& op = kOps[pick(random)];
        const auto value = uint8_t(random());
        trail = (trail.size() > 300 ? trail.substr(trail.size() - 300) : trail) + " " + op.name;
        const int counted_read = op.step(counted, value);
        counted.boundary();
        asked.line.bump();
        const int asked_read = op.step(asked, value);
        asked.boundary();
        ASSERT_EQ(counted_read, asked_read) << i << ":" << trail;
        ASSERT_EQ(counted.uart.irq(), asked.uart.irq()) << i << ":" << trail;
        ASSERT_EQ(counted.uart.rx_count(), asked.uart.rx_count()) << i << ":" << trail;
        ASSERT_EQ(counted.uart.tx_waiting(), asked.uart.tx_waiting()) << i << ":" << trail;
        ASSERT_EQ(counted.line.incoming.size(), asked.line.incoming.size()) << i << ":" << trail;
        ASSERT_EQ(counted.line.sent, asked.line.sent) << i << ":" << trail;
        ASSERT_EQ(counted.polls.activity(), asked.polls.activity()) << i << ":" << trail;
        ASSERT_EQ(counted.idles, asked.idles) << i << ":" << trail;
    }
    // The counted side answered most status reads without asking the line.
    EXPECT_LT(counted.line.modem_reads * 2, asked.line.modem_reads);
    EXPECT_GT(counted.idles, 0);
}

}  // namespace

TEST(PcUartCountedLine, AChangeOfTheLineReachesTheNextStatusRead) {
    struct Case {
        const char* name;
        void (*change)(Line& line);
        int offset;
        uint8_t expected;
    };
    const Case cases[] = {
        {"byte received", [](Line& l) { l.feed('x'); }, U::kLsr,
         U::kLsrDataReady | U::kLsrThrEmpty | U::kLsrTxEmpty},
        {"carrier lost", [](Line& l) { l.toggle(l.dcd_in); }, U::kMsr,
         U::kMsrCts | U::kMsrDsr | U::kMsrDeltaDcd},
        {"CTS dropped", [](Line& l) { l.toggle(l.cts_in); }, U::kMsr,
         U::kMsrDsr | U::kMsrDcd | U::kMsrDeltaCts},
        {"ring", [](Line& l) { l.toggle(l.ri_in); }, U::kMsr,
         U::kMsrCts | U::kMsrDsr | U::kMsrRi | U::kMsrDcd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        side.uart.read_register(U::kMsr);  // takes the attach's deltas
        ASSERT_EQ(side.uart.read_register(U::kLsr), U::kLsrThrEmpty | U::kLsrTxEmpty);
        ASSERT_EQ(side.uart.read_register(U::kMsr), U::kMsrCts | U::kMsrDsr | U::kMsrDcd);
        c.change(side.line);
        EXPECT_EQ(side.uart.read_register(c.offset), c.expected);
    }
}
