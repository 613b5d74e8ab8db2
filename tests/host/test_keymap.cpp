#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console/keymap.h"
#include "pc/keys.h"

namespace {

namespace k = pc::key;
using Keys = std::vector<uint16_t>;

// Everything the bytes make, the wait for an unfinished sequence taken as over at the end.
Keys decode(const char* term, std::string bytes, bool utf8 = true) {
    host::KeyDecoder decoder(term, utf8);
    Keys keys = decoder.feed(bytes);
    if (decoder.waiting()) {
        Keys rest = decoder.flush();
        keys.insert(keys.end(), rest.begin(), rest.end());
    }
    return keys;
}

struct Case {
    const char* term;
    std::string bytes;
    Keys keys;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string shown;
        for (char ch : c.bytes)
            shown += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
        EXPECT_EQ(decode(c.term, c.bytes), c.keys) << c.term << " " << shown;
    }
}

TEST(KeyDecoder, PlainKeysAsAPcKeyboardGivesThem) {
    check({
        {"xterm", "a", {0x1E61}},
        {"xterm", "A", {0x1E41}},
        {"xterm", "1!", {0x0231, 0x0221}},
        {"xterm", " ", {k::Space}},
        {"xterm", "\r", {k::Enter}},
        {"xterm", "\x7f", {k::Backspace}},
        {"xterm", "\x08", {k::Backspace}},
        {"xterm", "\t", {k::Tab}},
        {"xterm", "\x1b", {k::Escape}},
        {"xterm", "\x03", {0x2E03}},  // Ctrl-C is a key, not a signal
        {"xterm", "\x01", {0x1E01}},
        {"xterm", "\xc3\xa9", {0x0082}},      // é typed: code page 437's 0x82
        {"xterm", "\xe2\x82\xac", {}},        // the euro sign has no code
        {"xterm", "\xe2\x99\xa5", {0x0003}},  // the heart glyph: the code it shows, no scan code
        {"xterm", "hi", {0x2368, 0x1769}},
    });
}

TEST(KeyDecoder, FunctionKeysOfEachTerminal) {
    check({
        {"xterm", "\x1bOP", {k::F1}},         {"xterm", "\x1bOS", {k::F4}},
        {"xterm", "\x1b[15~", {k::F5}},       {"xterm", "\x1b[17~", {k::F6}},
        {"xterm", "\x1b[18~", {k::F7}},       {"xterm", "\x1b[20~", {k::F9}},
        {"xterm", "\x1b[21~", {k::F10}},      {"xterm", "\x1b[23~", {k::F11}},
        {"xterm", "\x1b[24~", {k::F12}},      {"xterm", "\x1b[1;2P", {0x5400}},  // Shift-F1
        {"xterm", "\x1b[17;5~", {0x6300}},                                       // Ctrl-F6
        {"xterm", "\x1b[21;3~", {0x7100}},                                       // Alt-F10
        {"tmux-256color", "\x1bOP", {k::F1}}, {"tmux-256color", "\x1b[17~", {k::F6}},
        {"screen", "\x1b[21~", {k::F10}},     {"linux", "\x1b[[A", {k::F1}},
        {"linux", "\x1b[[E", {k::F5}},        {"linux", "\x1b[17~", {k::F6}},
        {"rxvt", "\x1b[11~", {k::F1}},
    });
}

TEST(KeyDecoder, CursorAndEditingKeys) {
    check({
        {"xterm", "\x1b[A", {k::Up}},
        {"xterm", "\x1bOA", {k::Up}},
        {"xterm", "\x1b[B\x1b[C\x1b[D", {k::Down, k::Right, k::Left}},
        {"xterm", "\x1b[H", {k::Home}},
        {"xterm", "\x1bOH", {k::Home}},
        {"xterm", "\x1b[F", {k::End}},
        {"xterm", "\x1b[1;5D", {0x7300}},  // Ctrl-Left
        {"xterm", "\x1b[1;5H", {0x7700}},  // Ctrl-Home
        {"xterm", "\x1b[2~", {k::Insert}},
        {"xterm", "\x1b[3~", {k::Delete}},
        {"xterm", "\x1b[5~\x1b[6~", {k::PageUp, k::PageDown}},
        {"tmux-256color", "\x1b[1~", {k::Home}},
        {"tmux-256color", "\x1b[4~", {k::End}},
        {"screen", "\x1b[1~", {k::Home}},
        {"linux", "\x1b[1~", {k::Home}},
        {"linux", "\x1b[4~", {k::End}},
        {"rxvt", "\x1b[7~", {k::Home}},
        {"rxvt", "\x1b[8~", {k::End}},
    });
}

