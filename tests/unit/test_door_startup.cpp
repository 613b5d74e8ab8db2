#include <cctype>
#include <cstring>

#include "unit/test_door_fixture.h"

namespace door_test {
namespace {

using StartupTest = DoorTest;

// Fills the screen with a pattern that start-up failures must leave alone.
void paint_pattern(pc::Machine& machine) {
    auto memory = machine.memory();
    for (int i = 0; i < 4000; i += 2) {
        memory[0xB8000 + i] = uint8_t('a' + (i / 2) % 26);
        memory[0xB8000 + i + 1] = uint8_t(0x1F);
    }
    machine.screen_changed();
}

TEST_F(StartupTest, FailuresWriteOneMessageAndEndWithStatusOneLeavingTheScreen) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* config;  // DOOR.CFG, or null for none
        const char* stdin_text;
        std::string out;
    } cases[] = {
        {"no arguments",
         {},
         "GAP\n\\\n\n\n0\n",
         "",
         "\xfe ERROR: Config file name not specified on command line!\a\a\n"},
        {"missing file, quoted upper-cased",
         {"door.cfg", "LOCAL"},
         nullptr,
         "",
         "\xfe ERROR: Unable to open file: DOOR.CFG!\a\a\n"},
        {"four lines",
         {"door.cfg", "LOCAL"},
         "GAP\n\\\nx\ny\n",
         "",
         "\xfe Error reading file: DOOR.CFG!\n\a\a"},
        {"empty file", {"door.cfg"}, "", "", "\xfe Error reading file: DOOR.CFG!\n\a\a"},
        {"unknown type",
         {"door.cfg"},
         "PCBoard\n\\\n\n\n0\n",
         "",
         "\xfe Invalid BBS type PCBOARD!\a\a\n"},
        {"type with a trailing blank",
         {"door.cfg", "5"},
         "GAP \n\\\n\n\n0\n",
         "",
         "\xfe Invalid BBS type GAP !\a\a\n"},
        {"end of input at the logon",
         {"door.cfg", "Local"},
         "GAP\n\\\n\n\n0\n",
         "\n\n",
         "\xfe Local Logon\n\xfe Please enter your name: \xfe Please enter your name: "
         "\xfe Please enter your name: \xfe ERROR: No name entered at local logon!\a\a\n"},
        {"IRQ out of range, after the drop file",
         {"door.cfg", "16"},
         "GAP\nC:\\BBS\n\n\n0\n",
         "",
         "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n"},
    };
    write_door_sys();  // C:\BBS\DOOR.SYS, for the IRQ case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_reset_state();
        std::filesystem::remove(dir_ / "DOOR.CFG");
        if (c.config != nullptr) write_file("DOOR.CFG", c.config);
        start(c.args);
        m().set_stdin(c.stdin_text);
        paint_pattern(m());
        std::vector<uint8_t> before(m().screen().begin(), m().screen().end());
        auto cursor = m().cursor();
        EXPECT_EQ(run([] {
                      door_init();
                      return 0;
                  }),
                  1);
        EXPECT_EQ(m().stdout_text(), c.out);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), m().screen().begin()));
        EXPECT_EQ(m().cursor().row, cursor.row);
        EXPECT_EQ(m().cursor().col, cursor.col);
    }
}

TEST_F(StartupTest, LocalLogonAsksUntilANameIsGivenAndFillsTheNames) {
    write_file("DOOR.CFG", "junk type\nc:\\bbs\nthird\nfourth\n38400 BAUD\nignored\n");
    start({"door.cfg", "lOcAl", "extra"});
    m().set_stdin("\n\nJohn Smith\n");
    EXPECT_EQ(run([] {
                  door_init();
                  return 0;
              }),
              0);
    EXPECT_EQ(m().stdout_text(),
              "\xfe Local Logon\n\xfe Please enter your name: \xfe Please enter your name: "
              "\xfe Please enter your name: ");
    EXPECT_STREQ(DoorInfo.user_name, "John Smith");
    EXPECT_STREQ(DoorInfo.first_name, "John");
    EXPECT_STREQ(DoorInfo.alias_name, "John Smith");
    EXPECT_STREQ(DoorInfo.drop_path, "c:\\bbs");  // as read: no reader needs it
    EXPECT_STREQ(DoorInfo.config_line3, "third");
    EXPECT_STREQ(DoorInfo.config_line4, "fourth");
    EXPECT_EQ(DoorInfo.locked_baud, 38400);
    EXPECT_EQ(DoorInfo.baud_rate, 0);
    EXPECT_EQ(DoorInfo.com_port, 0);
    EXPECT_EQ(DoorInfo.irq_override, 0);
    EXPECT_EQ(DoorInfo.minutes_allowed, 60);
    EXPECT_STREQ(pc::dos_argv(1), "DOOR.CFG");
    EXPECT_STREQ(pc::dos_argv(2), "LOCAL");
}

