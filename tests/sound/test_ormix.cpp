// The cycle-exact SID engine measured as the chip is: oscillator 3 and
// envelope 3 read back after counted cycles, the noise LFSR against a model
// written here, sync and ring modulation, the envelope times of the data
// sheet and the exponential decay, the bus value's time to live, the
// combined waveforms and the filter responses from sine sweeps, the sample
// counts of the four sampling methods, the FIR's refusal, the glue's log
// lines and a save/restore round trip.
#include "sound_env.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/snapshot.h"
#include "sound/c64sound.h"
#include "sound/ormix.h"

using namespace sound_env;

namespace {

constexpr double CLOCK = 985248;
constexpr double PI = 3.14159265358979323846;

using sid_ptr = std::unique_ptr<ormix_sid_t>;

sid_ptr make_sid(ormix_model_t model = ormix_model_t::MOS6581)
{
    auto sid = std::make_unique<ormix_sid_t>();
    sid->ormix_select_model(model);
    return sid;
}

// Clocks the chip for the cycles, keeping the samples made.
std::vector<int16_t> run(ormix_sid_t &sid, int cycles)
{
    std::vector<int16_t> out(static_cast<size_t>(cycles) + 16);
    int delta = cycles;
    int n = sid.ormix_generate(&delta, out.data(), static_cast<int>(out.size()), 1);
    EXPECT_EQ(delta, 0);
    out.resize(static_cast<size_t>(n));
    return out;
}

void write_voice(ormix_sid_t &sid, int v, uint16_t freq, uint8_t control, uint8_t ad = 0, uint8_t sr = 0xF0)
{
    const int base = 7 * v;
    sid.ormix_reg_write(base + 0, freq & 0xFF);
    sid.ormix_reg_write(base + 1, freq >> 8);
    sid.ormix_reg_write(base + 5, ad);
    sid.ormix_reg_write(base + 6, sr);
    sid.ormix_reg_write(base + 4, control);
}

TEST(Ormix, Oscillator3SawtoothFollowsTheAccumulator)
{
    struct {
        uint16_t freq;
        int cycles;
    } cases[] = {{0x0001, 70000}, {0x1234, 1000}, {0xFFFF, 777}, {0x8000, 1023}, {0x0100, 300000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.freq);
        auto sid = make_sid();
        write_voice(*sid, 2, c.freq, 0x20);
        run(*sid, c.cycles);
        const uint64_t acc = (static_cast<uint64_t>(c.cycles) * c.freq) & 0xFFFFFF;
        EXPECT_EQ(sid->ormix_reg_read(0x1B), acc >> 16);
    }
}

// The noise LFSR as the chip has it: 23 bits, feedback bit 22 XOR bit 17,
// shifted when accumulator bit 19 rises; the output takes bits 22, 20, 16,
// 13, 11, 7, 4 and 2.
struct lfsr_t {
    uint32_t r = 0x7FFFF8;
    void shift() { r = ((r << 1) | (((r >> 22) ^ (r >> 17)) & 1)) & 0x7FFFFF; }
    uint8_t out() const
    {
        const int taps[8] = {22, 20, 16, 13, 11, 7, 4, 2};
        uint8_t v = 0;
        for (int t : taps) {
            v = static_cast<uint8_t>((v << 1) | ((r >> t) & 1));
        }
        return v;
    }
};

TEST(Ormix, NoiseSequenceAndTestBitReset)
{
    auto sid = make_sid();
    // Bit 19 rises every 32 cycles, first after 16.
    write_voice(*sid, 2, 0x8000, 0x80);
    lfsr_t model;
    std::vector<uint8_t> first;
    run(*sid, 8);
    for (int k = 0; k < 300; k++) {
        run(*sid, k == 0 ? 16 : 32);
        model.shift();
        ASSERT_EQ(sid->ormix_reg_read(0x1B), model.out()) << "after shift " << k + 1;
        first.push_back(model.out());
    }
    // The test bit resets the register to its seed; the same sequence follows.
    sid->ormix_reg_write(0x12, 0x88);
    run(*sid, 100);
    EXPECT_EQ(sid->ormix_reg_read(0x1B), lfsr_t{}.out());
    sid->ormix_reg_write(0x12, 0x80);
    run(*sid, 8);
    for (int k = 0; k < 20; k++) {
        run(*sid, k == 0 ? 16 : 32);
        ASSERT_EQ(sid->ormix_reg_read(0x1B), first[static_cast<size_t>(k)]) << k;
    }
}

TEST(Ormix, HardSyncRestartsOnTheSourcesRisingMsb)
{
    auto sid = make_sid();
    // Voice 2's MSB rises after 512 cycles and then every 1024.
    write_voice(*sid, 1, 0x4000, 0x20);
    write_voice(*sid, 2, 0x0100, 0x22);
    run(*sid, 511);
    EXPECT_EQ(sid->ormix_reg_read(0x1B), (511 * 0x100) >> 16);
    run(*sid, 1);
    EXPECT_EQ(sid->ormix_reg_read(0x1B), 0);
    int highest = 0;
    for (int i = 0; i < 100; i++) {
        run(*sid, 37);
        highest = std::max<int>(highest, sid->ormix_reg_read(0x1B));
    }
    EXPECT_LE(highest, (1024 * 0x100) >> 16);
    // Without the sync bit the ramp runs on.
    sid->ormix_reg_write(0x12, 0x20);
    run(*sid, 20000);
    EXPECT_GT(sid->ormix_reg_read(0x1B), (1024 * 0x100) >> 16);
}

TEST(Ormix, RingModulationFlipsTheTriangleWithTheSourcesMsb)
{
    for (int ring : {0, 1}) {
        SCOPED_TRACE(ring);
        auto sid = make_sid();
        write_voice(*sid, 1, 0x3100, 0x20);
        write_voice(*sid, 2, 0x0700, static_cast<uint8_t>(ring ? 0x14 : 0x10));
        uint64_t n = 0;
        for (int i = 0; i < 200; i++) {
            run(*sid, 53);
            n += 53;
            const uint32_t a3 = static_cast<uint32_t>(n * 0x0700) & 0xFFFFFF;
            const uint32_t a2 = static_cast<uint32_t>(n * 0x3100) & 0xFFFFFF;
            const bool msb = ((a3 ^ (ring ? a2 : 0)) & 0x800000) != 0;
            const uint32_t tri = ((msb ? ~a3 : a3) >> 11) & 0xFFF;
            ASSERT_EQ(sid->ormix_reg_read(0x1B), tri >> 4) << "cycle " << n;
        }
    }
}

// Cycles until envelope 3 reaches the level, counted in steps of `step`.
long cycles_until(ormix_sid_t &sid, uint8_t level, int step, long limit)
{
    long n = 0;
    while (sid.ormix_reg_read(0x1C) != level && n < limit) {
        run(sid, step);
        n += step;
    }
    return n;
}

TEST(Ormix, AttackAndDecayTimesOfTheDataSheet)
{
    // Attack times at a 1 MHz clock; decay and release take three times as long.
    const double attack_ms[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};
    for (int rate : {0, 1, 2, 4, 8, 9, 12}) {
        SCOPED_TRACE(rate);
        auto sid = make_sid();
        write_voice(*sid, 2, 0, 0x01, static_cast<uint8_t>((rate << 4) | rate), 0x00);
        const int step = std::max(1, static_cast<int>(attack_ms[rate]));
        const long attack = cycles_until(*sid, 0xFF, step, 20000000);
        EXPECT_NEAR(attack / 1000.0, attack_ms[rate], attack_ms[rate] * 0.2);
        const long decay = cycles_until(*sid, 0x00, step * 3, 60000000);
        EXPECT_NEAR(decay / 1000.0, 3 * attack_ms[rate], attack_ms[rate] * 0.6);
    }
}

TEST(Ormix, DecayCurveStretchesStepsAsTheLevelFalls)
{
    // Decay rate 0 (9 cycles per step at full level), sustain 0.
    auto sid = make_sid();
    write_voice(*sid, 2, 0, 0x01, 0x00, 0x00);
    cycles_until(*sid, 0xFF, 1, 10000);
    struct {
        uint8_t level;
        long step_cycles;
    } cases[] = {{0xF0, 9}, {0x50, 18}, {0x30, 36}, {0x18, 72}, {0x0C, 144}, {0x04, 270}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        cycles_until(*sid, c.level, 1, 1000000);
        EXPECT_EQ(cycles_until(*sid, static_cast<uint8_t>(c.level - 1), 1, 1000), c.step_cycles);
    }
    // At zero the counter holds.
    cycles_until(*sid, 0, 1, 100000);
    run(*sid, 100000);
    EXPECT_EQ(sid->ormix_reg_read(0x1C), 0);
}

TEST(Ormix, SustainComparatorStopsTheDecayOnEqualityOnly)
{
    auto sid = make_sid();
    write_voice(*sid, 2, 0, 0x01, 0x00, 0x80);
    run(*sid, 100000);
    EXPECT_EQ(sid->ormix_reg_read(0x1C), 0x88);
    sid->ormix_reg_write(0x14, 0x40);
    run(*sid, 100000);
    EXPECT_EQ(sid->ormix_reg_read(0x1C), 0x44);
    // A level above the counter is never met: the counter falls on to zero.
    sid->ormix_reg_write(0x14, 0xC0);
    run(*sid, 200000);
    EXPECT_EQ(sid->ormix_reg_read(0x1C), 0x00);
}

TEST(Ormix, LoweringTheRateBelowTheCountWaitsForTheCounterToWrap)
{
    auto sid = make_sid();
    // Attack rate 15 (31251 cycles per step): run 20000 cycles into a step.
    write_voice(*sid, 2, 0, 0x01, 0xF0, 0xF0);
    run(*sid, 20000);
    EXPECT_EQ(sid->ormix_reg_read(0x1C), 0);
    // Rate 0 (9 cycles): the 15-bit counter must first wrap from 20000.
    sid->ormix_reg_write(0x13, 0x00);
    const long wait = cycles_until(*sid, 1, 1, 40000);
    EXPECT_EQ(wait, 0x8000 - 20000 + 9);
    EXPECT_EQ(cycles_until(*sid, 2, 1, 100), 9);
}

TEST(Ormix, BusValueLivesFor0x4000Cycles)
{
    auto sid = make_sid();
    sid->ormix_reg_write(0x05, 0xA7);
    for (int reg : {0x00, 0x05, 0x12, 0x18, 0x1D, 0x1F}) {
        EXPECT_EQ(sid->ormix_reg_read(reg), 0xA7) << reg;
    }
    EXPECT_EQ(sid->ormix_reg_read(0x19), 0xFF);
    EXPECT_EQ(sid->ormix_reg_read(0x1A), 0xFF);
    run(*sid, 0x3FFF);
    EXPECT_EQ(sid->ormix_reg_read(0x1D), 0xA7);
    run(*sid, 1);
    EXPECT_EQ(sid->ormix_reg_read(0x1D), 0x00);
    // A new write restarts the time to live.
    sid->ormix_reg_write(0x18, 0x3C);
    run(*sid, 0x2000);
    sid->ormix_reg_write(0x00, 0x11);
    run(*sid, 0x3FFF);
    EXPECT_EQ(sid->ormix_reg_read(0x18), 0x11);
}

TEST(Ormix, CombinedWaveformsAreSparseSubsetsOfTheAnd)
{
    int set_bits[2] = {0, 0};
    for (ormix_model_t m : {ormix_model_t::MOS6581, ormix_model_t::MOS8580}) {
        for (int sel : {3, 5, 6, 7}) {
            const uint16_t *t = ormix_combined_waveform(m, sel);
            for (uint32_t s = 0; s < 4096; s++) {
                const uint32_t tri = (((s & 0x800) ? ~s : s) << 1) & 0xFFE;
                uint32_t and_bits = 0xFFF;
                if (sel & 1) {
                    and_bits &= tri;
                }
                if (sel & 2) {
                    and_bits &= s;
                }
                ASSERT_EQ(t[s] & ~and_bits, 0u) << "selector " << sel << " at " << s;
                set_bits[static_cast<int>(m)] += __builtin_popcount(t[s]);
            }
        }
    }
    EXPECT_LT(set_bits[0], set_bits[1]);   // the 8580's combinations are louder
    // 6581 pulse with sawtooth: silent over most of the ramp, sounding near its top.
    const uint16_t *ps = ormix_combined_waveform(ormix_model_t::MOS6581, 6);
    int sounding = 0, in_top_half = 0;
    for (uint32_t s = 0; s < 4096; s++) {
        sounding += ps[s] != 0;
        in_top_half += ps[s] != 0 && s >= 0x800;
    }
    EXPECT_LT(sounding, 4096 / 10);
    EXPECT_GT(in_top_half, sounding * 3 / 4);
    EXPECT_EQ(ps[0xFFF] & 0xF00, 0xF00);
}

TEST(Ormix, CutoffCurves)
{
    // 8580: linear in the register, 30 Hz to 12 kHz.
    EXPECT_NEAR(ormix_cutoff_hz(ormix_model_t::MOS8580, 0), 30, 1);
    EXPECT_NEAR(ormix_cutoff_hz(ormix_model_t::MOS8580, 2047), 12000, 1);
    EXPECT_NEAR(ormix_cutoff_hz(ormix_model_t::MOS8580, 1024), (30 + 12000) / 2.0, 10);
    // 6581: a floor of about 200 Hz over the low registers, then a steep climb.
    const double floor = ormix_cutoff_hz(ormix_model_t::MOS6581, 0);
    EXPECT_GT(floor, 150);
    EXPECT_LT(floor, 300);
    EXPECT_LT(ormix_cutoff_hz(ormix_model_t::MOS6581, 0x100), floor * 1.1);
    EXPECT_GT(ormix_cutoff_hz(ormix_model_t::MOS6581, 2047), 10000);
    for (int fc = 1; fc < 2048; fc++) {
        ASSERT_GT(ormix_cutoff_hz(ormix_model_t::MOS6581, fc), ormix_cutoff_hz(ormix_model_t::MOS6581, fc - 1));
    }
}

// Amplitude of a tone in the samples (Goertzel at the frequency, the DC removed).
double tone_level(const std::vector<int16_t> &x, double freq, double rate)
{
    double mean = 0;
    for (int16_t v : x) {
        mean += v;
    }
    mean /= static_cast<double>(x.size());
    const double k = 2.0 * std::cos(2.0 * PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s0 = (v - mean) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(x.size());
}

// Level of voice 1's triangle at freq through the filter mode (0: unfiltered).
double filtered_level(ormix_model_t m, int mode, int fc, double freq)
{
    auto sid = make_sid(m);
    sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::FAST, 44100, 0, 0.97);
    sid->ormix_external_filter_on(false);
    sid->ormix_reg_write(0x15, fc & 7);
    sid->ormix_reg_write(0x16, static_cast<uint8_t>(fc >> 3));
    sid->ormix_reg_write(0x17, mode ? 0x01 : 0x00);
    sid->ormix_reg_write(0x18, static_cast<uint8_t>(mode | 0x0F));
    write_voice(*sid, 0, static_cast<uint16_t>(std::lround(freq * 16777216.0 / CLOCK)), 0x11, 0x00, 0xF0);
    run(*sid, 20000);
    return tone_level(run(*sid, 150000), freq, 44100);
}

// The register whose cutoff is nearest the frequency.
int fc_for(ormix_model_t m, double hz)
{
    int best = 0;
    for (int fc = 0; fc < 2048; fc++) {
        if (std::fabs(ormix_cutoff_hz(m, fc) - hz) < std::fabs(ormix_cutoff_hz(m, best) - hz)) {
            best = fc;
        }
    }
    return best;
}

TEST(Ormix, FilterResponsesFromSineSweeps)
{
    struct {
        int mode;
        double cutoff;
        std::vector<double> pass, stop;
    } cases[] = {
        {0x10, 500, {60, 120}, {3000, 3800}},
        {0x40, 500, {2500, 3800}, {40, 80}},
        {0x20, 1000, {1000}, {60, 3800}},
    };
    for (ormix_model_t m : {ormix_model_t::MOS6581, ormix_model_t::MOS8580}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << static_cast<int>(m) << " mode " << c.mode);
            const int fc = fc_for(m, c.cutoff);
            for (double f : c.pass) {
                const double db = 20 * std::log10(filtered_level(m, c.mode, fc, f) / filtered_level(m, 0, fc, f));
                EXPECT_GT(db, -4.0) << f;
                EXPECT_LT(db, 2.0) << f;
            }
            for (double f : c.stop) {
                const double db = 20 * std::log10(filtered_level(m, c.mode, fc, f) / filtered_level(m, 0, fc, f));
                // The band-pass falls at 6 dB per octave on each side.
                EXPECT_LT(db, c.mode == 0x20 ? -9.0 : -20.0) << f;
            }
        }
    }
}

