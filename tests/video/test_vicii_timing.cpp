// VIC-II timing: the draw cadence and frame length per video standard, the
// geometry of each standard and border mode, raster-compare interrupts and
// the light pen.
#include <gtest/gtest.h>

#include <vector>

#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

using namespace vicii_test;

namespace {

struct standard_case_t {
    int standard;
    int cycles_per_line;
    int lines;
    uint32_t frame;
};

constexpr standard_case_t standards[] = {
    {PAL, 63, 312, 19656},
    {NTSC, 65, 263, 17095},
    {NTSC_OLD, 64, 262, 16768},
};

int irq_line_held(void)
{
    return (maincpu_int_status->pending_int[vicii.int_num] & IS_IRQ_BIT) ? 1 : 0;
}

} // namespace

// The draw alarm ends every line at its last cycle: first at clock 63 (PAL)
// after reset, then once per line, and the line counter wraps after a
// whole frame.
TEST_F(VicTest, DrawAlarmEndsEveryLineAndFramesHaveTheirLength)
{
    for (const auto &c : standards) {
        SCOPED_TRACE(c.standard);
        chip_reset(c.standard);
        EXPECT_EQ(vicii.cycles_per_line, c.cycles_per_line);
        EXPECT_EQ(vicii.screen_height, c.lines);
        EXPECT_EQ(vicii.draw_clk, static_cast<uint32_t>(c.cycles_per_line));

        const uint32_t cpl = static_cast<uint32_t>(c.cycles_per_line);
        int wrong = 0;
        for (uint32_t k = 1; k <= 2u * static_cast<uint32_t>(c.lines) + 1; k++) {
            idle_to(k * cpl - 1);
            if (vicii.raster.current_line != static_cast<int>((k - 1) % static_cast<uint32_t>(c.lines))) {
                wrong++;
            }
            idle_to(k * cpl);
            if (vicii.raster.current_line != static_cast<int>(k % static_cast<uint32_t>(c.lines))
                || vicii.draw_clk != (k + 1) * cpl) {
                wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Two frames later the raster stands at line 1 of the third frame.
        EXPECT_EQ(maincpu_clk, 2 * c.frame + cpl);
        EXPECT_EQ(vicii.raster.current_line, 1);
    }
}

// Border geometry of every standard and border mode; the raster line with
// its sprite room always spans the whole sprite wrap width.
TEST_F(VicTest, GeometryPerStandardAndBorderMode)
{
    struct {
        int standard;
        int mode;
        int left, right, first, last;
        int extra_left, extra_right;
        int wrap;
    } cases[] = {
        {PAL, 0, 32, 32, 16, 287, 104, 16, 504},
        {PAL, 1, 48, 36, 8, 300, 88, 12, 504},
        {PAL, 2, 136, 48, 0, 311, 0, 0, 504},
        {NTSC, 0, 32, 32, 28, 274, 104, 32, 520},
        {NTSC, 1, 56, 44, 30, 271, 80, 20, 520},
        {NTSC, 2, 136, 64, 20, 282, 0, 0, 520},
        {NTSC_OLD, 0, 32, 32, 28, 274, 104, 24, 512},
        {NTSC_OLD, 1, 56, 44, 30, 271, 80, 12, 512},
        {NTSC_OLD, 2, 136, 56, 20, 281, 0, 0, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << " mode " << c.mode);
        chip_reset(c.standard, c.mode);
        const video_geometry_t *g = vicii.raster.geometry;
        const int width = c.left + 320 + c.right;
        EXPECT_EQ(vicii.screen_leftborderwidth, c.left);
        EXPECT_EQ(vicii.screen_rightborderwidth, c.right);
        EXPECT_EQ(g->screen_width, width);
        EXPECT_EQ(g->screen_height, vicii.screen_height);
        EXPECT_EQ(g->first_displayed_line, c.first);
        EXPECT_EQ(g->last_displayed_line, c.last);
        EXPECT_EQ(g->gfx_x, c.left);
        EXPECT_EQ(g->gfx_y, 51);
        EXPECT_EQ(g->extra_left, c.extra_left);
        EXPECT_EQ(g->extra_right, c.extra_right);
        EXPECT_EQ(vicii.sprite_wrap_x, c.wrap);
        EXPECT_EQ(g->extra_left + width + g->extra_right, c.wrap);
        EXPECT_EQ(vicii.raster.canvas->draw_buffer.canvas_width, static_cast<unsigned int>(width));
        EXPECT_EQ(vicii.raster.canvas->draw_buffer.canvas_height, static_cast<unsigned int>(c.last - c.first + 1));
    }
}

// Raster compare: moved onto the current line it fires at once; onto an
// earlier line it waits for the next frame; line 0 hits one cycle late; a
// line past the frame never hits.
TEST_F(VicTest, RasterCompareHitsAtItsCycle)
{
    struct {
        int compare;            // the new compare line
        uint32_t expect_hit;    // clock of the latch, 0 = at the write, ~0 = never
    } cases[] = {
        {100, 0},
        {50, 19656 + 50 * 63},
        {150, 150 * 63},
        {0, 19656 + 1},
        {311, 311 * 63},
        {312, ~0u},
        {400, ~0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.compare);
        chip_reset();
        cpu_store(0xD012, 200, clk_at(10, 20));      // away from every tested line
        cpu_store(0xD019, 0x0F, clk_at(10, 30));     // acknowledge the reset's latch
        cpu_store(0xD01A, 0x01, clk_at(10, 40));
        ASSERT_EQ(vicii.irq_status, 0);

        const uint32_t write = clk_at(100, 20);
        cpu_store(0xD011, static_cast<uint8_t>(c.compare & 0x100 ? 0x80 : 0x00), write - 8);
        cpu_store(0xD012, static_cast<uint8_t>(c.compare & 0xFF), write);
        if (c.expect_hit == 0) {
            EXPECT_EQ(vicii.irq_status, 0x81);
            EXPECT_EQ(irq_line_held(), 1);
            EXPECT_EQ(maincpu_int_status->irq_clk, write + 1);
            continue;
        }
        if (c.expect_hit == ~0u) {
            EXPECT_EQ(vicii.raster_irq_clk, VICII_CLK_NONE);
            idle_to(write + 2 * 19656);
            EXPECT_EQ(vicii.irq_status, 0);
            EXPECT_EQ(irq_line_held(), 0);
            continue;
        }
        EXPECT_EQ(vicii.raster_irq_clk, c.expect_hit);
        idle_to(c.expect_hit - 1);
        EXPECT_EQ(vicii.irq_status, 0);
        idle_to(c.expect_hit);
        EXPECT_EQ(vicii.irq_status, 0x81);
        EXPECT_EQ(maincpu_int_status->irq_clk, c.expect_hit);
        // Re-armed for the next frame.
        EXPECT_EQ(vicii.raster_irq_clk, c.expect_hit + 19656);
    }
}

// With $D01A clear the flag latches but the line stays low and bit 7 reads
// 0; enabling the raster bit afterwards raises the line at once.
TEST_F(VicTest, RasterFlagLatchesWhileDisabled)
{
    cpu_store(0xD019, 0x0F, clk_at(5, 10));
    cpu_store(0xD012, 20, clk_at(10, 10));
    idle_to(clk_at(20, 5));
    EXPECT_EQ(vicii.irq_status, 0x01);
    EXPECT_EQ(irq_line_held(), 0);
    EXPECT_EQ(cpu_read(0xD019, clk_at(21, 10)), 0x71);
    cpu_store(0xD01A, 0x01, clk_at(22, 10));
    EXPECT_EQ(irq_line_held(), 1);
    EXPECT_EQ(cpu_read(0xD019, clk_at(22, 30)), 0xF1);
    // Acknowledging drops the line.
    cpu_store(0xD019, 0x01, clk_at(23, 10));
    EXPECT_EQ(irq_line_held(), 0);
    EXPECT_EQ(cpu_read(0xD019, clk_at(23, 30)), 0x70);
}

// $D019 read in the cycle of the compare hit, before the alarm ran.
TEST_F(VicTest, InterruptLatchShowsADueHitBeforeItsAlarm)
{
    struct {
        int enabled;
        uint8_t expect;
    } cases[] = {{0, 0x71}, {1, 0xF1}};
    for (const auto &c : cases) {
        chip_reset();
        cpu_store(0xD019, 0x0F, clk_at(5, 10));
        cpu_store(0xD01A, static_cast<uint8_t>(c.enabled), clk_at(5, 20));
        cpu_store(0xD012, 40, clk_at(10, 10));
        const uint32_t hit = clk_at(40, 0);
        ASSERT_EQ(vicii.raster_irq_clk, hit);
        EXPECT_EQ(cpu_read(0xD019, hit), c.expect);
        EXPECT_EQ(vicii.irq_status & 0x01, 0) << "the alarm itself has not run";
    }
}

// A read-modify-write of $D012 (INC) raises the interrupt at once when its
// first write, the current line's low byte, matches the compare line.
TEST_F(VicTest, ReadModifyWriteOfRasterRegister)
{
    struct {
        int old_compare;
        int expect_irq;
    } cases[] = {
        {200, 1},   // bit 8 equals the current line's: the first write hits
        {300, 0},   // bit 8 differs
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.old_compare);
        chip_reset();
        cpu_store(0xD011, static_cast<uint8_t>(c.old_compare & 0x100 ? 0x80 : 0), clk_at(5, 10));
        cpu_store(0xD012, static_cast<uint8_t>(c.old_compare & 0xFF), clk_at(5, 20));
        cpu_store(0xD019, 0x0F, clk_at(5, 30));
        cpu_store(0xD01A, 0x01, clk_at(5, 40));
        // INC $D012 on line 100: reads $64, writes $64, then $65.
        const uint32_t write = clk_at(100, 30);
        ASSERT_EQ(cpu_read(0xD012, write - 2), 100);
        cpu_store(0xD012, 101, write, 1);
        EXPECT_EQ(vicii.irq_status & 0x81, c.expect_irq ? 0x81 : 0);
        EXPECT_EQ(irq_line_held(), c.expect_irq);
    }
}

// The light pen latches once per frame; x counts from cycle 13.
TEST_F(VicTest, LightPenLatchesOncePerFrame)
{
    struct {
        int line, cycle;
        int x;
    } cases[] = {{100, 13, 2}, {100, 0, 202}, {30, 40, 110}, {250, 62, 198}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycle);
        chip_reset();
        cpu_store(0xD019, 0x0F, clk_at(1, 10));
        idle_to(clk_at(c.line, c.cycle));
        vicii_trigger_light_pen(maincpu_clk);
        EXPECT_EQ(vicii.irq_status & 0x08, 0x08);
        EXPECT_EQ(cpu_read(0xD013, maincpu_clk + 3), c.x);
        EXPECT_EQ(cpu_read(0xD014, maincpu_clk + 3), c.line);
        // A second trigger in the same frame is ignored.
        idle_to(maincpu_clk + 200);
        vicii_trigger_light_pen(maincpu_clk);
        EXPECT_EQ(cpu_read(0xD013, maincpu_clk + 3), c.x);
        EXPECT_EQ(cpu_read(0xD014, maincpu_clk + 3), c.line);
    }
    // Line 0 re-arms it.
    idle_to(19656 + clk_at(5, 13));
    vicii_trigger_light_pen(maincpu_clk);
    EXPECT_EQ(cpu_read(0xD014, maincpu_clk + 3), 5);
    EXPECT_EQ(cpu_read(0xD013, maincpu_clk + 3), 2);
}

