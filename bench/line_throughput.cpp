// Benchmark door: writes 4 MiB of text with door_puts (shown locally and sent to the caller),
// then ends. line_throughput.py runs it on a loopback tcp: line and times the caller's side.
#include <cstring>
#include <string>

#include "door/door.h"

int app_main() {
    door_init();
    std::string block;
    for (int i = 0; block.size() < 65536 - 80; ++i) {
        block += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + "\n";
    }
    door_puts("START\n");
    for (int i = 0; i < 64; ++i)
        door_puts(block.c_str());
    door_puts("DONE\n");
    return 0;
}
