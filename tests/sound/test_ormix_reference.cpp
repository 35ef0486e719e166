// The cycle-exact SID engine against a plain model of the same chip clocked
// one cycle at a time, written here as directly as it reads: every voice,
// envelope, the filter and the output stage stepped on every cycle in double
// precision. The engine clocks in runs; for register scripts (three voices
// with different waveforms and envelopes, sync and ring, filter sweeps,
// volume-register samples, silence, random writes) its samples must stay
// within a few units of the model's for every sampling method (the
// resampled ones as late as the engine says they are), its
// oscillators and envelopes must match the model's exactly at every
// register access (so the pitch and the envelope timing are exact), and
// the filter must answer as the model at the measured points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "sound/ormix.h"

namespace {

// In hertz, the rate of a PAL C64. It sets the filter coefficients and the cycles per sample: at
// 44100 Hz that is 985248 / 44100, about 22.34 cycles.
constexpr double CLOCK = 985248;
constexpr double PI = 3.14159265358979323846;

// ---- the model ---------------------------------------------------------------------

struct ref_voice_t {
    uint32_t acc = 0, lfsr = 0x7FFFF8;
    uint16_t freq = 0, pw = 0;
    uint8_t control = 0;
    bool msb_rising = false;
    uint32_t rate_counter = 0, rate_period = 9, exp_counter = 0, exp_period = 1;
    // state is 0 in attack, 1 in decay and sustain, 2 in release. The engine's env_state is
    // compared with it directly, so the numbering has to stay the same on both sides.
    uint8_t envelope = 0, state = 2;
    // While set, the envelope stays frozen although its counters run on. Only a rising gate bit in
    // write_control clears it.
    bool hold_zero = true;
    uint8_t attack = 0, decay = 0, sustain = 0, release = 0;
    const uint16_t *combined = nullptr;

