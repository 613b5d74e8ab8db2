// The local keyboard: INT 16h keystroke status and read.
#include "console/keyboard.h"

#include "pc/pc.h"

int kbd_hit() {
    return pc::bios_key_ready() ? 1 : 0;
}

int kbd_get_key() {
    while (!pc::bios_key_ready()) {
    }
    const uint16_t key = pc::bios_read_key();
    const int ascii = key & 0xFF;
    return ascii != 0 ? ascii : 256 + (key >> 8);
}
