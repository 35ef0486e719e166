// VIC-II bus use: bad lines and sprite DMA take exactly their cycles from
// the CPU, from the cycles the chip's timing gives, never during the CPU's
// write cycles; the sprite fetch grouping; a $D011 write that makes the
// current line bad.
#include <gtest/gtest.h>

#include <vector>

#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

using namespace vicii_test;

namespace {

// Display on (DEN), 25 rows, the given vertical scroll; written before the
// frame's line 48 so that bad lines are allowed.
void display_on(int yscroll)
{
    cpu_store(0xD011, static_cast<uint8_t>(0x18 | yscroll), clk_at(10, 20));
}


std::vector<steal_t> bad_lines_of_frame(int yscroll)
{
    std::vector<steal_t> out;
    for (int line = 48; line <= 247; line++) {
        if ((line & 7) == yscroll) {
            out.push_back({clk_at(line, 11), 43});
        }
    }
    return out;
}

} // namespace

// A frame with the display on: each line from 48 to 247 whose low three
// bits equal the vertical scroll steals 43 cycles from cycle 11 on.
TEST_F(VicTest, BadLinesStealFortyThreeCyclesAtCycleEleven)
{
    for (int y : {0, 3, 7}) {
        SCOPED_TRACE(y);
        chip_reset();
        display_on(y);
        take_steals();
        idle_to(clk_at(300, 0));
        const auto steals = take_steals();
        const auto expect = bad_lines_of_frame(y);
        ASSERT_EQ(steals.size(), expect.size());
        for (size_t i = 0; i < steals.size(); i++) {
            EXPECT_EQ(steals[i].start, expect[i].start) << i;
            EXPECT_EQ(steals[i].num, expect[i].num) << i;
        }
    }
}

// With the display off at line 48 the whole frame has no bad line, even if
// it is switched on afterwards.
TEST_F(VicTest, DisplayOffAtLineFortyEightMeansNoBadLines)
{
    cpu_store(0xD011, 0x0B, clk_at(10, 20));
    cpu_store(0xD011, 0x1B, clk_at(49, 20));
    take_steals();
    idle_to(clk_at(300, 0));
    EXPECT_TRUE(take_steals().empty());
    // The next frame has them again.
    idle_to(19656 + clk_at(60, 0));
    const auto steals = take_steals();
    ASSERT_FALSE(steals.empty());
    EXPECT_EQ(steals[0].start, 19656 + clk_at(51, 11));
}

// The fetch alarm runs late after an instruction that ends with write
// cycles: the cycles that fall on them are not stolen, the steal begins
// after them.
TEST_F(VicTest, StealAfterWriteCyclesOfTheLastInstruction)
{
    struct {
        int opcode;
        int late;            // cycles the alarm runs after its clock
        uint32_t sub;        // cycles the steal begins later
    } cases[] = {
        {0xEA, 1, 0}, {0xEA, 3, 0},                // no write cycles
        {0x8D, 1, 1}, {0x8D, 2, 0},                // STA abs: one write cycle at clk - 1
        {0xEE, 1, 1}, {0xEE, 2, 2}, {0xEE, 3, 0},  // INC abs: two
        {0x20, 1, 0}, {0x20, 2, 1}, {0x20, 3, 2}, {0x20, 4, 0},   // JSR: pushes at clk - 3, clk - 2
        {0x00, 2, 0}, {0x00, 3, 1}, {0x00, 4, 2}, {0x00, 5, 3}, {0x00, 6, 0},  // BRK: clk - 5 to clk - 3
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " late " << c.late);
        chip_reset();
        display_on(3);
        const uint32_t fetch = clk_at(51, 11);
        idle_to(fetch - 1);
        ASSERT_EQ(vicii.fetch_clk, fetch);
        take_steals();

        // The instruction ended at fetch + late; the loop runs the alarm now.
        maincpu_clk = fetch + static_cast<uint32_t>(c.late);
        last_opcode_info = static_cast<uint32_t>(c.opcode);
        maincpu_int_status->num_dma_per_opcode = 0;
        while (alarm_context_dispatch_one(maincpu_alarm_context, maincpu_clk)) {
        }
        const auto steals = take_steals();
        ASSERT_EQ(steals.size(), 1u);
        EXPECT_EQ(steals[0].start, fetch + c.sub);
        EXPECT_EQ(steals[0].num, 43 - c.sub);
        EXPECT_EQ(maincpu_clk, fetch + static_cast<uint32_t>(c.late) + 43 - c.sub);
    }
}

