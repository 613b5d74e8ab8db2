#include <gtest/gtest.h>

#include "pc/cp437.h"

namespace {

using pc::cp437::from_unicode;
using pc::cp437::to_unicode;

TEST(Cp437, GlyphsOfControlAndHighCodes) {
    struct Case {
        uint8_t code;
        char32_t glyph;
    } cases[] = {{0x01, U'☺'}, {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0xB0, U'░'}, {0xC9, U'╔'},
                 {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, 0xA0}, {0x00, U' '}, {'A', U'A'},
                 {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x1A, U'→'}, {0x1F, U'▼'},
                 {0x9E, U'₧'}, {0xB3, U'│'}, {0xCD, U'═'}, {0xE3, U'π'}, {0xF9, U'∙'}, {'~', U'~'}};
    for (const Case& c : cases)
        EXPECT_EQ(to_unicode(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, EveryCodeFromOneUpComesBackFromItsGlyph) {
    for (unsigned code = 1; code < 256; ++code) {
        auto back = from_unicode(to_unicode(uint8_t(code)));
        ASSERT_TRUE(back) << code;
        // ASCII controls have glyphs and are also themselves; both forms give the code.
        EXPECT_EQ(*back, code) << code;
        if (code < 0x20) {
            EXPECT_EQ(from_unicode(char32_t(code)), code);
        }
    }
    EXPECT_FALSE(from_unicode(U'€'));
    EXPECT_FALSE(from_unicode(U'☃'));
}

TEST(Cp437, Utf8RoundTripAndMalformedInput) {
    std::string encoded;
    for (char32_t cp : {U'A', U'é', U'╬', U'😀'})
        pc::cp437::append_utf8(encoded, cp);
    EXPECT_EQ(encoded, "A\xC3\xA9\xE2\x95\xAC\xF0\x9F\x98\x80");
    std::string_view rest = encoded;
    for (char32_t cp : {U'A', U'é', U'╬', U'😀'})
        EXPECT_EQ(pc::cp437::take_utf8(rest), cp);
    EXPECT_TRUE(rest.empty());

    for (std::string_view bad : {"\xC0\xAF", "\xE2\x94", "\xED\xA0\x80", "\x80", "\xFF"}) {
        std::string_view in = bad;
        EXPECT_FALSE(pc::cp437::take_utf8(in)) << bad;
        EXPECT_EQ(in.size(), bad.size() - 1);
    }
}

}  // namespace
