#include <cstring>

#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

using DoorIoTest = DoorTest;
using pc::Micros;

TEST_F(DoorIoTest, PrintfWritesLongTextWholeAndReturnsItsLength) {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += std::string(69, char('A' + i % 26)) + "\n";  // 2,100
    int result = 0;
    start({"door.cfg", "local"});
    run_local_door([&] {
        result = door_printf("%s", text.c_str());
        EXPECT_EQ(door_printf("%d%%%s", 42, "%d"), 5);
        // The last 22 lines are on the screen, above the "42%%d" line.
        EXPECT_EQ(row(1), std::string(69, char('A' + 8)));
        EXPECT_EQ(row(22), std::string(69, char('A' + 29 % 26)));
        EXPECT_EQ(row(23), "42%%d");
    });
    EXPECT_EQ(result, 2100);
}

TEST_F(DoorIoTest, PrintfStillWritesWhenTheHeapGivesNothing) {
    start({"door.cfg", "local"});
    std::string row1;
    run_local_door([&] {
        pc::Machine& machine = pc::Machine::current();
        machine.fail_allocation(1);
        EXPECT_EQ(door_printf("%s-%d", "short", 7), 7);
        row1 = machine.row_text(1).substr(0, 7);
    });
    EXPECT_EQ(row1, "short-7");
}

