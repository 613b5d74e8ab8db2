// Benchmark door: sends ART.ANS to the caller the way door_display_file does (byte by byte
// from a text-mode file, a line feed as LF CR), but only down the line: nothing reaches the
// local terminal. Against display_file it shows what the local side costs.
#include "door/door.h"

int app_main() {
    door_init();
    door_puts("START\n");
    pc::DosFile* file = pc::dos_fopen("ART.ANS", "r");
    if (file != nullptr) {
        while (!pc::dos_feof(file)) {
            const int c = pc::dos_fgetc(file);
            if (c < 0) continue;
            com_putc(int16_t(c));
            if (c == '\n') com_putc('\r');
        }
        pc::dos_fclose(file);
    }
    door_puts("\nDONE\n");
    return 0;
}