TEST(Ormix, EverySamplingMethodMakesOneSamplePerCyclesPerSample)
{
    for (int method = 0; method < 4; method++) {
        for (double rate : {44100.0, 22050.0, 11025.0}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " rate " << rate);
            auto sid = make_sid();
            ASSERT_TRUE(sid->ormix_configure_sampling(CLOCK, static_cast<ormix_sampling_t>(method), rate,
                                                      rate * 0.45, 0.97));
            long made = 0;
            for (int chunk : {19656, 1, 7, 30000, 123}) {
                made += static_cast<long>(run(*sid, chunk).size());
            }
            const double expected = (19656 + 1 + 7 + 30000 + 123) * rate / CLOCK;
            EXPECT_NEAR(made, expected, 1.0);
        }
    }
    // A full buffer leaves the cycles it could not use.
    auto sid = make_sid();
    int16_t buf[10];
    int delta = 100000;
    EXPECT_EQ(sid->ormix_generate(&delta, buf, 10, 1), 10);
    EXPECT_GT(delta, 100000 - 11 * 23);
}

TEST(Ormix, ResamplingRefusesAFirLongerThanTheRing)
{
    auto sid = make_sid();
    ASSERT_TRUE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::INTERPOLATE, 22050, 0, 0.97));
    const int32_t cps = sid->cycles_per_sample;
    // 90% of a 4000 Hz output's band leaves a 200 Hz transition: too long a FIR.
    EXPECT_FALSE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::RESAMPLE, 4000, 1800, 0.97));
    EXPECT_FALSE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::RESAMPLE_FAST, 4000, 1800, 0.97));
    // Rates the fixed-point sample position cannot hold.
    EXPECT_FALSE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::FAST, 50, 0, 0.97));
    EXPECT_FALSE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::FAST, CLOCK * 2, 0, 0.97));
    EXPECT_EQ(sid->sampling, ormix_sampling_t::INTERPOLATE);
    EXPECT_EQ(sid->cycles_per_sample, cps);
    EXPECT_EQ(sid->fir, nullptr);
    // The same rate with a narrow passband fits.
    EXPECT_TRUE(sid->ormix_configure_sampling(CLOCK, ormix_sampling_t::RESAMPLE, 4000, 1000, 0.97));
    EXPECT_LT(sid->fir_n, ormix_sid_t::RING_SIZE);
}

