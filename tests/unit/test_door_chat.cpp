#include <cstring>

#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

class ChatTest : public DoorTest {
  protected:
    // Opens a chat with F10 in a key wait, types `typed`, then at `look_at` seconds notes the
    // screen and presses ESC; after the chat the wait returns the q typed at `look_at` + 5.
    void chat(
        const std::string& typed, int look_at = 1, const std::function<void()>& before = [] {}) {
        start({"door.cfg", "local"});
        pc::Machine* machine = &m();
        machine->after(seconds(look_at), [this, machine] {
            during.assign(machine->screen().begin(), machine->screen().end());
            for (int r = 1; r <= 25; ++r)
                during_rows.push_back(row(r));
            in_chat_seen = DoorInfo.in_chat;
            machine->push_key(pc::key::Escape);
        });
        machine->after(seconds(look_at) + std::chrono::milliseconds(500), [this] {
            for (int r = 1; r <= 23; ++r)
                ending_rows.push_back(row(r));
        });
        key_after(seconds(look_at + 5), pc::key::make(0x10, 'q'));
        run_local_door([&] {
            before();
            screen_before.assign(m().screen().begin(), m().screen().end());
            m().push_key(pc::key::F10);
            m().push_text(typed);
            EXPECT_EQ(door_getch(), 'q');
            screen_after.assign(m().screen().begin(), m().screen().end());
            cursor_after = cursor_row() * 100 + cursor_col();
            fg_after = cur_fg;
            bg_after = cur_bg;
        });
    }
    int during_attr(int r, int c) const { return during[((r - 1) * 80 + c - 1) * 2 + 1]; }

    std::vector<uint8_t> during, screen_before, screen_after;
    std::vector<std::string> during_rows, ending_rows;
    int in_chat_seen = 0, cursor_after = 0, fg_after = 0, bg_after = 0;
};

TEST_F(ChatTest, SysopTypesInWhiteBetweenTheMessagesAndEscRepaintsTheScreen) {
    chat("hi\rab\bc\b\b\bx", 1, [] {
        door_set_color(10, 1);
        door_printf("before the chat");
    });
    EXPECT_EQ(in_chat_seen, 1);
    EXPECT_EQ(during_rows[0], "before the chat");
    EXPECT_EQ(during_rows[1], "Chat mode entered..........");
    EXPECT_EQ(during_attr(2, 1), 0x0D);
    EXPECT_EQ(during_rows[3], "hi");
    EXPECT_EQ(during_attr(4, 1), 0x0F);
    EXPECT_EQ(during_rows[4], "");  // Enter: two line feeds
    // Backspaces erase back to column 1 and no further.
    EXPECT_EQ(during_rows[5], "x");
    EXPECT_EQ(ending_rows[6], "Chat mode ended..........");
    EXPECT_EQ(DoorInfo.in_chat, 0);
    EXPECT_EQ(m().delays(), std::vector<unsigned>{1000});
    // Afterwards the screen from before the chat, the cursor and the colours are back.
    for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
        ASSERT_EQ(screen_after[cell * 2], screen_before[cell * 2]) << cell;
        ASSERT_EQ(screen_after[cell * 2 + 1], screen_before[cell * 2 + 1]) << cell;
    }
    EXPECT_EQ(cursor_after, 116);
    EXPECT_EQ(fg_after, 10);
    EXPECT_EQ(bg_after, 1);
}

TEST_F(ChatTest, DelErasesAsBackspaceDoes) {
    chat(
        "abc\x7f\x7f"
        "d\x7f\x7f\x7fx");
    EXPECT_EQ(during_rows[3], "x");
}

