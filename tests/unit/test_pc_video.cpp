#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/video_adapter.h"

namespace {

using pc::Adapter;
using pc::VideoAdapter;

constexpr uint32_t kBda = 0x400;

struct Pc {
    explicit Pc(Adapter adapter) : video(memory, adapter, generation) {}
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20);
    uint64_t generation = 0;
    VideoAdapter video;

    uint8_t bda(uint16_t offset) const { return memory[kBda + offset]; }
    uint8_t& cell(int row, int col, int byte) {
        return memory[video.text_base() + (row * 80 + col) * 2 + byte];
    }
    std::string row_text(int row) {
        std::string text;
        for (int col = 0; col < 80; ++col)
            text += char(cell(row, col, 0));
        return text;
    }
    void type(std::string_view text) {
        for (char c : text)
            video.teletype(uint8_t(c));
    }
};

const char* name(Adapter a) {
    switch (a) {
        case Adapter::vga:
            return "vga";
        case Adapter::ega:
            return "ega";
        case Adapter::cga:
            return "cga";
        case Adapter::mono:
            return "mono";
    }
    return "?";
}

TEST(PcVideo, EachAdapterStartsInItsTextModeWithTheBiosDataArea) {
    struct Case {
        Adapter adapter;
        uint8_t mode;
        uint32_t base;
        uint8_t shape_start, shape_end;
        uint8_t ega_bl;  // what function 12h with BL 10h gives back
    } cases[] = {
        {Adapter::vga, 3, 0xB8000, 6, 7, 0x03},
        {Adapter::ega, 3, 0xB8000, 6, 7, 0x00},
        {Adapter::cga, 3, 0xB8000, 6, 7, 0x10},
        {Adapter::mono, 7, 0xB0000, 11, 12, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.adapter));
        Pc pc(c.adapter);
        EXPECT_EQ(pc.video.mode(), c.mode);
        EXPECT_EQ(pc.bda(0x49), c.mode);
        EXPECT_EQ(pc.bda(0x4A), 80);
        EXPECT_EQ(pc.bda(0x4B), 0);
        EXPECT_EQ(pc.bda(0x65), 0x29);
        EXPECT_EQ(pc.bda(0x62), 0);
        EXPECT_EQ(pc.video.text_base(), c.base);
        EXPECT_EQ(pc.video.screen().data(), &pc.memory[c.base]);
        EXPECT_EQ(pc.video.screen().size(), 4000u);
        pc::CursorInfo cur = pc.video.cursor(0);
        EXPECT_EQ(cur.row, 0);
        EXPECT_EQ(cur.col, 0);
        EXPECT_EQ(cur.start, c.shape_start);
        EXPECT_EQ(cur.end, c.shape_end);
        EXPECT_EQ(pc.bda(0x60), c.shape_end);
        EXPECT_EQ(pc.bda(0x61), c.shape_start);
        EXPECT_TRUE(pc.video.cursor_visible());
        EXPECT_EQ(pc.video.ega_info(0x10), c.ega_bl);
        EXPECT_EQ(pc.video.ega_info(0x20), 0x20);  // other sub-functions leave BL alone
        for (size_t i = 0; i < 4000; i += 2) {
            ASSERT_EQ(pc.video.screen()[i], ' ');
            ASSERT_EQ(pc.video.screen()[i + 1], 0x07);
        }
    }
}

TEST(PcVideo, SetModeClearsHomesAndKeepsTheBiosBytes) {
    Pc pc(Adapter::vga);
    pc.video.set_mode(1);  // a 40-column mode a program may find at start-up
    EXPECT_EQ(pc.video.mode(), 1);
    EXPECT_EQ(pc.bda(0x65), 0x28);
    pc.cell(3, 5, 0) = 'X';
    pc.cell(3, 5, 1) = 0x1E;
    pc.video.set_cursor_pos(0, 3, 6);
    pc.video.set_cursor_shape(0x20, 0);

    const uint64_t before = pc.video.generation();
    pc.video.set_mode(3);
    EXPECT_NE(pc.video.generation(), before);
    EXPECT_EQ(pc.video.mode(), 3);
    EXPECT_EQ(pc.cell(3, 5, 0), ' ');
    EXPECT_EQ(pc.cell(3, 5, 1), 0x07);
    EXPECT_EQ(pc.video.cursor(0).row, 0);
    EXPECT_EQ(pc.video.cursor(0).col, 0);
    EXPECT_TRUE(pc.video.cursor_visible());
    EXPECT_EQ(pc.video.cga_mode_register(), 0x29);

    struct Case {
        uint8_t mode;
        uint8_t control;  // 0040:0065, the BIOS's mode control value
        uint32_t base;
    } cases[] = {{2, 0x2D, 0xB8000}, {3, 0x29, 0xB8000}, {7, 0x29, 0xB0000}};
    for (const Case& c : cases) {
        pc.video.set_mode(c.mode);
        EXPECT_EQ(pc.bda(0x49), c.mode);
        EXPECT_EQ(pc.bda(0x65), c.control) << int(c.mode);
        EXPECT_EQ(pc.video.text_base(), c.base) << int(c.mode);
    }
}

