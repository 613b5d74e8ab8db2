// Throughput of the local ANSI terminal on a few megabytes of code page 437 ANSI art, beside
// libvterm (with its screen layer) fed the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/ansi.h"
#include "console/video.h"
#include "pc/machine.h"

namespace {

// ANSI art as drawing programs save it: pictures that start by clearing the screen, rows of
// shaded blocks and text in runs of colour set by SGR sequences (full resets with bright and
// blink, and single colour changes), gaps skipped with cursor forward, CR LF at row ends, and
// now and then a saved and restored position or an erase to the end of the row.
std::string make_ansi_art(size_t size) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    static constexpr uint8_t kGlyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, ' ',
                                          0xC4, 0xCD, 0xBA, 0xFE, 'Z',  'e',  'l',  'q',  'u'};
    std::string art;
    art.reserve(size + 256);
    int row = 0;
    while (art.size() < size) {
        if (row % 120 == 0) art += "\x1b[0m\x1b[2J";
        int col = 1;
        while (col < 80) {
            const uint32_t what = next(10);
            if (what < 3) {
                art += "\x1b[0;";
                if (next(4) == 0) art += "5;";
                if (next(2) == 0) art += "1;";
                art += "3" + std::to_string(next(8)) + ";4" + std::to_string(next(8)) + "m";
            } else if (what < 6) {
                art += "\x1b[" + std::to_string(30 + next(8)) + "m";
            } else if (what == 6 && col < 70) {
                const int skip = 1 + int(next(8));
                art += "\x1b[" + std::to_string(skip) + "C";
                col += skip;
                continue;
            }
            const int run = 1 + int(next(10));
            const uint8_t glyph = kGlyphs[next(sizeof kGlyphs)];
            for (int i = 0; i < run && col < 80; ++i, ++col)
                art += char(glyph);
        }
        if (next(16) == 0) art += "\x1b[K";
        if (next(32) == 0) art += "\x1b[s\x1b[1;1H\x1b[1;37;44m Zelquin \x1b[u";
        art += "\r\n";
        ++row;
    }
    return art;
}

const std::string& ansi_art() {
    static const std::string art = make_ansi_art(4 << 20);
    return art;
}

void BM_LocalTerminal(benchmark::State& state) {
    const std::string& art = ansi_art();
    pc::Machine machine;
    video_reset_state();
    ansi_reset_state();
    vid_init();
    vid_fill(1, 1, 25, 80, ' ', 7);
    vid_set_cursor(1, 1);
    for (auto _ : state) {
        for (char c : art)
            ansi_local_putc(uint8_t(c));
        benchmark::DoNotOptimize(machine.screen().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(art.size()));
}
BENCHMARK(BM_LocalTerminal)->Unit(benchmark::kMillisecond);

constexpr size_t kWrite = 64 << 10;

void BM_Libvterm(benchmark::State& state) {
    const std::string& art = ansi_art();
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);  // bytes are single-byte characters, as the local terminal takes them
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        // In writes of 64 KiB, as a terminal reads them (libvterm 0.1.4 also fails on single
        // writes of several megabytes).
        for (size_t at = 0; at < art.size(); at += kWrite)
            vterm_input_write(vt, art.data() + at, std::min(kWrite, art.size() - at));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(art.size()));
    vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
