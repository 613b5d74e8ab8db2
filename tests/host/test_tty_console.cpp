#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/console/tty_console.h"

namespace {

TEST(CellStyle, ColourAttributesInCursesNumbering) {
    struct Case {
        uint8_t attr;
        uint8_t fg, bg;
        bool blink;
    } cases[] = {
        {0x07, 7, 0, false},   // light grey on black
        {0x1E, 11, 4, false},  // yellow (bright brown) on blue
        {0x4F, 15, 1, false},  // bright white on red
        {0x01, 4, 0, false},   // blue
        {0x06, 3, 0, false},   // brown
        {0x0C, 9, 0, false},   // bright red
        {0x0B, 14, 0, false},  // bright cyan
        {0x84, 1, 0, true},    // blinking red
        {0xF0, 0, 7, true},    // blinking black on light grey
        {0x00, 0, 0, false},
    };
    for (const Case& c : cases) {
        host::CellStyle s = host::cell_style(c.attr, false);
        EXPECT_EQ(s.fg, c.fg) << int(c.attr);
        EXPECT_EQ(s.bg, c.bg) << int(c.attr);
        EXPECT_EQ(s.blink, c.blink) << int(c.attr);
        EXPECT_FALSE(s.bold || s.underline || s.reverse || s.invisible) << int(c.attr);
    }
}

TEST(CellStyle, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        bool bold, blink, underline, reverse, invisible;
    } cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, false, true, false, false},  {0x09, true, false, true, false, false},
        {0x70, false, false, false, true, false},  {0x78, true, false, false, true, false},
        {0xF0, false, true, false, true, false},   {0x00, false, false, false, false, true},
        {0x08, false, false, false, false, true},  {0x80, false, true, false, false, true},
        {0x87, false, true, false, false, false},  {0x1E, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        host::CellStyle s = host::cell_style(c.attr, true);
        host::CellStyle want;
        want.bold = c.bold;
        want.blink = c.blink;
        want.underline = c.underline;
        want.reverse = c.reverse;
        want.invisible = c.invisible;
        EXPECT_EQ(s, want) << std::hex << int(c.attr);
    }
}

}  // namespace
