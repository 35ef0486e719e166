// True drive speed.
//
// The bare drive CPU: a drive's 6502 running the same mixed instruction
// loop as the bare core benchmark (bench/cpu.cpp), caught up in the chunks
// the machine uses; drive cycles per host second.
//   DriveCpu:         a flat 64 KB map of plain memory pages, read and
//                     written directly, as the drive does its RAM and ROM
//                     (bench_cpu's CpuFastFetch has the same fetches but
//                     calls a handler for each data access)
//   DriveCpuHandlers: every access, fetches too, through the page
//                     handlers, and these are the flat-RAM handlers of
//                     bench_cpu's CpuHandlerFetch: like for like with it
//
// The whole machine on the real ROMs (TELK_REAL_ROMS or ../shared/roms;
// skipped without them), warp, sound off, one reset per benchmark, each
// iteration one more emulated second once the work runs; of_alone is the
// speed against MachineAlone's in the same process:
//   MachineAlone:        the computer at the READY prompt, no true drive
//   Machine1541Idle:     with an idle true 1541 (trap idle)
//   Machine1541Reading:  BASIC's `10 LOAD"DATA",8,1` loading a 100-block
//                        file over and over from a true 1541 (cc1541's
//                        D64; skipped without cc1541)
//   Machine1581Reading:  the same from a true 1581 and a D81, on the
//                        1581 DOS mended as the real-ROM test has it
//   Load100Blocks/true, /virtual: LOAD"*",8 of the 100-block file at the
//                        prompt through the true 1541 and through the
//                        virtual drive, once per iteration: emulated and
//                        host seconds per LOAD
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/machine/machine_boot.h"
#include "../tests/machine/test_cpu_flat.h"
#include "../tests/realrom/dos1581_mend.h"
#include "drive/drivecpu.h"
#include "machine/kbdbuf.h"
#include "machine/mem.h"
#include "storage/attach.h"

