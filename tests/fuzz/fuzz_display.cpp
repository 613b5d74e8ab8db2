// The paged display on any file, answered by any keys: it ends (returning, or through the
// door's own endings with status 0), and when it ran to the end without a stop, what the caller
// received is the file as DOS text (CRs dropped, ended at Ctrl-Z) with LF sent as LF CR, the
// prompts and their erasing aside.
//
// Input: a flag byte (bit 0: the breakable display), a step count n, n steps as
// fuzz::schedule_steps reads them (two bytes each), then the file.
#include <algorithm>

#include "fuzz_support.h"
#include "pc/keys.h"

namespace {

pc::TestLine line;

// text with every occurrence of piece removed.
std::string without(std::string text, const std::string& piece) {
    for (size_t at; (at = text.find(piece)) != std::string::npos;)
        text.erase(at, piece.size());
    return text;
}

std::string as_sent(std::string_view file) {
    std::string text;
    for (char c : file) {
        if (c == '\x1a') break;
        if (c == '\r') continue;
        text += c;
        if (c == '\n') text += '\r';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool breakable = data[0] & 1;
    const size_t steps = std::min<size_t>(size_t(data[1]) * 2, size - 2);
    const std::string_view file(reinterpret_cast<const char*>(data) + 2 + steps, size - 2 - steps);
    fuzz::clear_scratch();
    fuzz::write_remote_door();
    fuzz::write_file("SHOW.TXT", file);
    auto machine = fuzz::make_machine({"ZELQUIN.EXE", "DOOR.CFG"}, {},
                                      fuzz::steps_limit(steps) + std::chrono::seconds(400));
    machine->set_command_interpreter([] { return 0; });
    line.reset();
    machine->attach_line(1, &line);
    // No flow bytes from the caller: a transmit time-out would drop bytes on purpose.
    fuzz::schedule_steps(*machine, line, data + 2, steps, false);
    // Without steps, the sysop answers every prompt with Enter.
    if (steps == 0)
        for (int i = 1; i <= 400; ++i)
            machine->after(std::chrono::seconds(i),
                           [m = machine.get()] { m->push_key(pc::key::Enter); });
    bool finished = false;
    size_t sent_before = 0, sent_after = 0;
    const int status = machine->run([&] {
        door_init();
        sent_before = line.sent.size();
        FUZZ_CHECK(door_display_file("C:\\NONE.TXT") == 0);
        const int closed = breakable ? door_display_file_breakable("C:\\SHOW.TXT")
                                     : door_display_file("C:\\SHOW.TXT");
        FUZZ_CHECK(closed == 0);
        finished = true;
        sent_after = line.sent.size();
        return 0;
    });
    FUZZ_CHECK(status == 0);
    const pc::CursorInfo cursor = machine->cursor();
    FUZZ_CHECK(cursor.row < kScreenRows && cursor.col < kScreenCols);
    // With only Enter to answer the prompts, nothing but the prompts interrupts the text.
    if (finished && !breakable && steps == 0 && line.dcd_in) {
        const std::string sent = line.sent_text().substr(sent_before, sent_after - sent_before);
        const std::string prompt =
            "<N>onstop or <ENTER> for more? \r                               \r";
        FUZZ_CHECK(without(sent, prompt) == without(as_sent(file), prompt));
    }
    return 0;
}
