// The start-up and shutdown of a door: command line, configuration file, local logon,
// drop-file dispatch, all filling the door's record (DoorInfo).
#pragma once

#include <cstdint>

#include "pc/pc.h"
#include "serial/door_info_record.h"

// Start-up buffers: the one open configuration or drop file, the line last read from it, and
// the path of the file being read (quoted by every start-up message about a file).
extern pc::DosFile* drop_file;
extern char line_buf[256];
extern char path_buf[256];

void door_init();
void read_config();
// The next line of stream in buffer (n bytes) without its line end, or null at the end of the
// file. A longer line is cut to n - 1 bytes and the rest of it dropped.
char* read_text_line(pc::DosFile* stream, char* buffer, int n);
char* read_drop_line();
void door_exit_handler();

// Decimal conversion of every number read from the command line, the configuration file and
// the drop files: leading white space, an optional sign, the digits up to the first non-digit;
// 0 when there are none.
int32_t decimal_value(const char* text);

// Puts DoorInfo and the start-up buffers back to their load-time values (tests).
void door_info_reset();
