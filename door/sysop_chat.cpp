// The sysop's chat with the caller: two colours, word wrap, the screen put back at the end.
#include "door/sysop_chat.h"

#include <cstring>

#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_log.h"
#include "door/door_status.h"
#include "door/screen_save.h"
#include "door/sysop_keys.h"
#include "serial/com.h"

uint8_t chat_screen_save[kScreenSaveSize];

void sysop_chat_reset_state() {
    std::memset(chat_screen_save, 0, sizeof chat_screen_save);
}

namespace {

constexpr int32_t kSecondsPerDay = 86400;

void chat_backspace() {
    if (vid_cursor_col() != 1) door_printf("\b \b");
}

// One character typed by either side (the sysop's ESC never gets here).
void chat_char(int c) {
    switch (c) {
        case 13:
            door_printf("\n\n");
            break;
        case ' ':
            door_putch(' ');
            break;
        case 8:
        case 127:  // DEL: the backspace key of today's terminals
            chat_backspace();
            break;
        default:
            chat_putc_wrap(c);
            break;
    }
}

}  // namespace

void sysop_chat() {
    DoorInfo.in_chat = 1;
    int32_t reference = door_seconds_of_day();
    int fg = cur_fg;
    int bg = cur_bg;
    int col = vid_cursor_col();
    int row = vid_cursor_row();
    vid_save(1, 1, 25, 80, chat_screen_save);
    door_set_color(13, 0);
    door_printf("\nChat mode entered..........\n\n");
    door_log_sysop("chat-start", false);

    for (;;) {
        if (DoorInfo.baud_rate != 0 && !com_carrier()) pc::dos_exit(0);
        int32_t now = door_seconds_of_day();
        if (now < reference) now += kSecondsPerDay;
        if (now - reference > 60) {
            door_status_line();
            reference = door_seconds_of_day();
        }
        if (kbd_hit()) {
            door_set_color(15, 0);
            int key = sysop_command(kbd_get_key());
            if (key == 27) break;
            if (key != 0) chat_char(key);
        }
        if (DoorInfo.baud_rate != 0 && com_char_ready()) {
            door_set_color(11, 0);
            chat_char(com_getc());
        }
    }

    DoorInfo.in_chat = 0;
    door_log_sysop("chat-end", false);
    door_set_color(13, 0);
    door_printf("\nChat mode ended..........\n");
    pc::delay(1000);
    door_clear_screen();
    repaint_from_save(chat_screen_save);
    door_set_color(fg, bg);
    door_printf(" \b");
    door_goto_xy(col, row);
}

void chat_putc_wrap(int c) {
    if (vid_cursor_col() != 80) {
        door_putch(c);
        return;
    }
    int row = vid_cursor_row();
    uint8_t cells[79 * 2];
    vid_save(row, 1, row, 79, cells);
    int blank = 0;
    for (int k = 79; k >= 1; --k) {
        if (cells[(k - 1) * 2] == ' ') {
            blank = k;
            break;
        }
    }
    if (blank >= 2) {
        for (int i = 0; i < 79 - blank; ++i)
            door_printf("\b \b");
        door_printf(" \n");
        for (int k = blank + 1; k <= 79; ++k)
            door_putch(cells[(k - 1) * 2]);
    }
    door_putch(c);
}