    // Acts on changes of the gate bit, so writing a new waveform with the same gate leaves the
    // envelope alone. Neither edge resets envelope or rate_counter: a new attack climbs from the
    // current level, and its first step depends on where the counter already stands.
    void write_control(uint8_t value)
    {
        const uint8_t old = control;
        control = value;
        if ((value & 1) && !(old & 1)) {
            state = 0;
            rate_period = ormix_rate_period[attack];
            hold_zero = false;
        } else if (!(value & 1) && (old & 1)) {
            state = 2;
            rate_period = ormix_rate_period[release];
        }
        if (value & 8) {
            acc = 0;
            lfsr = 0x7FFFF8;
        }
    }
    // A new rate counts at once only if the running state uses it; otherwise it is picked up on
    // entering that state. The running rate_counter is kept, which matters for the equality test
    // in clock_envelope.
    void write_ad(uint8_t value)
    {
        attack = value >> 4;
        decay = value & 15;
        if (state == 0) {
            rate_period = ormix_rate_period[attack];
        } else if (state == 1) {
            rate_period = ormix_rate_period[decay];
        }
    }
    void write_sr(uint8_t value)
    {
        sustain = value >> 4;
        release = value & 15;
        if (state == 2) {
            rate_period = ormix_rate_period[release];
        }
    }
    void clock_envelope()
    {
        // The counter has 15 bits and is tested for equality, so a period set below the count is
        // reached only after a wrap. At count 500 with a new period of 9, the next step comes
        // 32277 cycles later: 32268 to reach 0, then 9.
        rate_counter = (rate_counter + 1) & 0x7FFF;
        if (rate_counter != rate_period) {
            return;
        }
        rate_counter = 0;
        // Attack skips the exponential divider, and the short circuit leaves exp_counter untouched
        // until it is zeroed below. In the other states a level step takes exp_period rate ticks:
        // period 9 and divider 30 make 270 cycles.
        if (state != 0 && ++exp_counter < exp_period) {
            return;
        }
        exp_counter = 0;
        // Tested after both counters have moved, because they go on running in a silent voice and
        // compare_chips checks them there too.
        if (hold_zero) {
            return;
        }
        if (state == 0) {
            // An attack that begins at 0xFF, after a short release at the peak, wraps to 0 here.
            // The check at the end then sets hold_zero, and the voice stays silent until the next
            // rising gate.
            if (++envelope == 0xFF) {
                state = 1;
                rate_period = ormix_rate_period[decay];
            }
        } else if (state == 1) {
            // The sustain nibble is repeated to make the level, 0xA giving 0xAA. The test is for
            // inequality, so raising sustain above the present level does not lift the envelope:
            // it goes on falling to zero and is held there.
            if (envelope != sustain * 0x11) {
                envelope--;
            }
        } else {
            // hold_zero normally stops this at 0. If the gate opens on a silent voice and closes
            // before the first attack step, hold_zero is clear with the level still 0, and this
            // step wraps to 0xFF, starting a full release.
            envelope--;
        }
        // The divider changes only when one of these exact levels is reached, from either
        // direction, and is kept in between. A release from 0x40 therefore runs at 4 if an attack
        // has just climbed past 0x36, but at 2 if the level came down through 0x5D.
        switch (envelope) {
        case 0xFF: exp_period = 1; break;
        case 0x5D: exp_period = 2; break;
        case 0x36: exp_period = 4; break;
        case 0x1A: exp_period = 8; break;
        case 0x0E: exp_period = 16; break;
        case 0x06: exp_period = 30; break;
        case 0x00: exp_period = 1; break;
        default: break;
        }
        if (envelope == 0) {
            hold_zero = true;
        }
    }
    void clock_oscillator()
    {
        // The test bit freezes the accumulator and the noise register, which write_control has
        // just reset. Clearing msb_rising stops an old edge from syncing the next voice on every
        // cycle.
        if (control & 8) {
            msb_rising = false;
            return;
        }
        const uint32_t prev = acc;
        // The pitch is freq * CLOCK / 2^24: 0x1CD6 gives about 433.5 Hz.
        acc = (acc + freq) & 0xFFFFFF;
        msb_rising = !(prev & 0x800000) && (acc & 0x800000);
        // The noise register shifts once each time bit 19 rises. freq has 16 bits, less than bit
        // 19's weight, so no single addition can jump over a rise.
        if (!(prev & 0x080000) && (acc & 0x080000)) {
            lfsr = ((lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1)) & 0x7FFFFF;
        }
    }
    uint32_t noise() const
    {
        const uint32_t s = lfsr;
        // Eight scattered register bits become the top eight of the 12-bit output, and the low
        // four stay zero. The reset value 0x7FFFF8 gives 0xFE0, as only the last bit picked, bit
        // 2, is clear.
        return ((s >> 11) & 0x800) | ((s >> 10) & 0x400) | ((s >> 7) & 0x200) | ((s >> 5) & 0x100)
               | ((s >> 4) & 0x080) | ((s >> 1) & 0x040) | ((s << 1) & 0x020) | ((s << 2) & 0x010);
    }
    // source is the voice before this one, and its accumulator is used only for ring modulation of
    // the plain triangle. The result is 12 bits wide. Call it after the sync step of the cycle, so
    // that acc is final.
    uint32_t waveform(const ref_voice_t &source) const
    {
        const uint32_t saw = acc >> 12;
        const int wave = control >> 4;
        if (wave == 0) {
            return 0;
        }
        if (wave == 1) {
            const uint32_t msb = (control & 4) ? acc ^ source.acc : acc;
            // The accumulator is folded at its top bit and shifted one place less than the
            // sawtooth, so the triangle covers the full range twice a period: 0x400000 gives
            // 0x800, 0x7FFFFF and 0x800000 both give 0xFFF. Ring modulation changes only which
            // half is inverted.
            return (((msb & 0x800000) ? ~acc : acc) >> 11) & 0xFFF;
        }
        if (wave == 2) {
            return saw;
        }
        if (wave == 8) {
            return noise();
        }
        // A width of 0 keeps the pulse high throughout, 0x800 makes it high for half the period,
        // and the test bit forces it high. A low pulse silences every combination that contains
        // it.
        const bool pulse_high = (control & 8) || saw >= pw;
        if ((wave & 4) && !pulse_high) {
            return 0;
        }
        if (wave == 4) {
            return 0xFFF;
        }
        // The table is read as rows of 4096 entries picked by the triangle, sawtooth and pulse
        // bits. Noise is not in the index but masks the result, so noise with a single other
        // waveform reads rows 1, 2 and 4 as well.
        uint32_t out = combined[(wave & 7) * 4096 + saw];
        if (wave & 8) {
            out &= noise();
        }
        return out;
    }
};

struct ref_sid_t {
    ormix_model_t model;
    ref_voice_t v[3];
    uint16_t fc = 0;
    uint8_t res = 0, routing = 0, mode_vol = 0;
    double w = 0, damping = 1.4, lp = 0, bp = 0, hp = 0;
    double a_lp, a_hp, elp = 0, ehp = 0;
    int32_t ext_in = 0;
    bool filters = true;
    ormix_sampling_t sampling;
    int32_t cps;
    int32_t offset = 0;
    // The outputs of the last two cycles, between which INTERPOLATE draws its line. Both branches
    // of clock must shift them.
    float prev_output = 0, output = 0;
    std::vector<float> ring = std::vector<float>(2 * ormix_sid_t::RING_SIZE);
    // The slot the next cycle will write, so the newest output is at ring_index - 1. It wraps with
    // a mask, which needs RING_SIZE to be a power of two.
    int ring_index = 0;
    // Resampling: one Kaiser-windowed sinc at the clock, 64 phases a cycle
    // interpolated, as late as the engine's output.
    std::vector<float> fir;
    int fir_n = 0, delay = 0;
    static constexpr int FIR_RES = 64;