TEST_F(DoorIoTest, ProgramEndingInsideDoorPrintfLeavesNoBufferBehind) {
    // The program ends while door_printf writes (the bell's pause lets the clock reach the
    // event, as an ending signal is taken at any platform call): its exit unwinds through
    // door_printf, whose heap buffer must still be released (LeakSanitizer sees to it).
    start({"door.cfg", "local"});
    m().after(std::chrono::milliseconds(1), [] { pc::dos_exit(0); });
    bool returned = false;
    const int status = run_local_door([&] {
        door_printf("%s\a%s", std::string(2000, 'x').c_str(), "never written");
        returned = true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(returned);
}

TEST_F(DoorIoTest, ColoursGoToTheLocalTerminalOnlyWithAnsi) {
    start({"door.cfg", "local"});
    run_local_door([&] {
        door_set_color(14, 1);
        EXPECT_EQ(door_get_fg(), 14);
        EXPECT_EQ(door_get_bg(), 1);
        door_putch('A');
        EXPECT_EQ(m().cell_attr(1, 1), 0x1E);

        DoorInfo.ansi_mode = 0;
        door_set_color(2, 0);
        EXPECT_EQ(cur_fg, 14);
        EXPECT_EQ(cur_bg, 1);
        door_goto_xy(10, 5);
        EXPECT_EQ(cursor_row(), 1);
        EXPECT_EQ(cursor_col(), 2);

        DoorInfo.ansi_mode = 1;
        door_goto_xy(10, 5);  // column 10, row 5
        EXPECT_EQ(cursor_row(), 5);
        EXPECT_EQ(cursor_col(), 10);
    });
}

TEST_F(DoorIoTest, ClearScreenClearsTheDoorAreaAndRedrawsTheStatusBar) {
    for (int ansi : {1, 0}) {
        door_reset_state();
        start({"door.cfg", "local"});
        run_local_door([&] {
            DoorInfo.ansi_mode = int16_t(ansi);
            door_printf("one\ntwo\nthree");
            std::strcpy(DoorInfo.program_name, "Title");
            door_clear_screen();
            for (int r = 1; r <= 23; ++r)
                EXPECT_EQ(row(r), "") << r;
            EXPECT_EQ(cursor_row(), 1);
            EXPECT_EQ(cursor_col(), 1);
            EXPECT_EQ(m().row_text(24).substr(37, 5), "Title");
        });
    }
}

// ---- A remote caller ----

class RemoteIoTest : public DoorTest {
  protected:
    // Runs body for the remote caller of a DOOR.SYS and gives what the caller received
    // during body.
    std::string remote(const std::function<void()>& body, bool ansi = true) {
        write_door_sys(1, 2400, ansi);
        std::string sent;
        start({"door.cfg"});
        run_remote_door(line, [&] {
            line.sent.clear();
            body();
            sent = line.sent_text();
        });
        return sent;
    }
    pc::TestLine line;
};

TEST_F(RemoteIoTest, OutputGoesToBothSidesWithLineFeedsAsLfCr) {
    std::string shown;
    EXPECT_EQ(remote([&] {
                  door_putch('A');
                  door_putch('\n');
                  door_putch('B');
                  door_putch('\r');
                  door_puts("C\n");
                  com_puts("raw\n");
                  shown = row(1) + "|" + row(2) + "|" + row(3);
              }),
              "A\n\rB\rC\n\rraw\n");
    EXPECT_EQ(shown, "A|C|");  // the CR took the cursor back over the B; raw is not shown
}

TEST_F(RemoteIoTest, ColourClearAndCursorSequencesFollowAnsiMode) {
    struct Case {
        bool ansi;
        std::string sent;
    } cases[] = {
        {true, "\x1b[0;1;33;44m\x1b[2J\x1b[5;10H"},
        {false, "\x0c"},
    };
    for (const Case& c : cases) {
        door_reset_state();
        EXPECT_EQ(remote(
                      [] {
                          door_set_color(14, 1);
                          door_clear_screen();
                          door_goto_xy(10, 5);
                      },
                      c.ansi),
                  c.sent);
    }
}

TEST_F(RemoteIoTest, LongPrintfReachesTheCallerWhole) {
    std::string text(3000, 'x');
    int result = 0;
    EXPECT_EQ(remote([&] { result = door_printf("%s|%d", text.c_str(), 12); }), text + "|12");
    EXPECT_EQ(result, 3003);
}

TEST_F(RemoteIoTest, TheCallerHasTheTextBeforeABellWhileTheBellSounds) {
    std::string during_bell;
    EXPECT_EQ(remote([&] {
                  m().after(std::chrono::milliseconds(100),
                            [&] { during_bell = line.sent_text(); });
                  door_puts("AB\n\aCD\a");
              }),
              "AB\n\r\aCD\a");
    EXPECT_EQ(during_bell, "AB\n\r");
}

TEST_F(RemoteIoTest, LocalKeyComesBeforeTheCallersByteWhichWaitsForTheNextCall) {
    std::vector<int> keys;
    remote([&] {
        line.feed("r");
        while (!com_char_ready())
            pc::delay(5);
        m().push_key(pc::key::make(0x26, 'l'));
        EXPECT_EQ(door_key_pressed(), 1);
        keys.push_back(door_getch());
        keys.push_back(door_getch());
        line.feed("\r\x1b");
        keys.push_back(door_getch());
        keys.push_back(door_getch());
    });
    EXPECT_EQ(keys, (std::vector<int>{'l', 'r', 13, 27}));
}

TEST_F(RemoteIoTest, LostCarrierEndsTheWaitWithStatusZeroAndOneMessage) {
    write_door_sys();
    start({"door.cfg"});
    m().after(seconds(5), [this] { line.dcd_in = false; });
    int status = run_remote_door(line, [&] {
        door_getch();
        ADD_FAILURE() << "the wait returned";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m().stdout_text(), "\nCarrier Lost!!!!!\n\a\a");
    EXPECT_TRUE(line.dtr);  // the BBS keeps the call
}

TEST_F(RemoteIoTest, KeyPressedInLocalModeNeverLooksAtTheLine) {
    start({"door.cfg", "local"});
    m().attach_line(1, &line);
    run_local_door([&] {
        line.feed("x");
        pc::delay(50);
        EXPECT_EQ(door_key_pressed(), 0);
    });
}

// ---- The key wait ----

TEST_F(DoorIoTest, KeyWaitingAtTheStartIsReturnedAfterAStatusRedrawEvenWithNoTimeLeft) {
    start({"door.cfg", "local"});
    int key = 0;
    std::string r24;
    run_local_door([&] {
        DoorInfo.minutes_allowed = 0;
        vid_fill(24, 1, 25, 80, '#', 0x1F);
        m().push_key(pc::key::make(0x1E, 'a'));
        key = door_getch();
        r24 = row(24);
    });
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(r24.substr(0, 11), " John Smith");
}

TEST_F(DoorIoTest, ExtendedKeysComeBackAsTheirScanCodePlus256) {
    start({"door.cfg", "local"});
    std::vector<int> keys;
    run_local_door([&] {
        for (uint16_t k : {pc::key::F1, pc::key::Up, pc::key::Escape, pc::key::Enter})
            m().push_key(k);
        for (int i = 0; i < 4; ++i)
            keys.push_back(door_getch());
    });
    EXPECT_EQ(keys, (std::vector<int>{256 + 0x3B, 256 + 0x48, 27, 13}));
}

// How a wait that sees no key ends, and when (virtual seconds after the wait began).
struct WaitEnd {
    const char* what;
    int hour, minute, second;  // the clock when the wait starts
    int16_t minutes_allowed;
    int sysop_key_at;  // seconds, or -1
    const char* message;
    double ends_at;  // seconds after the wait began, before the 1,000 ms pause
};

TEST_F(DoorIoTest, IdleWaitEndsTheDoorOnItsThirdIdleMinuteOrWhenTimeIsUp) {
    const WaitEnd cases[] = {
        {"three idle minutes", 12, 0, 0, 60, -1, "\nKeyboard input time has expired!\n", 183},
        {"across midnight", 23, 59, 30, 60, -1, "\nKeyboard input time has expired!\n", 183},
        {"F7 restarts the wait", 12, 0, 0, 60, 100, "\nKeyboard input time has expired!\n", 283},
        {"time used up", 12, 0, 0, 2, -1, "\nSorry, your time has expired!\n", 120},
        {"no time at the start", 12, 0, 0, 0, -1, "\nSorry, your time has expired!\n", 0},
    };
    for (const WaitEnd& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        start({"door.cfg", "local"});
        m().set_local_time(2026, 12, 26, c.hour, c.minute, c.second);
        Micros began{};
        Micros ended{};
        if (c.sysop_key_at >= 0) key_after(seconds(c.sysop_key_at), pc::key::F7);
        int status = run_local_door([&] {
            DoorInfo.minutes_allowed = c.minutes_allowed;
            began = m().now();
            door_getch();
            ADD_FAILURE() << "the wait returned";
        });
        ended = m().now();
        EXPECT_EQ(status, 0);
        ASSERT_FALSE(m().delays().empty());
        EXPECT_EQ(m().delays().back(), 1000u);
        double seconds_waited = std::chrono::duration<double>(ended - began).count() - 1.0;
        EXPECT_GE(seconds_waited, c.ends_at);
        EXPECT_LT(seconds_waited, c.ends_at + 1.0);
        if (c.sysop_key_at >= 0) {
            EXPECT_EQ(DoorInfo.minutes_allowed, 65);
        }
    }
}

TEST_F(DoorIoTest, EndingMessagesAreYellowOnBlackOnTheScreen) {
    start({"door.cfg", "local"});
    std::string text;
    int attr = 0;
    pc::Machine* machine = &m();
    run_local_door([&] {
        door_printf("waiting");
        // Look at the screen during the 1,000 ms pause, before the exit clears it.
        machine->after(seconds(183) + std::chrono::milliseconds(500), [&] {
            text = machine->row_text(2).substr(0, 32);
            attr = machine->cell_attr(2, 1);
        });
        door_getch();
    });
    EXPECT_EQ(text, "Keyboard input time has expired!");
    EXPECT_EQ(attr, 0x0E);
}

TEST_F(DoorIoTest, StatusBarIsRedrawnAtTheStartAndAtEveryIdleMinute) {
    start({"door.cfg", "local"});
    std::vector<std::string> seen;
    pc::Machine* machine = &m();
    // Marks the status bar, so that a later look tells whether it was redrawn meanwhile.
    auto scribble = [machine] {
        machine->memory()[0xB8000 + (23 * 80 + 1) * 2] = 'X';  // (24, 2)
        machine->screen_changed();
    };
    run_local_door([&] {
        for (int t : {30, 62, 90, 123}) {
            machine->after(seconds(t), [&, t] {
                std::string r24 = machine->row_text(24);
                seen.push_back(std::to_string(t) + ":" + r24.substr(1, 4) + r24.substr(76, 3));
                scribble();
            });
        }
        key_after(seconds(125), pc::key::Enter);
        scribble();
        EXPECT_EQ(door_getch(), 13);
    });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"30:John  0", "62:John  1", "90:Xohn  1", "123:John  2"}));
}

