// door/door.h is the one header a door application includes. An application defines
// `int app_main()` and links door_host, whose main() reads the host options, starts the PC and
// calls it; what app_main returns is the program's exit status. It may also define
// `const char* app_version()`, which --version shows after the program's name.
//
// Below, grouped by the headers that declare them, are the operations and globals an
// application uses: what each does, what it returns and when it ends the program. Ending the
// program is always the normal exit: the routines registered at exit run (door_exit_handler,
// once door_init has registered it), and the status is the one named. docs/api.md is made
// from these comments by tools/api_doc.py (a test fails when it is out of date).
#pragma once

// The library's headers use C++20 (std::span, std::bit_cast, ...); GCC's default is older.
#if __cplusplus < 202002L
#error "door/door.h needs C++20: compile with -std=c++20 (or later)"
#endif

// ## Start-up and shutdown
// - `DoorInfo`: the door's one record of the caller, the line and the console, filled by
//     `door_init`: `user_name`, `first_name`, `alias_name`, `user_city`, `user_phone`,
//     `security_level`, `minutes_allowed` (60 unless the drop file says), `node_number`,
//     `ansi_mode` (0: the caller takes no colour or cursor sequences, and none are made for
//     either side), `baud_rate` (0: a local caller, nothing sent or read on the line),
//     `com_port`, `config_line3` and `config_line4`. An application may set `program_name`
//     (shown on the status bar), `shell_hook` (run on Alt-D instead of the command
//     interpreter, on the sysop's terminal only), `status_enabled` (0: no status bar), `hangup_string` and
//     `hangup_wait_seconds` (for `door_hang_up`).
// - `door_init()`: starts the door: prepares the local screen, reads the command line (the
//     configuration file, then LOCAL or an IRQ 0 to 15) and the configuration file's five
//     lines, takes a local logon at the keyboard or reads the configured BBS type's drop file
//     into `DoorInfo`, sets `first_name`, installs the serial driver for the drop file's port
//     at its rate (or the configuration's locked rate), registers `door_exit_handler`, clears
//     the screen and draws the status bar. Returns nothing. Ends the program with status 1,
//     after one message on the local console, when the configuration or drop file is not
//     named, missing, unreadable or too short, the BBS type or the IRQ is not valid, or the
//     local logon's input ends before a name.
// - `door_exit_handler()`: runs at every end of the program after `door_init`: "Carrier
//     Lost!!!!!" on the local console when a remote caller's carrier is gone, colours back to
//     7 on 0, the serial driver removed with DTR left raised (so that the BBS keeps the call),
//     the local screen cleared. Applications never call it.
// - `decimal_value(text)`: returns the number at the start of text (white space skipped, an
//     optional sign, the digits up to the first non-digit) as 32 bits; 0 without digits.
#include "door/door_info.h"
#include "serial/door_info_record.h"

// ## Door output and input
// - `door_putch(c)`: shows the low 8 bits of c on the local screen (through the local ANSI
//     terminal) and, for a remote caller, sends them, LF as LF CR. Returns nothing.
// - `door_printf(format, ...)`: formats like printf and writes the text with `door_putch` up
//     to its first NUL; returns the number of characters formatted, as vsnprintf does.
// - `door_puts(s)`: writes s with `door_putch`; no line end is added. Returns nothing.
// - `com_puts(s)`: sends s to the caller as it is; nothing is shown locally and nothing is
//     sent without a serial port. Returns nothing.
// - `door_set_color(fg, bg)`: sets colours fg on bg (0 to 15 each, attribute fg + 16 * bg) on
//     the local screen and, for a remote caller, with an SGR sequence; nothing while
//     `ansi_mode` is 0. Returns nothing.
// - `door_get_fg()`, `door_get_bg()`: return the foreground and background colour in force on
//     the local screen.
// - `door_clear_screen()`: clears the door area on both sides (ESC [2J, or a form feed while
//     `ansi_mode` is 0) and redraws the status bar. Returns nothing.
// - `door_goto_xy(x, y)`: moves the cursor on both sides to column x of row y (1-based);
//     nothing while `ansi_mode` is 0. Returns nothing.
// - `door_getch()`: waits for a key and returns it: a local key (ASCII 1 to 255, or 256 + the
//     scan code of a key without ASCII) before a byte from the caller (0 to 255); sysop keys
//     are carried out and the wait goes on. Ends the program with status 0 after three idle
//     minutes or once the caller's time is used up (each after a message in yellow and a
//     second's pause), on lost carrier, and on the sysop's F9.
// - `door_gets(buf, capacity)`: reads a line up to CR into buf with echo, backspace (8) and
//     DEL (127) erasing the last character, keeping at most capacity - 1 characters (further
//     ones are neither stored nor echoed); returns buf. Ends the program as `door_getch` does.
// - `door_key_pressed()`: returns 1 when a local key or a byte from a remote caller is
//     waiting, else 0; takes nothing.
#include "door/door_io.h"

