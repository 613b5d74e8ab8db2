#include "door/door_status.h"

#include <cstdio>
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

// Writes the text formatted in line_buf at (row, col), cut at column 80 of that row so that a
// long name never runs into the next row or off the screen.
void status_text(int row, int col, const char* text) {
    if (col < 1) col = 1;
    int room = 80 - col + 1;
    if (room <= 0) return;
    if (text != line_buf) std::snprintf(line_buf, sizeof line_buf, "%s", text);
    if (int(std::strlen(line_buf)) > room) line_buf[room] = '\0';
    vid_put_string(row, col, line_buf);
}

void normal_page() {
    status_text(24, 2, DoorInfo.user_name);
    status_text(24, 40 - int(std::strlen(DoorInfo.program_name)) / 2, DoorInfo.program_name);
    std::snprintf(line_buf, sizeof line_buf, "Time On  : %3d", door_time_on());
    status_text(24, 66, line_buf);
    std::snprintf(line_buf, sizeof line_buf, "Security Level: %d", DoorInfo.security_level);
    status_text(25, 2, line_buf);
    status_text(25, 33, "[HOME] For Help");
    if (DoorInfo.baud_rate != 0)
        std::snprintf(line_buf, sizeof line_buf, "(%ld)", long(DoorInfo.baud_rate));
    else
        std::snprintf(line_buf, sizeof line_buf, "(LOCAL)");
    status_text(25, 55 - int(std::strlen(line_buf)) / 2, line_buf);
    std::snprintf(line_buf, sizeof line_buf, "Time Left: %3d", door_time_left());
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
