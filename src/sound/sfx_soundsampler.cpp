/*
 * sfx_soundsampler.cpp - the SFX Sound Sampler's 8-bit DAC: every store to
 * I/O-1 while it is on sets the DAC, heard only with FastSID.
 */
#include "sound/sfx_soundsampler.h"

#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64io.h"
#include "sound/c64sound.h"
#include "sound/sound.h"

namespace {

int enabled;
// The level being played. It changes only when the sound side's store, init or reset runs, so it
// can differ from io_byte.
uint8_t dac;        // sound side
uint8_t io_byte;    // the last byte stored through I/O-1

int set_enabled(int value, void *)
{
    return c64_sound_expansion_set_enabled(&enabled, value,
                                           "SFX Sound Sampler cannot be used with Ormix\nPlease switch SID Engine to FastSID");
}

const resource_int_t resources_int[] = {
    {"SFXSoundSampler", 0, RES_EVENT_STRICT, 0, &enabled, set_enabled, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-sfxss", SET_RESOURCE, 0, nullptr, nullptr, "SFXSoundSampler", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Enable the SFX Sound Sampler cartridge"},
    {"+sfxss", SET_RESOURCE, 0, nullptr, nullptr, "SFXSoundSampler", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Disable the SFX Sound Sampler cartridge"},
    CMDLINE_LIST_END
};

} // namespace

int sfx_soundsampler_resources_init(void)
{
    // Start from the table already registered and change one field, so entries set by other
    // expansions, such as the Sound Expander, survive. The table gets the address of the flag, so
    // later changes show without registering again.
    c64io_sound_expansions_t table = c64io_sound_expansions_current();
    table.sfx_soundsampler_enabled = &enabled;
    c64io_register_sound_expansions(&table);
    return resources_register_int(resources_int);
}

int sfx_soundsampler_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void sfx_soundsampler_store(uint16_t, uint8_t value)
{
    // Kept here at once, so a read gives the newest byte whether or not the DAC has taken it yet.
    io_byte = value;
    sound_chip_store(64, value, 0);
}

int sfx_soundsampler_sound_init(void *, int, int)
{
    // Only the DAC is cleared; io_byte lasts until a reset.
    dac = 0;
    return 1;
}

void sfx_soundsampler_sound_store(void *, uint16_t, uint8_t value)
{
    dac = value;
}

uint8_t sfx_soundsampler_sound_read(void *, uint16_t)
{
    return io_byte;
}

void sfx_soundsampler_sound_reset(void *, uint32_t)
{
    dac = 0;
    io_byte = 0;
}

void sfx_soundsampler_sound_mix(void *, int16_t *buffer, int count, int interleave)
{
    if (enabled) {
        // One level serves the whole block. The byte is scaled as an int without centring: 0 adds
        // level 0, 64 gives 16384.
        c64_sound_soft_mix_block(buffer, count, interleave, dac * 256);
    }
}
