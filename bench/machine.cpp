// Whole-machine speed: the computer on the test ROM kit (CPU, both CIAs
// with the KERNAL's timer interrupt, the VIC-II and frame pacing), run one
// emulated second per iteration, with sound off and again (the "Sound"
// variants) with the factory sound (the cycle-exact engine with its
// factory sampling) through the dummy device, so that no host device decides
// the figure. Reported as emulated
// seconds per host second, with the resident memory of the running
// machine. The machine resets once per benchmark and then runs on, so the
// figures are those of the running machine; the log goes to /dev/null.
//
//   warp:      "-warp", the kit at its prompt (a jump to itself and the
//              KERNAL's 60 Hz interrupt), frames handed to a front end
//              that shows nothing
//   unlimited: "-speed 0 -refresh 1" (no sleeping, every frame handed off)
//   warp with a program, against the warp figure:
//     cia:     both CIAs' timers interrupting (cia_bench.asm)
//     sprites: eight expanded sprites moving (sprite_bench.asm)
//     splits:  32 border and background splits per frame from the raster
//              interrupt (split_bench.asm)
//   (TELK_BENCH_DRAW_ONE_IN=N: the warp runs draw one frame in N, for
//   instruction counts under valgrind that match a native run's share of
//   drawn frames; frame skipping draws at least every eleventh frame, so
//   values above 11 act as 11 and are taken as 11, with a note)
//   reu16m:    the kit at its prompt with a 16 MB REU installed: the
//              resident memory the unit added (its untouched RAM stays
//              unmapped)
//   basic:     with the real ROMs, BASIC running `10 PRINT "TELK ";:GOTO 10`
//              (the screen scrolling); skipped without them
//   (Under callgrind the counts start again when a run has set up, once
//   the KERNAL has or its program is placed, so that the dump holds the
//   running machine only.
//   TELK_BENCH_ROMS=real: every run on the real ROMs, from TELK_REAL_ROMS
//   or ../shared/roms beside the project, instead of the kit.
//   TELK_BENCH_SOUND=off, fastsid, fast, interpolating, resample or
//   fastresample: every run with that sound, the cycle-exact engine with
//   that sampling, through the dummy device)
//   presented: warp and unlimited again with the handheld kit on its SDL
//              back end (SDL_VIDEODRIVER=dummy unless set otherwise, so a
//              real window under X is measured too) and video on: the
//              whole frame hand-off, page copy, input poll and present
//              (flips: frames handed to the kit; presents: those the
//              back end drew).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "../tests/machine/machine_boot.h"
#include "frontend/gp2x_canvas.h"
#include "machine/c64mem.h"
#include "machine/cia.h"
#include "machine/kbdbuf.h"
#include "platform/gp2x.h"
#include "platform/platform.h"
#include "sound/sid.h"
#include "video/viciitypes.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_FROM_HERE() CALLGRIND_ZERO_STATS
#else
#define BENCH_COUNT_FROM_HERE() ((void)0)
#endif