// The grouping of sprite fetches, against the bus the chip drives: sprite
// n needs the bus from 3 cycles before its two fetch cycles, i.e. cycles
// 2n to 2n + 4 after the check; overlapping or touching needs make one
// steal.
TEST(VicSpriteFetchTable, GroupsAreTheBusRunsOfTheSpritesWithDma)
{
    for (int mask = 0; mask < 256; mask++) {
        bool busy[32] = {};
        for (int n = 0; n < 8; n++) {
            if (mask & (1 << n)) {
                for (int c = 2 * n; c < 2 * n + 5; c++) {
                    busy[c] = true;
                }
            }
        }
        std::vector<vicii_sprite_fetch_t> runs;
        for (int c = 0; c < 32; c++) {
            if (busy[c] && (c == 0 || !busy[c - 1])) {
                int e = c;
                while (e < 32 && busy[e]) {
                    e++;
                }
                int first = c / 2;
                int last = (e - 5) / 2;
                runs.push_back({c, e - c, first, last});
            }
        }
        const auto &tab = vicii_sprite_fetch_tab[static_cast<size_t>(mask)];
        size_t i = 0;
        for (; i < runs.size(); i++) {
            ASSERT_LT(i, 3u) << mask;
            EXPECT_EQ(tab[i].cycle, runs[i].cycle) << mask;
            EXPECT_EQ(tab[i].num, runs[i].num) << mask;
            EXPECT_EQ(tab[i].first, runs[i].first) << mask;
            EXPECT_EQ(tab[i].last, runs[i].last) << mask;
        }
        EXPECT_EQ(tab[i].cycle, -1) << mask;
    }
}

