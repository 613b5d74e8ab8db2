// The program's run on the machine: exit routines and status, the command line, standard
// streams, the heap, child programs, the speaker and the port log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

std::vector<std::string> g_calls;

TEST(PcMachine, CurrentIsTheMostRecentMachineAlive) {
    pc::Machine outer;
    EXPECT_EQ(&pc::Machine::current(), &outer);
    {
        pc::Machine inner;
        EXPECT_EQ(&pc::Machine::current(), &inner);
    }
    EXPECT_EQ(&pc::Machine::current(), &outer);
}

TEST(PcMachine, ExitRoutinesRunOnceLastRegisteredFirst) {
    struct Case {
        const char* name;
        int (*entry)();
        int status;
        std::vector<std::string> calls;
    };
    static auto first = [] { g_calls.push_back("first"); };
    static auto second = [] { g_calls.push_back("second"); };
    // An exit routine that exits again: the routines not yet run run once, nothing twice.
    static auto exiting = [] {
        g_calls.push_back("exiting");
        pc::dos_exit(9);
    };
    const Case cases[] = {
        {"return from the entry",
         [] {
             pc::dos_atexit(+first);
             pc::dos_atexit(+second);
             return 3;
         },
         3,
         {"second", "first"}},
        {"dos_exit from deep inside",
         [] {
             pc::dos_atexit(+first);
             pc::dos_atexit(+second);
             [] { pc::dos_exit(4); }();
             g_calls.push_back("after exit");
             return 0;
         },
         4,
         {"second", "first"}},
        {"a routine that exits",
         []() -> int {
             pc::dos_atexit(+first);
             pc::dos_atexit(+exiting);
             pc::dos_atexit(+second);
             pc::dos_exit(1);
         },
         9,
         {"second", "exiting", "first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        pc::Machine machine;
        EXPECT_FALSE(machine.exited());
        EXPECT_EQ(machine.run(c.entry), c.status);
        EXPECT_TRUE(machine.exited());
        EXPECT_EQ(machine.exit_status(), c.status);
        EXPECT_EQ(g_calls, c.calls);
    }
}

TEST(PcMachine, CommandLineArgumentsCanBeChangedInPlace) {
    pc::MachineOptions options;
    options.args = {"ZELQUIN.EXE", "door.cfg", "-1"};
    pc::Machine machine(options);
    ASSERT_EQ(pc::dos_argc(), 3);
    EXPECT_STREQ(pc::dos_argv(0), "ZELQUIN.EXE");
    EXPECT_STREQ(pc::dos_argv(2), "-1");
    EXPECT_EQ(pc::dos_argv(3), nullptr);
    EXPECT_EQ(pc::dos_argv(-1), nullptr);
    pc::dos_argv(1)[0] = 'D';
    EXPECT_STREQ(pc::dos_argv(1), "Door.cfg");
}

TEST(PcMachine, StandardOutputIsCapturedAndInputComesInLines) {
    pc::Machine machine;
    EXPECT_EQ(pc::dos_printf("%s %d\n", "node", 7), 7);
    pc::dos_puts("no line end");
    EXPECT_EQ(machine.stdout_text(), "node 7\nno line end");
    machine.clear_stdout();
    EXPECT_EQ(machine.stdout_text(), "");

    machine.set_stdin("first\r\nsecond line is long\n\nlast");
    char buffer[8];
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "first");
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "second ");  // the rest of the line is dropped
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(pc::dos_gets(buffer, sizeof buffer), nullptr);
}

