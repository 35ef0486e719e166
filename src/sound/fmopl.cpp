/*
 * fmopl.cpp - the YM3526 and YM3812 FM chips.
 *
 * The chip runs at its own sample rate, clock / 72 (about 49.7 kHz for the
 * 3.58 MHz clock); every output sample is interpolated from the two chip
 * samples around it. Per chip sample each operator advances its 20-bit
 * phase by (F-number << block) * multiple / 2, so a tone sounds at
 * F-number * chip rate / 2^(20 - block) Hz; its envelope moves in steps of
 * 0.1875 dB (0 loudest, 511 silent), and 32 steps halve the amplitude.
 * Timer 1 counts every 4 chip samples (80 us), timer 2 every 16 (320 us).
 */
#include "sound/fmopl.h"

#include <array>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr int TYPE_3526 = 0;
constexpr int TYPE_3812 = 1;

constexpr int ENV_MAX = 511;
constexpr int ENV_FRACTION = 15;   // envelope step accumulator bits

enum env_state_t : uint8_t { ENV_OFF, ENV_ATTACK, ENV_DECAY, ENV_SUSTAIN, ENV_RELEASE };

// Key sources of an operator: its channel's key bit, a rhythm key bit, a
// composite-sine-mode pulse.
constexpr uint8_t KEY_NORMAL = 1;
constexpr uint8_t KEY_RHYTHM = 2;
constexpr uint8_t KEY_CSM = 4;

struct tables_t {
    std::array<int16_t, 1024> sine;    // one cycle, +-4095
    std::array<int16_t, 512> gain;     // 4096 * 2^(-attenuation / 32)
    tables_t()
    {
        for (int i = 0; i < 1024; i++) {
            sine[i] = static_cast<int16_t>(std::lround(4095.0 * std::sin((i + 0.5) * 2.0 * std::numbers::pi / 1024.0)));
        }
        for (int i = 0; i < 512; i++) {
            gain[i] = static_cast<int16_t>(std::lround(4096.0 * std::pow(2.0, -i / 32.0)));
        }
        gain[511] = 0;
    }
};

const tables_t &tables()
{
    static const tables_t t;
    return t;
}

// Twice the frequency multiple of each MULT value.
constexpr uint8_t MULTIPLE_X2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scaling level, 6 dB per octave, in eighths of a dB by the F-number's
// top four bits (block 7).
constexpr uint8_t KSL_BASE_X8[16] = {0, 72, 96, 111, 120, 129, 135, 141, 144, 150, 153, 156, 159, 162, 165, 168};

// Operator register offsets (0x00-0x15) to operator index (channel * 2 +
// 0 modulator / 1 carrier); -1 where no operator answers.
constexpr int8_t SLOT_OF_OFFSET[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                       12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

constexpr int8_t VIBRATO_SHAPE[8] = {0, 1, 2, 1, 0, -1, -2, -1};

// Triangle period of the tremolo (about 3.7 Hz) in chip samples, and its
// peak in envelope steps (4.8 dB).
constexpr int TREMOLO_PERIOD = 13440;
constexpr int TREMOLO_PEAK = 26;

struct op_t {
    uint32_t phase;
    uint32_t env_acc;
    int env;
    env_state_t state;
    uint8_t key;
    // Registers.
    uint8_t am, vib, sustained, ksr, mult;
    uint8_t ksl, tl;
    uint8_t ar, dr, sl, rr;
    uint8_t wave;
    int out[2];   // the last two outputs (feedback)
};

struct channel_t {
    uint16_t fnum;
    uint8_t block;
    uint8_t key;
    uint8_t feedback;
    uint8_t additive;
};

} // namespace

struct fm_opl_s {
    int type;
    uint32_t clock, rate;
    uint64_t step;      // chip samples per output sample, 32.32
    uint64_t acc;       // position between the previous and current chip sample
    int prev, cur;

    uint8_t latch;
    op_t op[18];
    channel_t ch[9];

    uint8_t waveform_enable, csm, note_select;
    uint8_t am_deep, vib_deep, rhythm;
    uint8_t t1_preset, t2_preset;
    uint8_t t1_on, t2_on, t1_mask, t2_mask;
    int t1_count, t2_count;
    uint8_t status;      // flags in bits 7-5
    uint8_t csm_pulse;   // keys pressed by the last timer 1 overflow, released next sample
    uint32_t sample_count;
    uint32_t noise;
};