// ## Paged display
// - `door_display_file(path)`: shows a DOS text file to both sides, asking "<N>onstop or
//     <ENTER> for more?" after every 22 lines. Returns 0 when the file cannot be opened
//     (nothing is shown), else what closing it returns (0). Ends the program as `door_getch`
//     does while it waits at a prompt.
// - `door_display_file_breakable(path)`: the same with "<S>top, <N>onstop or <ENTER> for
//     more?"; S at a prompt, or a blank while the text runs, stops it (other keys typed while
//     it runs are taken and dropped). Returns and ends the program as `door_display_file`.
#include "door/door_display.h"

// ## Status bar and time
// - `door_status_line()`: redraws the status rows 24 and 25 (the caller's name,
//     `program_name`, time on, security level, rate or LOCAL, time left; or the sysop keys'
//     help after Home), the cursor left as it was; nothing while `status_enabled` is 0.
// - `door_time_on()`: returns the whole minutes since `door_init`, across midnight.
// - `door_time_left()`: returns `minutes_allowed` - `door_time_on()`; below 1 the next key
//     wait ends the program.
// - `door_seconds_of_day()`: returns hour * 3600 + minute * 60 + second of the DOS clock.
#include "door/door_status.h"

// ## Sysop keys, DOS shell and chat
// - `sysop_read_key()`: takes a local key; carries out F6 and F7 (take or give five minutes),
//     Home (the status bar's help page), F10 (the chat) and Alt-D (the shell) and returns 0
//     for them, else returns the key's code. Ends the program with status 0 on F9.
//     `door_getch` calls it for every local key.
// - `sysop_dos_shell()`: what Alt-D does: saves the local screen, tells the caller that the
//     sysop has dropped to DOS, runs `shell_hook` or the command interpreter on the sysop's
//     terminal, puts back drive and directory and repaints both screens; when the door has
//     no terminal of the sysop's (a watcher's Alt-D), does nothing but log "shell-refused".
//     Returns nothing.
// - `sysop_chat()`: what F10 does: sysop (white) and caller (light cyan) type into one
//     conversation with word wrap at column 80 until the sysop's ESC, then both screens are
//     repainted; the idle and time limits do not run meanwhile. Returns nothing. Ends the
//     program with status 0 on lost carrier and on the sysop's F9.
// - `repaint_from_save(save)`: sends rows 1 to 23 of a 4,000-byte screen copy (made with
//     `vid_save(1, 1, 25, 80, save)`) to the caller and through the local terminal, in its
//     colours while `ansi_mode` is set. Returns nothing.
// - `kKeyAltD`, `kKeyF6`, `kKeyF7`, `kKeyF9`, `kKeyF10`, `kKeyHome`: the codes of the sysop
//     keys (256 + scan code), as `kbd_get_key` returns them.
#include "door/screen_save.h"
#include "door/sysop_chat.h"
#include "door/sysop_keys.h"
#include "door/sysop_read.h"

