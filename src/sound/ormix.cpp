/*
 * ormix.cpp - the cycle-exact SID engine (6581 and 8580).
 *
 * One call of ormix_sid_t::clock is one cycle of the chip: the three
 * envelope generators, the three oscillators with hard sync, the waveform
 * generators and their DACs, the state-variable filter, the mixer with its
 * master volume and the C64's external output stage. It is the whole model
 * and serves the cycles in which something happens (an envelope step, a
 * hard sync); the cycles between are run in blocks with the same result:
 * the counters jump to the next event, a silent voice only advances its
 * accumulator, each sounding voice runs one loop for its waveform, and the
 * output stage's slow high-pass steps once per block. The cycle-rate
 * output becomes samples by one of four methods: take the latest cycle
 * (fast), interpolate between two cycles, or convolve with a
 * Kaiser-windowed sinc FIR, interpolating between its phases or taking the
 * nearest one.
 *
 * Divided into: chip models (combined waveforms, cutoff curves), voices,
 * filters, the chip, sampling, state, and the engine operations table.
 */
#include "sound/ormix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"

namespace {

enum : uint8_t {
    CTRL_GATE = 0x01, CTRL_SYNC = 0x02, CTRL_RING = 0x04, CTRL_TEST = 0x08,
    CTRL_TRI = 0x10, CTRL_SAW = 0x20, CTRL_PULSE = 0x40, CTRL_NOISE = 0x80,
};

enum : uint8_t { ENV_ATTACK = 0, ENV_DECAY_SUSTAIN = 1, ENV_RELEASE = 2 };

constexpr uint32_t NOISE_SEED = 0x7FFFF8;
constexpr double PI = 3.14159265358979323846;

// The waveform DAC's zero level: the 6581's sits well below the middle, so a
// voice with a rising envelope and no waveform still moves the output (the
// effect behind envelope and volume-register samples); the 8580's is centred.
constexpr int32_t wave_zero(ormix_model_t m)
{
    return m == ormix_model_t::MOS6581 ? 0x380 : 0x800;
}
// DC the 6581's mixer adds ahead of the volume stage.
constexpr float mixer_dc(ormix_model_t m)
{
    return m == ormix_model_t::MOS6581 ? 0x20000 : 0.0f;
}
// External audio input relative to a voice's DAC scale.
constexpr int32_t EXT_IN_SCALE = 16;
// Mixer units to 16-bit samples: three full 6581 voices with the mixer DC at
// full volume just fit.
constexpr float OUTPUT_SCALE = 1.0f / 1200.0f;

// ---- combined waveforms -------------------------------------------------------------
//
// Selecting several waveforms connects their outputs to the same twelve DAC
// bit lines. A source holding a 0 pulls its line low; a line is high only
// while every selected source holds a 1 (the AND). The lines are not
// isolated: each leaks into its neighbours through the DAC's resistor
// ladder, with a coupling that falls off by a factor per bit of distance, and
// the DAC sees a 1 only where the coupled level stays above a threshold. A
// set bit among many clear neighbours therefore drops out, so the combined
// outputs are sparse subsets of the AND. The ladder's lowest line is
// terminated to ground, which weakens the low bits. On the 6581 (strong coupling, high
// threshold) pulse with sawtooth sounds only near the top of the ramp, on the
// 8580 (weaker coupling, lower threshold) the combinations come out louder.

struct bitline_model_t {
    double coupling;    // weight per bit of distance
    double threshold;   // coupled level read as 1
};

constexpr bitline_model_t bitline_model(ormix_model_t m)
{
    return m == ormix_model_t::MOS6581 ? bitline_model_t{0.6, 0.9} : bitline_model_t{0.35, 0.65};
}

uint16_t triangle_of_saw(uint32_t saw)
{
    // The triangle is the accumulator's bits 22..11, inverted in the upper half.
    const uint32_t folded = (saw & 0x800) ? ~saw : saw;
    return static_cast<uint16_t>((folded << 1) & 0xFFE);
}

// weights[i][j + 1]: how strongly line j (line -1 being the ladder's
// termination to ground) pulls line i.
using coupling_t = std::array<std::array<double, 13>, 12>;

coupling_t coupling_weights(const bitline_model_t &bm)
{
    coupling_t w{};
    for (int i = 0; i < 12; i++) {
        for (int j = -1; j < 12; j++) {
            w[static_cast<size_t>(i)][static_cast<size_t>(j + 1)] = std::pow(bm.coupling, std::abs(i - j));
        }
    }
    return w;
}

uint16_t combine(const bitline_model_t &bm, const coupling_t &w, int selector, uint32_t saw)
{
    uint32_t lines = 0xFFF;   // pulse held high
    int sources = 0;
    if (selector & 1) {
        lines &= triangle_of_saw(saw);
        sources++;
    }
    if (selector & 2) {
        lines &= saw;
        sources++;
    }
    if (selector & 4) {
        sources++;
    }
    if (sources <= 1) {
        return static_cast<uint16_t>(sources == 0 ? 0 : lines);
    }
    uint32_t out = 0;
    for (int i = 0; i < 12; i++) {
        const auto &wi = w[static_cast<size_t>(i)];
        double level = 0.0, weight = wi[0];   // the ground line adds weight, no level
        for (int j = 0; j < 12; j++) {
            weight += wi[static_cast<size_t>(j + 1)];
            level += wi[static_cast<size_t>(j + 1)] * ((lines >> j) & 1);
        }
        if ((lines >> i) & 1 && level / weight > bm.threshold) {
            out |= 1u << i;
        }
    }
    return static_cast<uint16_t>(out);
}

using wave_tables_t = std::array<std::array<std::array<uint16_t, 4096>, 8>, 2>;

const wave_tables_t &wave_tables()
{
    static const wave_tables_t *tables = [] {
        auto *t = new wave_tables_t;
        for (int m = 0; m < 2; m++) {
            const bitline_model_t bm = bitline_model(static_cast<ormix_model_t>(m));
            const coupling_t w = coupling_weights(bm);
            for (int sel = 0; sel < 8; sel++) {
                for (uint32_t s = 0; s < 4096; s++) {
                    (*t)[static_cast<size_t>(m)][static_cast<size_t>(sel)][s] = combine(bm, w, sel, s);
                }
            }
        }
        return t;
    }();
    return *tables;
}

// ---- cutoff curves --------------------------------------------------------------------
//
// 8580: the cutoff DAC drives the integrators' transconductance directly, so
// the cutoff is linear in the register, from 30 Hz to 12 kHz.
// 6581: the DAC drives the gate of a MOSFET used as the integrators'
// resistor. Below the transistor's threshold only a small fixed conductance
// remains (the floor of about 220 Hz); above it the conductance grows with
// the gate overdrive. A softplus joins the subthreshold tail to the linear
// region: f = floor + span * softplus((x - vt) / s) / softplus((1 - vt) / s),
// x = register / 2047.

double softplus(double z)
{
    return z > 30 ? z : std::log1p(std::exp(z));
}

constexpr double FC6581_FLOOR = 220.0, FC6581_SPAN = 17800.0, FC6581_VT = 0.47, FC6581_S = 0.06;
constexpr double FC8580_LOW = 30.0, FC8580_HIGH = 12000.0;

// Resonance as the filter's Q: the 6581's feedback is weaker than the 8580's.
double resonance_q(ormix_model_t m, int res)
{
    if (m == ormix_model_t::MOS6581) {
        return 0.707 + res * (1.7 - 0.707) / 15.0;
    }
    return 0.707 * std::pow(2.0, res / 8.0);
}

} // namespace

const uint16_t ormix_rate_period[16] = {9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720,
                                        19532, 31251};

const uint16_t *ormix_combined_waveform(ormix_model_t model, int selector)
{
    return wave_tables()[static_cast<size_t>(model)][static_cast<size_t>(selector & 7)].data();
}

