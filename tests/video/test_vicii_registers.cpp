// VIC-II registers as the CPU sees them: reads with their unused bits and
// mirrors, the monitor's peek, the raster counter, the collision latches,
// the byte of the first clock phase, and the mid-line effects of writes.
#include <gtest/gtest.h>

#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

using namespace vicii_test;

namespace {

// What a read gives after the value v was written (the registers whose
// read does not depend on the raster, the latches or the light pen).
int expected_read(int r, int v)
{
    if (r <= 0x10 || r == 0x15 || r == 0x17 || (r >= 0x1B && r <= 0x1D)) {
        return v;
    }
    switch (r) {
        case 0x16: return v | 0xC0;
        case 0x18: return v | 0x01;
        case 0x1A: return (v & 0x0F) | 0xF0;
        default: break;
    }
    if (r >= 0x20 && r <= 0x2E) {
        return (v & 0x0F) | 0xF0;
    }
    return 0xFF;
}

bool plain_register(int r)
{
    return !(r >= 0x11 && r <= 0x14) && r != 0x19 && r != 0x1E && r != 0x1F;
}

} // namespace

// Every register at three of its 16 mirrors; the peek gives the same.
TEST_F(VicTest, RegisterReadsWithUnusedBitsAndMirrors)
{
    for (int v : {0x00, 0x5A, 0xA5, 0xFF}) {
        chip_reset();
        uint32_t clk = clk_at(10, 0);
        for (int r = 0; r < 0x40; r++) {
            if (plain_register(r)) {
                cpu_store(static_cast<uint16_t>(0xD000 + r), static_cast<uint8_t>(v), clk);
                clk += 5;
            }
        }
        for (int r = 0; r < 0x40; r++) {
            if (!plain_register(r)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "register " << r << " value " << v);
            const int want = expected_read(r, v);
            EXPECT_EQ(vicii_peek(static_cast<uint16_t>(0xD000 + r)), want);
            EXPECT_EQ(cpu_read(static_cast<uint16_t>(0xD000 + r), clk), want);
            EXPECT_EQ(cpu_read(static_cast<uint16_t>(0xD040 + r), clk + 5), want);
            EXPECT_EQ(cpu_read(static_cast<uint16_t>(0xD3C0 + r), clk + 10), want);
            clk += 15;
        }
    }
}

// The monitor's view of the colour registers and of the unused ones is
// what the CPU reads; a peek changes nothing.
TEST_F(VicTest, PeekShowsWhatTheCpuReads)
{
    cpu_store(0xD020, 0xF7, clk_at(10, 0));
    EXPECT_EQ(vicii.regs[0x20], 0x07);
    EXPECT_EQ(vicii_peek(0xD020), 0xF7);
    EXPECT_EQ(cpu_read(0xD020, clk_at(10, 20)), 0xF7);
    for (int r = 0x2F; r < 0x40; r++) {
        EXPECT_EQ(vicii_peek(static_cast<uint16_t>(0xD000 + r)), 0xFF) << r;
    }
    // Peeking the collision latch leaves it.
    vicii.sprite_sprite_collisions = 0x03;
    vicii.irq_status = 0x04;
    EXPECT_EQ(vicii_peek(0xD01E), 0x03);
    EXPECT_EQ(vicii_peek(0xD01E), 0x03);
    EXPECT_EQ(vicii.irq_status, 0x04);
    EXPECT_EQ(vicii_peek(0xD019), 0x74);
}

// The raster counter: cycle 0 of line 0 still reads the frame's last line.
TEST_F(VicTest, RasterCounterReads)
{
    struct {
        int standard;
        uint32_t clk;
        int d012;
        int d011_bit7;
    } cases[] = {
        {PAL, 19656, 0x37, 1},           // line 0 cycle 0: line 311
        {PAL, 19657, 0x00, 0},
        {PAL, 19656 + 300 * 63 + 5, 300 & 0xFF, 1},
        {PAL, 19656 + 255 * 63 + 62, 255, 0},
        {NTSC, 17095, 262 & 0xFF, 1},
        {NTSC_OLD, 16768 + 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clk);
        chip_reset(c.standard);
        EXPECT_EQ(cpu_read(0xD012, c.clk), c.d012);
        EXPECT_EQ(vicii.last_read, c.d012);
        maincpu_clk = c.clk;
        EXPECT_EQ(vicii_peek(0xD011) >> 7, c.d011_bit7);
        EXPECT_EQ(vicii_peek(0xD012), c.d012);
    }
}