namespace {

// ---- envelope ---------------------------------------------------------------------

int key_scale_offset(const fm_opl_t *c, const op_t &o, const channel_t &ch)
{
    int note = (ch.block << 1) | (c->note_select ? (ch.fnum >> 8) & 1 : (ch.fnum >> 9) & 1);
    return o.ksr ? note : note >> 2;
}

int effective_rate(const fm_opl_t *c, const op_t &o, const channel_t &ch, int rate4)
{
    if (rate4 == 0) {
        return 0;
    }
    int r = rate4 * 4 + key_scale_offset(c, o, ch);
    return r > 63 ? 63 : r;
}

// Whole envelope steps due this sample at the rate; a rate's step count
// doubles every 4 rates, with quarter steps between.
int env_steps(op_t &o, int rate)
{
    if (rate == 0) {
        return 0;
    }
    o.env_acc += static_cast<uint32_t>(4 + (rate & 3)) << (rate >> 2);
    int steps = static_cast<int>(o.env_acc >> ENV_FRACTION);
    o.env_acc &= (1u << ENV_FRACTION) - 1;
    return steps;
}

int sustain_level(const op_t &o)
{
    return o.sl == 15 ? 496 : o.sl * 16;   // 3 dB steps; the last one is 93 dB
}

void env_advance(const fm_opl_t *c, op_t &o, const channel_t &ch)
{
    switch (o.state) {
    case ENV_ATTACK: {
        int rate = effective_rate(c, o, ch, o.ar);
        if (rate >= 60) {
            o.env = 0;
        } else {
            // The attack is exponential: each step covers an eighth of the
            // remaining distance.
            for (int n = env_steps(o, rate); n > 0 && o.env > 0; n--) {
                o.env -= (o.env >> 3) + 1;
            }
        }
        if (o.env <= 0) {
            o.env = 0;
            o.state = ENV_DECAY;
            o.env_acc = 0;
        }
        break;
    }
    case ENV_DECAY:
        o.env += env_steps(o, effective_rate(c, o, ch, o.dr));
        if (o.env >= sustain_level(o)) {
            o.env = sustain_level(o);
            o.state = ENV_SUSTAIN;
        }
        break;
    case ENV_SUSTAIN:
        // A percussive sound keeps falling at the release rate.
        if (!o.sustained) {
            o.env += env_steps(o, effective_rate(c, o, ch, o.rr));
        }
        break;
    case ENV_RELEASE:
        o.env += env_steps(o, effective_rate(c, o, ch, o.rr));
        break;
    case ENV_OFF:
        break;
    }
    if (o.env >= ENV_MAX) {
        o.env = ENV_MAX;
        if (o.state == ENV_RELEASE || o.state == ENV_SUSTAIN) {
            o.state = ENV_OFF;
        }
    }
}

void key_on(fm_opl_t *c, int index, uint8_t source)
{
    op_t &o = c->op[index];
    if (o.key == 0) {
        o.phase = 0;
        o.state = ENV_ATTACK;
        o.env_acc = 0;
        if (effective_rate(c, o, c->ch[index / 2], o.ar) >= 60) {
            o.env = 0;
            o.state = ENV_DECAY;
        }
    }
    o.key |= source;
}

void key_off(fm_opl_t *c, int index, uint8_t source)
{
    op_t &o = c->op[index];
    if (o.key == 0) {
        return;
    }
    o.key &= static_cast<uint8_t>(~source);
    if (o.key == 0 && o.state != ENV_OFF) {
        o.state = ENV_RELEASE;
        o.env_acc = 0;
    }
}

void key_set(fm_opl_t *c, int index, uint8_t source, bool on)
{
    if (on) {
        key_on(c, index, source);
    } else {
        key_off(c, index, source);
    }
}

// ---- operators --------------------------------------------------------------------

int attenuation(const fm_opl_t *c, const op_t &o, const channel_t &ch)
{
    int att = o.env + (o.tl << 2);
    if (o.ksl != 0) {
        int ksl = KSL_BASE_X8[ch.fnum >> 6] - 48 * (7 - ch.block);
        if (ksl > 0) {
            ksl = ksl * 2 / 3;   // eighths of a dB to envelope steps
            // KSL 1: 3 dB per octave, 2: 1.5 dB, 3: 6 dB.
            static constexpr int SHIFT[4] = {0, 1, 2, 0};
            att += ksl >> SHIFT[o.ksl];
        }
    }
    if (o.am) {
        int pos = static_cast<int>(c->sample_count % TREMOLO_PERIOD) * (2 * TREMOLO_PEAK) / TREMOLO_PERIOD;
        int tremolo = pos < TREMOLO_PEAK ? pos : 2 * TREMOLO_PEAK - 1 - pos;
        att += c->am_deep ? tremolo : tremolo >> 2;
    }
    return att > ENV_MAX ? ENV_MAX : att;
}

int wave_sample(const fm_opl_t *c, const op_t &o, int index)
{
    const auto &sine = tables().sine;
    index &= 1023;
    int wave = c->waveform_enable ? o.wave : 0;
    switch (wave) {
    case 1:   // half sine
        return index < 512 ? sine[index] : 0;
    case 2:   // both halves positive
        return sine[index & 511];
    case 3:   // positive quarters, rising only
        return (index & 256) ? 0 : sine[index & 255];
    default:
        return sine[index];
    }
}

// Output of an operator at its current phase plus the modulation (in
// 1/1024 of a cycle), scaled by its attenuation.
int op_output(const fm_opl_t *c, const op_t &o, const channel_t &ch, int modulation)
{
    if (o.state == ENV_OFF) {
        return 0;
    }
    int att = attenuation(c, o, ch);
    int s = wave_sample(c, o, static_cast<int>(o.phase >> 10) + modulation);
    return (s * tables().gain[att]) >> 12;
}

uint32_t phase_increment(const fm_opl_t *c, const op_t &o, const channel_t &ch)
{
    int fnum = ch.fnum;
    if (o.vib) {
        int shape = VIBRATO_SHAPE[(c->sample_count >> 10) & 7];
        fnum += ((fnum >> 7) * shape) >> (c->vib_deep ? 1 : 2);
    }
    return ((static_cast<uint32_t>(fnum) << ch.block) * MULTIPLE_X2[o.mult]) >> 1;
}

int channel_output(fm_opl_t *c, int n)
{
    channel_t &ch = c->ch[n];
    op_t &mod = c->op[n * 2];
    op_t &car = c->op[n * 2 + 1];
    int fb = ch.feedback ? (mod.out[0] + mod.out[1]) >> (9 - ch.feedback) : 0;
    int m = op_output(c, mod, ch, fb);
    mod.out[1] = mod.out[0];
    mod.out[0] = m;
    if (ch.additive) {
        return m + op_output(c, car, ch, 0);
    }
    return op_output(c, car, ch, m);
}

// A noise voice: full level of the operator with the sign the bit picks.
int level(const fm_opl_t *c, const op_t &o, const channel_t &ch, bool negative, int index)
{
    if (o.state == ENV_OFF) {
        return 0;
    }
    int s = (tables().sine[index & 1023] * tables().gain[attenuation(c, o, ch)]) >> 12;
    return negative ? -s : s;
}

// Channels 6-8 in rhythm mode: bass drum (both operators of 6), hi-hat
// (modulator of 7), snare (carrier of 7), tom-tom (modulator of 8) and
// cymbal (carrier of 8); each heard at twice a melodic voice.
int rhythm_output(fm_opl_t *c)
{
    int out = channel_output(c, 6) * 2;
    const channel_t &c7 = c->ch[7];
    const channel_t &c8 = c->ch[8];
    const int p7 = static_cast<int>(c->op[14].phase >> 10);
    const int p8 = static_cast<int>(c->op[17].phase >> 10);
    const bool noise = c->noise & 1;
    const bool metal = (((p7 >> 2) ^ (p7 >> 7)) | (p7 >> 3) | ((p8 >> 3) ^ (p8 >> 5))) & 1;
    out += level(c, c->op[14], c7, metal ^ noise, noise ? 0x0D0 : 0x034) * 2;
    out += level(c, c->op[15], c7, !((p7 >> 8) & 1) ^ noise, 0x100) * 2;
    out += op_output(c, c->op[16], c8, 0) * 2;
    out += level(c, c->op[17], c8, !metal, 0x100) * 2;
    return out;
}

// ---- timers -----------------------------------------------------------------------

void timers_tick(fm_opl_t *c)
{
    if (c->t1_on && (c->sample_count & 3) == 0) {
        if (++c->t1_count > 255) {
            c->t1_count = c->t1_preset;
            if (!c->t1_mask) {
                c->status |= 0x40;
            }
            if (c->csm) {
                for (int i = 0; i < 18; i++) {
                    key_on(c, i, KEY_CSM);
                }
                c->csm_pulse = 1;
            }
        }
    }
    if (c->t2_on && (c->sample_count & 15) == 0) {
        if (++c->t2_count > 255) {
            c->t2_count = c->t2_preset;
            if (!c->t2_mask) {
                c->status |= 0x20;
            }
        }
    }
    if (c->status & 0x60) {
        c->status |= 0x80;
    }
}

// One sample at the chip's own rate.
int chip_sample(fm_opl_t *c)
{
    if (c->csm_pulse) {
        c->csm_pulse = 0;
        for (int i = 0; i < 18; i++) {
            key_off(c, i, KEY_CSM);
        }
    }
    for (int i = 0; i < 18; i++) {
        env_advance(c, c->op[i], c->ch[i / 2]);
    }
    int out = 0;
    const int melodic = c->rhythm ? 6 : 9;
    for (int n = 0; n < melodic; n++) {
        out += channel_output(c, n);
    }
    if (c->rhythm) {
        out += rhythm_output(c);
    }
    for (int i = 0; i < 18; i++) {
        c->op[i].phase += phase_increment(c, c->op[i], c->ch[i / 2]);
    }
    // 23-bit noise generator.
    c->noise = (c->noise >> 1) | ((((c->noise >> 0) ^ (c->noise >> 14)) & 1) << 22);
    c->sample_count++;
    timers_tick(c);
    out *= 2;
    return out > 32767 ? 32767 : out < -32768 ? -32768 : out;
}

// ---- registers --------------------------------------------------------------------

void write_timer_control(fm_opl_t *c, uint8_t v)
{
    if (v & 0x80) {
        c->status = 0;   // flags and the IRQ bit cleared; the rest ignored
        return;
    }
    c->t1_mask = (v >> 6) & 1;
    c->t2_mask = (v >> 5) & 1;
    if ((v & 1) && !c->t1_on) {
        c->t1_count = c->t1_preset;
    }
    if ((v & 2) && !c->t2_on) {
        c->t2_count = c->t2_preset;
    }
    c->t1_on = v & 1;
    c->t2_on = (v >> 1) & 1;
}

void write_rhythm(fm_opl_t *c, uint8_t v)
{
    c->am_deep = (v >> 7) & 1;
    c->vib_deep = (v >> 6) & 1;
    c->rhythm = (v >> 5) & 1;
    const bool on = c->rhythm;
    key_set(c, 12, KEY_RHYTHM, on && (v & 0x10));   // bass drum
    key_set(c, 13, KEY_RHYTHM, on && (v & 0x10));
    key_set(c, 15, KEY_RHYTHM, on && (v & 0x08));   // snare
    key_set(c, 16, KEY_RHYTHM, on && (v & 0x04));   // tom-tom
    key_set(c, 17, KEY_RHYTHM, on && (v & 0x02));   // cymbal
    key_set(c, 14, KEY_RHYTHM, on && (v & 0x01));   // hi-hat
}

void write_register(fm_opl_t *c, uint8_t r, uint8_t v)
{
    if (r >= 0x20 && r < 0xA0) {
        int slot = SLOT_OF_OFFSET[r & 0x1F];
        if (slot < 0) {
            return;
        }
        op_t &o = c->op[slot];
        switch (r & 0xE0) {
        case 0x20:
            o.am = (v >> 7) & 1;
            o.vib = (v >> 6) & 1;
            o.sustained = (v >> 5) & 1;
            o.ksr = (v >> 4) & 1;
            o.mult = v & 15;
            break;
        case 0x40:
            o.ksl = v >> 6;
            o.tl = v & 63;
            break;
        case 0x60:
            o.ar = v >> 4;
            o.dr = v & 15;
            break;
        default:   // 0x80
            o.sl = v >> 4;
            o.rr = v & 15;
            break;
        }
        return;
    }
    if (r >= 0xE0) {
        int slot = SLOT_OF_OFFSET[r & 0x1F];
        if (c->type == TYPE_3812 && slot >= 0) {
            c->op[slot].wave = v & 3;
        }
        return;
    }
    const int n = r & 0x0F;
    switch (r & 0xF0) {
    case 0xA0:
        if (n < 9) {
            c->ch[n].fnum = static_cast<uint16_t>((c->ch[n].fnum & 0x300) | v);
        }
        return;
    case 0xB0:
        if (r == 0xBD) {
            write_rhythm(c, v);
        } else if (n < 9) {
            channel_t &ch = c->ch[n];
            ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((v & 3) << 8));
            ch.block = (v >> 2) & 7;
            ch.key = (v >> 5) & 1;
            key_set(c, n * 2, KEY_NORMAL, ch.key);
            key_set(c, n * 2 + 1, KEY_NORMAL, ch.key);
        }
        return;
    case 0xC0:
        if (n < 9) {
            c->ch[n].feedback = (v >> 1) & 7;
            c->ch[n].additive = v & 1;
        }
        return;
    default:
        break;
    }
    switch (r) {
    case 0x01:
        if (c->type == TYPE_3812) {
            c->waveform_enable = (v >> 5) & 1;
        }
        break;
    case 0x02:
        c->t1_preset = v;
        break;
    case 0x03:
        c->t2_preset = v;
        break;
    case 0x04:
        write_timer_control(c, v);
        break;
    case 0x08:
        c->csm = (v >> 7) & 1;
        c->note_select = (v >> 6) & 1;
        break;
    default:
        break;
    }
}

