// Code page 437 text on the host's side, over pc/cp437: the door's bytes for a UTF-8 reader
// (a caller's terminal, standard error, the sysop's normal screen), the screen's cells as the
// glyphs the PC draws, and UTF-8 typed by a caller or the sysop taken back as code page 437.
// Below everything else in host/: the lines, the terminal console and launch all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cp437.h"

namespace host {

// A byte of the door's stream as a UTF-8 reader takes it, appended to out: 0x00-0x7F as they
// are (a control stays a control, an escape sequence stays whole), 0x80-0xFF as their glyph.
void cp437_to_utf8_byte(uint8_t code, std::string& out);
// The same for a whole text.
std::string cp437_text_to_utf8(std::string_view text);
void cp437_to_utf8(std::span<const uint8_t> in, std::vector<uint8_t>& out);

// The code point of the glyph the PC draws for a screen cell's code.
inline char32_t glyph(uint8_t code) {
    return pc::cp437::to_unicode(code);
}
// A screen cell's glyph as UTF-8, appended to out: every code as the PC draws it (0x01 as a
// smiling face, 0 as a blank).
void append_glyph(std::string& out, uint8_t code);

// A row of screen cells' characters as the glyphs the PC draws for them, in UTF-8, the blanks
// at its end (space, 0 and 0xFF) left out: a control code's cell is its picture, never the
// control.
std::string row_glyphs(std::string_view characters);

// The text of an 80 x 25 screen (character and attribute bytes) as UTF-8 lines, trailing
// blanks and blank rows at the top and the bottom left out: what stays in the terminal when
// the program ended with a failure.
std::string screen_text(std::span<const uint8_t> screen);

// Decodes a caller's UTF-8 a byte at a time into code page 437 (bytes that a sequence split
// between two reads joins). ASCII passes as it is; a character whose glyph is one of the
// PC's 0x80-0xFF becomes that code; any other character, and every malformed or cut-off
// sequence (each maximal bad part of it, as Unicode recommends), becomes "?". A typed picture
// of a control code (U+263A for 1) does not become that control.
class Utf8ToCp437 {
  public:
    // Feeds one byte; returns how many bytes it wrote to out: none while a sequence goes on,
    // the code or "?" when it ends, and a "?" first when the byte breaks off the sequence
    // before it.
    size_t feed(uint8_t byte, uint8_t out[2]);
    bool pending() const { return decoder_.pending(); }
    void reset() { decoder_.reset(); }

  private:
    pc::cp437::Utf8Decoder decoder_;
};

// The caller's byte as code page 437, decoded by decoder, appended to out (a byte container).
template <class Bytes>
void utf8_to_cp437_byte(Utf8ToCp437& decoder, uint8_t byte, Bytes& out) {
    uint8_t decoded[2];
    const size_t n = decoder.feed(byte, decoded);
    for (size_t i = 0; i < n; ++i)
        out.push_back(decoded[i]);
}

// A character the sysop typed on a UTF-8 terminal as code page 437: ASCII as itself, every
// glyph of the table as its code (a smiling face as 1); nothing when the PC has no form.
std::optional<uint8_t> typed_cp437(char32_t code_point);

// How many bytes the UTF-8 sequence that starts with lead has (2, 3 or 4); 1 for ASCII; 0 for
// a byte no sequence starts with (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
size_t utf8_sequence_length(uint8_t lead);

// c in upper case when it is an ASCII letter, whatever the locale: DOS names and the words of
// a command line are ASCII (a Turkish locale's toupper leaves 'i' as it is).
inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether the system locale's character set is UTF-8 (LANG, LC_ALL, LC_CTYPE), the locale
// loaded first if it is not yet (host/system_locale.h).
bool locale_is_utf8();

// Code page 437 text for standard error and the sysop's normal screen: UTF-8 under a UTF-8
// locale, otherwise its bytes as they are.
std::string cp437_for_stderr(std::string_view text);

}  // namespace host
