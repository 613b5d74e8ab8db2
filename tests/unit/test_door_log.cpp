// The events the door tells the platform's log of: its start, the sysop's actions and how it
// ends. Each event is written here as its name and key=value fields, joined by blanks.
#include <string>
#include <vector>

#include "door/door_log.h"
#include "pc/test_line.h"
#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

std::vector<std::string> events(const pc::Machine& machine) {
    std::vector<std::string> out;
    for (const pc::LogEvent& event : machine.logged_events()) {
        std::string text = event.name;
        for (const auto& [key, value] : event.fields)
            text += " " + key + "=" + value;
        out.push_back(text);
    }
    return out;
}

using LogTest = DoorTest;

TEST_F(LogTest, LocalDoorStartsAndEndsWithTheSysopsActionsBetween) {
    start({"door.cfg", "local"});
    m().set_command_interpreter([] { return 0; });
    for (uint16_t key : {pc::key::F6, pc::key::F7, pc::key::F10, pc::key::Escape, pc::key::AltD,
                         pc::key::Home, pc::key::make(0x10, 'q')})
        m().push_key(key);
    int status = run_local_door([&] { EXPECT_EQ(door_getch(), 'q'); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events(m()), (std::vector<std::string>{
                               "start node=1 bbs=GAP caller=John Smith line=LOCAL",
                               "sysop action=F6 allowed=55",
                               "sysop action=F7 allowed=60",
                               "sysop action=chat-start",
                               "sysop action=chat-end",
                               "sysop action=shell",
                               "sysop action=shell-end",
                               "end minutes=0",
                           }));
}

TEST_F(LogTest, TheDoorsOwnEndingsSayHow) {
    struct Case {
        const char* what;
        int minutes_allowed;
        uint16_t key;  // pushed after key_at seconds (0: none)
        int key_at;
        bool carrier_lost;  // after 30 seconds
        const char* end;
    } cases[] = {
        {"the sysop's F9", 60, pc::key::F9, 70, false, "end how=F9 minutes=1"},
        {"three idle minutes", 60, 0, 0, false, "end how=inactivity minutes=3"},
        {"the time used up", 2, 0, 0, false, "end how=time-limit minutes=2"},
        {"the caller hanging up", 60, 0, 0, true, "end how=lost-carrier minutes=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        pc::TestLine line;
        write_door_sys(1, 9600, true, "Jane Caller", c.minutes_allowed);
        start({"door.cfg"});
        if (c.key != 0) key_after(seconds(c.key_at), c.key);
        if (c.carrier_lost) m().after(seconds(30), [&line] { line.dcd_in = false; });
        const int status = run_remote_door(line, [&] {
            door_getch();
            ADD_FAILURE() << "the wait returned";
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(events(m()), (std::vector<std::string>{
                                   "start node=1 bbs=GAP caller=Jane Caller line=COM1 rate=9600",
                                   c.end,
                               }));
    }
}

TEST_F(LogTest, TheCallersNameIsHandedOnAsTheDropFileGaveIt) {
    pc::TestLine line;
    write_door_sys(2, 2400, true, "Eve\x1b[2J\x07 Bell");
    start({"door.cfg"});
    run_remote_door(line, [] {});
    ASSERT_FALSE(m().logged_events().empty());
    const pc::LogEvent& first = m().logged_events().front();
    ASSERT_NE(first.field("caller"), nullptr);
    EXPECT_EQ(*first.field("caller"), "Eve\x1b[2J\x07 Bell");
    EXPECT_EQ(*first.field("line"), "COM2");
}

TEST_F(LogTest, AStartUpFailureTellsNoEvent) {
    start({"door.cfg"});  // no configuration file
    EXPECT_EQ(run([] {
                  door_init();
                  return 0;
              }),
              1);
    EXPECT_TRUE(m().logged_events().empty());
}

}  // namespace
}  // namespace door_test
