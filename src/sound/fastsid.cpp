/*
 * fastsid.cpp - FastSID: a sample-based SID model.
 *
 * Computes each output sample directly at the sound core's rate: three
 * voices with a 24-bit phase accumulator (held here shifted up by 8 bits),
 * triangle, sawtooth, pulse and the 23-bit noise register (combined
 * waveforms as the AND of their parts), hard sync and ring modulation;
 * envelopes stepped by the chip's rate periods with the exponential decay
 * divisors; a two-pole state-variable filter with the 6581's or the
 * 8580's cutoff curve; the master volume with the mixer's DC offset that
 * makes volume-register samples audible (strong on the 6581, weak on the
 * 8580).
 *
 * Divided into: tables, voices, filter, the sample loop, the operations.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/lib.h"
#include "core/resources.h"
#include "machine/maincpu.h"
#include "sound/sid.h"
#include "sound/sound.h"

namespace {

// Cycles per envelope step for the 16 attack rates; decay and release use
// the same periods, stretched by the exponential divisor.
constexpr uint32_t ENV_PERIOD[16] = {9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532,
                                     31251};
static_assert(sizeof ENV_PERIOD / sizeof ENV_PERIOD[0] == 16, "one period per rate");

constexpr uint32_t NOISE_SEED = 0x7FFFF8;
constexpr int BUS_DECAY_SHIFT = 13;   // the data bus value loses one bit per 8192 cycles

// Mixer units (a voice's waveform about its middle times its envelope) to
// 16-bit samples, and the mixer's DC offset per model: those of the
// cycle-exact engine, so both engines play at one level. The 8580's small
// offset keeps volume-register samples faintly audible.
constexpr double OUTPUT_SCALE = 1.0 / 1200.0;
constexpr double MIXER_DC_6581 = 0x20000;
constexpr double MIXER_DC_8580 = 0x20000 / 8;

enum env_phase_t : int { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 3, ENV_IDLE = 4 };

enum : uint8_t {
    CTRL_GATE = 0x01, CTRL_SYNC = 0x02, CTRL_RING = 0x04, CTRL_TEST = 0x08,
    CTRL_TRI = 0x10, CTRL_SAW = 0x20, CTRL_PULSE = 0x40, CTRL_NOISE = 0x80,
};

struct voice_t {
    uint32_t acc;          // phase, 24 bits in the top of 32
    uint32_t step;         // phase added per sample
    uint32_t noise;        // 23-bit shift register
    uint16_t pulse;        // 12-bit pulse width
    uint8_t control;
    bool wrapped;          // the phase overflowed during this sample (sync source)
    double env;            // envelope counter 0..255
    int phase;             // env_phase_t
    double attack_step;    // counter units per sample
    double decay_step;
    double release_step;
    double sustain;        // level 0..255
};

struct fastsid_t {
    uint8_t regs[32];
    voice_t v[3];
    // Filter.
    int model;
    int filters;
    double rate;
    double cycles_per_sample;
    double f;              // state-variable coefficient for two passes per sample
    double damping;
    double low, band;
    // Bus value of the last store and its decay.
    uint8_t bus_value;
    int bus_decay;
    uint32_t bus_clk;
    uint32_t clk;          // time base
    int cycles_per_second;
};

int sid_setting(const char *name, int fallback)
{
    int value = fallback;
    if (resources_get_int(name, &value) < 0) {
        return fallback;
    }
    return value;
}

// ---- voices -----------------------------------------------------------------------

void voice_update_rates(fastsid_t *s, int i)
{
    voice_t &v = s->v[i];
    const uint8_t *r = s->regs + 7 * i;
    const double cps = s->cycles_per_sample;
    v.attack_step = cps / ENV_PERIOD[r[5] >> 4];
    v.decay_step = cps / ENV_PERIOD[r[5] & 15];
    v.release_step = cps / ENV_PERIOD[r[6] & 15];
    v.sustain = (r[6] >> 4) * 17.0;
    uint32_t freq = r[0] | (r[1] << 8);
    v.step = static_cast<uint32_t>(freq * cps * 256.0);
    v.pulse = static_cast<uint16_t>((r[2] | (r[3] << 8)) & 0xFFF);
}

void voice_set_control(voice_t &v, uint8_t control)
{
    const uint8_t old = v.control;
    v.control = control;
    if ((control & CTRL_GATE) && !(old & CTRL_GATE)) {
        v.phase = ENV_ATTACK;
    } else if (!(control & CTRL_GATE) && (old & CTRL_GATE)) {
        v.phase = ENV_RELEASE;
    }
    if (control & CTRL_TEST) {
        v.acc = 0;
        v.noise = NOISE_SEED;
    }
}

// Exponential divisor of decay and release at a counter level.
double exp_divisor(double level)
{
    if (level > 93.0) {
        return 1.0;
    }
    if (level > 54.0) {
        return 2.0;
    }
    if (level > 26.0) {
        return 4.0;
    }
    if (level > 14.0) {
        return 8.0;
    }
    if (level > 6.0) {
        return 16.0;
    }
    return 30.0;
}

void envelope_step(voice_t &v)
{
    switch (v.phase) {
    case ENV_ATTACK:
        v.env += v.attack_step;
        if (v.env >= 255.0) {
            v.env = 255.0;
            v.phase = ENV_DECAY;
        }
        break;
    case ENV_DECAY:
    case ENV_SUSTAIN:
        // The counter falls to the sustain level and holds there; a raised
        // sustain level does not lift it.
        if (v.env > v.sustain) {
            v.env -= v.decay_step / exp_divisor(v.env);
            if (v.env <= v.sustain) {
                v.env = v.sustain;
                v.phase = ENV_SUSTAIN;
            }
        } else {
            v.phase = ENV_SUSTAIN;
        }
        break;
    case ENV_RELEASE:
        v.env -= v.release_step / exp_divisor(v.env);
        if (v.env <= 0.0) {
            v.env = 0.0;
            v.phase = ENV_IDLE;
        }
        break;
    default:
        break;
    }
}

uint32_t noise_output(uint32_t r)
{
    return (((r >> 20) & 1) << 11) | (((r >> 18) & 1) << 10) | (((r >> 14) & 1) << 9) | (((r >> 11) & 1) << 8)
           | (((r >> 9) & 1) << 7) | (((r >> 5) & 1) << 6) | (((r >> 2) & 1) << 5) | ((r & 1) << 4);
}

// Advances the phase by one sample, clocking the noise register on every
// rise of phase bit 19.
void voice_advance(voice_t &v)
{
    if (v.control & CTRL_TEST) {
        v.wrapped = false;
        return;
    }
    const uint64_t next = static_cast<uint64_t>(v.acc) + v.step;
    uint32_t clocks = static_cast<uint32_t>((next >> 28) - (v.acc >> 28));
    clocks = std::min<uint32_t>(clocks, 24);
    for (uint32_t k = 0; k < clocks; k++) {
        uint32_t bit = ((v.noise >> 22) ^ (v.noise >> 17)) & 1;
        v.noise = ((v.noise << 1) | bit) & 0x7FFFFF;
    }
    v.wrapped = next > 0xFFFFFFFFull;
    v.acc = static_cast<uint32_t>(next);
}

// 12-bit waveform output of voice i at phase acc.
uint32_t voice_wave(const fastsid_t *s, int i, uint32_t acc)
{
    const voice_t &v = s->v[i];
    const uint8_t w = v.control & 0xF0;
    if (w == 0) {
        return 0;
    }
    uint32_t out = 0xFFF;
    if (w & CTRL_TRI) {
        uint32_t msb = acc;
        if (v.control & CTRL_RING) {
            msb ^= s->v[(i + 2) % 3].acc;
        }
        uint32_t a = (msb & 0x80000000u) ? ~acc : acc;
        out &= (a >> 19) & 0xFFF;
    }
    if (w & CTRL_SAW) {
        out &= acc >> 20;
    }
    if (w & CTRL_PULSE) {
        out &= ((v.control & CTRL_TEST) || (acc >> 20) >= v.pulse) ? 0xFFF : 0;
    }
    if (w & CTRL_NOISE) {
        out &= noise_output(v.noise);
    }
    return out;
}

// ---- filter -----------------------------------------------------------------------

// Cutoff in Hz of the 11-bit register value.
double cutoff_hz(int model, int x)
{
    const double t = x / 2047.0;
    if (model == SID_MODEL_6581) {
        // Little change at the bottom, steep in the middle, about 16 kHz on top.
        return 200.0 + 16000.0 * t * t * (3.0 - 2.0 * t);
    }
    // The 8580's curve is close to linear.
    return 30.0 + 12000.0 * t;
}

void filter_update(fastsid_t *s)
{
    const int x = (s->regs[0x15] & 7) | (s->regs[0x16] << 3);
    double fc = cutoff_hz(s->model, x);
    // Two passes per sample keep the filter stable up to the top cutoff.
    fc = std::min(fc, s->rate * 0.45);
    s->f = 2.0 * std::sin(M_PI * fc / (2.0 * s->rate));
    const int res = s->regs[0x17] >> 4;
    s->damping = s->model == SID_MODEL_6581 ? 1.4 - res * 0.07 : 1.4 - res * 0.085;
}

// ---- the sample loop --------------------------------------------------------------

int16_t next_sample(fastsid_t *s)
{
    for (voice_t &v : s->v) {
        voice_advance(v);
    }
    for (int i = 0; i < 3; i++) {
        voice_t &v = s->v[i];
        if ((v.control & CTRL_SYNC) && s->v[(i + 2) % 3].wrapped) {
            v.acc = 0;
        }
    }
    const uint8_t route = s->filters ? s->regs[0x17] & 7 : 0;
    const uint8_t mode = s->regs[0x18];
    double direct = 0.0;
    double filtered = 0.0;
    for (int i = 0; i < 3; i++) {
        voice_t &v = s->v[i];
        envelope_step(v);
        const double out = (static_cast<double>(voice_wave(s, i, v.acc)) - 2048.0) * v.env;
        if (route & (1 << i)) {
            filtered += out;
        } else if (i != 2 || !(mode & 0x80)) {
            direct += out;
        }
    }
    double fout = 0.0;
    if (s->filters) {
        for (int pass = 0; pass < 2; pass++) {
            double high = filtered - s->low - s->damping * s->band;
            s->band += s->f * high;
            s->low += s->f * s->band;
            if (pass == 1) {
                if (mode & 0x10) {
                    fout += s->low;
                }
                if (mode & 0x20) {
                    fout += s->band;
                }
                if (mode & 0x40) {
                    fout += high;
                }
            }
        }
    }
    // The mixer's DC offset, scaled by the volume like the voices, and the
    // output level of the cycle-exact engine: the same registers sound
    // equally loud with either engine. Past the 16-bit range it saturates.
    const double dc = s->model == SID_MODEL_6581 ? MIXER_DC_6581 : MIXER_DC_8580;
    const double mixed = (direct + fout + dc) * (mode & 15) * OUTPUT_SCALE;
    return static_cast<int16_t>(std::clamp(mixed, -32768.0, 32767.0));
}

// ---- operations -------------------------------------------------------------------

void *fastsid_open(const uint8_t *registers)
{
    fastsid_t *s = lib_new_array<fastsid_t>(1);
    memcpy(s->regs, registers, 32);
    for (voice_t &v : s->v) {
        v.noise = NOISE_SEED;
        v.phase = ENV_IDLE;
    }
    s->rate = 44100.0;
    s->cycles_per_second = 985248;
    s->cycles_per_sample = s->cycles_per_second / s->rate;
    return s;
}

int fastsid_init(void *state, int rate, int cycles_per_second)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    if (rate <= 0 || cycles_per_second <= 0) {
        return 0;
    }
    s->rate = rate;
    s->cycles_per_second = cycles_per_second;
    s->cycles_per_sample = static_cast<double>(cycles_per_second) / rate;
    s->model = sid_setting("SidModel", SID_MODEL_6581) == SID_MODEL_6581 ? SID_MODEL_6581 : SID_MODEL_8580;
    s->filters = sid_setting("SidFilters", 1) ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        voice_update_rates(s, i);
        voice_set_control(s->v[i], s->regs[7 * i + 4]);
    }
    filter_update(s);
    return 1;
}

void fastsid_close(void *state)
{
    lib_free(state);
}

void fastsid_store(void *state, uint16_t reg, uint8_t value)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    reg &= 31;
    s->regs[reg] = value;
    if (reg <= 20) {
        const int i = reg / 7;
        if (reg % 7 == 4) {
            voice_set_control(s->v[i], value);
        } else {
            voice_update_rates(s, i);
        }
    } else {
        filter_update(s);
    }
    s->bus_value = value;
    s->bus_decay = 8;
    s->bus_clk = maincpu_clk;
}

uint8_t fastsid_read(void *state, uint16_t reg)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    switch (reg & 31) {
    case 0x19:
    case 0x1A:
        return 0xFF;
    case 0x1B: {
        // Voice 3 as it stands now, samples not yet made included.
        voice_t v3 = s->v[2];
        const int pending = sound_samples_pending();
        for (int k = 0; k < pending && k < 64; k++) {
            voice_advance(s->v[2]);
        }
        uint32_t out = voice_wave(s, 2, s->v[2].acc) >> 4;
        s->v[2] = v3;
        return static_cast<uint8_t>(out);
    }
    case 0x1C:
        return static_cast<uint8_t>(s->v[2].env);
    default: {
        const uint32_t elapsed = maincpu_clk - s->bus_clk;
        const int lost = static_cast<int>(std::min<uint32_t>(elapsed >> BUS_DECAY_SHIFT, 8));
        s->bus_decay = std::max(0, 8 - lost);
        return static_cast<uint8_t>(lost >= 8 ? 0 : (s->bus_value & (0xFF << lost)));
    }
    }
}

void fastsid_reset(void *state, uint32_t cpu_clk)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    for (uint16_t r = 0; r < 32; r++) {
        fastsid_store(s, r, 0);
    }
    for (voice_t &v : s->v) {
        v.acc = 0;
        v.noise = NOISE_SEED;
        v.env = 0.0;
        v.phase = ENV_IDLE;
    }
    s->low = s->band = 0.0;
    s->bus_value = 0;
    s->bus_decay = 0;
    s->clk = s->bus_clk = cpu_clk;
}

int fastsid_generate(void *state, int16_t *buffer, int count, int interleave, int *)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    for (int k = 0; k < count; k++) {
        buffer[k * interleave] = next_sample(s);
    }
    return count;
}

void fastsid_rebase_clock(void *state, uint32_t amount)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    s->clk -= amount;
    s->bus_clk -= amount;
}

char *fastsid_describe_state(void *state)
{
    fastsid_t *s = static_cast<fastsid_t *>(state);
    char *text = lib_sprintf_alloc("#SID: clk=%ld v=%d s3=%d\n", static_cast<long>(maincpu_clk),
                                   s->regs[0x18] & 15, (s->regs[0x18] >> 7) & 1);
    const int x = (s->regs[0x15] & 7) | (s->regs[0x16] << 3);
    for (int i = 0; i < 3; i++) {
        const voice_t &v = s->v[i];
        const uint8_t *r = s->regs + 7 * i;
        const double hz = (r[0] | (r[1] << 8)) * static_cast<double>(s->cycles_per_second) / 16777216.0;
        const uint8_t w = v.control;
        const char wave = (w & CTRL_NOISE) ? 'N' : (w & CTRL_PULSE) ? 'P' : (w & CTRL_SAW) ? 'S'
                          : (w & CTRL_TRI) ? 'T' : '-';
        char *line = lib_sprintf_alloc("%s#SID: V%d: e=%5.1f%%(%c) w=%6.1fHz(%c) f=%5.1f%% p=%5.1f%%\n", text, i,
                                       v.env * 100.0 / 255.0, "ADSRI"[std::clamp(v.phase, 0, 4)], hz, wave,
                                       x * 100.0 / 2047.0, v.pulse * 100.0 / 4095.0);
        lib_free(text);
        text = line;
    }
    return text;
}

void fastsid_state_read(void *, sid_snapshot_state_t *)
{
}

void fastsid_state_write(void *, const sid_snapshot_state_t *)
{
}

} // namespace

const sid_engine_ops_t fastsid_engine_ops = {
    .open = fastsid_open,
    .init = fastsid_init,
    .close = fastsid_close,
    .read = fastsid_read,
    .store = fastsid_store,
    .reset = fastsid_reset,
    .calculate_samples = fastsid_generate,
    .prevent_clk_overflow = fastsid_rebase_clock,
    .dump_state = fastsid_describe_state,
    .state_read = fastsid_state_read,
    .state_write = fastsid_state_write,
};
