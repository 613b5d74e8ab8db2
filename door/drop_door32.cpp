// DOOR32.SYS (DOOR32): the drop file of today's BBS packages, which hand the caller over as
// an open socket or as standard input and output instead of a serial port. The reader takes
// the caller from the file and then asks the platform for the line the file names, as
// COM1's.
#include <cstdint>
#include <cstdio>

#include "door/door_info.h"
#include "door/drop_files.h"

namespace {

constexpr int kLines = 11;
constexpr int32_t kCommLocal = 0;
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
constexpr int32_t kDefaultRate = 38400;  // a package that writes 0 for a socket

}  // namespace

void door32_line_description(int32_t handle, char* text, size_t size) {
    // Packages that run their doors on standard input and output write 0, 1 or -1 for the
    // handle, and some leave a handle in the file that the door never inherited.
    if (handle == 0 || handle == 1 || handle == -1 || !pc::comm_handle_open(handle)) {
        std::snprintf(text, size, "stdio");
        return;
    }
    // The handle's bytes as they are, whatever the comm type: a package that writes 2
    // ("telnet") speaks telnet to the caller itself and hands the door a plain stream.
    std::snprintf(text, size, "fd:%ld", long(handle));
}

void read_door32_sys() {
    open_drop_file("DOOR32.SYS", "r");
    // Every line is read before anything is stored or asked for: a short file changes nothing.
    char lines[kLines][sizeof line_buf];
    for (int i = 0; i < kLines; ++i)
        std::snprintf(lines[i], sizeof lines[i], "%s", drop_line(i + 1));
    close_drop_file();

    const int32_t comm_type = decimal_value(lines[0]);
    const int32_t handle = decimal_value(lines[1]);
    const int32_t rate = decimal_value(lines[2]);
    copy_field(DoorInfo.user_name, lines[5]);
    copy_field(DoorInfo.alias_name, lines[6]);
    DoorInfo.security_level = int16_t(decimal_value(lines[7]));
    DoorInfo.minutes_allowed = int16_t(decimal_value(lines[8]));
    DoorInfo.ansi_mode = decimal_value(lines[9]) != 0;
    DoorInfo.node_number = int16_t(decimal_value(lines[10]));

    // Comm type 0, and any type this reader does not know, is a local door.
    if (comm_type != kCommSerial && comm_type != kCommTelnet) {
        drop_file_rate = rate;
        return;
    }
    char description[32];
    door32_line_description(handle, description, sizeof description);
    if (!pc::comm_attach_line(1, description)) {
        pc::dos_printf("\xfe ERROR: Unable to open the caller's line %s!\a\a\n", description);
        pc::dos_exit(1);
    }
    DoorInfo.com_port = 1;
    DoorInfo.baud_rate = rate != 0 ? rate : kDefaultRate;
}
