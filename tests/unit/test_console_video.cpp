/*
 * Drives the console's video routines on a software PC and compares screen, cursor, port log and
 * the memory beside the screen with what is expected. The usual pattern is to paint a letter per
 * row and an attribute per column, run one operation, and check that cells outside its target
 * still hold their paint. A cell lies at ((row - 1) * 80 + col - 1) * 2 for 1-based positions,
 * character first and attribute after it. The CGA tests also look at how the screen is written,
 * through logged port writes and the interrupt flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/video.h"
#include "pc/machine.h"
#include "test_console_screen.h"

namespace {

using console_test::Position;
using console_test::Screen;
using console_test::ScreenTest;

class ConsoleVideo : public ScreenTest {};

// Backspace goes back over the start of a row, from (5, 1) to (4, 80), but stops at (1, 1), and it
// erases nothing. Carriage return and line feed only move the cursor, while BEL and ESC are drawn
// like letters at this level.
TEST_F(ConsoleVideo, TeletypeControlMovesAndEdges) {
    struct Case {
        Position from;
        int c;
        Position to;
    } cases[] = {
        {{1, 1}, '\b', {1, 1}},    {{5, 1}, '\b', {4, 80}},  {{5, 10}, '\b', {5, 9}},
        {{7, 33}, '\r', {7, 1}},   {{7, 33}, '\n', {8, 33}}, {{10, 80}, 'x', {11, 1}},
        {{10, 79}, 'x', {10, 80}}, {{1, 1}, 0x07, {1, 2}},   {{1, 1}, 0x1B, {1, 2}},
    };
    for (const Case& c : cases) {
        paint();
        const Screen before = screen();
        put_cursor(c.from.first, c.from.second);
        EXPECT_EQ(vid_tty_putc(int16_t(c.c)), c.c);
        EXPECT_EQ(cursor(), c.to) << "byte " << c.c;
        Screen expected = before;
        if (c.c != '\b' && c.c != '\r' && c.c != '\n') {
            // For (10, 79) this is (9 * 80 + 78) * 2 = 1596.
            const size_t at = size_t(((c.from.first - 1) * 80 + c.from.second - 1) * 2);
            expected[at] = uint8_t(c.c);  // shown as its glyph, in the current colours
            expected[at + 1] = 7;
        }
        EXPECT_EQ(screen(), expected) << "byte " << c.c;
    }
}

// The character goes to the position passed in, and the BIOS cursor then follows it. If the cell
// does not exist, as with column 81 or row 26, nothing is written and the cursor stays at (5, 5).
// The 256 cases are passed as 255, the largest value a byte can hold.
TEST_F(ConsoleVideo, TeletypeAtAGivenPositionWritesOnlyOnTheScreen) {
    struct Case {
        Position at;  // 1-based, passed to vid_tty_putc_at; the BIOS cursor is at (5, 5)
        Position to;
        bool written;  // 'x' lands at `at`
    } cases[] = {
        {{24, 79}, {24, 80}, true}, {{25, 80}, {25, 1}, true},  // no row below 25 to go to
        {{1, 1}, {1, 2}, true},     {{5, 81}, {5, 5}, false},   {{5, 256}, {5, 5}, false},
        {{26, 5}, {5, 5}, false},   {{256, 80}, {5, 5}, false},
    };
    for (const Case& c : cases) {
        paint();
        const Screen before = screen();
        put_cursor(5, 5);
        vid_tty_putc_at({uint8_t(c.at.first - 1), uint8_t(c.at.second - 1), 6, 7}, 'x');
        SCOPED_TRACE(::testing::PrintToString(c.at));
        EXPECT_EQ(cursor(), c.to);
        Screen expected = before;
        if (c.written) {
            const size_t at = size_t(((c.at.first - 1) * 80 + c.at.second - 1) * 2);
            expected[at] = 'x';
            expected[at + 1] = 7;
        }
        EXPECT_EQ(screen(), expected);
    }
}

// The teletype line feed keeps its column, here 40. The ANSI interpreter's line feed differs in
// that it also goes to column 1.
TEST_F(ConsoleVideo, LineFeedOnRow23ScrollsTheDoorAreaOnly) {
    paint();
    put_cursor(23, 40);
    vid_tty_putc('\n');
    for (int row = 1; row <= 22; ++row)
        EXPECT_TRUE(row_painted_as(row, row + 1));
    EXPECT_TRUE(row_is(23, ' ', 7));
    EXPECT_TRUE(row_painted_as(24, 24));
    EXPECT_TRUE(row_painted_as(25, 25));
    EXPECT_EQ(cursor(), Position(23, 40));
}

TEST_F(ConsoleVideo, PrintableAtTheEndOfRow23ScrollsAfterWriting) {
    paint();
    put_cursor(23, 80);
    vid_tty_putc('Z');
    EXPECT_EQ(machine.cell_char(22, 80), 'Z');  // written on row 23, then scrolled up
    EXPECT_TRUE(row_is(23, ' ', 7));
    EXPECT_TRUE(row_painted_as(24, 24));
    EXPECT_EQ(cursor(), Position(23, 1));
}

TEST_F(ConsoleVideo, TeletypeWritesInTheCurrentColours) {
    put_cursor(3, 3);
    cur_fg = 14;
    cur_bg = 1;
    vid_tty_putc('A');
    cur_bg = 9;  // bit 3 of the background is the blink bit
    vid_tty_putc(0xDB);
    EXPECT_EQ(machine.cell_char(3, 3), 'A');
    EXPECT_EQ(machine.cell_attr(3, 3), 0x1E);
    EXPECT_EQ(machine.cell_char(3, 4), 0xDB);
    // The background is the high half of the attribute: 9 * 16 + 14 = 0x9E.
    EXPECT_EQ(machine.cell_attr(3, 4), 0x9E);
}

TEST_F(ConsoleVideo, SaveLaysOutRowsOfCharacterAndAttribute) {
    paint();
    // The 8 extra bytes keep 0xEE unless the save writes past 25 * 80 * 2 = 4000.
    std::vector<uint8_t> buffer(4000 + 8, 0xEE);
    vid_save(1, 1, 25, 80, buffer.data());
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[1], painted_attr(1));
    EXPECT_EQ(buffer[158], 'a');
    EXPECT_EQ(buffer[159], painted_attr(80));
    EXPECT_EQ(buffer[160], 'b');
    // The character of the last cell is at (24 * 80 + 79) * 2 = 3998.
    EXPECT_EQ(buffer[3998], 'y');
    EXPECT_EQ(buffer[4000], 0xEE);  // exactly 4,000 bytes

    const Screen painted = screen();
    // Wiping the screen first makes sure that the picture can only come back from the buffer.
    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_restore(1, 1, 25, 80, buffer.data());
    EXPECT_EQ(screen(), painted);

    // A smaller rectangle: its own rows back to back.
    std::vector<uint8_t> part(2 * 3 * 2);
    vid_save(4, 10, 5, 12, part.data());
    EXPECT_EQ(part, (std::vector<uint8_t>{'d', painted_attr(10), 'd', painted_attr(11), 'd',
                                          painted_attr(12), 'e', painted_attr(10), 'e',
                                          painted_attr(11), 'e', painted_attr(12)}));
}

// Source and target overlap, so the result must be as if the source had been read in full before
// the first write. Moving up and moving down need opposite copying orders for that.
TEST_F(ConsoleVideo, MoveCopiesOverlappingAreasInBothDirections) {
    paint();
    vid_move(2, 1, 23, 80, 1, 1);
    for (int row = 1; row <= 22; ++row)
        EXPECT_TRUE(row_painted_as(row, row + 1));
    EXPECT_TRUE(row_painted_as(23, 23));

    paint();
    vid_move(1, 1, 22, 80, 2, 1);
    for (int row = 2; row <= 23; ++row)
        EXPECT_TRUE(row_painted_as(row, row - 1));
    EXPECT_TRUE(row_painted_as(1, 1));

    // Sideways within one row, both ways.
    vid_fill(1, 1, 1, 80, ' ', 7);
    vid_put_string(1, 1, "abcdef");
    // Columns 1 to 6 go to 3 to 8. Copying cell by cell from the left would read columns already
    // overwritten and give "abababab".
    vid_move(1, 1, 1, 6, 1, 3);
    EXPECT_EQ(text(1, 1, 8), "ababcdef");
    // Columns 3 to 8 go to 2 to 7, and column 8 keeps its old f.
    vid_move(1, 3, 1, 8, 1, 2);
    EXPECT_EQ(text(1, 1, 8), "aabcdeff");
}

// Only characters are written, so the attributes already there stay, and the text is placed
// without moving the BIOS cursor.
TEST_F(ConsoleVideo, PutStringRunsOnIntoTheNextRowAndKeepsAttributes) {
    paint();
    put_cursor(5, 5);
    vid_put_string(24, 79, "XYZ");
    EXPECT_EQ(machine.cell_char(24, 79), 'X');
    EXPECT_EQ(machine.cell_char(24, 80), 'Y');
    EXPECT_EQ(machine.cell_char(25, 1), 'Z');
    EXPECT_EQ(machine.cell_attr(24, 79), painted_attr(79));
    EXPECT_EQ(machine.cell_attr(25, 1), painted_attr(1));
    EXPECT_EQ(cursor(), Position(5, 5));
}

TEST_F(ConsoleVideo, WritesOutsideTheScreenAreClipped) {
    auto memory = machine.memory();
    const size_t base = size_t(video_segment) * 16;
    // Marks the screen and 8 bytes on each side of it. Painting then replaces the marks on the
    // screen itself, so a mark lost later means a write outside its 4000 bytes.
    std::fill(memory.begin() + long(base) - 8, memory.begin() + long(base) + 4008, 0xEE);
    auto outside_untouched = [&] {
        for (size_t i = 1; i <= 8; ++i)
            if (memory[base - i] != 0xEE || memory[base + 3999 + i] != 0xEE) return false;
        return true;
    };
    paint();
    const Screen painted = screen();

    vid_fill(-3, -3, 0, 90, '#', 0x4F);
    vid_fill(26, 1, 40, 80, '#', 0x4F);
    vid_fill(5, 10, 5, 9, '#', 0x4F);  // an empty column range
    for (auto [row, col] : {Position{0, 5}, {26, 1}, {5, 0}, {5, 81}, {-1, -1}, {25, 81}})
        vid_put_cell(int16_t(row), int16_t(col), '#', 0x4F);
    vid_move(1, 1, 3, 80, 30, 1);  // wholly off the screen
    vid_move(1, 1, 3, 80, 1, 90);
    EXPECT_EQ(screen(), painted);
    EXPECT_TRUE(outside_untouched());

    vid_fill(20, 70, 30, 90, '#', 0x4F);  // only rows 20-25, columns 70-80 exist
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(machine.cell_char(row, col), row >= 20 && col >= 70 ? '#' : painted_char(row))
                << row << "," << col;
    EXPECT_TRUE(outside_untouched());

    paint();
    vid_put_string(25, 79, "xy!!!!");  // runs off the end of the screen
    // The two ! fall on columns -1 and 0 and are dropped; c and d land on columns 1 and 2, where
    // they would be if the whole text fitted.
    vid_put_string(1, -1, "!!cd");     // starts before it
    EXPECT_EQ(text(25, 77, 4), "yyxy");
    EXPECT_EQ(text(1, 1, 3), "cda");
    EXPECT_TRUE(outside_untouched());

    paint();
    vid_move(1, 1, 3, 10, 24, 75);  // only rows 1-2, columns 1-6 land on the screen
    EXPECT_EQ(text(24, 73, 8), "xxaaaaaa");
    EXPECT_EQ(text(25, 73, 8), "yybbbbbb");
    EXPECT_EQ(machine.cell_attr(24, 75), painted_attr(1));
    // The target begins at column -2, so source columns 78 to 80 are the ones that land, on
    // columns 1 to 3.
    vid_move(24, 75, 25, 80, 10, -2);  // columns 75-77 would land left of column 1
    EXPECT_EQ(text(10, 1, 4), "aaaj");
    EXPECT_EQ(text(11, 1, 4), "bbbk");
    // By offset alone, a cell left of column 1 is the end of the row above. Row 9 stays whole only
    // if columns are clipped separately from rows.
    EXPECT_EQ(text(9, 78, 3), "iii");
    EXPECT_TRUE(outside_untouched());

    // A rectangle partly off the screen: only the places of its screen cells are used.
    paint();
    std::vector<uint8_t> buffer(2 * 3 * 2, 0xEE);
    // The rectangle is 2 rows of 3 cells, of which only (25, 80) exists. The buffer keeps the
    // layout of the full rectangle, and the places of the other cells are left as they were.
    vid_save(25, 80, 26, 82, buffer.data());
    EXPECT_EQ(buffer, (std::vector<uint8_t>{'y', painted_attr(80), 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                            0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // Of these 3 rows of 4 cells, only columns 79 and 80 of rows 24 and 25 are on the screen.
    vid_restore(24, 79, 26, 82, std::vector<uint8_t>(3 * 4 * 2, 'r').data());
    EXPECT_EQ(text(24, 78, 3), "xrr");
    EXPECT_EQ(text(25, 78, 3), "yrr");
    EXPECT_TRUE(outside_untouched());
}

TEST_F(ConsoleVideo, CursorShapeIsRememberedOnceAndPutBackOnShow) {
    pc::bios_set_cursor_shape(6, 7);
    vid_show_cursor();  // remembers the current shape and sets it unchanged
    EXPECT_EQ(machine.cursor().start, 6);
    EXPECT_EQ(machine.cursor().end, 7);

    vid_hide_cursor();
    // The second hide must not remember the hidden shape, or the show below would leave the cursor
    // invisible.
    vid_hide_cursor();
    EXPECT_FALSE(machine.cursor_visible());
    EXPECT_EQ(vid_cursor_visible(), 0);
    // This shape does not come through the console, so the show puts back 6 to 7 and not 0 to 13.
    pc::bios_set_cursor_shape(0, 13);  // e.g. set by a program run from the DOS shell
    vid_show_cursor();                 // one show after any number of hides
    EXPECT_TRUE(machine.cursor_visible());
    EXPECT_EQ(vid_cursor_visible(), 1);
    EXPECT_EQ(machine.cursor().start, 6);
    EXPECT_EQ(machine.cursor().end, 7);

    // A shape set through the console replaces the remembered one.
    vid_set_cursor_shape(1, 12);
    vid_hide_cursor();
    vid_show_cursor();
    EXPECT_EQ(machine.cursor().start, 1);
    EXPECT_EQ(machine.cursor().end, 12);
}

TEST_F(ConsoleVideo, CursorIsReadBackOneBasedAndOffScreenMovesAreIgnored) {
    vid_set_cursor(12, 34);
    EXPECT_EQ(vid_cursor_row(), 12);
    EXPECT_EQ(vid_cursor_col(), 34);
    EXPECT_EQ(machine.cursor().row, 11);
    EXPECT_EQ(machine.cursor().col, 33);
    // Each position is one step beyond an edge. It is ignored and not moved to the nearest cell,
    // so the cursor stays at (12, 34).
    for (auto [row, col] : {Position{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
        vid_set_cursor(int16_t(row), int16_t(col));
        EXPECT_EQ(cursor(), Position(12, 34));
    }
}

TEST_F(ConsoleVideo, InitChoosesTextModeAndDetectsTheAdapter) {
    // The fixture has already run vid_init, so the video state is reset before init runs again
    // from a different mode.
    video_reset_state();
    pc::bios_set_video_mode(1);  // 40-column colour text
    vid_init();
    EXPECT_EQ(machine.video_mode(), 3);
    EXPECT_EQ(video_segment, 0xB800);
    EXPECT_EQ(video_snow_free, 1);
    EXPECT_EQ(video_page_offset, 0);
}

struct AdapterCase {
    pc::Adapter adapter;
    uint16_t segment;
    // 0 for an adapter whose single writes have to wait for the retrace; in the cases below that
    // is CGA alone.
    int16_t snow_free;
};

class ConsoleVideoAdapter : public ScreenTest, public ::testing::WithParamInterface<AdapterCase> {
  protected:
    // GetParam is static, so it can be used while the first base is still being built. That base
    // runs vid_init on the chosen adapter, and the test body then looks at the result.
    ConsoleVideoAdapter() : ScreenTest(console_test::options(GetParam().adapter, true)) {}
};

TEST_P(ConsoleVideoAdapter, InitFindsSegmentAndSnow) {
    const uint8_t mode = machine.video_mode();
    EXPECT_EQ(video_segment, GetParam().segment);
    EXPECT_EQ(video_snow_free, GetParam().snow_free);
    EXPECT_EQ(machine.video_mode(), mode);  // a text mode is left alone
    vid_put_cell(1, 1, 'Q', 0x1F);
    EXPECT_EQ(machine.cell_char(1, 1), 'Q');
    EXPECT_EQ(machine.cell_attr(1, 1), 0x1F);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ConsoleVideoAdapter,
                         ::testing::Values(AdapterCase{pc::Adapter::vga, 0xB800, 1},
                                           AdapterCase{pc::Adapter::ega, 0xB800, 1},
                                           AdapterCase{pc::Adapter::cga, 0xB800, 0},
                                           AdapterCase{pc::Adapter::mono, 0xB000, 1}));

class ConsoleVideoCga : public ScreenTest {
  protected:
    ConsoleVideoCga() : ScreenTest(console_test::options(pc::Adapter::cga, true)) {
        // The base constructor has run vid_init and may have logged writes; the tests must see
        // only their own.
        machine.clear_port_writes();
    }
};

// A block operation writes the mode register twice: first a value that darkens the display, then
// the mode byte that the BIOS keeps in its data area. Since exactly two writes are expected, the
// whole block has to be copied in one dark period and not row by row.
TEST_F(ConsoleVideoCga, BlockOperationsBlankTheDisplayWhileTheyCopy) {
    const uint8_t bios_mode = pc::peekb(pc::kBiosDataSegment, pc::kBdaCgaModeByte);
    const std::vector<pc::PortWrite> dark_then_lit = {{0x3D8, 0x25}, {0x3D8, bios_mode}};
    std::vector<uint8_t> buffer(4000);

    vid_fill(1, 1, 25, 80, 'x', 0x17);
    EXPECT_EQ(machine.port_writes(), dark_then_lit) << "fill";
    EXPECT_EQ(machine.cell_char(25, 80), 'x');
    // The + turns each lambda into a plain function pointer, which gives the three one type, as
    // the list needs.
    for (auto block : {+[](uint8_t* b) { vid_save(1, 1, 25, 80, b); },
                       +[](uint8_t* b) { vid_restore(1, 1, 25, 80, b); },
                       +[](uint8_t*) { vid_move(2, 1, 23, 80, 1, 1); }}) {
        machine.clear_port_writes();
        block(buffer.data());
        EXPECT_EQ(machine.port_writes(), dark_then_lit);
        // Interrupts must be on again when the call returns.
        EXPECT_TRUE(machine.interrupt_flag());
    }
}

TEST_F(ConsoleVideoCga, SingleWritesWaitForRetraceWithoutTouchingTheModeRegister) {
    vid_put_cell(3, 4, 'c', 0x2A);
    paint();
    // paint() writes cells as well, so the log is cleared after it and covers just the two calls
    // below.
    machine.clear_port_writes();
    vid_put_string(5, 1, "snow");
    vid_put_cell(6, 1, 'k', 0x4E);
    EXPECT_TRUE(machine.port_writes().empty());
    EXPECT_TRUE(machine.interrupt_flag());
    EXPECT_EQ(text(5, 1, 5), "snowe");
    EXPECT_EQ(machine.cell_attr(5, 1), painted_attr(1));  // characters only
    EXPECT_EQ(machine.cell_char(6, 1), 'k');
    EXPECT_EQ(machine.cell_attr(6, 1), 0x4E);
}

// There is no fixture here, so the test resets and initialises the video state itself. The log is
// cleared after vid_init, and on VGA the block operations must then leave it empty.
TEST(ConsoleVideoInit, OtherAdaptersWriteNoPorts) {
    pc::Machine machine(console_test::options(pc::Adapter::vga, true));
    video_reset_state();
    vid_init();
    machine.clear_port_writes();
    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_move(2, 1, 23, 80, 1, 1);
    EXPECT_TRUE(machine.port_writes().empty());
}

}  // namespace