double ormix_cutoff_hz(ormix_model_t model, int fc)
{
    const double x = (fc & 0x7FF) / 2047.0;
    if (model == ormix_model_t::MOS8580) {
        return FC8580_LOW + x * (FC8580_HIGH - FC8580_LOW);
    }
    return FC6581_FLOOR
           + FC6581_SPAN * softplus((x - FC6581_VT) / FC6581_S) / softplus((1.0 - FC6581_VT) / FC6581_S);
}

// ---- voices ------------------------------------------------------------------------------

void ormix_voice_t::reset()
{
    const ormix_model_t m = model;
    *this = ormix_voice_t{};
    set_model(m);
}

void ormix_voice_t::set_model(ormix_model_t m)
{
    model = m;
    combined = ormix_combined_waveform(m, 0);
}

void ormix_voice_t::write_control(uint8_t value)
{
    const uint8_t old = control;
    control = value;
    if ((value & CTRL_GATE) && !(old & CTRL_GATE)) {
        env_state = ENV_ATTACK;
        rate_period = ormix_rate_period[attack];
        hold_zero = false;
    } else if (!(value & CTRL_GATE) && (old & CTRL_GATE)) {
        env_state = ENV_RELEASE;
        rate_period = ormix_rate_period[release];
    }
    if (value & CTRL_TEST) {
        accumulator = 0;
        shift_register = NOISE_SEED;
    }
}

void ormix_voice_t::write_attack_decay(uint8_t value)
{
    attack = value >> 4;
    decay = value & 15;
    if (env_state == ENV_ATTACK) {
        rate_period = ormix_rate_period[attack];
    } else if (env_state == ENV_DECAY_SUSTAIN) {
        rate_period = ormix_rate_period[decay];
    }
}

void ormix_voice_t::write_sustain_release(uint8_t value)
{
    sustain = value >> 4;
    release = value & 15;
    if (env_state == ENV_RELEASE) {
        rate_period = ormix_rate_period[release];
    }
}

// Decay and release step the counter only every exp_period rate periods; the
// chip compares the counter with six fixed values, which makes the fall
// roughly exponential.
void ormix_voice_t::set_exp_period()
{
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
}

inline void ormix_voice_t::clock_envelope()
{
    // The rate counter is 15 bits wide and is only cleared on a match: a
    // period lowered below the count waits for the counter to wrap (the
    // ADSR delay).
    rate_counter = (rate_counter + 1) & 0x7FFF;
    if (rate_counter != rate_period) {
        return;
    }
    rate_counter = 0;
    if (env_state != ENV_ATTACK && ++exp_counter < exp_period) {
        return;
    }
    exp_counter = 0;
    if (hold_zero) {
        return;
    }
    switch (env_state) {
    case ENV_ATTACK:
        envelope++;
        if (envelope == 0xFF) {
            env_state = ENV_DECAY_SUSTAIN;
            rate_period = ormix_rate_period[decay];
        }
        break;
    case ENV_DECAY_SUSTAIN:
        // The sustain comparator tests equality only: a level raised above
        // the counter is never met and the counter falls on to zero.
        if (envelope != sustain * 0x11) {
            envelope--;
        }
        break;
    default:
        envelope--;
        break;
    }
    set_exp_period();
    if (envelope == 0) {
        // The counter freezes at zero until the next attack.
        hold_zero = true;
    }
}

inline void ormix_voice_t::clock_oscillator()
{
    if (control & CTRL_TEST) {
        // The test bit holds the accumulator at zero and the noise LFSR in reset.
        msb_rising = false;
        return;
    }
    const uint32_t prev = accumulator;
    accumulator = (accumulator + freq) & 0xFFFFFF;
    msb_rising = !(prev & 0x800000) && (accumulator & 0x800000);
    // The noise LFSR shifts when bit 19 rises; feedback is bit 22 XOR bit 17.
    if (!(prev & 0x080000) && (accumulator & 0x080000)) {
        const uint32_t bit0 = ((shift_register >> 22) ^ (shift_register >> 17)) & 1;
        shift_register = ((shift_register << 1) | bit0) & 0x7FFFFF;
    }
}

inline uint32_t ormix_voice_t::envelope_change_in() const
{
    if (hold_zero) {
        return NEVER;
    }
    // Held at the sustain level, a step only runs the counters (and at 0xFF
    // sets the exponential period that is already in force).
    if (env_state == ENV_DECAY_SUSTAIN && envelope == sustain * 0x11 && envelope != 0
        && (envelope != 0xFF || exp_period == 1)) {
        return NEVER;
    }
    const uint32_t first = ((rate_period - rate_counter - 1) & 0x7FFF) + 1;
    if (env_state == ENV_ATTACK || exp_counter + 1 >= exp_period) {
        return first;
    }
    const uint32_t period = rate_period != 0 ? rate_period : 0x8000;
    return first + (exp_period - 1 - exp_counter) * period;
}

inline void ormix_voice_t::envelope_skip(uint32_t n)
{
    const uint32_t first = ((rate_period - rate_counter - 1) & 0x7FFF) + 1;
    if (n < first) {
        rate_counter = (rate_counter + n) & 0x7FFF;
        return;
    }
    const uint32_t period = rate_period != 0 ? rate_period : 0x8000;
    const uint32_t after = n - first;
    const uint32_t steps = 1 + after / period;
    rate_counter = after % period;
    exp_counter = env_state == ENV_ATTACK ? 0 : (exp_counter + steps) % exp_period;
}

inline uint32_t ormix_voice_t::msb_rise_in() const
{
    if ((control & CTRL_TEST) || freq == 0) {
        return NEVER;
    }
    const uint32_t target = (accumulator & 0x800000) ? 0x1800000 : 0x800000;
    return (target - accumulator + freq - 1) / freq;
}

inline void ormix_voice_t::noise_advance(uint32_t a0, uint32_t a1)
{
    // Bit 19 rises once at every 0x80000 modulo 0x100000 passed (a step is
    // far shorter than the distance between two).
    int64_t shifts = ((static_cast<int64_t>(a1) - 0x80000) >> 20) - ((static_cast<int64_t>(a0) - 0x80000) >> 20);
    uint32_t s = shift_register;
    for (; shifts > 0; shifts--) {
        s = ((s << 1) | (((s >> 22) ^ (s >> 17)) & 1)) & 0x7FFFFF;
    }
    shift_register = s;
}

inline uint32_t ormix_voice_t::waveform(const ormix_voice_t &source) const
{
    const uint32_t saw = accumulator >> 12;
    const int wave = control >> 4;
    auto noise = [this] {
        const uint32_t s = shift_register;
        return ((s >> 11) & 0x800) | ((s >> 10) & 0x400) | ((s >> 7) & 0x200) | ((s >> 5) & 0x100)
               | ((s >> 4) & 0x080) | ((s >> 1) & 0x040) | ((s << 1) & 0x020) | ((s << 2) & 0x010);
    };
    switch (wave) {
    case 0:
        return 0;
    case 1: {
        // Ring modulation replaces the accumulator's MSB by its XOR with the source's.
        uint32_t msb = accumulator;
        if (control & CTRL_RING) {
            msb ^= source.accumulator;
        }
        const uint32_t t = (msb & 0x800000) ? ~accumulator : accumulator;
        return (t >> 11) & 0xFFF;
    }
    case 2:
        return saw;
    case 8:
        return noise();
    default: {
        const bool pulse_high = (control & CTRL_TEST) || saw >= pw;
        if ((wave & 4) && !pulse_high) {
            return 0;
        }
        if (wave == 4) {
            return 0xFFF;
        }
        uint32_t out = combined[(wave & 7) * 4096 + static_cast<int>(saw)];
        if (wave & 8) {
            out &= noise();
        }
        return out;
    }
    }
}

// ---- filters --------------------------------------------------------------------------------

void ormix_filter_t::update()
{
    w = static_cast<float>(2.0 * std::sin(PI * ormix_cutoff_hz(model, fc) / clock_hz));
    damping = static_cast<float>(1.0 / resonance_q(model, res));
}

