// The line-oriented drop files: each read from a file written the way its BBS package writes
// it, then a table of the conversions, the messages and the files one line too short.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_drop_fixture.h"

namespace {

using drop_test::DropBench;
using drop_test::join_lines;

struct DropFormat {
    const char* name;  // as the door asks for it
    void (*read)();
    int lines_needed;
    std::vector<std::string> lines;  // a complete file, with the extra lines its package adds
};

const DropFormat kDoorSys = {"DOOR.SYS",
                             read_door_sys,
                             36,
                             {"COM2:",
                              "19200",
                              "8",
                              "3",
                              "19200",
                              "Y",
                              "N",
                              "Y",
                              "Y",
                              "Marta Kowalczyk",
                              "Lakeview, OR",
                              "541 555-0142",
                              "541 555-0199",
                              "",
                              "30",
                              "128",
                              "12/24/26",
                              "2700",
                              "45",
                              "GR",
                              "24",
                              "N",
                              "1,2,3",
                              "1",
                              "12/31/27",
                              "17",
                              "Z",
                              "42",
                              "311",
                              "0",
                              "9999",
                              "03/14/71",
                              "C:\\BBS\\MAIN\\",
                              "C:\\BBS\\GEN\\",
                              "Theo Brandt",
                              "Quiltmaker",
                              "00:00",
                              "Y",
                              "N",
                              "Y",
                              "7",
                              "0",
                              "12/24/26",
                              "11:58",
                              "20:15",
                              "32767",
                              "0",
                              "1024",
                              "19456",
                              "Quilts",
                              "4",
                              "12"}};

const DropFormat kDorinfo = {"DORINFO1.DEF",
                             read_dorinfo,
                             12,
                             {"HARBOR LIGHTS BBS", "THEO", "BRANDT", "COM1", "9600 BAUD,N,8,1", "0",
                              "OSWALD", "PETTIGREW", "ASTORIA, OR", "1", "50", "38", "-1"}};

const DropFormat kCallinfo = {"CALLINFO.BBS",
                              read_callinfo,
                              35,
                              {"DELIA MORGENSTERN",
                               "4",
                               "BEND, OR",
                               "20",
                               "52",
                               "COLOR",
                               "GARDEN",
                               "233",
                               "8",
                               "14:02",
                               "14:02 12-26-26",
                               "A",
                               "0",
                               "999",
                               "0",
                               "12-26-26 14:02",
                               "541-555-0117",
                               "12-20-26 19:44",
                               "NO",
                               "NO",
                               "0",
                               "0",
                               "X",
                               "9999",
                               "0",
                               "0",
                               "0",
                               "ENGLISH",
                               "COM3",
                               "14:02",
                               "19200",
                               "8",
                               "MNP/ARQ Connection",
                               "0",
                               "4",
                               "0",
                               "12-26-26"}};

const DropFormat kSfdoors = {"SFDOORS.DAT", read_sfdoors, 24, {"57",       "Rupert Vance",
                                                               "BANJO",    "Rupert",
                                                               "14400",    "2",
                                                               "33",       "50520",
                                                               "C:\\SF\\", "TRUE",
                                                               "25",       "3",
                                                               "61",       "60",
                                                               "50520",    "0",
                                                               "FALSE",    "FALSE",
                                                               "FALSE",    "0",
                                                               "TRUE",     "0",
                                                               "0",        "5",
                                                               "0",        "1",
                                                               "12-26-26", "14400"}};

const DropFormat kChainTxt = {"CHAIN.TXT",
                              read_chain_txt,
                              21,
                              {"12",
                               "Stormcrow",
                               "Imogen Hale",
                               "",
                               "34",
                               "F",
                               "0",
                               "12/24/26",
                               "80",
                               "25",
                               "50",
                               "0",
                               "0",
                               "1",
                               "1",
                               "2400.000",
                               "C:\\WWIV\\GFILES\\",
                               "C:\\WWIV\\DATA\\",
                               "20261226.LOG",
                               "57600",
                               "4",
                               "Nightowl Exchange",
                               "Theo Brandt",
                               "50400",
                               "0",
                               "120",
                               "3",
                               "4400",
                               "21",
                               "8N1",
                               "57600",
                               "1"}};

const DropFormat kTribbsSys = {
    "TRIBBS.SYS",
    read_tribbs_sys,
    19,
    {"88",    "Henrietta Quill", "PARSNIP",   "40",       "N", "Y",
     "75",    "503-555-0163",    "Salem, OR", "06/02/80", "2", "1",
     "28800", "38400",           "Y",         "Y",        "Y", "Riverside TriNode",
     "Hen",   "Theo Brandt"}};

const DropFormat* const kFormats[] = {&kDoorSys, &kDorinfo,  &kCallinfo,
                                      &kSfdoors, &kChainTxt, &kTribbsSys};

// Everything the readers can set, to compare a whole record at once.
struct Caller {
    std::string user_name, alias_name, user_city, user_phone;
    int ansi_mode, security_level, minutes_allowed, node_number, error_correcting;
    int32_t baud_rate;
    int com_port;
    bool operator==(const Caller&) const = default;
};

Caller caller() {
    return {DoorInfo.user_name,       DoorInfo.alias_name,  DoorInfo.user_city,
            DoorInfo.user_phone,      DoorInfo.ansi_mode,   DoorInfo.security_level,
            DoorInfo.minutes_allowed, DoorInfo.node_number, DoorInfo.error_correcting,
            DoorInfo.baud_rate,       DoorInfo.com_port};
}

void PrintTo(const Caller& c, std::ostream* os) {
    *os << "{" << c.user_name << "|" << c.alias_name << "|" << c.user_city << "|" << c.user_phone
        << "| ansi " << c.ansi_mode << " sec " << c.security_level << " min " << c.minutes_allowed
        << " node " << c.node_number << " ec " << c.error_correcting << " rate " << c.baud_rate
        << " port " << c.com_port << "}";
}

// Each package's file as it writes it: the readers see the same caller whatever the line ends,
// the case of the file name, a Ctrl-Z at the end or a last line without its line end.
TEST(DropLines, EachReaderTakesTheCallerFromItsPackagesFile) {
    struct Case {
        const DropFormat* format;
        const char* file_name;  // as the package names it on disk
        std::string bytes;
        Caller expected;
    } cases[] = {
        {&kDoorSys,
         "DOOR.SYS",
         join_lines(kDoorSys.lines, "\r\n") + "\x1a",
         {"Marta Kowalczyk", "Quiltmaker", "Lakeview, OR", "541 555-0142", 1, 30, 45, 3, 0, 19200,
          2}},
        {&kDorinfo,
         "dorinfo1.def",
         join_lines(kDorinfo.lines, "\n", false),
         {"OSWALD PETTIGREW", "OSWALD PETTIGREW", "ASTORIA, OR", "", 1, 50, 38, 1, 0, 9600, 1}},
        {&kCallinfo,
         "CALLINFO.BBS",
         join_lines(kCallinfo.lines, "\r\n"),
         {"DELIA MORGENSTERN", "DELIA MORGENSTERN", "BEND, OR", "541-555-0117", 1, 20, 52, 4, 1,
          19200, 3}},
        {&kSfdoors,
         "sfdoors.dat",
         join_lines(kSfdoors.lines, "\r\n") + "\x1a",
         {"Rupert Vance", "Rupert Vance", "", "", 1, 25, 33, 5, 1, 14400, 2}},
        {&kChainTxt,
         "chain.txt",
         join_lines(kChainTxt.lines, "\n"),
         {"Imogen Hale", "Stormcrow", "", "", 1, 50, 40, 1, 0, 57600, 4}},
        // After the Ctrl-Z nothing counts, not even what looks like more lines.
        {&kTribbsSys,
         "TRIBBS.SYS",
         join_lines(kTribbsSys.lines, "\r\n") + "\x1a" + "junk\r\n",
         {"Henrietta Quill", "Hen", "", "503-555-0163", 1, 40, 75, 2, 1, 28800, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        DropBench bench;
        bench.write_file(c.file_name, c.bytes);
        EXPECT_EQ(bench.run(c.format->read), 0) << bench.out();
        EXPECT_EQ(bench.out(), "");
        EXPECT_EQ(caller(), c.expected);
        EXPECT_EQ(drop_file, nullptr);
    }
}

// A file of exactly the lines a reader needs, the last without its line end, is complete.
TEST(DropLines, AFileEndingOnTheLastNeededLineIsEnough) {
    for (const DropFormat* format : kFormats) {
        SCOPED_TRACE(format->name);
        DropBench bench;
        std::vector<std::string> lines(format->lines.begin(),
                                       format->lines.begin() + format->lines_needed);
        bench.write_file(format->name, join_lines(lines, "\r\n", false));
        EXPECT_EQ(bench.run(format->read), 0) << bench.out();
    }
}

TEST(DropLines, AFileOneLineShortNamesItsPath) {
    for (const DropFormat* format : kFormats) {
        SCOPED_TRACE(format->name);
        DropBench bench;
        std::vector<std::string> lines(format->lines.begin(),
                                       format->lines.begin() + format->lines_needed - 1);
        bench.write_file(format->name, join_lines(lines, "\r\n"));
        EXPECT_EQ(bench.run(format->read), 1);
        EXPECT_EQ(bench.out(), std::string("\xfe Error reading file: C:\\BBS\\NODE1\\") +
                                   format->name + "!\n\a\a");
    }
}

TEST(DropLines, AMissingFileIsNotFoundAndAnUnopenableOneIsNotOpened) {
    for (const DropFormat* format : kFormats) {
        SCOPED_TRACE(format->name);
        const std::string path = std::string("C:\\BBS\\NODE1\\") + format->name;
        {
            DropBench bench;
            EXPECT_EQ(bench.run(format->read), 1);
            EXPECT_EQ(bench.out(), "\xfe ERROR: " + path + " not found!\a\a\n");
        }
        {
            DropBench bench;
            bench.write_unopenable(format->name);
            EXPECT_EQ(bench.run(format->read), 1);
            EXPECT_EQ(bench.out(), "\xfe ERROR opening file: " + path + "!\a\a\n");
        }
    }
}

TEST(DropLines, ConversionsOfSingleLines) {
    struct Case {
        const DropFormat* format;
        std::vector<std::pair<int, std::string>> lines;  // line number, text in its place
        std::function<int32_t()> field;
        int32_t expected;
    };
    auto port = [] { return int32_t(DoorInfo.com_port); };
    auto rate = [] { return DoorInfo.baud_rate; };
    auto ansi = [] { return int32_t(DoorInfo.ansi_mode); };
    auto minutes = [] { return int32_t(DoorInfo.minutes_allowed); };
    auto security = [] { return int32_t(DoorInfo.security_level); };
    auto corrected = [] { return int32_t(DoorInfo.error_correcting); };
    const Case cases[] = {
        // The port after three characters, whatever they are.
        {&kDoorSys, {{1, "COM4"}}, port, 4},
        {&kDoorSys, {{1, "XYZ3:"}}, port, 3},
        {&kDoorSys, {{1, "COM"}}, port, 0},
        {&kDoorSys, {{1, "3"}}, port, 0},
        {&kCallinfo, {{29, "COM2"}}, port, 2},
        {&kDorinfo, {{4, "COM0"}}, port, 0},
        // From the start of the line: COM1 there is no number.
        {&kSfdoors, {{6, "COM1"}}, port, 0},
        {&kChainTxt, {{21, "3"}}, port, 3},
        {&kTribbsSys, {{12, " 4"}}, port, 4},
        // DOOR.SYS port 0 is a local call whatever its rate; DORINFO1.DEF keeps the rate.
        {&kDoorSys, {{1, "COM0:"}, {2, "2400"}}, rate, 0},
        {&kDoorSys, {{1, "COM2:"}, {2, "2400"}}, rate, 2400},
        {&kDorinfo, {{4, "COM0"}, {5, "2400 BAUD,N,8,1"}}, rate, 2400},
        {&kDorinfo, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, rate, 0},
        {&kSfdoors, {{5, "115200"}}, rate, 115200},
        // CALLINFO.BBS rate codes; an unknown code leaves the rate alone.
        {&kCallinfo, {{2, "0"}}, rate, 2400},
        {&kCallinfo, {{2, "1"}}, rate, 300},
        {&kCallinfo, {{2, "2"}}, rate, 1200},
        {&kCallinfo, {{2, "3"}}, rate, 9600},
        {&kCallinfo, {{2, "4"}}, rate, 19200},
        {&kCallinfo, {{2, "5"}}, rate, 0},
        {&kCallinfo, {{2, "6"}}, rate, 38400},
        {&kCallinfo, {{2, "7"}}, rate, 115200},
        {&kCallinfo, {{2, "9"}}, rate, 0},
        {&kCallinfo, {{2, "-1"}}, rate, 0},
        // Equals-X tests: exact and case-sensitive.
        {&kDoorSys, {{20, "gr"}}, ansi, 0},
        {&kDoorSys, {{20, "NG"}}, ansi, 0},
        {&kDoorSys, {{20, "GR "}}, ansi, 0},
        {&kDorinfo, {{10, "0"}}, ansi, 0},
        {&kDorinfo, {{10, "2"}}, ansi, 1},
        {&kDorinfo, {{10, "1 "}}, ansi, 0},
        {&kCallinfo, {{6, "MONO"}}, ansi, 0},
        {&kCallinfo, {{6, "color"}}, ansi, 0},
        {&kSfdoors, {{10, "true"}}, ansi, 0},
        {&kChainTxt, {{14, "0"}}, ansi, 0},
        {&kTribbsSys, {{6, "y"}}, ansi, 0},
        {&kCallinfo, {{33, "Normal Connection"}}, corrected, 0},
        {&kCallinfo, {{33, "MNP/ARQ connection"}}, corrected, 0},
        {&kSfdoors, {{21, "FALSE"}}, corrected, 0},
        {&kTribbsSys, {{16, "N"}}, corrected, 0},
        // CHAIN.TXT gives seconds; long allowances neither wrap nor overflow the minutes.
        {&kChainTxt, {{16, "3600"}}, minutes, 60},
        {&kChainTxt, {{16, "5999"}}, minutes, 99},
        {&kChainTxt, {{16, "59"}}, minutes, 0},
        {&kChainTxt, {{16, "-150"}}, minutes, -2},
        {&kChainTxt, {{16, "40000"}}, minutes, 666},
        {&kChainTxt, {{16, "1966020"}}, minutes, 32767},
        {&kChainTxt, {{16, "86400000"}}, minutes, 32767},
        // Numbers: text after the digits is ignored, text alone is 0, 16-bit fields wrap.
        {&kDoorSys, {{15, "100 (Sysop)"}}, security, 100},
        {&kTribbsSys, {{4, "NORMAL"}}, security, 0},
        {&kDorinfo, {{11, "65546"}}, security, 10},
        {&kSfdoors, {{7, "  -5"}}, minutes, -5},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.format->lines;
        std::string trace = c.format->name;
        for (const auto& [number, text] : c.lines) {
            lines[number - 1] = text;
            trace += " line " + std::to_string(number) + " \"" + text + "\"";
        }
        SCOPED_TRACE(trace);
        DropBench bench;
        bench.write_file(c.format->name, join_lines(lines, "\r\n"));
        EXPECT_EQ(bench.run(c.format->read), 0) << bench.out();
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST(DropLines, DorinfoJoinsFirstAndLastNameWithOneBlank) {
    struct Case {
        std::string first, last, expected;
    } cases[] = {
        {"JOHN", "SMITH", "JOHN SMITH"},
        {"JOHN", "", "JOHN "},
        {"", "SMITH", " SMITH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DropBench bench;
        std::vector<std::string> lines = kDorinfo.lines;
        lines[6] = c.first;
        lines[7] = c.last;
        bench.write_file("DORINFO1.DEF", join_lines(lines, "\r\n"));
        EXPECT_EQ(bench.run(read_dorinfo), 0) << bench.out();
        EXPECT_EQ(std::string(DoorInfo.user_name), c.expected);
        EXPECT_EQ(std::string(DoorInfo.alias_name), c.expected);
    }
}

// Text fields hold 80 characters: longer lines are cut there, and nothing is written past the
// field into the one that follows it in the record.
TEST(DropLines, LongTextIsCutAtEightyCharacters) {
    {
        DropBench bench;
        const std::string long_name(120, 'N'), long_city(200, 'C'), long_phone(90, 'P');
        std::vector<std::string> door_sys = kDoorSys.lines;
        door_sys[9] = long_name;
        door_sys[10] = long_city;
        door_sys[11] = long_phone;
        door_sys[35] = long_name;
        bench.write_file("DOOR.SYS", join_lines(door_sys, "\r\n"));
        EXPECT_EQ(bench.run(read_door_sys), 0) << bench.out();
        EXPECT_EQ(std::string(DoorInfo.user_name), std::string(80, 'N'));
        EXPECT_EQ(std::string(DoorInfo.first_name), "");
        EXPECT_EQ(std::string(DoorInfo.user_city), std::string(80, 'C'));
        EXPECT_EQ(std::string(DoorInfo.user_phone), std::string(80, 'P'));
        EXPECT_EQ(std::string(DoorInfo.alias_name), std::string(80, 'N'));
        EXPECT_EQ(DoorInfo.ansi_mode, 1);
    }

    // The name is joined first, then cut: 50 + blank + the first 29 of the last name.
    DropBench bench;
    std::vector<std::string> dorinfo = kDorinfo.lines;
    dorinfo[6] = std::string(50, 'F');
    dorinfo[7] = std::string(29, 'L') + std::string(21, 'x');
    bench.write_file("DORINFO1.DEF", join_lines(dorinfo, "\r\n"));
    EXPECT_EQ(bench.run(read_dorinfo), 0) << bench.out();
    const std::string joined = std::string(50, 'F') + " " + std::string(29, 'L');
    EXPECT_EQ(std::string(DoorInfo.user_name), joined);
    EXPECT_EQ(std::string(DoorInfo.alias_name), joined);
    EXPECT_EQ(std::string(DoorInfo.first_name), "");
    EXPECT_EQ(std::string(DoorInfo.user_city), "ASTORIA, OR");
}

// A line longer than the reader's buffer (255) is cut and the rest of it dropped: the lines
// after it stay where the BBS wrote them, so a long line 9 cannot make its tail the caller.
TEST(DropLines, ALineLongerThanTheBufferMovesNoLaterLine) {
    struct Case {
        int line;  // of DOOR.SYS, from 1
        std::string text;
    } cases[] = {
        {9, std::string(255, 'A') + "Mallory"},
        {10, std::string(254, 'N') + "\r" + std::string(300, 'x')},
        {11, std::string(1000, 'C')},
        {9, std::string(254, 'A')},  // exactly what the buffer holds
    };
    for (const Case& c : cases) {
        DropBench bench;
        std::vector<std::string> door_sys = kDoorSys.lines;
        door_sys[size_t(c.line - 1)] = c.text;
        bench.write_file("DOOR.SYS", join_lines(door_sys, "\r\n"));
        EXPECT_EQ(bench.run(read_door_sys), 0) << bench.out();
        const std::string name = c.line == 10 ? std::string(80, 'N') : "Marta Kowalczyk";
        EXPECT_EQ(std::string(DoorInfo.user_name), name) << c.line;
        EXPECT_EQ(std::string(DoorInfo.user_city),
                  c.line == 11 ? std::string(80, 'C') : "Lakeview, OR");
        EXPECT_EQ(DoorInfo.security_level, 30);
        EXPECT_EQ(DoorInfo.minutes_allowed, 45);
        EXPECT_EQ(std::string(DoorInfo.alias_name), "Quiltmaker");
    }
}

// Fields a reader does not set keep their load-time values.
TEST(DropLines, FieldsAReaderDoesNotSetKeepTheirValues) {
    DropBench bench;
    bench.write_file("CHAIN.TXT", join_lines(kChainTxt.lines, "\n"));
    EXPECT_EQ(bench.run(read_chain_txt), 0) << bench.out();
    EXPECT_EQ(DoorInfo.node_number, 1);
    EXPECT_EQ(DoorInfo.error_correcting, 0);
    EXPECT_EQ(std::string(DoorInfo.user_city), "");
    EXPECT_EQ(DoorInfo.locked_baud, 0);
    EXPECT_EQ(std::string(DoorInfo.drop_path), drop_test::kDropPath);
}

}  // namespace