TEST_F(ChatTest, AWordReachingColumn80MovesToTheNextRow) {
    const std::string a75(75, 'a');
    struct Case {
        const char* what;
        std::string typed;
        std::string row4;
        std::string row5;
        std::string row6;
    } cases[] = {
        {"word after a blank", a75 + " wordy", a75, "wordy", ""},
        // The blank written before the line feed fills column 80 and wraps on its own.
        {"blank in column 79", std::string(78, 'a') + " xy", std::string(78, 'a'), "", "xy"},
        {"no blank", std::string(82, 'b'), std::string(80, 'b'), "bb", ""},
        {"only blank in column 1", " " + std::string(80, 'c'), " " + std::string(79, 'c'), "c", ""},
        {"blank typed in column 80", std::string(79, 'd') + " e", std::string(79, 'd'), "e", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        during_rows.clear();
        ending_rows.clear();
        chat(c.typed);
        EXPECT_EQ(during_rows[3], c.row4);
        EXPECT_EQ(during_rows[4], c.row5);
        EXPECT_EQ(during_rows[5], c.row6);
    }
}

TEST_F(ChatTest, SysopKeysWorkDuringTheChatAndTheBarIsRefreshedEachMinute) {
    pc::Machine* machine = nullptr;
    std::string r24_at_62;
    chat("", 130, [&] {
        machine = &m();
        machine->after(seconds(10), [machine] { machine->push_key(pc::key::F7); });
        machine->after(seconds(30), [machine] {
            machine->memory()[0xB8000 + (23 * 80 + 1) * 2] = 'X';
            machine->screen_changed();
        });
        machine->after(seconds(62), [&, machine] { r24_at_62 = machine->row_text(24); });
    });
    EXPECT_EQ(DoorInfo.minutes_allowed, 65);
    EXPECT_EQ(r24_at_62.substr(1, 4), "John");
    EXPECT_EQ(r24_at_62.substr(65, 14), "Time On  :   1");
}

TEST_F(ChatTest, TheCallersTimeRunningOutEndsTheDoorOnlyAtTheNextKeyWait) {
    start({"door.cfg", "local"});
    pc::Machine* machine = &m();
    key_after(seconds(150), pc::key::Escape);
    bool chat_returned = false;
    int status = run_local_door([&] {
        DoorInfo.minutes_allowed = 1;
        machine->push_key(pc::key::F10);
        EXPECT_EQ(sysop_read_key(), 0);
        chat_returned = true;
        door_getch();
    });
    EXPECT_TRUE(chat_returned);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m().delays(), (std::vector<unsigned>{1000, 1000}));  // chat end, time message
}

TEST_F(ChatTest, TheCallerTypesInLightCyanAndItsEscIsJustACharacter) {
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    pc::Machine* machine = &m();
    std::string during_chat;
    machine->after(seconds(1), [&] { line.feed("o\x1b\r"); });
    machine->after(seconds(2), [&, machine] {
        during_chat = line.sent_text();
        in_chat_seen = DoorInfo.in_chat;
        machine->push_key(pc::key::Escape);
    });
    run_remote_door(line, [&] {
        line.sent.clear();
        m().push_key(pc::key::F10);
        m().push_key(pc::key::make(0x17, 'i'));
        line.feed("x");
        EXPECT_EQ(sysop_read_key(), 0);
    });
    EXPECT_EQ(in_chat_seen, 1);
    const std::string white = "\x1b[0;1;37;40m";
    const std::string cyan = "\x1b[0;1;36;40m";
    EXPECT_EQ(during_chat, "\x1b[0;1;35;40m\n\rChat mode entered..........\n\r\n\r" + white + "i" +
                               cyan + "x" + cyan + "o" + cyan + "\x1b" + cyan + "\n\r\n\r");
}

TEST_F(ChatTest, LostCarrierEndsTheChatAndTheDoor) {
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    m().after(seconds(3), [&] { line.dcd_in = false; });
    int status = run_remote_door(line, [&] {
        m().push_key(pc::key::F10);
        sysop_read_key();
        ADD_FAILURE() << "the chat returned";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DoorInfo.in_chat, 1);
    EXPECT_EQ(m().stdout_text(), "\nCarrier Lost!!!!!\n\a\a");
}

}  // namespace
}  // namespace door_test