void ormix_filter_t::reset()
{
    fc = 0;
    res = 0;
    routing = 0;
    mode_vol = 0;
    lp = bp = hp = 0;
    update();
}

inline float ormix_filter_t::clock(const int32_t v[3], int32_t ext, float dc)
{
    int32_t vi = 0, vnf = 0;
    for (int i = 0; i < 3; i++) {
        if (routing & (1 << i)) {
            vi += v[i];
        } else if (i != 2 || !(mode_vol & 0x80)) {
            // Bit 7 of the mode register disconnects voice 3 unless it is filtered.
            vnf += v[i];
        }
    }
    if (routing & 8) {
        vi += ext;
    } else {
        vnf += ext;
    }
    const float vol = static_cast<float>(mode_vol & 15);
    if (!enabled) {
        return (static_cast<float>(vnf + vi) + dc) * vol;
    }
    // Two integrators in a loop (state-variable filter).
    lp += w * bp;
    hp = static_cast<float>(vi) - lp - damping * bp;
    bp += w * hp;
    float vf = 0.0f;
    if (mode_vol & 0x10) {
        vf += lp;
    }
    if (mode_vol & 0x20) {
        vf += bp;
    }
    if (mode_vol & 0x40) {
        vf += hp;
    }
    return (static_cast<float>(vnf) + vf + dc) * vol;
}

// The C64's output stage: a low-pass at about 16 kHz (10 kOhm, 1 nF) and a
// high-pass at about 16 Hz (1 kOhm, 10 uF) that removes the chip's DC.
void ormix_external_filter_t::configure(double clock_hz)
{
    a_lp = static_cast<float>(1.0 - std::exp(-2.0 * PI * 15915.0 / clock_hz));
    a_hp = 1.0 - std::exp(-2.0 * PI * 15.9 / clock_hz);
    for (int n = 0; n <= MAX_RUN; n++) {
        hp_gain[n] = 1.0 - std::pow(1.0 - a_hp, n);
    }
}

inline float ormix_external_filter_t::clock(float in)
{
    if (!enabled) {
        return in;
    }
    lp += a_lp * (in - lp);
    hp += a_hp * (lp - hp);
    return static_cast<float>(lp - hp);
}

// ---- the chip ---------------------------------------------------------------------------------

ormix_sid_t::ormix_sid_t()
{
    ring = new float[2 * RING_SIZE]();
    ring2 = new float[2 * RING_SIZE]();
    ormix_select_model(ormix_model_t::MOS6581);
    ormix_configure_sampling(985248, ormix_sampling_t::FAST, 44100, 0.9 * 44100 / 2, 0.97);
    ormix_reset();
}

ormix_sid_t::~ormix_sid_t()
{
    delete[] ring;
    delete[] ring2;
    delete[] fir;
    delete[] dec;
}

void ormix_sid_t::ormix_select_model(ormix_model_t m)
{
    model = m;
    for (auto &v : voice) {
        v.set_model(m);
    }
    filter.model = m;
    filter.update();
}

void ormix_sid_t::ormix_reset()
{
    for (auto &v : voice) {
        v.reset();
    }
    filter.reset();
    ext_filter.reset();
    memset(regs, 0, sizeof regs);
    bus_value = 0;
    bus_value_ttl = 0;
    prev_output = output = 0;
}

uint8_t ormix_sid_t::ormix_reg_read(int reg) const
{
    switch (reg & 31) {
    case 0x19:
    case 0x1A:
        return 0xFF;
    case 0x1B:
        return static_cast<uint8_t>(voice[2].waveform(voice[1]) >> 4);
    case 0x1C:
        return voice[2].envelope;
    default:
        return bus_value;
    }
}

void ormix_sid_t::ormix_reg_write(int reg, uint8_t value)
{
    reg &= 31;
    regs[reg] = value;
    bus_value = value;
    bus_value_ttl = BUS_TTL;
    if (reg < 21) {
        ormix_voice_t &v = voice[reg / 7];
        switch (reg % 7) {
        case 0: v.freq = static_cast<uint16_t>((v.freq & 0xFF00) | value); break;
        case 1: v.freq = static_cast<uint16_t>((v.freq & 0x00FF) | (value << 8)); break;
        case 2: v.pw = static_cast<uint16_t>((v.pw & 0xF00) | value); break;
        case 3: v.pw = static_cast<uint16_t>((v.pw & 0x0FF) | ((value & 0x0F) << 8)); break;
        case 4: v.write_control(value); break;
        case 5: v.write_attack_decay(value); break;
        default: v.write_sustain_release(value); break;
        }
        return;
    }
    switch (reg) {
    case 0x15:
        filter.fc = static_cast<uint16_t>((filter.fc & 0x7F8) | (value & 7));
        filter.update();
        break;
    case 0x16:
        filter.fc = static_cast<uint16_t>((filter.fc & 7) | (value << 3));
        filter.update();
        break;
    case 0x17:
        filter.res = value >> 4;
        filter.routing = value & 15;
        filter.update();
        break;
    case 0x18:
        filter.mode_vol = value;
        break;
    default:
        break;
    }
}

inline void ormix_sid_t::clock()
{
    for (auto &v : voice) {
        v.clock_envelope();
    }
    for (auto &v : voice) {
        v.clock_oscillator();
    }
    // Hard sync: a voice restarts when its source's MSB rises (voice 1 is
    // synced by voice 3, voice 2 by 1, voice 3 by 2).
    for (int i = 0; i < 3; i++) {
        const ormix_voice_t &src = voice[(i + 2) % 3];
        if ((voice[i].control & CTRL_SYNC) && src.msb_rising) {
            voice[i].accumulator = 0;
        }
    }
    if (bus_value_ttl != 0 && --bus_value_ttl == 0) {
        bus_value = 0;
    }
    const int32_t zero = wave_zero(model);
    int32_t v[3];
    for (int i = 0; i < 3; i++) {
        v[i] = (static_cast<int32_t>(voice[i].waveform(voice[(i + 2) % 3])) - zero) * voice[i].envelope;
    }
    const float mixed = filter.clock(v, ext_in * EXT_IN_SCALE, mixer_dc(model));
    prev_output = output;
    output = ext_filter.clock(mixed) * OUTPUT_SCALE;
}

