// A small door program for the end-to-end tests of the terminal console: shows a code page
// 437 ANSI art file through the local ANSI terminal, then echoes on row 25 the code of every
// key kbd_get_key gives. 's' runs the command interpreter, 'h' hides the cursor and 'c' shows
// it again, 'q' ends the program.
#include <cstdio>
#include <string>

#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "pc/pc.h"

namespace {

void show_on_row_25(const std::string& text) {
    vid_fill(25, 1, 25, 80, ' ', 0x07);
    // The last 80 characters: the newest codes stay in sight.
    std::string shown = text.size() > 80 ? text.substr(text.size() - 80) : text;
    vid_put_string(25, 1, shown.c_str());
}

}  // namespace

int app_main() {
    vid_init();
    if (pc::dos_argc() < 2) {
        pc::dos_puts("usage: ANSI_VIEWER FILE\n");
        return 1;
    }
    pc::DosFile* file = pc::dos_fopen(pc::dos_argv(1), "rb");
    if (!file) {
        pc::dos_printf("\xfe cannot open %s\n", pc::dos_argv(1));
        return 1;
    }
    for (int c; (c = pc::dos_fgetc(file)) != -1;)
        ansi_local_putc(int16_t(c));
    pc::dos_fclose(file);

    std::string keys = "keys:";
    show_on_row_25(keys);
    for (;;) {
        int key = kbd_get_key();
        if (key == 'q') return 0;
        if (key == 's') {
            int status = pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM");
            keys += " shell=" + std::to_string(status);
        } else if (key == 'h') {
            vid_hide_cursor();
            keys += " hidden";
        } else if (key == 'c') {
            vid_show_cursor();
            keys += " shown";
        } else {
            keys += " " + std::to_string(key);
        }
        show_on_row_25(keys);
    }
}
