// Code page 437, the PC's character set, as Unicode: what the sysop's terminal shows for each
// of the 256 codes, and the code a typed character stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The glyph of a code. 0 shows as a space; 0x01-0x1F and 0x7F are the character ROM's
// pictures (U+263A for 1, U+2302 for 0x7F); 0xFF is the no-break space.
char32_t cp437_to_unicode(uint8_t code);

// The code whose glyph is the character: ASCII 0x00-0x7E as itself, the rest by the table;
// nothing when code page 437 has no such character.
std::optional<uint8_t> unicode_to_cp437(char32_t ch);

void append_utf8(std::string& out, char32_t ch);

}  // namespace host
