#include <gtest/gtest.h>

#include <set>

#include "host/cp437.h"

namespace {

TEST(Cp437, SpotChecksAcrossTheTable) {
    struct Case {
        uint8_t code;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'},
        {0x1F, U'\u25BC'}, {'A', U'A'},       {'~', U'~'},       {0x7F, U'\u2302'},
        {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
        {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
        {0xE3, U'\u03C0'}, {0xF9, U'\u2219'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::cp437_to_unicode(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndComesBack) {
    std::set<char32_t> glyphs;
    for (int code = 1; code < 256; ++code) {
        char32_t g = host::cp437_to_unicode(uint8_t(code));
        glyphs.insert(g);
        if (code >= 0x20) {
            EXPECT_EQ(host::unicode_to_cp437(g), uint8_t(code)) << code;
        }
    }
    EXPECT_EQ(glyphs.size(), 255u);  // 1..255 all differ (0 and 0x20 both show a space)
    EXPECT_EQ(host::unicode_to_cp437(U'\u20AC'), std::nullopt);  // the euro sign is not there
}

TEST(Cp437, Utf8Encoding) {
    std::string s;
    host::append_utf8(s, U'A');
    host::append_utf8(s, U'\u00E9');
    host::append_utf8(s, U'\u2554');
    host::append_utf8(s, U'\U0001F600');
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