TEST(Ormix, ResamplingSuppressesAliasesThatFastSamplingKeeps)
{
    // A 3.5 kHz sawtooth at 11025 Hz: its second harmonic (7 kHz) folds to 4025 Hz.
    const double rate = 11025, f = 3500, alias = rate - 2 * f;
    double level[4];
    for (int method = 0; method < 4; method++) {
        auto sid = make_sid(ormix_model_t::MOS8580);
        ASSERT_TRUE(sid->ormix_configure_sampling(CLOCK, static_cast<ormix_sampling_t>(method), rate,
                                                  rate * 0.3, 0.97));
        sid->ormix_reg_write(0x18, 0x0F);
        write_voice(*sid, 0, static_cast<uint16_t>(std::lround(f * 16777216.0 / CLOCK)), 0x21, 0x00, 0xF0);
        run(*sid, 50000);
        const auto x = run(*sid, 300000);
        level[method] = tone_level(x, alias, rate) / tone_level(x, f, rate);
    }
    EXPECT_GT(20 * std::log10(level[0]), -20);
    EXPECT_LT(20 * std::log10(level[2]), -50);
    EXPECT_LT(20 * std::log10(level[3]), -50);
}

// ---- the glue ----------------------------------------------------------------------

class OrmixGlueTest : public SoundTest {};

