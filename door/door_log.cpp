// The door's events for the platform's log: its start, the sysop's actions and its end.
#include "door/door_log.h"

#include <charconv>
#include <cstring>

#include "door/door_info.h"
#include "door/door_status.h"
#include "serial/com.h"

const char* door_end_how = nullptr;

void door_log_reset_state() {
    door_end_how = nullptr;
}

namespace {

// A number in decimal as "%d" and "%ld" write it, after the text already in field; every
// field is sized for the widest number it takes.
template <size_t N>
void put_decimal(char (&field)[N], const char* before, long value) {
    const size_t length = std::strlen(before);
    std::memcpy(field, before, length);
    *std::to_chars(field + length, field + N - 1, value).ptr = '\0';
}

}  // namespace

void door_log_start(const char* bbs_type) {
    char node[8];
    char line[12];
    char rate[12];
    put_decimal(node, "", DoorInfo.node_number);
    put_decimal(line, "COM", DoorInfo.com_port);
    put_decimal(rate, "", long(DoorInfo.baud_rate));
    const pc::EventField fields[] = {
        {"node", node},
        {"bbs", bbs_type},
        {"caller", DoorInfo.user_name},
        {"line", DoorInfo.baud_rate != 0 ? line : "LOCAL"},
        {"rate", rate},
    };
    pc::dos_log_event("start", fields, DoorInfo.baud_rate != 0 ? 5 : 4);
}

void door_log_sysop(const char* action, bool with_allowed) {
    char allowed[8];
    put_decimal(allowed, "", DoorInfo.minutes_allowed);
    const pc::EventField fields[] = {{"action", action}, {"allowed", allowed}};
    pc::dos_log_event("sysop", fields, with_allowed ? 2 : 1);
}

void door_log_end() {
    const char* how = door_end_how;
    if (how == nullptr && DoorInfo.baud_rate != 0 && !com_carrier()) how = "lost-carrier";
    char minutes[12];
    put_decimal(minutes, "", door_time_on());
    const pc::EventField fields[] = {{"how", how}, {"minutes", minutes}};
    if (how != nullptr)
        pc::dos_log_event("end", fields, 2);
    else
        pc::dos_log_event("end", fields + 1, 1);
}
