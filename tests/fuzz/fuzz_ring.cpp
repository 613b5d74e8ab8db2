// The UART's interrupt routine and the receive ring under any arrival pattern: the bytes
// com_getc gives are the caller's bytes in order (the XON and XOFF bytes taken out), and none
// is lost while no more than the ring's capacity is waiting unread.
//
// Input: the first byte sets the receive FIFO's trigger level and whether XON/XOFF is
// honoured; then operations, by the top two bits of a byte:
//   00: the caller sends (low six bits + 1) bytes, their values the next input bytes;
//   01: a platform call boundary after (low six bits) x 100 us of virtual time;
//   10: the door takes up to (low six bits + 1) bytes with com_char_ready and com_getc;
//   11: interrupts off (odd) or on (even) around what follows.
#include <algorithm>
#include <deque>

#include "fuzz_support.h"

namespace {

constexpr int16_t kFifoLevels[] = {0, 1, 4, 8, 14};
constexpr size_t kRingCapacity = kRxRingSize - 1;  // one slot stays free

pc::TestLine line;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto machine = fuzz::make_machine({"ZELQUIN.EXE"});
    line.reset();
    machine->attach_line(1, &line);
    std::vector<uint8_t> expected;  // what the caller sent that belongs in the ring
    std::vector<uint8_t> got;
    size_t most_unread = 0;
    const bool flow = data[0] & 0x80;
    machine->run([&] {
        com_install(1);
        com_set_port(38400, 8, 0, 1);
        com_set_fifo(kFifoLevels[(data[0] & 0x7F) % std::size(kFifoLevels)]);
        xon_xoff_flow = flow ? 1 : 0;
        auto take = [&](size_t count) {
            for (size_t n = 0; n < count && com_char_ready(); ++n) {
                const int16_t b = com_getc();
                FUZZ_CHECK(b >= 0 && b <= 255);
                got.push_back(uint8_t(b));
            }
            FUZZ_CHECK(rx_head < kRxRingSize && rx_tail < kRxRingSize);
        };
        for (size_t i = 1; i < size; ++i) {
            const uint8_t op = data[i] >> 6;
            const uint8_t arg = data[i] & 0x3F;
            switch (op) {
                case 0:
                    for (size_t n = 0; n <= arg; ++n) {
                        const uint8_t b = i + 1 < size ? data[++i] : uint8_t('A');
                        line.feed(std::string(1, char(b)));
                        if (!(flow && (b == kXon || b == kXoff))) expected.push_back(b);
                    }
                    most_unread = std::max(most_unread, expected.size() - got.size());
                    break;
                case 1:
                    machine->advance(std::chrono::microseconds(100 * arg));
                    machine->run_pending();
                    break;
                case 2:
                    take(size_t(arg) + 1);
                    break;
                case 3:
                    if (arg & 1)
                        pc::disable();
                    else
                        pc::enable();
                    break;
            }
        }
        // The caller stops; the door reads everything that is still on its way.
        pc::enable();
        for (int quiet = 0; quiet < 4;) {
            machine->advance(std::chrono::milliseconds(2));
            machine->run_pending();
            const size_t before = got.size();
            take(kRxRingSize);
            quiet = got.size() == before && line.incoming.empty() ? quiet + 1 : 0;
        }
        com_remove();
        return 0;
    });
    // In order, nothing invented: got is a subsequence of expected.
    size_t at = 0;
    for (uint8_t b : got) {
        while (at < expected.size() && expected[at] != b)
            ++at;
        FUZZ_CHECK(at < expected.size());
        ++at;
    }
    if (most_unread <= kRingCapacity) FUZZ_CHECK(got == expected);
    return 0;
}