// ## Drop files
// - `read_door_sys()`, `read_dorinfo()`, `read_callinfo()`, `read_sfdoors()`,
//     `read_chain_txt()`, `read_tribbs_sys()`, `read_pcboard()`: the drop-file readers that
//     `door_init` calls for the configured BBS type: each fills `DoorInfo` from its file in
//     `drop_path` and returns with it closed. Ends the program with status 1, after one
//     message on the local console, when the file is missing, cannot be opened or ends early.
// - `file_exists(path)`: returns 1 when a file of that DOS path exists, else 0.
// - `strip_blanks(s)`: removes the leading and trailing blanks of s in place. Returns nothing.
#include "door/drop_files.h"

// ## Serial port and modem
// - `com_carrier()`: returns 1 while the caller's carrier is present (and always without a
//     serial port), else 0.
// - `com_putc(c)`: sends the low byte of c to the caller, after CTS (`cts_flow`), the caller's
//     XON (`xon_xoff_flow`; one that does not come within about two minutes is taken as
//     given) and an empty transmit register; nothing is shown locally. Returns c, or 0 when
//     the wait timed out (about two minutes) or there is no serial port, and nothing was sent.
// - `com_getc()`: returns the next byte the caller sent (0 to 255), or -1 when none is waiting.
// - `com_char_ready()`: returns 1 when a byte from the caller is waiting, else 0.
// - `com_set_dtr(on)`: raises (on not 0) or drops DTR. Returns nothing.
// - `xon_xoff_flow`, `cts_flow`: 1 (the default) to honour the caller's XON/XOFF and the
//     modem's CTS while sending.
// - `com_send_modem_string(s)`: sends a modem command: "~" pauses 500 ms, "^x" sends x - 64,
//     every byte sent is followed by 50 ms; nothing for a local caller. Returns nothing.
// - `door_hang_up()`: ends a remote caller's call: drops DTR and waits up to
//     `hangup_wait_seconds` for carrier to go, then, if the modem kept the call, sends
//     `hangup_string` and waits again. Returns nothing; the program goes on (a later key wait
//     ends it on the lost carrier).
// - `com_install(port)`, `com_remove()`, `com_set_port(rate, data_bits, parity, stop_bits)`:
//     what `door_init` and `door_exit_handler` do with the driver; `com_set_port` may change
//     the rate (up to 115,200) and line format (parity 0 none, 1 even, 2 odd) later.
#include "serial/com.h"

// ## Local screen and keyboard
// - `vid_put_cell(row, col, ch, attr)`, `vid_fill(top, left, bottom, right, ch, attr)`,
//     `vid_put_string(row, col, s)`: write cells straight into the local screen (nothing is
//     sent to the caller); cells outside the 25 x 80 screen are dropped.
// - `vid_save(top, left, bottom, right, buffer)`, `vid_restore(...)`: copy a rectangle's cells
//     (character, then attribute) to and from a buffer of rows x columns x 2 bytes.
// - `vid_set_cursor(row, col)`, `vid_cursor_row()`, `vid_cursor_col()`: move the local
//     cursor, and return its row and column.
// - `vid_hide_cursor()`, `vid_show_cursor()`: hide the local cursor, and show it again in
//     the shape it had.
// - `kbd_hit()`: returns 1 when a local key is waiting (leaving it there), else 0.
// - `kbd_get_key()`: waits for a local key, without the door's limits, and returns its code
//     (ASCII 1 to 255, or 256 + scan code); sysop keys are not carried out.
// - `win_open(top, left, bottom, right, attr, style)`: opens a text window on the local
//     screen only (the caller never sees it): saves what it covers, draws it (style 0 double
//     line, 1 single line, 2 no border; attr 0 draws nothing) and parks the hidden cursor at
//     its top left. Returns it as a `TextWindow *`, for `win_close`. Ends the program with
//     status 1 when there is no memory for it.
// - `win_close(w)`: gives back the cells a window covered and the cursor, frees it and
//     returns null; null is ignored.
// - `vid_box(top, left, bottom, right, single, attr)`, `vid_put_centered(row, col, s)`: a
//     single or double frame, and text centred on a column, on the local screen.
// - `vid_is_color()`: returns 1 in a colour video mode, 0 in modes 0, 2 and 7.
// - `ansi_local_puts(s)`: feeds s to the local ANSI terminal only (the caller sees nothing).
#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"

// Puts every global of the door library back to its load-time values (tests).
void door_reset_state();
