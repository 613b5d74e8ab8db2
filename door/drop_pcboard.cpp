// The PCB drop files: the fixed 128-byte record PCBOARD.SYS and the caller's 400-byte record
// of the user file USERS, both binary, numbers little-endian.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/door_info.h"
#include "door/drop_files.h"

namespace {

constexpr int kPcboardSize = 128;
constexpr int kUserRecordSize = 400;

// PCBOARD.SYS
constexpr int kGraphicsOffset = 11;  // 'Y' when the caller has ANSI
constexpr int kDteSpeedOffset = 13;  // text, 5 bytes: the port's speed
constexpr int kConnectOffset = 18;   // text, 5 bytes: the connect speed, or "Local"
constexpr int kSpeedWidth = 5;
constexpr int kUserRecordOffset = 23;  // 16 bits: the caller's record in USERS, from 1
constexpr int kFullNameOffset = 84;    // text, 25 bytes
constexpr int kFullNameWidth = 25;
constexpr int kMinutesOffset = 109;  // signed 16 bits
constexpr int kNodeOffset = 111;     // signed 8 bits
constexpr int kComPortOffset = 125;  // the port's digit

// USERS
constexpr int kCityOffset = 25;  // text, 24 bytes
constexpr int kCityWidth = 24;
constexpr int kPhoneOffset = 61;  // text, 13 bytes
constexpr int kPhoneWidth = 13;
constexpr int kSecurityOffset = 107;  // unsigned 8 bits

uint16_t word_at(const uint8_t* record, int offset) {
    return uint16_t(record[offset] | record[offset + 1] << 8);
}

// A text field: its bytes in order with every NUL left out, then stripped of blanks. out holds
// at least width + 1 bytes.
void pcb_text(char* out, const uint8_t* record, int offset, int width) {
    int length = 0;
    for (int i = 0; i < width; ++i)
        if (record[offset + i] != 0) out[length++] = char(record[offset + i]);
    out[length] = '\0';
    strip_blanks(out);
}

bool has_digit(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= '0' && *text <= '9') return true;
    return false;
}

bool is_local(const char* text) {
    static constexpr char kLocal[] = "local";
    if (std::strlen(text) != sizeof kLocal - 1) return false;
    for (int i = 0; text[i] != '\0'; ++i)
        if (std::tolower(uint8_t(text[i])) != kLocal[i]) return false;
    return true;
}

// Reads exactly size bytes from drop_file at offset; otherwise the reading message naming
// path_buf, and the program ends.
void read_block(uint8_t* block, long offset, size_t size) {
    bool complete = pc::dos_fseek(drop_file, offset, SEEK_SET) == 0 &&
                    pc::dos_fread(block, 1, size, drop_file) == size;
    if (!complete) {
        close_drop_file();
        pc::dos_printf("\xfe Error reading file: %s!\n\a\a", path_buf);
        pc::dos_exit(1);
    }
}

}  // namespace

void read_pcboard() {
    uint8_t pcboard[kPcboardSize];
    uint8_t user[kUserRecordSize];

    open_drop_file("PCBOARD.SYS", "rb");
    read_block(pcboard, 0, sizeof pcboard);
    close_drop_file();

    // The caller's own record: record n starts at byte (n - 1) x 400; 0 is taken as 1.
    long record = word_at(pcboard, kUserRecordOffset);
    if (record == 0) record = 1;
    open_drop_file("USERS", "rb");
    read_block(user, (record - 1) * kUserRecordSize, sizeof user);
    close_drop_file();

    DoorInfo.com_port = int16_t(int8_t(pcboard[kComPortOffset]) - '0');
    // Some packages write the connection type ("Telne") where the connect speed belongs; the
    // port's speed is then the caller's rate.
    pcb_text(line_buf, pcboard, kConnectOffset, kSpeedWidth);
    if (!has_digit(line_buf) && !is_local(line_buf))
        pcb_text(line_buf, pcboard, kDteSpeedOffset, kSpeedWidth);
    DoorInfo.baud_rate = decimal_value(line_buf);
    pcb_text(DoorInfo.user_name, pcboard, kFullNameOffset, kFullNameWidth);
    pcb_text(DoorInfo.user_city, user, kCityOffset, kCityWidth);
    DoorInfo.ansi_mode = pcboard[kGraphicsOffset] == 'Y';
    DoorInfo.security_level = user[kSecurityOffset];
    DoorInfo.minutes_allowed = int16_t(word_at(pcboard, kMinutesOffset));
    pcb_text(DoorInfo.user_phone, user, kPhoneOffset, kPhoneWidth);
    DoorInfo.node_number = int8_t(pcboard[kNodeOffset]);
    std::strcpy(DoorInfo.alias_name, DoorInfo.user_name);
}
