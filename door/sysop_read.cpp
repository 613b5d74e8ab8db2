// The local key as the door reads it: a sysop key carried out, F10 opening the chat.
#include "door/sysop_read.h"

#include "console/keyboard.h"
#include "door/sysop_chat.h"
#include "door/sysop_keys.h"

int sysop_read_key() {
    const int key = sysop_command(kbd_get_key());
    if (key != kKeyF10) return key;
    sysop_chat();
    return 0;
}
