// The opening steps shared by every drop-file reader, the line-numbered reading of the
// line-oriented ones, and the small conversions they have in common.
#include <cstdio>
#include <cstring>

#include "door/door_info.h"
#include "door/drop_files.h"

namespace {

// Lines of drop_file read since it was opened.
int lines_read = 0;

}  // namespace

int32_t drop_file_rate = 0;
const char* drop_file_named = nullptr;

int file_exists(const char* path) {
    return pc::dos_file_exists(path) ? 1 : 0;
}

void open_drop_file(const char* name, const char* mode) {
    std::snprintf(path_buf, sizeof path_buf, "%s%s", DoorInfo.drop_path, name);
    if (!file_exists(path_buf)) {
        pc::dos_printf("\xfe ERROR: %s not found!\a\a\n", path_buf);
        pc::dos_exit(1);
    }
    drop_file = pc::dos_fopen(path_buf, mode);
    if (drop_file == nullptr) {
        pc::dos_printf("\xfe ERROR opening file: %s!\a\a\n", path_buf);
        pc::dos_exit(1);
    }
    lines_read = 0;
}

void close_drop_file() {
    if (drop_file != nullptr) pc::dos_fclose(drop_file);
    drop_file = nullptr;
}

char* drop_line(int number) {
    char* line = line_buf;
    while (lines_read < number) {
        line = read_drop_line();
        ++lines_read;
    }
    return line;
}

void copy_field(char (&field)[81], const char* text) {
    std::size_t length = strnlen(text, sizeof field - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

void strip_blanks(char* s) {
    std::size_t lead = 0;
    while (s[lead] == ' ')
        ++lead;
    if (lead > 0) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
    std::size_t length = std::strlen(s);
    while (length > 1 && s[length - 1] == ' ')
        s[--length] = '\0';
}