namespace {

machine_env::rom_dir_t *roms;
bool booted;
bool real_roms;

// The real ROMs' directory, or empty where there is none.
std::string real_rom_dir(void)
{
    const char *env = getenv("TELK_REAL_ROMS");
    const std::string dir = env != nullptr && *env != '\0' ? env : TELK_REAL_ROM_DIR;
    return access((dir + "/kernal").c_str(), R_OK) == 0 ? dir : std::string();
}

bool boot_once(void)
{
    if (!booted) {
        const char *which = getenv("TELK_BENCH_ROMS");
        std::string dir;
        if (which != nullptr && strcmp(which, "real") == 0) {
            dir = real_rom_dir();
            real_roms = !dir.empty();
        }
        if (!real_roms) {
            roms = new machine_env::rom_dir_t;
            dir = roms->dir.string();
        }
        booted = machine_env::boot(dir, {"-logfile", "/dev/null", "-sounddev", "dummy"}) == 0;
    }
    return booted;
}

// Cycles from the reset until the KERNAL has set up (the real one tests
// the RAM first).
uint32_t setup_cycles(void)
{
    return real_roms ? 3000000u : 30000u;
}

// Frame skipping draws a frame after ten skipped ones whatever the refresh rate.
constexpr int MAX_DRAW_ONE_IN = 11;

long resident_kb(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The factory sound (the engine and sampling the settings start with), or
// what TELK_BENCH_SOUND names.
void set_sound(bool on)
{
    int engine = SID_ENGINE_CYCLE_EXACT, sampling = 0;
    resources_get_default_value("SidEngine", &engine);
    resources_get_default_value("SidOrmixSampling", &sampling);
    const char *which = getenv("TELK_BENCH_SOUND");
    if (which != nullptr && *which != '\0') {
        static const char *const methods[] = {"fast", "interpolating", "resample", "fastresample"};
        on = strcmp(which, "off") != 0;
        if (strcmp(which, "fastsid") == 0) {
            engine = SID_ENGINE_FASTSID;
        }
        for (int m = 0; m < 4; m++) {
            if (strcmp(which, methods[m]) == 0) {
                engine = SID_ENGINE_CYCLE_EXACT;
                sampling = m;
            }
        }
    }
    resources_set_int("SidEngine", engine);
    resources_set_int("SidOrmixSampling", sampling);
    resources_set_string("SoundDeviceName", "dummy");
    resources_set_int("Sound", on ? 1 : 0);
}

// Warp (the hand-off of most frames is skipped) or unlimited speed with
// every frame handed off; sound off or the factory sound.
bool set_pace(benchmark::State &state, bool warp, bool sound = false)
{
    if (!boot_once()) {
        state.SkipWithError("machine start failed");
        return false;
    }
    set_sound(sound);
    // The computer alone unless a benchmark asks for its true drive.
    resources_set_int("DriveTrueEmulation", 0);
    resources_set_int("WarpMode", warp ? 1 : 0);
    resources_set_int("Speed", warp ? 100 : 0);
    resources_set_int("RefreshRate", warp ? 0 : 1);
    // Counting instructions under valgrind: warp draws a frame every 1/60 s
    // of host time, so the slowed-down run would draw a far larger share of
    // frames than a native one. TELK_BENCH_DRAW_ONE_IN=N draws one frame in
    // N instead (natively warp draws about one in 200-400).
    const char *one_in = getenv("TELK_BENCH_DRAW_ONE_IN");
    if (warp && one_in != nullptr && atoi(one_in) > 0) {
        int n = atoi(one_in);
        if (n > MAX_DRAW_ONE_IN) {
            static bool said;
            if (!said) {
                fprintf(stderr, "TELK_BENCH_DRAW_ONE_IN=%d: frame skipping draws every %dth frame at least; "
                        "taken as %d\n", n, MAX_DRAW_ONE_IN, MAX_DRAW_ONE_IN);
                said = true;
            }
            n = MAX_DRAW_ONE_IN;
        }
        resources_set_int("WarpMode", 0);
        resources_set_int("Speed", 0);
        resources_set_int("RefreshRate", n);
    }
    return true;
}

void run_seconds(benchmark::State &state)
{
    // One reset, then the machine runs on: each iteration is one more
    // emulated second of the running machine, not of its start (counted
    // from when the KERNAL has set up).
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    bool counting = false;
    machine_env::run(setup_cycles(), [&]() -> uint32_t {
        if (!counting) {
            counting = true;
            BENCH_COUNT_FROM_HERE();
        }
        return state.KeepRunning() ? maincpu_clk + second : 0u;
    });
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["max_rss_MB"] = static_cast<double>(resident_kb()) / 1024.0;
}

void BM_MachineWarp(benchmark::State &state)
{
    if (set_pace(state, true)) {
        run_seconds(state);
    }
}
BENCHMARK(BM_MachineWarp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The computer with an idle true 1541 running its own DOS (trap idle, as
// the factory setting has it); on the real ROMs only.
void BM_MachineWarpTrueDriveIdle(benchmark::State &state)
{
    if (!set_pace(state, true)) {
        return;
    }
    if (!real_roms) {
        state.SkipWithError("needs TELK_BENCH_ROMS=real (the drive's DOS)");
        return;
    }
    resources_set_int("DriveTrueEmulation", 1);
    run_seconds(state);
    resources_set_int("DriveTrueEmulation", 0);
}
BENCHMARK(BM_MachineWarpTrueDriveIdle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineWarpSound(benchmark::State &state)
{
    if (set_pace(state, true, true)) {
        run_seconds(state);
    }
}
BENCHMARK(BM_MachineWarpSound)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineUnlimitedEveryFrame(benchmark::State &state)
{
    if (set_pace(state, false)) {
        run_seconds(state);
    }
}
BENCHMARK(BM_MachineUnlimitedEveryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineUnlimitedEveryFrameSound(benchmark::State &state)
{
    if (set_pace(state, false, true)) {
        run_seconds(state);
    }
}
BENCHMARK(BM_MachineUnlimitedEveryFrameSound)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Resident memory now, not the peak.
long current_resident_kb(void)
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_MachineWarpReu16M(benchmark::State &state)
{
    if (!set_pace(state, true)) {
        return;
    }
    const long before = current_resident_kb();
    if (resources_set_string("REUfilename", "") < 0 || resources_set_int("REUsize", 16384) < 0
        || resources_set_int("REU", 1) < 0) {
        state.SkipWithError("REU not installed");
        return;
    }
    run_seconds(state);
    state.counters["reu_resident_MB"] = static_cast<double>(current_resident_kb() - before) / 1024.0;
    resources_set_int("REU", 0);
}
BENCHMARK(BM_MachineWarpReu16M)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Warp from a reset: once the KERNAL has set up, `start` puts the work in
// place, then each iteration is one more second of it; `running` tells at
// the end of each second whether it did what it is there for.
void run_started(benchmark::State &state, const std::function<void()> &start, bool (*running)(void))
{
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    bool ran = true;
    bool started = false;
    if (state.KeepRunning()) {
        machine_env::run(setup_cycles(), [&]() -> uint32_t {
            if (!started) {
                started = true;
                start();
                BENCH_COUNT_FROM_HERE();
                return maincpu_clk + second;
            }
            ran = ran && running();
            return state.KeepRunning() ? maincpu_clk + second : 0u;
        });
    }
    if (!ran) {
        state.SkipWithError("the program did not run");
        return;
    }
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The program of the fixture takes over at $C000 and runs on.
void run_program(benchmark::State &state, const char *name, bool (*running)(void))
{
    static uint8_t program[0x400];
    const std::string path = std::string(TELK_FIXTURE_DIR) + "/" + name;
    FILE *f = fopen(path.c_str(), "rb");
    const size_t size = f != nullptr ? fread(program, 1, sizeof program, f) : 0;
    if (f != nullptr) {
        fclose(f);
    }
    if (size == 0) {
        state.SkipWithError("program not found");
        return;
    }
    if (!set_pace(state, true)) {
        return;
    }
    run_started(
        state,
        [size] {
            memcpy(&c64mem_ram[0xC000], program, size);
            c64mem_ram[2] = c64mem_ram[3] = c64mem_ram[4] = 0;
            maincpu_regs.pc = 0xC000;
        },
        running);
}

void BM_MachineWarpCiaTimers(benchmark::State &state)
{
    // The program has both chips' timer interrupts enabled.
    run_program(state, "cia_bench.bin", [] {
        return (machine_context.cia1->registers[CIA_ICR] & 0x7F) == 0x03 &&
               (machine_context.cia2->registers[CIA_ICR] & 0x7F) == 0x03;
    });
}
BENCHMARK(BM_MachineWarpCiaTimers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineWarpSprites(benchmark::State &state)
{
    // All eight shown, and about 50 frames moved them in the second (the
    // count starts again for the next one).
    run_program(state, "sprite_bench.bin", [] {
        const bool moved = vicii.regs[0x15] == 0xFF && c64mem_ram[2] > 40;
        c64mem_ram[2] = 0;
        return moved;
    });
}
BENCHMARK(BM_MachineWarpSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineWarpSplits(benchmark::State &state)
{
    // The raster interrupt is on and the handler steps through the splits.
    run_program(state, "split_bench.bin", [] { return (vicii.regs[0x1A] & 1) != 0 && c64mem_ram[2] < 32; });
}
BENCHMARK(BM_MachineWarpSplits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineWarpBusyBasic(benchmark::State &state)
{
    if (!set_pace(state, true)) {
        return;
    }
    if (!real_roms) {
        state.SkipWithError("needs the real ROMs (TELK_BENCH_ROMS=real)");
        return;
    }
    // Typed at the READY prompt; "TELK" in screen codes on the top line
    // at the end of each second.
    run_started(
        state, [] { kbdbuf_feed("10 PRINT \"TELK \";:GOTO 10\rRUN\r"); },
        [] { return memmem(&c64mem_ram[0x0400], 40, "\x14\x05\x0C\x0B", 4) != nullptr; });
}
BENCHMARK(BM_MachineWarpBusyBasic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The kit on its SDL back end with the front end's video on, for one
// benchmark; afterwards the hand-off does nothing again.
struct presented_display {
    bool ok;
    presented_display()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ok = platform_select(PLATFORM_SDL) == 0 && gp2x_init(1000, 8, 11025, 16, 1, 60) == 0 &&
             platform_display_open() == 0;
        gp2x_display()->video_on = ok ? 1 : 0;
    }
    ~presented_display()
    {
        gp2x_display()->video_on = 0;
        gp2x_deinit();
    }
};

void run_presented(benchmark::State &state, bool warp)
{
    if (!set_pace(state, warp)) {
        return;
    }
    presented_display display;
    if (!display.ok) {
        state.SkipWithError("no SDL display");
        return;
    }
    const uint32_t flips = platform_flip_count();
    const uint32_t presents = platform_present_count();
    run_seconds(state);
    state.counters["flips_per_s"] = benchmark::Counter(static_cast<double>(platform_flip_count() - flips),
                                                       benchmark::Counter::kIsRate);
    state.counters["presents_per_s"] = benchmark::Counter(static_cast<double>(platform_present_count() - presents),
                                                          benchmark::Counter::kIsRate);
}

void BM_MachineWarpPresented(benchmark::State &state)
{
    run_presented(state, true);
}
BENCHMARK(BM_MachineWarpPresented)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MachineUnlimitedPresented(benchmark::State &state)
{
    run_presented(state, false);
}
BENCHMARK(BM_MachineUnlimitedPresented)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
