/*
 * Table-driven checks of the rlogin handshake reader, the secret comparison, the window-size
 * filter and the refusal line, all on strings with no socket involved. A handshake case feeds its
 * stream to a HandshakeReader, tells the reader the connection has ended, and hands a finished
 * reader to accept_caller, so one expected status covers a refusal from either step. A filter case
 * passes its reads one after another through a single WindowSizeFilter and compares the joined
 * output, since a message may be split between reads.
 */
#include "host/lines/rlogin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::rlogin::HandshakeReader;
using Status = HandshakeReader::Status;

// Copies by iterator, so NUL bytes inside the text are kept.
std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Built by count: a string made from the literal "\0" would stop at the NUL and come out empty.
const std::string NUL(1, '\0');

// Puts the three fields in wire order. An empty field still leaves its closing NUL:
// handshake("jane", "", "ansi") is NUL, jane, NUL, NUL, ansi, NUL.
std::string handshake(const std::string& client, const std::string& server,
                      const std::string& terminal) {
    return NUL + client + NUL + server + NUL + terminal + NUL;
}

// The members from caller on have defaults, so a refused case can end after its reason. The name
// becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct HandshakeCase {
    const char* name;
    std::string stream;    // what the client sent, before it stopped or closed
    Status status;         // after the stream, or after the connection closed
    std::string refusal;   // a part of the reason, when refused
    std::string caller{};  // the caller's name, when accepted
    std::string tag{}, code{}, terminal{};
    int32_t rate = 0;
    // Null and empty differ: for null the test gives accept_caller a null pointer, not an empty
    // secret to compare with.
    const char* secret = nullptr;  // the server's secret, if it has one
};

class RloginHandshake : public testing::TestWithParam<HandshakeCase> {};

// The stream read whole, and a byte at a time: a handshake split across reads reads the same.
TEST_P(RloginHandshake, NamesTheCallerOrRefuses) {
    const HandshakeCase& c = GetParam();
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "a byte at a time" : "whole");
        HandshakeReader reader;
        const std::vector<uint8_t> in = bytes(c.stream);
        size_t used = 0;
        if (bytewise) {
            // The loop runs on after the handshake is complete, so the sum is right only if a
            // finished reader takes none of the later bytes, such as the four of "keys".
            for (size_t i = 0; i < in.size(); ++i)
                used += reader.take(std::span(in).subspan(i, 1));
        } else {
            used = reader.take(in);
        }
        // Called in every case, also once the reader has settled. The expectations need it to
        // change an unfinished handshake alone: "no_leading_nul" must still give its own reason,
        // not the closed connection.
        reader.cut_short("the connection closed during the handshake");
        std::string refusal = reader.refusal();
        std::optional<host::rlogin::Caller> caller;
        if (reader.status() == Status::done) {
            const std::string secret = c.secret ? c.secret : "";
            // Only a finished reader gets here. The call can still refuse, for a wrong secret or a
            // missing name, and then puts its reason in the same string that held the reader's.
            caller = host::rlogin::accept_caller(reader, c.secret ? &secret : nullptr, refusal);
        }
        // A finished handshake without a caller counts as refused, so the table needn't say which
        // of the two steps refused it.
        const Status status =
            reader.status() == Status::done && !caller ? Status::refused : reader.status();
        // Must be an ASSERT: the checks further down dereference caller, which is empty when a
        // case expected to succeed was refused.
        ASSERT_EQ(status, c.status) << refusal;
        if (status == Status::refused) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            continue;
        }
        // What follows the handshake is the caller's stream, left untaken.
        EXPECT_EQ(c.stream.substr(used), c.stream.substr(c.stream.rfind('\0') + 1));
        EXPECT_EQ(caller->name, c.caller);
        EXPECT_EQ(caller->bbs_tag, c.tag);
        EXPECT_EQ(caller->door_code, c.code);
        EXPECT_EQ(caller->terminal, c.terminal);
        // Zero means no usable speed. "vt100/230400" and "vt100/fast" both keep the terminal
        // "vt100" and give rate 0, and neither refuses the call.
        EXPECT_EQ(caller->rate, c.rate);
    }
}

// One byte over the limit, to be refused; kLongest below sits exactly on it and must pass, so the
// two pin the boundary from both sides.
const std::string kLong(host::rlogin::kFieldLimit + 1, 'x');
const std::string kLongest(host::rlogin::kFieldLimit, 'x');

