/*
 * standin_vicii.cpp - VIC-II: stand-in until the video chip is built.
 *
 * No raster, no fetches: register reads and writes go to a plain 64-byte
 * file (mirrored through $D000-$D3FF), the bus byte in the first clock
 * phase is the byte at $3FFF of the current VIC bank (what the real chip
 * shows in idle cycles), and RAM stores go straight into the computer's
 * RAM. The VIC-II's real functions replace these one by one.
 */
#include "machine/standin_vicii.h"

#include "machine/mem.h"

namespace {

uint8_t regs[64];
int vbank;
uint8_t *ram_base = c64mem_ram;

} // namespace

uint8_t vicii_read(uint16_t addr)
{
    return regs[addr & 0x3F];
}

void vicii_store(uint16_t addr, uint8_t value)
{
    regs[addr & 0x3F] = value;
}

uint8_t vicii_peek(uint16_t addr)
{
    return regs[addr & 0x3F];
}

uint8_t vicii_phi1_byte(void)
{
    return ram_base[vbank * 0x4000 + 0x3FFF];
}

uint8_t vicii_read_phi1(void)
{
    return vicii_phi1_byte();
}

void vicii_ram_store(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr] = value;
}

void vicii_ram_store_page_39(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr] = value;
}

void vicii_ram_store_page_3f(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr] = value;
}

void vicii_set_vbank(int bank)
{
    vbank = bank & 3;
}

void vicii_set_ram_base(uint8_t *base)
{
    ram_base = base != nullptr ? base : c64mem_ram;
}

void vicii_set_chargen_addr_options(uint16_t mask, uint16_t value)
{
    (void)mask;
    (void)value;
}
