// door_gets on any sequence of local keys (sysop function keys, the shell and the chat
// included), caller bytes, carrier changes and quiet minutes: the line it returns fits its
// buffer (which is exactly `capacity` bytes on the heap), and every ending is status 0.
//
// Input: capacity (one byte), a flag byte (bit 0: a remote caller, else a local logon), then
// steps as fuzz::schedule_steps reads them.
#include "fuzz_support.h"

namespace {

pc::TestLine line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = data[0];
    const bool remote = data[1] & 1;
    fuzz::clear_scratch();
    if (remote)
        fuzz::write_remote_door();
    else
        fuzz::write_local_door();
    auto machine =
        fuzz::make_machine(remote ? std::vector<std::string>{"ZELQUIN.EXE", "DOOR.CFG"}
                                  : std::vector<std::string>{"ZELQUIN.EXE", "DOOR.CFG", "LOCAL"},
                           {}, fuzz::steps_limit(size - 2));
    machine->set_command_interpreter([] { return 0; });
    machine->set_stdin("Sysop Tester\n");
    line.reset();
    machine->attach_line(1, &line);
    fuzz::schedule_steps(*machine, line, data + 2, size - 2);
    const int status = machine->run([&] {
        door_init();
        std::unique_ptr<char[]> buf(new char[capacity]);
        char* result = door_gets(buf.get(), capacity);
        FUZZ_CHECK(result == buf.get());
        if (capacity > 0) FUZZ_CHECK(strnlen(buf.get(), capacity) < capacity);
        return 0;
    });
    FUZZ_CHECK(status == 0);
    const pc::CursorInfo cursor = machine->cursor();
    FUZZ_CHECK(cursor.row < kScreenRows && cursor.col < kScreenCols);
    return 0;
}
