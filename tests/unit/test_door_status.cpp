#include <cstring>

#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

class StatusTest : public DoorTest {
  protected:
    // Draws the status bar on a fresh machine whose clock reads hh:mm:ss, with the door
    // entered at the time given in DoorInfo.entry_time.
    void draw(int hour, int minute, int second) {
        start();
        m().set_local_time(2026, 12, 26, hour, minute, second);
        run([] {
            door_status_line();
            return 0;
        });
    }
};

TEST_F(StatusTest, NormalPageShowsTheCallerTitleTimesLevelAndRate) {
    std::strcpy(DoorInfo.user_name, "John Smith");
    std::strcpy(DoorInfo.program_name, "Zelquin Reader 1.5");
    DoorInfo.security_level = 110;
    DoorInfo.entry_time = {12, 0, 0};
    draw(12, 5, 59);
    std::string r24 = m().row_text(24);
    std::string r25 = m().row_text(25);
    EXPECT_EQ(r24.substr(1, 10), "John Smith");
    EXPECT_EQ(r24.substr(30, 18), "Zelquin Reader 1.5");  // column 40 - 18 / 2 = 31
    EXPECT_EQ(r24.substr(65, 14), "Time On  :   5");
    EXPECT_EQ(r25.substr(1, 19), "Security Level: 110");
    EXPECT_EQ(r25.substr(32, 15), "[HOME] For Help");
    EXPECT_EQ(r25.substr(51, 7), "(LOCAL)");  // column 55 - 7 / 2 = 52
    EXPECT_EQ(r25.substr(65, 14), "Time Left:  55");
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(m().cell_attr(24, col), 0x70);
        EXPECT_EQ(m().cell_attr(25, col), 0x70);
    }
    EXPECT_EQ(std::string(r24.substr(0, 1)) + r24.substr(11, 19), std::string(20, ' '));
}

TEST_F(StatusTest, CentredTextsStartWhereTheirLengthPutsThem) {
    struct Case {
        const char* title;
        int32_t baud;
        int title_col;
        std::string rate;
        int rate_col;
    } cases[] = {
        {"123456789012345678", 2400, 31, "(2400)", 52},
        {"1234567890123456789", 300, 31, "(300)", 53},
        {"", 38400, 40, "(38400)", 52},
        {"A", 115200, 40, "(115200)", 51},
    };
    for (const Case& c : cases) {
        door_reset_state();
        std::strcpy(DoorInfo.program_name, c.title);
        DoorInfo.baud_rate = c.baud;
        draw(12, 0, 0);
        std::string r24 = m().row_text(24);
        std::string r25 = m().row_text(25);
        EXPECT_EQ(r24.substr(c.title_col - 1, std::strlen(c.title)), c.title);
        EXPECT_EQ(r24[c.title_col - 2], ' ') << c.title;
        EXPECT_EQ(r25.substr(c.rate_col - 1, c.rate.size()), c.rate);
        EXPECT_EQ(r25[c.rate_col - 2], ' ') << c.rate;
    }
}

TEST_F(StatusTest, TimesAreWholeMinutesRightAlignedAndCountAcrossMidnight) {
    struct Case {
        EntryTime entry;
        int hour, minute, second;
        int16_t allowed;
        const char* on;
        const char* left;
    } cases[] = {
        {{12, 0, 0}, 12, 0, 59, 60, "Time On  :   0", "Time Left:  60"},
        {{12, 0, 0}, 12, 1, 0, 60, "Time On  :   1", "Time Left:  59"},
        {{23, 59, 30}, 0, 1, 10, 60, "Time On  :   1", "Time Left:  59"},
        {{12, 0, 0}, 12, 5, 0, 2, "Time On  :   5", "Time Left:  -3"},
        {{10, 0, 0}, 12, 0, 0, 500, "Time On  : 120", "Time Left: 380"},
    };
    for (const Case& c : cases) {
        door_reset_state();
        DoorInfo.entry_time = c.entry;
        DoorInfo.minutes_allowed = c.allowed;
        draw(c.hour, c.minute, c.second);
        EXPECT_EQ(m().row_text(24).substr(65, 14), c.on);
        EXPECT_EQ(m().row_text(25).substr(65, 14), c.left);
    }
}

