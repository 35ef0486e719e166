// Whole-machine warp speed with sound on (FastSID, samples made every
// frame and, in warp, dropped before the device) against sound off, on the
// test ROM kit. Reported as emulated seconds per host second; the log goes
// to /dev/null (every iteration starts with a reset).
#include <benchmark/benchmark.h>

#include "../tests/machine/machine_boot.h"

namespace {

machine_env::rom_dir_t *roms;
bool booted;

bool boot_once()
{
    if (!booted) {
        roms = new machine_env::rom_dir_t;
        booted = machine_env::boot(roms->dir, {"-logfile", "/dev/null", "-warp", "-sounddev", "dummy", "-sidenginemodel", "0"}) == 0;
    }
    return booted;
}

void run_warp(benchmark::State &state, int sound)
{
    if (!boot_once()) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 100);
    resources_set_int("RefreshRate", 0);
    resources_set_int("Sound", sound);
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    for (auto _ : state) {
        machine_env::run(second, [] { return 0u; });
    }
    int still_on = 0;
    resources_get_int("Sound", &still_on);
    if (still_on != sound) {
        state.SkipWithError("sound was switched off on the way");
        return;
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MachineWarpSoundOff(benchmark::State &state)
{
    run_warp(state, 0);
}
BENCHMARK(BM_MachineWarpSoundOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineWarpSoundOnFastSid(benchmark::State &state)
{
    run_warp(state, 1);
}
BENCHMARK(BM_MachineWarpSoundOnFastSid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