// Reading a collision latch clears it and its interrupt flag; with the
// check setting off the read gives 0 and still clears.
TEST_F(VicTest, CollisionLatchesClearOnRead)
{
    struct {
        uint16_t addr;
        int check;
        int flag;
    } cases[] = {{0xD01E, 1, 0x04}, {0xD01E, 0, 0x04}, {0xD01F, 1, 0x02}, {0xD01F, 0, 0x02}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.addr << " check " << c.check);
        chip_reset();
        vicii_resources.check_ss_collisions = c.check;
        vicii_resources.check_sb_collisions = c.check;
        cpu_store(0xD01A, 0x06, clk_at(10, 0));
        vicii.sprite_sprite_collisions = 0x81;
        vicii.sprite_background_collisions = 0x81;
        vicii.irq_status |= c.flag;
        vicii_irq_update_line();
        EXPECT_EQ(cpu_read(c.addr, clk_at(10, 20)), c.check ? 0x81 : 0x00);
        EXPECT_EQ(cpu_read(c.addr, clk_at(10, 30)), 0x00);
        EXPECT_EQ(vicii.irq_status & c.flag, 0);
        EXPECT_EQ(maincpu_int_status->pending_int[vicii.int_num] & IS_IRQ_BIT, 0u);
    }
}

// The byte of the first clock phase, cycle by cycle.
TEST_F(VicTest, PhaseOneByteByCycle)
{
    // Video matrix at $0400, characters from the ROM ($D018 = $14).
    cpu_store(0xD018, 0x14, clk_at(5, 0));
    for (int i = 0; i < 0x100; i++) {
        c64mem_ram[0x3F00 + i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    c64mem_ram[0x39FF] = 0x39;
    for (int n = 0; n < 8; n++) {
        c64mem_ram[0x07F8 + n] = static_cast<uint8_t>(0xE0 + n);
    }
    for (int i = 0; i < 0x1000; i++) {
        c64mem_chargen_rom[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    const int line = 120;
    idle_to(clk_at(line, 0));
    vicii.idle_state = 0;
    vicii.raster.video_mode = 0;
    vicii.raster.row_counter = 3;
    for (int k = 0; k < 40; k++) {
        vicii.vbuf[k] = static_cast<uint8_t>(k * 5);
    }
    const uint8_t ram3fff = c64mem_ram[0x3FFF];
    for (int c = 0; c < 63; c++) {
        SCOPED_TRACE(c);
        maincpu_clk = clk_at(line, c);
        int want;
        if (c <= 9) {
            want = (c & 1) ? ram3fff : 0xE0 + 3 + c / 2;
        } else if (c <= 14) {
            want = c64mem_ram[0x3F00 + (~(5 * line + (c - 10)) & 0xFF)];
        } else if (c <= 54) {
            const int k = c - 15;
            want = c64mem_chargen_rom[k * 5 * 8 + 3];
        } else if (c == 57 || c == 59 || c == 61) {
            want = 0xE0 + (c - 57) / 2;
        } else {
            want = ram3fff;
        }
        EXPECT_EQ(vicii_phi1_byte(), want);
    }
    // Idle graphics reads: $3FFF in the text and bitmap modes, $39FF with
    // extended colour.
    vicii.idle_state = 1;
    maincpu_clk = clk_at(line, 30);
    EXPECT_EQ(vicii_phi1_byte(), ram3fff);
    vicii.raster.video_mode = 4;
    EXPECT_EQ(vicii_phi1_byte(), 0x39);

    // The 65-cycle line's last two cycles carry nothing.
    chip_reset(NTSC);
    maincpu_clk = clk_at(40, 63);
    EXPECT_EQ(vicii_phi1_byte(), 0x40);
    maincpu_clk = clk_at(40, 64);
    EXPECT_EQ(vicii_phi1_byte(), 0x40);
}

// Bitmap graphics bytes come from the bitmap, by video counter and row.
TEST_F(VicTest, PhaseOneByteInBitmapMode)
{
    cpu_store(0xD018, 0x18, clk_at(5, 0));   // bitmap at $2000
    for (int i = 0; i < 0x2000; i++) {
        c64mem_ram[0x2000 + i] = static_cast<uint8_t>((i >> 3) ^ i);
    }
    idle_to(clk_at(100, 0));
    vicii.idle_state = 0;
    vicii.raster.video_mode = 2;
    vicii.raster.row_counter = 5;
    vicii.memptr = 520;
    for (int k : {0, 17, 39}) {
        maincpu_clk = clk_at(100, 15 + k);
        const int a = 5 + 520 * 8 + k * 8;
        EXPECT_EQ(vicii_phi1_byte(), c64mem_ram[0x2000 + (a & 0x1FFF)]) << k;
    }
}

// $D011 in line 48 decides whether the frame has bad lines: at cycle 0 it
// sets or clears the permission, later in the line (and in cycle 0 of the
// next) it can only set it.
TEST_F(VicTest, DisplayEnableSampledInLineFortyEight)
{
    struct {
        int before;
        int line, cycle;      // the cycle the write handler sees
        int value;
        int allow;
    } cases[] = {
        {0x1B, 48, 0, 0x0B, 0},
        {0x0B, 48, 0, 0x1B, 1},
        {0x1B, 48, 1, 0x0B, 1},
        {0x0B, 48, 1, 0x1B, 1},
        {0x0B, 48, 40, 0x1B, 1},
        {0x0B, 49, 0, 0x1B, 1},
        {0x0B, 49, 1, 0x1B, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << ":" << c.cycle << " " << c.value);
        chip_reset();
        cpu_store(0xD011, static_cast<uint8_t>(c.before), clk_at(10, 0));
        cpu_store(0xD011, static_cast<uint8_t>(c.value), clk_at(c.line, c.cycle) - 1);
        EXPECT_EQ(vicii.allow_bad_lines, c.allow);
    }
}

// Clearing a Y-expansion bit while the flip-flop is 0: in cycle 15 the
// next DMA check moves the data counter by the crunch table.
TEST_F(VicTest, SpriteCrunch)
{
    struct {
        int cycle;
        int memptr;
        int inc;
    } cases[] = {{15, 29, -8}, {15, 13, 8}, {15, 62, -41}, {15, 0, 1}, {14, 29, 3}, {54, 29, 3}, {30, 29, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycle << " " << c.memptr);
        chip_reset();
        cpu_store(0xD017, 0x01, clk_at(10, 0));
        raster_sprite_t *s = &vicii.raster.sprite_status->sprites[0];
        s->memptr = c.memptr;
        s->exp_flop = 0;
        s->memptr_inc = 0;
        cpu_store(0xD017, 0x00, clk_at(100, c.cycle) - 1);
        EXPECT_EQ(s->memptr_inc, c.inc);
        EXPECT_EQ(s->exp_flop, 1);
        EXPECT_EQ(s->y_expanded, 0);
    }
}

// 38 columns in cycle 56 of a displayed line opens the right border.
TEST_F(VicTest, RightBorderOpensInCycleFiftySix)
{
    for (int cycle : {55, 56, 57}) {
        SCOPED_TRACE(cycle);
        chip_reset();
        cpu_store(0xD011, 0x1B, clk_at(10, 0));
        cpu_store(0xD016, 0x08, clk_at(10, 10));
        idle_to(19656 + clk_at(100, 0));
        ASSERT_EQ(vicii.raster.blank, 0);
        cpu_store(0xD016, 0x00, 19656 + clk_at(100, cycle) - 1);
        EXPECT_EQ(vicii.raster.open_right, cycle == 56 ? 1 : 0);
    }
    // Not under the vertical border.
    chip_reset();
    cpu_store(0xD016, 0x08, clk_at(10, 10));
    idle_to(19656 + clk_at(100, 0));
    ASSERT_EQ(vicii.raster.blank, 1);
    cpu_store(0xD016, 0x00, 19656 + clk_at(100, 56) - 1);
    EXPECT_EQ(vicii.raster.open_right, 0);
}

// An X position moved behind the beam while the old one is still ahead
// hides the sprite for the rest of the line; it shows at the new place
// from the next line on.
TEST_F(VicTest, SpriteXMovedBehindTheBeamHidesItForTheLine)
{
    cpu_store(0xD010, 0x01, clk_at(50, 0));
    cpu_store(0xD000, 292 - 256, clk_at(50, 10));
    idle_to(clk_at(60, 0));
    raster_sprite_t *s = &vicii.raster.sprite_status->sprites[0];
    ASSERT_EQ(s->x, 292 + 32 - 24);
    cpu_store(0xD010, 0x00, clk_at(100, 30) - 1);
    EXPECT_EQ(s->x, vicii.sprite_wrap_x);
    idle_to(clk_at(101, 1));
    EXPECT_EQ(s->x, 36 + 32 - 24);
}

// A store to $3FFF while the idle state shows it changes the idle byte
// from the character column of the store on.
TEST_F(VicTest, IdleByteFollowsStoresToItsAddress)
{
    c64mem_ram[0x3FFF] = 0x11;
    idle_to(clk_at(100, 0));
    ASSERT_EQ(vicii.idle_state, 1);
    ASSERT_EQ(vicii.idle_data_location, VICII_IDLE_3FFF);
    EXPECT_EQ(vicii.idle_data, 0x11);

    raster_change_list_t *fg = &vicii.raster.changes->list[RASTER_CHANGES_FOREGROUND];
    fg->count = 0;
    maincpu_clk = clk_at(100, 30);
    vicii_ram_store_page_3f(0x3FFF, 0x22);
    EXPECT_EQ(c64mem_ram[0x3FFF], 0x22);
    EXPECT_EQ(vicii.idle_data, 0x11) << "not before the beam reaches the column";
    ASSERT_EQ(fg->count, 1);
    EXPECT_EQ(fg->entries[0].x, 15);
    EXPECT_EQ(fg->entries[0].target.i, &vicii.idle_data);
    EXPECT_EQ(fg->entries[0].value.i, 0x22);
    // Before the first column it is taken at once.
    maincpu_clk = clk_at(101, 10);
    vicii_ram_store_page_3f(0x3FFF, 0x33);
    EXPECT_EQ(vicii.idle_data, 0x33);
    // Another address of the page does not touch it.
    vicii_ram_store_page_3f(0x3FFE, 0x44);
    EXPECT_EQ(vicii.idle_data, 0x33);
}

// The log of stores to $3FFF the sprite drawing needs is bounded: when it
// is full the oldest entries go and the newest are kept.
TEST_F(VicTest, StoreLogIsBounded)
{
    cpu_store(0xD015, 0x01, clk_at(10, 0));
    idle_to(clk_at(100, 0));
    for (int i = 0; i < 100; i++) {
        maincpu_clk = clk_at(100, 1) + static_cast<uint32_t>(i / 3);
        vicii_ram_store_page_3f(0x3FFF, static_cast<uint8_t>(i));
    }
    ASSERT_EQ(vicii.num_ram_stores, VICII_RAM_STORE_LOG_SIZE);
    EXPECT_EQ(vicii.ram_stores[VICII_RAM_STORE_LOG_SIZE - 1].value, 99);
    EXPECT_EQ(vicii.ram_stores[0].value, 100 - VICII_RAM_STORE_LOG_SIZE);
    // The DMA check hands the log to the drawing and empties it.
    idle_to(clk_at(100, 60));
    EXPECT_EQ(vicii.num_ram_stores, 0);
    EXPECT_EQ(vicii.num_ram_stores_prev, VICII_RAM_STORE_LOG_SIZE);
}

// A VIC bank change in the middle of a line shows from the character
// column of the write; before the first column of a line not yet drawn it
// holds for the whole line.
TEST_F(VicTest, BankChangeTakesEffectAtTheColumn)
{
    cpu_store(0xD018, 0x14, clk_at(5, 0));   // video matrix at $0400 of the bank
    idle_to(clk_at(100, 29));
    ASSERT_EQ(vicii.screen_ptr, c64mem_ram + 0x0400);
    raster_change_list_t *fg = &vicii.raster.changes->list[RASTER_CHANGES_FOREGROUND];
    fg->count = 0;
    maincpu_clk = clk_at(100, 30);
    vicii_set_vbank(1);
    EXPECT_EQ(vicii.vbank_phi1, 0x4000);
    EXPECT_EQ(vicii.vbank_phi2, 0x4000);
    EXPECT_EQ(vicii.screen_ptr, c64mem_ram + 0x0400) << "not before the beam reaches the column";
    bool queued = false;
    for (int i = 0; i < fg->count; i++) {
        if (fg->entries[i].target.p == &vicii.screen_ptr) {
            EXPECT_EQ(fg->entries[i].x, 15);
            EXPECT_EQ(fg->entries[i].value.p, c64mem_ram + 0x4400);
            queued = true;
        }
    }
    EXPECT_TRUE(queued);

    idle_to(clk_at(101, 10));
    vicii_set_vbank(0);
    EXPECT_EQ(vicii.screen_ptr, c64mem_ram + 0x0400);
    EXPECT_EQ(vicii.screen_base_phi2, c64mem_ram + 0x0400);
}
