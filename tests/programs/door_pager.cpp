// A small door for the end-to-end tests of the paged display: shows ZELQUIN.ANS from the
// current directory with door_display_file_breakable, then waits for a key and ends.
#include <cstdio>

#include "door/door.h"

int app_main() {
    door_init();
    std::snprintf(DoorInfo.program_name, sizeof DoorInfo.program_name, "Door Pager");
    door_clear_screen();
    door_display_file_breakable("ZELQUIN.ANS");
    door_set_color(3, 0);
    door_puts("Press any key to leave the pager...");
    door_getch();
    return 0;
}
