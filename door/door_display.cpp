#include "door/door_display.h"

#include <cstdint>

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

// Inline in each of its two callers, which then test their own pager's constants.
[[gnu::always_inline]] inline int display(const char* path, const Pager& pager) {
    pc::DosFile* file = pc::dos_fopen(path, "r");
    if (file == nullptr) return 0;
    int16_t lines = 0;
    bool nonstop = false;
    // A read that gives no byte is the one that sets the end-of-file indicator (at the end, at a
    // Ctrl-Z or on an error), so the loop ends where a test of the indicator would end it, with
    // one platform call per byte instead of two.
    for (int c; (c = pc::dos_fgetc(file)) >= 0;) {
        door_putch(c);
        if (pager.breakable && door_key_pressed() && door_getch() == ' ') {
            door_putch('\n');
            door_set_color(7, 0);
            break;
        }
        if (c != '\n') [[likely]]
            continue;
        if (nonstop || ++lines < kLinesPerPage) continue;
        lines = 0;
        door_puts(pager.prompt);
        bool stop = false;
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
        if (stop) break;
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
