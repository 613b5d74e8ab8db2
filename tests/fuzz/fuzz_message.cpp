// The daily-message door on a message data file of any length and content: it shows a record
// and ends with status 0 (or 1 with its message when the file cannot be opened: never here).
//
// Input: the bytes of ZELQUIN.DAT.
#include "fuzz_support.h"
#include "pc/keys.h"

int app_main();
void zelquin_reset_state();

namespace {

pc::TestLine line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clear_scratch();
    fuzz::write_remote_door();
    fuzz::write_file("ZELQUIN.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    auto machine = fuzz::make_machine({"ZELQUIN.EXE", "DOOR.CFG"});
    zelquin_reset_state();
    line.reset();
    machine->attach_line(1, &line);
    machine->after(std::chrono::seconds(5), [m = machine.get()] { m->push_key(pc::key::Enter); });
    const int status = machine->run(app_main);
    FUZZ_CHECK(status == 0);
    fuzz::check_door_info_fields();
    const pc::CursorInfo cursor = machine->cursor();
    FUZZ_CHECK(cursor.row == 0 && cursor.col == 0);  // the exit handler homes it
    return 0;
}
