// A software PC for the console's tests, with the console's globals at their load-time values
// and helpers to paint and read the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/ansi.h"
#include "console/video.h"
#include "door/door_info.h"
#include "pc/machine.h"

namespace console_test {

using Screen = std::vector<uint8_t>;
using Position = std::pair<int, int>;  // row, column, 1-based

inline pc::MachineOptions options(pc::Adapter adapter = pc::Adapter::vga, bool log_ports = false) {
    pc::MachineOptions o;
    o.adapter = adapter;
    o.log_ports = log_ports;
    return o;
}

class ScreenTest : public ::testing::Test {
  protected:
    explicit ScreenTest(pc::MachineOptions o = options()) : machine(std::move(o)) {
        video_reset_state();
        ansi_reset_state();
        door_info_reset();
        vid_init();
    }
    ~ScreenTest() override {
        video_reset_state();
        ansi_reset_state();
        door_info_reset();
    }

    // Every cell a letter of its row ('a' for row 1) in an attribute of its column, so that
    // moved, cleared and untouched cells are told apart.
    void paint() {
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                vid_put_cell(int16_t(row), int16_t(col), int16_t('a' + row - 1),
                             int16_t(0x10 + col % 0x60));
    }
    static uint8_t painted_char(int row) { return uint8_t('a' + row - 1); }
    static uint8_t painted_attr(int col) { return uint8_t(0x10 + col % 0x60); }

    Screen screen() const { return Screen(machine.screen().begin(), machine.screen().end()); }
    Position cursor() const {
        const pc::CursorInfo c = machine.cursor();
        return {c.row + 1, c.col + 1};
    }
    void put_cursor(int row, int col) { vid_set_cursor(int16_t(row), int16_t(col)); }
    std::string text(int row, int col, int length) const {
        return machine.row_text(row).substr(size_t(col - 1), size_t(length));
    }
    // Every cell of the row is c in attr.
    ::testing::AssertionResult row_is(int row, uint8_t c, uint8_t attr) const {
        return row_holds(row, c, [attr](int) { return attr; });
    }
    // The row holds what row `from` held when painted.
    ::testing::AssertionResult row_painted_as(int row, int from) const {
        return row_holds(row, painted_char(from), painted_attr);
    }

    pc::Machine machine;

  private:
    template <typename AttrOf>
    ::testing::AssertionResult row_holds(int row, uint8_t c, AttrOf attr_of) const {
        for (int col = 1; col <= 80; ++col) {
            if (machine.cell_char(row, col) != c || machine.cell_attr(row, col) != attr_of(col))
                return ::testing::AssertionFailure() << "row " << row << " col " << col << ": char "
                                                     << int(machine.cell_char(row, col)) << " attr "
                                                     << int(machine.cell_attr(row, col));
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace console_test