    // The engine must already be configured with the same method and rates, because its resampling
    // delay is read here once and kept.
    ref_sid_t(ormix_model_t m, ormix_sampling_t how, double rate, double passband, const ormix_sid_t *engine)
        : model(m), sampling(how)
    {
        if (how == ormix_sampling_t::RESAMPLE || how == ormix_sampling_t::RESAMPLE_FAST) {
            design_fir(rate, passband);
            delay = engine->resample_delay();
        }
        for (auto &x : v) {
            x.combined = ormix_combined_waveform(m, 0);
        }
        a_lp = 1.0 - std::exp(-2.0 * PI * 15915.0 / CLOCK);
        a_hp = 1.0 - std::exp(-2.0 * PI * 15.9 / CLOCK);
        // Cycles per sample in 16.16 fixed point: 44100 Hz gives 1464154, which is 22 whole cycles
        // and 22362/65536 of another.
        cps = static_cast<int32_t>(std::lround(CLOCK / rate * 65536));
        update();
    }
    void update()
    {
        // The coefficient for a filter stepped once a cycle. Q rises with the resonance nibble,
        // linearly from 0.707 to 1.7 on the 6581 and exponentially to about 2.59 on the 8580, and
        // the filter loop uses its inverse as damping.
        w = 2.0 * std::sin(PI * ormix_cutoff_hz(model, fc) / CLOCK);
        const double q = model == ormix_model_t::MOS6581 ? 0.707 + res * (1.7 - 0.707) / 15.0
                                                          : 0.707 * std::pow(2.0, res / 8.0);
        damping = 1.0 / q;
    }
    void write(int reg, uint8_t value)
    {
        // Registers 0 to 20 are three blocks of seven: 0x13 is 19, so voice 2 and offset 5, attack
        // and decay. Numbers above 0x18 change nothing.
        if (reg < 21) {
            ref_voice_t &x = v[reg / 7];
            switch (reg % 7) {
            case 0: x.freq = static_cast<uint16_t>((x.freq & 0xFF00) | value); break;
            case 1: x.freq = static_cast<uint16_t>((x.freq & 0x00FF) | (value << 8)); break;
            case 2: x.pw = static_cast<uint16_t>((x.pw & 0xF00) | value); break;
            case 3: x.pw = static_cast<uint16_t>((x.pw & 0x0FF) | ((value & 0x0F) << 8)); break;
            case 4: x.write_control(value); break;
            case 5: x.write_ad(value); break;
            default: x.write_sr(value); break;
            }
        } else if (reg == 0x15) {
            // The cutoff has 11 bits, the low three here and the upper eight in 0x16, so each
            // write must keep the other's part. 0x80 in 0x16 alone is cutoff 0x400.
            fc = static_cast<uint16_t>((fc & 0x7F8) | (value & 7));
            update();
        } else if (reg == 0x16) {
            fc = static_cast<uint16_t>((fc & 7) | (value << 3));
            update();
        } else if (reg == 0x17) {
            res = value >> 4;
            routing = value & 15;
            update();
        } else if (reg == 0x18) {
            mode_vol = value;
        }
    }
    void clock()
    {
        for (auto &x : v) {
            x.clock_envelope();
        }
        for (auto &x : v) {
            x.clock_oscillator();
        }
        // Sync waits until all three oscillators have moved, so that each sees its source's edge
        // of this same cycle. Voice 0 follows voice 2, voice 1 follows 0 and voice 2 follows 1.
        // Zeroing acc leaves msb_rising alone, so the loop's order does not matter.
        for (int i = 0; i < 3; i++) {
            if ((v[i].control & 2) && v[(i + 2) % 3].msb_rising) {
                v[i].acc = 0;
            }
        }
        // The waveform value that counts as silence. On the 6581 it lies below the middle of the
        // 12-bit range, so a voice there carries an offset that grows with its envelope.
        const int32_t zero = model == ormix_model_t::MOS6581 ? 0x380 : 0x800;
        int32_t vi = 0, vnf = 0;
        for (int i = 0; i < 3; i++) {
            const int32_t out = (static_cast<int32_t>(v[i].waveform(v[(i + 2) % 3])) - zero) * v[i].envelope;
            if (routing & (1 << i)) {
                // Bit 7 of the mode register mutes the third voice only on the direct path. Routed
                // into the filter, it is still heard.
                vi += out;
            } else if (i != 2 || !(mode_vol & 0x80)) {
                vnf += out;
            }
        }
        if (routing & 8) {
            vi += ext_in * 16;
        } else {
            vnf += ext_in * 16;
        }
        const double vol = mode_vol & 15;
        // This constant makes the 6581's volume register audible with no voice playing. At volume
        // 15 it adds 0x20000 * 15 / 1200, about 1638, before the output stage, and each volume
        // change moves it.
        const double dc = model == ormix_model_t::MOS6581 ? 0x20000 : 0.0;
        if (!filters) {
            // Both stages bypassed.
            prev_output = output;
            output = static_cast<float>((vnf + vi + dc) * vol / 1200.0);
            ring[static_cast<size_t>(ring_index)] = ring[static_cast<size_t>(ring_index + ormix_sid_t::RING_SIZE)] = output;
            ring_index = (ring_index + 1) & (ormix_sid_t::RING_SIZE - 1);
            return;
        }
        // The order is part of the filter: lp takes the old bp, hp the new lp, and bp the new hp.
        // The 1e-12 lets lp settle at a tiny level instead of decaying into denormal numbers.
        lp += w * bp;
        hp = vi + 1e-12 - lp - damping * bp;
        bp += w * hp;
        double vf = 0;
        if (mode_vol & 0x10) {
            vf += lp;
        }
        if (mode_vol & 0x20) {
            vf += bp;
        }
        if (mode_vol & 0x40) {
            vf += hp;
        }
        const double mixed = (vnf + vf + dc) * vol;
        // A low-pass at about 15.9 kHz, then a high-pass at about 16 Hz made by subtracting the
        // slow average ehp. A steady offset fades out, while quick volume steps pass through.
        elp += a_lp * (mixed - elp);
        ehp += a_hp * (elp - ehp);
        prev_output = output;
        output = static_cast<float>((elp - ehp) / 1200.0);
        ring[static_cast<size_t>(ring_index)] = ring[static_cast<size_t>(ring_index + ormix_sid_t::RING_SIZE)] = output;
        ring_index = (ring_index + 1) & (ormix_sid_t::RING_SIZE - 1);
    }
    // Sums the power series of the modified Bessel function, each term made from the one before.
    // For the window's beta of about 9.66 the terms shrink from k = 5 on, so 49 of them are ample.
    static double bessel_i0(double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; k++) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }
    // 96 dB over the transition from the passband's edge to the output's
    // Nyquist frequency; the taps weigh the values j cycles back.
    void design_fir(double rate, double passband)
    {
        const double nyquist = rate / 2, atten = 20.0 * std::log10(65536.0);
        const double beta = 0.1102 * (atten - 8.7), i0b = bessel_i0(beta);
        // The passband must end below the Nyquist frequency, or this divides by zero or turns
        // negative. At 44100 Hz with a 13230 Hz passband it gives 689 taps. The count is forced
        // odd so that there is a middle tap.
        fir_n = (static_cast<int>(std::ceil((atten - 7.95) / (2.285 * 2.0 * PI * (nyquist - passband) / CLOCK))) + 1) | 1;
        // Twice the cutoff over the clock, with the cutoff midway through the transition: 17640 Hz
        // for the rates used here.
        const double wc = (passband + nyquist) / CLOCK;
        const int half = (fir_n - 1) / 2;
        // One row more than there are phases, so that sample can read phase + 1 even at phase 63.
        fir.assign(static_cast<size_t>((FIR_RES + 1) * fir_n), 0.0f);
        for (int p = 0; p <= FIR_RES; p++) {
            for (int j = 0; j < fir_n; j++) {
                // The sample instant lies p/64 of a cycle after the newest value used, which makes
                // every value that much older. In the later phases the last tap falls outside the
                // window and stays zero, and the check keeps the square root's argument from going
                // negative.
                const double d = j - half + static_cast<double>(p) / FIR_RES, r = 2.0 * d / fir_n;
                if (std::fabs(r) <= 1.0) {
                    const double x = PI * wc * d;
                    const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
                    fir[static_cast<size_t>(p * fir_n + j)] =
                        static_cast<float>(0.97 * wc * sinc * bessel_i0(beta * std::sqrt(1.0 - r * r)) / i0b);
                }
            }
        }
    }
    double dot(int phase) const
    {
        const float *h = fir.data() + static_cast<size_t>(phase) * static_cast<size_t>(fir_n);
        double s = 0;
        for (int j = 0; j < fir_n; j++) {
            // Tap j reads the output j cycles before the delayed newest one. Adding twice
            // RING_SIZE keeps the remainder from going negative, and the ring must hold at least
            // delay + fir_n values or newer ones would be read in place of old.
            const int i = (ring_index - 1 - delay - j + 2 * ormix_sid_t::RING_SIZE) % ormix_sid_t::RING_SIZE;
            s += static_cast<double>(h[j]) * ring[static_cast<size_t>(i)];
        }
        return s;
    }
    int16_t sample()
    {
        double out;
        const int64_t pos = static_cast<int64_t>(offset) * FIR_RES;
        switch (sampling) {
        case ormix_sampling_t::INTERPOLATE:
            out = prev_output + (output - prev_output) * static_cast<double>(offset) / 65536;
            break;
        case ormix_sampling_t::RESAMPLE:
        case ormix_sampling_t::RESAMPLE_FAST: {
            // Splits the position into a table row and the remainder between two rows: offset
            // 0x8100 gives row 32 and a fraction of 0.25.
            const int phase = static_cast<int>(pos >> 16);
            const double frac = static_cast<double>(pos & 0xFFFF) / 65536;
            const double a = dot(phase);
            out = a + frac * (dot(phase + 1) - a);
            break;
        }
        default:
            out = output;
            break;
        }
        return static_cast<int16_t>(std::lrint(std::clamp(out, -32768.0, 32767.0)));
    }
    // The same sample instants as the engine: one sample when the 16.16
    // position passes the next whole cycle.
    void generate(int cycles, std::vector<int16_t> &out)
    {
        while (true) {
            const int32_t next = offset + cps;
            const int step = next >> 16;
            if (step > cycles) {
                break;
            }
            for (int i = 0; i < step; i++) {
                clock();
            }
            cycles -= step;
            offset = next & 0xFFFF;
            out.push_back(sample());
        }
        for (int i = 0; i < cycles; i++) {
            clock();
        }
        // The unused cycles are carried as a negative offset, so cutting a run into pieces does
        // not move the samples. With 22.34 cycles a sample, a call of 10 cycles from offset 0
        // leaves -10, and the next sample comes after 12 more. sample sees only offsets from 0 to
        // 65535.
        offset -= cycles << 16;
    }
};