namespace {

uint32_t noise_output(uint32_t s)
{
    return ((s >> 11) & 0x800) | ((s >> 10) & 0x400) | ((s >> 7) & 0x200) | ((s >> 5) & 0x100)
           | ((s >> 4) & 0x080) | ((s >> 1) & 0x040) | ((s << 1) & 0x020) | ((s << 2) & 0x010);
}

// One sounding voice over n cycles of a block: its DAC output times the
// envelope into out (stored, or added to what is there), one loop per
// waveform. src_acc is the source voice's accumulator before the block.
template <bool ADD>
void voice_block(ormix_voice_t &v, const ormix_voice_t &src, uint32_t src_acc, int n, int32_t zero, int32_t offset,
                 int32_t *out)
{
    const int32_t env = v.envelope;
    const int32_t bias = -zero * env + offset;
    const uint32_t f = v.freq;
    const uint32_t a0 = v.accumulator;
    uint32_t acc = a0;
    auto put = [out](int k, int32_t x) {
        if constexpr (ADD) {
            out[k] += x;
        } else {
            out[k] = x;
        }
    };
    const int wave = (v.control & CTRL_TEST) ? -1 : v.control >> 4;
    switch (wave) {
    case 1:
        if (v.control & CTRL_RING) {
            const uint32_t sf = (src.control & CTRL_TEST) ? 0 : src.freq;
            uint32_t sa = src_acc;
            for (int k = 0; k < n; k++) {
                acc = (acc + f) & 0xFFFFFF;
                sa = (sa + sf) & 0xFFFFFF;
                const uint32_t flip = 0u - (((acc ^ sa) >> 23) & 1);
                put(k, static_cast<int32_t>(((acc ^ flip) >> 11) & 0xFFF) * env + bias);
            }
        } else {
            // The accumulator at the top of 32 bits wraps by itself.
            uint32_t top = acc << 8;
            const uint32_t step = f << 8;
#pragma GCC unroll 4
            for (int k = 0; k < n; k++) {
                top += step;
                const uint32_t flip = static_cast<uint32_t>(static_cast<int32_t>(top) >> 31);
                put(k, static_cast<int32_t>(((top ^ flip) >> 19) & 0xFFF) * env + bias);
            }
            acc = top >> 8;
        }
        break;
    case 2: {
        uint32_t top = acc << 8;
        const uint32_t step = f << 8;
#pragma GCC unroll 4
        for (int k = 0; k < n; k++) {
            top += step;
            put(k, static_cast<int32_t>(top >> 20) * env + bias);
        }
        acc = top >> 8;
        break;
    }
    case 4: {
        // The level holds between the two edges of each period: filled in runs.
        const uint32_t pw = v.pw;
        const int32_t high = 0xFFF * env + bias;
        int k = 0;
        while (k < n) {
            const uint32_t next = (acc + f) & 0xFFFFFF;
            const bool is_high = (next >> 12) >= pw;
            int run = n - k;
            if (f != 0 && (!is_high || pw != 0)) {
                // High until the accumulator wraps, low until it reaches the width.
                const uint32_t limit = is_high ? 0xFFFFFF : (pw << 12) - 1;
                run = std::min<int>(run, static_cast<int>((limit - next) / f) + 1);
            }
            const int32_t level = is_high ? high : bias;
            for (int i = 0; i < run; i++) {
                put(k + i, level);
            }
            acc = (next + static_cast<uint32_t>(run - 1) * f) & 0xFFFFFF;
            k += run;
        }
        break;
    }
    case 8: {
        // The output holds until bit 19 of the accumulator next rises and
        // shifts the LFSR: filled in runs.
        uint32_t lfsr = v.shift_register;
        int32_t level = static_cast<int32_t>(noise_output(lfsr)) * env + bias;
        uint32_t a = acc;   // not wrapped within the block
        int k = 0;
        while (k < n) {
            int run = n - k;
            if (f != 0) {
                const uint32_t rise = (a & ~0xFFFFFu) + ((a & 0xFFFFF) < 0x80000 ? 0x80000 : 0x180000);
                run = std::min<int>(run, static_cast<int>((rise - a + f - 1) / f) - 1);
            }
            for (int i = 0; i < run; i++) {
                put(k + i, level);
            }
            a += static_cast<uint32_t>(run) * f;
            k += run;
            if (k < n) {
                a += f;
                lfsr = ((lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1)) & 0x7FFFFF;
                level = static_cast<int32_t>(noise_output(lfsr)) * env + bias;
                put(k++, level);
            }
        }
        v.shift_register = lfsr;
        v.accumulator = a & 0xFFFFFF;
        return;
    }
    default: {
        // Combined waveforms and the test bit: the whole waveform generator
        // each cycle, the source's accumulator kept up for ring modulation.
        ormix_voice_t s = src;
        s.accumulator = src_acc;
        const uint32_t sf = (src.control & CTRL_TEST) ? 0 : src.freq;
        for (int k = 0; k < n; k++) {
            v.clock_oscillator();
            s.accumulator = (s.accumulator + sf) & 0xFFFFFF;
            put(k, (static_cast<int32_t>(v.waveform(s)) - zero) * env + offset);
        }
        return;
    }
    }
    v.noise_advance(a0, a0 + f * static_cast<uint32_t>(n));
    v.accumulator = acc;
}

// Within a unit of a value that stays as it is.
bool settled(float x, float target)
{
    return std::fabs(x - target) <= 1.0f + 1e-6f * std::fabs(target);
}

// What the mixer of a block takes: the filter's input and the direct
// (unfiltered) input, each per cycle or a constant, and the constants.
struct mix_in_t {
    const int32_t *filtered, *direct;
    float filtered_const, direct_const;   // when not per cycle
    float base;                           // added ahead of the volume
    float vol, a_lp, a_hp;
    float hp0;                            // the output stage's high-pass at the start
};

// One cycle of the filter (when it steps) and the mixer ahead of the
// volume: the direct input, the base and the filter's selected outputs.
template <int MODE, bool STEP, bool FIN, bool DIN>
inline float mixer_step(const mix_in_t &in, int k, float base, float w, float d, float &lp, float &bp, float &hp)
{
    float v = base;
    if constexpr (DIN) {
        v += static_cast<float>(in.direct[k]);
    }
    if constexpr (STEP) {
        lp += w * bp;
        hp = (FIN ? static_cast<float>(in.filtered[k]) : in.filtered_const) - lp - d * bp;
        bp += w * hp;
        if constexpr (MODE & 1) {
            v += lp;
        }
        if constexpr (MODE & 2) {
            v += bp;
        }
        if constexpr (MODE & 4) {
            v += hp;
        }
    }
    return v;
}

// The filter (stepped or settled), the mixer and the output stage over a
// block; y gets each cycle's output. The high-pass follows as its distance
// from its level at the start, which single precision holds well. Returns
// that distance at the end. One loop for each filter mode and kind of input.
template <int MODE, bool STEP, bool FIN, bool DIN, bool EXT>
float mix_block(ormix_filter_t &f, float &ext_lp, const mix_in_t &in, int n, float *y)
{
    float lp = f.lp, bp = f.bp, hp = f.hp, e = ext_lp, r = 0;
    const float w = f.w, d = f.damping, vol = in.vol, a = in.a_lp, ah = in.a_hp, hp0 = in.hp0;
    const float base = in.base + (DIN ? 0.0f : in.direct_const);
#pragma GCC unroll 4
    for (int k = 0; k < n; k++) {
        const float v = mixer_step<MODE, STEP, FIN, DIN>(in, k, base, w, d, lp, bp, hp) * vol;
        if constexpr (EXT) {
            e += a * (v - e);
            const float t = e - hp0;
            r += ah * (t - r);
            y[k] = t - r;
        } else {
            y[k] = v;
        }
    }
    f.lp = lp;
    f.bp = bp;
    f.hp = hp;
    ext_lp = e;
    return r;
}

// As mix_block with the output stage on, when only the values at the ends
// of the segments (the sample instants and the block's end) are needed:
// y gets the last two cycles of each segment, and the high-pass steps once
// per segment from the sums of the low-pass's distance from it (exact to
// the second order of its tiny coefficient). Returns the high-pass's
// distance from its level at the start.
template <int MODE, bool STEP, bool FIN, bool DIN>
float mix_segments(ormix_filter_t &f, float &ext_lp, const mix_in_t &in, const double *hp_gain, const int *ends,
                   int count, float *y)
{
    float lp = f.lp, bp = f.bp, hp = f.hp, e = ext_lp, ep = e, r = 0;
    const float w = f.w, d = f.damping, ah = in.a_hp, hp0 = in.hp0;
    // The low-pass with the volume folded in: e = e * keep + v * take.
    const float keep = 1.0f - in.a_lp, take = in.a_lp * in.vol;
    const float base = in.base + (DIN ? 0.0f : in.direct_const);
    int k = 0;
    for (int s = 0; s < count; s++) {
        const int start = k, end = ends[s];
        float sum = 0, sum2 = 0;
#pragma GCC unroll 4
        for (; k < end; k++) {
            const float v = mixer_step<MODE, STEP, FIN, DIN>(in, k, base, w, d, lp, bp, hp);
            ep = e;
            e = e * keep + v * take;
            sum2 += sum;
            sum += e;
        }
        // The sums of the distance from hp0 follow from those of e.
        const int m = end - start;
        const float dist = sum - hp0 * static_cast<float>(m);
        const float dist2 = sum2 - hp0 * static_cast<float>(m * (m - 1) / 2);
        r = r * static_cast<float>(1.0 - hp_gain[m]) + ah * (dist - ah * dist2);
        const float t = e - hp0;
        y[end - 1] = t - r;
        if (m >= 2) {
            y[end - 2] = (ep - hp0) - (r - ah * t) / (1.0f - ah);
        }
    }
    f.lp = lp;
    f.bp = bp;
    f.hp = hp;
    ext_lp = e;
    return r;
}

using seg_fn = float (*)(ormix_filter_t &, float &, const mix_in_t &, const double *, const int *, int, float *);

template <int MODE, bool STEP>
constexpr std::array<seg_fn, 4> seg_row()
{
    return {mix_segments<MODE, STEP, false, false>, mix_segments<MODE, STEP, false, true>,
            mix_segments<MODE, STEP, true, false>, mix_segments<MODE, STEP, true, true>};
}

// [STEP ? 1 + MODE : 0][FIN << 1 | DIN]
constexpr std::array<std::array<seg_fn, 4>, 9> SEGMENTS = {
    seg_row<0, false>(), seg_row<0, true>(), seg_row<1, true>(), seg_row<2, true>(), seg_row<3, true>(),
    seg_row<4, true>(),  seg_row<5, true>(), seg_row<6, true>(), seg_row<7, true>(),
};

using mix_fn = float (*)(ormix_filter_t &, float &, const mix_in_t &, int, float *);

template <int MODE, bool STEP>
constexpr std::array<mix_fn, 8> mix_row()
{
    return {mix_block<MODE, STEP, false, false, false>, mix_block<MODE, STEP, false, false, true>,
            mix_block<MODE, STEP, false, true, false>,  mix_block<MODE, STEP, false, true, true>,
            mix_block<MODE, STEP, true, false, false>,  mix_block<MODE, STEP, true, false, true>,
            mix_block<MODE, STEP, true, true, false>,   mix_block<MODE, STEP, true, true, true>};
}

// [STEP ? 1 + MODE : 0][FIN << 2 | DIN << 1 | EXT]
constexpr std::array<std::array<mix_fn, 8>, 9> MIX = {
    mix_row<0, false>(), mix_row<0, true>(), mix_row<1, true>(), mix_row<2, true>(), mix_row<3, true>(),
    mix_row<4, true>(),  mix_row<5, true>(), mix_row<6, true>(), mix_row<7, true>(),
};

} // namespace