TEST_F(OrmixGlueTest, InitAppliesTheSettingsAndLogsThem)
{
    const sid_engine_ops_t *ops = sid_cycle_exact_engine_ops();
    ASSERT_NE(ops, nullptr);
    uint8_t regs[32] = {};
    regs[0x18] = 0x1F;
    void *state = ops->open(regs);
    ASSERT_NE(state, nullptr);
    auto *sid = static_cast<ormix_sid_t *>(state);
    EXPECT_EQ(sid->filter.mode_vol, 0x1F);
    struct {
        int model, filters, method;
        const char *line;
    } cases[] = {
        {0, 1, 0, "ormix: MOS6581, filter on, sampling rate 44100Hz - fast\n"},
        {1, 0, 1, "ormix: MOS8580, filter off, sampling rate 44100Hz - interpolating\n"},
        {2, 1, 2, "ormix: MOS8580 + digi boost, filter on, sampling rate 44100Hz - resampling, pass to 19845Hz\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        set("SidModel", c.model);
        set("SidFilters", c.filters);
        set("SidOrmixSampling", c.method);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ops->init(state, 44100, static_cast<int>(PAL_CLOCK)), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(sid->model, c.model ? ormix_model_t::MOS8580 : ormix_model_t::MOS6581);
        EXPECT_EQ(sid->filter.enabled, c.filters != 0);
        EXPECT_EQ(sid->ext_filter.enabled, c.filters != 0);
        EXPECT_EQ(sid->ext_in, c.model == 2 ? -32768 : 0);
        EXPECT_EQ(static_cast<int>(sid->sampling), c.method);
    }
    // An 8 kHz output cannot hold a FIR for 90% of its band: refused with
    // the warning, the sampling left as it was.
    const int32_t cps = sid->cycles_per_sample;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ops->init(state, 4000, static_cast<int>(PAL_CLOCK)), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ormix: Out of spec, increase sampling rate or decrease maximum speed"),
              std::string::npos);
    EXPECT_EQ(sid->cycles_per_sample, cps);
    EXPECT_EQ(get("SidOrmixSampling"), 2);
    EXPECT_EQ(get("SidOrmixPassband"), 90);
    ops->close(state);
}

