// Our own 6502 programs on the 6510 with the VIC-II on its bus: a delay
// loop across bad lines takes its own length plus 43 cycles per bad line,
// measured by the CPU clock and by a CIA timer, a CIA read never lands in
// the cycles a bad line takes, and a store in cycle 56 opens the right
// border.
#include <gtest/gtest.h>

#include <vector>

#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

using namespace vicii_test;

namespace {

constexpr uint16_t code_at = 0xC000;

// The loop's own length: 2 + 2, eight times 255 taken and one untaken
// DEX/BNE pass, seven taken and one untaken DEY/BNE.
constexpr uint32_t loop_cycles = 2 + 2 + 8 * (255 * 5 + 4) + 7 * 5 + 4;

// Bad lines (cycle 11 of lines 51, 59, ... 243 of frame 0) whose fetch
// falls into a run that starts at `start` and lasts its own length plus 43
// cycles for each of them.
uint32_t expected_run(uint32_t start)
{
    uint32_t end = start + loop_cycles;
    for (;;) {
        uint32_t n = 0;
        for (int line = 51; line <= 247; line += 8) {
            const uint32_t f = clk_at(line, 11);
            if (f >= start && f < end) {
                n++;
            }
        }
        const uint32_t next = start + loop_cycles + 43 * n;
        if (next == end) {
            return end - start;
        }
        end = next;
    }
}

} // namespace

TEST_F(VicTest, DelayLoopAcrossBadLines)
{
    auto code = load_fixture("vic_badline_loop.bin");
    ASSERT_EQ(code.size(), 18u);
    const uint16_t start_pc = code_at + 5;
    const uint16_t done_pc = code_at + 15;

    // Display off: the loop alone.
    code[1] = 0x0B;
    auto off = cpu_run(code, code_at, clk_at(40, 0), done_pc, 60000, {start_pc, done_pc});
    ASSERT_TRUE(off.stopped);
    ASSERT_EQ(off.mark_clks.size(), 2u);
    EXPECT_EQ(off.mark_clks[1] - off.mark_clks[0], loop_cycles);

    // Display on, from three starting points: the bad lines it meets.
    for (int start_line : {40, 44, 45}) {
        SCOPED_TRACE(start_line);
        chip_reset();
        code[1] = 0x1B;
        auto on = cpu_run(code, code_at, clk_at(start_line, 7), done_pc, 60000, {start_pc, done_pc});
        ASSERT_TRUE(on.stopped);
        ASSERT_EQ(on.mark_clks.size(), 2u);
        const uint32_t elapsed = on.mark_clks[1] - on.mark_clks[0];
        EXPECT_EQ(elapsed, expected_run(on.mark_clks[0]));
        EXPECT_GT(elapsed, loop_cycles + 43 * 15);
    }
}

// The same loop timed by the program itself with timer A of a CIA: the
// timer counts what the CPU clock counts, bad-line cycles included.
TEST_F(VicTest, CiaTimerCountsTheBadLineCycles)
{
    auto code = load_fixture("vic_cia_timed_loop.bin");
    ASSERT_EQ(code.size(), 46u);
    const uint16_t timer_start_pc = code_at + 15;   // STA $DC0E, start
    const uint16_t timer_stop_pc = code_at + 30;    // STA $DC0E, stop
    const uint16_t done_pc = code_at + 43;

    struct run_t {
        uint32_t clocks;    // CPU cycles from the start store to the stop store
        uint32_t counted;   // what the timer counted
    };
    auto run = [&](uint8_t d011, int start_line) {
        chip_reset();
        code[1] = d011;
        auto r = cpu_run(code, code_at, clk_at(start_line, 3), done_pc, 60000, {timer_start_pc, timer_stop_pc});
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.mark_clks.size(), 2u);
        const uint32_t value = c64mem_ram[2] | (c64mem_ram[3] << 8);
        return run_t{r.mark_clks.size() == 2 ? r.mark_clks[1] - r.mark_clks[0] : 0, 0xFFFFu - value};
    };

    const run_t off = run(0x0B, 40);
    // STA (4), the loop, LDA #0 (2).
    EXPECT_EQ(off.clocks, loop_cycles + 6);
    // The timer's start and stop each take effect a little after the write.
    EXPECT_LE(off.clocks - off.counted, 3u);

    for (int start_line : {40, 46}) {
        SCOPED_TRACE(start_line);
        const run_t on = run(0x1B, start_line);
        const uint32_t stolen = on.clocks - off.clocks;
        EXPECT_EQ(stolen % 43, 0u);
        EXPECT_GE(stolen / 43, 15u);
        EXPECT_EQ(on.counted - off.counted, stolen);
    }
}

