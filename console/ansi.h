// The local ANSI terminal: every byte the door sends to the caller is fed here too, so that the
// sysop's screen shows what the caller sees. Control bytes, cursor movement and positioning,
// cursor save and restore, erasing and SGR colours are interpreted; everything else is shown by
// the teletype writer, confined to the door area (rows 1 to 23).
#pragma once

#include <cstddef>
#include <cstdint>

// The escape-sequence collector. ansi_seq_len is also the state: 0 idle, 1 after ESC, 2 after
// ESC [, 3 or more while parameters are collected.
inline constexpr int kAnsiSeqMax = 255;
extern int16_t ansi_seq_len;
extern char ansi_seq_buf[kAnsiSeqMax];
extern int16_t ansi_saved_row;  // position saved by ESC [ s
extern int16_t ansi_saved_col;

// Puts the terminal's globals back to their load-time values (tests).
void ansi_reset_state();

// Feeds one byte (the low 8 bits of c) to the terminal.
void ansi_local_putc(int16_t c);
// Feeds length bytes, with the same effect as each through ansi_local_putc in turn.
void ansi_local_write(const char* text, size_t length);
void ansi_local_puts(const char* s);

// The SGR sequence that sets the whole rendition to attr, e.g. 0x1E gives "\x1b[0;1;33;44m";
// buf needs at least 15 bytes. Returns buf.
char* ansi_from_attr(int16_t attr, char* buf);
// Sets the local colours through the terminal's own SGR handling.
void ansi_set_local_color(int16_t fg, int16_t bg);
// Applies one SGR parameter to an attribute.
int16_t sgr_to_attr(int16_t attr, int16_t p);

// Reads a run of decimal digits into a 16-bit value (wrapping; 0 for an empty run); returns the
// first byte that is not a digit.
const char* parse_number(const char* p, int16_t* result);
int16_t is_digit(int16_t c);
// Appends c to the NUL-terminated s, which must have room for it; returns s.
char* string_append_char(char* s, char c);
