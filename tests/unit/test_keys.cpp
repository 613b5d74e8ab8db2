#include <gtest/gtest.h>

#include "pc/keys.h"

namespace {

TEST(Keys, AsciiCharactersHaveTheirUsScanCodes) {
    struct Case {
        char ascii;
        uint8_t scan;
    } cases[] = {{'a', 0x1E},  {'A', 0x1E},  {'1', 0x02},  {'!', 0x02}, {'m', 0x32},   {' ', 0x39},
                 {'\r', 0x1C}, {'\b', 0x0E}, {0x1B, 0x01}, {'/', 0x35}, {'\x04', 0x20}};
    for (const Case& c : cases)
        EXPECT_EQ(pc::key::scan_code_for_ascii(uint8_t(c.ascii)), c.scan) << c.ascii;
    EXPECT_EQ(pc::key::scan_code_for_ascii(0xB0), 0);
}

TEST(Keys, AltLetterIsTheLetterScanWithAsciiZero) {
    EXPECT_EQ(pc::key::alt_letter('d'), pc::key::AltD);
    EXPECT_EQ(pc::key::alt_letter('D'), 0x2000);
    EXPECT_EQ(pc::key::alt_letter('1'), 0);
}

}  // namespace
