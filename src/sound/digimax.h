/*
 * digimax.h - the DigiMAX DAC cartridge (or user-port DAC at $DD00).
 */
#pragma once

#include <cstdint>

int digimax_resources_init(void);
int digimax_cmdline_options_init(void);
uint8_t digimax_read(uint16_t addr);
void digimax_store(uint16_t addr, uint8_t value);
// Every CIA2 register write, before the CIA sees it.
void digimax_userport_store(uint16_t addr, uint8_t value);
