// The registries and a VIC-II-like canvas shared by the video tests, set up
// once for the whole program the way the chip's settings registration does.
#include "video_env.h"

#include <filesystem>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "video/palette.h"
#include "video/video.h"
#include "video_test.h"

namespace {

// Null until SetUp creates the canvas and again after TearDown, which frees it.
video_canvas_t *env_canvas;

struct VideoEnvironment : testing::Environment {
    // The registries come first because the later calls register into them, and the defaults come
    // last so that they reach every setting registered before. Each ASSERT leaves SetUp at the
    // first failure, so no later step runs on a partial setup.
    void SetUp() override
    {
        palette_init();
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(video_resources_init(), 0);
        ASSERT_EQ(video_port_resources_init(), 0);
        env_canvas = video_canvas_new();
        ASSERT_EQ(video_chip_resources_init("VICII", &env_canvas, &video_test::vicii_cap), 0);
        ASSERT_EQ(video_chip_cmdline_options_init("VICII", &video_test::vicii_cap), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    // The settings are shut down while the canvas still exists, and the palette is freed before
    // the canvas that holds its pointer. The error_code overload keeps a failed removal of the
    // scratch directory from throwing.
    void TearDown() override
    {
        video_chip_resources_shutdown(env_canvas);
        video_resources_shutdown();
        palette_free(env_canvas->palette);
        lib_free(env_canvas);
        env_canvas = nullptr;
        cmdline_shutdown();
        resources_shutdown();
        log_close_all();
        std::error_code ignored;
        std::filesystem::remove_all(video_test::scratch_dir(), ignored);
    }
};

// The initialiser runs before main, which registers the environment in time for the test run.
// GoogleTest owns the object and deletes it.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new VideoEnvironment);

} // namespace

namespace video_test {

// The VIC-II's capability record.
const video_chip_cap_t vicii_cap = {
    .dsize_allowed = 1,
    .dsize_default = 0,
    .dsize_limit_width = 0,
    .dsize_limit_height = 0,
    .dscan_allowed = 1,
    .hwscale_allowed = 1,
    .scale2x_allowed = 1,
    .internal_palette_allowed = 1,
    .palemulation_allowed = 1,
    .double_buffering_allowed = 0,
    .external_palette_name = "default",
    .single_mode_sizex = 1,
    .single_mode_sizey = 1,
    .single_mode_rmode = 1,
    .double_mode_sizex = 2,
    .double_mode_sizey = 2,
    .double_mode_rmode = 2,
    .fullscreen = {},
};

// Call this from a test body; a static initialiser would get null.
video_canvas_t *chip_canvas() { return env_canvas; }

} // namespace video_test
