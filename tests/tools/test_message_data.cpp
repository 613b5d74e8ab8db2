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

    // A byte order mark before the first message is no part of it.
    std::string with_bom;
    ASSERT_TRUE(build_data("\xEF\xBB\xBF" + ten("Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\nline"),
                           SourceEncoding::utf8, with_bom, error))
        << error;
    EXPECT_EQ(with_bom, data);
}

TEST(ZelquinDatBuild, ErrorsNameTheMessage) {
    std::string data, error;
    struct Case {
        std::string text;
        SourceEncoding encoding;
        const char* expected;
    } cases[] = {
        {ten() + "%\neleven\n", SourceEncoding::utf8, "holds 11 messages"},
        {"only\n%\ntwo\n", SourceEncoding::utf8, "holds 2 messages"},
        {"", SourceEncoding::utf8, "holds 0 messages"},
        {ten("\xE2\x82\xAC uro sign"), SourceEncoding::utf8,
         "message 1 (\"\xE2\x82\xAC uro sign\") holds U+20AC, which has no code page 437 form"},
        // Malformed UTF-8 is quoted as U+FFFD, so that the error line itself is valid UTF-8.
        {ten("bad \xFF byte"), SourceEncoding::utf8,
         "message 1 (\"bad \xEF\xBF\xBD byte\") is not valid UTF-8"},
        {ten("nul \0 inside"s), SourceEncoding::utf8, "message 1 (\"nul   inside\") holds a NUL"},
        {ten(std::string(192, 'x')), SourceEncoding::utf8,
         "is 192 bytes in code page 437; a message holds at most 191"},
        {"%\n" + ten().substr(6), SourceEncoding::utf8, "message 1 is empty (0 bytes)"},
        {ten() + "%\n\n", SourceEncoding::utf8, "holds 11 messages"},
        // Code page 437 text is quoted as its glyphs; long first words are cut after five.
        {ten("\x82t\x82 " + std::string(200, 'y')), SourceEncoding::cp437,
         "message 1 (\"\xC3\xA9t\xC3\xA9 yyyy"},
        {ten("one two three four five six seven " + std::string(170, 'z')), SourceEncoding::utf8,
         "message 1 (\"one two three four five...\") is 204 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(build_data(c.text, c.encoding, data, error)) << c.expected;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error << " | " << c.expected;
    }
    // The size counts code page 437 bytes: 191 two-byte UTF-8 characters fit, 192 do not.
    std::string two_byte;
    for (int i = 0; i < 96; ++i)
        two_byte += "\xC3\xA9";  // é, 0x82 in code page 437
    EXPECT_TRUE(
        build_data(ten(two_byte + two_byte.substr(0, 2 * 95)), SourceEncoding::utf8, data, error))
        << error;
    EXPECT_FALSE(build_data(ten(two_byte + two_byte), SourceEncoding::utf8, data, error));
    EXPECT_NE(error.find("is 192 bytes"), std::string::npos) << error;
    // 191 bytes fill a record with its NUL exactly.
    EXPECT_TRUE(build_data(ten(std::string(191, 'x')), SourceEncoding::utf8, data, error));
    EXPECT_EQ(data[190], 'x');
    EXPECT_EQ(data[191], '\0');
}

TEST(ZelquinDatRoundTrip, EveryByteAMessageCanHoldComesBack) {
    // Codes 1..127 in message 1 and 128..255 in message 2: LF as a line end, every other code
    // as its glyph (CR as U+266A, Ctrl-Z as U+2192, 255 as U+00A0).
    std::string codes[2], utf8[2];
    for (int c = 1; c < 256; ++c) {
        const int m = c < 128 ? 0 : 1;
        codes[m] += char(c);
        if (c == '\n')
            utf8[m] += '\n';
        else
            pc::cp437::append_utf8(utf8[m], pc::cp437::to_unicode(uint8_t(c)));
    }
    std::string text = utf8[0] + "\n%\n" + utf8[1] + "\n";
    for (int i = 3; i <= 10; ++i)
        text += "%\nm" + std::to_string(i) + "\n";

    std::string data, error;
    ASSERT_TRUE(build_data(text, SourceEncoding::utf8, data, error)) << error;
    ASSERT_EQ(data.size(), 1920u);
    for (int m = 0; m < 2; ++m) {
        const std::string_view record = std::string_view(data).substr(m * 192, 192);
        EXPECT_EQ(record.substr(0, codes[m].size()), codes[m]);
        EXPECT_EQ(record.substr(codes[m].size()), std::string(192 - codes[m].size(), '\0'));
        // And back: the record's text as UTF-8 is the message as written.
        EXPECT_EQ(record_text_utf8(record), utf8[m]);
    }
    const std::string listing = list_data(data);
    EXPECT_NE(listing.find("record 0, 127 bytes:\n"), std::string::npos);
    EXPECT_NE(listing.find("record 1, 128 bytes:\n"), std::string::npos);
    EXPECT_EQ(listing.find("warning"), std::string::npos) << listing;

    // The same bytes given as code page 437 build the same file (a CR not before LF is a
    // byte of the message); CR LF still reads as LF.
    std::string raw = codes[0] + "\r\n%\r\n" + codes[1] + "\n";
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

    EXPECT_NE(list_data(data + "tail").find("4 bytes after the ten records"), std::string::npos);
}

}  // namespace