TEST_F(StartupTest, FirstNameIsTheNameUpToItsFirstBlank) {
    struct Case {
        const char* name;
        const char* first;
    } cases[] = {{"John Smith", "John"}, {"Sysop", "Sysop"}, {" Lead", ""}, {"A B C", "A"}};
    for (const Case& c : cases) {
        door_reset_state();
        start({"door.cfg", "local"});
        run_local_door([] {}, c.name);
        EXPECT_STREQ(DoorInfo.first_name, c.first) << c.name;
        EXPECT_STREQ(DoorInfo.user_name, c.name);
    }
}

TEST_F(StartupTest, LongTextsAreCutAtEightyCharacters) {
    std::string long_line(200, 'x');
    std::string long_name(120, 'N');
    write_file("DOOR.CFG", "GAP\n\\\n" + long_line + "\n" + long_line + "\n0\n");
    start({"door.cfg", "local"});
    m().set_stdin(long_name + "\n");
    run([] {
        door_init();
        return 0;
    });
    EXPECT_EQ(std::string(DoorInfo.config_line3), long_line.substr(0, 80));
    EXPECT_EQ(std::string(DoorInfo.config_line4), long_line.substr(0, 80));
    EXPECT_EQ(std::string(DoorInfo.user_name), long_name.substr(0, 80));
    EXPECT_EQ(std::string(DoorInfo.alias_name), long_name.substr(0, 80));
    EXPECT_EQ(DoorInfo.ansi_mode, 1);  // the field after the names is untouched
}

TEST_F(StartupTest, DosTextConfigurationReadsTheSameWithCrLfAndCtrlZ) {
    for (const char* config : {"GAP\r\n\\\r\nthree\r\nfour\r\n2400 BAUD,N,8,1\r\n",
                               "GAP\n\\\nthree\nfour\n2400 BAUD,N,8,1\n\x1amore\n",
                               "GAP\n\\\nthr\ree\nfour\n2400 BAUD,N,8,1\x1a"}) {
        door_reset_state();
        write_file("DOOR.CFG", config);
        start({"DOOR.CFG", "LOCAL"});
        m().set_stdin("Sysop\n");
        EXPECT_EQ(run([] {
                      door_init();
                      return 0;
                  }),
                  0);
        EXPECT_STREQ(DoorInfo.config_line3, "three");
        EXPECT_STREQ(DoorInfo.config_line4, "four");
        EXPECT_EQ(DoorInfo.locked_baud, 2400);
    }
}

TEST_F(StartupTest, InitLeavesABlankScreenWithTheStatusBarAndNotesTheEntryTime) {
    start({"door.cfg", "local"});
    m().set_local_time(2026, 12, 26, 13, 14, 15);
    int16_t fg_seen = -1;
    run_local_door([&] {
        EXPECT_EQ(cursor_row(), 1);
        EXPECT_EQ(cursor_col(), 1);
        fg_seen = cur_fg;
        for (int r = 1; r <= 23; ++r) {
            EXPECT_EQ(row(r), "") << r;
            EXPECT_EQ(m().cell_attr(r, 1), 7);
        }
        EXPECT_EQ(row(24).substr(0, 11), " John Smith");
        EXPECT_EQ(m().cell_attr(24, 1), 0x70);
        EXPECT_EQ(m().cell_attr(25, 80), 0x70);
    });
    EXPECT_EQ(fg_seen, 7);
    EXPECT_EQ(DoorInfo.entry_time.hour, 13);
    EXPECT_EQ(DoorInfo.entry_time.minute, 14);
    EXPECT_EQ(DoorInfo.entry_time.second, 15);
}

