// The sysop's function keys (F6, F7, Home, F9, Alt-D) and the DOS shell.
#include "door/sysop_keys.h"

#include <cstring>

#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_log.h"
#include "door/door_status.h"

uint8_t shell_screen_save[kScreenSaveSize];

void sysop_keys_reset_state() {
    std::memset(shell_screen_save, 0, sizeof shell_screen_save);
}

int sysop_command(int key) {
    switch (key) {
        case kKeyF6:
            DoorInfo.minutes_allowed -= 5;
            door_log_sysop("F6", true);
            door_status_line();
            return 0;
        case kKeyF7:
            DoorInfo.minutes_allowed += 5;
            door_log_sysop("F7", true);
            door_status_line();
            return 0;
        case kKeyHome:
            DoorInfo.status_help = DoorInfo.status_help == 0 ? 1 : 0;
            door_status_line();
            return 0;
        case kKeyF9:
            door_end_how = "F9";
            pc::dos_exit(0);
        case kKeyF10:
            return DoorInfo.in_chat == 0 ? key : 0;  // the chat is opened by the key's reader
        case kKeyAltD:
            sysop_dos_shell();
            return 0;
        default:
            return key;
    }
}

void sysop_dos_shell() {
    // A shell runs only on the sysop's own terminal: without one (a watcher's Alt-D, the
    // door's standard input and output the BBS's or the caller's), nothing happens.
    if (!pc::dos_shell_allowed()) {
        door_log_sysop("shell-refused", false);
        return;
    }
    int fg = cur_fg;
    int bg = cur_bg;
    int col = vid_cursor_col();
    int row = vid_cursor_row();
    vid_save(1, 1, 25, 80, shell_screen_save);
    door_set_color(14, 0);
    door_printf("\nYour sysop has dropped to DOS.....\n");

    int drive = pc::dos_get_drive();
    char directory[80];
    // Should the directory not be readable, the shell still runs and only the drive is put
    // back afterwards.
    bool have_directory = pc::dos_getcwd(0, directory, sizeof directory);

    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_set_cursor(1, 1);
    pc::dos_printf("Type EXIT to return to the door.....\n");
    door_log_sysop("shell", false);
    if (DoorInfo.shell_hook != nullptr)
        DoorInfo.shell_hook();
    else
        pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM");
    door_log_sysop("shell-end", false);

    pc::dos_set_drive(drive);
    if (have_directory) pc::dos_chdir(directory);
    vid_restore(1, 1, 25, 80, shell_screen_save);
    vid_set_cursor(row, col);
    door_clear_screen();
    repaint_from_save(shell_screen_save);
    door_set_color(fg, bg);
    door_printf(" \b");
    door_goto_xy(col, row);
}