// The conversion of a pointer position: left of the chip's first position
// nothing triggers; otherwise the sub-character bits reach the next latch.
TEST_F(VicTest, LightPenPositionToClock)
{
    EXPECT_EQ(vicii_light_pen_clock(0, 10), 0u);
    idle_to(clk_at(0, 30));
    // d = 200 - 32 + 128 = 296: cycle 37 of line 10 + first displayed line 16.
    const uint32_t clk = vicii_light_pen_clock(200, 10);
    EXPECT_EQ(clk, clk_at(26, 37));
    EXPECT_EQ(vicii.light_pen.x_extra_bits, (296 >> 1) & 3);
}

namespace {
std::vector<uint32_t> paced_at;
} // namespace

// Bringing the chip up to a write leaves the CPU's clock where it is: a
// frame that ends in that catch-up is paced at the CPU's own clock.
TEST_F(VicTest, CatchUpBeforeAWriteLeavesTheCpuClock)
{
    paced_at.clear();
    const archdep_presync_callback_t old =
        archdep_set_presync_callback([](struct video_canvas_s *, int) { paced_at.push_back(maincpu_clk); });
    const uint32_t frame_end = 312 * 63;   // the draw of PAL line 311
    // The write cycle is the frame end's; the handler runs a cycle later.
    cpu_store(0xD020, 0x05, frame_end);
    archdep_set_presync_callback(old);
    ASSERT_EQ(paced_at.size(), 1u);
    EXPECT_EQ(paced_at[0], frame_end + 1);
    EXPECT_EQ(maincpu_clk, frame_end + 1);
    EXPECT_EQ(vicii.raster.current_line, 0);
}
