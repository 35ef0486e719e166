/*
 * standin_sound.cpp - Sound emulation: stand-ins until the sound expansions
 * are built.
 *
 * The DigiMAX, SFX Sound Expander and SFX Sound Sampler register no
 * settings and stay off: their I/O sides answer like an empty bus and
 * their sound sides add nothing; no chip object exists, so none is touched.
 */
#include <cstdint>

#include "sound/c64sound.h"
#include "sound/digimax.h"
#include "sound/sfx_soundexpander.h"
#include "sound/sfx_soundsampler.h"
#include "sound/sid.h"

// ---- I/O sides -------------------------------------------------------------

int digimax_resources_init(void)
{
    return 0;
}

int digimax_cmdline_options_init(void)
{
    return 0;
}

uint8_t digimax_read(uint16_t)
{
    return 0;
}

void digimax_store(uint16_t, uint8_t)
{
}

void digimax_userport_store(uint16_t, uint8_t)
{
}

int sfx_soundexpander_resources_init(void)
{
    return 0;
}

int sfx_soundexpander_cmdline_options_init(void)
{
    return 0;
}

uint8_t sfx_soundexpander_read_status(uint16_t)
{
    return 0;
}

uint8_t sfx_soundexpander_read_unused(uint16_t)
{
    return 255;
}

void sfx_soundexpander_store_register_select(uint16_t, uint8_t)
{
}

void sfx_soundexpander_store_data(uint16_t, uint8_t)
{
}

int sfx_soundsampler_resources_init(void)
{
    return 0;
}

int sfx_soundsampler_cmdline_options_init(void)
{
    return 0;
}

void sfx_soundsampler_store(uint16_t, uint8_t)
{
}

// ---- sound sides -----------------------------------------------------------

void digimax_sound_init(void *, int, int)
{
}

void digimax_sound_store(void *, uint16_t, uint8_t)
{
}

uint8_t digimax_sound_read(void *, uint16_t)
{
    return 0;
}

void digimax_sound_reset(void *, uint32_t)
{
}

void digimax_sound_mix(void *, int16_t *, int, int)
{
}

void sfx_soundsampler_sound_init(void *, int, int)
{
}

void sfx_soundsampler_sound_store(void *, uint16_t, uint8_t)
{
}

uint8_t sfx_soundsampler_sound_read(void *, uint16_t)
{
    return 0;
}

void sfx_soundsampler_sound_reset(void *, uint32_t)
{
}

void sfx_soundsampler_sound_mix(void *, int16_t *, int, int)
{
}

void sfx_soundexpander_sound_init(void *, int, int)
{
}

void sfx_soundexpander_sound_store(void *, uint16_t, uint8_t)
{
}

// The FM chip's odd port reads 255; without a chip nothing else answers.
uint8_t sfx_soundexpander_sound_read(void *, uint16_t)
{
    return 255;
}

void sfx_soundexpander_sound_reset(void *, uint32_t)
{
}

void sfx_soundexpander_sound_close(void *)
{
}

void sfx_soundexpander_sound_mix(void *, int16_t *, int, int)
{
}
