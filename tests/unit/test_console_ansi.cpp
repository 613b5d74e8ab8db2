#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi.h"
#include "console/video.h"
#include "door/door_info.h"
#include "pc/machine.h"
#include "test_console_screen.h"

namespace {

using namespace std::literals;
using console_test::Position;
using console_test::Screen;
using console_test::ScreenTest;

class ConsoleAnsi : public ScreenTest {
  protected:
    // The cast keeps bytes from 0x80 up as 128 to 255 where char is signed. The length comes from
    // the view, so a NUL inside a stream is sent too.
    void feed(std::string_view bytes) {
        for (char c : bytes)
            ansi_local_putc(uint8_t(c));
    }
};

// One row of the table: the cursor starts at `from`, `bytes` are sent, and the cursor must end at
// `to`. An empty `shown` states that the cell at `from` still holds its '.', so nothing was drawn
// there.
struct Stream {
    std::string_view bytes;
    Position from;
    Position to;
    std::string_view shown;  // what appears at `from`, followed by the untouched '.'
    int fg = 7;
    // Bit 3 is the blink bit, so 5;42 is expected as 8 + 2 = 10.
    int bg = 0;
};

// Each stream starts on a screen of '.' with the terminal idle in colours 7 on 0.
const Stream kStreams[] = {
    // Cursor position, confined to the door area.
    {"\x1b[30;100H"sv, {5, 5}, {23, 80}, ""},
    {"\x1b[0;0H"sv, {5, 5}, {1, 1}, ""},
    {"\x1b[5H"sv, {9, 9}, {5, 1}, ""},
    {"\x1b[5;H"sv, {9, 9}, {9, 9}, ""},  // a semicolon with no column: ignored
    {"\x1b[5;;7H"sv, {9, 9}, {9, 9}, ""},
    {"\x1b[5;3;9H"sv, {9, 9}, {5, 3}, ""},
    {"\x1b[7;9F"sv, {9, 9}, {7, 9}, ""},
    {"\x1b[H"sv, {9, 9}, {1, 1}, ""},
    {"\x1b[F"sv, {9, 9}, {1, 1}, ""},
    // Cursor movement.
    {"\x1b[5A"sv, {3, 10}, {1, 10}, ""},
    {"\x1b[9D"sv, {3, 4}, {3, 1}, ""},
    {"\x1b[0A"sv, {5, 5}, {5, 5}, ""},
    {"\x1b[30B"sv, {5, 5}, {23, 5}, ""},
    {"\x1b[3;7B"sv, {5, 5}, {8, 5}, ""},  // parameters after the first are ignored
    {"\x1b[100C"sv, {5, 5}, {5, 80}, ""},
    {"\x1b[65537B"sv, {5, 5}, {6, 5}, ""},  // wraps to 1 in 16 bits
    {"\x1b[A"sv, {1, 5}, {1, 5}, ""},
    {"\x1b[A"sv, {5, 5}, {4, 5}, ""},
    {"\x1b[B"sv, {23, 5}, {23, 5}, ""},
    {"\x1b[B"sv, {5, 5}, {6, 5}, ""},
    {"\x1b[C"sv, {5, 80}, {5, 80}, ""},
    {"\x1b[C"sv, {5, 5}, {5, 6}, ""},
    {"\x1b[D"sv, {5, 1}, {5, 1}, ""},
    {"\x1b[D"sv, {5, 5}, {5, 4}, ""},
    // Saved position.
    {"\x1b[s\x1b[3;3H\x1b[u"sv, {7, 8}, {7, 8}, ""},
    {"\x1b[s\x1b[3;3H\x1b[6n"sv, {7, 8}, {7, 8}, ""},
    {"\x1b[6n"sv, {7, 8}, {1, 1}, ""},  // nothing saved yet
    {"\x1b[s\x1b[3;3H\x1b[5n"sv, {7, 8}, {3, 3}, ""},
    {"\x1b[s\x1b[3;3H\x1b[1u"sv, {7, 8}, {3, 3}, ""},  // ESC [ u with a parameter is dropped
    {"\x1b[1s\x1b[3;3H\x1b[u"sv, {7, 8}, {1, 1}, ""},
    // Colours.
    {"\x1b[1;33;44m"sv, {5, 5}, {5, 5}, "", 14, 1},
    {"\x1b[1;33;44m\x1b[0m"sv, {5, 5}, {5, 5}, "", 7, 0},
    {"\x1b[1;33;44m\x1b[m"sv, {5, 5}, {5, 5}, "", 14, 1},  // ESC [ m is dropped
    {"\x1b[1;m"sv, {5, 5}, {5, 5}, "", 7, 0},              // the empty last parameter is 0
    {"\x1b[44;;33m"sv, {5, 5}, {5, 5}, "", 6, 0},
    {"\x1b[1;37m\x1b[31m"sv, {5, 5}, {5, 5}, "", 12, 0},  // the bright bit stays
    {"\x1b[5m"sv, {5, 5}, {5, 5}, "", 7, 8},
    {"\x1b[5;42m"sv, {5, 5}, {5, 5}, "", 7, 10},
    {"\x1b[4;7;8;22;39m"sv, {5, 5}, {5, 5}, "", 7, 0},
    {"\x1b[1;33;44mx"sv, {5, 5}, {5, 6}, "x", 14, 1},
    // ESC not followed by [.
    {"\x1bx"sv, {5, 5}, {5, 7}, "\x1bx"},
    {"\x1b\x1b[C"sv, {5, 5}, {5, 7}, "\x1b"},
    {"\x1b\a"sv, {5, 5}, {5, 7}, "\x1b\a"},  // the BEL shows its glyph
    {"\x1b\n"sv, {5, 5}, {6, 6}, "\x1b"},    // down without going back to column 1
    {"\x1b\r"sv, {5, 5}, {5, 1}, "\x1b"},
    // Dropped sequences: nothing of them shows.
    {"\x1b[?7h"sv, {5, 5}, {5, 7}, "7h"},
    {"\x1b[;5H"sv, {5, 5}, {5, 7}, "5H"},
    {"\x1b[5z"sv, {5, 5}, {5, 5}, ""},
    {"\x1b[1K"sv, {5, 5}, {5, 5}, ""},
    {"\x1b[J"sv, {5, 5}, {5, 5}, ""},
    {"\x1b[3J"sv, {5, 5}, {5, 5}, ""},
    {"\x1b[2\x1bx"sv, {5, 5}, {5, 6}, "x"},  // an ESC is a final byte there
    // Control bytes.
    {"\t"sv, {5, 1}, {5, 9}, "        "},
    {"\t"sv, {5, 8}, {5, 9}, " "},
    {"\t"sv, {5, 9}, {5, 17}, "        "},
    {"\t"sv, {5, 77}, {6, 1}, "    "},
    {"\b"sv, {5, 5}, {5, 4}, ""},
    {"\x7f"sv, {5, 1}, {4, 80}, ""},
    {"\r"sv, {5, 5}, {5, 1}, ""},
    {"\n"sv, {5, 5}, {6, 1}, ""},
    {"\x80\xb0\xff\x00\x01\x1f"sv, {5, 5}, {5, 11}, "\x80\xb0\xff\x00\x01\x1f"sv},
};

// Each stream byte by byte, and as one buffer.
TEST_F(ConsoleAnsi, StreamsMoveTheCursorSetColoursAndShowText) {
    for (const bool buffer : {false, true})
        for (const Stream& s : kStreams) {
            ansi_reset_state();
            vid_fill(1, 1, 25, 80, '.', 7);
            put_cursor(s.from.first, s.from.second);
            if (buffer)
                ansi_local_write(s.bytes.data(), s.bytes.size());
            else
                feed(s.bytes);
            SCOPED_TRACE(::testing::PrintToString(std::string(s.bytes)) +
                         (buffer ? " (buffer)" : ""));
            EXPECT_EQ(cursor(), s.to);
            EXPECT_EQ(cur_fg, s.fg);
            EXPECT_EQ(cur_bg, s.bg);
            EXPECT_EQ(ansi_seq_len, 0);
            const auto [row, col] = s.from;
            const size_t room = size_t(80 - col + 1);
            std::string expected = std::string(s.shown).substr(0, room);
            if (expected.size() < room) expected += '.';
            EXPECT_EQ(text(row, col, int(expected.size())), expected);
            EXPECT_EQ(machine.cell_attr(row, col), s.shown == "x" ? s.bg * 16 + s.fg : 7);
            EXPECT_TRUE(machine.tones().empty());
        }
}

TEST_F(ConsoleAnsi, ClearsTouchOnlyTheDoorArea) {
    for (std::string_view clear : {"\x1b[2J"sv, "\f"sv, "\x1b[2;5J"sv}) {
        paint();
        put_cursor(9, 9);
        // With 14 on 1 set, blanks in attribute 7 show that a clear does not use the current
        // colours.
        feed("\x1b[1;33;44m"sv);
        feed(clear);
        for (int row = 1; row <= 23; ++row)
            EXPECT_TRUE(row_is(row, ' ', 7));
        EXPECT_TRUE(row_painted_as(24, 24));
        EXPECT_TRUE(row_painted_as(25, 25));
        EXPECT_EQ(cursor(), Position(1, 1));
    }
}

TEST_F(ConsoleAnsi, EraseToEndOfLineUsesAttribute7) {
    paint();
    feed("\x1b[1;33;44m"sv);
    put_cursor(12, 70);
    feed("\x1b[K"sv);
    // Row 12 is painted with 'l'. Columns 68 and 69 keep it; columns 70 to 80, the cursor's own
    // included, become 11 blanks.
    EXPECT_EQ(text(12, 68, 13), "ll           ");
    for (int col = 70; col <= 80; ++col)
        EXPECT_EQ(machine.cell_attr(12, col), 7);
    EXPECT_EQ(machine.cell_attr(12, 69), painted_attr(69));
    EXPECT_TRUE(row_painted_as(13, 13));
    EXPECT_EQ(cursor(), Position(12, 70));
}

// A line feed on row 23 moves rows 2 to 23 up by one and blanks row 23. Filling that row does the
// same, because the cursor moves on as soon as the 80th character is written, not when the next
// one arrives.
TEST_F(ConsoleAnsi, LineFeedsAndFullRowsScrollTheDoorAreaOnRow23) {
    paint();
    put_cursor(23, 40);
    feed("\n"sv);
    EXPECT_EQ(cursor(), Position(23, 1));
    for (int row = 1; row <= 22; ++row)
        EXPECT_TRUE(row_painted_as(row, row + 1));
    EXPECT_TRUE(row_is(23, ' ', 7));
    EXPECT_TRUE(row_painted_as(24, 24));
    EXPECT_TRUE(row_painted_as(25, 25));

    const std::string full(80, 'R');
    put_cursor(10, 1);
    feed(full);
    EXPECT_EQ(cursor(), Position(11, 1));
    EXPECT_EQ(machine.row_text(10), full);

    put_cursor(23, 1);
    feed(full);
    EXPECT_EQ(cursor(), Position(23, 1));
    EXPECT_EQ(machine.row_text(22), full);
    EXPECT_TRUE(row_is(23, ' ', 7));
    EXPECT_TRUE(row_painted_as(24, 24));
}

// The bell holds up its caller for 500 ms: 1000 Hz for 250 ms, 500 Hz for 250 ms, then off. The
// times come from the machine's own clock, so they can be compared exactly.
TEST_F(ConsoleAnsi, BellSoundsTwoTonesAndShowsNothing) {
    paint();
    put_cursor(4, 4);
    const Screen before = screen();
    const pc::Micros start = machine.now();
    feed("\a"sv);
    using std::chrono::milliseconds;
    ASSERT_EQ(machine.tones().size(), 3u);
    EXPECT_EQ(machine.tones()[0].hertz, 1000u);
    EXPECT_EQ(machine.tones()[1].hertz, 500u);
    EXPECT_EQ(machine.tones()[2].hertz, 0u);
    EXPECT_EQ(machine.tones()[0].at, start);
    EXPECT_EQ(machine.tones()[1].at, start + milliseconds(250));
    EXPECT_EQ(machine.tones()[2].at, start + milliseconds(500));
    EXPECT_EQ(machine.delays(), (std::vector<unsigned>{250, 250}));
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cursor(), Position(4, 4));
}

