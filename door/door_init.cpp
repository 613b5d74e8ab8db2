// Start-up and shutdown of a door: command line, configuration file, local logon, drop-file
// dispatch, and the routine that runs at program exit.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/video.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_log.h"
#include "door/door_status.h"
#include "door/drop_files.h"
#include "serial/com.h"

namespace {

constexpr size_t kTextField = sizeof DoorInfo.user_name;  // 80 characters and the NUL
constexpr int32_t kLocalCallerRate = 38400;  // a caller called local whose drop file gives 0

char config_bbs_type[kTextField];  // line 1 of the configuration, for the log

[[noreturn]] void startup_failure() {
    pc::dos_exit(1);
}

void upper_case(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

// Copies text into a field of `size` bytes, cut to what fits.
void copy_text(char* field, size_t size, const char* text) {
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The platform's settings for a door that serves every node from one configuration: the drop
// file's directory (a DOS path, in place of configuration line 2) and the node number.
constexpr char kDropVariable[] = "DOOR_DROP";
constexpr char kDropFileVariable[] = "DOOR_DROP_FILE";
constexpr char kNodeVariable[] = "DOOR_NODE";

// Whether a directory fits drop_path once it ends in a backslash.
bool drop_path_fits(const char* directory) {
    const size_t length = std::strlen(directory);
    const bool ends_in_backslash = length > 0 && directory[length - 1] == '\\';
    return length + (ends_in_backslash ? 0 : 1) < kTextField;
}

// The directory of the drop file, ending in a backslash and upper-cased; it fits the field.
void complete_drop_path(const char* directory) {
    copy_text(DoorInfo.drop_path, kTextField, directory);
    size_t length = std::strlen(DoorInfo.drop_path);
    if (length == 0 || DoorInfo.drop_path[length - 1] != '\\') {
        DoorInfo.drop_path[length] = '\\';
        DoorInfo.drop_path[length + 1] = '\0';
    }
    upper_case(DoorInfo.drop_path);
}

void local_logon() {
    pc::dos_printf("\xfe Local Logon\n");
    do {
        pc::dos_printf("\xfe Please enter your name: ");
        if (pc::dos_gets(DoorInfo.user_name, kTextField) == nullptr) {
            DoorInfo.user_name[0] = '\0';
            pc::dos_printf("\xfe ERROR: No name entered at local logon!\a\a\n");
            startup_failure();
        }
    } while (DoorInfo.user_name[0] == '\0');
    copy_text(DoorInfo.alias_name, kTextField, DoorInfo.user_name);
}

// A caller the drop file calls local (a rate of 0): the sysop at the console, or, where the
// local console is not the sysop's, a remote caller on the platform's standard input and
// output, on COM1 at the drop file's rate.
void take_local_caller() {
    if (DoorInfo.baud_rate != 0 || !pc::comm_attach_local_caller(1)) return;
    DoorInfo.com_port = 1;
    DoorInfo.baud_rate = drop_file_rate != 0 ? drop_file_rate : kLocalCallerRate;
}

struct DropReader {
    const char* bbs_type;
    void (*read)();
    const char* drop_file;  // its name; for RBBS the start and end of DORINFO<N>.DEF
};

constexpr DropReader kDropReaders[] = {
    {"GAP", read_door_sys, "DOOR.SYS"},    {"PCB", read_pcboard, "PCBOARD.SYS"},
    {"SF", read_sfdoors, "SFDOORS.DAT"},   {"RBBS", read_dorinfo, "DORINFO*.DEF"},
    {"WC", read_callinfo, "CALLINFO.BBS"}, {"TRIBBS", read_tribbs_sys, "TRIBBS.SYS"},
    {"WWIV", read_chain_txt, "CHAIN.TXT"}, {"DOOR32", read_door32_sys, "DOOR32.SYS"},
};

// Whether an upper-cased file name is the reader's drop file: DORINFO<anything>.DEF for RBBS.
bool is_drop_file(const DropReader& reader, const char* name) {
    const char* star = std::strchr(reader.drop_file, '*');
    if (star == nullptr) return std::strcmp(name, reader.drop_file) == 0;
    const size_t head = size_t(star - reader.drop_file);
    const size_t tail = std::strlen(star + 1);
    const size_t length = std::strlen(name);
    return length > head + tail && std::strncmp(name, reader.drop_file, head) == 0 &&
           std::strcmp(name + length - tail, star + 1) == 0;
}

// The drop file --drop named, which must be the one the BBS type reads (an RBBS door then
// reads that DORINFO file, whatever its node).
void check_named_drop_file(const DropReader& reader) {
    const char* named = pc::dos_getenv(kDropFileVariable);
    if (named == nullptr) return;
    char name[kTextField];
    copy_text(name, sizeof name, named);
    upper_case(name);
    if (!is_drop_file(reader, name)) {
        pc::dos_printf("\xfe ERROR: --drop names %s, but a %s door reads %s!\a\a\n", named,
                       reader.bbs_type, reader.drop_file);
        startup_failure();
    }
    if (std::strchr(reader.drop_file, '*') != nullptr) {
        static char dorinfo[kTextField];
        copy_text(dorinfo, sizeof dorinfo, name);
        drop_file_named = dorinfo;
    }
}

}  // namespace

void read_config() {
    if (pc::dos_argc() < 2) {
        pc::dos_printf("\xfe ERROR: Config file name not specified on command line!\a\a\n");
        startup_failure();
    }
    char* config_name = pc::dos_argv(1);
    upper_case(config_name);
    copy_text(path_buf, sizeof path_buf, config_name);
    drop_file = pc::dos_fopen(path_buf, "r");
    if (drop_file == nullptr) {
        pc::dos_printf("\xfe ERROR: Unable to open file: %s!\a\a\n", path_buf);
        startup_failure();
    }
    char bbs_type[256];
    char drop_directory[256];
    copy_text(bbs_type, sizeof bbs_type, read_drop_line());
    copy_text(drop_directory, sizeof drop_directory, read_drop_line());
    copy_text(DoorInfo.config_line3, kTextField, read_drop_line());
    copy_text(DoorInfo.config_line4, kTextField, read_drop_line());
    DoorInfo.locked_baud = decimal_value(read_drop_line());
    copy_text(config_bbs_type, sizeof config_bbs_type, bbs_type);
    upper_case(config_bbs_type);
    pc::dos_fclose(drop_file);
    drop_file = nullptr;

    if (const char* directory = pc::dos_getenv(kDropVariable))
        copy_text(drop_directory, sizeof drop_directory, directory);
    // The door's own node where the drop file gives none, and the node of DORINFO<N>.DEF.
    // "N" or "N,NAMING": the naming of the RBBS files of a folder several nodes share.
    if (const char* node = pc::dos_getenv(kNodeVariable)) {
        DoorInfo.node_number = int16_t(decimal_value(node));
        if (const char* naming = std::strchr(node, ',')) dorinfo_set_naming(naming + 1);
    }

    if (pc::dos_argc() > 2) {
        char* mode = pc::dos_argv(2);
        upper_case(mode);
        if (std::strcmp(mode, "LOCAL") == 0) {
            copy_text(DoorInfo.drop_path, kTextField, drop_directory);
            local_logon();
            return;
        }
    }

    // A directory that does not fit is reported once the BBS type is known to be good.
    const bool fits = drop_path_fits(drop_directory);
    if (fits) complete_drop_path(drop_directory);
    upper_case(bbs_type);
    drop_file_rate = 0;
    drop_file_named = nullptr;
    for (const DropReader& reader : kDropReaders) {
        if (std::strcmp(bbs_type, reader.bbs_type) == 0) {
            if (!fits) {
                pc::dos_printf(
                    "\xfe ERROR: Line 2 of %s, the drop file directory, is too long (80 "
                    "characters with its closing backslash): give it with --drop=DIR!\a\a\n",
                    path_buf);
                startup_failure();
            }
            check_named_drop_file(reader);
            reader.read();
            take_local_caller();
            return;
        }
    }
    pc::dos_printf("\xfe Invalid BBS type %s!\a\a\n", bbs_type);
    startup_failure();
}

void door_init() {
    vid_init();
    read_config();

    copy_text(DoorInfo.first_name, kTextField, DoorInfo.user_name);
    if (char* blank = std::strchr(DoorInfo.first_name, ' ')) *blank = '\0';

    if (pc::dos_argc() > 2) {
        DoorInfo.irq_override = int16_t(decimal_value(pc::dos_argv(2)));
        if (DoorInfo.irq_override < 0 || DoorInfo.irq_override > 15) {
            pc::dos_printf("\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n");
            startup_failure();
        }
    }

    com_install(DoorInfo.com_port);
    com_set_port(DoorInfo.locked_baud != 0 ? DoorInfo.locked_baud : DoorInfo.baud_rate, 8, 0, 1);
    pc::dos_atexit(door_exit_handler);

    pc::DosTime now = pc::dos_get_time();
    DoorInfo.entry_time = {now.hour, now.minute, now.second};
    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_set_cursor(1, 1);
    door_status_line();
    door_log_start(config_bbs_type);
}

void door_exit_handler() {
    door_log_end();
    if (DoorInfo.baud_rate != 0 && !com_carrier()) pc::dos_printf("\nCarrier Lost!!!!!\n\a\a");
    door_set_color(7, 0);
    com_remove();
    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_set_cursor(1, 1);
}
