// The local ANSI terminal and the conversions between PC attributes and SGR sequences.
#include "console/ansi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "console/video.h"
#include "door/door_status.h"
#include "pc/pc.h"

int16_t cur_fg = 7;
int16_t cur_bg = 0;
int16_t ansi_seq_len = 0;
char ansi_seq_buf[kAnsiSeqMax];
int16_t ansi_saved_row = 1;
int16_t ansi_saved_col = 1;

void ansi_reset_state() {
    cur_fg = 7;
    cur_bg = 0;
    ansi_seq_len = 0;
    std::fill(std::begin(ansi_seq_buf), std::end(ansi_seq_buf), '\0');
    ansi_saved_row = 1;
    ansi_saved_col = 1;
}

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBlank = ' ';
constexpr int16_t kEraseAttr = 7;  // erasing always uses light grey on black
constexpr int16_t kStatusClearAttr = 0x70;

// States of the collector (values of ansi_seq_len below kCollecting).
constexpr int16_t kIdle = 0;
constexpr int16_t kAfterEsc = 1;
constexpr int16_t kAfterBracket = 2;
constexpr int16_t kCollecting = 3;
constexpr int16_t kParamsStart = 2;  // parameters are read from the third byte on

// PC colour -> ANSI digit, ANSI colour -> PC foreground bits, ANSI colour -> PC background bits.
constexpr char ansi_color_digits[] = "04261537";
constexpr uint8_t sgr_fg_table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t sgr_bg_table[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};

constexpr uint8_t kAttrBright = 0x08;
constexpr uint8_t kAttrBlink = 0x80;

// What an SGR parameter from 0 to 47 does to an attribute: (attr AND keep) OR set. Parameters
// without an effect keep everything; so do all from 48 on.
struct SgrEffect {
    uint16_t keep, set;
};
constexpr auto sgr_effects = [] {
    std::array<SgrEffect, 48> effects{};
    for (SgrEffect& effect : effects)
        effect = {0xFFFF, 0};
    effects[0] = {0, 7};  // reset: light grey on black
    effects[1] = {0xFFFF, kAttrBright};
    effects[5] = {0xFFFF, kAttrBlink};
    for (int colour = 0; colour < 8; ++colour) {
        effects[size_t(30 + colour)] = {0xF8, sgr_fg_table[colour]};  // the bright bit stays
        effects[size_t(40 + colour)] = {0x8F, sgr_bg_table[colour]};  // blink and foreground stay
    }
    return effects;
}();

struct Position {
    int16_t row, col;
};

// One BIOS read for both coordinates.
Position cursor_position() {
    const pc::CursorInfo cursor = pc::bios_get_cursor(0);
    return {int16_t(cursor.row + 1), int16_t(cursor.col + 1)};
}

constexpr int16_t clamp_row(int row) {
    return int16_t(std::clamp(row, 1, int(kDoorRows)));
}
constexpr int16_t clamp_col(int col) {
    return int16_t(std::clamp(col, 1, int(kScreenCols)));
}

void bell() {
    pc::sound(1000);
    pc::delay(250);
    pc::sound(500);
    pc::delay(250);
    pc::nosound();
}

// The cursor is on a status row or below: scroll the door area, clear the status rows, put the
// cursor on row 23 and have the status bar redrawn.
void guard_status_rows() {
    vid_move(2, 1, kDoorRows, kScreenCols, 1, 1);
    vid_fill(kDoorRows, 1, kDoorRows, kScreenCols, kBlank, kEraseAttr);
    vid_fill(kDoorRows + 1, 1, kScreenRows, kScreenCols, kBlank, kStatusClearAttr);
    vid_set_cursor(kDoorRows, 1);
    door_status_line();
}

void clear_door_area() {
    vid_fill(1, 1, kDoorRows, kScreenCols, kBlank, kEraseAttr);
    vid_set_cursor(1, 1);
}

