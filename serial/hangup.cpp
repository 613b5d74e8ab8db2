// The modem hang-up: drop DTR and wait for carrier to go; if the modem keeps the call, send it
// the hang-up string and wait again.
#include "serial/com.h"
#include "serial/door_info_record.h"

namespace {

constexpr unsigned kTildePauseMs = 500;
constexpr unsigned kStepPauseMs = 50;

// A local caller, or a remote one whose port is outside COM1..COM4 (no driver): there is no
// modem to command and no line to drop, so nothing is sent and nobody waits.
bool no_modem() {
    return DoorInfo.baud_rate == 0 || uart_base == 0;
}

// Waits until carrier drops or hangup_wait_seconds pass on the runtime's tick clock, which
// counts on across midnight.
void wait_for_carrier_loss() {
    const int32_t start = pc::runtime_clock();
    for (;;) {
        const int32_t elapsed = pc::runtime_clock() - start;
        const double seconds = double(elapsed) / DoorInfo.ticks_per_second;
        if (seconds >= DoorInfo.hangup_wait_seconds) return;
        if (com_carrier() == 0) return;
    }
}

}  // namespace

void com_send_modem_string(const char* s) {
    if (no_modem()) return;
    for (; *s != '\0'; ++s) {
        if (*s == '~') {
            pc::delay(kTildePauseMs);
            continue;
        }
        if (*s == '^') {
            if (s[1] != '\0') {
                ++s;
                com_putc(int16_t(uint8_t(uint8_t(*s) - 64)));
            }
        } else {
            com_putc(int16_t(uint8_t(*s)));
        }
        pc::delay(kStepPauseMs);
    }
}

void door_hang_up() {
    if (no_modem()) return;
    if (com_carrier() == 0) return;
    com_set_dtr(0);
    wait_for_carrier_loss();
    com_set_dtr(1);
    if (com_carrier() == 0) return;
    com_send_modem_string(DoorInfo.hangup_string);
    wait_for_carrier_loss();
}