// A CIA read in the very cycle a bad line's fetch falls due is taken after
// the cycles the chip steals: the catch-up before the read runs the fetch
// due in that cycle, not only the ones before it. The loop reads timer A
// every 14 cycles from each of the 14 phases against the bad lines; each
// read's cycle follows from the timer.
TEST_F(VicTest, CiaReadsAreNeverTakenInTheCyclesABadLineSteals)
{
    const auto code = load_fixture("vic_cia_read_loop.bin");
    ASSERT_EQ(code.size(), 32u);
    const uint16_t read_pc = code_at + 20;
    const uint16_t done_pc = code_at + 29;
    int held_back = 0;   // reads a steal moved past the LDA's fourth cycle
    for (uint32_t phase = 0; phase < 14; phase++) {
        SCOPED_TRACE(phase);
        chip_reset();
        const auto r = cpu_run(code, code_at, clk_at(44, 3) + phase, done_pc, 60000, {read_pc});
        ASSERT_TRUE(r.stopped);
        ASSERT_EQ(r.mark_clks.size(), 256u);
        // The first read comes before line 51's bad line, in its LDA's fourth cycle.
        uint32_t read_clk = r.mark_clks[0] + 3;
        for (size_t k = 1; k < 256; k++) {
            read_clk += static_cast<uint8_t>(c64mem_ram[0x200 + k - 1] - c64mem_ram[0x200 + k]);
            EXPECT_GE(read_clk, r.mark_clks[k] + 3) << k;
            held_back += read_clk > r.mark_clks[k] + 3;
            for (int line = 51; line <= 247; line += 8) {
                const uint32_t from = clk_at(line, 11);
                EXPECT_FALSE(read_clk >= from && read_clk < from + 43) << k << " in line " << line << "'s steal";
            }
        }
    }
    EXPECT_GT(held_back, 0);
}

TEST_F(VicTest, StoreInCycleFiftySixOpensTheRightBorder)
{
    const auto code = load_fixture("vic_border.bin");
    ASSERT_EQ(code.size(), 38u);
    const uint16_t done_pc = code_at + 35;
    const int line = 100;   // 100 & 7 = 4: not a bad line with scroll 3

    for (int early : {0, 1}) {
        SCOPED_TRACE(early);
        chip_reset();
        cpu_store(0xD011, 0x1B, clk_at(10, 0));
        cpu_store(0xD016, 0x08, clk_at(10, 10));
        cpu_store(0xD020, 0x02, clk_at(10, 20));
        cpu_store(0xD021, 0x06, clk_at(10, 30));
        const uint32_t start = 19656 + clk_at(line, 0) - static_cast<uint32_t>(early);
        auto run = cpu_run(code, code_at, start, done_pc, start + 200);
        ASSERT_TRUE(run.stopped);
        EXPECT_EQ(run.clk, start + 62);
        EXPECT_EQ(vicii.raster.open_right, early ? 0 : 1);
        EXPECT_EQ(vicii.regs[0x16], 0x08);

        // After the line is drawn, the next one has its left border open.
        idle_to(19656 + clk_at(line + 1, 1));
        EXPECT_EQ(vicii.raster.open_left, early ? 0 : 1);
        const video_draw_buffer_t &db = vicii.raster.canvas->draw_buffer;
        const video_geometry_t *g = vicii.raster.geometry;
        const uint8_t *row = db.pixels + static_cast<size_t>(line) * db.line_size + g->extra_left;
        const int right = g->screen_width - 8;
        EXPECT_EQ(row[right] != 0x02, early == 0) << "right border pixel";
        const uint8_t *above = row - db.line_size;
        EXPECT_EQ(above[right], 0x02);
    }
}
