// A door for the fault tests: the caller's keys choose what it does, so that a test can hang
// up, flood or signal it at a known point. An exit routine registered before door_init runs
// after door_exit_handler and appends one line to the file named by $FAULT_TRACE, saying
// whether the serial driver was removed by then: each line is one run of the exit routines.
//   'o'  1,000 numbered lines of output, then OUTPUT-END
//   'p'  the paged display of SHOW.TXT (in the current directory)
//   'h'  door_hang_up
//   'c'  the sysop chat, as F10 starts it
//   's'  the DOS shell, as Alt-D starts it
//   'f'  flood mode: numbered lines of output, up to 64 of the caller's bytes taken after
//        each, until the caller sends kFloodEnd; then the text of flood_report()
//   'q'  BYE and the end
// (the mark holds none of these keys). Every other key is answered with its code in brackets.
// $FAULT_BUSY_SECONDS keeps it busy that long before door_init, as a door reading a large
// drop file is: calling into the PC, never looking at the carrier.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "door/door.h"

namespace {

constexpr std::string_view kFloodEnd = "\x01<END-OF-FLOOD 7239>\x01";

void trace_exit() {
    const char* path = std::getenv("FAULT_TRACE");
    if (path == nullptr) return;
    if (std::FILE* trace = std::fopen(path, "a")) {
        std::fprintf(trace, "exit com_installed=%d\n", int(DoorInfo.com_installed));
        std::fclose(trace);
    }
}

// What the door says once a flood is over: every printable character, in colour, and the
// cursor moved, so that a test sees the whole of the door's output road working.
void flood_report() {
    door_set_color(15, 1);
    door_puts("\nFLOOD-OVER\n");
    door_set_color(7, 0);
    for (int c = ' '; c <= '~'; ++c)
        door_putch(c);
    door_puts("\n");
    door_goto_xy(5, 10);
    door_puts("AFTER\n");
}

void flood() {
    char tail[kFloodEnd.size()] = {};
    for (long line = 0;; ++line) {
        door_printf("flood line %06ld\n", line);
        for (int taken = 0; taken < 64 && door_key_pressed(); ++taken) {
            const int key = door_getch();
            std::memmove(tail, tail + 1, sizeof tail - 1);
            tail[sizeof tail - 1] = char(key);
            if (std::string_view(tail, sizeof tail) == kFloodEnd) {
                flood_report();
                return;
            }
        }
    }
}

}  // namespace

int app_main() {
    pc::dos_atexit(trace_exit);
    if (const char* busy = std::getenv("FAULT_BUSY_SECONDS")) {
        const int32_t until = pc::runtime_clock() + int32_t(std::atoi(busy) * 18.2);
        while (pc::runtime_clock() < until) {
        }
    }
    door_init();
    std::strcpy(DoorInfo.program_name, "Fault door");
    door_puts("READY\n");
    for (;;) {
        const int key = door_getch();
        switch (key) {
            case 'q':
                door_puts("BYE\n");
                return 0;
            case 'o':
                for (int i = 0; i < 1000; ++i)
                    door_printf("output line %04d .........................................\n", i);
                door_puts("OUTPUT-END\n");
                break;
            case 'p':
                door_display_file("SHOW.TXT");
                door_puts("DISPLAY-END\n");
                break;
            case 'h':
                door_hang_up();
                door_puts("HUNG-UP\n");
                break;
            case 'f':
                flood();
                break;
            case 'c':
                sysop_chat();
                door_puts("CHAT-END\n");
                break;
            case 's':
                sysop_dos_shell();
                door_puts("SHELL-END\n");
                break;
            default:
                door_printf("[%d]", key);
                break;
        }
    }
}
