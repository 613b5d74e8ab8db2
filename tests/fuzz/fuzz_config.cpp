// The configuration reader and the command line through door_init on any configuration file:
// either door_init returns with every text field of DoorInfo within 80 characters and
// terminated, or start-up ends with status 1 after its one message.
//
// Input: the first byte picks the command line (the configuration alone, LOCAL, an IRQ, no
// configuration at all); the rest is the configuration file, and also the local console's
// standard input (the local logon reads its first line as the name). C:\BBS\ holds a valid
// drop file of every type, so a configuration that names it goes on into the reader.
#include "fuzz_support.h"

namespace {

const std::vector<std::string> kCommandLines[] = {
    {"ZELQUIN.EXE", "door.cfg"},
    {"ZELQUIN.EXE", "door.cfg", "local"},
    {"ZELQUIN.EXE", "door.cfg", "5"},
    {"ZELQUIN.EXE", "door.cfg", "-1"},
    {"ZELQUIN.EXE"},
};

void write_drop_files() {
    const std::string door_sys =
        "COM1:\r\n2400\r\n8\r\n1\r\nY\r\nY\r\nY\r\nY\r\nJane Caller\r\nCity\r\n555\r\n555\r\n"
        "PW\r\n20\r\n3\r\n01/01/99\r\n3600\r\n60\r\nGR\r\n23\r\nY\r\n\r\n\r\n\r\n\r\n\r\n"
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nHandle\r\n";
    fuzz::write_file("bbs/DOOR.SYS", door_sys);
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "1\r\n";
    for (const char* name :
         {"DORINFO1.DEF", "CALLINFO.BBS", "SFDOORS.DAT", "CHAIN.TXT", "TRIBBS.SYS", "DOOR32.SYS"})
        fuzz::write_file(std::string("bbs/") + name, lines);
    fuzz::write_file("bbs/PCBOARD.SYS", std::string(128, '1'));
    fuzz::write_file("bbs/USERS", std::string(400, 'U'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string config(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::clear_scratch();
    write_drop_files();
    fuzz::write_file("DOOR.CFG", config);
    auto machine = fuzz::make_machine(kCommandLines[data[0] % std::size(kCommandLines)]);
    machine->set_stdin(config);
    fuzz::run_door_init(*machine);
    return 0;
}
