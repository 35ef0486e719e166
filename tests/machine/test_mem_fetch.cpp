/*
 * test_mem_fetch.cpp - the fast-fetch rows: in every configuration, with
 * and without the expansions that patch the tables, the bytes the CPU
 * fetches through a page's base pointer up to its limit are the bytes the
 * page handlers read; and the limits of the plain machine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "cpu_lines.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "monitor/monitor.h"

namespace {

// Distinct bytes everywhere, so a fetch from the wrong memory shows.
void fill_patterns()
{
    for (int i = 0; i < C64_RAM_SIZE; i++) {
        c64mem_ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    for (int i = 0; i < C64_KERNAL_ROM_SIZE; i++) {
        c64mem_kernal_rom[i] = c64mem_kernal_trap_rom[i] = static_cast<uint8_t>(i * 3 + 1);
        c64mem_basic_rom[i] = static_cast<uint8_t>(i * 5 + 2);
    }
    for (int i = 0; i < C64_CHARGEN_ROM_SIZE; i++) {
        c64mem_chargen_rom[i] = static_cast<uint8_t>(i * 11 + 3);
    }
    for (int i = 0; i < CART_ROM_BANK_SIZE; i++) {
        cart_state.roml_banks[i] = static_cast<uint8_t>(i * 13 + 4);
        cart_state.romh_banks[i] = static_cast<uint8_t>(i * 17 + 5);
    }
}

struct expansion_case_t {
    const char *name;
    int plus60k, plus60k_base, plus256k, c64_256k, mmc64, cart_type;
};
const expansion_case_t expansion_cases[] = {
    { "plain", 0, 0xD100, 0, 0, 0, CARTRIDGE_NONE },
    { "PLUS60K at $D100", 1, 0xD100, 0, 0, 0, CARTRIDGE_NONE },
    { "PLUS60K at $D040", 1, 0xD040, 0, 0, 0, CARTRIDGE_NONE },
    { "PLUS256K", 0, 0xD100, 1, 0, 0, CARTRIDGE_NONE },
    { "256K", 0, 0xD100, 0, 1, 0, CARTRIDGE_NONE },
    { "MMC64", 0, 0xD100, 0, 0, 1, CARTRIDGE_NONE },
    { "Expert", 0, 0xD100, 0, 0, 0, CARTRIDGE_EXPERT },
};

void build(const expansion_case_t &e)
{
    ASSERT_EQ(cpu_lines::only(e.plus60k ? 0 : e.plus256k ? 1 : e.c64_256k ? 2 : -1), 0);
    plus60k_base = e.plus60k_base;     // read by the table build
    mmc64_enabled = e.mmc64;
    cart_state.type = e.cart_type;
    c64mem_initialize_memory();
}

void restore_plain()
{
    build(expansion_cases[0]);
}

class MemFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        mon_watch_flags.load = mon_watch_flags.store = 0;
        fill_patterns();
    }
    void TearDown() override { restore_plain(); }
};

// The invariant the CPU relies on: while PC < limit of PC's page, the
// three bytes at PC, PC+1, PC+2 come straight from base memory, and they
// equal what the page handlers would read.
TEST_F(MemFetch, FastFetchMatchesHandlersInEveryConfiguration)
{
    const c64mem_page_tables_t &t = c64mem_page_tables;
    for (const expansion_case_t &e : expansion_cases) {
        build(e);
        for (int cfg = 0; cfg < 32; cfg++) {
            // Pages whose 256 base bytes all equal their handler's reads,
            // worked out once per page.
            int same[257];
            for (int q = 0; q <= 256; q++) {
                same[q] = -1;
            }
            auto page_matches = [&](int q) {
                if (same[q] < 0) {
                    same[q] = 1;
                    for (int i = 0; i < 256 && t.base_tab[cfg][q] != nullptr; i++) {
                        const uint16_t addr = static_cast<uint16_t>(q * 256 + i);
                        if (t.base_tab[cfg][q][i] != t.read_tab[cfg][q](addr)) {
                            same[q] = 0;
                            break;
                        }
                    }
                    if (t.base_tab[cfg][q] == nullptr) {
                        same[q] = 0;
                    }
                }
                return same[q] == 1;
            };
            for (int page = 0; page <= 256; page++) {
                const int32_t limit = t.limit_tab[cfg][page];
                if (limit < 0) {
                    continue;
                }
                SCOPED_TRACE(std::string(e.name) + " config " + std::to_string(cfg) + " page " + std::to_string(page));
                ASSERT_NE(page, 0);
                ASSERT_NE(page, 256);
                ASSERT_NE(t.base_tab[cfg][page], nullptr);
                ASSERT_GE(limit, page * 256) << "a limit below its own page";
                ASSERT_LE(limit, 0xFFFD);
                const uintptr_t origin = reinterpret_cast<uintptr_t>(t.base_tab[cfg][page]);
                // Every page a fetch below the limit can reach (the last
                // byte is at limit + 1) continues the block's memory, and
                // its bytes are what its handler reads.
                for (int q = page; q <= (limit + 1) >> 8; q++) {
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(t.base_tab[cfg][q]), origin + (q - page) * 256)
                        << "block not contiguous at page " << q;
                    ASSERT_TRUE(page_matches(q)) << "fetched bytes differ from the handler's in page " << q;
                }
            }
        }
    }
}

TEST_F(MemFetch, PlainLimitsPerArea)
{
    restore_plain();
    // Rows for areas $01, $10, $80, $A0, $C0, $D0, $E0 (-1: none).
    const struct {
        int config;
        int32_t limits[7];
    } rows[] = {
        { 0, { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
        { 1, { 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xDFFD, 0xFFFD } },
        { 3, { 0x9FFD, 0x9FFD, 0x9FFD, 0xBFFD, 0xCFFD, 0xDFFD, 0xFFFD } },
        { 7, { 0x9FFD, 0x9FFD, 0x9FFD, 0xBFFD, 0xCFFD, -1, 0xFFFD } },
        { 10, { 0x9FFD, 0x9FFD, 0x9FFD, -1, 0xCFFD, 0xDFFD, 0xFFFD } },
        { 14, { 0x9FFD, 0x9FFD, 0x9FFD, -1, 0xCFFD, -1, 0xFFFD } },
        { 15, { 0x7FFD, 0x7FFD, -1, -1, 0xCFFD, -1, 0xFFFD } },
        { 19, { 0x0FFD, -1, -1, -1, -1, -1, -1 } },
        { 29, { 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, -1, 0xFFFD } },
        { 31, { 0x7FFD, 0x7FFD, -1, -1, 0xCFFD, -1, 0xFFFD } },
    };
    const int pages[7] = { 0x01, 0x10, 0x80, 0xA0, 0xC0, 0xD0, 0xE0 };
    const int last_pages[7] = { 0x0F, 0x7F, 0x9F, 0xBF, 0xCF, 0xDF, 0xFF };
    for (const auto &r : rows) {
        for (int a = 0; a < 7; a++) {
            EXPECT_EQ(c64mem_page_tables.limit_tab[r.config][pages[a]], r.limits[a])
                << "config " << r.config << " page " << pages[a];
            EXPECT_EQ(c64mem_page_tables.limit_tab[r.config][last_pages[a]], r.limits[a])
                << "config " << r.config << " page " << last_pages[a];
        }
    }
}

// With the RAM expansions on, the KERNAL still runs from its execution
// copy (where the traps are), and RAM below a patched area stops short.
TEST_F(MemFetch, ExpansionsKeepKernalFetchesAndCutRamBlocks)
{
    const c64mem_page_tables_t &t = c64mem_page_tables;
    for (const expansion_case_t &e : expansion_cases) {
        build(e);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(t.limit_tab[7][0xE0], 0xFFFD);
        EXPECT_EQ(t.base_tab[7][0xE0], c64mem_kernal_trap_rom);
    }
    build(expansion_cases[1]);   // PLUS60K: $1000-$FFFF is banked
    EXPECT_EQ(t.limit_tab[0][0x01], 0x0FFD);
    EXPECT_EQ(t.limit_tab[0][0x10], -1);
    build(expansion_cases[6]);   // Expert: ROML in configurations 8-15
    EXPECT_EQ(t.limit_tab[8][0x10], 0x7FFD);
    EXPECT_EQ(t.limit_tab[8][0x80], -1);
    EXPECT_EQ(t.limit_tab[0][0x10], 0xFFFD);
}

// A configuration change rewrites the CPU's fetch cells for the page it
// runs in, so it continues in the new configuration without a jump.
TEST_F(MemFetch, ConfigurationChangeRewritesFetchCells)
{
    restore_plain();
    uintptr_t bias = 1;
    int32_t limit = 0;
    c64mem_register_cpu_fetch_cells(&bias, &limit);
    const uint32_t saved_pc = maincpu_fetch_pc;
    maincpu_fetch_pc = 0xA123;
    c64mem_zero_page_store(0, 0x07);
    c64mem_zero_page_store(1, 0x07);
    // The byte at PC is at bias + PC.
    EXPECT_EQ(bias + 0xA123, reinterpret_cast<uintptr_t>(c64mem_basic_rom + 0x123));
    EXPECT_EQ(limit, 0xBFFD);
    c64mem_zero_page_store(1, 0x06);             // BASIC out: RAM below
    EXPECT_EQ(bias + 0xA123, reinterpret_cast<uintptr_t>(c64mem_ram + 0xA123));
    EXPECT_EQ(limit, 0xCFFD);
    maincpu_fetch_pc = 0xD000;
    c64mem_zero_page_store(1, 0x05);
    EXPECT_EQ(bias, 0u);
    EXPECT_EQ(limit, -1);
    c64mem_register_cpu_fetch_cells(nullptr, nullptr);
    maincpu_fetch_pc = saved_pc;
}

} // namespace
