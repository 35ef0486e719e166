/*
 * test_vicii_outside_ram.cpp - the RAM expansions on the CPU's lines
 * (PLUS256K, 256K) store into their own RAM: where the chip shows that
 * RAM, a store in the middle of a bad line is seen by the matrix fetches
 * from the same column on as a store into the computer's RAM is; where it
 * does not, the chip goes on fetching what it showed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cartridge/expansions.h"
#include "machine/cpu_lines.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/vicii.h"

namespace {

using namespace vicii_test;

using store_fn = void (*)(uint16_t, uint8_t);

constexpr int BAD_LINE = 0x33;      // row 0 with vertical scroll 3
constexpr uint16_t MATRIX = 0x0400;

// Fills the row's 40 cells with 0xEE before the bad line's fetches (then
// runs switch_away), stores the cells at every cycle from 11 to 60 of the bad
// line with the cycle as value, and gives what the chip fetched.
// The CPU reaches the cells at cpu_base + their address in the chip's bank.
std::vector<uint8_t> fetched_row(store_fn store, const std::function<void()> &switch_away = nullptr,
                                 uint16_t cpu_base = 0)
{
    cpu_store(0xD018, 0x14, clk_at(5, 10));
    cpu_store(0xD011, 0x1B, clk_at(10, 20));
    idle_to(clk_at(BAD_LINE, 8));
    const int row = cpu_base + MATRIX + vicii.mem_counter;   // the cells this line fetches
    for (int i = 0; i < 40; i++) {
        store(static_cast<uint16_t>(row + i), 0xEE);
    }
    if (switch_away) {
        switch_away();
    }
    idle_to(clk_at(BAD_LINE, 10));
    for (int c = 11; c <= 60; c++) {
        maincpu_clk = clk_at(BAD_LINE, c) + 1;       // the write cycle is c
        for (int i = 0; i < 40; i++) {
            store(static_cast<uint16_t>(row + i), static_cast<uint8_t>(c));
        }
    }
    idle_to(clk_at(BAD_LINE, 62));
    return std::vector<uint8_t>(vicii.vbuf, vicii.vbuf + 40);
}

class OutsideRamTest : public VicTest {
protected:
    void TearDown() override
    {
        cpu_lines::only(-1);
        VicTest::TearDown();
    }
};

TEST_F(OutsideRamTest, ShownStoresAreFetchedFromTheSameColumnAsComputerRamStores)
{
    const std::vector<uint8_t> plain = fetched_row(vicii_ram_store);
    // The fetches spread over the line: the first column saw an earlier
    // store than the last.
    ASSERT_LT(plain[0], plain[39]);
    ASSERT_NE(plain[0], 0xEE);

    struct {
        const char *name;
        int which;
        store_fn store;
        std::function<void()> setup;
        uint16_t cpu_base;
    } const cases[] = {
        { "PLUS256K $0000-$0FFF", 1, plus256k_low_ram_store, [] {}, 0 },   // bank 0 for the CPU and the chip
        { "PLUS256K bank 1 for both", 1, plus256k_low_ram_store, [] { plus256k_register_store(0xD100, 0x05); },
          0 },
        { "256K segment 0", 2, c64_256k_seg0_store, [] {}, 0 },             // block 12 for both
        // Segment 1 on the block the chip shows in its bank 0.
        { "256K segment 1 on block 12", 2, c64_256k_seg1_store, [] { c64_256k_io_store(0, 0xCD); }, 0x4000 },
    };
    for (const auto &c : cases) {
        chip_reset();                                 // the chip back on the computer's RAM
        ASSERT_EQ(cpu_lines::only(-1), 0);
        ASSERT_EQ(cpu_lines::only(c.which), 0) << c.name;
        c.setup();
        EXPECT_EQ(fetched_row(c.store, nullptr, c.cpu_base), plain) << c.name;
    }
}

TEST_F(OutsideRamTest, StoresOutOfTheChipsSightLeaveWhatItFetches)
{
    struct {
        const char *name;
        int which;
        store_fn store;
        std::function<void()> away;
        uint8_t (*read)(uint16_t);
    } const cases[] = {
        { "PLUS256K low bank 1", 1, plus256k_low_ram_store, [] { plus256k_register_store(0xD100, 0x01); },
          plus256k_low_ram_read },
        { "256K segment 0 on block 1", 2, c64_256k_seg0_store, [] { c64_256k_io_store(0, 0xD1); },
          c64_256k_seg0_read },
    };
    for (const auto &c : cases) {
        chip_reset();                                 // the chip back on the computer's RAM
        ASSERT_EQ(cpu_lines::only(-1), 0);
        ASSERT_EQ(cpu_lines::only(c.which), 0) << c.name;
        EXPECT_EQ(fetched_row(c.store, c.away), std::vector<uint8_t>(40, 0xEE)) << c.name;
        EXPECT_EQ(c.read(static_cast<uint16_t>(MATRIX + vicii.mem_counter + 39)), 60) << c.name;
    }
}

} // namespace
