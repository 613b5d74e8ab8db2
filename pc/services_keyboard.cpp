// BIOS keyboard services (INT 16h) on the machine's keystroke buffer.
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace pc {

bool bios_key_ready(uint16_t* key) {
    Machine& machine = Machine::current();
    machine.boundary();
    if (machine.keyboard().ready(key)) return true;
    machine.poll_found_nothing();
    return false;
}

uint16_t bios_read_key() {
    Machine& machine = Machine::current();
    for (;;) {
        machine.boundary();
        uint16_t key = 0;
        if (machine.keyboard().take(key)) return key;
        // Waiting for a key is a poll that finds nothing: the machine idles until one comes.
        machine.poll_found_nothing();
    }
}

}  // namespace pc
