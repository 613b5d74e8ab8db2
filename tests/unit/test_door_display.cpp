#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

constexpr const char* kPrompt = "<N>onstop or <ENTER> for more?";
constexpr const char* kBreakablePrompt = "<S>top, <N>onstop or <ENTER> for more?";

std::string numbered_lines(int count, const char* end = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + end;
    return text;
}

class DisplayTest : public DoorTest {
  protected:
    // Once a second, notes the line above the cursor and the cursor's row ("line 22|prompt"),
    // then types the next answer.
    void answer(std::vector<uint16_t> answers) {
        pc::Machine* machine = &m();
        for (size_t i = 0; i < answers.size(); ++i) {
            machine->after(seconds(i + 1), [this, machine, key = answers[i]] {
                int r = machine->cursor().row + 1;
                seen.push_back(row(r - 1) + "|" + row(r));
                machine->push_key(key);
            });
        }
    }
    // Shows FILE.TXT with a local logon; returns the display's result.
    int show(
        bool breakable, const std::function<void()>& before = [] {}) {
        int result = -1;
        start({"door.cfg", "local"});
        before();
        run_local_door([&] {
            result =
                breakable ? door_display_file_breakable("file.txt") : door_display_file("file.txt");
            note_end();
        });
        return result;
    }
    // Notes the row above the cursor and the cursor's row when the display has ended.
    void note_end() {
        last_line = row(cursor_row() - 1);
        cursor_line = row(cursor_row());
        ended_on_row = cursor_row();
    }
    std::vector<std::string> seen;
    std::string last_line, cursor_line;
    int ended_on_row = 0;
};

const uint16_t kEnter = pc::key::Enter;
const uint16_t kN = pc::key::make(0x31, 'n');
const uint16_t kS = pc::key::make(0x1F, 'S');
const uint16_t kX = pc::key::make(0x2D, 'x');
const uint16_t kLineFeed = pc::key::make(0x24, 10);

TEST_F(DisplayTest, PromptsAfterEvery22LineFeedsUntilNonstop) {
    struct Case {
        const char* what;
        int lines;
        std::vector<uint16_t> answers;
        std::vector<std::string> prompts_after;
        const char* prompt;
        bool breakable;
    } cases[] = {
        {"50 lines", 50, {kEnter, kEnter}, {"line 22", "line 44"}, kPrompt, false},
        {"N at the first prompt", 50, {kN, kEnter}, {"line 22"}, kPrompt, false},
        {"lower-case n", 50, {kN}, {"line 22"}, kBreakablePrompt, true},
        {"exactly 22 lines", 22, {kEnter, kEnter}, {"line 22"}, kPrompt, false},
        {"21 lines", 21, {kEnter}, {}, kPrompt, false},
        {"other keys are swallowed",
         30,
         {kX, kLineFeed, kEnter},
         {"line 22", "line 22", "line 22"},
         kPrompt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        seen.clear();
        write_file("FILE.TXT", numbered_lines(c.lines));
        EXPECT_EQ(show(c.breakable, [&] { answer(c.answers); }), 0);
        std::vector<std::string> expected;
        for (const std::string& line : c.prompts_after)
            expected.push_back(line + "|" + c.prompt);
        EXPECT_EQ(seen, expected);
        // The display ran to the end: the last line is above the cursor, the prompt erased.
        EXPECT_EQ(last_line, "line " + std::to_string(c.lines));
        EXPECT_EQ(cursor_line, "");
    }
}

TEST_F(DisplayTest, CrLfCountsOneLinePerLineFeedAndCtrlZEndsTheFile) {
    write_file("FILE.TXT", numbered_lines(23, "\r\n") +
                               "\x1a"
                               "hidden\n");
    EXPECT_EQ(show(false, [&] { answer({kEnter}); }), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("line 22|") + kPrompt}));
    EXPECT_EQ(last_line, "line 23");
    EXPECT_EQ(cursor_line, "");
}

TEST_F(DisplayTest, MissingOrEmptyFileShowsNothingAndGivesZero) {
    for (bool breakable : {false, true}) {
        EXPECT_EQ(show(breakable), 0);
        EXPECT_EQ(ended_on_row, 1);
        write_file("FILE.TXT", "");
        EXPECT_EQ(show(breakable), 0);
        EXPECT_EQ(ended_on_row, 1);
        std::filesystem::remove(dir_ / "FILE.TXT");
    }
}

TEST_F(DisplayTest, SAtTheBreakablePromptErasesItAndStopsWithoutAColourReset) {
    write_file("FILE.TXT", numbered_lines(30));
    start({"door.cfg", "local"});
    answer({kS});
    int fg = -1;
    run_local_door([&] {
        door_set_color(12, 0);
        door_display_file_breakable("file.txt");
        fg = cur_fg;
        note_end();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("line 22|") + kBreakablePrompt}));
    EXPECT_EQ(last_line, "line 22");
    EXPECT_EQ(cursor_line, "");
    EXPECT_EQ(fg, 12);
}

