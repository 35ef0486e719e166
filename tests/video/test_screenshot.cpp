// Screenshot saving, line conversion and the output driver registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/util.h"
#include "synthetic_frame.h"
#include "video/gfxoutput.h"
#include "video/screenshot.h"
#include "video_test.h"

using video_test::logged;
using video_test::read_file;
using video_test::scratch;
using video_test::synthetic_frame;

namespace {

// Fixture for tests that go through the process-wide driver registry and geometry callback. SetUp
// registers the drivers and installs the synthetic geometry, and TearDown undoes both so nothing
// carries over to the next test. The ScreenshotConvert tests need neither, as record_for builds
// their record directly.
struct Screenshots : testing::Test {
    void SetUp() override
    {
        gfxoutput_early_init();
        screenshot_set_geometry_func(video_test::synthetic_geometry);
    }
    void TearDown() override
    {
        screenshot_set_geometry_func(nullptr);
        gfxoutput_shutdown();
    }
};

// The record screenshot_save would hand a driver, for conversion tests.
screenshot_t record_for(synthetic_frame &f, std::vector<uint8_t> &map)
{
    screenshot_t s{};
    video_test::synthetic_geometry(&s, &f.canvas);
    // Clearing the two low bits rounds the width down to a multiple of four: 403 becomes 400,
    // while 404 stays.
    s.width = s.max_width & ~3u;
    // Both displayed lines are inclusive, hence the one added: 287 - 16 + 1 = 272.
    s.height = s.last_displayed_line - s.first_displayed_line + 1;
    s.y_offset = s.first_displayed_line;
    // The map has an entry for every possible pixel byte, so no lookup can run past its end.
    map.resize(256);
    for (unsigned int i = 0; i < 256; i++) {
        map[i] = i < s.palette->num_entries ? static_cast<uint8_t>(i) : 0;
    }
    // The record keeps a bare pointer into the caller's vector, so the map must outlive the record
    // and must not be resized while it is in use.
    s.color_map = map.data();
    s.convert_line = screenshot_convert_line;
    return s;
}

} // namespace

TEST_F(Screenshots, DriversInRegistrationOrder)
{
    const struct {
        const char *name, *display, *ext;
    } expected[] = {
        {"BMP", "BMP screenshot", "bmp"}, {"GIF", "GIF screenshot", "gif"}, {"IFF", "IFF screenshot", "iff"},
        {"JPEG", "JPEG screenshot", "jpg"}, {"PCX", "PCX screenshot", "pcx"}, {"PNG", "PNG screenshot", "png"},
        {"PPM", "PPM screenshot", "ppm"},
    };
    EXPECT_EQ(gfxoutput_num_drivers(), 7);
    gfxoutputdrv_t *drv = gfxoutput_drivers_iter_init();
    for (const auto &e : expected) {
        ASSERT_NE(drv, nullptr);
        EXPECT_STREQ(drv->name, e.name);
        EXPECT_STREQ(drv->displayname, e.display);
        EXPECT_STREQ(drv->default_extension, e.ext);
        EXPECT_EQ(drv->formatlist, nullptr);
        EXPECT_EQ(drv->record, nullptr);
        EXPECT_EQ(drv->shutdown, nullptr);
        EXPECT_EQ(drv->resources_init, nullptr);
        EXPECT_EQ(drv->cmdline_options_init, nullptr);
        // Looking up a driver in mid-iteration must not move the iterator, or the next row would
        // be compared with the wrong driver. Both the short name and the display name lead to the
        // same object.
        EXPECT_EQ(gfxoutput_get_driver(e.name), drv);
        EXPECT_EQ(gfxoutput_get_driver(e.display), drv);
        drv = gfxoutput_drivers_iter_next();
    }
    EXPECT_EQ(drv, nullptr);
    EXPECT_EQ(gfxoutput_resources_init(), 0);
    EXPECT_EQ(gfxoutput_cmdline_options_init(), 0);
}

TEST_F(Screenshots, LookupIsCaseSensitive)
{
    std::string out = logged([] { EXPECT_EQ(gfxoutput_get_driver("bmp"), nullptr); });
    EXPECT_NE(out.find("Requested graphics output driver bmp not found."), std::string::npos) << out;
    synthetic_frame f(384, 312, 16, 287);
    out = logged([&] { EXPECT_EQ(screenshot_save("TIFF", scratch("x").c_str(), &f.canvas), -1); });
    EXPECT_NE(out.find("Requested graphics output driver TIFF not found."), std::string::npos);
}

