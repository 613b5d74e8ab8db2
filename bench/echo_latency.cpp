// Benchmark door: echoes every key of the caller with door_putch until 'q'. echo_latency.py
// runs it on a loopback tcp: line and times each key's echo.
#include "door/door.h"

int app_main() {
    door_init();
    door_puts("READY\n");
    for (;;) {
        const int key = door_getch();
        if (key == 'q') break;
        door_putch(key);
    }
    return 0;
}
