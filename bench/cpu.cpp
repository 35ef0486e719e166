// The bare 6510 core on flat RAM running a mixed instruction loop: emulated
// cycles per host second, with instruction fetches through the fast-fetch
// cells and with every fetch through the handler rows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../tests/machine/test_cpu_flat.h"

namespace {

bool load_program(cpu_flat_t *m)
{
    FILE *f = fopen(TELK_FIXTURE_DIR "/cpu_bench.bin", "rb");
    if (f == nullptr) {
        return false;
    }
    size_t n = fread(m->ram + 0x0400, 1, 0x10000 - 0x0400, f);
    fclose(f);
    return n > 0;
}

void run_core(benchmark::State &state, bool fast_fetch)
{
    cpu_flat_t *m = cpu_flat_new();
    if (!load_program(m)) {
        state.SkipWithError("cpu_bench.bin not found");
        cpu_flat_free(m);
        return;
    }
    m->regs = {0x0400, 0, 0, 0, 0xFF, P_UNUSED | P_INTERRUPT, 0, 1};
    m->fast_fetch = fast_fetch;
    constexpr uint32_t slice = 1000000;
    uint64_t cycles = 0;
    for (auto _ : state) {
        uint32_t start = m->clk;
        m->stop_clk = start + slice;
        cpu_flat_run(m);
        cycles += m->clk - start;
        if (m->clk > 0xF0000000u) {
            m->clk = 0;   // keep clear of the 32-bit end
        }
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    cpu_flat_free(m);
}

void BM_CpuFastFetch(benchmark::State &state)
{
    run_core(state, true);
}

void BM_CpuHandlerFetch(benchmark::State &state)
{
    run_core(state, false);
}

} // namespace

BENCHMARK(BM_CpuFastFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuHandlerFetch)->Unit(benchmark::kMillisecond);