// Numbers as printf's %3d and %d show them: a minus sign, no padding once a number is as wide
// as its field, and the end of the row cutting what runs past column 80.
TEST_F(StatusTest, NumbersOfEveryWidthAndSignKeepTheirDigits) {
    struct Case {
        EntryTime entry;
        int hour, minute;
        int16_t allowed;
        int16_t level;
        int32_t baud;
        const char* on;    // columns 66 to 80 of row 24
        const char* left;  // columns 66 to 80 of row 25
        const char* level_text;
        const char* rate;  // centred on column 55
    } cases[] = {
        {{0, 0, 0},
         23,
         59,
         60,
         -5,
         2147483647,
         "Time On  : 1439",
         "Time Left: -137",
         "Security Level: -5",
         "(2147483647)"},
        {{12, 0, 0},
         12,
         0,
         -100,
         -32768,
         -1,
         "Time On  :   0 ",
         "Time Left: -100",
         "Security Level: -32768",
         "(-1)"},
        {{12, 0, 0},
         12,
         9,
         32767,
         0,
         9600,
         "Time On  :   9 ",
         "Time Left: 3275",
         "Security Level: 0",
         "(9600)"},
    };
    for (const Case& c : cases) {
        door_reset_state();
        DoorInfo.entry_time = c.entry;
        DoorInfo.minutes_allowed = c.allowed;
        DoorInfo.security_level = c.level;
        DoorInfo.baud_rate = c.baud;
        draw(c.hour, c.minute, 0);
        const std::string r25 = m().row_text(25);
        EXPECT_EQ(m().row_text(24).substr(65), c.on);
        EXPECT_EQ(r25.substr(65), c.left);
        EXPECT_EQ(r25.substr(0, std::strlen(c.level_text) + 2),
                  std::string(" ") + c.level_text + " ");
        const size_t rate_col = 55 - std::strlen(c.rate) / 2;
        EXPECT_EQ(r25.substr(rate_col - 2, std::strlen(c.rate) + 2),
                  std::string(" ") + c.rate + " ");
    }
}

TEST_F(StatusTest, HelpPageShowsTheSysopKeysAndNothingElse) {
    std::strcpy(DoorInfo.user_name, "John Smith");
    DoorInfo.status_help = 1;
    draw(12, 0, 0);
    std::string r24(79, ' ');
    std::string r25(79, ' ');
    r24.replace(1, 19, "[F6] Take 5 Minutes");
    r24.replace(29, 21, "[ALT]+[D] Drop To DOS");
    r24.replace(64, 14, "[F9] Quit Door");
    r25.replace(1, 19, "[F7] Give 5 Minutes");
    r25.replace(29, 15, "[F10] Chat Mode");
    EXPECT_EQ(m().row_text(24), r24 + " ");
    EXPECT_EQ(m().row_text(25), r25 + " ");
    EXPECT_EQ(m().cell_attr(25, 80), 0x70);
}

TEST_F(StatusTest, LongTextsAreCutAtTheEndOfTheirRow) {
    std::string name(80, 'N');
    std::string title(80, 'T');
    std::strcpy(DoorInfo.user_name, name.c_str());
    std::strcpy(DoorInfo.program_name, title.c_str());
    DoorInfo.entry_time = {12, 0, 0};
    start();
    std::string row23;
    run([&] {
        pc::Machine& machine = pc::Machine::current();
        vid_fill(23, 1, 23, 80, '.', 7);
        door_status_line();
        row23 = machine.row_text(23);
        return 0;
    });
    EXPECT_EQ(row23, std::string(80, '.'));
    // The title, written after the name, starts at column 1 and ends at column 80.
    std::string r24 = m().row_text(24);
    EXPECT_EQ(r24.substr(0, 65), std::string(65, 'T'));
    EXPECT_EQ(r24.substr(65, 14), "Time On  :   0");
    EXPECT_EQ(r24.substr(79), "T");
    EXPECT_EQ(m().row_text(25).substr(0, 2), " S");
}

TEST_F(StatusTest, TheCursorKeepsItsPlaceAndShapeAndADisabledBarDrawsNothing) {
    start();
    run([] {
        pc::Machine& machine = pc::Machine::current();
        vid_set_cursor(7, 33);
        pc::bios_set_cursor_shape(6, 7);
        door_status_line();
        EXPECT_EQ(machine.cursor().row, 6);
        EXPECT_EQ(machine.cursor().col, 32);
        EXPECT_EQ(machine.cursor().start, 6);
        EXPECT_EQ(machine.cursor().end, 7);
        EXPECT_TRUE(machine.cursor_visible());

        DoorInfo.status_enabled = 0;
        vid_fill(24, 1, 25, 80, 'x', 0x1F);
        vid_set_cursor(2, 2);
        uint64_t generation = machine.screen_generation();
        door_status_line();
        EXPECT_EQ(machine.screen_generation(), generation);
        EXPECT_EQ(machine.row_text(24), std::string(80, 'x'));
        return 0;
    });
}

}  // namespace
}  // namespace door_test
