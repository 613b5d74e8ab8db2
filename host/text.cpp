// Code page 437 to UTF-8 and back on the host's side: stream bytes, screen glyphs, typed
// characters, the locale.
#include "host/text.h"

#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/system_locale.h"

namespace host {

namespace {

// Converts between code page 437 and UTF-8, with the mapping itself left to pc::cp437. Stream
// conversions pass codes below 0x80 through as they are, so control codes still act as controls,
// while the screen functions send every code through the table to get a glyph. Utf8ToCp437 goes
// the other way a byte at a time, keeping an unfinished sequence in its decoder between calls.
constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr uint8_t kReplacement = '?';

}  // namespace

void cp437_to_utf8_byte(uint8_t code, std::string& out) {
    if (code < 0x80)
        out += char(code);
    else
        pc::cp437::append_utf8(out, pc::cp437::to_unicode(code));
}

std::string cp437_text_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        cp437_to_utf8_byte(static_cast<uint8_t>(c), out);
    return out;
}

void cp437_to_utf8(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    // Appends after what out already holds. The reservation is a minimum, since a code from 0x80
    // up takes more than one byte.
    out.reserve(out.size() + in.size());
    std::string glyph;
    for (uint8_t code : in) {
        if (code < 0x80) {
            out.push_back(code);
            continue;
        }
        glyph.clear();
        pc::cp437::append_utf8(glyph, pc::cp437::to_unicode(code));
        out.insert(out.end(), glyph.begin(), glyph.end());
    }
}

void append_glyph(std::string& out, uint8_t code) {
    pc::cp437::append_utf8(out, pc::cp437::to_unicode(code));
}

std::string row_glyphs(std::string_view characters) {
    std::string row;
    size_t used = 0;  // bytes of row up to its last non-blank cell
    for (char c : characters) {
        const uint8_t ch = uint8_t(c);
        append_glyph(row, ch);
        // NUL, space and 0xFF count as blank. Only trailing ones are cut: 0xDB followed by two
        // spaces leaves the three bytes of its glyph.
        if (ch != 0 && ch != ' ' && ch != 0xFF) used = row.size();
    }
    row.resize(used);
    return row;
}

std::string screen_text(std::span<const uint8_t> screen) {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
        std::string characters;
        for (int c = 0; c < kCols; ++c) {
            // A cell is two bytes with the character first, so row 1, column 2 is at (80 + 2) * 2
            // = 164. Cells past the end of a short span become 0, a blank.
            size_t i = size_t(r * kCols + c) * 2;
            characters += char(i < screen.size() ? screen[i] : 0);
        }
        rows.push_back(row_glyphs(characters));
    }
    // Blank rows go from the bottom and the top, but those between text stay as empty lines. A
    // blank screen gives an empty string.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    size_t first = 0;
    while (first < rows.size() && rows[first].empty())
        ++first;
    std::string out;
    for (size_t r = first; r < rows.size(); ++r)
        out += rows[r] + "\n";
    return out;
}

size_t Utf8ToCp437::feed(uint8_t byte, uint8_t out[2]) {
    using Step = pc::cp437::Utf8Decoder::Step;
    size_t n = 0;
    Step step = decoder_.feed(byte);
    // The byte cut an unfinished sequence short: that sequence becomes one '?', and the byte is
    // fed again as a new start. This is why out needs room for two: 0xE2 and then 'A' gives "?A".
    if (step == Step::broken) {
        out[n++] = kReplacement;
        step = decoder_.feed(byte);
    }
    if (step == Step::bad) out[n++] = kReplacement;
    if (step != Step::character) return n;
    const char32_t code_point = decoder_.code_point();
    if (code_point < 0x80) {
        out[n++] = uint8_t(code_point);
        return n;
    }
    // Beyond ASCII only the PC's 0x80-0xFF: a typed picture of a control code (U+263A for 1)
    // must not become that control.
    const auto code = pc::cp437::from_unicode(code_point);
    out[n++] = code && *code >= 0x80 ? *code : kReplacement;
    return n;
}

std::optional<uint8_t> typed_cp437(char32_t code_point) {
    // Unlike feed, lets a result below 0x80 stand, so U+263A gives 1.
    return pc::cp437::from_unicode(code_point);
}

size_t utf8_sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF.
    // They give 0, as do continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool locale_is_utf8() {
    use_system_locale();
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string cp437_for_stderr(std::string_view text) {
    // ASCII is the same either way: the locale is looked at only for text beyond it.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    return !ascii && locale_is_utf8() ? cp437_text_to_utf8(text) : std::string(text);
}

}  // namespace host
