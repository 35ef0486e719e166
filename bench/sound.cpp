// Whole-machine warp speed with sound on (FastSID or the cycle-exact
// engine, samples made every frame and, in warp, dropped before the device)
// against sound off, on the test ROM kit, as emulated seconds per host
// second; the log goes to /dev/null (every iteration starts with a reset).
// And the cycle-exact engine alone: cycles of SID emulation per host second
// for each sampling method, three voices playing through the filter, and
// with every voice silent.
// And the FM chip alone: output samples per host second with all nine
// channels playing frequency-modulated tones.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/machine/machine_boot.h"
#include "sound/fmopl.h"
#include "sound/ormix.h"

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

void run_warp(benchmark::State &state, int sound, int engine = SID_ENGINE_FASTSID)
{
    if (!boot_once()) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 100);
    resources_set_int("RefreshRate", 0);
    resources_set_int("Sound", sound);
    resources_set_int("SidEngine", engine);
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

void BM_MachineWarpSoundOnCycleExact(benchmark::State &state)
{
    run_warp(state, 1, SID_ENGINE_CYCLE_EXACT);
}
BENCHMARK(BM_MachineWarpSoundOnCycleExact)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One PAL frame of cycles per iteration at 44100 Hz: three voices playing
// through the filter, or (silent) every voice released to zero.
void run_cycle_exact(benchmark::State &state, bool silent)
{
    ormix_sid_t sid;
    const auto method = static_cast<ormix_sampling_t>(state.range(0));
    if (!sid.ormix_configure_sampling(985248, method, 44100, 0.9 * 44100 / 2, 0.97)) {
        state.SkipWithError("sampling refused");
        return;
    }
    const uint8_t setup[][2] = {{0x00, 0x31}, {0x01, 0x1C}, {0x05, 0x09}, {0x06, 0xF0}, {0x04, 0x21},
                                {0x07, 0x00}, {0x08, 0x08}, {0x0A, 0x08}, {0x0C, 0x09}, {0x0D, 0xF0},
                                {0x0B, 0x41}, {0x0E, 0x77}, {0x0F, 0x03}, {0x13, 0x09}, {0x14, 0xF0},
                                {0x12, 0x81}, {0x15, 0x03}, {0x16, 0x40}, {0x17, 0xF7}, {0x18, 0x1F}};
    for (const auto &w : setup) {
        sid.ormix_reg_write(w[0], w[1]);
    }
    constexpr int FRAME = 19656;
    std::vector<int16_t> buf(4096);
    if (silent) {
        // Gates off with the shortest release, then a second for the
        // envelopes and the output stage to come to rest.
        for (int reg : {0x06, 0x0D, 0x14}) {
            sid.ormix_reg_write(reg, 0xF0);
        }
        for (int reg : {0x04, 0x0B, 0x12}) {
            sid.ormix_reg_write(reg, static_cast<uint8_t>(sid.regs[reg] & 0xFE));
        }
        for (int i = 0; i < 50; i++) {
            int delta = FRAME;
            sid.ormix_generate(&delta, buf.data(), static_cast<int>(buf.size()), 1);
        }
        if (sid.voice[0].envelope != 0 || sid.voice[1].envelope != 0 || sid.voice[2].envelope != 0) {
            state.SkipWithError("the voices did not fall silent");
            return;
        }
    }
    for (auto _ : state) {
        int delta = FRAME;
        benchmark::DoNotOptimize(sid.ormix_generate(&delta, buf.data(), static_cast<int>(buf.size()), 1));
    }
    state.counters["sid_cycles_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAME, benchmark::Counter::kIsRate);
}

void BM_CycleExactSid(benchmark::State &state)
{
    run_cycle_exact(state, false);
}
BENCHMARK(BM_CycleExactSid)->ArgName("method")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_CycleExactSidSilent(benchmark::State &state)
{
    run_cycle_exact(state, true);
}
BENCHMARK(BM_CycleExactSidSilent)->ArgName("method")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One PAL frame of samples (882 at 44100 Hz) per iteration.
void BM_FmChip(benchmark::State &state)
{
    fm_opl_t *chip = ym3812_init(3579545, 44100);
    auto reg = [chip](uint8_t r, uint8_t v) {
        ym3812_write(chip, 0, r);
        ym3812_write(chip, 1, v);
    };
    reg(0x01, 0x20);
    constexpr uint8_t offsets[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    for (int ch = 0; ch < 9; ch++) {
        for (int op = 0; op < 2; op++) {
            const uint8_t o = static_cast<uint8_t>(offsets[ch] + op * 3);
            reg(static_cast<uint8_t>(0x20 + o), 0xE1);
            reg(static_cast<uint8_t>(0x40 + o), 0x10);
            reg(static_cast<uint8_t>(0x60 + o), 0xF4);
            reg(static_cast<uint8_t>(0x80 + o), 0x25);
            reg(static_cast<uint8_t>(0xE0 + o), static_cast<uint8_t>(ch & 3));
        }
        reg(static_cast<uint8_t>(0xC0 + ch), 0x0A);
        reg(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x40 + ch * 17));
        reg(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x31 | ((ch % 4) << 2)));
    }
    std::vector<int16_t> buf(882);
    for (auto _ : state) {
        ym3812_update_one(chip, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 882, benchmark::Counter::kIsRate);
    ym3812_shutdown(chip);
}
BENCHMARK(BM_FmChip)->Unit(benchmark::kMicrosecond);

} // namespace
