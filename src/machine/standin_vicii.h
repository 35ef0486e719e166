/*
 * standin_vicii.h - the VIC-II entry points the memory map calls, until the
 * VIC-II chip is built (its own header then declares them and this one
 * goes, together with standin_vicii.cpp).
 */
#pragma once

#include <cstdint>

uint8_t vicii_read(uint16_t addr);                 // register read, $D000-$D3FF
void vicii_store(uint16_t addr, uint8_t value);    // register write
uint8_t vicii_peek(uint16_t addr);                 // register read without side effects
uint8_t vicii_phi1_byte(void);                     // the byte the chip fetches in this cycle
uint8_t vicii_read_phi1(void);                     // the same after catching up to now

// CPU stores into RAM the chip can see (the 16K of its bank).
void vicii_ram_store(uint16_t addr, uint8_t value);
void vicii_ram_store_page_39(uint16_t addr, uint8_t value);
void vicii_ram_store_page_3f(uint16_t addr, uint8_t value);

void vicii_set_vbank(int bank);                    // 0-3, from CIA2 port A
void vicii_set_ram_base(uint8_t *base);            // memory expansions' view switch
// The chip sees the character ROM where (address & mask) == value.
void vicii_set_chargen_addr_options(uint16_t mask, uint16_t value);