// A byte that arrives with the cursor on row 24 or 25 first causes one scroll of the door area and
// puts the cursor at (23, 1), then has its usual effect. So an x sent at (25, 10) lands at (23, 1)
// and leaves the cursor at (23, 2).
TEST_F(ConsoleAnsi, CursorOnAStatusRowIsBroughtBackBeforeAnyByte) {
    DoorInfo.status_enabled = 0;  // the status bar draws nothing
    struct Case {
        std::string_view before, after;  // bytes fed before and after the cursor is moved
        Position cursor_at;
        Position to;
        std::string_view row23;
    } cases[] = {
        {""sv, "x"sv, {25, 10}, {23, 2}, "x "sv},
        {""sv, "\n"sv, {24, 80}, {23, 1}, "  "sv},     // the guard's scroll, then the LF's
        {"\x1b"sv, "[C"sv, {25, 1}, {23, 2}, "  "sv},  // in the middle of a sequence
    };
    for (const Case& c : cases) {
        ansi_reset_state();
        paint();
        // A lone ESC leaves the interpreter waiting for [. The cursor is moved after that, so the
        // guard has to act without losing the started sequence.
        feed(c.before);
        put_cursor(c.cursor_at.first, c.cursor_at.second);
        feed(c.after);
        SCOPED_TRACE(::testing::PrintToString(std::string(c.after)));
        EXPECT_EQ(cursor(), c.to);
        const int scrolls = c.after == "\n" ? 2 : 1;
        for (int row = 1; row <= 23 - scrolls; ++row)
            EXPECT_TRUE(row_painted_as(row, row + scrolls));
        EXPECT_EQ(text(23, 1, 2), c.row23);
        EXPECT_EQ(machine.cell_attr(23, 1), 7);
        // The status rows do not keep their paint here: they become blanks in 0x70 even with the
        // status bar disabled.
        EXPECT_TRUE(row_is(24, ' ', 0x70));
        EXPECT_TRUE(row_is(25, ' ', 0x70));
    }
}

