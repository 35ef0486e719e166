// Canvas: viewport centring, full refreshes, palette installation.
#include <gtest/gtest.h>

#include "core/init.h"
#include "core/lib.h"
#include "frontend/gp2x_canvas.h"
#include "support/canvas_watch.h"
#include "platform/platform.h"
#include "video/palette.h"
#include "video/video.h"

namespace {

// Each test gets a new canvas already marked initialized, since viewport updates are skipped
// without that mark. The display is not created here; a test that needs it does so itself.
struct CanvasTest : testing::Test {
    video_canvas_t *canvas = nullptr;

    void SetUp() override
    {
        video_disabled_mode = 0;
        canvas_watch_reset();
        canvas = video_canvas_new();
        canvas->initialized = 1;
    }
    void TearDown() override
    {
        // Reset here too, so a test that ends early with video disabled does not pass that on to
        // later tests.
        video_disabled_mode = 0;
        // The canvas owns the palette it accepted, so a test frees only palettes that were
        // refused.
        palette_free(canvas->palette);
        lib_free(canvas->viewport.title);
        lib_free(canvas);
    }

    // Fills in the sizes only; the viewport stays as it was until video_viewport_resize runs. The
    // left border is fixed at 104, which the refresh test adds to its expected source column.
    void geometry(unsigned int cw, unsigned int ch, int sw, int sh, int gw, int gh, int gx, int gy, int moves,
                  int first, int last)
    {
        canvas->draw_buffer.canvas_width = cw;
        canvas->draw_buffer.canvas_height = ch;
        video_geometry_t &g = canvas->geometry;
        g.screen_width = sw;
        g.screen_height = sh;
        g.gfx_width = gw;
        g.gfx_height = gh;
        g.gfx_x = gx;
        g.gfx_y = gy;
        g.gfx_area_moves = moves;
        g.first_displayed_line = first;
        g.last_displayed_line = last;
        g.extra_left = 104;
    }
};

// The caller owns the result until video_canvas_set_palette accepts it.
palette_t *grey_palette(uint8_t level)
{
    palette_t *p = palette_create(16, nullptr);
    for (unsigned int i = 0; i < 16; i++) {
        palette_set_entry(p, i, level, level, level, 0);
    }
    return p;
}

} // namespace

TEST_F(CanvasTest, ViewportCentring)
{
    // Spare canvas space is halved, rounding down: 391 - 384 = 7 gives x_offset 3, and 320 - 312 =
    // 8 gives y_offset 4. A narrow canvas is placed around the graphics: 32 - (352 - 320) / 2 =
    // 16. With a moving area it is centred on the screen instead: (384 - 320) / 2 = 32 and (312 -
    // 200) / 2 = 56. Last lines are inclusive, so 200 lines from 51 end at 250.
    struct {
        const char *what;
        unsigned int cw, ch;
        int sw, sh, gw, gh, gx, gy, moves, first, last;
        unsigned int x_offset, first_x, y_offset, first_line, last_line;
    } cases[] = {
        {"canvas as large as the screen", 384, 272, 384, 272, 320, 200, 32, 35, 0, 0, 271, 0, 0, 0, 0, 271},
        {"wider by an odd count", 391, 272, 384, 272, 320, 200, 32, 35, 0, 0, 271, 3, 0, 0, 0, 271},
        {"window below the displayed lines", 384, 272, 384, 312, 320, 200, 32, 51, 0, 16, 287, 0, 0, 0, 16, 287},
        {"window above the displayed lines", 384, 272, 384, 312, 320, 200, 32, 100, 0, 16, 287, 0, 0, 0, 16, 287},
        {"narrow canvas keeps the graphics x", 320, 272, 384, 272, 320, 200, 32, 35, 0, 0, 271, 0, 32, 0, 0, 271},
        {"narrow canvas wider than graphics", 352, 272, 384, 272, 320, 200, 32, 35, 0, 0, 271, 0, 16, 0, 0, 271},
        {"moving area centres", 320, 200, 384, 312, 320, 200, 32, 51, 1, 16, 287, 0, 32, 0, 56, 255},
        {"short canvas at the graphics y", 384, 200, 384, 312, 320, 200, 32, 51, 0, 16, 287, 0, 0, 0, 51, 250},
        {"canvas taller than the screen", 384, 320, 384, 312, 320, 200, 32, 51, 0, 16, 287, 0, 0, 4, 0, 311},
    };
    // One canvas goes through all the cases, so a field that a resize failed to recompute would
    // show the previous case's value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        geometry(c.cw, c.ch, c.sw, c.sh, c.gw, c.gh, c.gx, c.gy, c.moves, c.first, c.last);
        video_viewport_resize(canvas);
        const video_viewport_t &vp = canvas->viewport;
        EXPECT_EQ(vp.x_offset, c.x_offset);
        EXPECT_EQ(vp.first_x, c.first_x);
        EXPECT_EQ(vp.y_offset, c.y_offset);
        EXPECT_EQ(vp.first_line, c.first_line);
        EXPECT_EQ(vp.last_line, c.last_line);
    }
}

