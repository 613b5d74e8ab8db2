// The paged display of a DOS text file to both sides, with its prompt every 22 lines.
#include "door/door_display.h"

#include <cstdint>
#include <cstring>

#include "door/door_io.h"
#include "pc/pc.h"

namespace {

constexpr int16_t kLinesPerPage = 22;

struct Pager {
    const char* prompt;
    const char* erase;  // CR, as many blanks as the prompt has characters, CR
    bool breakable;
};

constexpr Pager kPlain = {
    "<N>onstop or <ENTER> for more? ",
    "\r                               \r",
    false,
};
constexpr Pager kBreakable = {
    "<S>top, <N>onstop or <ENTER> for more? ",
    "\r                                       \r",
    true,
};

int upper(int key) {
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// Bytes read from the file at a time.
constexpr size_t kReadAhead = 4096;

// Inline in each of its two callers, which then test their own pager's constants.
[[gnu::always_inline]] inline int display(const char* path, const Pager& pager) {
    pc::DosFile* file = pc::dos_fopen(path, "r");
    if (file == nullptr) return 0;
    int16_t lines = 0;
    bool nonstop = false;
    char text[kReadAhead];
    // The file a buffer at a time, shown a line at a time (a byte at a time while a key may
    // stop it after any byte). A short read is the one that found the end (at the end, at a
    // Ctrl-Z or on an error): the display ends with its bytes, where a reading byte by byte
    // would have ended.
    bool stop = false;
    for (bool more = true; more && !stop;) {
        const size_t length = pc::dos_fread(text, 1, sizeof text, file);
        more = length == sizeof text;
        for (const char *p = text, *const end = text + length; p != end && !stop;) {
            const char* next = p + 1;
            if (!pager.breakable) {
                const void* line_feed = std::memchr(p, '\n', size_t(end - p));
                next = line_feed != nullptr ? static_cast<const char*>(line_feed) + 1 : end;
            }
            door_write(p, size_t(next - p));
            p = next;
            if (pager.breakable && door_key_pressed() && door_getch() == ' ') {
                door_putch('\n');
                door_set_color(7, 0);
                stop = true;
                break;
            }
            if (next[-1] != '\n') [[likely]]
                continue;
            if (nonstop || ++lines < kLinesPerPage) continue;
            lines = 0;
            door_puts(pager.prompt);
            for (;;) {
                int key = upper(door_getch());
                if (key == 13) break;
                if (key == 'N') {
                    nonstop = true;
                    break;
                }
                if (pager.breakable && key == 'S') {
                    stop = true;
                    break;
                }
            }
            door_puts(pager.erase);
        }
    }
    return pc::dos_fclose(file);
}

}  // namespace

int door_display_file(const char* path) {
    return display(path, kPlain);
}

int door_display_file_breakable(const char* path) {
    return display(path, kBreakable);
}