TEST(KeyDecoder, AltWithALetterByEscPrefixOrMetaBit) {
    check({
        {"xterm",
         "\x1b"
         "d",
         {k::AltD}},
        {"xterm",
         "\x1b"
         "D",
         {k::AltD}},
        {"xterm", "\x1bx", {0x2D00}},
        {"xterm",
         "\x1b"
         "1",
         {0x7800}},
        {"xterm",
         "\x1b"
         "0",
         {0x8100}},
        {"tmux-256color",
         "\x1b"
         "d",
         {k::AltD}},
        {"xterm", "\xe4", {k::AltD}},  // meta bit: 0x80 | 'd'
        {"xterm", "\xe4z", {k::AltD, 0x2C7A}},
        {"xterm", "\x1b\x1b", {k::Escape}},  // Alt-Esc
    });
    EXPECT_EQ(decode("xterm", "\xe4", false), Keys{k::AltD});
}

TEST(KeyDecoder, LoneEscWaitsThenComesAlone) {
    host::KeyDecoder decoder("xterm", true);
    EXPECT_EQ(decoder.feed("\x1b"), Keys{});
    EXPECT_TRUE(decoder.waiting());
    EXPECT_GT(decoder.wait_ms(), 0);
    EXPECT_EQ(decoder.flush(), Keys{k::Escape});
    EXPECT_FALSE(decoder.waiting());
    // A sequence split across two reads is still one key.
    EXPECT_EQ(decoder.feed("\x1b["), Keys{});
    EXPECT_EQ(decoder.feed("17~"), Keys{k::F6});
    // And so is a UTF-8 character.
    EXPECT_EQ(decoder.feed("\xc3"), Keys{});
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.feed("\xa9"), Keys{0x0082});
}

// Sequences no key sends (libtermkey would decode some from uninitialised memory, as any key)
// give nothing, and the key after them comes as itself, in one read or split anywhere.
TEST(KeyDecoder, SequencesThatAreNoKeyGiveNothing) {
    const Case cases[] = {
        {"xterm", "\x1b[~x", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[!2~x", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[ux", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[?1;2$yx", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[27;6~x", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[99999999999999999999Ax", {k::make(0x2D, 'x')}},
        {"xterm", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18~x", {k::make(0x2D, 'x')}},
        // The Esc before a dropped sequence goes with it: it does not join what follows.
        {"xterm", "\x1b\x1b[~[A", {k::make(0x1A, '['), k::make(0x1E, 'A')}},
        {"linux", "\x1b[[E\x1b[3~", {k::F5, k::Delete}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode(c.term, c.bytes), c.keys);
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            host::KeyDecoder decoder(c.term, true);
            Keys keys = decoder.feed(c.bytes.substr(0, cut));
            for (uint16_t key : decoder.feed(c.bytes.substr(cut)))
                keys.push_back(key);
            for (uint16_t key : decoder.flush())
                keys.push_back(key);
            EXPECT_EQ(keys, c.keys) << "cut at " << cut;
        }
    }
}

// A string that never ends (Esc ] starts an operating system command) fills libtermkey's
// buffer: what it holds is then taken as it stands, and the keys after it come through.
TEST(KeyDecoder, AStringThatNeverEndsDoesNotStopTheKeys) {
    host::KeyDecoder decoder("xterm", true);
    decoder.feed("\x1b]" + std::string(1000, 'a'));
    decoder.flush();
    EXPECT_EQ(decoder.feed("q"), Keys{k::make(0x10, 'q')});
}

TEST(KeyDecoder, MetaBitsBecomeEscapes) {
    EXPECT_EQ(host::meta_bits_to_escapes("a\xe4\xc3\xa9", true),
              "a\x1b"
              "d\xc3\xa9");
    EXPECT_EQ(host::meta_bits_to_escapes("\xc3\xa9", false),
              "\x1b"
              "C\x1b)");
}

}  // namespace
