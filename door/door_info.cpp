#include "door/door_info.h"
#include "door/drop_files.h"

namespace {

constexpr DoorInfoRecord kInitialDoorInfo = {
    .user_name = "",
    .first_name = "",
    .program_name = "",
    .user_city = "",
    .user_phone = "",
    .config_line3 = "",
    .config_line4 = "",
    .alias_name = "",
    .ansi_mode = 1,
    .security_level = 0,
    .minutes_allowed = 60,
    .node_number = 1,
    .error_correcting = 0,
    .baud_rate = 0,
    .locked_baud = 0,
    .shell_hook = nullptr,
    .irq_override = 0,
    .drop_path = "",
    .com_installed = 0,
    .status_enabled = 1,
    .status_help = 0,
    .in_chat = 0,
    .ticks_per_second = 18.2,
    .hangup_wait_seconds = 10.0f,
    .hangup_string = "~~~+++~~~ATH0^M",
    .entry_time = {0, 0, 0},
    .com_port = 0,
};

}  // namespace

DoorInfoRecord DoorInfo = kInitialDoorInfo;
pc::DosFile* drop_file = nullptr;
char line_buf[256];
char path_buf[256];

void door_info_reset() {
    DoorInfo = kInitialDoorInfo;
    drop_file = nullptr;
    line_buf[0] = '\0';
    path_buf[0] = '\0';
    dorinfo_naming = -1;
    drop_file_named = nullptr;
}
