// One line-oriented drop-file reader (chosen at build time by DROP_READER) through door_init on
// any contents of its file: either door_init returns with every text field of DoorInfo within
// 80 characters and terminated, or start-up ends with status 1 after its one message.
//
// Input: the drop file's bytes. The configuration names the reader's BBS type and C:\BBS\.
#include "fuzz_support.h"

namespace {

struct Reader {
    const char* bbs_type;
    const char* file_name;
};

constexpr Reader kReaders[] = {
    {"GAP", "DOOR.SYS"},      {"RBBS", "DORINFO1.DEF"}, {"WC", "CALLINFO.BBS"},
    {"SF", "SFDOORS.DAT"},    {"WWIV", "CHAIN.TXT"},    {"TRIBBS", "TRIBBS.SYS"},
    {"DOOR32", "DOOR32.SYS"},
};
constexpr Reader kReader = kReaders[DROP_READER];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clear_scratch();
    fuzz::write_file("DOOR.CFG", std::string(kReader.bbs_type) + "\r\nC:\\BBS\r\n\r\n\r\n0\r\n");
    fuzz::write_file(std::string("bbs/") + kReader.file_name,
                     std::string_view(reinterpret_cast<const char*>(data), size));
    auto machine = fuzz::make_machine({"ZELQUIN.EXE", "DOOR.CFG"});
    fuzz::run_door_init(*machine);
    return 0;
}
