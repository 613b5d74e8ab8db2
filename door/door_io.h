// Door output and input: every character goes to the local screen (through the local ANSI
// terminal) and, for a remote caller, down the line; every key comes from the local keyboard
// (through the sysop key reader) or from the caller. The key wait enforces the door's limits.
#pragma once

#include <cstddef>

void door_putch(int c);  // low 8 bits shown and sent; LF goes to the caller as LF CR
// Formats like printf and writes the whole text with door_putch; returns the number of
// characters formatted.
int door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_puts(const char* s);
// Writes length bytes (NULs too) as door_putch would each, the local terminal taking them as
// one text.
void door_write(const char* text, size_t length);
void com_puts(const char* s);  // raw to the line, nothing shown locally
void door_set_color(int fg, int bg);
int door_get_fg();
int door_get_bg();
void door_clear_screen();
void door_goto_xy(int x, int y);  // column, then row

// The key wait: a local key (sysop keys carried out) before a byte from the caller. Ends the
// program after three idle minutes, when the caller's time is used up, or on lost carrier.
int door_getch();
// Reads a line up to CR into buf, which holds capacity bytes with its NUL; once the line is
// full, further characters are neither stored nor echoed until CR or backspace.
char* door_gets(char* buf, size_t capacity);
int door_key_pressed();  // 1 when a key is waiting (local, or the caller's for a remote caller)
