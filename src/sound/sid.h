/*
 * sid.h - the SID chip front end (one chip, or two with "SidStereo").
 */
#pragma once

#include <cstdint>
#include <cstddef>

struct snapshot_s;

#define SID_MODEL_NAMES_COUNT 20
extern const char *const sid_model_names[SID_MODEL_NAMES_COUNT];   // by "SidModel"

// The second SID's window as the I/O dispatch reads it.
typedef struct sid_stereo_window_s {
    int start;      // "SidStereoAddressStart", factory $DE00
    int end;        // start + 32
    int enabled;    // "SidStereo"
} sid_stereo_window_t;
extern sid_stereo_window_t sid_stereo_window;

// ---- engines ----------------------------------------------------------------

// The engine-independent SID state a snapshot carries.
typedef struct sid_snapshot_state_s {
    uint8_t registers[32];
    uint8_t bus_value;
    uint32_t bus_value_ttl;
    uint32_t accumulator[3];
    uint32_t shift_register[3];
    uint16_t rate_counter[3];
    uint16_t rate_counter_period[3];
    uint16_t exponential_counter[3];
    uint16_t exponential_counter_period[3];
    uint8_t envelope_counter[3];
    uint8_t envelope_state[3];
    uint8_t hold_zero[3];
} sid_snapshot_state_t;

// What a SID engine offers; every engine fills every slot. The state is the
// engine's own record, made by open.
typedef struct sid_engine_ops_s {
    // Copies the register image into a new state; NULL on failure.
    void *(*open)(const uint8_t *registers);
    // (Re)builds the tables for rate and clock with the SID settings; 1 ok.
    int (*init)(void *state, int rate, int cycles_per_second);
    void (*close)(void *state);
    uint8_t (*read)(void *state, uint16_t reg);
    void (*store)(void *state, uint16_t reg, uint8_t value);
    void (*reset)(void *state, uint32_t cpu_clk);
    // count frames at the interleave; a cycle-based engine consumes
    // *delta_cycles and leaves what it did not use. Frames written.
    int (*calculate_samples)(void *state, int16_t *buffer, int count, int interleave, int *delta_cycles);
    void (*prevent_clk_overflow)(void *state, uint32_t amount);
    char *(*dump_state)(void *state);   // allocated (lib_free)
    void (*state_read)(void *state, sid_snapshot_state_t *out);
    void (*state_write)(void *state, const sid_snapshot_state_t *in);
} sid_engine_ops_t;

enum : int {
    SID_ENGINE_FASTSID = 0,
    SID_ENGINE_CYCLE_EXACT = 1,
};
enum : int {
    SID_MODEL_6581 = 0,
    SID_MODEL_8580 = 1,
    SID_MODEL_8580D = 2,
    SID_MODEL_DTVSID = 4,
    SID_MODEL_DEFAULT = 99,
};

extern const sid_engine_ops_t fastsid_engine_ops;
// The cycle-exact engine's table (with none, the SID plays through FastSID).
const sid_engine_ops_t *sid_cycle_exact_engine_ops(void);

// Engine operations on the engine chosen at the last open.
void *sid_engine_open(int chip);
int sid_engine_init(void *state, int rate, int cycles_per_second);
void sid_engine_close(void *state);
uint8_t sid_engine_read(void *state, uint16_t reg);
void sid_engine_store(void *state, uint16_t reg, uint8_t value);
void sid_engine_reset(void *state, uint32_t cpu_clk);
int sid_engine_generate_samples(void *state, int16_t *buffer, int count, int interleave, int *delta_cycles);
void sid_engine_rebase_clock(void *state, uint32_t amount);
char *sid_engine_describe_state(void *state);
int sid_engine_is_cycle_based(void);
// 1 when the engine in use is FastSID (the sound expansions play only then).
int sid_engine_is_fastsid(void);
int sid_engine_channels(void);
void sid_state_read(int chip, sid_snapshot_state_t *out);
void sid_state_write(int chip, const sid_snapshot_state_t *in);
// The Sound setting's hook: chooses the register hooks.
void sid_set_sound_enabled(int enabled);
// 0 accepted, -1 refused.
int sid_set_engine_model(int engine, int model);
const uint8_t *sid_register_image(int chip);

// ---- CPU side -----------------------------------------------------------------

int sid_resources_init(void);
int sid_cmdline_options_init(void);

uint8_t sid_read(uint16_t addr);
void sid_store(uint16_t addr, uint8_t value);
uint8_t sid_read_chip(uint16_t addr, int chipno);
// A read for the monitor: the stored value of a write-only register, the
// chip's answer for the others, nothing a real read changes.
uint8_t sid_peek(uint16_t addr);
uint8_t sid_peek_chip(uint16_t addr, int chipno);
uint8_t sid_second_read(uint16_t addr);
void sid_second_store(uint16_t addr, uint8_t value);
void sid_reset(void);
void sid_set_machine_timing(unsigned int cycles_per_second);
int sid_snapshot_write(struct snapshot_s *s);
int sid_snapshot_read(struct snapshot_s *s);
