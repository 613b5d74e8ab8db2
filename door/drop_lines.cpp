// The six line-oriented drop files. Each reader takes its lines in order, by number, up to the
// last one it uses; the lines in between and anything after are read past or never read.
#include <algorithm>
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

// The three namings of the RBBS files of nodes 2 on, by the suffix after "DORINFO".
enum { kDecimal, kHexadecimal, kLettered, kNamings };
const char* const kNamingNames[kNamings] = {"decimal", "hex", "letters"};

constexpr int kMostFiles = 256;  // DORINFO files of a shared folder weighed at most
constexpr int kSuffixSize = 12;  // a suffix and its NUL: any int in hexadecimal fits

// The node a suffix (upper case) names in a naming, 0 when it names none there.
int suffix_node(const char* suffix, int naming) {
    const std::size_t length = std::strlen(suffix);
    if (length == 0 || suffix[0] == '0') {
        return naming == kLettered && std::strcmp(suffix, "0") == 0 ? 10 : 0;
    }
    if (naming == kLettered) {
        if (length != 1) return 0;
        if (suffix[0] >= '2' && suffix[0] <= '9') return suffix[0] - '0';
        return suffix[0] >= 'A' && suffix[0] <= 'Z' ? 11 + (suffix[0] - 'A') : 0;
    }
    const int base = naming == kDecimal ? 10 : 16;
    if (length > (naming == kDecimal ? 5u : 4u)) return 0;
    int node = 0;
    for (const char* c = suffix; *c; ++c) {
        int digit = -1;
        if (*c >= '0' && *c <= '9') digit = *c - '0';
        if (base == 16 && *c >= 'A' && *c <= 'F') digit = 10 + (*c - 'A');
        if (digit < 0) return 0;
        node = node * base + digit;
    }
    return node >= 2 && node <= INT16_MAX ? node : 0;
}

// The suffix of node's file in a naming, empty when the naming has none for it.
void node_suffix(int node, int naming, char (&suffix)[kSuffixSize]) {
    suffix[0] = '\0';
    if (node < 10 || naming == kDecimal)
        std::snprintf(suffix, sizeof suffix, "%d", node);
    else if (naming == kHexadecimal)
        std::snprintf(suffix, sizeof suffix, "%X", unsigned(node));
    else if (node <= 36)
        std::snprintf(suffix, sizeof suffix, "%c", node == 10 ? '0' : 'A' + (node - 11));
}