TEST_F(DoorIoTest, SysopKeyRestartsTheWaitAndRedrawsTheBar) {
    start({"door.cfg", "local"});
    int key = 0;
    run_local_door([&] {
        key_after(seconds(170), pc::key::F6);
        key_after(seconds(340), pc::key::make(0x30, 'b'));
        key = door_getch();
    });
    EXPECT_EQ(key, 'b');
    EXPECT_EQ(DoorInfo.minutes_allowed, 55);
}

// ---- Line input ----

TEST_F(DoorIoTest, GetsEchoesAndStopsStoringWhenTheBufferIsFull) {
    struct Case {
        const char* what;
        std::string typed;
        size_t capacity;
        std::string line;
        std::string shown;  // row 1 afterwards
    } cases[] = {
        {"plain", "hello\r", 16, "hello", "hello"},
        {"backspace on empty", "\bab\bc\r", 16, "ac", "ac"},
        {"full", "abcdefg\r", 5, "abcd", "abcd"},
        {"full then backspace", "abcdefg\bxy\r", 5, "abcx", "abcx"},
        {"DEL erases as backspace does",
         "ab\x7f\x7f\x7f"
         "c\r",
         16, "c", "c"},
        {"DEL and backspace mixed", "abc\x7f\bd\r", 16, "ad", "ad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        start({"door.cfg", "local"});
        std::string line;
        int row_after = 0;
        std::string shown;
        run_local_door([&] {
            m().push_text(c.typed);
            char buffer[32];
            std::memset(buffer, '?', sizeof buffer);
            line = door_gets(buffer, c.capacity);
            EXPECT_EQ(buffer[c.capacity], '?');  // nothing past the capacity
            row_after = cursor_row();
            shown = row(1);
        });
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(row_after, 2);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(DoorIoTest, GetsStoresAnExtendedKeyAsItsLow8Bits) {
    start({"door.cfg", "local"});
    std::string line;
    run_local_door([&] {
        m().push_key(pc::key::F1);  // 256 + 0x3B: ';'
        m().push_key(pc::key::Enter);
        char buffer[8];
        line = door_gets(buffer, sizeof buffer);
        EXPECT_EQ(row(1), ";");
    });
    EXPECT_EQ(line, ";");
}

TEST_F(DoorIoTest, KeyPressedConsumesNothing) {
    start({"door.cfg", "local"});
    run_local_door([&] {
        EXPECT_EQ(door_key_pressed(), 0);
        m().push_key(pc::key::F6);
        EXPECT_EQ(door_key_pressed(), 1);
        EXPECT_EQ(door_key_pressed(), 1);
        EXPECT_EQ(DoorInfo.minutes_allowed, 60);
        EXPECT_EQ(m().keys_waiting(), 1u);
    });
}

}  // namespace
}  // namespace door_test