// A direct BIOS call may leave the cursor beyond column 80, where the teletype writer does
// not move it: a tab there ends instead of waiting for a tab stop forever.
TEST_F(ConsoleAnsi, TabWithTheCursorOffTheScreenEnds) {
    ansi_reset_state();
    paint();
    // These are zero-based, so this is row 5, column 91. vid_set_cursor ignores positions off the
    // screen and could not put the cursor there.
    pc::bios_set_cursor_pos(0, 4, 90);
    feed("\t"sv);
    EXPECT_EQ(cursor(), (Position{5, 91}));
    for (int row = 1; row <= 23; ++row)
        EXPECT_TRUE(row_painted_as(row, row));
}

// Byte by byte, and as one buffer (where the sequence is read in place).
TEST_F(ConsoleAnsi, CollectorHoldsAtMost255Bytes) {
    for (const bool buffer : {false, true}) {
        SCOPED_TRACE(buffer ? "buffer" : "byte by byte");
        auto put = [&](const std::string& bytes) {
            if (buffer)
                ansi_local_write(bytes.data(), bytes.size());
            else
                feed(bytes);
        };
        // ESC [ and 252 parameter bytes and the final byte: carried out.
        vid_fill(1, 1, 25, 80, '.', 7);
        put_cursor(5, 1);
        put("\x1b["s + std::string(251, '0') + "2A");
        EXPECT_EQ(cursor(), Position(3, 1));
        EXPECT_EQ(machine.row_text(5), std::string(80, '.'));

        // 300 digits: the 253rd abandons the sequence and the rest shows as text.
        put_cursor(5, 1);
        put("\x1b["s + std::string(300, '9') + "A");
        EXPECT_EQ(ansi_seq_len, 0);
        EXPECT_EQ(text(5, 1, 49), std::string(47, '9') + "A.");
        EXPECT_EQ(cursor(), Position(5, 49));
    }
}

