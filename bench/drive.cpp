// A drive's 6502 running the same mixed instruction loop as the bare core
// benchmark (bench/cpu.cpp), on a flat 64 KB map of plain memory pages, so
// the two figures compare the drive binding with the computer's core: drive
// cycles per host second, caught up in the chunks the machine uses.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "drive/drivecpu.h"

namespace {

uint8_t flat[0x10000];

uint8_t read_flat(drive_context_t *, uint16_t addr)
{
    return flat[addr];
}

void store_flat(drive_context_t *, uint16_t addr, uint8_t value)
{
    flat[addr] = value;
}

void flat_map(drive_context_t *drv, int)
{
    drivemem_set_pages(drv->cpud, 0, 256, read_flat, store_flat, flat);
}

bool load_program(void)
{
    FILE *f = fopen(TELK_FIXTURE_DIR "/cpu_bench.bin", "rb");
    if (f == nullptr) {
        return false;
    }
    const size_t n = fread(flat + 0x0400, 1, 0x10000 - 0x0400, f);
    fclose(f);
    flat[0xFFFC] = 0x00;
    flat[0xFFFD] = 0x04;
    return n > 0;
}

void BM_DriveCpu(benchmark::State &state)
{
    if (!load_program()) {
        state.SkipWithError("cpu_bench.bin not found");
        return;
    }
    uint32_t drive_clk = 0;
    drive_set_sync_factor(985248);
    drive_context_t *drv = drivecpu_context_new(0, &drive_clk);
    drv->cpu->mem_init = flat_map;
    drivecpu_setup_for_model(drv, 0, 0);
    uint32_t main_clk = 0;
    uint64_t cycles = 0;
    constexpr uint32_t slice = 1000000;   // main cycles per iteration
    for (auto _ : state) {
        const uint32_t start = drive_clk;
        main_clk += slice;
        drivecpu_run(drv, main_clk);
        cycles += drive_clk - start;
        if (drive_clk > 0xF0000000u) {
            break;
        }
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    drivecpu_context_destroy(drv);
}

} // namespace

BENCHMARK(BM_DriveCpu)->Unit(benchmark::kMillisecond);
