// Frame output: the scaler and CPU clock registers, the display palette,
// the copied window and what the hand-off draws over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "frontend/menu_text.h"
#include "frontend_test.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "platform/gp2x.h"
#include "platform/platform.h"
#include "video/palette.h"
#include "video/video.h"

using frontend_test::FrontendTest;

namespace {

// A canvas whose draw buffer holds a pattern that tells every pixel's
// position apart. The pixel block is exactly line_size x height bytes, so
// the address sanitizer sees any read past it.
struct test_canvas {
    video_canvas_t canvas{};
    std::vector<uint8_t> pixels;

    test_canvas(unsigned int width, unsigned int height, unsigned int line_size)
        : pixels(static_cast<size_t>(line_size) * height)
    {
        canvas.draw_buffer.width = width;
        canvas.draw_buffer.height = height;
        canvas.draw_buffer.line_size = line_size;
        for (unsigned int y = 0; y < height; y++) {
            for (unsigned int x = 0; x < line_size; x++) {
                pixels[y * line_size + x] = x < width ? pattern(static_cast<int>(x), static_cast<int>(y)) : 0xEE;
            }
        }
        canvas.draw_buffer.pixels = pixels.data();
        unsigned int w, h;
        gp2x_canvas_create(&canvas, &w, &h, 0);
    }

    // Never 0, so a padded (0) pixel is told apart from a copied one.
    static uint8_t pattern(int x, int y) { return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250); }
};

uint8_t shown(int x, int y) { return platform_shown_page()[y * platform_shown_width() + x]; }

} // namespace

TEST_F(FrontendTest, ScalerTable)
{
    struct {
        int scaling, tv, pal;
        int width, line_width, hscale, vscale;
    } cases[] = {
        {0, 0, 0, 320, 320, 1024, 320},
        {0, 1, 1, 320, 320, 420, 320},
        {1, 0, 0, 384, 384, 1228, 430},
        {1, 1, 1, 384, 384, 614, 384},
        {1, 1, 0, 384, 384, 614, 460},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "scaling " << c.scaling << " tv " << c.tv << " pal " << c.pal);
        gp2x_display_t *d = gp2x_display();
        d->scaling = c.scaling;
        d->tv_out = c.tv;
        d->pal_tv = c.pal;
        gp2x_set_display_scaling();
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(gp2x_reg_read16(GP2X_REG_LINE_WIDTH), c.line_width);
        EXPECT_EQ(gp2x_reg_read16(GP2X_REG_HSCALE), c.hscale);
        EXPECT_EQ(gp2x_reg_read16(GP2X_REG_VSCALE), c.vscale);
        EXPECT_EQ(gp2x_video_pitch(), c.width);
    }
}

TEST_F(FrontendTest, TvOutputAtCreationTurnsTheScalerOn)
{
    struct {
        uint16_t line;
        int pal;
        uint16_t vscale;
    } cases[] = {{239, 0, 460}, {287, 1, 384}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        gp2x_display_reset();
        gp2x_reg_write16(GP2X_REG_DISPLAY_CONTROL, GP2X_DISPLAY_TV);
        gp2x_reg_write16(GP2X_REG_LINE, c.line);
        test_canvas tc(384, 272, 384);
        const gp2x_display_t *d = gp2x_display();
        EXPECT_EQ(d->scaling, 1);
        EXPECT_EQ(d->tv_out, 1);
        EXPECT_EQ(d->pal_tv, c.pal);
        EXPECT_EQ(d->width, 384);
        EXPECT_EQ(gp2x_reg_read16(GP2X_REG_VSCALE), c.vscale);
        EXPECT_EQ(d->canvas, &tc.canvas);
        EXPECT_EQ(tc.canvas.width, 320u);
        EXPECT_EQ(tc.canvas.height, 240u);
        EXPECT_EQ(tc.canvas.depth, 8u);
    }
    // The handheld's own screen leaves the scaler alone.
    gp2x_display_reset();
    gp2x_reg_write16(GP2X_REG_DISPLAY_CONTROL, 0);
    test_canvas lcd(384, 272, 384);
    EXPECT_EQ(gp2x_display()->scaling, 0);
    EXPECT_EQ(gp2x_display()->width, 320);
}