TEST_F(StartupTest, ExitHandlerRunsOnceAtEveryEndAfterOtherRoutinesRegisteredLater) {
    // Ends: the application's return, the PC's exit from deep inside, and the sysop's F9.
    for (int end = 0; end < 3; ++end) {
        SCOPED_TRACE(end);
        door_reset_state();
        start({"door.cfg", "local"});
        static std::vector<std::string> seen;
        seen.clear();
        int status = run_local_door([&] {
            door_set_color(12, 1);
            door_printf("text");
            // Registered after door_exit_handler, so it runs before it: the screen still shows
            // the text.
            pc::dos_atexit([] {
                pc::Machine& machine = pc::Machine::current();
                seen.push_back(machine.row_text(1).substr(0, 4) + "/" + std::to_string(cur_fg) +
                               "/" + std::to_string(cur_bg));
            });
            if (end == 1) pc::dos_exit(0);
            if (end == 2) {
                pc::Machine::current().push_key(pc::key::F9);
                door_getch();
            }
        });
        EXPECT_EQ(status, 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "text/12/1");
        EXPECT_EQ(cur_fg, 7);
        EXPECT_EQ(cur_bg, 0);
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(row(r), "") << r;
        EXPECT_EQ(m().cell_attr(25, 80), 7);
        EXPECT_EQ(cursor_row(), 1);
        EXPECT_EQ(cursor_col(), 1);
        EXPECT_EQ(m().stdout_text().find("Carrier Lost"), std::string::npos);
    }
}

