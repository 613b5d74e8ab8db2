#include "door/door_log.h"

#include <cstdio>

#include "door/door_info.h"
#include "door/door_status.h"
#include "serial/com.h"

const char* door_end_how = nullptr;

void door_log_reset_state() {
    door_end_how = nullptr;
}

void door_log_start(const char* bbs_type) {
    char node[8];
    char line[12];
    char rate[12];
    std::snprintf(node, sizeof node, "%d", DoorInfo.node_number);
    std::snprintf(line, sizeof line, "COM%d", DoorInfo.com_port);
    std::snprintf(rate, sizeof rate, "%ld", long(DoorInfo.baud_rate));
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
    std::snprintf(allowed, sizeof allowed, "%d", DoorInfo.minutes_allowed);
    const pc::EventField fields[] = {{"action", action}, {"allowed", allowed}};
    pc::dos_log_event("sysop", fields, with_allowed ? 2 : 1);
}

void door_log_end() {
    const char* how = door_end_how;
    if (how == nullptr && DoorInfo.baud_rate != 0 && !com_carrier()) how = "lost-carrier";
    char minutes[12];
    std::snprintf(minutes, sizeof minutes, "%d", door_time_on());
    const pc::EventField fields[] = {{"how", how}, {"minutes", minutes}};
    if (how != nullptr)
        pc::dos_log_event("end", fields, 2);
    else
        pc::dos_log_event("end", fields + 1, 1);
}