TEST_F(Screenshots, GeometryFailure)
{
    // Removes the callback that SetUp installed. "BMP" is registered, so the save gets past the
    // driver lookup and fails on the geometry.
    screenshot_set_geometry_func(nullptr);
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("nogeometry.bmp");
    // A file left by an earlier run would make the final existence check fail.
    remove(path.c_str());
    std::string out = logged([&] { EXPECT_EQ(screenshot_save("BMP", path.c_str(), &f.canvas), -1); });
    EXPECT_NE(out.find("Retrieving screen geometry failed."), std::string::npos) << out;
    EXPECT_FALSE(video_test::file_exists(path));
}

TEST_F(Screenshots, ImageSizeFromTheScreenAndDisplayedLines)
{
    const struct {
        int screen_width;
        unsigned int width;
    } cases[] = {{403, 400}, {404, 404}, {384, 384}};
    for (const auto &c : cases) {
        synthetic_frame f(c.screen_width, 312, 16, 287);
        const std::string path = scratch("size.bmp");
        ASSERT_EQ(screenshot_save("BMP", path.c_str(), &f.canvas), 0);
        std::vector<uint8_t> bmp = read_file(path);
        // The BMP file and info headers take 14 + 40 bytes; checking this first keeps the reads at
        // offsets 18 (width) and 22 (height) in bounds.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(util_get_le32(&bmp[18]), c.width);
        EXPECT_EQ(util_get_le32(&bmp[22]), 272u);
    }
}

TEST(ScreenshotConvert, ModesAndTheFirstDisplayedLine)
{
    synthetic_frame f(384, 312, 16, 287);
    std::vector<uint8_t> map;
    screenshot_t s = record_for(f, map);
    ASSERT_EQ(s.height, 272u);
    // Sized for RGB32, the widest mode at four bytes a pixel, so all three conversions can share
    // it.
    std::vector<uint8_t> buf(384 * 4);

    s.convert_line(&s, buf.data(), 0, SCREENSHOT_MODE_PALETTE);
    for (unsigned int x = 0; x < 384; x++) {
        ASSERT_EQ(buf[x], f.image_index(x, 0)) << x;   // draw-buffer line 16, column extra_left + x
    }
    // Line numbers count from the first displayed line, so 271 is the last valid one: 16 + 271 =
    // 287.
    s.convert_line(&s, buf.data(), 271, SCREENSHOT_MODE_RGB32);
    for (unsigned int x = 0; x < 384; x++) {
        const palette_entry_t &e = f.image_colour(x, 271);
        ASSERT_EQ(buf[x * 4], e.red);
        ASSERT_EQ(buf[x * 4 + 1], e.green);
        ASSERT_EQ(buf[x * 4 + 2], e.blue);
        ASSERT_EQ(buf[x * 4 + 3], 0);
    }
    s.convert_line(&s, buf.data(), 5, SCREENSHOT_MODE_RGB24);
    // RGB24 packs three bytes a pixel: pixel 7 starts at byte 21 and its green is byte 22.
    EXPECT_EQ(buf[3 * 7 + 1], f.image_colour(7, 5).green);
}

TEST(ScreenshotConvert, RefusedRequestsWriteNothing)
{
    synthetic_frame f(384, 312, 16, 287);
    std::vector<uint8_t> map;
    screenshot_t s = record_for(f, map);
    // The filler makes any byte written by a refused request show up in the final loop.
    std::vector<uint8_t> buf(384 * 4, 0xAA);
    // With a height of 272 the valid lines are 0 to 271, so this is the first one refused.
    std::string out = logged([&] { s.convert_line(&s, buf.data(), 272, SCREENSHOT_MODE_PALETTE); });
    EXPECT_NE(out.find("Invalild line `272' request."), std::string::npos) << out;
    out = logged([&] { s.convert_line(&s, buf.data(), 0, 3); });
    EXPECT_NE(out.find("Invalid mode 3."), std::string::npos) << out;
    for (uint8_t b : buf) {
        ASSERT_EQ(b, 0xAA);
    }
}

TEST(ScreenshotConvert, PixelsBeyondThePaletteMapToZero)
{
    synthetic_frame f(384, 312, 16, 287, 8);
    std::vector<uint8_t> map;
    screenshot_t s = record_for(f, map);
    f.pixels[16 * f.canvas.draw_buffer.line_size + synthetic_frame::extra_left] = 200;
    std::vector<uint8_t> buf(384);
    s.convert_line(&s, buf.data(), 0, SCREENSHOT_MODE_PALETTE);
    EXPECT_EQ(buf[0], 0);
}

TEST(ScreenshotRecording, NothingIsEverRecorded)
{
    EXPECT_EQ(screenshot_init(), 0);
    EXPECT_EQ(screenshot_record_frame(), 0);
    EXPECT_EQ(screenshot_record_frame(), 0);
    EXPECT_EQ(screenshot_remember_recording(), 0);
    // Asked for after the remember call, so the last check covers both: neither may start a
    // recording.
    screenshot_restart_recording();
    EXPECT_EQ(screenshot_is_recording(), 0);
}
