/*
 * c64sound.h - the computer's sound chips as the sound core sees them:
 * one object per output channel with a 128-offset register space, 0-31 the
 * SID, 32-63 DigiMAX, 64-95 the SFX Sound Sampler, 96-127 the SFX Sound
 * Expander.
 */
#pragma once

#include <cstdint>

void *c64_sound_machine_init(int chip);
int c64_sound_machine_open(void *state, int rate, int cycles_per_second);   // 1 ok
void c64_sound_machine_close(void *state);
uint8_t c64_sound_machine_read(void *state, uint16_t offset);
void c64_sound_machine_store(void *state, uint16_t offset, uint8_t value);
void c64_sound_machine_reset(void *state, uint32_t cpu_clk);
int c64_sound_machine_calculate_samples(void *state, int16_t *buffer, int count, int interleave,
                                        int *delta_cycles);
void c64_sound_machine_clk_overflow(void *state, uint32_t amount);
char *c64_sound_machine_dump_state(void *state);
int c64_sound_machine_cycle_based(void);
int c64_sound_machine_channels(void);
void c64_sound_machine_enable(int enabled);

// Sound sides of the expansions, called by the glue only; init gives 1 ok.
int digimax_sound_init(void *state, int rate, int cycles_per_second);
void digimax_sound_store(void *state, uint16_t reg, uint8_t value);
uint8_t digimax_sound_read(void *state, uint16_t reg);
void digimax_sound_reset(void *state, uint32_t cpu_clk);
void digimax_sound_mix(void *state, int16_t *buffer, int count, int interleave);
int sfx_soundsampler_sound_init(void *state, int rate, int cycles_per_second);
void sfx_soundsampler_sound_store(void *state, uint16_t reg, uint8_t value);
uint8_t sfx_soundsampler_sound_read(void *state, uint16_t reg);
void sfx_soundsampler_sound_reset(void *state, uint32_t cpu_clk);
void sfx_soundsampler_sound_mix(void *state, int16_t *buffer, int count, int interleave);
int sfx_soundexpander_sound_init(void *state, int rate, int cycles_per_second);
void sfx_soundexpander_sound_store(void *state, uint16_t reg, uint8_t value);
uint8_t sfx_soundexpander_sound_read(void *state, uint16_t reg);
void sfx_soundexpander_sound_reset(void *state, uint32_t cpu_clk);
void sfx_soundexpander_sound_close(void *state);
void sfx_soundexpander_sound_mix(void *state, int16_t *buffer, int count, int interleave);

// ---- shared by the expansions ---------------------------------------------------

// Mixes the contribution into every interleave-th of count samples so that
// two loud signals do not overflow: s + a less their product / 32768 when
// both have one sign, saturated to 16 bits.
int16_t c64_sound_soft_mix(int sample, int contribution);
void c64_sound_soft_mix_block(int16_t *buffer, int count, int interleave, int contribution);
// The on/off setter of an expansion: switching on while the cycle-exact
// engine is selected ("SidEngine" 1) tells the user the message and gives
// -1; else stores 0 or 1 and gives 0.
int c64_sound_expansion_set_enabled(int *enabled, int value, const char *message);
