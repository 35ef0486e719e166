/*
 * c64sound.cpp - the computer's sound sources behind one register space
 * per output channel: 0-31 the SID, 32-63 DigiMAX, 64-95 the SFX Sound
 * Sampler, 96-127 the SFX Sound Expander. The set of sources is fixed.
 */
#include "sound/c64sound.h"

#include "core/resources.h"
#include "frontend/ui.h"
#include "sound/sid.h"

// Forwards each sound core call to the SID engine and, where they take part, to the three
// expansions. The engine allocates the state behind the opaque pointer; this layer hands that
// pointer to every source and keeps no data of its own. Reads and stores pick one source by
// offset, while open and reset visit them all.
void *c64_sound_machine_init(int chip)
{
    return sid_engine_open(chip);
}

int c64_sound_machine_open(void *state, int rate, int cycles_per_second)
{
    // An expansion that cannot make its sound fails the open like the SID.
    int ok = digimax_sound_init(state, rate, cycles_per_second);
    // The &= does not short-circuit, so every source is initialised even after an earlier one has
    // failed.
    ok &= sfx_soundexpander_sound_init(state, rate, cycles_per_second);
    ok &= sfx_soundsampler_sound_init(state, rate, cycles_per_second);
    int sid_ok = sid_engine_init(state, rate, cycles_per_second);
    return ok ? sid_ok : 0;
}

void c64_sound_machine_close(void *state)
{
    // The expander goes first because FastSID's close frees the state that both calls receive.
    sfx_soundexpander_sound_close(state);
    sid_engine_close(state);
}

uint8_t c64_sound_machine_read(void *state, uint16_t offset)
{
    // Each source sees its registers from 0: offset 70 becomes sampler register 6.
    if (offset >= 32 && offset <= 63) {
        return digimax_sound_read(state, static_cast<uint16_t>(offset - 32));
    }
    if (offset >= 64 && offset <= 95) {
        return sfx_soundsampler_sound_read(state, static_cast<uint16_t>(offset - 64));
    }
    if (offset >= 96 && offset <= 127) {
        return sfx_soundexpander_sound_read(state, static_cast<uint16_t>(offset - 96));
    }
    return sid_engine_read(state, offset);
}

void c64_sound_machine_store(void *state, uint16_t offset, uint8_t value)
{
    if (offset >= 32 && offset <= 63) {
        digimax_sound_store(state, static_cast<uint16_t>(offset - 32), value);
    } else if (offset >= 64 && offset <= 95) {
        sfx_soundsampler_sound_store(state, static_cast<uint16_t>(offset - 64), value);
    } else if (offset >= 96 && offset <= 127) {
        sfx_soundexpander_sound_store(state, static_cast<uint16_t>(offset - 96), value);
    } else {
        sid_engine_store(state, offset, value);
    }
}

void c64_sound_machine_reset(void *state, uint32_t cpu_clk)
{
    digimax_sound_reset(state, cpu_clk);
    sfx_soundexpander_sound_reset(state, cpu_clk);
    sfx_soundsampler_sound_reset(state, cpu_clk);
    sid_engine_reset(state, cpu_clk);
}

int c64_sound_machine_calculate_samples(void *state, int16_t *buffer, int count, int interleave,
                                        int *delta_cycles)
{
    // The SID must run first: FastSID assigns its samples to the buffer, and the expansions then
    // mix into them in place.
    int made = sid_engine_generate_samples(state, buffer, count, interleave, delta_cycles);
    // The expansions play only with FastSID.
    if (sid_engine_is_fastsid()) {
        digimax_sound_mix(state, buffer, count, interleave);
        sfx_soundexpander_sound_mix(state, buffer, count, interleave);
        sfx_soundsampler_sound_mix(state, buffer, count, interleave);
    }
    return made;
}

void c64_sound_machine_clk_overflow(void *state, uint32_t amount)
{
    // FastSID remembers the clock of its last store, so that has to move back with the CPU clock
    // or the bus value's decay would be misjudged.
    sid_engine_rebase_clock(state, amount);
}

char *c64_sound_machine_dump_state(void *state)
{
    return sid_engine_describe_state(state);
}

int c64_sound_machine_cycle_based(void)
{
    return sid_engine_is_cycle_based();
}

int c64_sound_machine_channels(void)
{
    return sid_engine_channels();
}

void c64_sound_machine_enable(int enabled)
{
    sid_set_sound_enabled(enabled);
}

int16_t c64_sound_soft_mix(int sample, int contribution)
{
    const int64_t s = sample;
    const int64_t a = contribution;
    int64_t r;
    if (s == 0) {
        r = a;
    } else if (a == 0) {
        r = s;
    } else if (s > 0 && a > 0) {
        // Two samples of 16384 give 32768 - 8192 = 24576.
        r = a + s - (a * s) / 32768;
    } else if (s < 0 && a < 0) {
        // The product of two negatives is positive, so adding it pulls the sum towards zero.
        r = a + s + (a * s) / 32768;
    } else {
        r = a + s;
    }
    // Still needed, as DigiMAX can contribute 4 * 255 * 64 = 65280, which passes through whole
    // when the sample is 0.
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

void c64_sound_soft_mix_block(int16_t *buffer, int count, int interleave, int contribution)
{
    for (int i = 0; i < count; i++) {
        buffer[i * interleave] = c64_sound_soft_mix(buffer[i * interleave], contribution);
    }
}

int c64_sound_expansion_set_enabled(int *enabled, int value, const char *message)
{
    value = value ? 1 : 0;
    int engine = SID_ENGINE_FASTSID;
    // Switching off, or on again when already on, skips the engine check. A refusal leaves the
    // stored setting unchanged.
    if (value && !*enabled && resources_get_int("SidEngine", &engine) == 0 && engine == SID_ENGINE_CYCLE_EXACT) {
        ui_error("%s", message);
        return -1;
    }
    *enabled = value;
    return 0;
}
