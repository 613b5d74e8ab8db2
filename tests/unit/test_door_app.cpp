// The daily-message door's main sequence, on the software PC.
#include <array>
#include <cstring>

#include "app/zelquin.h"
#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

TEST(ZelquinPick, TheGeneratorPicksTheSameRecordForTheSameStartTime) {
    struct Case {
        uint16_t seed;  // low 16 bits of the calendar time
        int draw;
        int record;
    } cases[] = {
        {0, 0, 0}, {1000, 18625, 5}, {12345, 15301, 4}, {40000, 24123, 7}, {65535, 19674, 6}};
    for (const Case& c : cases) {
        zelquin_seed(c.seed);
        int draw = zelquin_draw();
        EXPECT_EQ(draw, c.draw) << c.seed;
        EXPECT_EQ(zelquin_record_index(draw), c.record) << c.seed;
    }
}

TEST(ZelquinPick, EveryRecordTakesItsShareOfTheDraws) {
    std::array<int, 10> share{};
    for (int draw = 0; draw < 32768; ++draw)
        ++share[zelquin_record_index(draw)];
    for (int record = 0; record < 10; ++record)
        EXPECT_EQ(share[record], record == 4 || record == 9 ? 3276 : 3277) << record;
}

// Calendar seconds near the machine's default start whose low 16 bits are `low`.
std::chrono::seconds start_with_low_bits(uint16_t low) {
    constexpr int64_t base = 1798200000 / 65536 * 65536;
    return std::chrono::seconds(base + low);
}

class AppTest : public DoorTest {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        zelquin_reset_state();
    }
    void TearDown() override {
        zelquin_reset_state();
        DoorTest::TearDown();
    }
    // Ten records "message N" unless given.
    void write_data(std::string bytes = "") {
        if (bytes.empty()) {
            for (int i = 0; i < 10; ++i) {
                std::string text = "message " + std::to_string(i);
                bytes += text + std::string(192 - text.size(), '\0');
            }
        }
        write_file("ZELQUIN.DAT", bytes);
    }
    // Runs the door started at calendar seconds with those low bits, looking at the screen
    // during the key wait and then pressing a key.
    int run_app(uint16_t low) {
        write_local_config();
        pc::MachineOptions options;
        options.virtual_start = start_with_low_bits(low);
        start({"door.cfg", "local"}, options);
        m().set_stdin("John Smith\n");
        pc::Machine* machine = &m();
        machine->after(seconds(1), [this, machine] {
            for (int r = 1; r <= 25; ++r)
                waiting_rows.push_back(row(r));
            waiting.assign(machine->screen().begin(), machine->screen().end());
            machine->push_key(pc::key::Space);
        });
        return run(app_main);
    }
    int attr_while_waiting(int r, int c) const { return waiting[((r - 1) * 80 + c - 1) * 2 + 1]; }

    std::vector<std::string> waiting_rows;
    std::vector<uint8_t> waiting;
};

TEST_F(AppTest, ShowsTheHeadingAndTheDaysMessageInTheirColoursAndEndsOnAKey) {
    write_data();
    EXPECT_EQ(run_app(1000), 0);
    ASSERT_EQ(waiting_rows.size(), 25u);
    struct Line {
        int row;
        const char* text;
        int attr;
    } lines[] = {
        {1, "Zelquin- BBS Logon Messenger Ver. 1.5", 0x09},
        {2, "Zelquin Reader", 0x09},
        {3, "Your expression for today is:", 0x0D},
        {4, "", 7},
        {5, "message 5", 0x0B},
        {6, "", 7},
        {7, "Press any key to continue...", 0x03},
        {8, "", 7},
    };
    for (const Line& line : lines) {
        EXPECT_EQ(waiting_rows[line.row - 1], line.text) << line.row;
        EXPECT_EQ(attr_while_waiting(line.row, 1), line.attr) << line.row;
    }
    EXPECT_EQ(waiting_rows[23].substr(0, 11), " John Smith");
    EXPECT_EQ(waiting_rows[23].substr(30, 18), "Zelquin Reader 1.5");
    EXPECT_EQ(waiting_rows[24].substr(51, 7), "(LOCAL)");
    EXPECT_EQ(waiting_rows[24].substr(65, 14), "Time Left:  60");
    EXPECT_EQ(m().stdout_text(), "\xfe Local Logon\n\xfe Please enter your name: ");
    // The exit leaves the whole screen blank.
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(m().cell_attr(25, 80), 7);
}

TEST_F(AppTest, TheRecordFollowsTheStartTimeAndTextIsShownLiterally) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        std::string text = "%d %s 100% " + std::to_string(i);
        bytes += text + std::string(192 - text.size(), '\0');
    }
    write_data(bytes);
    EXPECT_EQ(run_app(12345), 0);
    EXPECT_EQ(waiting_rows[4], "%d %s 100% 4");
}

TEST_F(AppTest, ARecordWithoutANulShowsAllOfItsBytesAndNothingMore) {
    std::string bytes(1920, 'n');
    bytes.replace(0, 192, std::string(192, 'x'));
    write_data(bytes);
    EXPECT_EQ(run_app(0), 0);
    EXPECT_EQ(waiting_rows[4], std::string(80, 'x'));
    EXPECT_EQ(waiting_rows[5], std::string(80, 'x'));
    EXPECT_EQ(waiting_rows[6], std::string(32, 'x'));
    EXPECT_EQ(waiting_rows[8], "Press any key to continue...");
}

TEST_F(AppTest, AShortFileShowsWhatWasReadAndSaysSoLocally) {
    struct Case {
        size_t file_size;
        uint16_t low;  // picks the record
        std::string message;
    } cases[] = {
        {960, 40000, ""},                  // record 7 lies past the end
        {1900, 0, std::string(172, 'm')},  // record 9 is cut at 172 bytes
    };
    // A start time whose draw picks record 9.
    for (uint32_t low = 0; low < 65536; ++low) {
        zelquin_seed(uint16_t(low));
        if (zelquin_record_index(zelquin_draw()) == 9) {
            cases[1].low = uint16_t(low);
            break;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_size);
        door_reset_state();
        zelquin_reset_state();
        waiting_rows.clear();
        // Records 0 to 8 of a's, then what there is of record 9 in m's.
        write_data(std::string(std::min<size_t>(c.file_size, 1728), 'a') +
                   std::string(c.file_size > 1728 ? c.file_size - 1728 : 0, 'm'));
        EXPECT_EQ(run_app(c.low), 0);
        EXPECT_EQ(m().stdout_text(),
                  "\xfe Local Logon\n\xfe Please enter your name: Unable to read file!!\n");
        EXPECT_EQ(waiting_rows[2], "Your expression for today is:");
        std::string shown = waiting_rows[4];
        if (c.message.size() > 80) shown += waiting_rows[5] + waiting_rows[6];
        EXPECT_EQ(shown, c.message);
    }
}

TEST_F(AppTest, AMissingDataFileIsReportedLocallyAndEndsWithStatusOne) {
    EXPECT_EQ(run_app(1000), 1);
    EXPECT_EQ(m().stdout_text(),
              "\xfe Local Logon\n\xfe Please enter your name: "
              "*** Read error - ensure the file exists ***");
    EXPECT_TRUE(waiting_rows.empty());  // no key wait
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r), "") << r;
}

}  // namespace
}  // namespace door_test