// ---- scripts -----------------------------------------------------------------------

struct write_t {
    int at;   // cycles after the previous write
    uint8_t reg, value;
};

struct script_t {
    const char *name;
    ormix_model_t model;
    int16_t ext_in;
    bool filters;
    std::vector<write_t> writes;
    int tail;   // cycles after the last write
};

// Appends seven writes spread over 24 cycles. Control comes last, so the gate opens with the
// pitch, width and envelope rates already set.
void voice_on(std::vector<write_t> &w, int v, uint16_t freq, uint16_t pw, uint8_t ad, uint8_t sr, uint8_t control)
{
    const uint8_t b = static_cast<uint8_t>(7 * v);
    w.push_back({0, b, static_cast<uint8_t>(freq & 0xFF)});
    w.push_back({4, static_cast<uint8_t>(b + 1), static_cast<uint8_t>(freq >> 8)});
    w.push_back({4, static_cast<uint8_t>(b + 2), static_cast<uint8_t>(pw & 0xFF)});
    w.push_back({4, static_cast<uint8_t>(b + 3), static_cast<uint8_t>(pw >> 8)});
    w.push_back({4, static_cast<uint8_t>(b + 5), ad});
    w.push_back({4, static_cast<uint8_t>(b + 6), sr});
    w.push_back({4, static_cast<uint8_t>(b + 4), control});
}