// ANSI art as drawing programs and BBS menus save it, each piece fed byte by byte, as one
// buffer, and in pieces of 1 to 7 bytes that split its sequences: the same screen, cursor,
// colours and collector state every way.
TEST_F(ConsoleAnsi, ArtGivesTheSameScreenByteByByteAndInBuffers) {
    std::string rows;  // 30 full rows of glyphs, wrapping at column 80 and scrolling on row 23
    for (int row = 0; row < 30; ++row)
        rows +=
            "\x1b[" + std::to_string(30 + row % 8) + "m" + std::string(80, char(0xB0 + row % 3));
    std::string long_line;  // colour changes every few glyphs across several rows
    for (int i = 0; i < 120; ++i)
        long_line += "\x1b[0;" + std::to_string(i % 2) + ";3" + std::to_string(i % 8) + ";4" +
                     std::to_string((i / 8) % 8) + "m\xdb\xdb\xdc\xdf";
    const std::string pieces[] = {
        // A logo: clear, shaded blocks in bright colours, gaps skipped with cursor forward.
        "\x1b[0m\x1b[2J\x1b[1;1H\x1b[1;34;40m\xdc\xdc\xdc\x1b[5C\x1b[0;36m\xdb\xdb\xb2\xb1\xb0\r\n"
        "\x1b[1;37;44m Zelquin \x1b[0m\x1b[12C\x1b[33m\xc4\xc4\xc4\xc4\xcd\xcd\r\n\x1b[K",
        // A menu: positioned items, saved and restored cursor, an erase to the end of a row.
        "\x1b[2J\x1b[3;10H\x1b[1;33m[\x1b[37mR\x1b[33m]\x1b[0;36mead messages\x1b[s"
        "\x1b[24;1H\x1b[44mstatus?\x1b[u\x1b[5;10H\x1b[1;33m[\x1b[37mG\x1b[33m]\x1b[0;36moodbye"
        "\x1b[6n\x1b[K\x1b[10A\x1b[3B\x1b[4D\x1b[2Cx",
        rows,
        long_line,
        // Tabs, backspaces, a bell, ESC ESC, ESC then a glyph, a line feed on row 23.
        "\x1b[23;75Hab\tcd\b\bX\x1b\x1b[1mY\x1bZ\x1b[0m\n\rend\x7f\x7f",
        // A form feed, glyphs on column 80, sequences abandoned, dropped and cut off.
        "\f\x1b[1;80H\xfe\xfe\x1b[" + std::string(260, '1') + "m\xb1\x1b[?25h\x1b[;5H\x1b[",
    };
    struct State {
        Screen screen;
        Position cursor;
        int fg, bg, seq_len;
        bool operator==(const State&) const = default;
    };
    auto run = [&](const std::string& art, size_t piece) {
        ansi_reset_state();
        paint();
        put_cursor(5, 5);
        for (size_t at = 0, n = 1; at < art.size(); at += n, n = n % 7 + 1) {
            n = piece == 0 ? 1 : piece == 1 ? art.size() : n;
            if (piece == 0)
                ansi_local_putc(uint8_t(art[at]));
            else
                ansi_local_write(art.data() + at, std::min(n, art.size() - at));
        }
        return State{screen(), cursor(), cur_fg, cur_bg, ansi_seq_len};
    };
    DoorInfo.status_enabled = 0;
    for (const std::string& art : pieces) {
        SCOPED_TRACE(::testing::PrintToString(art.substr(0, 40)));
        const State bytewise = run(art, 0);
        EXPECT_TRUE(run(art, 1) == bytewise) << "one buffer";
        EXPECT_TRUE(run(art, 2) == bytewise) << "pieces of 1 to 7 bytes";
    }
}

