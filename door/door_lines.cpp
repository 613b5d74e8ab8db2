// Line reading shared by the configuration file and the line-oriented drop files, and the
// decimal conversion of every number read from them and from the command line.
#include <cstdint>
#include <cstring>

#include "door/door_info.h"

char* read_text_line(pc::DosFile* stream, char* buffer, int n) {
    if (pc::dos_feof(stream)) return nullptr;
    if (pc::dos_fgets(buffer, n, stream) == nullptr) return nullptr;
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
    return buffer;
}

char* read_drop_line() {
    if (read_text_line(drop_file, line_buf, sizeof line_buf) == nullptr) {
        pc::dos_printf("\xfe Error reading file: %s!\n\a\a", path_buf);
        pc::dos_exit(1);
    }
    return line_buf;
}

int32_t decimal_value(const char* text) {
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (is_space(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Unsigned arithmetic: an over-long number wraps instead of overflowing.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + uint32_t(*text - '0');
    return int32_t(negative ? 0u - value : value);
}