void put_idle(uint8_t c, pc::CursorInfo at) {
    switch (c) {
        case kEsc:
            ansi_seq_buf[0] = char(kEsc);
            ansi_seq_len = kAfterEsc;
            break;
        case '\a':
            bell();
            break;
        case '\b':
        case 127:
            vid_tty_putc('\b');
            break;
        case '\t':
            // Eight blanks reach the next stop from any column; a cursor put off the screen by
            // a direct BIOS call does not move with them, and the tab then ends there.
            for (int blanks = 0; blanks < 8; ++blanks) {
                vid_tty_putc(kBlank);
                if (vid_cursor_col() % 8 == 1) break;
            }
            break;
        case '\n':
            vid_tty_putc('\n');
            vid_tty_putc('\r');
            break;
        case '\f':
            clear_door_area();
            break;
        case '\r':
            vid_tty_putc('\r');
            break;
        default:
            vid_tty_putc_at(at, c);
            break;
    }
}

// ESC [ followed directly by its final byte.
[[gnu::noinline]] void run_plain_sequence(uint8_t final) {
    const auto [row, col] = cursor_position();
    switch (final) {
        case 'A':
            vid_set_cursor(clamp_row(row - 1), col);
            break;
        case 'B':
            vid_set_cursor(clamp_row(row + 1), col);
            break;
        case 'C':
            vid_set_cursor(row, clamp_col(col + 1));
            break;
        case 'D':
            vid_set_cursor(row, clamp_col(col - 1));
            break;
        case 'H':
        case 'F':
            vid_set_cursor(1, 1);
            break;
        case 'K':
            vid_fill(row, col, row, kScreenCols, kBlank, kEraseAttr);
            break;
        case 's':
            ansi_saved_row = row;
            ansi_saved_col = col;
            break;
        case 'u':
            vid_set_cursor(ansi_saved_row, ansi_saved_col);
            break;
    }
}

bool is_plain_final(uint8_t c) {
    switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'F':
        case 'K':
        case 's':
        case 'u':
            return true;
    }
    return false;
}

// A colour change's parameters taken a byte at a time (digits and semicolons only): the
// attribute they give so far, from the colours in force.
struct Rendition {
    int16_t attr = int16_t(cur_bg * 16 + cur_fg);
    uint16_t value = 0;  // wraps as parse_number's does

    void digit(uint8_t byte) { value = uint16_t(value * 10u + (byte - '0')); }
    // A semicolon: the parameter so far takes effect.
    void next() {
        attr = sgr_to_attr(attr, int16_t(value));
        value = 0;
    }
    void take(uint8_t byte) { byte == ';' ? next() : digit(byte); }
    // After the last parameter: its attribute becomes the colours in force.
    void apply() const {
        const int16_t result = sgr_to_attr(attr, int16_t(value));
        cur_bg = int16_t(result >> 4);
        cur_fg = int16_t(result & 0x0F);
    }
};

// The collected parameters of a colour change, from params up to its final byte at end.
void set_rendition(const char* params, const char* end) {
    Rendition rendition;
    for (; params != end; ++params)
        rendition.take(uint8_t(*params));
    rendition.apply();
}

// ESC [ parameters final: the parameters (digits and semicolons) from params on, the final
// byte at final_at, in the collector or still in the text that was written. Out of line: the
// collector's path for the bytes before it stays short.
[[gnu::noinline]] void run_sequence(const char* params, const char* final_at) {
    const uint8_t final = uint8_t(*final_at);
    if (final == 'm') {  // colour changes, most sequences: they read their parameters themselves
        set_rendition(params, final_at);
        return;
    }
    int16_t p;
    const char* after = parse_number(params, &p);
    switch (final) {
        case 'A':
        case 'B':
        case 'C':
        case 'D': {
            const auto [row, col] = cursor_position();
            if (final == 'A') vid_set_cursor(clamp_row(row - p), col);
            if (final == 'B') vid_set_cursor(clamp_row(row + p), col);
            if (final == 'C') vid_set_cursor(row, clamp_col(col + p));
            if (final == 'D') vid_set_cursor(row, clamp_col(col - p));
            break;
        }
        case 'H':
        case 'F':
            if (*after != ';') {
                vid_set_cursor(clamp_row(p), 1);
            } else if (is_digit(uint8_t(after[1]))) {
                int16_t c;
                parse_number(after + 1, &c);
                vid_set_cursor(clamp_row(p), clamp_col(c));
            }
            break;
        case 'J':
            if (p == 2) clear_door_area();
            break;
        case 'n':
            if (p == 6) vid_set_cursor(clamp_row(ansi_saved_row), clamp_col(ansi_saved_col));
            break;
    }
}

}  // namespace

