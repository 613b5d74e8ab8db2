#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/video.h"
#include "console/window.h"
#include "pc/machine.h"
#include "test_console_screen.h"

namespace {

using console_test::Position;
using console_test::Screen;
using console_test::ScreenTest;

class ConsoleWindow : public ScreenTest {
  protected:
    ConsoleWindow() {
        paint();
        put_cursor(12, 34);
        pc::bios_set_cursor_shape(6, 7);
    }
    // The cell is c in attr.
    ::testing::AssertionResult cell_is(int row, int col, uint8_t c, uint8_t attr) const {
        if (machine.cell_char(row, col) == c && machine.cell_attr(row, col) == attr)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "(" << row << ", " << col << ") holds " << int(machine.cell_char(row, col))
               << " in " << int(machine.cell_attr(row, col));
    }
    // Only the cells inside the rectangle differ from the painted screen.
    ::testing::AssertionResult outside_is_painted(int top, int left, int bottom, int right) const {
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                if (row >= top && row <= bottom && col >= left && col <= right) continue;
                if (!cell_is(row, col, painted_char(row), painted_attr(col)))
                    return cell_is(row, col, painted_char(row), painted_attr(col));
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ConsoleWindow, OpenDrawsADoubleFrameAndCloseGivesEverythingBack) {
    const Screen before = screen();
    TextWindow* w = win_open(5, 10, 15, 50, 0x1F, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(cell_is(5, 10, 0xC9, 0x1F));
    EXPECT_TRUE(cell_is(5, 50, 0xBB, 0x1F));
    EXPECT_TRUE(cell_is(15, 10, 0xC8, 0x1F));
    EXPECT_TRUE(cell_is(15, 50, 0xBC, 0x1F));
    for (int col = 11; col <= 49; ++col) {
        EXPECT_TRUE(cell_is(5, col, 0xCD, 0x1F));
        EXPECT_TRUE(cell_is(15, col, 0xCD, 0x1F));
    }
    for (int row = 6; row <= 14; ++row) {
        EXPECT_TRUE(cell_is(row, 10, 0xBA, 0x1F));
        EXPECT_TRUE(cell_is(row, 50, 0xBA, 0x1F));
        for (int col = 11; col <= 49; ++col)
            EXPECT_TRUE(cell_is(row, col, ' ', 0x1F));
    }
    EXPECT_TRUE(outside_is_painted(5, 10, 15, 50));
    EXPECT_FALSE(machine.cursor_visible());
    EXPECT_EQ(cursor(), Position(5, 10));
    EXPECT_EQ(w->old_cursor_row, 12);
    EXPECT_EQ(w->old_cursor_col, 34);
    EXPECT_EQ(w->old_cursor_visible, 1);

    EXPECT_EQ(win_close(w), nullptr);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cursor(), Position(12, 34));
    EXPECT_TRUE(machine.cursor_visible());
    EXPECT_EQ(machine.cursor().start, 6);
    EXPECT_EQ(machine.cursor().end, 7);
}

TEST_F(ConsoleWindow, OnlyTheTwoLowBitsOfTheStyleCount) {
    struct Case {
        int style;
        uint8_t corner, edge;  // top left corner and left edge; 0 for no border
    } cases[] = {{0, 0xC9, 0xBA}, {1, 0xDA, 0xB3}, {2, 0, 0},
                 {3, 0xDA, 0xB3}, {4, 0xC9, 0xBA}, {7, 0xDA, 0xB3}};
    for (const Case& c : cases) {
        TextWindow* w = win_open(3, 3, 6, 8, 0x4E, int16_t(c.style));
        SCOPED_TRACE(c.style);
        EXPECT_EQ(w->style, c.style);
        EXPECT_TRUE(cell_is(3, 3, c.corner ? c.corner : ' ', 0x4E));
        EXPECT_TRUE(cell_is(4, 3, c.edge ? c.edge : ' ', 0x4E));
        EXPECT_TRUE(cell_is(4, 4, ' ', 0x4E));
        win_close(w);
    }
    EXPECT_TRUE(outside_is_painted(0, 0, 0, 0));
}

TEST_F(ConsoleWindow, AttributeZeroOnlySavesTheAreaYetParksTheCursor) {
    const Screen before = screen();
    TextWindow* w = win_open(2, 2, 4, 20, 0, 1);
    EXPECT_EQ(w->style, 0);  // the style is not read
    EXPECT_EQ(screen(), before);
    EXPECT_FALSE(machine.cursor_visible());
    EXPECT_EQ(cursor(), Position(2, 2));
    vid_fill(1, 1, 10, 30, '*', 0x5A);
    win_close(w);
    EXPECT_TRUE(cell_is(2, 2, painted_char(2), painted_attr(2)));
    EXPECT_TRUE(cell_is(4, 20, painted_char(4), painted_attr(20)));
    EXPECT_TRUE(cell_is(1, 1, '*', 0x5A));
    EXPECT_TRUE(cell_is(5, 20, '*', 0x5A));
    EXPECT_TRUE(cell_is(4, 21, '*', 0x5A));
    EXPECT_EQ(cursor(), Position(12, 34));
    EXPECT_TRUE(machine.cursor_visible());
}

TEST_F(ConsoleWindow, WindowsStackAndUnstack) {
    const Screen before = screen();
    TextWindow* first = win_open(3, 5, 12, 40, 0x1F, 0);
    const Screen with_first = screen();
    vid_put_string(6, 8, "inside the first");
    TextWindow* second = win_open(8, 20, 18, 60, 0x2E, 1);
    EXPECT_EQ(cursor(), Position(8, 20));
    EXPECT_EQ(second->old_cursor_row, 3);
    EXPECT_EQ(second->old_cursor_col, 5);
    EXPECT_EQ(second->old_cursor_visible, 0);  // the first hid it

    win_close(second);
    EXPECT_EQ(text(6, 8, 16), "inside the first");
    EXPECT_EQ(cursor(), Position(3, 5));
    EXPECT_FALSE(machine.cursor_visible());
    win_close(first);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cursor(), Position(12, 34));
    EXPECT_TRUE(machine.cursor_visible());

