// Door input: the key wait with the door's limits, line input and the key test.
#include "console/ansi.h"
#include "console/keyboard.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_log.h"
#include "door/door_status.h"
#include "door/sysop_read.h"
#include "serial/com.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kIdleMinute = 60;
constexpr int kIdleMinutesAllowed = 3;

// The state of one key wait.
struct KeyWait {
    int32_t reference;  // seconds of the day when the wait (or its last idle minute) began
    int idle_minutes;
};

void start_wait(KeyWait& wait) {
    wait.reference = door_seconds_of_day();
    door_status_line();
    wait.idle_minutes = 0;
}

[[noreturn]] void end_door(const char* how, const char* message) {
    door_end_how = how;
    door_set_color(14, 0);
    door_printf("%s", message);
    pc::delay(1000);
    pc::dos_exit(0);
}

// One pass of the wait while nothing is waiting: the idle minutes and the caller's time.
void poll_pass(KeyWait& wait) {
    int32_t now = door_seconds_of_day();
    if (now < wait.reference) now += kSecondsPerDay;
    if (now - wait.reference > kIdleMinute) {
        door_status_line();
        wait.reference = door_seconds_of_day();
        if (++wait.idle_minutes == kIdleMinutesAllowed)
            end_door("inactivity", "\nKeyboard input time has expired!\n");
    }
    if (door_time_left() < 1) end_door("time-limit", "\nSorry, your time has expired!\n");
}

}  // namespace

int door_getch() {
    KeyWait wait;
    for (;;) {
        start_wait(wait);
        if (DoorInfo.baud_rate == 0) {
            while (!kbd_hit())
                poll_pass(wait);
        } else {
            while (!kbd_hit() && !com_char_ready()) {
                if (!com_carrier()) pc::dos_exit(0);
                poll_pass(wait);
            }
            if (!kbd_hit()) return com_getc();
        }
        int key = sysop_read_key();
        if (key != 0) return key;
    }
}

char* door_gets(char* buf, size_t capacity) {
    if (capacity == 0) return buf;
    buf[0] = '\0';
    size_t length = 0;
    for (;;) {
        int c = door_getch();
        // Backspace (8), and DEL (127), which today's terminals send for the backspace key.
        if (c == 8 || c == 127) {
            if (length > 0) {
                buf[--length] = '\0';
                door_printf("\b \b");
            }
        } else if (c == 13) {
            door_putch(10);
            return buf;
        } else if (length + 1 < capacity) {
            string_append_char(buf, char(c));
            ++length;
            door_putch(c);
        }
    }
}

int door_key_pressed() {
    if (kbd_hit()) return 1;
    if (DoorInfo.baud_rate == 0) return 0;
    return com_char_ready() ? 1 : 0;
}