void ormix_sid_t::run_block(int n)
{
    constexpr int MAX_RUN = ormix_external_filter_t::MAX_RUN;
    if (n < 1 || n > MAX_RUN) {
        return;
    }
    // With the filter off everything goes the direct way.
    const uint8_t routing = filter.enabled ? filter.routing : 0;
    int32_t filtered[MAX_RUN], direct[MAX_RUN];
    bool filtered_moves = false, direct_moves = false;
    int32_t filtered_const = 0, direct_const = 0;
    (routing & 8 ? filtered_const : direct_const) += ext_in * EXT_IN_SCALE;
    const int32_t zero = wave_zero(model);
    const uint32_t acc0[3] = {voice[0].accumulator, voice[1].accumulator, voice[2].accumulator};
    bool sounding[3];
    for (int i = 0; i < 3; i++) {
        ormix_voice_t &v = voice[i];
        v.envelope_skip(static_cast<uint32_t>(n));
        const bool routed = (routing >> i) & 1;
        // Bit 7 of the mode register disconnects voice 3 unless it is filtered.
        const bool heard = ((filter.routing >> i) & 1) || i != 2 || !(filter.mode_vol & 0x80);
        sounding[i] = heard && v.envelope != 0 && (v.control >> 4) != 0;
        if (!sounding[i]) {
            // A constant: silent, or the DAC's zero level times the envelope.
            if (heard) {
                (routed ? filtered_const : direct_const) += -zero * v.envelope;
            }
            if (!(v.control & CTRL_TEST)) {
                const uint32_t a0 = v.accumulator;
                const uint32_t a1 = a0 + v.freq * static_cast<uint32_t>(n);
                v.noise_advance(a0, a1);
                v.accumulator = a1 & 0xFFFFFF;
            }
        }
    }
    for (int i = 0; i < 3; i++) {
        if (!sounding[i]) {
            continue;
        }
        // The first voice into a buffer also brings that way's constant.
        const bool routed = (routing >> i) & 1;
        int32_t *out = routed ? filtered : direct;
        bool &moves = routed ? filtered_moves : direct_moves;
        const int32_t offset = routed ? filtered_const : direct_const;
        const ormix_voice_t &src = voice[(i + 2) % 3];
        if (moves) {
            voice_block<true>(voice[i], src, acc0[(i + 2) % 3], n, zero, 0, out);
        } else {
            voice_block<false>(voice[i], src, acc0[(i + 2) % 3], n, zero, offset, out);
        }
        moves = true;
    }
    if (bus_value_ttl != 0) {
        if (bus_value_ttl <= static_cast<uint32_t>(n)) {
            bus_value_ttl = 0;
            bus_value = 0;
        } else {
            bus_value_ttl -= static_cast<uint32_t>(n);
        }
    }

    // The filter steps unless its input is a constant it has settled on
    // (silence, mostly): then its state stays and it gives the low-pass's level.
    const int mode = (filter.mode_vol >> 4) & 7;
    const float fc = static_cast<float>(filtered_const);
    bool step = filter.enabled;
    const bool ext = ext_filter.enabled;
    mix_in_t in{filtered, direct, fc, static_cast<float>(direct_const), mixer_dc(model),
                static_cast<float>(filter.mode_vol & 15), ext_filter.a_lp, static_cast<float>(ext_filter.a_hp),
                ext ? static_cast<float>(ext_filter.hp) : 0.0f};
    if (step && !filtered_moves && settled(filter.lp, fc) && settled(filter.bp, 0) && settled(filter.hp, 0)) {
        step = false;
        filter.lp = fc;
        filter.bp = filter.hp = 0;
        in.base += (mode & 1) ? fc : 0.0f;
    }
    float y[MAX_RUN];
    const float y_const = (in.base + in.direct_const) * in.vol;
    const bool constant = !step && !direct_moves && (!ext || settled(ext_filter.lp, y_const));
    double gap = 0;   // a constant output's distance from the high-pass's level
    if (constant) {
        // The output stage has settled on the mixer's constant output; only
        // its slow high-pass moves, along its exponential.
        if (ext) {
            ext_filter.lp = y_const;
            gap = y_const - ext_filter.hp;
            ext_filter.hp += ext_filter.hp_gain[n] * gap;
        }
    } else if (ext && sampling != ormix_sampling_t::RESAMPLE && sampling != ormix_sampling_t::RESAMPLE_FAST) {
        // Only the sample instants and the block's last two cycles are read.
        int ends[MAX_RUN + 1];
        int count = 0;
        for (int i = 0; i < points_left_ && points_[i].at <= run_pos_ + n; i++) {
            ends[count++] = points_[i].at - run_pos_;
        }
        if (count == 0 || ends[count - 1] != n) {
            ends[count++] = n;
        }
        const int kind = (filtered_moves ? 2 : 0) | (direct_moves ? 1 : 0);
        const float r = SEGMENTS[step ? 1 + mode : 0][kind](filter, ext_filter.lp, in, ext_filter.hp_gain, ends, count, y);
        ext_filter.hp = static_cast<double>(in.hp0) + r;
    } else {
        const int kind = (filtered_moves ? 4 : 0) | (direct_moves ? 2 : 0) | (ext ? 1 : 0);
        const float r = MIX[step ? 1 + mode : 0][kind](filter, ext_filter.lp, in, n, y);
        if (ext) {
            ext_filter.hp = static_cast<double>(in.hp0) + r;
        }
    }
    auto out_at = [&](int k) {
        if (!constant) {
            return y[k] * OUTPUT_SCALE;
        }
        return ext ? static_cast<float>(gap * (1.0 - ext_filter.hp_gain[k + 1])) * OUTPUT_SCALE : y_const * OUTPUT_SCALE;
    };
    if (sampling == ormix_sampling_t::RESAMPLE || sampling == ormix_sampling_t::RESAMPLE_FAST) {
        const int ring_start = ring_index;
        for (int k = 0; k < n; k++) {
            ring[ring_index] = ring[ring_index + RING_SIZE] = out_at(k);
            ring_index = (ring_index + 1) & (RING_SIZE - 1);
        }
        decimate(ring_start, n);
    }
    // The samples whose instants fall in the block.
    while (points_left_ > 0 && points_->at <= run_pos_ + n) {
        const int k = points_->at - run_pos_ - 1;
        take_sample(points_->offset, k > 0 ? out_at(k - 1) : output, out_at(k), k);
    }
    prev_output = n >= 2 ? out_at(n - 2) : output;
    output = out_at(n - 1);
}