fm_opl_t *chip_init(int type, uint32_t clock, uint32_t rate)
{
    if (clock < 72 || rate == 0) {
        return nullptr;
    }
    tables();
    auto *c = new (std::nothrow) fm_opl_t{};
    if (c == nullptr) {
        return nullptr;
    }
    c->type = type;
    c->clock = clock;
    c->rate = rate;
    c->step = (static_cast<uint64_t>(clock) << 32) / (72ull * rate);
    for (op_t &o : c->op) {
        o.env = ENV_MAX;
    }
    c->noise = 1;
    return c;
}

void chip_reset(fm_opl_t *c)
{
    if (c == nullptr) {
        return;
    }
    const int type = c->type;
    const uint32_t clock = c->clock, rate = c->rate;
    const uint64_t step = c->step;
    *c = fm_opl_t{};
    c->type = type;
    c->clock = clock;
    c->rate = rate;
    c->step = step;
    for (op_t &o : c->op) {
        o.env = ENV_MAX;
    }
    c->noise = 1;
}

void chip_write(fm_opl_t *c, int port, uint8_t value)
{
    if (c == nullptr) {
        return;
    }
    if ((port & 1) == 0) {
        c->latch = value;
    } else {
        write_register(c, c->latch, value);
    }
}

uint8_t chip_read(const fm_opl_t *c, int port)
{
    if (c == nullptr || (port & 1) != 0) {
        return 255;
    }
    // Bits 2 and 1 read as set on these chips.
    return static_cast<uint8_t>((c->status & 0xE0) | 0x06);
}