TEST_F(OrmixGlueTest, SaveAndRestoreContinuesBitIdentically)
{
    const sid_engine_ops_t *ops = sid_cycle_exact_engine_ops();
    set("SidFilters", 0);
    uint8_t regs[32] = {};
    void *a = ops->open(regs);
    // An output rate that divides the clock: no sample phase to carry.
    ASSERT_EQ(ops->init(a, static_cast<int>(PAL_CLOCK / 24), static_cast<int>(PAL_CLOCK)), 1);
    const uint8_t program[][2] = {{0x00, 0x31}, {0x01, 0x1C}, {0x05, 0x4A}, {0x06, 0x93}, {0x04, 0x41},
                                  {0x02, 0x00}, {0x03, 0x08}, {0x07, 0x00}, {0x08, 0x30}, {0x0B, 0x81},
                                  {0x0C, 0x22}, {0x0D, 0x64}, {0x0E, 0x77}, {0x0F, 0x05}, {0x12, 0x15},
                                  {0x13, 0x0B}, {0x14, 0xC8}, {0x18, 0x0E}};
    std::vector<int16_t> buf(100000);
    auto gen = [&](void *s, int cycles) {
        int delta = cycles;
        int n = ops->calculate_samples(s, buf.data(), static_cast<int>(buf.size()), 1, &delta);
        EXPECT_EQ(delta, 0);
        return std::vector<int16_t>(buf.begin(), buf.begin() + n);
    };
    for (const auto &w : program) {
        ops->store(a, w[0], w[1]);
        gen(a, 24 * 500);
    }
    ops->store(a, 0x04, 0x40);   // voice 1 into its release
    gen(a, 24 * 1000);
    sid_snapshot_state_t st;
    memset(&st, 0, sizeof st);
    ops->state_read(a, &st);
    EXPECT_EQ(st.registers[0x04], 0x40);
    EXPECT_EQ(st.envelope_state[0], 2);
    EXPECT_NE(st.accumulator[1], 0u);

    void *b = ops->open(regs);
    ASSERT_EQ(ops->init(b, static_cast<int>(PAL_CLOCK / 24), static_cast<int>(PAL_CLOCK)), 1);
    ops->state_write(b, &st);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(gen(a, 24 * 20000), gen(b, 24 * 20000));
        EXPECT_EQ(ops->read(a, 0x1B), ops->read(b, 0x1B));
        EXPECT_EQ(ops->read(a, 0x1C), ops->read(b, 0x1C));
        ops->store(a, 0x12, 0x20);
        ops->store(b, 0x12, 0x20);
    }
    sid_snapshot_state_t sa, sb;
    memset(&sa, 0, sizeof sa);
    memset(&sb, 0, sizeof sb);
    ops->state_read(a, &sa);
    ops->state_read(b, &sb);
    EXPECT_EQ(memcmp(&sa, &sb, sizeof sa), 0);
    ops->close(a);
    ops->close(b);
}