// Sprite DMA on one line, by mask: each group takes its cycles at the
// check cycle plus twice its first sprite.
TEST_F(VicTest, SpriteDmaStealsItsGroupsAtTheirCycles)
{
    struct {
        int standard;
        int mask;
        std::vector<steal_t> expect;   // relative to the check cycle of line 100
    } cases[] = {
        {PAL, 0x01, {{0, 5}}},
        {PAL, 0x05, {{0, 9}}},
        {PAL, 0x09, {{0, 5}, {6, 5}}},
        {PAL, 0x81, {{0, 5}, {14, 5}}},
        {PAL, 0xFF, {{0, 19}}},
        {PAL, 0x49, {{0, 5}, {6, 5}, {12, 5}}},
        {NTSC, 0x81, {{0, 5}, {14, 5}}},
        {NTSC_OLD, 0x06, {{2, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << " mask " << c.mask);
        chip_reset(c.standard);
        const int check_cycle = c.standard == NTSC ? 55 : 54;
        ASSERT_EQ(vicii.sprite_fetch_cycle, check_cycle);
        for (int n = 0; n < 8; n++) {
            cpu_store(static_cast<uint16_t>(0xD001 + 2 * n), 100, clk_at(20, 10 + 4 * n));
        }
        cpu_store(0xD015, static_cast<uint8_t>(c.mask), clk_at(30, 10));
        idle_to(clk_at(99, 0));
        take_steals();
        idle_to(clk_at(100, 62) + 10);
        const auto steals = take_steals();
        ASSERT_EQ(steals.size(), c.expect.size());
        for (size_t i = 0; i < steals.size(); i++) {
            EXPECT_EQ(steals[i].start, clk_at(100, check_cycle) + c.expect[i].start) << i;
            EXPECT_EQ(steals[i].num, c.expect[i].num) << i;
        }
    }
}

// A sprite whose Y equals the line starts DMA at that line's check and
// fetches 21 lines (42 with Y expansion), then stops.
TEST_F(VicTest, SpriteDmaLastsTwentyOneLines)
{
    for (int expanded : {0, 1}) {
        SCOPED_TRACE(expanded);
        chip_reset();
        cpu_store(0xD001, 100, clk_at(20, 10));
        cpu_store(0xD017, static_cast<uint8_t>(expanded), clk_at(20, 20));
        cpu_store(0xD015, 0x01, clk_at(20, 30));
        take_steals();
        idle_to(clk_at(200, 0));
        const auto steals = take_steals();
        const int lines = expanded ? 42 : 21;
        ASSERT_EQ(steals.size(), static_cast<size_t>(lines));
        for (int i = 0; i < lines; i++) {
            EXPECT_EQ(steals[static_cast<size_t>(i)].start, clk_at(100 + i, 54));
            EXPECT_EQ(steals[static_cast<size_t>(i)].num, 5u);
        }
        EXPECT_EQ(vicii.raster.sprite_status->sprites[0].dma, 0);
        EXPECT_EQ(vicii.raster.sprite_status->sprites[0].memptr, 63);
    }
}

// The data a sprite fetch reads: pointer from the end of the video matrix,
// three bytes per line from the sprite's block.
TEST_F(VicTest, SpriteFetchReadsPointerAndDataBytes)
{
    // Video matrix at $0400 ($D018 = $14), sprite 2's pointer $0400 + $3FA.
    cpu_store(0xD018, 0x14, clk_at(5, 10));
    c64mem_ram[0x07FA] = 0x80;                      // block at $2000
    for (int i = 0; i < 63; i++) {
        c64mem_ram[0x2000 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    cpu_store(0xD005, 100, clk_at(20, 10));
    cpu_store(0xD015, 0x04, clk_at(20, 20));
    idle_to(clk_at(100, 62));
    const raster_sprite_status_t *ss = vicii.raster.sprite_status;
    EXPECT_EQ(ss->sprite_data[2], 0xA0A1A2u);
    idle_to(clk_at(101, 62));
    EXPECT_EQ(ss->sprite_data[2], 0xA3A4A5u);
    EXPECT_EQ(ss->new_sprite_data[2], 0xA0A1A2u) << "the previous line's data is drawn now";
}

// A $D011 write that makes the current line bad.
TEST_F(VicTest, LineTurnedBadByAWrite)
{
    struct {
        int cycle;                // the cycle the write handler sees
        uint32_t steal;           // cycles taken at once
        int empty_columns;
        int idle_off_next_line;
    } cases[] = {
        {11, 43, 0, 0},
        {12, 42, 1, 0},
        {13, 41, 2, 0},
        {30, 24, 3, 0},
        {53, 1, 1, 0},
        {55, 0, 0, 0},
        {60, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycle);
        chip_reset();
        for (int i = 0; i < 1024; i++) {
            c64mem_ram[0x0400 + i] = static_cast<uint8_t>(i * 7);
        }
        cpu_store(0xD018, 0x14, clk_at(5, 10));
        display_on(0);
        const int line = 60;   // 60 & 7 = 4: not bad with scroll 0
        idle_to(clk_at(line, 0));
        take_steals();
        const uint32_t write_clk = clk_at(line, c.cycle - 1);
        cpu_store(0xD011, 0x1C, write_clk);
        const auto steals = take_steals();
        if (c.steal == 0) {
            EXPECT_TRUE(steals.empty());
        } else {
            ASSERT_EQ(steals.size(), 1u);
            EXPECT_EQ(steals[0].start, write_clk + 1);
            EXPECT_EQ(steals[0].num, c.steal);
        }
        EXPECT_EQ(vicii.idle_off_next_line, c.idle_off_next_line);
        if (c.steal != 0) {
            const int first = c.cycle < 14 ? 0 : c.cycle - 14;
            for (int k = first; k < first + c.empty_columns; k++) {
                EXPECT_EQ(vicii.vbuf[k], 0xFF) << k;
            }
            const int k = first + c.empty_columns;
            if (k < 40) {
                EXPECT_EQ(vicii.vbuf[k], c64mem_ram[0x0400 + ((vicii.mem_counter + k) & 0x3FF)]) << k;
            }
        }
    }
}

// A Y position written right after the DMA check, matching the line,
// starts the sprite's DMA with a second check in the next cycle.
TEST_F(VicTest, SpriteYWrittenAfterTheCheckStillStartsDma)
{
    cpu_store(0xD015, 0x01, clk_at(20, 10));
    cpu_store(0xD001, 200, clk_at(20, 20));
    idle_to(clk_at(100, 0));
    take_steals();
    cpu_store(0xD001, 100, clk_at(100, 54));   // handler sees cycle 55
    idle_to(clk_at(100, 62));
    // The fetch belongs to cycle 54, the store's write cycle: it begins after it.
    const auto steals = take_steals();
    ASSERT_EQ(steals.size(), 1u);
    EXPECT_EQ(steals[0].start, clk_at(100, 55));
    EXPECT_EQ(steals[0].num, 4u);
}
