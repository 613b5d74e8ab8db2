// A small door built on the door library: greets the caller by first name, shows a bulletin
// they can stop, asks a question and answers in colour.
#include <cstdio>
#include <cstring>

#include "door/door.h"

int app_main() {
    door_init();
    std::snprintf(DoorInfo.program_name, sizeof DoorInfo.program_name, "Greeter 1.0");
    door_clear_screen();

    door_set_color(14, 0);
    door_printf("Hello, %s!\n\n", DoorInfo.first_name);

    door_set_color(7, 0);
    door_display_file_breakable("BULLETIN.TXT");

    door_set_color(11, 0);
    door_puts("\nWhat is your favourite colour? ");
    char answer[41];
    door_gets(answer, sizeof answer);

    door_set_color(std::strlen(answer) % 2 ? 13 : 10, 0);
    door_printf("%s is a fine colour, %s. Press any key...", answer[0] ? answer : "None",
                DoorInfo.first_name);
    door_getch();
    return 0;
}
