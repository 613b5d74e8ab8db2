#include <algorithm>
#include <cstring>

#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

using SysopTest = DoorTest;

TEST_F(SysopTest, OrdinaryAndUnknownExtendedKeysComeBackUnchanged) {
    start({"door.cfg", "local"});
    std::vector<int> keys;
    run_local_door([&] {
        for (uint16_t key : {pc::key::make(0x1E, 'a'), pc::key::Escape, pc::key::Enter, pc::key::F1,
                             pc::key::Up, pc::key::F11})
            m().push_key(key);
        for (int i = 0; i < 6; ++i)
            keys.push_back(sysop_read_key());
    });
    EXPECT_EQ(keys, (std::vector<int>{'a', 27, 13, 256 + 0x3B, 256 + 0x48, 256 + 0x85}));
}

TEST_F(SysopTest, TimeAndHelpKeysChangeTheirFieldAndRedrawTheBar) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int16_t minutes_before;
        int16_t minutes_after;
        int16_t help_after;
        std::string row25_from_66;  // or, on the help page, row 24 from column 2
    } cases[] = {
        {"F6", {pc::key::F6}, 60, 55, 0, "Time Left:  55"},
        {"F7", {pc::key::F7}, 60, 65, 0, "Time Left:  65"},
        {"F6 below zero", {pc::key::F6}, 3, -2, 0, "Time Left:  -2"},
        {"F7 twice", {pc::key::F7, pc::key::F7}, 60, 70, 0, "Time Left:  70"},
        {"HOME", {pc::key::Home}, 60, 60, 1, "[F6] Take 5 Mi"},
        {"HOME twice", {pc::key::Home, pc::key::Home}, 60, 60, 0, "Time Left:  60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        start({"door.cfg", "local"});
        std::vector<int> results;
        std::string text;
        run_local_door([&] {
            DoorInfo.minutes_allowed = c.minutes_before;
            for (uint16_t key : c.keys) {
                m().push_key(key);
                vid_fill(24, 1, 25, 80, '#', 0x1F);
                results.push_back(sysop_read_key());
                EXPECT_EQ(m().cell_attr(24, 1), 0x70);  // redrawn
            }
            text = DoorInfo.status_help ? m().row_text(24).substr(1, 14)
                                        : m().row_text(25).substr(65, 14);
        });
        EXPECT_EQ(results, std::vector<int>(c.keys.size(), 0));
        EXPECT_EQ(DoorInfo.minutes_allowed, c.minutes_after);
        EXPECT_EQ(DoorInfo.status_help, c.help_after);
        EXPECT_EQ(text, c.row25_from_66);
    }
}

