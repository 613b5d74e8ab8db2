// Long runs on the virtual clock: the door's waits across midnight, and a whole day of a
// caller who types one key a minute.
#include "app/zelquin.h"
#include "unit/test_door_fixture.h"

int app_main();

namespace door_test {
namespace {

using LongRunTest = DoorTest;
using std::chrono::minutes;

constexpr char kIdleEnd[] = "Keyboard input time has expired!";
constexpr char kTimeEnd[] = "Sorry, your time has expired!";

// The caller's byte after `delay` of virtual time.
void caller_key_after(pc::Machine& machine, pc::TestLine& line, std::chrono::microseconds delay,
                      char key) {
    machine.after(delay, [&line, key] { line.feed(std::string(1, key)); });
}

TEST_F(LongRunTest, TheDailyMessageDoorWaitsForItsKeyAcrossMidnight) {
    // Started at 23:58:30, the caller's key at 00:01:00: two and a half minutes, fewer than
    // the three idle minutes, so the door shows its record and ends normally.
    pc::TestLine line;
    write_door_sys();
    write_file("ZELQUIN.DAT", std::string(1920, 'm'));
    start({"door.cfg"});
    m().set_local_time(2026, 12, 26, 23, 58, 30);
    m().attach_line(1, &line);
    zelquin_reset_state();
    caller_key_after(m(), line, seconds(150), 'k');
    const int status = run(app_main);
    EXPECT_EQ(status, 0);
    const std::string sent = line.sent_text();
    EXPECT_NE(sent.find("Press any key to continue..."), std::string::npos);
    EXPECT_EQ(sent.find(kIdleEnd), std::string::npos);
    EXPECT_EQ(sent.find(kTimeEnd), std::string::npos);
    EXPECT_TRUE(line.incoming.empty());  // the key was taken
}

TEST_F(LongRunTest, EveryWaitOfTheDoorRunsAcrossMidnight) {
    // Each wait starts at 23:59:00; the caller's key comes 150 seconds later, after midnight.
    struct Wait {
        const char* what;
        std::function<void()> body;
    };
    const Wait waits[] = {
        {"door_getch", [] { EXPECT_EQ(door_getch(), 'k'); }},
        {"door_gets",
         [] {
             char buf[8];
             EXPECT_STREQ(door_gets(buf, sizeof buf), "k");
         }},
        {"the paged display's prompt", [] { EXPECT_EQ(door_display_file("C:\\SHOW.TXT"), 0); }},
    };
    std::string show;
    for (int i = 0; i < 40; ++i)
        show += "line " + std::to_string(i) + "\r\n";
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.what);
        door_reset_state();
        pc::TestLine line;
        write_door_sys();
        write_file("SHOW.TXT", show);
        start({"door.cfg"});
        m().set_local_time(2026, 12, 26, 23, 59, 0);
        caller_key_after(m(), line, seconds(150), 'k');
        if (std::string(w.what) == "door_gets") caller_key_after(m(), line, seconds(151), '\r');
        if (std::string(w.what) != "door_getch") caller_key_after(m(), line, seconds(152), 'n');
        bool returned = false;
        const int status = run_remote_door(line, [&] {
            w.body();
            returned = true;
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(returned);
        EXPECT_EQ(line.sent_text().find(kIdleEnd), std::string::npos);
    }
}

TEST_F(LongRunTest, AChatRunsAcrossMidnightRedrawingTheStatusBarEveryMinute) {
    pc::TestLine line;
    write_door_sys();
    start({"door.cfg"});
    m().set_local_time(2026, 12, 26, 23, 58, 0);
    caller_key_after(m(), line, seconds(90), 'a');
    caller_key_after(m(), line, seconds(200), 'b');
    key_after(seconds(250), pc::key::Escape);
    int redraws = 0;
    pc::Machine* machine = &m();
    // A mark on the status bar each 10 seconds; a redraw wipes it.
    for (int s = 10; s < 250; s += 10) {
        machine->after(seconds(s), [machine, &redraws] {
            uint8_t& cell = machine->memory()[0xB8000 + (23 * 80 + 1) * 2];
            if (cell != 'X') ++redraws;
            cell = 'X';
            machine->screen_changed();
        });
    }
    bool returned = false;
    const int status = run_remote_door(line, [&] {
        sysop_chat();
        returned = true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(returned);
    EXPECT_GE(redraws, 4);  // the first mark, and once in each minute after the first
    const std::string sent = line.sent_text();
    EXPECT_NE(sent.find('a'), std::string::npos);
    EXPECT_NE(sent.find('b'), std::string::npos);
    EXPECT_NE(sent.find("Chat mode ended"), std::string::npos);
}

TEST_F(LongRunTest, TwentyFourHoursOfACallerTypingOneKeyAMinute) {
    // 1,440 keys, one a minute from noon to noon: every one arrives in order, no idle minute
    // ever ends the door, and the time on counts the whole day.
    constexpr int kKeys = 24 * 60;
    pc::TestLine line;
    write_door_sys(1, 2400, true, "Jane Caller", 1500);
    start({"door.cfg"});
    m().set_local_time(2026, 12, 26, 12, 0, 0);
    for (int i = 1; i <= kKeys; ++i)
        caller_key_after(m(), line, minutes(i), char('a' + i % 26));
    std::string got;
    int time_on = -1;
    int time_left = -1;
    const int status = run_remote_door(line, [&] {
        for (int i = 1; i <= kKeys; ++i)
            got += char(door_getch());
        time_on = door_time_on();
        time_left = door_time_left();
    });
    EXPECT_EQ(status, 0);
    std::string expected;
    for (int i = 1; i <= kKeys; ++i)
        expected += char('a' + i % 26);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(time_on, kKeys);
    EXPECT_EQ(time_left, 1500 - kKeys);
    EXPECT_EQ(line.sent_text().find(kIdleEnd), std::string::npos);
}

TEST_F(LongRunTest, AnAllowanceOfADayRunsOutAfterADayOfKeys) {
    // 1,440 minutes allowed and a key every minute: the time limit ends the door at the end
    // of the day, not never (the seconds of the day alone come back to the entry time).
    pc::TestLine line;
    write_door_sys(1, 2400, true, "Jane Caller", 1440);
    start({"door.cfg"});
    m().set_local_time(2026, 12, 26, 12, 0, 0);
    for (int i = 1; i <= 1500; ++i)
        caller_key_after(m(), line, minutes(i), 'x');
    int keys = 0;
    pc::Micros began{};
    const int status = run_remote_door(line, [&] {
        began = m().now();
        for (;;) {
            door_getch();
            ++keys;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(line.sent_text().find(kTimeEnd), std::string::npos);
    EXPECT_EQ(keys, 1439);
    const auto ran = std::chrono::duration_cast<minutes>(m().now() - began);
    EXPECT_EQ(ran.count(), 1440);
}

}  // namespace
}  // namespace door_test