void ormix_sid_t::run(int cycles, const sample_point_t *points, int count, int16_t *buffer, int interleave)
{
    points_ = points;
    points_left_ = count;
    out_ = buffer;
    interleave_ = interleave;
    run_pos_ = 0;
    const bool resampling = sampling == ormix_sampling_t::RESAMPLE || sampling == ormix_sampling_t::RESAMPLE_FAST;
    while (cycles > 0) {
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(cycles), ormix_external_filter_t::MAX_RUN);
        for (int i = 0; i < 3; i++) {
            n = std::min(n, voice[i].envelope_change_in() - 1);
            if (voice[i].control & CTRL_SYNC) {
                n = std::min(n, voice[(i + 2) % 3].msb_rise_in() - 1);
            }
        }
        if (n == 0) {
            // An envelope step or a hard sync in the next cycle.
            clock();
            if (resampling) {
                const int ring_start = ring_index;
                ring[ring_index] = ring[ring_index + RING_SIZE] = output;
                ring_index = (ring_index + 1) & (RING_SIZE - 1);
                decimate(ring_start, 1);
            }
            run_pos_++;
            if (points_left_ > 0 && points_->at == run_pos_) {
                take_sample(points_->offset, prev_output, output, 0);
            }
            cycles--;
            continue;
        }
        run_block(static_cast<int>(n));
        run_pos_ += static_cast<int>(n);
        cycles -= static_cast<int>(n);
    }
    points_ = nullptr;
    points_left_ = 0;
}

int16_t ormix_sid_t::sample_of(float v) const
{
    const float c = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::lrint(c));
}

// ---- sampling -----------------------------------------------------------------------------------

namespace {

// Zeroth-order modified Bessel function of the first kind (for the Kaiser window).
double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; k++) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-12) {
            break;
        }
    }
    return sum;
}

} // namespace

namespace {

// The Kaiser-windowed sinc low-pass at distance d (cycles) from its centre,
// for a window n cycles long: twice the cutoff over the clock wc, the
// window's beta and I0(beta).
double kaiser_sinc(double d, int n, double wc, double beta, double i0b)
{
    const double r = 2.0 * d / n;
    if (std::fabs(r) > 1.0) {
        return 0.0;
    }
    const double x = PI * wc * d;
    const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
    return wc * sinc * bessel_i0(beta * std::sqrt(1.0 - r * r)) / i0b;
}

// Taps for a stopband of atten dB over a transition of tr radians per cycle.
int kaiser_length(double atten, double tr)
{
    return (static_cast<int>(std::ceil((atten - 7.95) / (2.285 * tr))) + 1) | 1;
}

} // namespace

bool ormix_sid_t::ormix_configure_sampling(double clock, ormix_sampling_t method, double sample_hz,
                                           double passband_hz, double filter_scale)
{
    // At least one cycle per sample, and few enough for the 16.16 position.
    if (clock <= 0 || sample_hz <= 0 || sample_hz > clock || clock / sample_hz >= 16384) {
        return false;
    }
    float *new_fir = nullptr, *new_dec = nullptr;
    int new_n = 0, new_res = 0, new_dec_n = 0, new_factor = 1;
    if (method == ormix_sampling_t::RESAMPLE || method == ormix_sampling_t::RESAMPLE_FAST) {
        const double nyquist = sample_hz / 2.0;
        if (passband_hz < 0 || passband_hz >= nyquist) {
            return false;
        }
        // Kaiser design: 16-bit stopband (about 96 dB) over the transition
        // from the passband edge to the output's Nyquist frequency; the
        // length counts cycles, the rate the filter works at.
        const double atten = 20.0 * std::log10(65536.0);
        const double beta = 0.1102 * (atten - 8.7);
        const double i0b = bessel_i0(beta);
        const int n = kaiser_length(atten, 2.0 * PI * (nyquist - passband_hz) / clock);
        if (n >= RING_SIZE) {
            return false;
        }
        // In two stages: a short low-pass at the clock keeps every D-th
        // value (D the factor that costs least), and the long one works at
        // clock / D. The first one only has to keep the passband and stop
        // what would fold into the output's band at clock / D.
        const double per_sample = clock / sample_hz;
        const double dots = method == ormix_sampling_t::RESAMPLE ? 1.5 : 1.0;
        int factor = 1, taps1 = 1;
        double best = n * dots / per_sample;
        for (int d = 2; d <= 32; d++) {
            const double stop = clock / d - nyquist;
            if (stop < 1.5 * passband_hz || stop <= nyquist) {
                break;
            }
            const int n1 = kaiser_length(atten, 2.0 * PI * (stop - passband_hz) / clock);
            const double cost = static_cast<double>(n1) / d + (n / d + 3) * dots / per_sample;
            if (cost < best && n1 < RING_SIZE / 2) {
                best = cost;
                factor = d;
                taps1 = n1;
            }
        }
        new_dec = new (std::nothrow) float[static_cast<size_t>(taps1)];
        if (new_dec == nullptr) {
            return false;
        }
        if (factor == 1) {
            new_dec[0] = 1.0f;
        } else {
            const double stop = clock / factor - nyquist;
            const double wc1 = (passband_hz + stop) / clock;
            const int half1 = (taps1 - 1) / 2;
            double sum = 0;
            for (int i = 0; i < taps1; i++) {
                sum += kaiser_sinc(i - half1, taps1, wc1, beta, i0b);
            }
            for (int i = 0; i < taps1; i++) {
                new_dec[i] = static_cast<float>(kaiser_sinc(i - half1, taps1, wc1, beta, i0b) / sum);
            }
        }
        // Phases per kept value. Interpolating between phases, 64 do.
        // Taking the nearest one misses the instant by up to half a phase:
        // enough phases that a tone at the passband's edge is off by no
        // more than 2^-12 (-72 dB), and no more than that.
        const int n2 = (n + 2 * factor) / factor + 2;
        int res = 64;
        if (method == ormix_sampling_t::RESAMPLE_FAST) {
            res = std::clamp(static_cast<int>(std::ceil(PI * passband_hz * 4096.0 * factor / clock)), 16, 512 * factor);
        }
        while (res > 16 && static_cast<long>(res + 1) * n2 > (1L << 21)) {
            res /= 2;
        }
        new_fir = new (std::nothrow) float[static_cast<size_t>(res + 1) * static_cast<size_t>(n2)];
        if (new_fir == nullptr) {
            delete[] new_dec;
            return false;
        }
        const double wc = (passband_hz + nyquist) / clock;   // twice the cutoff over the clock
        const int half = (n - 1) / 2;
        for (int p = 0; p <= res; p++) {
            for (int m = 0; m < n2; m++) {
                // Tap m weighs the kept value m back from the latest; phase
                // p puts the sample instant p/res of a step later (see
                // convolve).
                const double d = m * factor + static_cast<double>(p) * factor / res - half - factor;
                const double h = filter_scale * factor * kaiser_sinc(d, n, wc, beta, i0b);
                // Stored oldest first, to run along the ring forwards.
                new_fir[static_cast<size_t>(p) * static_cast<size_t>(n2) + static_cast<size_t>(n2 - 1 - m)] =
                    static_cast<float>(h);
            }
        }
        new_n = n2;
        new_res = res;
        new_dec_n = taps1;
        new_factor = factor;
    }
    delete[] fir;
    delete[] dec;
    fir = new_fir;
    fir_n = new_n;
    fir_res = new_res;
    dec = new_dec;
    dec_n = new_dec_n;
    dec_factor = new_factor;
    dec_phase = 0;
    sampling = method;
    clock_hz = clock;
    cycles_per_sample = static_cast<int32_t>(std::lround(clock / sample_hz * (1 << FIXP_SHIFT)));
    sample_offset = 0;
    filter.clock_hz = clock;
    filter.update();
    ext_filter.configure(clock);
    return true;
}

