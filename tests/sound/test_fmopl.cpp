// The YM3526 and YM3812 FM chips on their own, at the Sound Expander's
// 3.58 MHz clock: the timers as detection software sees them through the
// status port, a tone's pitch from F-number, block and multiple, the
// envelope's attack, decay, sustain and release, and the waveforms only the
// YM3812 has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sound/fmopl.h"

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr int RATE = 44100;
constexpr double CHIP_RATE = CLOCK / 72.0;

struct chip_ops_t {
    const char *name;
    fm_opl_t *(*init)(uint32_t, uint32_t);
    void (*shutdown)(fm_opl_t *);
    void (*reset)(fm_opl_t *);
    void (*write)(fm_opl_t *, int, uint8_t);
    uint8_t (*read)(fm_opl_t *, int);
    void (*update)(fm_opl_t *, int16_t *, int);
};

const chip_ops_t YM3526 = {"YM3526",    ym3526_init, ym3526_shutdown, ym3526_reset,
                           ym3526_write, ym3526_read, ym3526_update_one};
const chip_ops_t YM3812 = {"YM3812",    ym3812_init, ym3812_shutdown, ym3812_reset,
                           ym3812_write, ym3812_read, ym3812_update_one};

struct chip_t {
    const chip_ops_t &ops;
    fm_opl_t *c;
    explicit chip_t(const chip_ops_t &o) : ops(o), c(o.init(CLOCK, RATE)) {}
    ~chip_t() { ops.shutdown(c); }
    void reg(uint8_t r, uint8_t v)
    {
        ops.write(c, 0, r);
        ops.write(c, 1, v);
    }
    uint8_t status() { return ops.read(c, 0); }
    std::vector<int16_t> render(double seconds)
    {
        std::vector<int16_t> out(static_cast<size_t>(seconds * RATE));
        ops.update(c, out.data(), static_cast<int>(out.size()));
        return out;
    }
    // Channel 0 as a lone carrier (the modulator never attacks, so it is
    // silent): F-number, block, multiple and the envelope registers.
    void tone(int fnum, int block, int mult, uint8_t attack_decay, uint8_t sustain_release, bool sustained = true)
    {
        reg(0x60, 0x00);   // modulator AR 0
        reg(0xC0, 0x01);   // additive: the carrier is heard unmodulated
        reg(0x23, static_cast<uint8_t>((sustained ? 0x20 : 0) | mult));
        reg(0x43, 0x00);
        reg(0x63, attack_decay);
        reg(0x83, sustain_release);
        reg(0xA0, static_cast<uint8_t>(fnum & 0xFF));
        key(fnum, block, true);
    }
    void key(int fnum, int block, bool on)
    {
        reg(0xB0, static_cast<uint8_t>((on ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
    }
};

double rising_crossings_per_second(const std::vector<int16_t> &s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            n++;
        }
    }
    return n * static_cast<double>(RATE) / static_cast<double>(s.size());
}

// Peak level of consecutive windows of the given length.
std::vector<int> peaks(const std::vector<int16_t> &s, double window_seconds)
{
    const size_t w = static_cast<size_t>(window_seconds * RATE);
    std::vector<int> out;
    for (size_t i = 0; i + w <= s.size(); i += w) {
        int p = 0;
        for (size_t j = i; j < i + w; j++) {
            p = std::max(p, std::abs(static_cast<int>(s[j])));
        }
        out.push_back(p);
    }
    return out;
}

TEST(FmChip, InitRefusesUnusableClockOrRate)
{
    EXPECT_EQ(ym3526_init(CLOCK, 0), nullptr);
    EXPECT_EQ(ym3812_init(0, RATE), nullptr);
    // Calls on a chip that could not be made do nothing.
    ym3812_write(nullptr, 0, 4);
    ym3812_reset(nullptr);
    int16_t s[4] = {1, 2, 3, 4};
    ym3526_update_one(nullptr, s, 4);
    EXPECT_EQ(s[3], 4);
    EXPECT_EQ(ym3526_read(nullptr, 0), 255);
}

// The usual detection: mask and reset the flags, read the status (no flag),
// start a timer with a preset, wait, read it again (its flag and IRQ). A
// timer counts from its preset to 255, every 80 us (timer 1) or 320 us
// (timer 2), and its flag rises on the count after 255.
TEST(FmChip, TimersRaiseTheirFlagsAndIrqAfterTheProgrammedTime)
{
    struct {
        uint8_t t1, t2, control;
        uint8_t flags;   // status bits 7-5 once due
    } cases[] = {
        {0x00, 0x00, 0x21, 0xC0},   // timer 1 alone, 20.6 ms
        {0xC0, 0x00, 0x21, 0xC0},   // timer 1, 5.2 ms
        {0x00, 0x80, 0x42, 0xA0},   // timer 2 alone, 41.2 ms
        {0x00, 0xC0, 0x03, 0xE0},   // both, 20.6 ms each
    };
    const double tick1 = 4 * 72 * 1000.0 / CLOCK;
    const double tick2 = 16 * 72 * 1000.0 / CLOCK;
    for (const chip_ops_t *ops : {&YM3526, &YM3812}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << ops->name << " control " << int(c.control) << " t1 " << int(c.t1)
                                            << " t2 " << int(c.t2));
            chip_t chip(*ops);
            chip.reg(0x04, 0x60);
            chip.reg(0x04, 0x80);
            EXPECT_EQ(chip.status() & 0xE0, 0x00);
            chip.reg(0x02, c.t1);
            chip.reg(0x03, c.t2);
            chip.reg(0x04, c.control);
            // The first count comes within one tick of the start.
            double quiet = 1e9, due = 0;
            if (c.control & 1) {
                quiet = std::min(quiet, (255 - c.t1) * tick1);
                due = std::max(due, (256 - c.t1) * tick1);
            }
            if (c.control & 2) {
                quiet = std::min(quiet, (255 - c.t2) * tick2);
                due = std::max(due, (256 - c.t2) * tick2);
            }
            chip.render((quiet - 0.1) / 1000.0);
            EXPECT_EQ(chip.status() & 0xE0, 0x00);
            chip.render((due - quiet + 0.2) / 1000.0);
            EXPECT_EQ(chip.status() & 0xE0, c.flags);
            EXPECT_EQ(chip.status() & 0x1F, 0x06);
            // Bit 7 of the control register clears the flags and IRQ.
            chip.reg(0x04, 0x80);
            EXPECT_EQ(chip.status() & 0xE0, 0x00);
        }
    }
}