TEST_F(SysopTest, TakingTheLastMinutesEndsTheDoorAtTheNextPoll) {
    start({"door.cfg", "local"});
    int status = run_local_door([&] {
        DoorInfo.minutes_allowed = 3;
        m().push_key(pc::key::F6);
        door_getch();
        ADD_FAILURE() << "the wait returned";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DoorInfo.minutes_allowed, -2);
    EXPECT_EQ(m().delays(), std::vector<unsigned>{1000});
}

TEST_F(SysopTest, F9EndsTheDoorWithStatusZeroWritingNothing) {
    start({"door.cfg", "local"});
    std::string out_before;
    int status = run_local_door([&] {
        out_before = m().stdout_text();
        m().push_key(pc::key::F9);
        sysop_read_key();
        ADD_FAILURE() << "F9 returned";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m().stdout_text(), out_before);
    EXPECT_EQ(row(1), "");
}

TEST_F(SysopTest, F10DuringAChatDoesNothing) {
    start({"door.cfg", "local"});
    run_local_door([&] {
        DoorInfo.in_chat = 1;
        m().push_key(pc::key::F10);
        EXPECT_EQ(sysop_read_key(), 0);
        EXPECT_EQ(row(1), "");
        EXPECT_EQ(cursor_row(), 1);
    });
}

// A screen to shell away from: coloured text on two rows, a character in the last repainted
// cell of row 23 and one in the cell after it, and the cursor on row 2.
void paint_screen_before_shell() {
    door_goto_xy(78, 23);
    door_set_color(14, 4);
    door_printf("YZ");
    door_goto_xy(1, 1);
    door_set_color(10, 1);
    door_printf("hello\n");
    door_set_color(12, 0);
    door_printf("world");
}

class ShellTest : public DoorTest {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        std::filesystem::create_directories(dir_ / "SUB");
    }
    // Presses Alt-D in a key wait after painting the screen; the interpreter sees what the
    // shell left on the screen and changes the current directory.
    void shell(bool ansi, void (*hook)() = nullptr) {
        start({"door.cfg", "local"});
        pc::Machine* machine = &m();
        m().set_command_interpreter([this, machine] {
            interpreter_ran = true;
            in_shell_out = machine->stdout_text();
            in_shell_row1 = row(1);
            in_shell_attr = machine->cell_attr(25, 80);
            in_shell_cursor = cursor_row() * 100 + cursor_col();
            machine->files().chdir("C:\\SUB");
            return 0;
        });
        run_local_door([&] {
            DoorInfo.shell_hook = hook;
            paint_screen_before_shell();
            DoorInfo.ansi_mode = int16_t(ansi);
            before.assign(m().screen().begin(), m().screen().end());
            m().push_key(pc::key::AltD);
            m().push_key(pc::key::make(0x10, 'q'));
            EXPECT_EQ(door_getch(), 'q');
            after.assign(m().screen().begin(), m().screen().end());
            char cwd[80];
            ASSERT_TRUE(pc::dos_getcwd(0, cwd, sizeof cwd));
            cwd_after = cwd;
            fg_after = cur_fg;
            bg_after = cur_bg;
            cursor_after = cursor_row() * 100 + cursor_col();
        });
    }
    bool interpreter_ran = false;
    std::string in_shell_out, in_shell_row1, cwd_after;
    int in_shell_attr = 0, in_shell_cursor = 0, fg_after = 0, bg_after = 0, cursor_after = 0;
    std::vector<uint8_t> before, after;
};

TEST_F(ShellTest, AltDRunsTheInterpreterOnABlankScreenAndPutsEverythingBack) {
    shell(true);
    EXPECT_TRUE(interpreter_ran);
    EXPECT_EQ(in_shell_out,
              "\xfe Local Logon\n\xfe Please enter your name: "
              "Type EXIT to return to the door.....\n");
    EXPECT_EQ(in_shell_row1, "");
    EXPECT_EQ(in_shell_attr, 7);
    EXPECT_EQ(in_shell_cursor, 101);
    EXPECT_EQ(cwd_after, "C:\\");
    // Rows 1 to 23 come back in their colours but for the last two cells of row 23.
    for (int cell = 0; cell < 23 * 80; ++cell) {
        if (cell == 23 * 80 - 2 || cell == 23 * 80 - 1) continue;
        ASSERT_EQ(after[cell * 2], before[cell * 2]) << cell;
        ASSERT_EQ(after[cell * 2 + 1], before[cell * 2 + 1]) << cell;
    }
    EXPECT_EQ(before[(23 * 80 - 2) * 2], 'Z');
    EXPECT_EQ(after[(23 * 80 - 2) * 2], ' ');
    EXPECT_EQ(after[1], 0x1A);           // (1, 1)
    EXPECT_EQ(after[80 * 2 + 1], 0x0C);  // (2, 1)
    EXPECT_EQ(cursor_after, 206);
    EXPECT_EQ(fg_after, 12);
    EXPECT_EQ(bg_after, 0);
}

TEST_F(ShellTest, WithoutAnsiTheCharactersComeBackAndTheCursorEndsOnRow23) {
    shell(false);
    EXPECT_TRUE(interpreter_ran);
    for (int cell = 0; cell < 23 * 80 - 2; ++cell)
        ASSERT_EQ(after[cell * 2], before[cell * 2]);
    EXPECT_EQ(cursor_after, 2379);
}

TEST_F(ShellTest, AShellHookRunsInsteadOfTheInterpreter) {
    static int hook_runs;
    hook_runs = 0;
    shell(true, [] {
        ++hook_runs;
        pc::dos_chdir("C:\\SUB");
    });
    EXPECT_EQ(hook_runs, 1);
    EXPECT_FALSE(interpreter_ran);
    EXPECT_EQ(cwd_after, "C:\\");
    EXPECT_EQ(cursor_after, 206);
}

TEST_F(SysopTest, RepaintSendsRowsOneTo23ButTheLastTwoCellsWithAColourChangeOnlyWhereNeeded) {
    // Cells of attribute 0 first (no sequence for them), then yellow on blue from row 2 on, and
    // a bright row 23 whose last two cells must not be sent.
    std::vector<uint8_t> save(4000);
    for (int cell = 0; cell < 2000; ++cell) {
        save[cell * 2] = uint8_t('a' + cell % 26);
        save[cell * 2 + 1] = cell < 80 ? 0 : cell < 22 * 80 ? 0x1E : 0x0F;
    }
    struct Case {
        bool ansi;
        std::string sent;
    } cases[] = {{true, ""}, {false, ""}};
    for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
        if (cell == 80) cases[0].sent += "\x1b[0;1;33;44m";
        if (cell == 22 * 80) cases[0].sent += "\x1b[0;1;37;40m";
        cases[0].sent += char('a' + cell % 26);
        cases[1].sent += char('a' + cell % 26);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        door_reset_state();
        write_door_sys(1, 2400, c.ansi);
        start({"door.cfg"});
        pc::TestLine line;
        std::string sent;
        run_remote_door(line, [&] {
            line.sent.clear();
            repaint_from_save(save.data());
            sent = line.sent_text();
            EXPECT_EQ(row(23), c.sent.substr(c.sent.size() - 78));  // locally too
            EXPECT_EQ(cursor_row() * 100 + cursor_col(), 2379);
        });
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SysopTest, TheCallerSeesTheShellMessageThenTheRepaintAndTheCursorBack) {
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    m().set_command_interpreter([] { return 0; });
    std::string sent;
    run_remote_door(line, [&] {
        door_set_color(10, 0);
        door_printf("abc");
        line.sent.clear();
        m().push_key(pc::key::AltD);
        EXPECT_EQ(sysop_read_key(), 0);
        sent = line.sent_text();
    });
    const std::string start = "\x1b[0;1;33;40m\n\rYour sysop has dropped to DOS.....\n\r\x1b[2J";
    EXPECT_EQ(sent.substr(0, start.size()), start);
    const std::string first_row = "\x1b[0;1;32;40mabc\x1b[0;37;40m ";
    EXPECT_EQ(sent.substr(start.size(), first_row.size()), first_row);
    const std::string end = "\x1b[0;1;32;40m \b\x1b[1;4H";
    EXPECT_EQ(sent.substr(sent.size() - end.size()), end);
}

TEST_F(SysopTest, WithoutTheSysopsTerminalAltDChangesNothingAndRunsNoShellHook) {
    // No command interpreter and no host: the platform has no terminal of the sysop's.
    static int hook_runs;
    hook_runs = 0;
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    std::vector<uint8_t> before;
    std::string sent, out_before;
    run_remote_door(line, [&] {
        DoorInfo.shell_hook = [] { ++hook_runs; };
        door_printf("abc");
        line.sent.clear();
        before.assign(m().screen().begin(), m().screen().end());
        out_before = m().stdout_text();
        m().push_key(pc::key::AltD);
        EXPECT_EQ(sysop_read_key(), 0);
        sent = line.sent_text();
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m().screen().begin()));
        EXPECT_EQ(m().stdout_text(), out_before);
    });
    EXPECT_EQ(hook_runs, 0);
    EXPECT_EQ(sent, "");
    bool logged = false;
    for (const pc::LogEvent& event : m().logged_events())
        logged = logged || (event.name == "sysop" && !event.fields.empty() &&
                            event.fields[0].second == "shell-refused");
    EXPECT_TRUE(logged);
}

TEST_F(ShellTest, AnUnreadableCurrentDirectoryStillLetsTheShellRun) {
    // A current directory whose path does not fit the 80-byte buffer cannot be remembered.
    std::string deep = "C:";
    std::filesystem::path host = dir_;
    for (int i = 0; i < 3; ++i) {
        deep += "\\" + std::string(30, char('A' + i));
        host /= std::string(30, char('A' + i));
    }
    std::filesystem::create_directories(host);
    start({"door.cfg", "local"});
    int runs = 0;
    m().set_command_interpreter([&] { return ++runs, 0; });
    run_local_door([&] {
        ASSERT_EQ(pc::dos_chdir(deep.c_str()), 0);
        char cwd[80];
        ASSERT_FALSE(pc::dos_getcwd(0, cwd, sizeof cwd));
        m().push_key(pc::key::AltD);
        EXPECT_EQ(sysop_read_key(), 0);
        EXPECT_EQ(pc::dos_get_drive(), 2);
    });
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace door_test