// The tests look scripts up by index and build the list afresh each time, so it must come out in
// the same order with the same contents on every call.
std::vector<script_t> scripts()
{
    std::vector<script_t> all;
    {
        // Three voices: sawtooth, pulse with a moving width, triangle; gates
        // off into release and on again.
        script_t s{"three voices", ormix_model_t::MOS6581, 0, true, {}, 200000};
        s.writes.push_back({0, 0x18, 0x0F});
        voice_on(s.writes, 0, 0x1CD6, 0, 0x09, 0xA5, 0x21);
        voice_on(s.writes, 1, 0x0E6B, 0x0800, 0x28, 0x88, 0x41);
        voice_on(s.writes, 2, 0x2B34, 0, 0x00, 0xF0, 0x11);
        for (int i = 0; i < 40; i++) {
            // The width's high nibble and low byte go in two writes three cycles apart: i = 2
            // sends 1 and then 0xA0 for 0x1A0. In between, the pulse runs with a mixed width.
            s.writes.push_back({5000, 0x09, static_cast<uint8_t>(((0x100 + i * 0x50) >> 8) & 0x0F)});
            s.writes.push_back({3, 0x08, static_cast<uint8_t>(i * 0x50)});
        }
        s.writes.push_back({2000, 0x04, 0x20});
        s.writes.push_back({30000, 0x0B, 0x40});
        s.writes.push_back({60000, 0x04, 0x21});
        s.writes.push_back({1, 0x12, 0x10});
        all.push_back(s);
    }
    {
        // The 8580's combined waveforms and noise.
        script_t s{"combined and noise", ormix_model_t::MOS8580, 0, true, {}, 150000};
        s.writes.push_back({0, 0x18, 0x0F});
        voice_on(s.writes, 0, 0x0A00, 0x0600, 0x11, 0xC4, 0x31);
        voice_on(s.writes, 1, 0x0733, 0x0900, 0x00, 0xF0, 0x61);
        voice_on(s.writes, 2, 0x4000, 0, 0x22, 0x90, 0x81);
        s.writes.push_back({90000, 0x0B, 0x71});
        s.writes.push_back({90000, 0x04, 0x51});
        s.writes.push_back({90000, 0x12, 0x91});
        s.writes.push_back({90000, 0x12, 0x90});
        all.push_back(s);
    }
    {
        // Hard sync and ring modulation, the test bit.
        script_t s{"sync and ring", ormix_model_t::MOS6581, 0, true, {}, 100000};
        s.writes.push_back({0, 0x18, 0x0F});
        voice_on(s.writes, 2, 0x0700, 0, 0x00, 0xF0, 0x11);
        voice_on(s.writes, 0, 0x1F00, 0, 0x00, 0xF0, 0x23);
        voice_on(s.writes, 1, 0x1100, 0, 0x00, 0xF0, 0x15);
        s.writes.push_back({80000, 0x12, 0x43});
        s.writes.push_back({0, 0x10, 0x00});
        s.writes.push_back({0, 0x11, 0x08});
        s.writes.push_back({80000, 0x0B, 0x17});
        s.writes.push_back({80000, 0x0B, 0x1F});
        s.writes.push_back({3000, 0x0B, 0x15});
        s.writes.push_back({60000, 0x04, 0x33});
        all.push_back(s);
    }
    for (ormix_model_t m : {ormix_model_t::MOS6581, ormix_model_t::MOS8580}) {
        // Low-, band- and high-pass sweeps with rising resonance.
        script_t s{m == ormix_model_t::MOS6581 ? "filter sweeps 6581" : "filter sweeps 8580", m, 0, true, {}, 50000};
        voice_on(s.writes, 0, 0x0800, 0x0400, 0x00, 0xF0, 0x41);
        voice_on(s.writes, 1, 0x1300, 0, 0x00, 0xF0, 0x21);
        voice_on(s.writes, 2, 0x0500, 0, 0x00, 0xF0, 0x81);
        // Low-, band- and high-pass, then low with high, then low with the third voice's mute bit.
        // All three voices are routed into the filter, so that mute must have no effect.
        const uint8_t modes[] = {0x1F, 0x2F, 0x4F, 0x5F, 0x9F};
        for (int k = 0; k < 5; k++) {
            s.writes.push_back({0, 0x18, modes[k]});
            s.writes.push_back({0, 0x17, static_cast<uint8_t>((k * 3) << 4 | 0x07)});
            for (int fc = 0; fc < 2048; fc += 64) {
                s.writes.push_back({2500, 0x15, static_cast<uint8_t>(fc & 7)});
                s.writes.push_back({4, 0x16, static_cast<uint8_t>(fc >> 3)});
            }
        }
        all.push_back(s);
    }
    {
        // Volume-register samples on the 6581, then silence: every voice
        // released to zero.
        script_t s{"volume samples and silence", ormix_model_t::MOS6581, 0, true, {}, 400000};
        for (int i = 0; i < 2000; i++) {
            // Steps of 7 modulo 16 visit all sixteen levels, and no voice has been gated yet, so
            // the sound comes from the 6581's constant offset alone.
            s.writes.push_back({123, 0x18, static_cast<uint8_t>((i * 7) & 15)});
        }
        voice_on(s.writes, 0, 0x2000, 0, 0x00, 0x00, 0x21);
        s.writes.push_back({3000, 0x04, 0x20});
        s.writes.push_back({20000, 0x18, 0x0F});
        all.push_back(s);
    }
    {
        // The 8580 with its digi boost input, the filter and output stage off.
        script_t s{"external input, filters off", ormix_model_t::MOS8580, -32768, false, {}, 100000};
        s.writes.push_back({0, 0x18, 0x0F});
        voice_on(s.writes, 0, 0x3000, 0x0700, 0x42, 0x6A, 0x41);
        // Moves the external input to the filtered path. With the filters off both paths are
        // simply added, so the output must not change.
        s.writes.push_back({50000, 0x17, 0x08});
        s.writes.push_back({50000, 0x18, 0x1A});
        all.push_back(s);
    }
    {
        // The envelope's corners: the rate lowered below the count, the
        // sustain raised above the level, gate pulses of a few cycles.
        script_t s{"envelope corners", ormix_model_t::MOS6581, 0, true, {}, 200000};
        s.writes.push_back({0, 0x18, 0x0F});
        voice_on(s.writes, 0, 0x1000, 0, 0xF8, 0x80, 0x11);
        s.writes.push_back({20000, 0x05, 0x08});
        s.writes.push_back({80000, 0x06, 0xF0});
        s.writes.push_back({30000, 0x04, 0x10});
        s.writes.push_back({7, 0x04, 0x11});
        s.writes.push_back({5, 0x04, 0x10});
        s.writes.push_back({20000, 0x06, 0x03});
        voice_on(s.writes, 1, 0x0C00, 0, 0x00, 0x00, 0x21);
        // The gate closes two cycles after opening on a silent voice. Unless an attack step falls
        // within them, the release wraps the level from 0 to 0xFF.
        s.writes.push_back({2, 0x0B, 0x20});
        s.writes.push_back({40000, 0x0B, 0x21});
        all.push_back(s);
    }
    for (ormix_model_t m : {ormix_model_t::MOS6581, ormix_model_t::MOS8580}) {
        // Random writes to every register at random intervals.
        script_t s{m == ormix_model_t::MOS6581 ? "random 6581" : "random 8580", m, 0, true, {}, 20000};
        // Fixed seeds make the same writes on each run. The generator returns its upper bits,
        // because the low bits of such a sequence repeat after short periods.
        uint32_t seed = m == ormix_model_t::MOS6581 ? 12345u : 777u;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int i = 0; i < 1500; i++) {
            const int at = static_cast<int>(next() % (next() % 4 == 0 ? 3000 : 200));
            const uint8_t reg = static_cast<uint8_t>(next() % 25);
            uint8_t value = static_cast<uint8_t>(next());
            // Clears the test bit in three of four control writes that have it, since a set bit
            // stops the voice's oscillator until the next control write.
            if (reg % 7 == 4 && reg < 21 && (value & 8) && next() % 4 != 0) {
                value &= 0xF7;   // the test bit now and then only
            }
            s.writes.push_back({at, reg, value});
        }
        all.push_back(s);
    }
    return all;
}

