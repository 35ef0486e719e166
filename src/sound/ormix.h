/*
 * ormix.h - the cycle-exact SID engine: a model of the 6581 and 8580
 * exact to the CPU cycle (three voices with oscillator, waveform
 * generator and envelope generator; the filter; the external output
 * stage) and the conversion of its cycle-rate output into samples. It is
 * clocked in runs of cycles between register accesses, sample points and
 * the chip's own events (envelope steps, hard sync), each run at once.
 *
 * The only object-oriented code of the system: plain classes, no virtual
 * operations. The sound core reaches it through `ormix_engine_ops`.
 * Everything below the engine class is public for the engine's tests.
 */
#pragma once

#include <cstdint>

#include "sound/sid.h"

enum class ormix_model_t : int { MOS6581 = 0, MOS8580 = 1 };

enum class ormix_sampling_t : int { FAST = 0, INTERPOLATE = 1, RESAMPLE = 2, RESAMPLE_FAST = 3 };

// The engine's own state record (the snapshot glue converts it).
struct ormix_state_t {
    uint8_t registers[32];
    uint32_t bus_value;
    uint32_t bus_value_ttl;
    uint32_t accumulator[3];
    uint32_t shift_register[3];
    uint32_t rate_counter[3];
    uint32_t rate_counter_period[3];
    uint32_t exponential_counter[3];
    uint32_t exponential_counter_period[3];
    uint32_t envelope_counter[3];
    uint32_t envelope_state[3];
    uint8_t hold_zero[3];
};

// Cycles between envelope steps for the 16 rate values (the 15-bit rate
// counter's compare values; decay and release share them).
extern const uint16_t ormix_rate_period[16];

// Combined waveforms: [tri|saw<<1|pulse<<2][12-bit sawtooth] with the pulse
// taken as high; built from the bit-line model in ormix.cpp.
const uint16_t *ormix_combined_waveform(ormix_model_t model, int selector);
// Filter cutoff in Hz for an 11-bit register value.
double ormix_cutoff_hz(ormix_model_t model, int fc);

class ormix_voice_t {
public:
    // Oscillator.
    uint32_t accumulator = 0;       // 24 bits
    uint32_t shift_register = 0x7FFFF8;   // 23-bit noise LFSR
    uint16_t freq = 0;
    uint16_t pw = 0;                 // 12 bits
    uint8_t control = 0;
    bool msb_rising = false;        // accumulator bit 23 went 0 -> 1 this cycle (sync source)
    // Envelope.
    uint32_t rate_counter = 0;       // 15 bits
    uint32_t rate_period = 9;
    uint32_t exp_counter = 0;
    uint32_t exp_period = 1;
    uint8_t envelope = 0;
    uint8_t env_state = 2;           // 0 attack, 1 decay/sustain, 2 release
    bool hold_zero = true;
    uint8_t attack = 0, decay = 0, sustain = 0, release = 0;
    ormix_model_t model = ormix_model_t::MOS6581;
    const uint16_t *combined = nullptr;   // the model's 8 combined-waveform tables, one after another

    static constexpr uint32_t NEVER = 0xFFFFFFFF;

    void set_model(ormix_model_t m);
    void write_control(uint8_t value);
    void write_attack_decay(uint8_t value);
    void write_sustain_release(uint8_t value);
    void reset();
    inline void clock_envelope();
    inline void clock_oscillator();
    // Cycles until the envelope's level next changes (1: in the next cycle),
    // or NEVER while it is frozen at zero or held at the sustain level.
    inline uint32_t envelope_change_in() const;
    // Cycles in which the level does not change: the counters only.
    inline void envelope_skip(uint32_t n);
    // Cycles until the accumulator's MSB next rises (1: in the next cycle).
    inline uint32_t msb_rise_in() const;
    // The noise LFSR's shifts while the accumulator ran from a0 to a1 (not wrapped).
    inline void noise_advance(uint32_t a0, uint32_t a1);
    // 12-bit waveform output; source is the voice that syncs and ring-modulates this one.
    inline uint32_t waveform(const ormix_voice_t &source) const;
    void set_exp_period();
};

class ormix_filter_t {
public:
    bool enabled = true;
    ormix_model_t model = ormix_model_t::MOS6581;
    uint16_t fc = 0;          // 11 bits
    uint8_t res = 0;          // 4 bits
    uint8_t routing = 0;      // voice 1-3 and external input through the filter
    uint8_t mode_vol = 0;     // register 0x18
    double clock_hz = 985248;
    // Single precision: the handheld has no floating-point unit to spare.
    float w = 0, damping = 1.4f;
    float lp = 0, bp = 0, hp = 0;

    void update();
    void reset();
    // One cycle: the voices' and the external input's outputs -> mixer output.
    inline float clock(const int32_t v[3], int32_t ext_in, float mixer_dc);
};

