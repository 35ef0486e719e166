// Whole-machine speed: the computer on the test ROM kit (CPU, both CIAs
// with the KERNAL's timer interrupt, the VIC-II and frame pacing) without
// front end or sound, run one emulated second per iteration. Reported as
// emulated seconds per host second, with the resident memory of the
// running machine.
//
//   warp:      "-warp" (the hand-off of ten frames in eleven is skipped)
//   unlimited: "-speed 0 -refresh 1" (no sleeping, every frame handed off)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "../tests/machine/machine_boot.h"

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

} // namespace
