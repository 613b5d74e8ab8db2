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

// Decodes one UTF-8 sequence from the front of text, removing it; nothing on a malformed one
// (which removes one byte).
std::optional<char32_t> take_utf8(std::string_view& text);

}  // namespace pc::cp437
