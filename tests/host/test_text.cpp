// The host's code page 437 text: the door's stream as UTF-8, a screen's text.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/text.h"

namespace {

TEST(HostStreams, Cp437TextBecomesUtf8) {
    EXPECT_EQ(host::cp437_text_to_utf8("\xfe ERROR: x\a\n"), "\xe2\x96\xa0 ERROR: x\a\n");
    EXPECT_EQ(host::cp437_text_to_utf8("caf\x82"), "caf\xc3\xa9");
}

TEST(ScreenText, RowsAsUtf8WithoutTrailingBlanks) {
    std::array<uint8_t, 4000> screen{};
    auto put = [&](int row, int col, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            screen[size_t((row * 80 + col) + int(i)) * 2] = uint8_t(text[i]);
    };
    put(2, 0, "\xfe ERROR: no config");
    put(3, 4, "\xc9\xcd\xbb   ");
    put(5, 79, "x");
    EXPECT_EQ(host::screen_text(screen),
              "\xe2\x96\xa0 ERROR: no config\n"
              "    \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n"
              "\n" +
                  std::string(79, ' ') + "x\n");
    EXPECT_EQ(host::screen_text(std::array<uint8_t, 4000>{}), "");
}

// A row's cells as the PC draws them: a control code's cell is its picture, the blanks at the
// end (space, 0, 0xFF) go, blanks inside stay.
TEST(ScreenText, ARowsCellsAreGlyphsNeverControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"Type EXIT\x1b[2J", "Type EXIT←[2J"},
        {std::string("\x01 ok \x00\xff  ", 8), "☺ ok"},
        {std::string("a\x00"
                     "b",
                     3),
         "a b"},
        {"", ""},
    };
    for (const auto& [cells, shown] : cases)
        EXPECT_EQ(host::row_glyphs(cells), shown);
}

}  // namespace