TEST_F(StartupTest, TheIrqArgumentIsCheckedAfterTheDropFile) {
    struct Case {
        const char* arg;
        int status;
        int16_t irq;
    } cases[] = {{"5", 0, 5}, {"0", 0, 0}, {"abc", 0, 0}, {"16", 1, 16}, {"-1", 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        door_reset_state();
        write_door_sys();
        start({"door.cfg", c.arg});
        pc::TestLine line;
        EXPECT_EQ(run_remote_door(line, [] {}, {"door.cfg", c.arg}), c.status);
        EXPECT_EQ(DoorInfo.irq_override, c.irq);
        EXPECT_STREQ(DoorInfo.user_name, "Jane Caller");  // read before the check
        EXPECT_EQ(m().stdout_text(), c.status ? "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n" : "");
    }
}

TEST_F(StartupTest, DropPathEndsInABackslashAndTheLockedRateWins) {
    struct Case {
        const char* line2;
        const char* line5;
        const char* drop_path;
        uint16_t divisor;
    } cases[] = {
        {"C:\\BBS", "0", "C:\\BBS\\", 48},
        {"c:\\bbs\\", "38400", "C:\\BBS\\", 3},
        {"\\bbs", "GR", "\\BBS\\", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        door_reset_state();
        write_door_sys();
        write_file("DOOR.CFG", std::string("gap\n") + c.line2 + "\n\n\n" + c.line5 + "\n");
        start({"door.cfg"});
        pc::TestLine line;
        EXPECT_EQ(run_remote_door(line, [] {}), 0);
        EXPECT_STREQ(DoorInfo.drop_path, c.drop_path);
        EXPECT_EQ(DoorInfo.baud_rate, 2400);
        EXPECT_EQ(line.divisor, c.divisor);
        EXPECT_EQ(line.lcr & 0x3F, 0x03);  // 8 data bits, no parity, 1 stop bit
    }
    // An empty line 2 is the root directory of the current drive.
    door_reset_state();
    write_file("DOOR.SYS", "");
    write_file("DOOR.CFG", "GAP\n\n\n\n0\n");
    start({"door.cfg"});
    EXPECT_EQ(run([] {
                  door_init();
                  return 0;
              }),
              1);
    EXPECT_STREQ(DoorInfo.drop_path, "\\");
    EXPECT_NE(m().stdout_text().find("\\DOOR.SYS"), std::string::npos);
}

TEST_F(StartupTest, ADropDirectoryTooLongForItsFieldEndsWithAMessageUnlessDropNamesOne) {
    const std::string fits79 = "C:\\" + std::string(76, 'D');
    const std::string fits80 = "C:\\" + std::string(75, 'D') + "\\";
    const std::string long80 = "C:\\" + std::string(77, 'd');
    const std::string long_path = "C:\\" + std::string(150, 'd') + "\\";
    const std::string message =
        "\xfe ERROR: Line 2 of DOOR.CFG, the drop file directory, is too long (80 characters "
        "with its closing backslash): give it with --drop=DIR!\a\a\n";
    struct Case {
        std::string line2;
        const char* drop;  // DOOR_DROP in the DOS environment, or null
        int status;
        std::string drop_path;  // as read (status 0) or message (status 1)
    } cases[] = {
        {fits79, nullptr, 0, fits79 + "\\"},    {fits80, nullptr, 0, fits80},
        {long80, nullptr, 1, message},          {long_path, nullptr, 1, message},
        {long_path, "C:\\BBS", 0, "C:\\BBS\\"}, {"C:\\ELSEWHERE", "c:\\bbs\\", 0, "C:\\BBS\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2.substr(0, 12) + "... of " + std::to_string(c.line2.size()));
        door_reset_state();
        pc::MachineOptions options;
        if (c.drop) options.environment = {{"DOOR_DROP", c.drop}};
        write_door_sys();
        write_file("DOOR.CFG", "GAP\n" + c.line2 + "\n\n\n0\n");
        // The directories that fit hold the drop file too (in lower case, as Linux has them).
        for (const std::string& dir : {fits79, fits80}) {
            std::string host = dir.substr(3);
            if (host.back() == '\\') host.pop_back();
            for (char& ch : host)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            std::filesystem::create_directories(dir_ / host);
            std::filesystem::copy_file(dir_ / "BBS" / "DOOR.SYS", dir_ / host / "DOOR.SYS",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        start({"door.cfg"}, options);
        pc::TestLine line;
        EXPECT_EQ(run_remote_door(line, [] {}), c.status);
        if (c.status == 0)
            EXPECT_EQ(std::string(DoorInfo.drop_path), c.drop_path);
        else
            EXPECT_EQ(m().stdout_text(), c.drop_path);
    }
}

TEST_F(StartupTest, ExitHandlerResetsTheCallersColoursThenRemovesTheDriverLeavingDtr) {
    write_door_sys();
    start({"door.cfg"});
    pc::TestLine line;
    int status = run_remote_door(line, [&] {
        door_set_color(12, 1);
        line.sent.clear();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line.sent_text(), "\x1b[0;37;40m");
    EXPECT_TRUE(line.dtr);
    EXPECT_EQ(DoorInfo.com_installed, 0);
    EXPECT_EQ(m().stdout_text(), "");  // carrier present: no message
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(r), "") << r;
}

TEST_F(StartupTest, ACallerWithoutAPortIsServedLocallyWhileCarrierCountsAsPresent) {
    write_door_sys(5, 2400);  // COM5: no such port, but a rate
    pc::MachineOptions options;
    options.log_ports = true;
    start({"door.cfg"}, options);
    int key = 0;
    int status = run([&] {
        door_init();
        door_printf("hello");
        m().push_key(pc::key::make(0x1E, 'a'));
        key = door_getch();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(DoorInfo.baud_rate, 2400);
    EXPECT_EQ(DoorInfo.com_installed, 0);
    EXPECT_EQ(m().stdout_text(), "");
    for (const pc::PortWrite& write : m().port_writes())
        EXPECT_GE(write.port, 8) << write.port;
}

TEST(DecimalValue, SkipsWhiteSpaceTakesASignAndStopsAtTheFirstNonDigit) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"2400 BAUD,N,8,1", 2400},
                 {"GR", 0},
                 {"", 0},
                 {"  \t-17x", -17},
                 {"+38400", 38400},
                 {"- 5", 0},
                 {"0042", 42},
                 {"\n 7", 7},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN},
                 {"4294967296", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(decimal_value(c.text), c.value) << c.text;
    EXPECT_EQ(int16_t(decimal_value("65541")), 5);  // a 16-bit field keeps the low 16 bits
}

// A line longer than the buffer is cut to it and the rest of that line dropped, so that the
// lines after it stay where they were; the end of the file is null.
TEST_F(StartupTest, ReadTextLineCutsLongLinesAndIsNullAtTheEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcdefghij\r\nxy\n\nlast", {"abcd", "xy", "", "last"}},
        {"abcd\nefgh", {"abcd", "efgh"}},  // exactly the buffer: nothing dropped
        {"abcde\nx\n", {"abcd", "x"}},     // one byte over
        {"abcdefgh", {"abcd"}},            // the last line, cut, without a line end
        {"ab\x1a"
         "cdefgh\nx",
         {"ab"}},                                       // Ctrl-Z ends the text
        {std::string("a\0bcdefg\nx", 10), {"a", "x"}},  // a NUL ends the text, not the line
        {std::string(600, 'A') + "Mallory\nB\n", {"AAAA", "B"}},
    };
    for (const Case& c : cases) {
        write_file("LINES.TXT", c.text);
        start();
        std::vector<std::string> lines;
        run([&] {
            pc::DosFile* file = pc::dos_fopen("LINES.TXT", "r");
            char buffer[5];
            while (char* line = read_text_line(file, buffer, sizeof buffer))
                lines.push_back(line);
            EXPECT_EQ(read_text_line(file, buffer, sizeof buffer), nullptr);
            pc::dos_fclose(file);
            return 0;
        });
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

}  // namespace
}  // namespace door_test