TEST_F(DisplayTest, KeysWhileTheBreakableTextRuns) {
    struct Case {
        const char* what;
        std::vector<uint16_t> typed_before;  // waiting when the display starts
        std::vector<uint16_t> answers;
        std::string last_line;  // the row above the cursor at the end
        int fg;
    } cases[] = {
        {"a blank stops after the first byte", {pc::key::Space}, {}, "l", 7},
        {"another key is lost", {kX}, {}, "line 10", 12},
        {"a sysop key, then a blank", {pc::key::F6}, {pc::key::Space}, "l", 7},
        {"a sysop key, then another key", {pc::key::F6}, {kX}, "line 10", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        seen.clear();
        write_file("FILE.TXT", numbered_lines(10));
        start({"door.cfg", "local"});
        answer(c.answers);
        int fg = -1;
        run_local_door([&] {
            door_set_color(12, 0);
            for (uint16_t key : c.typed_before)
                m().push_key(key);
            door_display_file_breakable("file.txt");
            fg = cur_fg;
            note_end();
            EXPECT_EQ(m().keys_waiting(), 0u);
        });
        EXPECT_EQ(last_line, c.last_line);
        EXPECT_EQ(fg, c.fg);
    }
}

TEST_F(DisplayTest, TheCallerReceivesTheFileWithLfCrThePromptAndItsErasure) {
    std::string file;
    for (int i = 1; i <= 23; ++i)
        file += "L" + std::to_string(i) + "\r\n";
    write_file("FILE.TXT", file);
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    std::string sent;
    m().after(seconds(1), [&] { line.feed("\n\r"); });
    run_remote_door(line, [&] {
        line.sent.clear();
        EXPECT_EQ(door_display_file("FILE.TXT"), 0);
        sent = line.sent_text();
    });
    std::string expected;
    for (int i = 1; i <= 22; ++i)
        expected += "L" + std::to_string(i) + "\n\r";
    expected += "<N>onstop or <ENTER> for more? ";
    expected += "\r" + std::string(31, ' ') + "\r";
    expected += "L23\n\r";
    EXPECT_EQ(sent, expected);
}

// ANSI art shown by the display, read a buffer at a time and written a line at a time, ends
// with the screen, cursor and colours and the bytes sent that door_putch of each byte gives:
// rows of glyphs that wrap at column 80 and scroll the door area, colour changes inside a
// run, control bytes among glyphs, a line longer than the read buffer, and a sequence and a
// line end on the edges of the file's 4,096-byte reads. Fewer than 22 line feeds: no prompt.
TEST_F(DisplayTest, ArtEndsAsDoorPutchOfEachByteWouldLeaveIt) {
    std::string art = "\x1b[0m\x1b[2J\x1b[1;1H";
    for (int i = 0; art.size() < 4093; ++i)  // one long line: 50 rows of wrapping glyphs
        art += "\x1b[" + std::to_string(i % 2) + ";3" + std::to_string(i % 8) + ";4" +
               std::to_string(i / 8 % 8) + "m" + std::string(size_t(1 + i % 9), char(0xB0 + i % 4));
    art.resize(4093);
    art += "\x1b[1;33;44m";  // across the first read's end
    art += std::string(4095 + 4096 - art.size(), '\xdb');
    art += "\r\n";  // the line feed is the second read's last byte
    for (int i = 0; i < 12; ++i)
        art += "\x1b[" + std::to_string(31 + i % 7) + "m\xdc\xdc\xdf ab\tc\b\bd\x1b[5C\xfe\x1b[K" +
               std::string(size_t(60 + i), char(0xB1)) + "\x1b[s\x1b[1;70H*\x1b[u\r\n";
    art += "\a\x1b[0;5;1;36;41mlast\x1b[0m\x1a";
    std::string shown;  // what the program reads in text mode
    for (char c : art)
        if (c != '\r') shown += c;
    shown.pop_back();  // the Ctrl-Z ends the file
    write_file("FILE.TXT", art);

    struct Result {
        std::vector<uint8_t> screen;
        int row, col, fg, bg;
        std::string sent;
    };
    auto run = [&](bool display) {
        door_reset_state();
        machine_.reset();
        write_door_sys();
        start({"door.cfg"});
        pc::TestLine line;
        Result result;
        run_remote_door(line, [&] {
            line.sent.clear();
            if (display) {
                EXPECT_EQ(door_display_file("FILE.TXT"), 0);
            } else {
                for (char c : shown)
                    door_putch(uint8_t(c));
            }
            const auto screen = m().screen();
            result = {{screen.begin(), screen.end()},
                      cursor_row(),
                      cursor_col(),
                      cur_fg,
                      cur_bg,
                      line.sent_text()};
        });
        return result;
    };
    const Result byte_by_byte = run(false);
    const Result displayed = run(true);
    EXPECT_TRUE(displayed.screen == byte_by_byte.screen);
    EXPECT_EQ(displayed.row, byte_by_byte.row);
    EXPECT_EQ(displayed.col, byte_by_byte.col);
    EXPECT_EQ(displayed.fg, byte_by_byte.fg);
    EXPECT_EQ(displayed.bg, byte_by_byte.bg);
    EXPECT_EQ(displayed.sent, byte_by_byte.sent);
    EXPECT_EQ(byte_by_byte.sent.size(), shown.size() + 13);  // each line feed sent as LF CR
}

}  // namespace
}  // namespace door_test
