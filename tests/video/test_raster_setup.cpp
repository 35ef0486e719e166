// Raster set-up: the chip's video-cache setting and options, realisation
// with and without video output, the screenshot record, the rebuild after
// a timing change, and the rectangle a frame hand-off passes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/resources.h"
#include "support/canvas_watch.h"
#include "test_raster_chip.h"
#include "video/palette.h"
#include "video/raster.h"
#include "video/screenshot.h"
#include "video_env.h"

using namespace raster_test;

namespace {

void set_pal_normal_geometry(raster_t *r)
{
    raster_set_geometry(r, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104, 16);
}

int parse(const char *option)
{
    char prog[] = "telk";
    char opt[64];
    snprintf(opt, sizeof opt, "%s", option);
    char *argv[] = {prog, opt, nullptr};
    int argc = 2;
    return cmdline_parse(&argc, argv);
}

} // namespace

// "<chip>VideoCache": 99 means automatic and is stored as 1; other
// non-negative values are stored as given; negative ones keep the value;
// every value is accepted and switches the cache with a full repaint.
// "-<chip>vcache" and "+<chip>vcache" set 1 and 0. Runs in a child
// process: the registries would keep the extra chip for every later test.
TEST(RasterSettings, VideoCacheSettingAndOptions)
{
    auto body = [] {
        static raster_t raster;
        auto check = [](bool ok, const char *what) {
            if (!ok) {
                fprintf(stderr, "failed: %s\n", what);
                _exit(1);
            }
        };
        check(raster_chip_resources_init("TESTVIC", &raster, &video_test::vicii_cap) == 0, "settings registered");
        check(raster.canvas != nullptr, "canvas created");
        check(raster_chip_cmdline_options_init("TESTVIC", &video_test::vicii_cap) == 0, "options registered");
        int value = -1;
        check(resources_get_default_value("TESTVICVideoCache", &value) == 0 && value == 99, "factory value 99");
        check(resources_get_int("TESTVICDoubleSize", &value) == 0, "the chip's video settings");

        struct row {
            int set;
            int stored;
        } rows[] = {{99, 1}, {0, 0}, {-5, 0}, {2, 2}, {-99, 2}, {99, 1}};
        for (const row &r : rows) {
            raster.full_refresh = 0;
            check(resources_set_int("TESTVICVideoCache", r.set) == 0, "every value accepted");
            check(resources_get_int("TESTVICVideoCache", &value) == 0 && value == r.stored, "stored value");
            check(raster.cache_enabled == r.stored, "cache switched");
            check(raster.full_refresh == 1, "repaint forced");
        }
        check(parse("+TESTVICvcache") == 0, "+TESTVICvcache parsed");
        check(resources_get_int("TESTVICVideoCache", &value) == 0 && value == 0, "+TESTVICvcache sets 0");
        check(parse("-TESTVICvcache") == 0, "-TESTVICvcache parsed");
        check(resources_get_int("TESTVICVideoCache", &value) == 0 && value == 1, "-TESTVICvcache sets 1");
        check(raster.cache_enabled == 1, "cache on again");
        _exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// Realisation asks the front end for the display only while video output
// is on; the draw buffer is set up either way. The rebuild after a timing
// change reloads the palette, repaints and recentres; shutdown releases
// the front end's side.
TEST(RasterSetup, RealizeRebuildAndShutdownWithAndWithoutVideo)
{
    for (const int disabled : {1, 0}) {
        SCOPED_TRACE(disabled ? "video off" : "video on");
        raster_t r{};
        r.canvas = video_canvas_new();
        ASSERT_EQ(raster_init(&r, 1), 0);
        EXPECT_EQ(r.canvas->initialized, 1);
        EXPECT_EQ(r.canvas->viewport.update_canvas, 1);
        set_pal_normal_geometry(&r);
        raster_set_title(&r, "C64");
        EXPECT_STREQ(r.canvas->viewport.title, "TELK: C64 emulator");
        r.canvas->palette = palette_create(16, nullptr);

        // Rasters realised earlier in the process (a test program may hold
        // a chip's) are rebuilt as well: what they add is counted first.
        canvas_watch_reset();
        video_disabled_mode = disabled;
        video_canvases_rebuild();
        const int others_palettes = canvas_watch()->set_palette_calls;
        const int others_resized = canvas_watch()->resized_calls;
        canvas_watch_reset();
        ASSERT_EQ(raster_realize(&r), 0);
        const canvas_watch_t *w = canvas_watch();
        EXPECT_EQ(w->create_calls, disabled ? 0 : 1);
        EXPECT_EQ(r.canvas->created, disabled ? 0 : 1);
        EXPECT_EQ(w->refresh_calls, disabled ? 0 : 2);
        ASSERT_NE(r.canvas->draw_buffer.pixels, nullptr);
        EXPECT_EQ(r.canvas->draw_buffer.line_size, 504u);
        EXPECT_EQ(r.canvas->viewport.first_line, 16u);

        screenshot_t shot{};
        ASSERT_EQ(raster_screenshot(&r, &shot), 0);
        EXPECT_EQ(shot.max_width, 384u);
        EXPECT_EQ(shot.max_height, 312u);
        EXPECT_EQ(shot.first_displayed_line, 16u);
        EXPECT_EQ(shot.last_displayed_line, 287u);
        EXPECT_EQ(shot.draw_buffer, r.canvas->draw_buffer.pixels);
        EXPECT_EQ(shot.draw_buffer_line_size, 504u);
        EXPECT_EQ(shot.palette, r.canvas->palette);
        EXPECT_EQ(shot.x_offset, 104u);
        EXPECT_EQ(shot.first_x, 104u + r.canvas->viewport.first_x);
        EXPECT_EQ(shot.size_width, 1u);
        EXPECT_EQ(shot.dpi_y, 100u);

        r.full_refresh = 0;
        const int palettes = w->set_palette_calls;
        video_canvases_rebuild();
        EXPECT_EQ(w->set_palette_calls, palettes + others_palettes + (disabled ? 0 : 1));
        EXPECT_EQ(w->resized_calls, others_resized + (disabled ? 0 : 3));
        EXPECT_EQ(r.full_refresh, disabled ? 0 : 1);

        video_canvas_t *canvas = r.canvas;
        raster_shutdown(&r);
        EXPECT_EQ(w->destroy_calls, disabled ? 0 : 1);
        EXPECT_EQ(canvas->draw_buffer.pixels, nullptr);
        EXPECT_EQ(canvas->palette, nullptr);
        // Gone from the realised list: a rebuild no longer visits it.
        const int after = w->set_palette_calls;
        video_canvases_rebuild();
        EXPECT_EQ(w->set_palette_calls, after + others_palettes);
        video_disabled_mode = 0;
        lib_free(canvas->viewport.title);
        lib_free(canvas);
    }
}

// The hand-off passes the changed rectangle clipped to the viewport and
// the canvas, widened for PAL emulation; a full refresh hands off the whole
// viewport and keeps the area.
TEST_F(raster_fixture, FrameHandOffPassesTheChangedRectangle)
{
    raster_set_canvas_updates(&raster, 1);
    video_viewport_resize(raster.canvas);
    ASSERT_EQ(raster.viewport->first_line, 16u);
    ASSERT_EQ(raster.viewport->first_x, 0u);
    struct row {
        const char *name;
        raster_area_t area;
        int pal;
        int args[6];                 // xs, ys, xi, yi, w, h
    } rows[] = {
        {"inside", {40, 100, 60, 110, 0}, 0, {144, 100, 40, 84, 21, 11}},
        {"above the viewport", {0, 5, 383, 20, 0}, 0, {104, 16, 0, 0, 384, 5}},
        {"PAL emulation", {40, 100, 60, 110, 0}, 1, {140, 99, 36, 83, 29, 13}},
        {"beyond the canvas bottom", {0, 280, 383, 311, 0}, 0, {104, 280, 0, 264, 384, 8}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(resources_set_int("PALEmulation", r.pal), 0);
        canvas_watch_reset();
        raster.full_refresh = 0;
        *raster.update_area = r.area;
        raster_frame_done(&raster);
        ASSERT_EQ(canvas_watch()->refresh_calls, 1);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(canvas_watch()->refresh_args[i], r.args[i]) << i;
        }
        EXPECT_EQ(raster.update_area->empty, 1);
    }
    ASSERT_EQ(resources_set_int("PALEmulation", 0), 0);

    // Skipped frames and a cleared update flag hand off nothing.
    canvas_watch_reset();
    raster.update_area->empty = 0;
    raster_set_skip_frame(&raster, 1);
    raster_frame_done(&raster);
    raster_set_skip_frame(&raster, 0);
    raster_set_canvas_updates(&raster, 0);
    raster_frame_done(&raster);
    EXPECT_EQ(canvas_watch()->refresh_calls, 0);
    EXPECT_EQ(raster.update_area->empty, 0);

    raster_set_canvas_updates(&raster, 1);
    raster_force_repaint(&raster);
    raster_frame_done(&raster);
    EXPECT_EQ(canvas_watch()->refresh_calls, 1);
    EXPECT_EQ(canvas_watch()->refresh_args[1], 16);
    EXPECT_EQ(canvas_watch()->refresh_args[5], 272);
    EXPECT_EQ(raster.update_area->empty, 0);
}
