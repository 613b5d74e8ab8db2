// The modem hang-up and the modem command language, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "door/door_info.h"
#include "pc/machine.h"
#include "pc/test_line.h"
#include "serial/com.h"

namespace {

using namespace std::chrono_literals;

constexpr double kTickMicros = 65536.0 * 1e6 / 1193180.0;

pc::Micros ticks(double n) {
    return pc::Micros(std::llround(n * kTickMicros));
}

// A modem on the line: it may drop carrier when it is sent the hang-up command, and it notes
// when DTR changed.
struct Modem : pc::TestLine {
    pc::Machine* machine = nullptr;
    bool obeys_command = false;
    std::vector<std::pair<pc::Micros, bool>> dtr_changes;

    void set_control(bool new_dtr, bool new_rts) override {
        if (new_dtr != dtr) dtr_changes.push_back({machine->now(), new_dtr});
        TestLine::set_control(new_dtr, new_rts);
    }
    void update() override {
        if (obeys_command && sent_text().ends_with("ATH0\r")) dcd_in = false;
        TestLine::update();
    }
};

const std::vector<unsigned> kDefaultStringPauses = {500, 500, 500, 50, 50, 50, 500,
                                                    500, 500, 50,  50, 50, 50, 50};

class SerialHangup : public ::testing::Test {
  protected:
    void SetUp() override {
        door_info_reset();
        com_reset_state();
        modem.machine = &machine;
        machine.attach_line(1, &modem);
        DoorInfo.com_port = 1;
        DoorInfo.baud_rate = 19200;
        com_install(1);
        com_set_port(19200, 8, 0, 1);
        machine.run_pending();
        modem.dtr_changes.clear();
        machine.clear_port_writes();
    }
    void TearDown() override {
        door_info_reset();
        com_reset_state();
    }

    std::vector<unsigned> delays_since(size_t first) const {
        const std::vector<unsigned>& all = machine.delays();
        return {all.begin() + std::ptrdiff_t(first), all.end()};
    }

    pc::Machine machine{
        pc::MachineOptions{.virtual_limit = std::chrono::hours(24), .log_ports = true}};
    Modem modem;
};

TEST_F(SerialHangup, LocalCallerOrNoCarrierReturnsAtOnceWithoutTouchingDtr) {
    struct Case {
        const char* name;
        int32_t baud_rate;
        bool carrier;
    } cases[] = {{"local caller", 0, true},
                 {"local caller, no carrier", 0, false},
                 {"no carrier", 2400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorInfo.baud_rate = c.baud_rate;
        modem.dcd_in = c.carrier;
        machine.run_pending();
        machine.clear_port_writes();
        const size_t delays_before = machine.delays().size();
        const pc::Micros t0 = machine.now();
        door_hang_up();
        if (c.baud_rate == 0) com_send_modem_string(DoorInfo.hangup_string);
        EXPECT_TRUE(machine.port_writes().empty());
        EXPECT_EQ(machine.delays().size(), delays_before);
        EXPECT_EQ(machine.now(), t0);
        EXPECT_TRUE(modem.dtr_changes.empty());
        EXPECT_TRUE(modem.sent.empty());
    }
}

TEST_F(SerialHangup, DropsDtrThenSendsTheCommandWhenTheModemKeepsTheCall) {
    struct Case {
        const char* name;
        double carrier_drops_after_s;  // < 0: the modem ignores DTR
        bool obeys_command;
        bool start_before_midnight;
        std::string sent;
        bool carrier_after;
        pc::Micros min_spent, max_spent;
    } cases[] = {
        {"carrier lost 3 s after DTR drops", 3, false, false, "", false, 3s, 3s + ticks(2)},
        {"ignores DTR, obeys the command", -1, true, false, "+++ATH0\r", false, ticks(181) + 3400ms,
         ticks(184) + 3400ms + 500ms},
        {"ignores both", -1, false, false, "+++ATH0\r", true, ticks(2 * 181) + 3400ms,
         ticks(2 * 183 + 1) + 3400ms},
        {"ignores both, across midnight", -1, false, true, "+++ATH0\r", true,
         ticks(2 * 181) + 3400ms, ticks(2 * 183 + 1) + 3400ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modem.sent.clear();
        modem.dtr_changes.clear();
        modem.dcd_in = true;
        modem.obeys_command = c.obeys_command;
        // Five seconds before midnight: the first wait runs across it.
        if (c.start_before_midnight) machine.set_local_time(2026, 12, 26, 23, 59, 55);
        machine.run_pending();
        const size_t delays_before = machine.delays().size();
        const pc::Micros t0 = machine.now();
        if (c.carrier_drops_after_s >= 0)
            machine.at(t0 + pc::Micros(std::llround(c.carrier_drops_after_s * 1e6)),
                       [this] { modem.dcd_in = false; });

        door_hang_up();
        const pc::Micros spent = machine.now() - t0;
        machine.run_pending();

        EXPECT_GE(spent, c.min_spent);
        EXPECT_LE(spent, c.max_spent);
        EXPECT_EQ(modem.sent_text(), c.sent);
        EXPECT_EQ(com_carrier(), c.carrier_after ? 1 : 0);
        EXPECT_EQ(delays_since(delays_before),
                  c.sent.empty() ? std::vector<unsigned>{} : kDefaultStringPauses);
        // DTR dropped once at the start and raised again after the first wait; raised at the end.
        ASSERT_EQ(modem.dtr_changes.size(), 2u);
        EXPECT_FALSE(modem.dtr_changes[0].second);
        EXPECT_TRUE(modem.dtr_changes[1].second);
        EXPECT_LE(modem.dtr_changes[0].first - t0, 1ms);
        const pc::Micros dtr_low = modem.dtr_changes[1].first - modem.dtr_changes[0].first;
        if (c.carrier_drops_after_s < 0) {
            EXPECT_GE(dtr_low, ticks(181));
            EXPECT_LE(dtr_low, ticks(183));
        }
        EXPECT_TRUE(modem.dtr);
    }
}

TEST_F(SerialHangup, ModemStringEscapes) {
    struct Case {
        const char* text;
        std::string sent;
        std::vector<unsigned> pauses;
    } cases[] = {
        {"AT^M", "AT\r", {50, 50, 50}},     {"^m", "\x2d", {50}},       {"^[", "\x1b", {50}},
        {"^@", std::string(1, '\0'), {50}}, {"a^", "a", {50, 50}},      {"^", "", {50}},
        {"~x~", "x", {500, 50, 500}},       {"^^~", "\x1e", {50, 500}}, {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        modem.sent.clear();
        const size_t delays_before = machine.delays().size();
        com_send_modem_string(c.text);
        machine.run_pending();
        machine.advance(10ms);
        machine.run_pending();
        EXPECT_EQ(modem.sent_text(), c.sent);
        EXPECT_EQ(delays_since(delays_before), c.pauses);
    }
}

}  // namespace
