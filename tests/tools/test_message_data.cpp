#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "pc/cp437.h"
#include "tools/message_data.h"

namespace {

using namespace zelquin_dat;

std::string ten(const std::string& first = "one") {
    std::string text = first;
    for (int i = 2; i <= 10; ++i)
        text += "\n%\nmessage " + std::to_string(i);
    return text + "\n";
}

TEST(ZelquinDatSplit, SeparatorsAndLineEnds) {
    struct Case {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"a\nb\n%\nc\n", {"a\nb", "c"}},
        {"a\r\nb\r\n%\r\nc", {"a\nb", "c"}},
        {"a\n%\nc\n%\n", {"a", "c"}},       // a closing separator opens nothing
        {"a\n\n%\n\nc\n", {"a\n", "\nc"}},  // blank lines inside belong to the message
        {"%\na\n", {"", "a"}},              // a leading separator gives an empty first one
        {"a\n%%\nb\n", {"a\n%%\nb"}},       // only a line of exactly "%" separates
        {"a\n %\nb\n", {"a\n %\nb"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_messages(c.text), c.messages) << c.text;
}

TEST(ZelquinDatBuild, TenMessagesBecomeZeroFilledRecords) {
    std::string data, error;
    ASSERT_TRUE(build_data(ten("Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\nline"), SourceEncoding::utf8,
                           data, error))
        << error;
    ASSERT_EQ(data.size(), 1920u);
    EXPECT_EQ(data.substr(0, 12), std::string("Caf\x82 \xC9\xCD\nline", 12));
    EXPECT_EQ(data.substr(12, 192 - 12), std::string(180, '\0'));
    EXPECT_EQ(data.substr(9 * 192, 11), "message 10\0"s);
}

TEST(ZelquinDatBuild, ErrorsNameTheMessage) {
    std::string data, error;
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {ten() + "%\neleven\n", "holds 11 messages"},
        {"only\n%\ntwo\n", "holds 2 messages"},
        {ten("\xE2\x82\xAC uro sign"), "message 1 (\"\xE2\x82\xAC uro sign\") holds U+20AC"},
        {ten("bad \xFF byte"), "message 1 (\"bad \xFF byte\") is not valid UTF-8"},
        {ten(std::string(192, 'x')), "is 192 bytes; a message holds at most 191"},
        {"%\n" + ten().substr(6), "message 1 is empty"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(build_data(c.text, SourceEncoding::utf8, data, error)) << c.expected;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error << " | " << c.expected;
    }
    // 191 bytes fill a record with its NUL exactly.
    EXPECT_TRUE(build_data(ten(std::string(191, 'x')), SourceEncoding::utf8, data, error));
    EXPECT_EQ(data[190], 'x');
    EXPECT_EQ(data[191], '\0');
}

TEST(ZelquinDatRoundTrip, EveryByteAMessageCanHoldComesBack) {
    // Every code 1..255 but LF (the line end) and '%' lines, as UTF-8 glyphs, in two messages.
    std::string codes;
    for (int c = 1; c < 256; ++c)
        if (c != '\n' && c != '\r') codes += char(c);
    std::string utf8[2];
    for (size_t i = 0; i < codes.size(); ++i)
        pc::cp437::append_utf8(utf8[i < 127 ? 0 : 1], pc::cp437::to_unicode(uint8_t(codes[i])));
    std::string text = utf8[0] + "\n%\n" + utf8[1] + "\n";
    for (int i = 3; i <= 10; ++i)
        text += "%\nm" + std::to_string(i) + "\n";

    std::string data, error;
    ASSERT_TRUE(build_data(text, SourceEncoding::utf8, data, error)) << error;
    EXPECT_EQ(data.substr(0, 127), codes.substr(0, 127));
    EXPECT_EQ(data.substr(192, codes.size() - 127), codes.substr(127));
    EXPECT_EQ(record_text_utf8(std::string_view(data).substr(0, 192)), utf8[0]);

    // The same bytes given as code page 437 build the same file; CR LF still reads as LF.
    std::string raw = codes.substr(0, 127) + "\r\n%\n" + codes.substr(127) + "\n";
    for (int i = 3; i <= 10; ++i)
        raw += "%\nm" + std::to_string(i) + "\n";
    std::string data437;
    ASSERT_TRUE(build_data(raw, SourceEncoding::cp437, data437, error)) << error;
    EXPECT_EQ(data437, data);
}

TEST(ZelquinDatList, WarnsAboutShortFilesAndMissingNuls) {
    std::string data, error;
    ASSERT_TRUE(build_data(ten(), SourceEncoding::utf8, data, error));
    data.replace(192, 192, std::string(192, 'y'));  // record 1 without a NUL
    std::string listing = list_data(data.substr(0, 1900));
    EXPECT_NE(listing.find("record 0, 3 bytes:\n  one\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("record 1 has no NUL"), std::string::npos);
    EXPECT_NE(listing.find("the file holds 1900 bytes"), std::string::npos);
    // Record 9 starts at 1728: its 172 bytes hold its text and NUL, so it is shown whole.
    EXPECT_EQ(listing.find("record 9 is cut short"), std::string::npos);

    std::string listing_short = list_data(data.substr(0, 960 + 20));
    EXPECT_NE(listing_short.find("record 6 is missing"), std::string::npos);
    EXPECT_NE(listing_short.find("record 9 is missing"), std::string::npos);
    std::string no_nul(200, 'z');
    EXPECT_NE(list_data(no_nul).find("record 1 is cut short at 8 bytes"), std::string::npos);
}

}  // namespace
