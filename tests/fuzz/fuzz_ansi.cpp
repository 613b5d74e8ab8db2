// The local ANSI terminal on any byte stream: after every byte the cursor is inside the door
// area, and nothing in memory changes but the 4,000 bytes of the visible screen and the BIOS
// data area (cursor position, tick count). The same bytes written in pieces of 1 to 64 bytes
// end with the same screen, cursor, colours and collector state as byte by byte.
//
// Input: the first byte picks the adapter; every further byte is fed to ansi_local_putc, and
// then (on a new machine) to ansi_local_write in pieces whose lengths the bytes choose.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr pc::Adapter kAdapters[] = {pc::Adapter::vga, pc::Adapter::ega, pc::Adapter::cga,
                                     pc::Adapter::mono};
constexpr size_t kBiosDataArea = 0x400;
constexpr size_t kBiosDataAreaEnd = 0x500;

// Whether memory equals the snapshot outside the BIOS data area and the visible screen.
bool same_outside_screen(std::span<const uint8_t> memory, const std::vector<uint8_t>& snapshot,
                         size_t screen) {
    auto same = [&](size_t from, size_t to) {
        return std::equal(memory.begin() + long(from), memory.begin() + long(to),
                          snapshot.begin() + long(from));
    };
    return same(0, kBiosDataArea) && same(kBiosDataAreaEnd, screen) &&
           same(screen + kScreenBytes, memory.size());
}

// The terminal's state after the input, byte by byte or in pieces.
struct End {
    std::vector<uint8_t> screen;
    uint8_t row, col;
    int16_t fg, bg, seq_len;
    bool operator==(const End&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pc::MachineOptions options;
    options.adapter = kAdapters[data[0] % std::size(kAdapters)];
    static std::vector<uint8_t> before;  // kept between inputs: no fresh 1 MiB each time
    End ends[2];
    for (const bool pieces : {false, true}) {
        auto machine = fuzz::make_machine({"ZELQUIN.EXE"}, options);
        size_t screen = 0;
        machine->run([&] {
            vid_init();
            vid_fill(1, 1, kScreenRows, kScreenCols, ' ', 7);
            vid_set_cursor(1, 1);
            screen = size_t(video_segment) * 16;
            before.assign(machine->memory().begin(), machine->memory().end());
            for (size_t i = 1; i < size;) {
                const size_t n = pieces ? std::min<size_t>(1 + data[i] % 64, size - i) : 1;
                if (pieces)
                    ansi_local_write(reinterpret_cast<const char*>(data + i), n);
                else
                    ansi_local_putc(data[i]);
                i += n;
                const pc::CursorInfo cursor = machine->cursor();
                FUZZ_CHECK(cursor.row < kDoorRows);
                FUZZ_CHECK(cursor.col < kScreenCols);
                FUZZ_CHECK(ansi_seq_len >= 0 && ansi_seq_len < kAnsiSeqMax);
                FUZZ_CHECK(cur_fg >= 0 && cur_fg <= 15 && cur_bg >= 0 && cur_bg <= 15);
            }
            return 0;
        });
        FUZZ_CHECK(same_outside_screen(machine->memory(), before, screen));
        const auto shown = machine->screen();
        const pc::CursorInfo cursor = machine->cursor();
        ends[pieces] = {
            {shown.begin(), shown.end()}, cursor.row, cursor.col, cur_fg, cur_bg, ansi_seq_len};
    }
    FUZZ_CHECK(ends[0] == ends[1]);
    return 0;
}