namespace {

// Four lanes at a time; where the target has no vector unit the compiler
// splits them again.
typedef float float4 __attribute__((vector_size(16)));

float4 load4(const float *p)
{
    float4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

float lanes(float4 v)
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// The FIR of n taps h over x, and with g as well (the next phase) in the same pass.
float dot(const float *h, const float *x, int n)
{
    float4 s0 = {}, s1 = {};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        s0 += load4(h + k) * load4(x + k);
        s1 += load4(h + k + 4) * load4(x + k + 4);
    }
    float sum = lanes(s0 + s1);
    for (; k < n; k++) {
        sum += h[k] * x[k];
    }
    return sum;
}

void dot2(const float *h, const float *g, const float *x, int n, float *a, float *b)
{
    float4 sa = {}, sb = {};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const float4 v = load4(x + k);
        sa += load4(h + k) * v;
        sb += load4(g + k) * v;
    }
    float ra = lanes(sa), rb = lanes(sb);
    for (; k < n; k++) {
        ra += h[k] * x[k];
        rb += g[k] * x[k];
    }
    *a = ra;
    *b = rb;
}

} // namespace

void ormix_sid_t::decimate(int ring_start, int n)
{
    // After the cycles just put in the ring: the first stage's value at
    // every D-th cycle into the second ring.
    block_dec_phase_ = dec_phase;
    block_ring2_start_ = ring2_index;
    for (int k = dec_factor - 1 - dec_phase; k < n; k += dec_factor) {
        const int end = (ring_start + k + 1) & (RING_SIZE - 1);
        const float u = dec_n == 1 ? ring[end + RING_SIZE - 1] : dot(dec, ring + end - dec_n + RING_SIZE, dec_n);
        ring2[ring2_index] = ring2[ring2_index + RING_SIZE] = u;
        ring2_index = (ring2_index + 1) & (RING_SIZE - 1);
    }
    dec_phase = (dec_phase + n) % dec_factor;
}

float ormix_sid_t::convolve(int offset, bool interpolate_phases, int k) const
{
    // The sample after cycle k of the block: the latest kept value is r
    // cycles before it, and the instant lies offset past the cycle before
    // (the whole is late by the first stage's half length and one step).
    const int t = block_dec_phase_ + k + 1;
    const int r = t % dec_factor;
    const int end = (block_ring2_start_ + t / dec_factor) & (RING_SIZE - 1);
    const float *x = ring2 + end - fir_n + RING_SIZE;
    auto taps = [this](int phase) { return fir + static_cast<size_t>(phase) * static_cast<size_t>(fir_n); };
    const int64_t pos = ((static_cast<int64_t>(r) << FIXP_SHIFT) + offset) * fir_res / dec_factor;
    if (!interpolate_phases) {
        return dot(taps(static_cast<int>((pos + (1 << (FIXP_SHIFT - 1))) >> FIXP_SHIFT)), x, fir_n);
    }
    const int phase = static_cast<int>(pos >> FIXP_SHIFT);
    const float frac = static_cast<float>(pos & ((1 << FIXP_SHIFT) - 1)) / (1 << FIXP_SHIFT);
    float a, b;
    dot2(taps(phase), taps(phase + 1), x, fir_n, &a, &b);
    return a + frac * (b - a);
}

int ormix_sid_t::resample_delay() const
{
    return (dec_n - 1) / 2 + dec_factor;
}

void ormix_sid_t::take_sample(int32_t offset, float prev, float cur, int k)
{
    float v;
    switch (sampling) {
    case ormix_sampling_t::INTERPOLATE:
        // The instant lies offset past the cycle before the latest.
        v = prev + (cur - prev) * static_cast<float>(offset) / (1 << FIXP_SHIFT);
        break;
    case ormix_sampling_t::RESAMPLE:
        v = convolve(offset, true, k);
        break;
    case ormix_sampling_t::RESAMPLE_FAST:
        v = convolve(offset, false, k);
        break;
    default:
        v = cur;
        break;
    }
    *out_ = sample_of(v);
    out_ += interleave_;
    points_++;
    points_left_--;
}

int ormix_sid_t::ormix_generate(int *delta_cycles, int16_t *buffer, int count, int interleave)
{
    int delta = *delta_cycles;
    int s = 0;
    // The sample instants are planned a batch at a time, and each batch's
    // cycles run in as few blocks as the chip's events allow.
    constexpr int BATCH = 64;
    sample_point_t points[BATCH];
    while (s < count) {
        int planned = 0, cycles = 0;
        int32_t offset = sample_offset;
        while (planned < BATCH && s + planned < count) {
            const int32_t next = offset + cycles_per_sample;
            const int step = next >> FIXP_SHIFT;
            if (cycles + step > delta) {
                break;
            }
            cycles += step;
            offset = next & ((1 << FIXP_SHIFT) - 1);
            points[planned++] = {cycles, offset};
        }
        if (planned == 0) {
            break;
        }
        run(cycles, points, planned, buffer + static_cast<size_t>(s) * static_cast<size_t>(interleave), interleave);
        sample_offset = offset;
        delta -= cycles;
        s += planned;
    }
    if (s < count) {
        // Fewer cycles left than the next sample needs: run them now.
        run(delta);
        sample_offset -= delta << FIXP_SHIFT;
        delta = 0;
    }
    *delta_cycles = delta;
    return s;
}

// ---- state --------------------------------------------------------------------------------------

void ormix_sid_t::ormix_state_init(ormix_state_t *st) const
{
    memset(st, 0, sizeof *st);
    for (int i = 0; i < 3; i++) {
        st->shift_register[i] = NOISE_SEED;
        st->rate_counter_period[i] = ormix_rate_period[0];
        st->exponential_counter_period[i] = 1;
        st->envelope_state[i] = ENV_RELEASE;
        st->hold_zero[i] = 1;
    }
}

void ormix_sid_t::ormix_save_state(ormix_state_t *st) const
{
    ormix_state_init(st);
    memcpy(st->registers, regs, sizeof regs);
    st->bus_value = bus_value;
    st->bus_value_ttl = bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        const ormix_voice_t &v = voice[i];
        st->accumulator[i] = v.accumulator;
        st->shift_register[i] = v.shift_register;
        st->rate_counter[i] = v.rate_counter;
        st->rate_counter_period[i] = v.rate_period;
        st->exponential_counter[i] = v.exp_counter;
        st->exponential_counter_period[i] = v.exp_period;
        st->envelope_counter[i] = v.envelope;
        st->envelope_state[i] = v.env_state;
        st->hold_zero[i] = v.hold_zero ? 1 : 0;
    }
}

namespace {

// The exponential period in force at a level on the way down.
uint32_t exp_period_for_level(uint8_t level)
{
    return level > 0x5D ? 1 : level > 0x36 ? 2 : level > 0x1A ? 4 : level > 0x0E ? 8 : level > 0x06 ? 16
           : level > 0 ? 30 : 1;
}

} // namespace