namespace {

// One byte in the state the collector is in, the cursor read and guarded before it.
void feed_byte(uint8_t byte, pc::CursorInfo cursor) {
    // The states in the order of their share of ANSI art's bytes: the parameters of its colour
    // changes, then its glyphs. (A state below kIdle, never set, counts as collecting.)
    const int16_t state = ansi_seq_len;
    if (uint16_t(state) >= kCollecting) {
        if (is_digit(byte) || byte == ';') {
            // The final byte needs the last place of the buffer: a parameter byte that would
            // take it abandons the sequence.
            if (state < kAnsiSeqMax - 1) {
                ansi_seq_buf[state] = char(byte);
                ansi_seq_len = int16_t(state + 1);
            } else {
                ansi_seq_len = kIdle;
            }
        } else {
            ansi_seq_buf[state] = char(byte);
            ansi_seq_len = int16_t(state + 1);
            run_sequence(ansi_seq_buf + kParamsStart, ansi_seq_buf + state);
            ansi_seq_len = kIdle;
        }
    } else if (state == kIdle) {
        put_idle(byte, cursor);
    } else if (state == kAfterEsc) {
        if (byte == '[') {
            ansi_seq_buf[kAfterEsc] = char(byte);
            ansi_seq_len = kAfterBracket;
        } else if (byte == kEsc) {
            vid_tty_putc(kEsc);  // the first ESC shows; the new one opens a sequence
        } else {
            vid_tty_putc(kEsc);
            vid_tty_putc(byte);
            ansi_seq_len = kIdle;
        }
    } else {  // kAfterBracket
        if (is_digit(byte)) {
            ansi_seq_buf[kAfterBracket] = char(byte);
            ansi_seq_len = kCollecting;
        } else {
            if (is_plain_final(byte)) run_plain_sequence(byte);
            ansi_seq_len = kIdle;
        }
    }
}

// The cursor before a byte: brought back into the door area when it is on a status row.
[[gnu::always_inline]] inline pc::CursorInfo guarded_cursor() {
    pc::CursorInfo cursor = pc::bios_get_cursor(0);
    if (cursor.row + 1 > kDoorRows) [[unlikely]] {
        guard_status_rows();
        cursor = pc::bios_get_cursor(0);
    }
    return cursor;
}

// Bytes the teletype writer shows as their glyph, moving the cursor one to the right: every
// code above CR but ESC and DEL.
constexpr auto kGlyph = [] {
    std::array<bool, 256> glyph{};
    for (int c = '\r' + 1; c < 256; ++c)
        glyph[size_t(c)] = c != kEsc && c != 127;
    return glyph;
}();

constexpr bool is_parameter(uint8_t c) {
    return (c >= '0' && c <= '9') || c == ';';
}

// The end of the run of glyphs from p on, at most room of them.
const uint8_t* glyph_run_end(const uint8_t* p, const uint8_t* end, int room) {
    const uint8_t* const stop = end - p > room ? p + room : end;
    while (p != stop && kGlyph[*p])
        ++p;
    return p;
}

}  // namespace

void ansi_local_putc(int16_t c) {
    feed_byte(uint8_t(c), guarded_cursor());
}

