// The door's one global record of the caller, the line and the console. The door's start-up
// fills it and the door's modules read it; its header sits here, below door/, because the
// serial driver reads it too (whether it is installed, the IRQ from the command line, the rate,
// the clock's ticks per second).
#pragma once

#include <cstdint>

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
