// A door for the end-to-end tests of the lines: a greeting with a colour change, then every
// key from the caller answered with its code, until 'q'. 'b' sends a burst of numbered lines
// (to see flow control hold and resume it), 'f' sends the byte 0xFF, 'h' hangs up.
#include <cstring>

#include "door/door.h"

int app_main() {
    door_init();
    std::strcpy(DoorInfo.program_name, "Line echo");
    door_puts("READY\n");
    door_set_color(14, 1);
    door_puts("colour");
    door_set_color(7, 0);
    door_puts("\n");
    for (;;) {
        const int key = door_getch();
        if (key == 'q') break;
        if (key == 'h') door_hang_up();
        if (key == 'f') {
            door_putch(0xFF);
            continue;
        }
        if (key == 'b') {
            for (int i = 0; i < 2000; ++i)
                door_printf("burst line %04d\n", i);
            door_puts("END\n");
            continue;
        }
        door_printf("[%d]", key);
    }
    door_puts("BYE\n");
    return 0;
}
