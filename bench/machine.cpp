// Whole-machine speed: the computer on the test ROM kit (CPU, both CIAs
// with the KERNAL's timer interrupt, the VIC-II and frame pacing) without
// front end or sound, run one emulated second per iteration. Reported as
// emulated seconds per host second, with the resident memory of the
// running machine.
//
//   warp:      "-warp" (the hand-off of ten frames in eleven is skipped)
//   unlimited: "-speed 0 -refresh 1" (no sleeping, every frame handed off)
//   warp with CIA timers: as warp, with a program that keeps both CIAs'
//              timers interrupting (cia_bench.asm), against the warp figure
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "../tests/machine/machine_boot.h"
#include "machine/c64mem.h"
#include "machine/cia.h"

namespace {

machine_env::rom_dir_t *roms;
bool booted;

bool boot_once(std::vector<std::string> options)
{
    if (!booted) {
        roms = new machine_env::rom_dir_t;
        booted = machine_env::boot(roms->dir, std::move(options)) == 0;
    }
    return booted;
}

long resident_kb(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void run_seconds(benchmark::State &state)
{
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    for (auto _ : state) {
        machine_env::run(second, [] { return 0u; });
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["max_rss_MB"] = static_cast<double>(resident_kb()) / 1024.0;
}

void BM_MachineWarp(benchmark::State &state)
{
    if (!boot_once({"-warp"})) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 100);
    resources_set_int("RefreshRate", 0);
    run_seconds(state);
}
BENCHMARK(BM_MachineWarp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineUnlimitedEveryFrame(benchmark::State &state)
{
    if (!boot_once({"-speed", "0", "-refresh", "1"})) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 0);
    resources_set_int("Speed", 0);
    resources_set_int("RefreshRate", 1);
    run_seconds(state);
}
BENCHMARK(BM_MachineUnlimitedEveryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each emulated second starts from the reset; once the KERNAL has set up,
// the program takes over at $C000 for the rest of the second.
void BM_MachineWarpCiaTimers(benchmark::State &state)
{
    static uint8_t program[0x400];
    FILE *f = fopen(TELK_FIXTURE_DIR "/cia_bench.bin", "rb");
    const size_t size = f != nullptr ? fread(program, 1, sizeof program, f) : 0;
    if (f != nullptr) {
        fclose(f);
    }
    if (size == 0) {
        state.SkipWithError("cia_bench.bin not found");
        return;
    }
    if (!boot_once({"-warp"})) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 100);
    resources_set_int("RefreshRate", 0);
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    bool running = true;
    for (auto _ : state) {
        bool started = false;
        machine_env::run(30000, [&]() -> uint32_t {
            if (started) {
                return 0u;
            }
            started = true;
            memcpy(&c64mem_ram[0xC000], program, size);
            c64mem_ram[3] = c64mem_ram[4] = 0;
            maincpu_regs.pc = 0xC000;
            return second;
        });
        // The program has both chips' timer interrupts enabled.
        running = running && (machine_context.cia1->registers[CIA_ICR] & 0x7F) == 0x03
                  && (machine_context.cia2->registers[CIA_ICR] & 0x7F) == 0x03;
    }
    if (!running) {
        state.SkipWithError("the timer program did not run");
        return;
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineWarpCiaTimers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