// A mode set blanks all of the adapter's memory (every colour page, the monochrome 4 KiB) and
// nothing beside it.
TEST(PcVideo, SetModeBlanksExactlyTheAdaptersMemory) {
    struct Case {
        Adapter adapter;
        uint8_t mode;
        uint32_t base, size;
    } cases[] = {{Adapter::vga, 3, 0xB8000, 0x8000}, {Adapter::mono, 7, 0xB0000, 0x1000}};
    for (const Case& c : cases) {
        Pc pc(c.adapter);
        std::fill(pc.memory.begin() + c.base - 2, pc.memory.begin() + c.base + c.size + 2, 0xAA);
        pc.video.set_mode(c.mode);
        for (uint32_t a = c.base; a < c.base + c.size; a += 2)
            ASSERT_TRUE(pc.memory[a] == ' ' && pc.memory[a + 1] == 0x07) << name(c.adapter) << a;
        EXPECT_EQ(pc.memory[c.base - 1], 0xAA) << name(c.adapter);
        EXPECT_EQ(pc.memory[c.base + c.size], 0xAA) << name(c.adapter);
    }
}

TEST(PcVideo, AdaptersIgnoreModesTheyHaveNot) {
    Pc mono(Adapter::mono);
    mono.video.set_mode(3);
    EXPECT_EQ(mono.video.mode(), 7);
    EXPECT_EQ(mono.video.text_base(), 0xB0000u);

    Pc cga(Adapter::cga);
    cga.video.set_mode(7);
    EXPECT_EQ(cga.video.mode(), 3);
}

TEST(PcVideo, CursorPositionAndShapeAreTheBiosCopies) {
    Pc pc(Adapter::vga);
    uint64_t generation = pc.video.generation();
    pc.video.set_cursor_pos(0, 22, 39);
    EXPECT_NE(pc.video.generation(), generation);
    EXPECT_EQ(pc.bda(0x50), 39);
    EXPECT_EQ(pc.bda(0x51), 22);
    EXPECT_EQ(pc.video.cursor(0).row, 22);
    EXPECT_EQ(pc.video.cursor(0).col, 39);

    struct Case {
        uint8_t start, end;
        bool visible;
    } shapes[] = {{6, 7, true}, {0x20, 0x00, false}, {0x1F, 0x1F, true}, {0x26, 0x07, false}};
    for (const Case& c : shapes) {
        generation = pc.video.generation();
        pc.video.set_cursor_shape(c.start, c.end);
        EXPECT_NE(pc.video.generation(), generation);
        EXPECT_EQ(pc.video.cursor(0).start, c.start);
        EXPECT_EQ(pc.video.cursor(0).end, c.end);
        EXPECT_EQ(pc.video.cursor_visible(), c.visible) << int(c.start);
    }
    // Setting the shape leaves the position alone.
    EXPECT_EQ(pc.video.cursor(0).row, 22);
}

TEST(PcVideo, PageSelectMovesTheShownPage) {
    Pc pc(Adapter::vga);
    pc.video.select_page(1);
    EXPECT_EQ(pc.bda(0x62), 1);
    EXPECT_EQ(pc.video.text_base(), 0xB9000u);
    pc.video.select_page(0);
    EXPECT_EQ(pc.video.text_base(), 0xB8000u);

    Pc mono(Adapter::mono);
    mono.video.select_page(1);  // the monochrome adapter has one page
    EXPECT_EQ(mono.bda(0x62), 0);
    EXPECT_EQ(mono.video.text_base(), 0xB0000u);
}

TEST(PcVideo, CgaRetraceWaitsEnd) {
    Pc pc(Adapter::cga);
    // The snow-free single write: wait while bit 0 is 1, then until it is 1 again.
    int reads = 0;
    while (pc.video.port_read(0x3DA) & 0x01)
        ASSERT_LT(++reads, 10);
    while (!(pc.video.port_read(0x3DA) & 0x01))
        ASSERT_LT(++reads, 10);
    // The block write: wait until bit 3 (vertical retrace) is 1.
    while (!(pc.video.port_read(0x3DA) & 0x08))
        ASSERT_LT(++reads, 10);

    pc.video.port_write(0x3D8, 0x25);  // video off while a block is copied
    EXPECT_EQ(pc.video.cga_mode_register(), 0x25);
    EXPECT_FALSE(pc.video.display_enabled());
    pc.video.port_write(0x3D8, pc.bda(0x65));
    EXPECT_EQ(pc.video.cga_mode_register(), 0x29);
    EXPECT_TRUE(pc.video.display_enabled());
    EXPECT_EQ(pc.video.port_read(0x3D8), 0xFF);  // write-only
}

