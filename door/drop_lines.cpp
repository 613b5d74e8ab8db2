// The six line-oriented drop files. Each reader takes its lines in order, by number, up to the
// last one it uses; the lines in between and anything after are read past or never read.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/door_info.h"
#include "door/drop_files.h"

namespace {

int16_t number16(const char* line) {
    return int16_t(decimal_value(line));
}

// The port of a line like COM2: the number after its first three characters, whatever they are.
int16_t port_after_three(const char* line) {
    return std::strlen(line) > 3 ? number16(line + 3) : int16_t(0);
}

bool equals(const char* line, const char* text) {
    return std::strcmp(line, text) == 0;
}

// Whether the drop file `name` exists in drop_path.
bool drop_file_exists(const char* name) {
    char path[sizeof path_buf];
    std::snprintf(path, sizeof path, "%s%s", DoorInfo.drop_path, name);
    return file_exists(path) != 0;
}

}  // namespace

const char* dorinfo_name(int node) {
    static char name[sizeof "DORINFO32767.DEF"];
    if (node > 1 && node <= INT16_MAX) {
        std::snprintf(name, sizeof name, "DORINFO%d.DEF", node);
        if (drop_file_exists(name)) return name;
        if (node >= 10) {
            std::snprintf(name, sizeof name, "DORINFO%X.DEF", unsigned(node));
            if (drop_file_exists(name)) return name;
        }
        // The other lettering: 0 for node 10, then A for node 11 up to Z for node 36.
        if (node >= 10 && node <= 36) {
            std::snprintf(name, sizeof name, "DORINFO%c.DEF", node == 10 ? '0' : 'A' + (node - 11));
            if (drop_file_exists(name)) return name;
        }
    }
    return "DORINFO1.DEF";
}

void read_door_sys() {
    open_drop_file("DOOR.SYS", "r");
    DoorInfo.com_port = port_after_three(drop_line(1));
    int32_t rate = decimal_value(drop_line(2));
    DoorInfo.baud_rate = DoorInfo.com_port == 0 ? 0 : rate;  // COM0: is a local call
    drop_file_rate = rate;
    DoorInfo.node_number = number16(drop_line(4));
    copy_field(DoorInfo.user_name, drop_line(10));
    copy_field(DoorInfo.user_city, drop_line(11));
    copy_field(DoorInfo.user_phone, drop_line(12));
    DoorInfo.security_level = number16(drop_line(15));
    DoorInfo.minutes_allowed = number16(drop_line(19));
    DoorInfo.ansi_mode = equals(drop_line(20), "GR");
    copy_field(DoorInfo.alias_name, drop_line(36));
    close_drop_file();
}

void read_dorinfo() {
    open_drop_file(drop_file_named ? drop_file_named : dorinfo_name(DoorInfo.node_number), "r");
    DoorInfo.com_port = port_after_three(drop_line(4));
    DoorInfo.baud_rate = decimal_value(drop_line(5));
    // First name, a blank, last name, then cut to the field.
    char full_name[2 * sizeof line_buf];
    std::strcpy(full_name, drop_line(7));
    std::strcat(full_name, " ");
    std::strcat(full_name, drop_line(8));
    copy_field(DoorInfo.user_name, full_name);
    copy_field(DoorInfo.user_city, drop_line(9));
    // 1 is ANSI in most writers' numbering, 2 in RBBS's own.
    const char* graphics = drop_line(10);
    DoorInfo.ansi_mode = equals(graphics, "1") || equals(graphics, "2");
    DoorInfo.security_level = number16(drop_line(11));
    DoorInfo.minutes_allowed = number16(drop_line(12));
    std::strcpy(DoorInfo.alias_name, DoorInfo.user_name);
    close_drop_file();
}

void read_callinfo() {
    // Connect-rate codes of line 2; 7 is written for any rate not listed (telnet included).
    struct RateCode {
        int32_t code;
        int32_t rate;
    };
    static constexpr RateCode kRateCodes[] = {{0, 2400},  {1, 300}, {2, 1200},  {3, 9600},
                                              {4, 19200}, {5, 0},   {6, 38400}, {7, 115200}};
    open_drop_file("CALLINFO.BBS", "r");
    copy_field(DoorInfo.user_name, drop_line(1));
    int32_t code = decimal_value(drop_line(2));
    for (const RateCode& entry : kRateCodes)
        if (entry.code == code) DoorInfo.baud_rate = entry.rate;
    copy_field(DoorInfo.user_city, drop_line(3));
    DoorInfo.security_level = number16(drop_line(4));
    DoorInfo.minutes_allowed = number16(drop_line(5));
    DoorInfo.ansi_mode = equals(drop_line(6), "COLOR");
    copy_field(DoorInfo.user_phone, drop_line(17));
    DoorInfo.com_port = port_after_three(drop_line(29));
    if (equals(drop_line(33), "MNP/ARQ Connection")) DoorInfo.error_correcting = 1;
    DoorInfo.node_number = number16(drop_line(35));
    std::strcpy(DoorInfo.alias_name, DoorInfo.user_name);
    close_drop_file();
}

void read_sfdoors() {
    open_drop_file("SFDOORS.DAT", "r");
    copy_field(DoorInfo.user_name, drop_line(2));
    DoorInfo.baud_rate = decimal_value(drop_line(5));
    DoorInfo.com_port = number16(drop_line(6));
    DoorInfo.minutes_allowed = number16(drop_line(7));
    DoorInfo.ansi_mode = equals(drop_line(10), "TRUE");
    DoorInfo.security_level = number16(drop_line(11));
    if (equals(drop_line(21), "TRUE")) DoorInfo.error_correcting = 1;
    DoorInfo.node_number = number16(drop_line(24));
    std::strcpy(DoorInfo.alias_name, DoorInfo.user_name);
    close_drop_file();
}

void read_chain_txt() {
    open_drop_file("CHAIN.TXT", "r");
    copy_field(DoorInfo.alias_name, drop_line(2));
    copy_field(DoorInfo.user_name, drop_line(3));
    DoorInfo.security_level = number16(drop_line(11));
    DoorInfo.ansi_mode = equals(drop_line(14), "1");
    // Seconds left, in 32 bits: a long allowance must not wrap into a negative one.
    int32_t minutes = decimal_value(drop_line(16)) / 60;
    if (minutes > INT16_MAX) minutes = INT16_MAX;
    if (minutes < INT16_MIN) minutes = INT16_MIN;
    DoorInfo.minutes_allowed = int16_t(minutes);
    DoorInfo.baud_rate = decimal_value(drop_line(20));
    DoorInfo.com_port = number16(drop_line(21));
    close_drop_file();
}

void read_tribbs_sys() {
    open_drop_file("TRIBBS.SYS", "r");
    copy_field(DoorInfo.user_name, drop_line(2));
    DoorInfo.security_level = number16(drop_line(4));
    DoorInfo.ansi_mode = equals(drop_line(6), "Y");
    DoorInfo.minutes_allowed = number16(drop_line(7));
    copy_field(DoorInfo.user_phone, drop_line(8));
    DoorInfo.node_number = number16(drop_line(11));
    DoorInfo.com_port = number16(drop_line(12));
    DoorInfo.baud_rate = decimal_value(drop_line(13));
    if (equals(drop_line(16), "Y")) DoorInfo.error_correcting = 1;
    copy_field(DoorInfo.alias_name, drop_line(19));
    close_drop_file();
}