TEST_F(FrontendTest, CpuClockWords)
{
    struct {
        int mhz;
        uint16_t word;
    } cases[] = {{150, 0x3504}, {200, 0x4904}, {205, 0x4B04}, {280, 0x6904}};
    for (const auto &c : cases) {
        EXPECT_EQ(gp2x_cpu_clock_word(c.mhz), c.word) << c.mhz;
        gp2x_set_cpu_clock(c.mhz);
        EXPECT_EQ(gp2x_reg_read16(GP2X_REG_CPU_PLL), c.word) << c.mhz;
    }
}

TEST_F(FrontendTest, PaletteOfSixteenChangesOnlyItsWords)
{
    // Every word of the display palette holds a known value first.
    uint16_t *staging = gp2x_video_palette();
    for (int i = 0; i < GP2X_PALETTE_WORDS; i++) {
        staging[i] = static_cast<uint16_t>(0x1000 + i);
    }
    gp2x_video_palette_commit();

    palette_t *p = palette_create(16, nullptr);
    for (unsigned int i = 0; i < 16; i++) {
        palette_set_entry(p, i, static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0);
    }
    video_canvas_t canvas{};
    EXPECT_EQ(gp2x_set_palette(&canvas, p), 0);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(platform_display_rgb(i), static_cast<uint32_t>((i * 16) << 16 | (255 - i) << 8 | i)) << i;
    }
    // Words 32-511 went through the data port again with their old values.
    for (int i = 16; i < 256; i++) {
        const uint32_t expected = static_cast<uint32_t>((0x1000 + 2 * i + 1) & 0xff) << 16 | (0x1000 + 2 * i);
        ASSERT_EQ(platform_display_rgb(i), expected) << i;
    }
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_PALETTE_INDEX), 0);

    // More entries than the display holds: refused, nothing changes.
    palette_t *big = palette_create(257, nullptr);
    EXPECT_EQ(gp2x_set_palette(&canvas, big), -1);
    EXPECT_EQ(platform_display_rgb(0), 0x00ff00u);
    palette_free(big);
    palette_free(p);
}

TEST_F(FrontendTest, WindowOrigins)
{
    struct {
        const char *what;
        int scaling;
        int window_x, window_y;
        int first_x, first_y;    // draw-buffer position of the page's top left
    } cases[] = {
        {"uncentred", 0, 104, 16, 104, 16},
        {"centred", 0, 136, 32, 136, 32},
        {"column rounds down to a word", 0, 139, 32, 136, 32},
        {"scaled", 1, 136, 32, 104, 16},
        {"scaled, 34 - 32 rounds to column 0", 1, 34, 16, 0, 0},
    };
    test_canvas tc(504, 312, 504);
    gp2x_display_t *d = gp2x_display();
    d->video_on = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        d->scaling = c.scaling;
        gp2x_set_display_scaling();
        d->centred_x = d->window_x = c.window_x;
        d->centred_y = d->window_y = c.window_y;
        gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
        const int w = c.scaling ? 384 : 320;
        const int h = c.scaling ? 272 : 240;
        ASSERT_EQ(platform_shown_width(), w);
        for (int y : {0, 1, h / 2, h - 1}) {
            for (int x : {0, 3, w / 2, w - 1}) {
                ASSERT_EQ(shown(x, y), test_canvas::pattern(c.first_x + x, c.first_y + y)) << x << "," << y;
            }
        }
    }
}

TEST_F(FrontendTest, ZeroCentredOriginIsComputedFromTheDrawBuffer)
{
    test_canvas tc(400, 280, 400);
    gp2x_display_t *d = gp2x_display();
    d->video_on = 1;
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(d->centred_x, 40);
    EXPECT_EQ(d->centred_y, 20);
    EXPECT_EQ(d->window_x, 40);
    EXPECT_EQ(d->window_y, 20);
    EXPECT_EQ(shown(0, 0), test_canvas::pattern(40, 20));
}