// The leading 0 clears older colours, then come blink, bright, foreground and background. PC
// attributes count blue as 1 and red as 4, SGR the other way round, so background 1 becomes 44 and
// background 4 becomes 41.
TEST_F(ConsoleAnsi, AttributeToSgrExamples) {
    struct Case {
        int attr;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},     {0x1E, "\x1b[0;1;33;44m"}, {0x70, "\x1b[0;30;47m"},
        {0x8F, "\x1b[0;5;1;37;40m"}, {0x00, "\x1b[0;30;40m"},   {0x42, "\x1b[0;32;41m"},
        {0xF3, "\x1b[0;5;36;47m"},
    };
    for (const Case& c : cases) {
        // The longest result, as for 0x8F, has 14 characters, so 15 bytes just hold it with its
        // NUL.
        char buf[15];
        EXPECT_EQ(ansi_from_attr(int16_t(c.attr), buf), buf);
        EXPECT_STREQ(buf, c.sgr) << c.attr;
    }
}

TEST_F(ConsoleAnsi, SgrOfEveryAttributeFedBackGivesThatAttribute) {
    for (int attr = 0; attr <= 255; ++attr) {
        char buf[16];
        // The buffer is one byte longer than needed; its last byte keeps 0x55 unless the function
        // writes too far.
        std::memset(buf, 0x55, sizeof buf);
        ansi_from_attr(int16_t(attr), buf);
        const size_t length = std::strlen(buf);
        EXPECT_GE(length, 10u);
        EXPECT_LE(length, 14u);
        EXPECT_EQ(buf[15], 0x55);
        // No reset is needed between attributes, since parameter 0 at the start of the sequence
        // puts the colours back to 7 on 0.
        ansi_local_puts(buf);
        EXPECT_EQ(cur_bg * 16 + cur_fg, attr);
    }
    for (int fg = 0; fg <= 15; ++fg) {
        for (int bg = 0; bg <= 15; ++bg) {
            ansi_set_local_color(int16_t(fg), int16_t(bg));
            EXPECT_EQ(cur_fg, fg);
            EXPECT_EQ(cur_bg, bg);
        }
    }
    EXPECT_EQ(cursor(), Position(1, 1));  // colour changes write nothing and move nothing
}

