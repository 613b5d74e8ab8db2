// BIOS keyboard services (INT 16h) on the machine's keystroke buffer.
#include "pc/keyboard.h"
#include "pc/machine_state.h"

namespace pc {

bool bios_key_ready(uint16_t* key) {
    Machine::State& s = call_state();
    if (s.keyboard.ready(key)) return true;
    s.poll_found_nothing();
    return false;
}

uint16_t bios_read_key() {
    for (;;) {
        Machine::State& s = call_state();
        uint16_t key = 0;
        if (s.keyboard.take(key)) return key;
        // Waiting for a key is a poll that finds nothing: the machine idles until one comes.
        s.poll_found_nothing();
    }
}

}  // namespace pc