// A short (NTSC) or narrow buffer, and one whose lines are longer than its
// width: rows and columns outside the buffer show colour 0, nothing is
// read past the buffer, and each row starts at its line size.
TEST_F(FrontendTest, CopyStaysInsideTheDrawBuffer)
{
    struct {
        const char *what;
        unsigned int width, height, line_size;
        int scaling, window_x, window_y;
    } cases[] = {
        {"NTSC height", 504, 235, 504, 0, 136, 32},
        {"NTSC height, scaled", 504, 235, 504, 1, 136, 32},
        {"narrow buffer", 300, 200, 300, 0, 104, 16},
        {"line size beyond the width", 350, 250, 400, 0, 104, 16},
        {"window left of the buffer", 504, 312, 504, 1, 16, 8},
    };
    gp2x_display_t *d = gp2x_display();
    d->video_on = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_canvas tc(c.width, c.height, c.line_size);
        d->scaling = c.scaling;
        gp2x_set_display_scaling();
        d->centred_x = d->window_x = c.window_x;
        d->centred_y = d->window_y = c.window_y;
        gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
        const int w = c.scaling ? 384 : 320;
        const int h = c.scaling ? 272 : 240;
        const int x0 = (c.scaling ? c.window_x - 32 : c.window_x) / 4 * 4;
        const int y0 = c.scaling ? c.window_y - 16 : c.window_y;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const int sx = x0 + x;
                const int sy = y0 + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int>(c.width) &&
                                    sy < static_cast<int>(c.height);
                ASSERT_EQ(shown(x, y), inside ? test_canvas::pattern(sx, sy) : 0) << x << "," << y;
            }
        }
    }
}

TEST_F(FrontendTest, NothingIsShownWithVideoOffOrWithoutACanvas)
{
    test_canvas tc(504, 312, 504);
    const uint32_t flips = platform_flip_count();
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);       // video still off
    EXPECT_EQ(platform_flip_count(), flips);
    gp2x_display()->video_on = 1;
    tc.canvas.width = 0;
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(platform_flip_count(), flips);
    tc.canvas.width = 320;
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(platform_flip_count(), flips + 1);
}

// The hand-off polls input and then draws the status line and the keyboard
// over the frame, or asks for the menu (and then draws no keyboard).
TEST_F(FrontendTest, HandOffDrawsStatusAndKeyboardOrRequestsTheMenu)
{
    test_canvas tc(504, 312, 504);
    gp2x_display_t *d = gp2x_display();
    d->video_on = 1;
    d->centred_x = d->window_x = 136;
    d->centred_y = d->window_y = 32;

    platform_set_buttons(0, GP2X_R | GP2X_L);   // status line and keyboard on
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
    const gp2x_input_t *in = gp2x_input();
    ASSERT_TRUE(in->status_shown);
    ASSERT_TRUE(in->keyboard_shown);
    // Status line paper at its first pixel, keyboard cursor cell (15, 20) filled.
    EXPECT_EQ(shown(0, 232), MENU_PAPER);
    EXPECT_EQ(shown(15 * 8 + 3, 20 * 8 + 3), MENU_HIGHLIGHT);
    // The keyboard's paper left of its first character.
    EXPECT_EQ(shown(64, 160 + 8), MENU_KEYBOARD_PAPER);
    EXPECT_EQ(maincpu_int_status->global_pending_int & IK_TRAP, 0u);

    platform_set_buttons(0, GP2X_SELECT);       // the menu opens
    gp2x_canvas_refresh(&tc.canvas, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(in->menu_open);
    EXPECT_NE(maincpu_int_status->global_pending_int & IK_TRAP, 0u);
    EXPECT_EQ(maincpu_int_status->trap_func, &menu_run);
    EXPECT_EQ(maincpu_int_status->trap_data, nullptr);
    EXPECT_EQ(shown(15 * 8 + 3, 20 * 8 + 3), test_canvas::pattern(136 + 15 * 8 + 3, 32 + 20 * 8 + 3));
}