TEST(PcVideo, TeletypeWritesMovesWrapsAndScrolls) {
    struct Case {
        const char* what;
        uint8_t row, col;  // cursor before
        std::string text;
        uint8_t end_row, end_col;
    } cases[] = {
        {"text", 4, 10, "abc", 4, 13},
        {"bell does nothing", 4, 10, "\a", 4, 10},
        {"backspace", 4, 10, "\b", 4, 9},
        {"backspace at column 1 stays", 4, 0, "\b", 4, 0},
        {"carriage return", 4, 10, "\r", 4, 0},
        {"line feed keeps the column", 4, 10, "\n", 5, 10},
        {"wrap at column 80", 4, 79, "x", 5, 0},
        {"line feed on the last row", 24, 10, "\n", 24, 10},
        {"wrap on the last row", 24, 79, "x", 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pc pc(Adapter::vga);
        for (int row = 0; row < 25; ++row)
            pc.cell(row, 0, 0) = uint8_t('A' + row);
        pc.cell(c.row, c.col, 1) = 0x1E;
        const uint8_t under_cursor = pc.cell(c.row, c.col, 0);
        pc.video.set_cursor_pos(0, c.row, c.col);
        pc.type(c.text);
        EXPECT_EQ(pc.video.cursor(0).row, c.end_row);
        EXPECT_EQ(pc.video.cursor(0).col, c.end_col);
        const bool scrolled = c.row == 24 && (c.text == "\n" || c.col == 79);
        const int shift = scrolled ? 1 : 0;
        EXPECT_EQ(pc.cell(0, 0, 0), 'A' + shift);
        EXPECT_EQ(pc.cell(23, 0, 0), 'X' + shift);
        if (scrolled) {
            EXPECT_EQ(pc.row_text(24), std::string(80, ' '));
        }
        if (c.text[0] >= ' ') {
            // Written in the attribute the cell had.
            const int row = c.row - shift;
            EXPECT_EQ(pc.cell(row, c.col, 0), uint8_t(c.text[0]));
            EXPECT_EQ(pc.cell(row, c.col, 1), 0x1E);
        } else if (!scrolled) {
            EXPECT_EQ(pc.cell(c.row, c.col, 0), under_cursor);  // control bytes write nothing
        }
    }
}

TEST(PcVideo, TeletypeOnUnwrittenMemoryUsesTheNormalAttribute) {
    Pc pc(Adapter::vga);
    pc.cell(0, 0, 1) = 0x00;
    pc.cell(0, 1, 1) = 0x70;
    pc.type("hi");
    EXPECT_EQ(pc.cell(0, 0, 1), 0x07);
    EXPECT_EQ(pc.cell(0, 1, 1), 0x70);
    EXPECT_EQ(pc.row_text(0).substr(0, 3), "hi ");
}

// ---- The BIOS services on a machine ----

TEST(PcVideoServices, ModeCursorAndEgaAnswersPerAdapter) {
    struct Case {
        Adapter adapter;
        uint8_t mode;
        bool ega;  // function 12h changes BL
        bool cga_ports;
    } cases[] = {{Adapter::vga, 3, true, false},
                 {Adapter::ega, 3, true, false},
                 {Adapter::cga, 3, false, true},
                 {Adapter::mono, 7, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.adapter));
        pc::MachineOptions options;
        options.adapter = c.adapter;
        pc::Machine machine(options);
        machine.run([&] {
            EXPECT_EQ(pc::bios_get_video_mode(), c.mode);
            EXPECT_EQ(pc::bios_ega_info(0x10) != 0x10, c.ega);
            pc::bios_select_page(0);
            const uint64_t generation = machine.screen_generation();
            pc::bios_set_cursor_pos(0, 12, 34);
            pc::bios_set_cursor_shape(0x20, 0x00);
            EXPECT_NE(machine.screen_generation(), generation);
            const pc::CursorInfo cur = pc::bios_get_cursor(0);
            EXPECT_EQ(cur.row, 12);
            EXPECT_EQ(cur.col, 34);
            EXPECT_EQ(cur.start, 0x20);
            EXPECT_EQ(machine.cursor().row, 12);
            EXPECT_FALSE(machine.cursor_visible());
            EXPECT_EQ(pc::peekb(pc::kBiosDataSegment, pc::kBdaCgaModeByte), 0x29);
            // The status register toggles on a CGA; elsewhere the port is not there.
            const uint8_t first = pc::inportb(0x3DA), second = pc::inportb(0x3DA);
            if (c.cga_ports) {
                EXPECT_NE(first & 0x09, second & 0x09);
            } else {
                EXPECT_EQ(first, 0xFF);
                EXPECT_EQ(second, 0xFF);
            }
            return 0;
        });
    }
}

TEST(PcVideoServices, A40ColumnModeIsFoundAndLeftForMode3) {
    pc::Machine machine;
    machine.run([&] {
        pc::bios_set_video_mode(1);
        EXPECT_EQ(pc::bios_get_video_mode(), 1);
        pc::pokeb(0xB800, 0, 'Z');
        pc::bios_set_video_mode(3);
        EXPECT_EQ(pc::bios_get_video_mode(), 3);
        EXPECT_EQ(machine.video_mode(), 3);
        EXPECT_EQ(machine.cell_char(1, 1), ' ');
        EXPECT_EQ(machine.cell_attr(1, 1), 0x07);
        return 0;
    });
}

}  // namespace