TEST(FmChip, MaskedOrStoppedTimerRaisesNoFlag)
{
    chip_t chip(YM3812);
    chip.reg(0x02, 0xF0);
    chip.reg(0x03, 0xF0);
    chip.reg(0x04, 0x61);   // timer 1 running but masked, timer 2 masked and stopped
    chip.render(0.05);
    EXPECT_EQ(chip.status() & 0xE0, 0x00);
    chip.reg(0x04, 0x20);   // unmasked, and stopped
    chip.render(0.05);
    EXPECT_EQ(chip.status() & 0xE0, 0x00);
    EXPECT_EQ(chip.ops.read(chip.c, 1), 255);
    // Reset stops the timers and clears the flags.
    chip.reg(0x04, 0x01);
    chip.render(0.01);
    EXPECT_EQ(chip.status() & 0xE0, 0xC0);
    chip.ops.reset(chip.c);
    EXPECT_EQ(chip.status() & 0xE0, 0x00);
    chip.render(0.05);
    EXPECT_EQ(chip.status() & 0xE0, 0x00);
}

TEST(FmChip, ToneFrequencyFollowsFNumberBlockAndMultiple)
{
    struct {
        int fnum, block, mult;
        double mult_factor;
    } cases[] = {
        {577, 4, 1, 1.0},   // about 438 Hz
        {300, 2, 1, 1.0},   // about 57 Hz
        {1023, 5, 1, 1.0},
        {400, 3, 2, 2.0},
        {400, 3, 0, 0.5},   // multiple 0 is a half
        {690, 1, 10, 10.0},
        {690, 1, 11, 10.0},   // 11 plays as 10
        {500, 4, 15, 15.0},
    };
    for (const chip_ops_t *ops : {&YM3526, &YM3812}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << ops->name << " fnum " << c.fnum << " block " << c.block << " mult "
                                            << c.mult);
            chip_t chip(*ops);
            chip.tone(c.fnum, c.block, c.mult, 0xF0, 0x0F);
            const double want = c.fnum * CHIP_RATE / std::pow(2.0, 20 - c.block) * c.mult_factor;
            EXPECT_NEAR(rising_crossings_per_second(chip.render(1.0)), want, 1.5 + want * 0.001);
        }
    }
}

