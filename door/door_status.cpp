// The status bar on the sysop's screen (the caller's page and the help page) and the time
// accounting it shows.
#include "door/door_status.h"

#include <cstring>

#include "console/video.h"
#include "door/door_info.h"

namespace {

constexpr uint8_t kStatusAttr = 0x70;  // black on light grey
constexpr int kSecondsPerDay = 86400;

// The seconds of the day come back to the entry time every 24 hours: time on counts the days
// it has seen pass (the seconds since entry going back), so that an allowance of a day or
// more runs out too. The door reads its time at every pass of a wait.
int32_t last_elapsed = 0;
int32_t days_on = 0;

// Writes the text (or the one built in line_buf) at (row, col), cut at column 80 of that row so
// that a long name never runs into the next row or off the screen.
void status_text(int row, int col, const char* text) {
    if (col < 1) col = 1;
    const int room = 80 - col + 1;
    if (room <= 0) return;
    const size_t length = strnlen(text, size_t(room));
    if (text != line_buf) std::memcpy(line_buf, text, length);
    line_buf[length] = '\0';
    vid_put_string(row, col, line_buf);
}

// The status texts are built in place, as printf's "%s" and "%*ld" would build them, without
// the formatter's cost on every redraw.
char* put_text(char* at, const char* text) {
    const size_t length = std::strlen(text);
    std::memcpy(at, text, length + 1);
    return at + length;
}

// A number in decimal, right-aligned in `width` characters.
char* put_number(char* at, long value, int width) {
    char digits[24];
    int count = 0;
    unsigned long magnitude = value < 0 ? 0ul - (unsigned long)(value) : (unsigned long)(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';
    for (int pad = width - count; pad > 0; --pad)
        *at++ = ' ';
    while (count > 0)
        *at++ = digits[--count];
    *at = '\0';
    return at;
}

void normal_page() {
    status_text(24, 2, DoorInfo.user_name);
    status_text(24, 40 - int(std::strlen(DoorInfo.program_name)) / 2, DoorInfo.program_name);
    put_number(put_text(line_buf, "Time On  : "), door_time_on(), 3);
    status_text(24, 66, line_buf);
    put_number(put_text(line_buf, "Security Level: "), DoorInfo.security_level, 0);
    status_text(25, 2, line_buf);
    status_text(25, 33, "[HOME] For Help");
    if (DoorInfo.baud_rate != 0)
        put_text(put_number(put_text(line_buf, "("), long(DoorInfo.baud_rate), 0), ")");
    else
        put_text(line_buf, "(LOCAL)");
    status_text(25, 55 - int(std::strlen(line_buf)) / 2, line_buf);
    put_number(put_text(line_buf, "Time Left: "), door_time_left(), 3);
    status_text(25, 66, line_buf);
}

void help_page() {
    status_text(24, 2, "[F6] Take 5 Minutes");
    status_text(24, 30, "[ALT]+[D] Drop To DOS");
    status_text(24, 65, "[F9] Quit Door");
    status_text(25, 2, "[F7] Give 5 Minutes");
    status_text(25, 30, "[F10] Chat Mode");
}

}  // namespace

int32_t door_seconds_of_day() {
    pc::DosTime now = pc::dos_get_time();
    return int32_t(now.hour) * 3600 + int32_t(now.minute) * 60 + int32_t(now.second);
}

void door_status_line() {
    if (DoorInfo.status_enabled == 0) return;
    vid_hide_cursor();
    int col = vid_cursor_col();
    int row = vid_cursor_row();
    vid_fill(24, 1, 25, 80, ' ', kStatusAttr);
    if (DoorInfo.status_help == 0)
        normal_page();
    else
        help_page();
    vid_set_cursor(row, col);
    vid_show_cursor();
}

int door_time_on() {
    const EntryTime& entry = DoorInfo.entry_time;
    int32_t start = int32_t(entry.hour) * 3600 + int32_t(entry.minute) * 60 + entry.second;
    int32_t now = door_seconds_of_day();
    if (now < start) now += kSecondsPerDay;
    const int32_t elapsed = now - start;
    if (elapsed < last_elapsed) ++days_on;
    last_elapsed = elapsed;
    return int((days_on * kSecondsPerDay + elapsed) / 60);
}

void door_status_reset_state() {
    last_elapsed = 0;
    days_on = 0;
}

int door_time_left() {
    return DoorInfo.minutes_allowed - door_time_on();
}