class ormix_external_filter_t {
public:
    static constexpr int MAX_RUN = 256;
    bool enabled = true;
    float a_lp = 0;
    double a_hp = 0;
    float lp = 0;
    double hp = 0;   // follows the DC, far below the low-pass's own scale
    // The high-pass's step over n cycles of constant input: 1 - (1 - a_hp)^n.
    double hp_gain[MAX_RUN + 1] = {};

    void configure(double clock_hz);
    void reset() { lp = 0, hp = 0; }
    inline float clock(float in);
};

class ormix_sid_t {
public:
    static constexpr int RING_SIZE = 16384;
    static constexpr int FIXP_SHIFT = 16;
    static constexpr int BUS_TTL = 0x4000;

    ormix_voice_t voice[3];
    ormix_filter_t filter;
    ormix_external_filter_t ext_filter;
    ormix_model_t model = ormix_model_t::MOS6581;
    uint8_t regs[32] = {};
    uint8_t bus_value = 0;
    uint32_t bus_value_ttl = 0;
    int32_t ext_in = 0;
    double clock_hz = 985248;
    ormix_sampling_t sampling = ormix_sampling_t::FAST;
    int32_t cycles_per_sample = 0;   // 16.16 fixed point
    int32_t sample_offset = 0;
    float prev_output = 0, output = 0;
    // Resampling.
    // Resampling in two stages: the cycles' values in ring, every
    // dec_factor-th of them low-passed by dec (dec_n taps) into ring2, and
    // the FIR over those.
    float *ring = nullptr;           // 2 * RING_SIZE: each value stored twice for straight convolution
    int ring_index = 0;
    float *dec = nullptr;
    int dec_n = 0, dec_factor = 1, dec_phase = 0;   // dec_phase: cycles since the last kept one
    float *ring2 = nullptr;          // 2 * RING_SIZE, as ring
    int ring2_index = 0;
    float *fir = nullptr;            // (fir_res + 1) phases of fir_n taps over ring2
    int fir_n = 0, fir_res = 0;

    ormix_sid_t();
    ~ormix_sid_t();
    ormix_sid_t(const ormix_sid_t &) = delete;
    ormix_sid_t &operator=(const ormix_sid_t &) = delete;

    void ormix_select_model(ormix_model_t m);
    void ormix_feed_input(int16_t value) { ext_in = value; }
    void ormix_filter_on(bool on) { filter.enabled = on; }
    void ormix_external_filter_on(bool on) { ext_filter.enabled = on; }
    // false (nothing changed) when the resampling FIR would not fit the ring.
    bool ormix_configure_sampling(double clock, ormix_sampling_t method, double sample_hz, double passband_hz,
                                  double filter_scale);
    void ormix_reset();
    uint8_t ormix_reg_read(int reg) const;
    void ormix_reg_write(int reg, uint8_t value);
    // Clocks at most *delta_cycles, writes up to count samples; the cycles
    // not used stay in *delta_cycles.
    int ormix_generate(int *delta_cycles, int16_t *buffer, int count, int interleave);
    void ormix_state_init(ormix_state_t *st) const;
    void ormix_save_state(ormix_state_t *st) const;
    void ormix_load_state(const ormix_state_t *st);
    // Cycles by which the resampled output lags the instants it is taken
    // for (the first stage's half length and one step).
    int resample_delay() const;

    // One cycle of the whole chip; output is its mixed result.
    inline void clock();
    // A sample to take during a run: after its cycle `at` (counted from 1),
    // `offset` (16.16) past the cycle before.
    struct sample_point_t {
        int at;
        int32_t offset;
    };
    // The cycles, in blocks, taking the samples at the points (in order);
    // output and prev_output are those of the last two cycles, and the
    // resampling ring gets every one.
    void run(int cycles, const sample_point_t *points = nullptr, int count = 0, int16_t *buffer = nullptr,
             int interleave = 1);
    int16_t sample_of(float v) const;

private:
    // Cycles (at most MAX_RUN) in which no envelope changes its level and no
    // oscillator is hard-synced, at once.
    void run_block(int n);
    // The sample of the point after cycle k of the block from the cycle's
    // output and the one before.
    void take_sample(int32_t offset, float prev, float cur, int k);
    // The resampling stages over the n cycles just put in the ring from ring_start.
    void decimate(int ring_start, int n);
    // The FIR at the sample instant after cycle k of the block.
    float convolve(int phase_fixp, bool interpolate_phases, int k) const;
    int block_dec_phase_ = 0, block_ring2_start_ = 0;

    // The run in progress: its sample points and where their samples go.
    const sample_point_t *points_ = nullptr;
    int points_left_ = 0;
    int run_pos_ = 0;
    int16_t *out_ = nullptr;
    int interleave_ = 1;
};

const sid_engine_ops_t *ormix_engine_ops(void);