struct run_result_t {
    int max_diff = 0;
    double rms_diff = 0, rms_signal = 0;
    size_t samples = 0;
};

// Runs the script through the engine and the model with the method, in
// frames as the sound core asks (a frame, or up to the next write);
// compares the oscillators and envelopes at every write.
run_result_t run_script(const script_t &s, ormix_sampling_t how, double rate)
{
    auto sid = std::make_unique<ormix_sid_t>();
    sid->ormix_select_model(s.model);
    // The 0.3 passband and the 0.97 gain are repeated in the model, the gain inside design_fir;
    // changing them on one side only would make the resampled outputs differ.
    EXPECT_TRUE(sid->ormix_configure_sampling(CLOCK, how, rate, rate * 0.3, 0.97));
    sid->ormix_feed_input(s.ext_in);
    sid->ormix_filter_on(s.filters);
    sid->ormix_external_filter_on(s.filters);
    ref_sid_t ref(s.model, how, rate, rate * 0.3, sid.get());
    ref.ext_in = s.ext_in;
    ref.filters = s.filters;
    std::vector<int16_t> got, want;
    std::vector<int16_t> buf(4096);
    auto advance = [&](int cycles) {
        ref.generate(cycles, want);
        while (cycles > 0) {
            int delta = std::min(cycles, 19656);
            // ormix_generate counts delta down through the pointer, so the size of the request is
            // kept apart. A chunk of 19656 cycles, one PAL frame, makes about 880 samples and fits
            // the buffer.
            const int chunk = delta;
            const int n = sid->ormix_generate(&delta, buf.data(), static_cast<int>(buf.size()), 1);
            EXPECT_EQ(delta, 0);
            got.insert(got.end(), buf.begin(), buf.begin() + n);
            cycles -= chunk;
        }
    };
    int mismatches = 0;
    // States must be equal, without tolerance. The count of mismatches is shared by all calls and
    // stops the reports at five, since one early difference would repeat at every later write.
    auto compare_chips = [&](size_t at) {
        for (int i = 0; i < 3 && mismatches < 5; i++) {
            const ormix_voice_t &e = sid->voice[i];
            const ref_voice_t &r = ref.v[i];
            if (e.accumulator != r.acc || e.shift_register != r.lfsr || e.envelope != r.envelope
                || e.rate_counter != r.rate_counter || e.exp_counter != r.exp_counter || e.env_state != r.state
                || e.hold_zero != r.hold_zero) {
                ADD_FAILURE() << s.name << ": voice " << i << " differs before write " << at << ": acc "
                              << e.accumulator << "/" << r.acc << " lfsr " << e.shift_register << "/" << r.lfsr
                              << " env " << int(e.envelope) << "/" << int(r.envelope) << " rate "
                              << e.rate_counter << "/" << r.rate_counter << " exp " << e.exp_counter << "/"
                              << r.exp_counter;
                mismatches++;
            }
        }
        const auto osc3 = sid->ormix_reg_read(0x1B);
        const ref_voice_t &r3 = ref.v[2];
        // Register 0x1B reads the upper eight bits of the third voice's waveform, so this also
        // checks the waveform logic, with the second voice as its ring source.
        if (mismatches < 5 && osc3 != static_cast<uint8_t>(r3.waveform(ref.v[1]) >> 4)) {
            ADD_FAILURE() << s.name << ": oscillator 3 differs before write " << at;
            mismatches++;
        }
    };
    // Both sides run up to the write and are compared before either takes it, so a failure points
    // to the cycles since the previous write or to that write's effect.
    for (size_t i = 0; i < s.writes.size(); i++) {
        advance(s.writes[i].at);
        compare_chips(i);
        sid->ormix_reg_write(s.writes[i].reg, s.writes[i].value);
        ref.write(s.writes[i].reg, s.writes[i].value);
    }
    advance(s.tail);
    compare_chips(s.writes.size());
    EXPECT_EQ(got.size(), want.size()) << s.name;
    run_result_t r;
    // If the counts differ, the common part is still measured, and the divisor of at least 1 below
    // keeps an empty run from dividing by zero.
    r.samples = std::min(got.size(), want.size());
    double sum_d = 0, sum_s = 0;
    for (size_t i = 0; i < r.samples; i++) {
        const int d = std::abs(got[i] - want[i]);
        r.max_diff = std::max(r.max_diff, d);
        sum_d += static_cast<double>(d) * d;
        sum_s += static_cast<double>(want[i]) * want[i];
    }
    r.rms_diff = std::sqrt(sum_d / static_cast<double>(std::max<size_t>(r.samples, 1)));
    r.rms_signal = std::sqrt(sum_s / static_cast<double>(std::max<size_t>(r.samples, 1)));
    return r;
}

