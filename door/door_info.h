// The door's one global record of the caller, the line and the console, and the start-up and
// shutdown of a door: command line, configuration file, local logon, drop-file dispatch.
#pragma once

#include <cstdint>

#include "pc/pc.h"

struct EntryTime {
    int16_t hour;
    int16_t minute;
    int16_t second;
};

struct DoorInfoRecord {
    char user_name[81];
    char first_name[81];
    char program_name[81];
    char user_city[81];
    char user_phone[81];
    char config_line3[81];
    char config_line4[81];
    char alias_name[81];
    int16_t ansi_mode;
    int16_t security_level;
    int16_t minutes_allowed;
    int16_t node_number;
    int16_t error_correcting;
    int32_t baud_rate;
    int32_t locked_baud;
    void (*shell_hook)();
    int16_t irq_override;
    char drop_path[81];
    int16_t com_installed;
    int16_t status_enabled;
    int16_t status_help;
    int16_t in_chat;
    double ticks_per_second;
    float hangup_wait_seconds;
    char hangup_string[16];
    EntryTime entry_time;
    int16_t com_port;
};

extern DoorInfoRecord DoorInfo;

// Start-up buffers: the one open configuration or drop file, the line last read from it, and
// the path of the file being read (quoted by every start-up message about a file).
extern pc::DosFile* drop_file;
extern char line_buf[256];
extern char path_buf[256];

void door_init();
void read_config();
char* read_text_line(pc::DosFile* stream, char* buffer, int n);
char* read_drop_line();
void door_exit_handler();

// Decimal conversion of every number read from the command line, the configuration file and
// the drop files: leading white space, an optional sign, the digits up to the first non-digit;
// 0 when there are none.
int32_t decimal_value(const char* text);

// Puts DoorInfo and the start-up buffers back to their load-time values (tests).
void door_info_reset();
