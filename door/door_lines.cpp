// Line reading shared by the configuration file and the line-oriented drop files, and the
// decimal conversion of every number read from them and from the command line.
#include <cstdint>
#include <cstring>

#include "door/door_info.h"

namespace {

// How many bytes dos_fgets put in buffer (n bytes, filled with 1s before it): up to the NUL
// it wrote last, since a NUL in the line is read as any other byte.
int bytes_read(const char* buffer, int n) {
    const void* last_nul = memrchr(buffer, '\0', size_t(n));
    return last_nul != nullptr ? int(static_cast<const char*>(last_nul) - buffer) : 0;
}

}  // namespace

char* read_text_line(pc::DosFile* stream, char* buffer, int n) {
    if (n <= 0 || pc::dos_feof(stream)) return nullptr;
    std::memset(buffer, 1, size_t(n));
    if (pc::dos_fgets(buffer, n, stream) == nullptr) return nullptr;
    const int length = bytes_read(buffer, n);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
        return buffer;
    }
    // A line longer than the buffer is cut to it and the rest of it dropped, so that every
    // later line is read as the line its writer put there.
    char rest[64];
    while (!pc::dos_feof(stream)) {
        std::memset(rest, 1, sizeof rest);
        if (pc::dos_fgets(rest, sizeof rest, stream) == nullptr) break;
        const int got = bytes_read(rest, sizeof rest);
        if (got > 0 && rest[got - 1] == '\n') break;
    }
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