// A colour parameter changes just its own three bits: 0x8F with 31 gives 0x8C, where bright 0x08
// and blink 0x80 stay. Parameter 0 gives 7, and ones without an effect here, such as 4 or 38,
// return the attribute as it was.
TEST(ConsoleAnsiHelpers, SgrParameterOnAttribute) {
    struct Case {
        int attr, p, result;
    } cases[] = {
        {0x9F, 0, 0x07},  {0x01, 1, 0x09},  {0x01, 5, 0x81},  {0x8F, 31, 0x8C},
        {0x0F, 30, 0x08}, {0x07, 34, 0x01}, {0x07, 33, 0x06}, {0xFF, 40, 0x8F},
        {0x07, 41, 0x47}, {0x07, 43, 0x67}, {0x07, 47, 0x77}, {0x1E, 4, 0x1E},
        {0x1E, 7, 0x1E},  {0x1E, 38, 0x1E}, {0x1E, 48, 0x1E}, {0x1E, -1, 0x1E},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sgr_to_attr(int16_t(c.attr), int16_t(c.p)), c.result) << c.attr << " " << c.p;
}

// Large numbers wrap instead of stopping at a limit: 40000 - 65536 = -25536. The returned pointer
// is at the first character that is not a digit, which is the start of the text when there are
// none.
TEST(ConsoleAnsiHelpers, ParseNumberReadsDigitsIn16Bits) {
    struct Case {
        const char* text;
        int16_t value;
        size_t consumed;
    } cases[] = {
        {"123;4", 123, 3},   {";5", 0, 0},         {"", 0, 0},       {"007m", 7, 3},
        {"32767", 32767, 5}, {"40000", -25536, 5}, {"65537H", 1, 5}, {"-5", 0, 0},
    };
    for (const Case& c : cases) {
        // A start value other than 0 proves that 0 is stored even when no digit is read.
        int16_t value = 99;
        EXPECT_EQ(parse_number(c.text, &value), c.text + c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    for (int c = -1; c <= 256; ++c)
        EXPECT_EQ(is_digit(int16_t(c)), c >= '0' && c <= '9') << c;
}

TEST(ConsoleAnsiHelpers, StringAppendCharAddsBeforeTheNul) {
    char s[5] = "ab";
    EXPECT_EQ(string_append_char(s, 'c'), s);
    EXPECT_STREQ(s, "abc");
    // Two bytes just hold one character and the new NUL; the caller has to provide that room.
    char empty[2] = "";
    EXPECT_STREQ(string_append_char(empty, '\xfe'), "\xfe");
}

}  // namespace
