// A serial line driven by a test: bytes to receive are queued, bytes sent are collected, and
// the modem lines are plain fields.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/serial_line.h"

namespace pc {

class TestLine : public SerialLine {
  public:
    bool cts_in = true;
    bool dsr_in = true;
    bool dcd_in = true;
    bool ri_in = false;
    bool accepting = true;  // false holds the transmitter busy (back-pressure)

    bool dtr = false;
    bool rts = false;
    uint16_t divisor = 0;
    uint8_t lcr = 0;
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> sent;

    void feed(std::string_view bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    }
    std::string sent_text() const { return std::string(sent.begin(), sent.end()); }

    bool cts() override { return cts_in; }
    bool dsr() override { return dsr_in; }
    bool dcd() override { return dcd_in; }
    bool ri() override { return ri_in; }
    void set_control(bool new_dtr, bool new_rts) override {
        dtr = new_dtr;
        rts = new_rts;
    }
    void set_format(uint16_t new_divisor, uint8_t new_lcr) override {
        divisor = new_divisor;
        lcr = new_lcr;
    }
    bool receive(uint8_t& byte) override {
        if (incoming.empty()) return false;
        byte = incoming.front();
        incoming.pop_front();
        return true;
    }
    bool ready_to_send() override { return accepting; }
    void send(uint8_t byte) override { sent.push_back(byte); }
};

}  // namespace pc
