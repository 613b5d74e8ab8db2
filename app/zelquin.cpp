#include "app/zelquin.h"

#include <cstdio>
#include <cstring>

#include "door/door.h"

#ifndef ZELQUIN_VERSION
#define ZELQUIN_VERSION "unknown"
#endif

char message_buf[kMessageRecordSize];

namespace {

uint32_t random_state;

constexpr const char kTitle[] = "Zelquin Reader 1.5";

}  // namespace

void zelquin_seed(uint16_t seed) {
    random_state = seed;
}

int zelquin_draw() {
    random_state = random_state * 22695477u + 1u;
    return int((random_state >> 16) & 0x7FFF);
}

int zelquin_record_index(int draw) {
    return int(int32_t(draw) * 10 / 32768);
}

void zelquin_reset_state() {
    random_state = 0;
    std::memset(message_buf, 0, sizeof message_buf);
}

// What --version shows after the program's name.
const char* app_version() {
    return ZELQUIN_VERSION;
}

int app_main() {
    // Seeded before door_init, so that the time a local logon takes does not change the pick.
    zelquin_seed(uint16_t(pc::calendar_time()));
    door_init();
    std::snprintf(DoorInfo.program_name, sizeof DoorInfo.program_name, "%s", kTitle);
    door_clear_screen();
    door_set_color(9, 0);
    door_printf("%s\n\r", "Zelquin- BBS Logon Messenger Ver. 1.5");
    door_printf("%s\n\r", "Zelquin Reader");

    pc::DosFile* data = pc::dos_fopen("ZELQUIN.DAT", "rb");
    if (data == nullptr) {
        pc::dos_printf("*** Read error - ensure the file exists ***");
        return 1;
    }
    int index = zelquin_record_index(zelquin_draw());
    pc::dos_fseek(data, long(index) * kMessageRecordSize, SEEK_CUR);
    if (pc::dos_fread(message_buf, 1, kMessageRecordSize, data) < size_t(kMessageRecordSize))
        pc::dos_printf("Unable to read file!!\n");

    door_set_color(13, 0);
    door_printf("%s\n\r\n\r", "Your expression for today is:");
    door_set_color(11, 0);
    // A record without a NUL is shown as all of its bytes and nothing beyond them.
    door_printf("%.*s\n\r\n\r", kMessageRecordSize, message_buf);
    door_set_color(3, 0);
    door_printf("Press any key to continue...\n\n\n");
    door_getch();
    pc::dos_fclose(data);
    pc::dos_exit(0);
}