// The parameter is an index into scripts(), so each script is a test of its own and runs all four
// sampling methods.
class OrmixReference : public testing::TestWithParam<size_t> {};

TEST_P(OrmixReference, EveryMethodFollowsTheCycleByCycleModel)
{
    struct {
        ormix_sampling_t how;
        const char *name;
        int max_diff;
        double rms_diff;
    } methods[] = {
        // The model resamples in one stage, summed in double precision.
        {ormix_sampling_t::FAST, "fast", 2, 0.25},
        {ormix_sampling_t::INTERPOLATE, "interpolating", 2, 0.25},
        {ormix_sampling_t::RESAMPLE, "resample", 3, 0.4},
        {ormix_sampling_t::RESAMPLE_FAST, "fast resample", 3, 0.4},
    };
    const script_t s = scripts()[GetParam()];
    for (const auto &m : methods) {
        const run_result_t r = run_script(s, m.how, 44100);
        EXPECT_LE(r.max_diff, m.max_diff) << s.name << ", " << m.name;
        EXPECT_LE(r.rms_diff, m.rms_diff) << s.name << ", " << m.name;
        EXPECT_GT(r.samples, 1000u) << s.name;
        // Not a silent comparison: every script is heard (the silent one
        // before it falls silent).
        EXPECT_GT(r.rms_signal, 100.0) << s.name << ", " << m.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, OrmixReference, testing::Range<size_t>(0, scripts().size()),
                         [](const testing::TestParamInfo<size_t> &p) {
                             std::string name = scripts()[p.param].name;
                             for (char &c : name) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // these names, so "sync and ring" becomes "sync_and_ring". Script
                                 // names must stay distinct after this change.
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
