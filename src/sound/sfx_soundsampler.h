/*
 * sfx_soundsampler.h - the SFX Sound Sampler's DAC in I/O-1.
 */
#pragma once

#include <cstdint>

int sfx_soundsampler_resources_init(void);
int sfx_soundsampler_cmdline_options_init(void);
void sfx_soundsampler_store(uint16_t addr, uint8_t value);