void chip_update(fm_opl_t *c, int16_t *buffer, int count)
{
    if (c == nullptr) {
        return;
    }
    for (int i = 0; i < count; i++) {
        c->acc += c->step;
        while (c->acc >= (1ull << 32)) {
            c->acc -= 1ull << 32;
            c->prev = c->cur;
            c->cur = chip_sample(c);
        }
        const int64_t frac = static_cast<int64_t>(c->acc >> 16);   // 0..65535
        buffer[i] = static_cast<int16_t>(c->prev + (((c->cur - c->prev) * frac) >> 16));
    }
}

} // namespace

fm_opl_t *ym3526_init(uint32_t clock, uint32_t rate)
{
    return chip_init(TYPE_3526, clock, rate);
}

void ym3526_shutdown(fm_opl_t *chip)
{
    delete chip;
}

void ym3526_reset(fm_opl_t *chip)
{
    chip_reset(chip);
}

void ym3526_write(fm_opl_t *chip, int port, uint8_t value)
{
    chip_write(chip, port, value);
}

uint8_t ym3526_read(fm_opl_t *chip, int port)
{
    return chip_read(chip, port);
}

void ym3526_update_one(fm_opl_t *chip, int16_t *buffer, int count)
{
    chip_update(chip, buffer, count);
}

fm_opl_t *ym3812_init(uint32_t clock, uint32_t rate)
{
    return chip_init(TYPE_3812, clock, rate);
}

void ym3812_shutdown(fm_opl_t *chip)
{
    delete chip;
}

void ym3812_reset(fm_opl_t *chip)
{
    chip_reset(chip);
}

void ym3812_write(fm_opl_t *chip, int port, uint8_t value)
{
    chip_write(chip, port, value);
}

uint8_t ym3812_read(fm_opl_t *chip, int port)
{
    return chip_read(chip, port);
}

void ym3812_update_one(fm_opl_t *chip, int16_t *buffer, int count)
{
    chip_update(chip, buffer, count);
}