TEST(FmChip, KeyOffReleasesLinearlyInDecibelsAtTheReleaseRate)
{
    // Block 1 and F-number below 512 keep key scaling out of the rates.
    for (int rr : {7, 8, 9}) {
        SCOPED_TRACE(testing::Message() << "release rate " << rr);
        chip_t chip(YM3812);
        chip.tone(500, 1, 15, 0xF0, static_cast<uint8_t>(rr));
        chip.render(0.05);
        const int full = peaks(chip.render(0.01), 0.01)[0];
        ASSERT_GT(full, 3000);
        chip.key(500, 1, false);
        // The level halves (6 dB) every 2^(18 - RR) chip samples.
        const double half_time = std::pow(2.0, 18 - rr) / CHIP_RATE;
        const std::vector<int16_t> out = chip.render(half_time * 5);
        const size_t per_half = static_cast<size_t>(half_time * RATE);
        for (int k = 1; k <= 4; k++) {
            const std::vector<int16_t> around(out.begin() + static_cast<long>(k * per_half - per_half / 8),
                                              out.begin() + static_cast<long>(k * per_half + per_half / 8));
            const int level = peaks(around, around.size() / static_cast<double>(RATE))[0];
            EXPECT_NEAR(level, full / std::pow(2.0, k), full / std::pow(2.0, k) * 0.2) << "after " << k;
        }
        // Once released the carrier is silent.
        chip.render(half_time * 16);
        for (int16_t v : chip.render(0.01)) {
            ASSERT_EQ(v, 0);
        }
    }
}

TEST(FmChip, AttackRisesToFullLevelFasterAtEachHigherRate)
{
    std::vector<double> time_to_full;
    for (int ar : {6, 7, 8}) {
        chip_t chip(YM3526);
        chip.tone(500, 1, 15, static_cast<uint8_t>(ar << 4), 0x0F);
        const std::vector<int> p = peaks(chip.render(1.0), 0.002);
        const int full = *std::max_element(p.begin(), p.end());
        ASSERT_GT(full, 3000);
        EXPECT_LT(p[0], full / 4) << "attack rate " << ar;
        // The rise never falls back.
        size_t reached = 0;
        for (size_t i = 1; i < p.size(); i++) {
            EXPECT_GE(p[i], p[i - 1] - full / 50) << "attack rate " << ar << " window " << i;
            if (reached == 0 && p[i] >= full * 0.97) {
                reached = i;
            }
        }
        time_to_full.push_back(static_cast<double>(reached));
    }
    EXPECT_NEAR(time_to_full[0] / time_to_full[1], 2.0, 0.4);
    EXPECT_NEAR(time_to_full[1] / time_to_full[2], 2.0, 0.4);

    // Attack rate 15 is full level at once.
    chip_t chip(YM3526);
    chip.tone(500, 1, 15, 0xF0, 0x0F);
    EXPECT_GT(peaks(chip.render(0.004), 0.004)[0], 3000);
}