    // Closed out of order, a window puts back its own cells over what was drawn since.
    first = win_open(3, 5, 12, 40, 0x1F, 0);
    second = win_open(8, 20, 18, 60, 0x2E, 1);
    win_close(first);
    EXPECT_TRUE(cell_is(8, 20, painted_char(8), painted_attr(20)));
    EXPECT_TRUE(cell_is(13, 20, 0xB3, 0x2E));  // the second, below the first's area
    win_close(second);
    Screen expected = before;  // the second gives back the first as it was beneath it
    for (int row = 8; row <= 18; ++row)
        for (int col = 20; col <= 60; ++col)
            for (int byte = 0; byte < 2; ++byte) {
                const size_t at = size_t(((row - 1) * 80 + col - 1) * 2 + byte);
                expected[at] = with_first[at];
            }
    EXPECT_EQ(screen(), expected);
}

TEST_F(ConsoleWindow, NullIsIgnoredByClose) {
    const Screen before = screen();
    EXPECT_EQ(win_close(nullptr), nullptr);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cursor(), Position(12, 34));
}

TEST_F(ConsoleWindow, NoMemoryEndsTheProgram) {
    for (int nth : {1, 2}) {  // the record, then the saved cells
        pc::Machine machine;
        machine.fail_allocation(nth);
        const int status = machine.run([] {
            win_open(5, 10, 15, 50, 0x1F, 0);
            return 0;
        });
        EXPECT_EQ(status, 1) << nth;
        EXPECT_EQ(machine.stdout_text(), "Not enough memory to open window\n") << nth;
    }
}

