// Door output: each character to the local ANSI terminal and, for a remote caller, down the line.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/ansi.h"
#include "console/video.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_status.h"
#include "serial/com.h"

namespace {

constexpr size_t kPrintfBuffer = 1024;

// Writes the formatted text up to its NUL (a %c of 0 ends it there, as a string would).
void write_text(const char* text, size_t length) {
    door_write(text, strnlen(text, length));
}

// A piece of text down the line, a line at a time, up to and with its line feed, then the CR
// after it.
void send_text(const char* text, const char* text_end) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const auto* const end = reinterpret_cast<const uint8_t*>(text_end);
    while (p != end) {
        const auto* feed = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(end - p)));
        const uint8_t* const run_end = feed ? feed + 1 : end;
        com_write(p, size_t(run_end - p));
        if (feed) com_putc('\r');
        p = run_end;
    }
}

}  // namespace

void door_putch(int c) {
    // Unsigned, the byte stays in a single register across the local terminal's call.
    const unsigned byte = unsigned(c) & 0xFF;
    ansi_local_putc(int16_t(byte));
    if (DoorInfo.baud_rate == 0) return;
    if (byte == '\n') {
        com_putc('\n');
        com_putc('\r');
    } else {
        com_putc(int16_t(byte));
    }
}

// The text to the local terminal in one call, which takes its runs of glyphs and its sequences
// whole, then down the line. A bell starts a new piece: the local terminal's bell pauses for
// half a second, and the caller has everything before it by then, as with door_putch of each
// byte. Otherwise the two sides differ from door_putch's order only while the call runs: each
// ends with the same cells and the same bytes.
void door_write(const char* text, size_t length) {
    const char* const end = text + length;
    while (text != end) {
        const void* bell =
            text + 1 == end ? nullptr : std::memchr(text + 1, '\a', size_t(end - text - 1));
        const char* const piece_end = bell ? static_cast<const char*>(bell) : end;
        ansi_local_write(text, size_t(piece_end - text));
        if (DoorInfo.baud_rate != 0) send_text(text, piece_end);
        text = piece_end;
    }
}

// The text is formatted into a 1,024-byte heap buffer, or into one as long as the text when
// it is longer, so that long output reaches both sides whole. When the heap gives nothing, a
// buffer on the stack stands in, and a text too long for the buffer it got is cut to fit.
int door_printf(const char* format, ...) {
    // The heap buffer is released however the call is left: the program may end inside
    // write_text (an ending signal is taken at any platform call) and unwind through here.
    struct HeapText {
        char* block = nullptr;
        ~HeapText() { pc::dos_free(block); }
    } heap;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char fallback[kPrintfBuffer];
    heap.block = static_cast<char*>(pc::dos_malloc(kPrintfBuffer));
    char* text = heap.block != nullptr ? heap.block : fallback;
    size_t size = kPrintfBuffer;
    int length = std::vsnprintf(text, size, format, args);
    if (length >= int(size)) {
        char* longer = static_cast<char*>(pc::dos_malloc(size_t(length) + 1));
        if (longer != nullptr) {
            pc::dos_free(heap.block);
            heap.block = text = longer;
            size = size_t(length) + 1;
            std::vsnprintf(text, size, format, again);
        }
    }
    va_end(again);
    va_end(args);
    if (length > 0) write_text(text, std::min(size_t(length), size - 1));
    return length;
}

void door_puts(const char* s) {
    door_write(s, std::strlen(s));
}

// Each byte goes through com_putc's steps, in one call for the whole string.
void com_puts(const char* s) {
    com_write(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

void door_set_color(int fg, int bg) {
    if (DoorInfo.ansi_mode == 0) return;
    int attr = fg + 16 * bg;
    ansi_set_local_color(fg, bg);
    if (DoorInfo.baud_rate != 0) {
        char sequence[82];
        com_puts(ansi_from_attr(attr, sequence));
    }
}

int door_get_fg() {
    return cur_fg;
}
int door_get_bg() {
    return cur_bg;
}

void door_clear_screen() {
    if (DoorInfo.ansi_mode != 0)
        door_printf("\x1b[2J");
    else
        door_putch(12);
    door_status_line();
}

void door_goto_xy(int x, int y) {
    if (DoorInfo.ansi_mode != 0) door_printf("\x1b[%d;%dH", y, x);
}
