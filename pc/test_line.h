// A serial line driven by a test: bytes to receive are queued, bytes sent are kept, and the
// modem inputs and back-pressure are plain fields, pushed to the UART at the machine's pump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/serial_line.h"

namespace pc {

class TestLine : public SerialLine {
  public:
    // The wire's character times are modelled: a lone byte waits for the time-out.
    TestLine() {
        set_models_wire(true);
        TestLine::update();
    }

    bool cts_in = true;
    bool dsr_in = true;
    bool dcd_in = true;
    bool ri_in = false;
    bool accepting = true;  // false holds the transmitter busy (back-pressure)

    bool dtr = false;
    bool rts = false;
    uint16_t divisor = 0;
    uint8_t lcr = 0;
    ByteQueue& incoming = received();  // not yet taken by the UART
    ByteQueue& sent = transmitted();   // every byte the UART sent: nothing is taken off

    void feed(std::string_view bytes) {
        incoming.push({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    std::string sent_text() const {
        const auto bytes = sent.contents();
        return std::string(bytes.begin(), bytes.end());
    }
    // As new, for a test that runs again on the same line.
    void reset() {
        cts_in = dsr_in = dcd_in = true;
        ri_in = false;
        accepting = true;
        dtr = rts = false;
        divisor = 0;
        lcr = 0;
        received().clear();
        transmitted().clear();
        update();
    }

    void set_control(bool new_dtr, bool new_rts) override {
        dtr = new_dtr;
        rts = new_rts;
    }
    void set_format(uint16_t new_divisor, uint8_t new_lcr) override {
        divisor = new_divisor;
        lcr = new_lcr;
    }
    // Nothing sent is ever taken off the queue: a limit of none holds the UART at once.
    void update() override {
        set_modem_inputs(uint8_t((cts_in ? kCts : 0) | (dsr_in ? kDsr : 0) | (ri_in ? kRi : 0) |
                                 (dcd_in ? kDcd : 0)));
        transmitted().set_limit(accepting ? ByteQueue::kUnbounded : 0);
    }
};

// What a test line sent, beside the bytes expected.
inline bool operator==(const ByteQueue& sent, const std::vector<uint8_t>& bytes) {
    const auto held = sent.contents();
    return std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

}  // namespace pc