TEST_F(OrmixGlueTest, SnapshotModulesRestoreTheChipMidTune)
{
    set("SidEngine", SID_ENGINE_CYCLE_EXACT);
    frame();
    ASSERT_EQ(c64_sound_machine_cycle_based(), 1);
    const uint8_t program[][2] = {{0x0E, 0x55}, {0x0F, 0x21}, {0x13, 0x3A}, {0x14, 0x62}, {0x12, 0x21},
                                  {0x00, 0x10}, {0x01, 0x40}, {0x04, 0x81}};
    for (const auto &w : program) {
        sid_store(static_cast<uint16_t>(0xD400 + w[0]), w[1]);
        maincpu_clk += 3001;
    }
    sid_store(0xD412, 0x20);   // voice 3 into its release
    maincpu_clk += 5000;
    test_support::temp_dir tmp{"ormix"};
    const std::string path = tmp.file("mid.sna");
    // As the machine's snapshot writer and reader do.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    sound_run_before_snapshot();
    ASSERT_EQ(sid_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    const uint32_t taken = maincpu_clk;
    auto listen = [] {
        std::vector<int> heard;
        for (int i = 0; i < 60; i++) {
            maincpu_clk += 997;
            heard.push_back(sid_read(0xD41B));
            heard.push_back(sid_read(0xD41C));
        }
        return heard;
    };
    const std::vector<int> first = listen();
    EXPECT_NE(first[1], 0);
    maincpu_clk = taken;
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sid_snapshot_read(s), 0);
    snapshot_close(s);
    sound_resync_after_snapshot();
    EXPECT_EQ(listen(), first);
}

} // namespace
