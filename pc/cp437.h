// Code page 437, the PC's character set: the Unicode character each of its 256 codes shows,
// and back. Codes 0x01-0x1F and 0x7F map to the glyphs the PC's character ROM draws for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::cp437 {

// The Unicode code point shown for a code (0 shows as a blank: U+0020 is returned for it).
char32_t to_unicode(uint8_t code);

// The code whose glyph is the code point: the ASCII range 0x00-0x7E maps to itself (controls
// included), and every glyph of the table to its code. Nothing when code page 437 has no form.
std::optional<uint8_t> from_unicode(char32_t code_point);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Decodes UTF-8 a byte at a time, so that a sequence split between two reads is joined.
// Malformed input counts as Unicode recommends: a byte UTF-8 never uses, a stray continuation
// byte, and each sequence that a byte breaks off (overlong forms, surrogates and code points
// above U+10FFFF break off at the first byte that makes them so) are one bad character each.
class Utf8Decoder {
  public:
    enum class Step {
        more,       // the sequence goes on
        character,  // code_point() is complete
        bad,        // the byte is a bad character
        broken,     // the sequence before the byte is a bad character; feed the byte again
    };
    Step feed(uint8_t byte);
    char32_t code_point() const { return code_point_; }
    bool pending() const { return needed_ > 0; }
    void reset() { needed_ = 0; }

  private:
    int needed_ = 0;  // continuation bytes still to come
    char32_t code_point_ = 0;
    uint8_t low_ = 0x80, high_ = 0xBF;  // the range of the next continuation byte
};

// Decodes one UTF-8 sequence from the front of text, removing it; nothing on a malformed or
// cut-off one (which removes one byte).
std::optional<char32_t> take_utf8(std::string_view& text);

}  // namespace pc::cp437
