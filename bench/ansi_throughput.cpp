// Throughput of the local ANSI terminal on a few megabytes of code page 437 ANSI art, beside
// libvterm (with its screen layer) fed the same bytes in the same run, and beside the
// cell-write floor: a native loop doing the least any terminal must for these bytes.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        ansi_local_write(art.data(), art.size());
        benchmark::DoNotOptimize(machine.screen().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(art.size()));
}
BENCHMARK(BM_LocalTerminal)->Unit(benchmark::kMillisecond);

// The cell-write floor: the art's bytes read once, glyphs stored as cell words in a plain
// 25 x 80 array, SGR colours, cursor moves, CR, LF (scrolling rows 1 to 23), erases and the
// saved position applied, with no platform calls and no checks beyond the screen's edges.
struct FloorScreen {
    uint16_t cells[25 * 80];
    int row = 0, col = 0, saved_row = 0, saved_col = 0;
    uint16_t attr = 0x0700;
};

[[gnu::noinline]] void cell_write_floor(FloorScreen& s, const uint8_t* p, size_t n) {
    static constexpr uint8_t kFg[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const uint8_t* end = p + n;
    auto line_feed = [&s] {
        if (s.row < 22) {
            ++s.row;
            return;
        }
        std::memmove(s.cells, s.cells + 80, 22 * 80 * 2);
        std::fill(s.cells + 22 * 80, s.cells + 23 * 80, uint16_t(0x0720));
    };
    while (p < end) {
        const uint8_t c = *p++;
        if (c > '\r' && c != 27) [[likely]] {
            s.cells[s.row * 80 + s.col] = uint16_t(s.attr | c);
            if (++s.col == 80) {
                s.col = 0;
                line_feed();
            }
            continue;
        }
        if (c == '\r') {
            s.col = 0;
        } else if (c == '\n') {
            line_feed();
        } else if (c == 27 && p < end && *p == '[') {
            ++p;
            int params[8] = {0}, count = 0;
            while (p < end && ((*p >= '0' && *p <= '9') || *p == ';')) {
                if (*p == ';') {
                    count = std::min(count + 1, 7);
                } else {
                    params[count] = params[count] * 10 + (*p - '0');
                }
                ++p;
            }
            if (p == end) break;
            const uint8_t final = *p++;
            switch (final) {
                case 'm':
                    for (int i = 0; i <= count; ++i) {
                        const int v = params[i];
                        if (v == 0)
                            s.attr = 0x0700;
                        else if (v == 1)
                            s.attr |= 0x0800;
                        else if (v == 5)
                            s.attr |= 0x8000;
                        else if (v >= 30 && v <= 37)
                            s.attr = uint16_t((s.attr & 0xF800) | kFg[v - 30] << 8);
                        else if (v >= 40 && v <= 47)
                            s.attr = uint16_t((s.attr & 0x8F00) | kFg[v - 40] << 12);
                    }
                    break;
                case 'C':
                    s.col = std::min(s.col + std::max(params[0], 1), 79);
                    break;
                case 'H':
                    s.row = std::clamp(params[0], 1, 23) - 1;
                    s.col = std::clamp(params[1], 1, 80) - 1;
                    break;
                case 'J':
                    std::fill(s.cells, s.cells + 23 * 80, uint16_t(0x0720));
                    s.row = s.col = 0;
                    break;
                case 'K':
                    std::fill(s.cells + s.row * 80 + s.col, s.cells + s.row * 80 + 80,
                              uint16_t(0x0720));
                    break;
                case 's':
                    s.saved_row = s.row;
                    s.saved_col = s.col;
                    break;
                case 'u':
                    s.row = s.saved_row;
                    s.col = s.saved_col;
                    break;
            }
        }
    }
}

void BM_CellWriteFloor(benchmark::State& state) {
    const std::string& art = ansi_art();
    static FloorScreen screen;
    for (auto _ : state) {
        cell_write_floor(screen, reinterpret_cast<const uint8_t*>(art.data()), art.size());
        benchmark::DoNotOptimize(screen.cells);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(art.size()));
    state.counters["art_bytes"] = double(art.size());
}
BENCHMARK(BM_CellWriteFloor)->Unit(benchmark::kMillisecond);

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
