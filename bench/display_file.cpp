// Benchmark door: shows ART.ANS from its directory with door_display_file, then writes DONE
// and ends. The caller answers N (nonstop) at the first prompt, so the rest of the file runs
// without a pause.
#include "door/door.h"

int app_main() {
    door_init();
    door_puts("START\n");
    door_display_file("ART.ANS");
    door_puts("\nDONE\n");
    return 0;
}