// The bytes as ansi_local_putc would take them one by one, with the runs that make up most of
// ANSI art taken whole: glyphs short of column 80 (the cells stored in one call, the cursor
// written once after them), and a sequence that opens with ESC [ digit, read in place when it
// ends in this text (else collected, with the state in a local, up to its final byte). None
// of these moves the cursor before the run's end, so the one guard before the run is the
// guard before each of its bytes; after glyphs and colour changes the cursor is known, still
// in the door area, and is not read again.
void ansi_local_write(const char* text, size_t length) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* const end = p + length;
    pc::CursorInfo cursor{};
    bool cursor_known = false;
    while (p != end) {
        if (!cursor_known) cursor = guarded_cursor();
        cursor_known = false;
        int16_t state = ansi_seq_len;
        if (state == kIdle) {
            // Cells up to column 79; the glyph on column 80 wraps, a byte at a time.
            const int room = kScreenCols - 1 - cursor.col;
            const uint8_t* const run = room > 0 ? glyph_run_end(p, end, room) : p;
            if (run != p) {
                vid_tty_put_glyphs(cursor, p, int16_t(run - p));
                cursor.col = uint8_t(cursor.col + (run - p));
                cursor_known = true;
                p = run;
                continue;
            }
            if (*p != kEsc || end - p < 3 || p[1] != '[' || !is_digit(p[2])) {
                feed_byte(*p++, cursor);
                continue;
            }
            // The parameters, as far as the collector would hold them (it keeps the last place
            // for the final byte), read as a colour change's on the way.
            const uint8_t* const limit = end - p > kAnsiSeqMax - 1 ? p + kAnsiSeqMax - 1 : end;
            const uint8_t* q = p + kParamsStart;
            Rendition rendition;
            for (; q != limit; ++q) {
                if (uint8_t(*q - '0') <= 9)
                    rendition.digit(*q);
                else if (*q == ';')
                    rendition.next();
                else
                    break;
            }
            if (q == end) {  // the final byte is still to come: collected
                std::memcpy(ansi_seq_buf, p, size_t(q - p));
                ansi_seq_len = int16_t(q - p);
                return;
            }
            const char* const params = reinterpret_cast<const char*>(p + kParamsStart);
            const char* const final_at = reinterpret_cast<const char*>(q);
            p = q + 1;
            if (is_parameter(*q)) continue;  // the parameter byte that abandons the sequence
            if (*q == 'm') {
                rendition.apply();
                cursor_known = true;  // a colour change moves nothing
            } else {
                run_sequence(params, final_at);
            }
            continue;
        }
        if (uint16_t(state) < kCollecting) {
            feed_byte(*p++, cursor);
            continue;
        }
        // A sequence an earlier text left in the collector.
        for (; p != end && is_parameter(*p); ++p) {
            if (state >= kAnsiSeqMax - 1) break;  // no room left for the final byte
            ansi_seq_buf[state++] = char(*p);
        }
        if (p == end) {
            ansi_seq_len = state;
        } else if (state >= kAnsiSeqMax - 1 && is_parameter(*p)) {
            ++p;  // the parameter byte that abandons the sequence
            ansi_seq_len = kIdle;
        } else {
            ansi_seq_buf[state] = char(*p++);
            ansi_seq_len = int16_t(state + 1);
            run_sequence(ansi_seq_buf + kParamsStart, ansi_seq_buf + state);
            ansi_seq_len = kIdle;
        }
    }
}

void ansi_local_puts(const char* s) {
    ansi_local_write(s, std::strlen(s));
}

char* ansi_from_attr(int16_t attr, char* buf) {
    char* out = buf;
    auto put = [&out](const char* text) {
        while (*text)
            *out++ = *text++;
    };
    put("\x1b[0");
    if (attr & kAttrBlink) put(";5");
    if (attr & kAttrBright) put(";1");
    put(";3");
    *out++ = ansi_color_digits[attr & 7];
    put(";4");
    *out++ = ansi_color_digits[(attr >> 4) & 7];
    *out++ = 'm';
    *out = '\0';
    return buf;
}

void ansi_set_local_color(int16_t fg, int16_t bg) {
    char sequence[15];
    ansi_local_puts(ansi_from_attr(int16_t(fg | bg * 16), sequence));
}

int16_t sgr_to_attr(int16_t attr, int16_t p) {
    if (uint16_t(p) >= std::size(sgr_effects)) return attr;  // no effect, negative ones too
    const SgrEffect effect = sgr_effects[p];
    return int16_t((attr & effect.keep) | effect.set);
}

const char* parse_number(const char* p, int16_t* result) {
    uint16_t value = 0;  // unsigned: a number too large for 16 bits wraps
    for (; is_digit(uint8_t(*p)); ++p)
        value = uint16_t(value * 10u + uint8_t(*p - '0'));
    *result = int16_t(value);
    return p;
}

int16_t is_digit(int16_t c) {
    return c >= '0' && c <= '9' ? 1 : 0;
}

char* string_append_char(char* s, char c) {
    char* end = s;
    while (*end != '\0')
        ++end;
    end[0] = c;
    end[1] = '\0';
    return s;
}