TEST(FmChip, DecayStopsAtTheSustainLevelOnlyForASustainedSound)
{
    for (bool sustained : {true, false}) {
        SCOPED_TRACE(sustained ? "sustained" : "percussive");
        chip_t chip(YM3812);
        // Attack at once, decay rate 7 to sustain level 2 (6 dB), release 5.
        chip.tone(500, 1, 15, 0xF7, 0x25, sustained);
        const int full = peaks(chip.render(0.003), 0.003)[0];
        chip.render(0.2);
        const int held = peaks(chip.render(0.01), 0.01)[0];
        chip.render(1.0);
        const int later = peaks(chip.render(0.01), 0.01)[0];
        if (sustained) {
            EXPECT_NEAR(held, full / 2, full * 0.05);
            EXPECT_NEAR(later, held, full * 0.02);
        } else {
            // Below the sustain level it falls at the release rate, key held.
            EXPECT_LT(held, full / 2);
            EXPECT_LT(later, held / 8);
        }
    }
}

// Waveform select: register 1 bit 5 enables it on the YM3812; the YM3526
// has neither and always plays a sine.
TEST(FmChip, WaveformSelectOnlyOnTheYm3812WithItsEnableBit)
{
    struct {
        const chip_ops_t *ops;
        bool enable;
        int wave;
        bool negative;       // the wave has a negative half
        double zero_share;   // share of samples at (near) zero
    } cases[] = {
        {&YM3812, true, 0, true, 0.0},
        {&YM3812, true, 1, false, 0.5},    // half sine
        {&YM3812, true, 2, false, 0.0},    // both halves positive
        {&YM3812, true, 3, false, 0.5},    // rising quarters
        {&YM3812, false, 1, true, 0.0},    // not enabled: sine
        {&YM3526, true, 1, true, 0.0},
        {&YM3526, true, 3, true, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ops->name << " enable " << c.enable << " wave " << c.wave);
        chip_t chip(*c.ops);
        chip.reg(0x01, c.enable ? 0x20 : 0x00);
        chip.reg(0xE3, static_cast<uint8_t>(c.wave));
        chip.tone(400, 4, 1, 0xF0, 0x0F);
        const std::vector<int16_t> out = chip.render(0.5);
        const int low = *std::min_element(out.begin(), out.end());
        const int high = *std::max_element(out.begin(), out.end());
        EXPECT_GT(high, 3000);
        if (c.negative) {
            EXPECT_LT(low, -3000);
        } else {
            EXPECT_GE(low, -high / 50);
        }
        const auto zeros = std::count_if(out.begin(), out.end(), [&](int16_t v) { return std::abs(v) < high / 50; });
        EXPECT_NEAR(static_cast<double>(zeros) / static_cast<double>(out.size()), c.zero_share, 0.06);
    }
}

TEST(FmChip, FeedbackAndModulationChangeTheTimbreButNotThePitch)
{
    chip_t plain(YM3812);
    plain.tone(577, 4, 1, 0xF0, 0x0F);
    const std::vector<int16_t> a = plain.render(0.5);

    chip_t fm(YM3812);
    fm.tone(577, 4, 1, 0xF0, 0x0F);
    // Modulator at full level, multiple 1, feedback 5, frequency modulation.
    fm.reg(0x20, 0x21);
    fm.reg(0x40, 0x10);
    fm.reg(0x60, 0xF0);
    fm.reg(0x80, 0x0F);
    fm.reg(0xC0, 0x0A);
    fm.key(577, 4, false);
    fm.key(577, 4, true);
    const std::vector<int16_t> b = fm.render(0.5);
    EXPECT_NE(a, b);
    // The period stays that of the tone: a sample a period apart repeats.
    const double period = std::pow(2.0, 16) / (577 * CHIP_RATE) * RATE;
    int close = 0, total = 0;
    for (size_t i = RATE / 10; i + 2 * period < b.size(); i += 7) {
        const double j = static_cast<double>(i) + period * 10;
        if (j + 1 < static_cast<double>(b.size())) {
            total++;
            close += std::abs(b[i] - b[static_cast<size_t>(std::lround(j))]) < 2500;
        }
    }
    EXPECT_GT(close, total * 8 / 10);
}

} // namespace
