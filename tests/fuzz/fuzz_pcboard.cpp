// The PCB reader (PCBOARD.SYS and the caller's record of USERS) through door_init on any
// contents and lengths of both files: either door_init returns with every text field of
// DoorInfo within 80 characters and terminated, or start-up ends with status 1 after its one
// message.
//
// Input: a 16-bit little-endian length n, then n bytes of PCBOARD.SYS (fewer when the input
// ends first), then the bytes of USERS.
#include <algorithm>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t pcboard_size = std::min<size_t>(size_t(data[0] | data[1] << 8), size - 2);
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    fuzz::clear_scratch();
    fuzz::write_file("DOOR.CFG", "PCB\r\nC:\\BBS\\\r\n\r\n\r\n0\r\n");
    fuzz::write_file("bbs/PCBOARD.SYS", std::string_view(bytes, pcboard_size));
    fuzz::write_file("bbs/USERS", std::string_view(bytes + pcboard_size, size - 2 - pcboard_size));
    auto machine = fuzz::make_machine({"ZELQUIN.EXE", "DOOR.CFG"});
    fuzz::run_door_init(*machine);
    return 0;
}