// The suffix of a file named DORINFO<suffix>.DEF, upper case, or false for any other name.
bool dorinfo_suffix(const char* name, char (&suffix)[kSuffixSize]) {
    const std::size_t length = std::strlen(name);
    if (length < sizeof "DORINFO.DEF" || length - (sizeof "DORINFO.DEF" - 1) >= sizeof suffix)
        return false;
    const std::size_t size = length - (sizeof "DORINFO.DEF" - 1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = name[7 + i];
        suffix[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    suffix[size] = '\0';
    return true;
}

[[noreturn]] void dorinfo_refused(const char* text) {
    pc::dos_printf("\xfe ERROR: %s!\a\a\n", text);
    pc::dos_exit(1);
}

}  // namespace

int dorinfo_naming = -1;

bool dorinfo_set_naming(const char* name) {
    for (int naming = 0; naming < kNamings; ++naming) {
        if (std::strcmp(name, kNamingNames[naming]) == 0) {
            dorinfo_naming = naming;
            return true;
        }
    }
    return false;
}

const char* dorinfo_name(int node) {
    static char name[sizeof "DORINFO.DEF" + kSuffixSize];
    if (node <= 1 || node > INT16_MAX) return "DORINFO1.DEF";

    // The other nodes' files beside this node's: every DORINFO file that names a node in one
    // naming or another, DORINFO1.DEF aside.
    static char found[kMostFiles][pc::kDosFoundName];
    char pattern[sizeof path_buf];
    std::snprintf(pattern, sizeof pattern, "%sDORINFO*.DEF", DoorInfo.drop_path);
    const int count = std::min(pc::dos_find_files(pattern, found, kMostFiles), kMostFiles);
    static char beside[kMostFiles][kSuffixSize];
    int others = 0;
    for (int i = 0; i < count; ++i) {
        char suffix[kSuffixSize];
        if (!dorinfo_suffix(found[i], suffix) || std::strcmp(suffix, "1") == 0) continue;
        bool names_a_node = false;
        for (int naming = 0; naming < kNamings; ++naming)
            names_a_node = names_a_node || suffix_node(suffix, naming) != 0;
        if (names_a_node) std::memcpy(beside[others++], suffix, sizeof suffix);
    }

    // The namings that fit: the host's own, else each in which every file beside names a
    // node (all three when none does).
    bool fits[kNamings] = {};
    int fitting = 0;
    for (int naming = 0; naming < kNamings; ++naming) {
        fits[naming] = dorinfo_naming < 0 || dorinfo_naming == naming;
        for (int i = 0; fits[naming] && dorinfo_naming < 0 && i < others; ++i)
            fits[naming] = suffix_node(beside[i], naming) != 0;
        fitting += fits[naming];
    }
    if (fitting == 0) {
        for (bool& fit : fits)
            fit = true;
    }

    // This node's file in each naming that fits, where there is one.
    char candidates[kNamings][kSuffixSize];
    int found_count = 0;
    for (int naming = 0; naming < kNamings; ++naming) {
        char suffix[kSuffixSize];
        if (!fits[naming]) continue;
        node_suffix(node, naming, suffix);
        if (suffix[0] == '\0') continue;
        bool seen = false;
        for (int i = 0; i < found_count; ++i)
            seen = seen || std::strcmp(candidates[i], suffix) == 0;
        if (seen) continue;
        std::snprintf(name, sizeof name, "DORINFO%s.DEF", suffix);
        if (drop_file_exists(name)) std::memcpy(candidates[found_count++], suffix, sizeof suffix);
    }

    char text[240];
    if (found_count == 0) {
        // DORINFO1.DEF is node 1's: it serves only where no other node's file shows that the
        // folder is shared.
        if (others == 0) return "DORINFO1.DEF";
        int at = std::snprintf(text, sizeof text, "No DORINFO file for node %d beside", node);
        for (int i = 0; i < others && i < 4 && at < int(sizeof text); ++i)
            at += std::snprintf(text + at, sizeof text - size_t(at), " DORINFO%s.DEF", beside[i]);
        if (others > 4 && at < int(sizeof text))
            std::snprintf(text + at, sizeof text - size_t(at), " and %d more", others - 4);
        dorinfo_refused(text);
    }
    // One file, this node's in every naming that fits, or the one file there is.
    bool certain = true;
    for (int naming = 0; naming < kNamings; ++naming)
        if (fits[naming] && suffix_node(candidates[0], naming) != node) certain = false;
    if (found_count == 1 && (certain || others == 1)) {
        std::snprintf(name, sizeof name, "DORINFO%s.DEF", candidates[0]);
        return name;
    }
    // Another node's in some naming: which is meant only the host can say.
    int at = std::snprintf(text, sizeof text, "Node %d's DORINFO file is not certain:", node);
    for (int i = 0; i < found_count && at < int(sizeof text); ++i) {
        at += std::snprintf(text + at, sizeof text - size_t(at), " DORINFO%s.DEF (", candidates[i]);
        const char* separator = "";
        for (int naming = 0; naming < kNamings && at < int(sizeof text); ++naming) {
            if (!fits[naming] || suffix_node(candidates[i], naming) == 0) continue;
            at += std::snprintf(text + at, sizeof text - size_t(at), "%snode %d %s", separator,
                                suffix_node(candidates[i], naming), kNamingNames[naming]);
            separator = ", ";
        }
        if (at < int(sizeof text)) at += std::snprintf(text + at, sizeof text - size_t(at), ")");
    }
    if (at < int(sizeof text))
        std::snprintf(text + at, sizeof text - size_t(at),
                      "; give the naming: --node=%d,decimal|hex|letters", node);
    dorinfo_refused(text);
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