TEST_F(ConsoleWindow, LowBoxesStayInsideTheirRectangle) {
    struct Case {
        int top, left, bottom, right, single;
        std::vector<std::string> rows;  // the rectangle's rows afterwards
    } cases[] = {
        {4, 10, 5, 14, 1, {"\xda\xc4\xc4\xc4\xbf", "\xc0\xc4\xc4\xc4\xd9"}},
        {4, 10, 4, 14, 1, {"\xc0\xc4\xc4\xc4\xd9"}},
        {4, 10, 4, 14, 0, {"\xc8\xcd\xcd\xcd\xbc"}},
        {4, 10, 6, 11, 0, {"\xc9\xbb", "\xba\xba", "\xc8\xbc"}},  // two columns wide
        {4, 10, 6, 10, 1, {"\xbf", "\xb3", "\xd9"}},
    };
    for (const Case& c : cases) {
        paint();
        vid_box(int16_t(c.top), int16_t(c.left), int16_t(c.bottom), int16_t(c.right),
                int16_t(c.single), 0x3B);
        SCOPED_TRACE(c.rows[0]);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(text(c.top + int(i), c.left, int(c.rows[i].size())), c.rows[i]);
            EXPECT_EQ(machine.cell_attr(c.top + int(i), c.left), 0x3B);
        }
        EXPECT_TRUE(outside_is_painted(c.top, c.left, c.bottom, c.right));

        paint();
        TextWindow* w = win_open(int16_t(c.top), int16_t(c.left), int16_t(c.bottom),
                                 int16_t(c.right), 0x3B, int16_t(c.single));
        EXPECT_TRUE(outside_is_painted(c.top, c.left, c.bottom, c.right));
        win_close(w);
        EXPECT_TRUE(outside_is_painted(0, 0, 0, 0));
    }
    paint();
    vid_box(5, 10, 4, 20, 1, 0x3B);  // no rows at all
    vid_box(5, 10, 9, 9, 1, 0x3B);   // no columns
    EXPECT_TRUE(outside_is_painted(0, 0, 0, 0));
}

TEST_F(ConsoleWindow, WindowPartlyOffTheScreenIsClipped) {
    auto memory = machine.memory();
    const size_t end = size_t(video_segment) * 16 + 4000;
    std::fill(memory.begin() + long(end), memory.begin() + long(end) + 400, 0xEE);
    const Screen before = screen();
    TextWindow* w = win_open(20, 70, 30, 90, 0x1F, 0);
    EXPECT_TRUE(cell_is(20, 70, 0xC9, 0x1F));
    EXPECT_TRUE(cell_is(20, 80, 0xCD, 0x1F));
    EXPECT_TRUE(cell_is(25, 70, 0xBA, 0x1F));
    EXPECT_TRUE(cell_is(25, 71, ' ', 0x1F));
    EXPECT_TRUE(outside_is_painted(20, 70, 25, 80));
    win_close(w);
    EXPECT_EQ(screen(), before);
    for (size_t i = 0; i < 400; ++i)
        ASSERT_EQ(memory[end + i], 0xEE) << i;

    w = win_open(30, 1, 40, 80, 0x1F, 0);  // wholly off the screen
    EXPECT_EQ(screen(), before);
    win_close(w);
    EXPECT_EQ(cursor(), Position(12, 34));
}

TEST_F(ConsoleWindow, CentredTextStartsHalfItsLengthLeft) {
    vid_put_centered(1, 40, "0123456789");
    EXPECT_EQ(text(1, 34, 12), "a0123456789a");
    vid_put_centered(2, 40, "0123456789X");
    EXPECT_EQ(text(2, 34, 13), "b0123456789Xb");
    EXPECT_EQ(machine.cell_attr(2, 35), painted_attr(35));
    vid_put_centered(25, 80, "abcdefgh");  // runs off the end of the screen
    EXPECT_EQ(text(25, 75, 6), "yabcde");
    vid_put_centered(1, 2, "ABCDEF");  // starts before the screen
    EXPECT_EQ(text(1, 1, 5), "CDEFa");
    EXPECT_EQ(cursor(), Position(12, 34));
}

TEST_F(ConsoleWindow, ColourModes) {
    struct Case {
        uint8_t mode;
        int16_t color;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    for (const Case& c : cases) {
        pc::bios_set_video_mode(c.mode);
        EXPECT_EQ(vid_is_color(), c.color) << int(c.mode);
    }
    pc::Machine mono(console_test::options(pc::Adapter::mono));
    EXPECT_EQ(vid_is_color(), 0);
}

}  // namespace
