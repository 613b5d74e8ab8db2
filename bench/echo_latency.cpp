// Benchmark door: reads the caller's lines with door_gets (which echoes every key) until a
// line "q". bench/run times each key's echo, and lets this door idle in door_getch for the
// idle and many-node figures.
#include <cstring>

#include "door/door.h"

int app_main() {
    door_init();
    door_puts("READY\n");
    char line[81];
    for (;;) {
        door_gets(line, sizeof line);
        if (std::strcmp(line, "q") == 0) break;
    }
    door_puts("BYE\n");
    return 0;
}