TEST(PcMachine, ConsoleStandardStreamsUseTheScreenAndKeyboard) {
    pc::MachineOptions options;
    options.console_stdio = true;
    pc::Machine machine(options);
    pc::dos_puts("Hello\nWorld");
    EXPECT_EQ(machine.row_text(1).substr(0, 6), "Hello ");
    EXPECT_EQ(machine.row_text(2).substr(0, 6), "World ");
    EXPECT_EQ(machine.stdout_text(), "Hello\nWorld");

    // Typing with a correction; Enter ends the line and moves to the next row.
    pc::bios_set_cursor_pos(0, 4, 0);
    machine.push_text("abx");
    machine.push_key(pc::key::Backspace);
    machine.push_text("c\r");
    char buffer[32];
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(machine.row_text(5).substr(0, 4), "abc ");
    EXPECT_EQ(machine.cursor().row, 5);

    // Text, then Ctrl-Z and Enter: the text is the last line, then the input has ended.
    machine.push_text("end\x1a\r");
    ASSERT_NE(pc::dos_gets(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "end");
    EXPECT_EQ(pc::dos_gets(buffer, sizeof buffer), nullptr);
    // The echo is console output too.
    EXPECT_EQ(machine.stdout_text(), "Hello\nWorldabx\b \bc\r\nend^Z\r\n");
}

TEST(PcMachine, CtrlZAtTheStartOfAConsoleLineEndsTheInput) {
    pc::MachineOptions options;
    options.console_stdio = true;
    pc::Machine machine(options);
    machine.push_text("\x1a");
    char buffer[8];
    EXPECT_EQ(pc::dos_gets(buffer, sizeof buffer), nullptr);
}

TEST(PcMachine, AllocationFailsWhenTheTestSaysSo) {
    pc::Machine machine;
    machine.fail_allocation(2);
    void* first = pc::dos_malloc(16);
    void* second = pc::dos_malloc(16);
    void* third = pc::dos_malloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    pc::dos_free(first);
    pc::dos_free(third);
    pc::dos_free(nullptr);
}

TEST(PcMachine, OnlyTheCommandInterpreterCanBeSpawned) {
    pc::Machine machine;
    EXPECT_EQ(pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM"), -1);  // no host, no interpreter
    int runs = 0;
    machine.set_command_interpreter([&runs] { return ++runs, 5; });
    EXPECT_EQ(pc::dos_spawnlp("COMMAND.COM", "COMMAND.COM"), 5);
    EXPECT_EQ(pc::dos_spawnlp("c:\\dos\\command.com", "command"), 5);
    EXPECT_EQ(pc::dos_spawnlp("EDIT.EXE", "EDIT.EXE"), -1);
    EXPECT_EQ(runs, 2);
}

TEST(PcMachine, SpeakerDelaysAndPortWritesAreLogged) {
    pc::MachineOptions options;
    options.log_ports = true;
    pc::Machine machine(options);
    const pc::Micros start = machine.now();
    pc::sound(440);
    pc::delay(250);
    pc::nosound();
    pc::outportb(0x3FB, 0x83);
    pc::outportb(0x2FF, 0x55);
    EXPECT_EQ(pc::inportb(0x2FF), 0x55);  // the scratch register of COM2
    EXPECT_EQ(pc::inportb(0x300), 0xFF);  // nothing there

    ASSERT_EQ(machine.tones().size(), 2u);
    EXPECT_EQ(machine.tones()[0].hertz, 440u);
    EXPECT_EQ(machine.tones()[0].at, start);
    EXPECT_EQ(machine.tones()[1].hertz, 0u);
    EXPECT_EQ(machine.tones()[1].at, start + std::chrono::milliseconds(250));
    EXPECT_EQ(machine.delays(), std::vector<unsigned>{250});
    const std::vector<pc::PortWrite> writes = {{0x3FB, 0x83}, {0x2FF, 0x55}};
    EXPECT_EQ(machine.port_writes(), writes);
    machine.clear_port_writes();
    EXPECT_TRUE(machine.port_writes().empty());
}

TEST(PcMachine, MemoryIsAddressedBySegmentAndOffset) {
    pc::Machine machine;
    pc::poke(0x1234, 0x0010, 0xBEEF);
    EXPECT_EQ(pc::peekb(0x1235, 0x0000), 0xEF);  // the same linear address
    EXPECT_EQ(pc::peekb(0x1235, 0x0001), 0xBE);
    EXPECT_EQ(machine.memory()[0x12350], 0xEF);
    pc::pokeb(0xFFFF, 0x0010, 0x42);  // wraps to linear 0
    EXPECT_EQ(machine.memory()[0], 0x42);

    const uint64_t generation = machine.screen_generation();
    pc::poke(0xB800, 0, 0x0741);
    EXPECT_NE(machine.screen_generation(), generation);
    EXPECT_EQ(machine.cell_char(1, 1), 'A');
    EXPECT_EQ(machine.cell_attr(1, 1), 0x07);
}

// A run of cells, and a fill, stores what a poke a cell stores, where the run wraps at the end
// of its segment or of memory too; the screen counts as changed exactly when a cell lands on it.
TEST(PcMachine, PokeCellsAndPokeFillStoreWhatAPokeACellStores) {
    struct Case {
        uint16_t segment, offset;
        size_t count;
    } cases[] = {
        {0xB800, 0x0000, 80}, {0xB800, 0x0F9E, 1}, {0xB000, 0x0100, 7}, {0x1000, 0x0000, 5},
        {0xB800, 0xFFFC, 4},  {0xFFFF, 0x000C, 3}, {0xFFFF, 0xFFFE, 2}, {0xAFFF, 0x000E, 3},
        {0xB800, 0x0040, 0},  {0xBFFF, 0x000E, 2},
    };
    uint8_t chars[80];
    for (size_t i = 0; i < std::size(chars); ++i)
        chars[i] = uint8_t(0xB0 + i);
    pc::Machine machine;
    auto memory = machine.memory();
    for (const bool fill : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (fill ? "fill " : "cells ") << std::hex << c.segment << ":" << c.offset
                         << " x" << std::dec << c.count);
            auto cell = [&](size_t i) { return uint16_t(0x1E00 | (fill ? 0xB1 : chars[i])); };
            std::fill(memory.begin(), memory.end(), uint8_t(0x55));
            uint64_t generation = machine.screen_generation();
            for (size_t i = 0; i < c.count; ++i)
                pc::poke(c.segment, uint16_t(c.offset + i * 2), cell(i));
            const bool poked_screen = machine.screen_generation() != generation;
            const std::vector<uint8_t> poked(memory.begin(), memory.end());

            std::fill(memory.begin(), memory.end(), uint8_t(0x55));
            generation = machine.screen_generation();
            if (fill)
                pc::poke_fill(c.segment, c.offset, cell(0), c.count);
            else
                pc::poke_cells(c.segment, c.offset, chars, c.count, 0x1E);
            EXPECT_EQ(machine.screen_generation() != generation, poked_screen);
            EXPECT_TRUE(std::equal(memory.begin(), memory.end(), poked.begin()));
        }
    }
}

TEST(PcMachine, MovedataCopiesOverlappingRangesWholeAndShowsOnTheScreen) {
    pc::Machine machine;
    auto memory = machine.memory();
    for (int i = 0; i < 8; ++i)
        memory[0x500 + i] = uint8_t('a' + i);
    pc::movedata(0x0050, 0x0000, 0x0050, 0x0002, 6);  // up, overlapping: "ababcdef"
    pc::movedata(0x0050, 0x0004, 0x0050, 0x0003, 4);  // down, overlapping: "abacdeff"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory[0x500]), 8), "abacdeff");

    const uint64_t generation = machine.screen_generation();
    pc::movedata(0x0050, 0x0000, 0xB800, 0x0000, 2);
    EXPECT_NE(machine.screen_generation(), generation);
    EXPECT_EQ(machine.cell_char(1, 1), 'a');
    EXPECT_EQ(machine.cell_attr(1, 1), 'b');
}

}  // namespace