namespace {

// ---- the bare drive CPU -----------------------------------------------------

uint8_t flat[0x10000];
cpu_flat_t *flat_hooks;   // the flat-RAM handlers' machine, for DriveCpuHandlers

uint8_t read_flat(drive_context_t *, uint16_t addr)
{
    return flat[addr];
}

void store_flat(drive_context_t *, uint16_t addr, uint8_t value)
{
    flat[addr] = value;
}

uint8_t read_flat_hooks(drive_context_t *, uint16_t addr)
{
    return cpu_flat_read(addr);
}

void store_flat_hooks(drive_context_t *, uint16_t addr, uint8_t value)
{
    cpu_flat_store(addr, value);
}

void flat_map(drive_context_t *drv, int)
{
    drivemem_set_pages(drv->cpud, 0, 256, read_flat, store_flat, flat);
}

void flat_map_hooks(drive_context_t *drv, int)
{
    drivemem_set_pages(drv->cpud, 0, 256, read_flat_hooks, store_flat_hooks, nullptr);
}

bool load_program(uint8_t *mem)
{
    FILE *f = fopen(TELK_FIXTURE_DIR "/cpu_bench.bin", "rb");
    if (f == nullptr) {
        return false;
    }
    const size_t n = fread(mem + 0x0400, 1, 0x10000 - 0x0400, f);
    fclose(f);
    mem[0xFFFC] = 0x00;
    mem[0xFFFD] = 0x04;
    return n > 0;
}

void run_drive_cpu(benchmark::State &state, bool handlers)
{
    if (handlers) {
        flat_hooks = cpu_flat_new();
    }
    if (!load_program(handlers ? flat_hooks->ram : flat)) {
        state.SkipWithError("cpu_bench.bin not found");
        return;
    }
    uint32_t drive_clk = 0;
    drive_set_sync_factor(985248);
    drive_context_t *drv = drivecpu_context_new(0, &drive_clk);
    drv->cpu->mem_init = handlers ? flat_map_hooks : flat_map;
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
    if (handlers) {
        cpu_flat_free(flat_hooks);
        flat_hooks = nullptr;
    }
}

void BM_DriveCpu(benchmark::State &state)
{
    run_drive_cpu(state, false);
}
BENCHMARK(BM_DriveCpu)->Unit(benchmark::kMillisecond);

void BM_DriveCpuHandlers(benchmark::State &state)
{
    run_drive_cpu(state, true);
}
BENCHMARK(BM_DriveCpuHandlers)->Unit(benchmark::kMillisecond);

// ---- the whole machine ------------------------------------------------------

// 2 + 25,398 bytes: 100 blocks of 254, loading at $2000.
constexpr unsigned int FILE_BYTES = 100 * 254;

std::string rom_dir(void)
{
    const char *env = getenv("TELK_REAL_ROMS");
    std::string dir = env != nullptr && *env != '\0' ? env : TELK_REAL_ROM_DIR;
    return access((dir + "/dos1541").c_str(), R_OK) == 0 ? dir : std::string();
}

// The machine on the real ROMs at warp with sound off, started once.
bool machine_ready(benchmark::State &state)
{
    static int started = -1;   // not tried yet
    if (started < 0) {
        const std::string dir = rom_dir();
        started = !dir.empty() && machine_env::boot(dir, {"-logfile", "/dev/null", "-sounddev", "dummy"}) == 0;
    }
    if (started == 0) {
        state.SkipWithError("needs the real ROMs (TELK_REAL_ROMS or ../shared/roms) and a machine that starts");
        return false;
    }
    resources_set_int("Sound", 0);
    resources_set_int("WarpMode", 1);
    resources_set_int("Speed", 100);
    resources_set_int("RefreshRate", 0);
    return true;
}

// The disk images with the 100-block file "data", made once by cc1541.
struct disks_t {
    test_support::temp_dir tmp{"benchdrive"};
    bool made = false;
    disks_t()
    {
        std::vector<uint8_t> file = {0x00, 0x20};
        uint32_t seed = 0x1541;
        while (file.size() < FILE_BYTES) {
            seed = seed * 1103515245u + 12345u;
            file.push_back(static_cast<uint8_t>(seed >> 16));
        }
        FILE *f = fopen((tmp.path().string() + "/data.prg").c_str(), "wb");
        if (f == nullptr) {
            return;
        }
        const bool written = fwrite(file.data(), 1, file.size(), f) == file.size();
        made = fclose(f) == 0 && written
               && system(("cd '" + tmp.path().string() + "' && cc1541 -n bench -i 01 -f data -w data.prg disk.d64 >/dev/null 2>&1"
                          " && cc1541 -n bench -i 01 -f data -w data.prg disk.d81 >/dev/null 2>&1")
                             .c_str()) == 0;
    }
    std::string path(const char *name) const { return tmp.path().string() + "/" + name; }
};

// The 1581 DOS to run: the image beside the project, mended in the images'
// folder where it has the faulty copy loops (as the real-ROM tests run it).
std::string dos1581(const disks_t &d)
{
    const std::string original = rom_dir() + "/dos1581";
    std::vector<uint8_t> rom(0x8000);
    FILE *f = fopen(original.c_str(), "rb");
    const size_t n = f != nullptr ? fread(rom.data(), 1, rom.size(), f) : 0;
    if (f != nullptr) {
        fclose(f);
    }
    rom.resize(n);
    if (!realrom::dos1581_mend(&rom)) {
        return original;
    }
    const std::string mended = d.path("dos1581");
    f = fopen(mended.c_str(), "wb");
    const bool written = f != nullptr && fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    return f != nullptr && fclose(f) == 0 && written ? mended : original;
}

const disks_t *disks(benchmark::State &state)
{
    static disks_t made;
    if (!made.made) {
        state.SkipWithError("cc1541 could not make the disk images");
        return nullptr;
    }
    return &made;
}

// A true drive of the model on unit 8 with the image, or the computer alone.
bool set_drive(benchmark::State &state, int model, const std::string &image)
{
    resources_set_int("DriveTrueEmulation", model != 0 ? 1 : 0);
    if (model != 0 && (resources_set_int("Drive8Type", model) < 0 || drive_context[0]->drive->type != model)) {
        state.SkipWithError(model == DRIVE_TYPE_1581 ? "the 1581 is not offered yet" : "the drive model is refused");
        return false;
    }
    if (!image.empty() && attach_disk_image(8, image.c_str()) < 0) {
        state.SkipWithError("the disk image did not attach");
        return false;
    }
    return true;
}

double alone_speed;   // MachineAlone's emulated seconds per host second

// From a reset: once the KERNAL has set up, `start` puts the work in place;
// after `warmup` emulated seconds each iteration is one more second, and
// `running` says at the end of each whether the work still goes on.
void run_seconds(benchmark::State &state, const std::function<void()> &start, unsigned int warmup,
                 const std::function<bool()> &running, bool reference = false)
{
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    unsigned int phase = 0;
    bool ran = true;
    std::chrono::steady_clock::time_point from;
    uint64_t counted = 0;
    machine_env::run(3000000u, [&]() -> uint32_t {
        if (phase == 0) {
            start();
        }
        if (phase <= warmup) {
            phase++;
            return maincpu_clk + second;
        }
        if (phase == warmup + 1) {
            phase++;
            from = std::chrono::steady_clock::now();
        } else {
            ran = ran && running();
            counted++;
        }
        return state.KeepRunning() ? maincpu_clk + second : 0u;
    });
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    resources_set_int("DriveTrueEmulation", 0);
    attach_detach(8);
    if (!ran) {
        state.SkipWithError("the work stopped");
        return;
    }
    const double speed = host > 0 ? static_cast<double>(counted) / host : 0.0;
    state.counters["emulated_s_per_s"] = speed;
    if (reference) {
        alone_speed = speed;
    } else if (alone_speed > 0) {
        state.counters["of_alone"] = speed / alone_speed;
    }
}

void BM_MachineAlone(benchmark::State &state)
{
    if (machine_ready(state) && set_drive(state, 0, "")) {
        run_seconds(state, [] {}, 1, [] { return true; }, true);
    }
}
BENCHMARK(BM_MachineAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Machine1541Idle(benchmark::State &state)
{
    if (machine_ready(state) && set_drive(state, DRIVE_TYPE_1541, "")) {
        run_seconds(state, [] {}, 1, [] { return true; });
    }
}
BENCHMARK(BM_Machine1541Idle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// BASIC loading the file again and again; the KERNAL's load address moves
// on while it loads (between loads it stands for a while: the DOS looks
// the file up), so the work runs while it moved within five seconds.
void run_reading(benchmark::State &state, int model, const char *image)
{
    const disks_t *d = machine_ready(state) ? disks(state) : nullptr;
    if (d == nullptr || (model == DRIVE_TYPE_1581 && resources_set_string("DosName1581", dos1581(*d).c_str()) < 0)
        || !set_drive(state, model, d->path(image))) {
        return;
    }
    unsigned int last_at = 0, still = 0;
    run_seconds(
        state, [] { kbdbuf_feed("10 LOAD\"DATA\",8,1\rRUN\r"); }, 3,
        [&] {
            const unsigned int at = c64mem_ram[0xAE] | (c64mem_ram[0xAF] << 8);
            still = at == last_at ? still + 1 : 0;
            last_at = at;
            return still < 5;
        });
}

void BM_Machine1541Reading(benchmark::State &state)
{
    run_reading(state, DRIVE_TYPE_1541, "disk.d64");
}
BENCHMARK(BM_Machine1541Reading)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Machine1581Reading(benchmark::State &state)
{
    run_reading(state, DRIVE_TYPE_1581, "disk.d81");
}
BENCHMARK(BM_Machine1581Reading)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// LOAD"*",8 at the prompt, one per iteration: the program goes to $0801,
// and BASIC's end of program says when the whole file is in.
void BM_Load100Blocks(benchmark::State &state)
{
    const bool true_drive = state.range(0) != 0;
    const disks_t *d = machine_ready(state) ? disks(state) : nullptr;
    if (d == nullptr || !set_drive(state, true_drive ? DRIVE_TYPE_1541 : 0, d->path("disk.d64"))) {
        return;
    }
    constexpr unsigned int end = 0x0801 + FILE_BYTES - 2;
    constexpr uint32_t poll = 2000;   // cycles
    const double hz = c64_get_cycles_per_second();
    uint32_t began = 0;
    bool loading = false;
    uint64_t loads = 0;
    double emulated = 0;
    const auto type_load = [&] {
        // An empty program, so that the end of program moves.
        c64mem_ram[0x0801] = c64mem_ram[0x0802] = 0;
        c64mem_ram[0x2D] = 0x03;
        c64mem_ram[0x2E] = 0x08;
        kbdbuf_feed("LOAD\"*\",8\r");
        began = maincpu_clk;
        loading = true;
    };
    const uint32_t limit = static_cast<uint32_t>(300 * hz);
    machine_env::run(3000000u, [&]() -> uint32_t {
        if (loading) {
            if ((c64mem_ram[0x2D] | (c64mem_ram[0x2E] << 8)) != end) {
                return maincpu_clk - began < limit ? maincpu_clk + poll : 0u;
            }
            loads++;
            emulated += (maincpu_clk - began) / hz;
            loading = false;
        }
        if (!state.KeepRunning()) {
            return 0u;
        }
        type_load();
        return maincpu_clk + poll;
    });
    resources_set_int("DriveTrueEmulation", 0);
    attach_detach(8);
    if (loading) {
        state.SkipWithError("the LOAD did not end within 300 emulated seconds");
        return;
    }
    state.counters["emulated_s"] = loads > 0 ? emulated / static_cast<double>(loads) : 0.0;
    state.counters["host_s"] = benchmark::Counter(static_cast<double>(loads),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Load100Blocks)->ArgName("true")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
