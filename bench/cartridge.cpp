// Cartridge ROM reads as the CPU makes them when code runs from a
// cartridge: ROML and ROMH through the active board's switch, for a
// generic 16 KB cartridge, a bank-switched one and EasyFlash (through its
// flash chips' read state); reads per host second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cartridge/boards.h"
#include "cartridge/cartridge.h"

namespace {

void run_reads(benchmark::State &state, int type)
{
    cart_state.type = type;
    cart_memory.roml_bank = 3;
    cart_memory.romh_bank = 3;
    uint64_t reads = 0;
    unsigned int sum = 0;
    for (auto _ : state) {
        for (unsigned int addr = 0x8000; addr < 0xC000; addr++) {
            const uint16_t a = static_cast<uint16_t>(addr);
            sum += a < 0xA000 ? cart_roml_read(a) : cart_romh_read(a);
        }
        reads += 0x4000;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["reads_per_second"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
    cart_state.type = CARTRIDGE_NONE;
}

void BM_CartGeneric16k(benchmark::State &state)
{
    run_reads(state, CARTRIDGE_GENERIC_16KB);
}

void BM_CartOcean(benchmark::State &state)
{
    run_reads(state, CARTRIDGE_OCEAN);
}

void BM_CartEasyFlash(benchmark::State &state)
{
    const std::vector<uint8_t> flash(CART_LOAD_BUFFER_SIZE, 0x5A);
    easyflash_setup(flash.data());
    run_reads(state, CARTRIDGE_EASYFLASH);
}

} // namespace

BENCHMARK(BM_CartGeneric16k);
BENCHMARK(BM_CartEasyFlash);
BENCHMARK(BM_CartOcean);
