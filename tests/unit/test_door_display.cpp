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

}  // namespace
}  // namespace door_test
