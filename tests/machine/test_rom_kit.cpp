/*
 * test_rom_kit.cpp - our own test ROM kit (tests/fixtures/testkernal.asm,
 * testbasic.asm, testchargen.asm): sizes and checksums the ROM loader
 * accepts, the trap sites the serial and tape traps check, the character
 * set's layout, and the KERNAL's reset routine run on the memory map.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/util.h"
#include "machine/c64mem.h"
#include "machine/c64rom.h"
#include "monitor/monitor.h"
#include "test_mem_cpu.h"

namespace {

void load_kit()
{
    ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testkernal.bin", c64mem_kernal_rom, C64_KERNAL_ROM_SIZE, 0), 0);
    ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testbasic.bin", c64mem_basic_rom, C64_BASIC_ROM_SIZE, 0), 0);
    ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testchargen.bin", c64mem_chargen_rom, C64_CHARGEN_ROM_SIZE, 0), 0);
    memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
}

TEST(RomKit, ImagesPassTheRomChecks)
{
    load_kit();
    EXPECT_EQ(c64rom_checksum(c64mem_basic_rom, C64_BASIC_ROM_SIZE), 15702);
    const uint8_t revision = c64mem_rom_read(0xFF80);
    for (uint8_t known : { 0, 3, 67, 100 }) {
        EXPECT_NE(revision, known) << "a known revision would be checked against the maker's sums";
    }
}

TEST(RomKit, TrapSitesHoldTheCheckBytes)
{
    load_kit();
    const struct {
        uint16_t address;
        uint8_t check[3];
    } sites[] = {
        { 0xF72F, { 0x20, 0x41, 0xF8 } }, { 0xF8A1, { 0x20, 0xBD, 0xFC } }, { 0xED24, { 0x20, 0x97, 0xEE } },
        { 0xED37, { 0x20, 0x8E, 0xEE } }, { 0xED41, { 0x20, 0x97, 0xEE } }, { 0xEE14, { 0xA9, 0x00, 0x85 } },
        { 0xEEA9, { 0xAD, 0x00, 0xDD } },
    };
    for (const auto &s : sites) {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(c64mem_trap_rom_read(static_cast<uint16_t>(s.address + i)), s.check[i]) << s.address;
        }
    }
    // Every routine they call or resume at returns.
    for (uint16_t rts : { 0xEDAB, 0xEE8E, 0xEE97, 0xF732, 0xF841, 0xFC93, 0xFCBD }) {
        EXPECT_EQ(c64mem_rom_read(rts), 0x60) << rts;
    }
}

TEST(RomKit, CharacterSetInScreenCodeOrder)
{
    load_kit();
    const uint8_t letter_a[8] = { 0x18, 0x3C, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00 };
    EXPECT_EQ(memcmp(c64mem_chargen_rom + 1 * 8, letter_a, 8), 0);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(c64mem_chargen_rom[0x20 * 8 + i], 0x00);                           // space
        EXPECT_EQ(c64mem_chargen_rom[0x81 * 8 + i], letter_a[i] ^ 0xFF);             // reverse A
        EXPECT_EQ(c64mem_chargen_rom[0x800 + 1 * 8 + i], letter_a[i]);               // second half
    }
    // Every glyph of the font differs from every other.
    for (int a = 0; a < 64; a++) {
        for (int b = a + 1; b < 64; b++) {
            EXPECT_NE(memcmp(c64mem_chargen_rom + a * 8, c64mem_chargen_rom + b * 8, 8), 0) << a << " " << b;
        }
    }
}

// The chips as plain registers: the test is about what the routine
// writes, not about how the chips take it.
uint8_t cia_regs[2][16];
uint8_t cia_read(uint16_t addr) { return cia_regs[(addr >> 8) & 1][addr & 15]; }
void cia_store(uint16_t addr, uint8_t value) { cia_regs[(addr >> 8) & 1][addr & 15] = value; }
uint8_t vic_regs[64];
uint8_t vic_read(uint16_t addr) { return vic_regs[addr & 63]; }
void vic_store(uint16_t addr, uint8_t value) { vic_regs[addr & 63] = value; }

TEST(RomKit, ResetShowsThePrompt)
{
    load_kit();
    mon_watch_flags.load = mon_watch_flags.store = 0;
    c64mem_set_vbank(0);
    c64mem_initialize_memory();
    memset(c64mem_ram, 0xAA, C64_RAM_SIZE);
    for (int page = 0xD0; page <= 0xDD; page++) {
        const bool cia = page >= 0xDC, vic = page <= 0xD3;
        if (!cia && !vic) {
            continue;
        }
        c64mem_page_tables.read_tab[7][page] = cia ? cia_read : vic_read;
        for (int bank = 0; bank < 4; bank++) {
            c64mem_page_tables.store_tab[bank][7][page] = cia ? cia_store : vic_store;
        }
    }
    mem_cpu_t cpu;
    mem_cpu_open(&cpu);
    cpu.stop_on_loop = true;
    cpu.max_instructions = 100000;
    const uint16_t reset = static_cast<uint16_t>(c64mem_read(0xFFFC) | (c64mem_read(0xFFFD) << 8));
    mem_cpu_run(&cpu, reset);
    mem_cpu_close(&cpu);
    EXPECT_EQ(cpu.jams, 0);
    EXPECT_LT(cpu.instructions, 100000u) << "the reset routine never reached its idle loop";
    EXPECT_EQ(c64mem_config, 7);
    const uint8_t ready[] = { 0x12, 0x05, 0x01, 0x04, 0x19, 0x2E };   // "READY." in screen codes
    EXPECT_EQ(memcmp(c64mem_ram + 0x0400, ready, sizeof ready), 0);
    for (int i = sizeof ready; i < 1000; i++) {
        ASSERT_EQ(c64mem_ram[0x0400 + i], 0x20) << i;
    }
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(c64mem_color_ram[i], 0x0E) << i;
    }
    EXPECT_EQ(vic_regs[0x20], 0x0E);
    EXPECT_EQ(vic_regs[0x21], 0x06);
    EXPECT_EQ(vic_regs[0x18], 0x15);
    EXPECT_EQ(vic_regs[0x11], 0x1B);
    EXPECT_EQ(cia_regs[0][0x0E] & 0x01, 0x01);    // timer A started
    c64mem_initialize_memory();
}

} // namespace
