// The PCB drop files: PCBOARD.SYS and the caller's record of USERS, built byte by byte as the
// package writes them, then a table of the offsets and their conversions, the short files and
// strip_blanks.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "test_drop_fixture.h"

namespace {

using drop_test::DropBench;

// Text padded with blanks to its field's width, at an offset of a record.
void put_text(std::string& record, int offset, int width, const std::string& text) {
    record.replace(offset, width, (text + std::string(width, ' ')).substr(0, width));
}
void put_word(std::string& record, int offset, uint16_t value) {
    record[offset] = char(value & 0xFF);
    record[offset + 1] = char(value >> 8);
}

// PCBOARD.SYS as the package writes it for a caller on COM1 at 14,400 bps, user record 2.
std::string pcboard_sys() {
    std::string r(128, ' ');
    put_text(r, 0, 11, "-1 0 0 0 -1");
    r[11] = 'Y';                  // graphics
    r[12] = 'A';                  // node chat
    put_text(r, 13, 5, "38400");  // DTE speed
    put_text(r, 18, 5, "14400");  // connect speed
    put_word(r, 23, 2);           // the caller's record in USERS
    put_text(r, 25, 15, "WINIFRED");
    put_text(r, 40, 12, "TEAPOT");
    put_word(r, 52, 842);
    put_word(r, 54, 0);
    put_text(r, 56, 5, "14:02");
    put_word(r, 61, 60);
    put_word(r, 63, 1024);
    r.replace(65, 19, std::string(19, '\0'));
    put_text(r, 84, 25, "WINIFRED ASHCOMBE");
    put_word(r, 109, 58);  // minutes left
    r[111] = 1;            // node
    put_text(r, 112, 5, "00:00");
    r.replace(117, 8, std::string(8, '\0'));
    r[125] = '1';  // COM1
    r[126] = '\0';
    r[127] = 'Y';
    return r;
}

std::string user_record(const std::string& name, const std::string& city, const std::string& phone,
                        uint8_t security) {
    std::string r(400, '\0');
    put_text(r, 0, 25, name);
    put_text(r, 25, 24, city);
    put_text(r, 49, 12, "SECRET");
    put_text(r, 61, 13, phone);
    put_text(r, 74, 13, "541-555-0000");
    put_text(r, 87, 6, "122626");
    put_text(r, 93, 5, "14:02");
    r[98] = 'N';
    r[107] = char(security);
    return r;
}

// The sysop is record 1; the caller record 2; a third user after them.
std::string users_file() {
    return user_record("THEO BRANDT", "CORVALLIS, OR", "541-555-0100", 110) +
           user_record("WINIFRED ASHCOMBE", "EUGENE, OR", "541-555-0188", 20) +
           user_record("ABEL QUIST", "SALEM, OR", "503-555-0177", 30);
}

TEST(DropPcboard, ReadsTheCallerAndTheirOwnUserRecord) {
    DropBench bench;
    bench.write_file("PCBOARD.SYS", pcboard_sys());
    bench.write_file("users", users_file());
    EXPECT_EQ(bench.run(read_pcboard), 0) << bench.out();
    EXPECT_EQ(bench.out(), "");
    EXPECT_EQ(std::string(DoorInfo.user_name), "WINIFRED ASHCOMBE");
    EXPECT_EQ(std::string(DoorInfo.alias_name), "WINIFRED ASHCOMBE");
    EXPECT_EQ(std::string(DoorInfo.user_city), "EUGENE, OR");
    EXPECT_EQ(std::string(DoorInfo.user_phone), "541-555-0188");
    EXPECT_EQ(DoorInfo.security_level, 20);
    EXPECT_EQ(DoorInfo.ansi_mode, 1);
    EXPECT_EQ(DoorInfo.baud_rate, 14400);
    EXPECT_EQ(DoorInfo.minutes_allowed, 58);
    EXPECT_EQ(DoorInfo.node_number, 1);
    EXPECT_EQ(DoorInfo.com_port, 1);
    EXPECT_EQ(DoorInfo.error_correcting, 0);
    EXPECT_EQ(drop_file, nullptr);
}

TEST(DropPcboard, OffsetsAndTheirConversions) {
    struct Case {
        const char* what;
        std::function<void(std::string& pcboard, std::string& users)> change;
        std::function<int32_t()> field;
        int32_t expected;
    };
    auto users_byte = [](int record, int offset, uint8_t value) {
        return [=](std::string&, std::string& users) {
            users[(record - 1) * 400 + offset] = char(value);
        };
    };
    auto pcb_byte = [](int offset, char value) {
        return [=](std::string& pcboard, std::string&) { pcboard[offset] = value; };
    };
    auto pcb_text = [](int offset, int width, std::string text) {
        return [=](std::string& pcboard, std::string&) {
            pcboard.replace(offset, width, text.substr(0, width));
        };
    };
    auto record = [](uint16_t n) {
        return [=](std::string& pcboard, std::string&) { put_word(pcboard, 23, n); };
    };
    auto port = [] { return int32_t(DoorInfo.com_port); };
    auto rate = [] { return DoorInfo.baud_rate; };
    auto ansi = [] { return int32_t(DoorInfo.ansi_mode); };
    auto node = [] { return int32_t(DoorInfo.node_number); };
    auto security = [] { return int32_t(DoorInfo.security_level); };
    auto minutes = [] { return int32_t(DoorInfo.minutes_allowed); };
    const Case cases[] = {
        {"port digit 0", pcb_byte(125, '0'), port, 0},
        {"port digit 2", pcb_byte(125, '2'), port, 2},
        {"port byte 0xB2 is signed", pcb_byte(125, char(0xB2)), port, -126},
        {"connect 9600 and a blank", pcb_text(18, 5, "9600 "), rate, 9600},
        {"connect blank and 2400", pcb_text(18, 5, " 2400"), rate, 2400},
        {"connect 28800", pcb_text(18, 5, "28800"), rate, 28800},
        {"connect Local", pcb_text(18, 5, "Local"), rate, 0},
        {"connect LOCAL is Local too", pcb_text(18, 5, "LOCAL"), rate, 0},
        {"connect type instead of speed: the port's speed", pcb_text(18, 5, "Telne"), rate, 38400},
        {"connect blanks: the port's speed", pcb_text(18, 5, "     "), rate, 38400},
        {"connect type and a DTE speed 9600 with a NUL",
         [](std::string& p, std::string&) {
             p.replace(18, 5, "Telne");
             p.replace(13, 5,
                       std::string("96\0"
                                   "00",
                                   5));
         },
         rate, 9600},
        {"graphics N", pcb_byte(11, 'N'), ansi, 0},
        {"graphics 7", pcb_byte(11, '7'), ansi, 0},
        {"graphics y", pcb_byte(11, 'y'), ansi, 0},
        {"minutes 0x2C 0x01", [](std::string& p, std::string&) { put_word(p, 109, 0x012C); },
         minutes, 300},
        {"minutes 0xFFFF", [](std::string& p, std::string&) { put_word(p, 109, 0xFFFF); }, minutes,
         -1},
        {"node 0x02", pcb_byte(111, 0x02), node, 2},
        {"node 0xFF is signed", pcb_byte(111, char(0xFF)), node, -1},
        {"node 0x80 is signed", pcb_byte(111, char(0x80)), node, -128},
        {"security 0xC8 is unsigned", users_byte(2, 107, 0xC8), security, 200},
        {"security 0xFF is unsigned", users_byte(2, 107, 0xFF), security, 255},
        {"record 1: the sysop's", record(1), security, 110},
        {"record 0 counts as 1", record(0), security, 110},
        {"record 3", record(3), security, 30},
        {"the byte before record 2 is not its", users_byte(1, 399, 0x41), security, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropBench bench;
        std::string pcboard = pcboard_sys(), users = users_file();
        c.change(pcboard, users);
        bench.write_file("PCBOARD.SYS", pcboard);
        bench.write_file("USERS", users);
        EXPECT_EQ(bench.run(read_pcboard), 0) << bench.out();
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST(DropPcboard, TextFieldsSkipNulsAndLoseTheirBlanks) {
    struct Case {
        const char* what;
        int offset, width;  // in USERS record 2, or in PCBOARD.SYS for the name
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"name padded with blanks", 84, 25, "  JOHN SMITH", "JOHN SMITH"},
        {"name of blanks only", 84, 25, std::string(25, ' '), ""},
        {"name of NULs only", 84, 25, std::string(25, '\0'), ""},
        {"name of 25 letters", 84, 25, std::string(25, 'W'), std::string(25, 'W')},
        {"city with a NUL inside", 25, 24, std::string("EUG\0ENE, OR", 11), "EUGENE, OR"},
        {"city with NULs after it", 25, 24, std::string("SALEM\0\0\0", 8), "SALEM"},
        {"phone with a tab kept", 61, 13, "\t555-0100", "\t555-0100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropBench bench;
        std::string pcboard = pcboard_sys(), users = users_file();
        std::string& target = c.offset == 84 ? pcboard : users;
        int base = c.offset == 84 ? 0 : 400;
        put_text(target, base + c.offset, c.width, c.bytes);
        bench.write_file("PCBOARD.SYS", pcboard);
        bench.write_file("USERS", users);
        ASSERT_EQ(bench.run(read_pcboard), 0) << bench.out();
        const char* field = c.offset == 84   ? DoorInfo.user_name
                            : c.offset == 25 ? DoorInfo.user_city
                                             : DoorInfo.user_phone;
        EXPECT_EQ(std::string(field), c.expected);
        if (c.offset == 84) {
            EXPECT_EQ(std::string(DoorInfo.alias_name), c.expected);
        }
    }
}

// Every failure names the file concerned, ends the program with status 1 and leaves DoorInfo
// as it was.
TEST(DropPcboard, MissingAndShortFiles) {
    const std::string pcb = "C:\\BBS\\NODE1\\PCBOARD.SYS", users = "C:\\BBS\\NODE1\\USERS";
    struct Case {
        const char* what;
        bool write_pcboard;
        size_t pcboard_size;
        bool write_users;
        size_t users_size;
        uint16_t record;
        std::string message;
    } cases[] = {
        {"no PCBOARD.SYS", false, 0, true, 1200, 2, "\xfe ERROR: " + pcb + " not found!\a\a\n"},
        {"PCBOARD.SYS of 127 bytes, no USERS", true, 127, false, 0, 2,
         "\xfe Error reading file: " + pcb + "!\n\a\a"},
        {"no USERS", true, 128, false, 0, 2, "\xfe ERROR: " + users + " not found!\a\a\n"},
        {"USERS of 399 bytes", true, 128, true, 399, 1,
         "\xfe Error reading file: " + users + "!\n\a\a"},
        {"USERS ending inside the caller's record", true, 128, true, 799, 2,
         "\xfe Error reading file: " + users + "!\n\a\a"},
        {"USERS without the caller's record", true, 128, true, 1200, 4,
         "\xfe Error reading file: " + users + "!\n\a\a"},
        {"USERS far too short for record 65535", true, 128, true, 1200, 65535,
         "\xfe Error reading file: " + users + "!\n\a\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropBench bench;
        std::string pcboard = pcboard_sys();
        put_word(pcboard, 23, c.record);
        if (c.write_pcboard) bench.write_file("PCBOARD.SYS", pcboard.substr(0, c.pcboard_size));
        if (c.write_users) bench.write_file("USERS", users_file().substr(0, c.users_size));
        EXPECT_EQ(bench.run(read_pcboard), 1);
        EXPECT_EQ(bench.out(), c.message);
        EXPECT_EQ(std::string(DoorInfo.user_name), "");
        EXPECT_EQ(DoorInfo.baud_rate, 0);
        EXPECT_EQ(DoorInfo.com_port, 0);
        EXPECT_EQ(DoorInfo.ansi_mode, 1);
        EXPECT_EQ(DoorInfo.security_level, 0);
    }
    {
        SCOPED_TRACE("USERS present but unopenable");
        DropBench bench;
        bench.write_file("PCBOARD.SYS", pcboard_sys());
        bench.write_unopenable("USERS");
        EXPECT_EQ(bench.run(read_pcboard), 1);
        EXPECT_EQ(bench.out(), "\xfe ERROR opening file: " + users + "!\a\a\n");
    }
}

TEST(DropPcboard, StripBlanks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  AB   ", "AB"}, {" ", ""},        {"     ", ""},        {"", ""},       {"A", "A"},
        {"A B", "A B"},    {" A B ", "A B"}, {"\tA \t", "\tA \t"}, {"AB  ", "AB"}, {"  AB", "AB"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.in.c_str());
        strip_blanks(buffer);
        EXPECT_EQ(std::string(buffer), c.out) << '"' << c.in << '"';
    }
}

}  // namespace
