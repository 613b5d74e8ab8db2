// The cost of the platform calls the door makes most: a boundary with nothing pending, a
// keyboard status poll that finds a key, port reads of a UART, a video memory write.
#include <benchmark/benchmark.h>

#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/test_line.h"

namespace {

void BM_MachineConstruction(benchmark::State& state) {
    for (auto _ : state) {
        pc::Machine machine;
        benchmark::DoNotOptimize(&machine);
    }
}
BENCHMARK(BM_MachineConstruction);

void BM_Boundary(benchmark::State& state) {
    pc::Machine machine;
    for (auto _ : state)
        machine.boundary();
}
BENCHMARK(BM_Boundary);

void BM_KeyReadyWithAKeyWaiting(benchmark::State& state) {
    pc::Machine machine;
    machine.push_key(pc::key::Enter);
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::bios_key_ready());
}
BENCHMARK(BM_KeyReadyWithAKeyWaiting);

void BM_UartLineStatusRead(benchmark::State& state) {
    pc::Machine machine;
    pc::TestLine line;
    machine.attach_line(1, &line);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pc::inportb(0x3FD));
        machine.note_activity();  // keep the idle run from starting
    }
}
BENCHMARK(BM_UartLineStatusRead);

void BM_VideoPoke(benchmark::State& state) {
    pc::Machine machine;
    uint16_t offset = 0;
    for (auto _ : state) {
        pc::poke(0xB800, offset, 0x0741);
        offset = uint16_t((offset + 2) % 4000);
    }
}
BENCHMARK(BM_VideoPoke);

}  // namespace

BENCHMARK_MAIN();
