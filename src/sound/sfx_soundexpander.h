/*
 * sfx_soundexpander.h - the SFX Sound Expander's FM chip in I/O-2.
 */
#pragma once

#include <cstdint>

int sfx_soundexpander_resources_init(void);
int sfx_soundexpander_cmdline_options_init(void);
uint8_t sfx_soundexpander_read_status(uint16_t addr);
uint8_t sfx_soundexpander_read_unused(uint16_t addr);
void sfx_soundexpander_store_register_select(uint16_t addr, uint8_t value);
void sfx_soundexpander_store_data(uint16_t addr, uint8_t value);