// The accepted cases show how fields are split. "[ZQB] Jane Doe" gives the tag ZQB and the name
// without the blank after the bracket; "xtrn=LORD/115200" gives the door code LORD, rate 115200
// and an empty terminal. The secret is compared with the second field, the server user name. A tag
// with only blanks after it leaves no name, and that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RloginHandshake,
    testing::Values(HandshakeCase{"plain", handshake("jane", "jane", "ansi/38400"), Status::done,
                                  "", "jane", "", "", "ansi", 38400},
                    HandshakeCase{"bbs_tag_and_door_code",
                                  handshake("[ZQB] Jane Doe", "pass", "xtrn=DAILY") + "keys",
                                  Status::done, "", "Jane Doe", "ZQB", "DAILY", "", 0},
                    HandshakeCase{"door_code_and_speed", handshake("[x]Bo", "", "xtrn=LORD/115200"),
                                  Status::done, "", "Bo", "x", "LORD", "", 115200},
                    HandshakeCase{"speed_out_of_range", handshake("Al", "", "vt100/230400"),
                                  Status::done, "", "Al", "", "", "vt100", 0},
                    HandshakeCase{"speed_not_a_number", handshake("Al", "", "vt100/fast"),
                                  Status::done, "", "Al", "", "", "vt100", 0},
                    HandshakeCase{"fields_at_the_limit", handshake(kLongest, kLongest, kLongest),
                                  Status::done, "", kLongest, "", "", kLongest, 0},
                    HandshakeCase{"cp437_letters_stay", handshake("J\x94rg", "", "ansi"),
                                  Status::done, "", "J\x94rg", "", "", "ansi", 0},
                    HandshakeCase{"right_secret", handshake("jane", "s3cret", "ansi"), Status::done,
                                  "", "jane", "", "", "ansi", 0, "s3cret"},
                    HandshakeCase{"wrong_secret", handshake("jane", "s3cre", "ansi"),
                                  Status::refused, "not the secret", "", "", "", "", 0, "s3cret"},
                    HandshakeCase{"secret_missing", handshake("jane", "", "ansi"), Status::refused,
                                  "not the secret", "", "", "", "", 0, "s3cret"},
                    HandshakeCase{"short", NUL + "jane" + NUL + "jane", Status::refused,
                                  "closed during the handshake"},
                    HandshakeCase{"nothing", "", Status::refused, "closed during the handshake"},
                    HandshakeCase{"no_leading_nul", "jane" + handshake("a", "b", "c"),
                                  Status::refused, "does not begin with a NUL"},
                    HandshakeCase{"over_long_client_user", handshake(kLong, "", "ansi"),
                                  Status::refused, "client user name is longer than"},
                    HandshakeCase{"over_long_terminal", handshake("jane", "", kLong),
                                  Status::refused, "terminal type is longer than"},
                    HandshakeCase{"line_end_in_the_name", handshake("jane\r\n9999", "", "ansi"),
                                  Status::refused, "control byte in the client user name"},
                    HandshakeCase{"escape_in_the_password", handshake("jane", "\x1b[2J", "ansi"),
                                  Status::refused, "control byte in the server user name"},
                    HandshakeCase{"delete_in_the_terminal", handshake("jane", "", "ansi\x7f"),
                                  Status::refused, "control byte in the terminal type"},
                    HandshakeCase{"only_a_tag", handshake("[ZQB]  ", "", "ansi"), Status::refused,
                                  "no caller's name"}),
    [](const testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

// A prefix must fail whichever side is the shorter, and two empty strings match.
TEST(RloginSecret, MatchesOnlyTheWholeSecret) {
    using host::rlogin::secret_matches;
    EXPECT_TRUE(secret_matches("abc", "abc"));
    EXPECT_TRUE(secret_matches("", ""));
    EXPECT_FALSE(secret_matches("abc", "abd"));
    EXPECT_FALSE(secret_matches("ab", "abc"));
    EXPECT_FALSE(secret_matches("abc", "ab"));
    // The explicit length keeps the trailing NUL, which makes the first string three bytes long. A
    // comparison that stopped at a NUL would wrongly match it with "ab".
    EXPECT_FALSE(secret_matches(std::string("ab\0", 3), "ab"));
}

// Each entry of reads is passed to the filter in a call of its own; messages is how many
// window-size messages were taken out over all of them.
struct FilterCase {
    const char* name;
    std::vector<std::string> reads;
    std::string out;
    size_t messages;
};

class RloginWindowSize : public testing::TestWithParam<FilterCase> {};

TEST_P(RloginWindowSize, TakesTheMessagesOutOfTheStream) {
    const FilterCase& c = GetParam();
    host::rlogin::WindowSizeFilter filter;
    std::string out;
    for (const std::string& read : c.reads) {
        std::vector<uint8_t> piece;
        // The piece is new for each read while the filter lives across them, so a message begun in
        // one read can be finished in a later one.
        filter.take(bytes(read), piece);
        // A read may come out shorter, as when a message is removed, but it may not grow.
        EXPECT_LE(piece.size(), read.size());
        out.append(piece.begin(), piece.end());
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(filter.messages(), c.messages);
}

// Four marker bytes and eight bytes of sizes, twelve in all. The second part needs its length
// spelled out because it begins with a NUL.
const std::string kSize = std::string("\xff\xffss") + std::string("\0\x19\0\x50\0\0\0\0", 8);

// "message_split" cuts the twelve bytes into 1, 5 and 6. In "third_ff_starts_the_message" three
// 0xff bytes come in a row: the first is data, and the message starts at the second. Literals such
// as "\xff" "a" are written in two parts because the letter would otherwise be read as another hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RloginWindowSize,
    testing::Values(FilterCase{"plain", {"hello"}, "hello", 0},
                    FilterCase{"message_between_keys", {"a" + kSize + "b"}, "ab", 1},
                    FilterCase{
                        "message_split",
                        {"a" + kSize.substr(0, 1), kSize.substr(1, 5), kSize.substr(6) + "b"},
                        "ab",
                        1},
                    FilterCase{"two_messages", {kSize + kSize}, "", 2},
                    FilterCase{"ff_bytes_that_start_none",
                               {"\xff"
                                "a\xff\xff"
                                "b"},
                               "\xff"
                               "a\xff\xff"
                               "b",
                               0},
                    FilterCase{"third_ff_starts_the_message",
                               {"\xff" + kSize + "z"},
                               "\xff"
                               "z",
                               1},
                    FilterCase{"ss_after_one_ff", {"\xffss"}, "\xffss", 0}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// The first byte is 1 where an accepted caller is sent a NUL, so a client can tell the two answers
// apart by that byte alone.
TEST(RloginRefusal, IsTheErrorByteAndOneLine) {
    EXPECT_EQ(host::rlogin::refusal_line("zelquin", "wrong"),
              "\x01zelquin: rlogin refused: wrong\r\n");
}

}  // namespace