void ormix_sid_t::ormix_load_state(const ormix_state_t *st)
{
    // The registers first (they set the periods and envelope phases from
    // the control bits), then the counters over them.
    for (int reg = 0; reg <= 0x18; reg++) {
        ormix_reg_write(reg, st->registers[reg]);
    }
    memcpy(regs, st->registers, sizeof regs);
    bus_value = static_cast<uint8_t>(st->bus_value);
    bus_value_ttl = std::min<uint32_t>(st->bus_value_ttl, BUS_TTL);
    for (int i = 0; i < 3; i++) {
        ormix_voice_t &v = voice[i];
        v.accumulator = st->accumulator[i] & 0xFFFFFF;
        v.shift_register = st->shift_register[i] & 0x7FFFFF;
        v.rate_counter = st->rate_counter[i] & 0x7FFF;
        v.envelope = static_cast<uint8_t>(st->envelope_counter[i]);
        v.env_state = static_cast<uint8_t>(std::min<uint32_t>(st->envelope_state[i], ENV_RELEASE));
        v.hold_zero = st->hold_zero[i] != 0;
        if (st->rate_counter_period[i] != 0) {
            v.rate_period = st->rate_counter_period[i] & 0x7FFF;
        } else {
            const uint8_t rate = v.env_state == ENV_ATTACK ? v.attack
                                 : v.env_state == ENV_DECAY_SUSTAIN ? v.decay : v.release;
            v.rate_period = ormix_rate_period[rate];
        }
        if (st->exponential_counter_period[i] != 0) {
            v.exp_period = std::min<uint32_t>(st->exponential_counter_period[i], 30);
        } else {
            v.exp_period = exp_period_for_level(v.envelope);
        }
        v.exp_counter = std::min<uint32_t>(st->exponential_counter[i], v.exp_period - 1);
    }
}

// ---- engine operations ------------------------------------------------------------------------------

namespace {

ormix_sid_t *as_sid(void *state)
{
    return static_cast<ormix_sid_t *>(state);
}

void *glue_open(const uint8_t *registers)
{
    auto *sid = new (std::nothrow) ormix_sid_t;
    if (sid == nullptr) {
        return nullptr;
    }
    for (int reg = 0; reg <= 0x18; reg++) {
        sid->ormix_reg_write(reg, registers[reg]);
    }
    return sid;
}

int glue_init(void *state, int rate, int cycles_per_second)
{
    ormix_sid_t *sid = as_sid(state);
    int filters = 0, model = 0, method = 0, passband_pct = 0, gain_pct = 0;
    if (resources_get_int("SidFilters", &filters) < 0 || resources_get_int("SidModel", &model) < 0
        || resources_get_int("SidOrmixSampling", &method) < 0
        || resources_get_int("SidOrmixPassband", &passband_pct) < 0
        || resources_get_int("SidOrmixGain", &gain_pct) < 0) {
        return 0;
    }
    const double passband = rate * passband_pct / 200.0;
    const double gain = gain_pct / 100.0;
    const char *model_text;
    switch (model) {
    case SID_MODEL_8580D:
        sid->ormix_select_model(ormix_model_t::MOS8580);
        sid->ormix_feed_input(-32768);
        model_text = "MOS8580 + digi boost";
        break;
    case SID_MODEL_DTVSID:
        model_text = "DTVSID";
        break;
    case SID_MODEL_8580:
        sid->ormix_select_model(ormix_model_t::MOS8580);
        sid->ormix_feed_input(0);
        model_text = "MOS8580";
        break;
    default:
        sid->ormix_select_model(ormix_model_t::MOS6581);
        sid->ormix_feed_input(0);
        model_text = "MOS6581";
        break;
    }
    sid->ormix_filter_on(filters != 0);
    sid->ormix_external_filter_on(filters != 0);
    char method_text[64];
    if (method == 2 || method == 3) {
        snprintf(method_text, sizeof method_text, "resampling, pass to %dHz", static_cast<int>(passband));
    } else {
        snprintf(method_text, sizeof method_text, "%s", method == 1 ? "interpolating" : "fast");
    }
    const ormix_sampling_t how = method >= 0 && method <= 3 ? static_cast<ormix_sampling_t>(method)
                                                            : ormix_sampling_t::FAST;
    if (!sid->ormix_configure_sampling(cycles_per_second, how, rate, passband, gain)) {
        log_warning(LOG_DEFAULT, "ormix: Out of spec, increase sampling rate or decrease maximum speed");
        return 0;
    }
    log_message(LOG_DEFAULT, "ormix: %s, filter %s, sampling rate %dHz - %s", model_text, filters ? "on" : "off",
                rate, method_text);
    return 1;
}

void glue_close(void *state)
{
    delete as_sid(state);
}

uint8_t glue_read(void *state, uint16_t reg)
{
    return as_sid(state)->ormix_reg_read(reg);
}

void glue_store(void *state, uint16_t reg, uint8_t value)
{
    as_sid(state)->ormix_reg_write(reg, value);
}

void glue_reset(void *state, uint32_t)
{
    as_sid(state)->ormix_reset();
}

int glue_calculate_samples(void *state, int16_t *buffer, int count, int interleave, int *delta_cycles)
{
    return as_sid(state)->ormix_generate(delta_cycles, buffer, count, interleave);
}

void glue_prevent_clk_overflow(void *, uint32_t)
{
}

char *glue_dump_state(void *)
{
    return lib_strdup("");
}

void glue_state_read(void *state, sid_snapshot_state_t *out)
{
    ormix_state_t st;
    as_sid(state)->ormix_save_state(&st);
    memcpy(out->registers, st.registers, 32);
    out->bus_value = static_cast<uint8_t>(st.bus_value);
    out->bus_value_ttl = st.bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        out->accumulator[i] = st.accumulator[i];
        out->shift_register[i] = st.shift_register[i];
        out->rate_counter[i] = static_cast<uint16_t>(st.rate_counter[i]);
        out->rate_counter_period[i] = static_cast<uint16_t>(st.rate_counter_period[i]);
        out->exponential_counter[i] = static_cast<uint16_t>(st.exponential_counter[i]);
        out->exponential_counter_period[i] = static_cast<uint16_t>(st.exponential_counter_period[i]);
        out->envelope_counter[i] = static_cast<uint8_t>(st.envelope_counter[i]);
        out->envelope_state[i] = static_cast<uint8_t>(st.envelope_state[i]);
        out->hold_zero[i] = st.hold_zero[i];
    }
}

void glue_state_write(void *state, const sid_snapshot_state_t *in)
{
    ormix_state_t st;
    as_sid(state)->ormix_state_init(&st);
    memcpy(st.registers, in->registers, 32);
    st.bus_value = in->bus_value;
    st.bus_value_ttl = in->bus_value_ttl;
    for (int i = 0; i < 3; i++) {
        st.accumulator[i] = in->accumulator[i];
        st.shift_register[i] = in->shift_register[i];
        st.rate_counter[i] = in->rate_counter[i];
        st.rate_counter_period[i] = in->rate_counter_period[i];   // 0: the engine's own
        st.exponential_counter[i] = in->exponential_counter[i];
        st.exponential_counter_period[i] = in->exponential_counter_period[i];
        st.envelope_counter[i] = in->envelope_counter[i];
        st.envelope_state[i] = in->envelope_state[i];
        st.hold_zero[i] = in->hold_zero[i];
    }
    as_sid(state)->ormix_load_state(&st);
}

const sid_engine_ops_t ormix_ops = {
    .open = glue_open,
    .init = glue_init,
    .close = glue_close,
    .read = glue_read,
    .store = glue_store,
    .reset = glue_reset,
    .calculate_samples = glue_calculate_samples,
    .prevent_clk_overflow = glue_prevent_clk_overflow,
    .dump_state = glue_dump_state,
    .state_read = glue_state_read,
    .state_write = glue_state_write,
};

} // namespace

const sid_engine_ops_t *ormix_engine_ops(void)
{
    return &ormix_ops;
}

const sid_engine_ops_t *sid_cycle_exact_engine_ops(void)
{
    return &ormix_ops;
}