TEST_F(CanvasTest, ResizeNotifiesAndRefreshesTheShownArea)
{
    geometry(352, 272, 384, 312, 320, 200, 32, 51, 0, 16, 287);
    video_viewport_resize(canvas);
    const canvas_watch_t *fe = canvas_watch();
    EXPECT_EQ(fe->resized_calls, 1);
    EXPECT_EQ(fe->resized_width, 352u);
    EXPECT_EQ(fe->resized_height, 272u);
    ASSERT_EQ(fe->refresh_calls, 1);
    // xs = first x + extra left, ys = first line, at the offsets, clipped to the canvas.
    const int expected[6] = {16 + 104, 16, 0, 0, 352, 272};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(fe->refresh_args[i], expected[i]) << "argument " << i;
    }
}

TEST_F(CanvasTest, NothingHappensBeforeAttachOrWithVideoDisabled)
{
    geometry(384, 272, 384, 312, 320, 200, 32, 51, 0, 16, 287);
    canvas->initialized = 0;
    video_viewport_resize(canvas);
    // Still the zero of a new canvas: without the initialized mark not even the viewport is
    // computed.
    EXPECT_EQ(canvas->viewport.last_line, 0u);
    EXPECT_EQ(canvas_watch()->refresh_calls, 0);

    canvas->initialized = 1;
    video_disabled_mode = 1;
    video_viewport_resize(canvas);
    video_canvas_refresh_all(canvas);
    EXPECT_EQ(canvas->viewport.last_line, 287u);  // still computed
    EXPECT_EQ(canvas_watch()->resized_calls, 0);
    EXPECT_EQ(canvas_watch()->refresh_calls, 0);
}

TEST_F(CanvasTest, PaletteIsStoredUntilTheDisplayExists)
{
    geometry(384, 272, 384, 312, 320, 200, 32, 51, 0, 16, 287);
    palette_t *first = grey_palette(10);
    // Returns 0 although no display exists yet: the canvas takes the palette over and keeps it for
    // later, so it must not be freed here.
    EXPECT_EQ(video_canvas_set_palette(canvas, first), 0);
    EXPECT_EQ(canvas->palette, first);
    EXPECT_EQ(canvas_watch()->set_palette_calls, 0);

    // Creating the display loads the stored palette.
    unsigned int w, h;
    ASSERT_EQ(gp2x_canvas_create(canvas, &w, &h, 0), canvas);
    video_canvas_mark_created(canvas);
    EXPECT_EQ(canvas_watch()->palette_entries, 16u);
    EXPECT_EQ(platform_display_rgb(0), 0x0a0a0au);

    // Afterwards a palette goes to the display at once, with one refresh;
    // the old one is freed (the sanitizer checks it is freed exactly once).
    const int refreshes = canvas_watch()->refresh_calls;
    // Level 20 is 0x14 in each channel, against 0x0a for the first palette, so the colour read
    // back tells which one is loaded.
    palette_t *second = grey_palette(20);
    EXPECT_EQ(video_canvas_set_palette(canvas, second), 0);
    EXPECT_EQ(canvas->palette, second);
    EXPECT_EQ(platform_display_rgb(0), 0x141414u);
    EXPECT_EQ(canvas_watch()->refresh_calls, refreshes + 1);

    // NULL is ignored.
    EXPECT_EQ(video_canvas_set_palette(canvas, nullptr), 0);
    EXPECT_EQ(canvas->palette, second);

    // A refused palette changes nothing; the caller keeps it.
    canvas_watch()->refuse_palette = 1;
    palette_t *third = grey_palette(30);
    EXPECT_EQ(video_canvas_set_palette(canvas, third), -1);
    EXPECT_EQ(canvas->palette, second);
    // After -1 the palette still belongs to the caller. Freeing one that was accepted would free
    // it twice, as TearDown frees the canvas's own.
    palette_free(third);
}
