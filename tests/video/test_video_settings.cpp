// Colour settings and the chip-named display settings and options.
#include <gtest/gtest.h>

#include <string>

#include "core/cmdline.h"
#include "core/resources.h"
#include "video/video.h"
#include "video/video_color.h"
#include "video_env.h"
#include "video_test.h"

namespace {

// The starting value -12345 matches no value expected in these tests, so a lookup that fails
// without writing to v also fails the caller's comparison. EXPECT rather than ASSERT is used
// because ASSERT cannot return from a function with a result.
int get_int(const char *name)
{
    int v = -12345;
    EXPECT_EQ(resources_get_int(name, &v), 0) << name;
    return v;
}

} // namespace

// Holds only while the registry still has the defaults applied by the shared environment's SetUp.
// The settings live for the whole program, so every test that changes one of these has to put it
// back.
TEST(VideoSettings, FactoryValues)
{
    const struct {
        const char *name;
        int value;
    } cases[] = {
        {"ColorSaturation", 1000}, {"ColorContrast", 1000}, {"ColorBrightness", 1000},
        {"ColorGamma", 880},       {"ColorTint", 1000},     {"PALEmulation", 0},
        {"PALScanLineShade", 667}, {"PALBlur", 500},        {"PALOddLinePhase", 1250},
        {"PALOddLineOffset", 750}, {"VICIIDoubleScan", 1},  {"VICIIHwScale", 0},
        {"HwScalePossible", 0},    {"VICIIScale2x", 0},     {"VICIIDoubleSize", 0},
        {"VICIIExternalPalette", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_int(c.name), c.value) << c.name;
    }
    const char *file = nullptr;
    ASSERT_EQ(resources_get_string("VICIIPaletteFile", &file), 0);
    EXPECT_STREQ(file, "default");
}

TEST(VideoSettings, ColourSettingsAreClamped)
{
    const struct {
        const char *name;
        int set, stored;
    } cases[] = {
        {"ColorGamma", 5000, 2000},      {"ColorGamma", -3, 0},         {"ColorSaturation", 2001, 2000},
        {"ColorTint", 1999, 1999},       {"PALBlur", 1001, 1000},       {"PALScanLineShade", -1, 0},
        {"PALOddLinePhase", 2500, 2000}, {"PALOddLineOffset", 3, 3},    {"PALEmulation", 7, 7},
    };
    // An out-of-range value is accepted with result 0 and stored at the nearest limit: ColorGamma
    // 5000 becomes 2000 and -3 becomes 0. PALEmulation has no such limit here, so 7 stays 7. The
    // old value is restored in each round, which puts ColorGamma back to 880.
    for (const auto &c : cases) {
        int old = get_int(c.name);
        EXPECT_EQ(resources_set_int(c.name, c.set), 0) << c.name;
        EXPECT_EQ(get_int(c.name), c.stored) << c.name << " set to " << c.set;
        resources_set_int(c.name, old);
    }
}

TEST(VideoSettings, HwScaleNeedsHwScalePossible)
{
    // The refusal shows only in the log and in the stored value, since the call itself still
    // returns 0.
    std::string out = video_test::logged([] { EXPECT_EQ(resources_set_int("VICIIHwScale", 1), 0); });
    EXPECT_NE(out.find("HW scale not available, forcing to disabled"), std::string::npos);
    EXPECT_EQ(get_int("VICIIHwScale"), 0);

    ASSERT_EQ(resources_set_int("HwScalePossible", 1), 0);
    EXPECT_EQ(resources_set_int("VICIIHwScale", 1), 0);
    EXPECT_EQ(get_int("VICIIHwScale"), 1);
    // Already on: switching it on again is not refused even without the possibility.
    ASSERT_EQ(resources_set_int("HwScalePossible", 0), 0);
    EXPECT_EQ(resources_set_int("VICIIHwScale", 1), 0);
    EXPECT_EQ(get_int("VICIIHwScale"), 1);
    // Leaves both settings at 0, as FactoryValues expects.
    EXPECT_EQ(resources_set_int("VICIIHwScale", 0), 0);
}

TEST(VideoSettings, SettingsAndOptionsThatDoNotExist)
{
    int v;
    for (const char *name : {"VICIIDoubleBuffer", "VICIIFullscreen", "VICIIFullscreenDevice", "DoubleSize"}) {
        EXPECT_LT(resources_get_int(name, &v), 0) << name;
    }
    bool fulldevice = false;
    const cmdline_option_t *opts = cmdline_get_options();
    for (int i = 0; i < cmdline_get_num_options(); i++) {
        // Building a std::string compares the text; comparing the two char pointers would only
        // compare addresses.
        fulldevice |= std::string(opts[i].name) == "-VICIIfulldevice";
    }
    EXPECT_FALSE(fulldevice);
}

TEST(VideoSettings, ChipOptionsInOrder)
{
    const char *expected[] = {"-VICIIdsize",    "+VICIIdsize",  "-VICIIdscan",  "+VICIIdscan",
                              "-VICIIhwscale",  "+VICIIhwscale", "-VICIIscale2x", "+VICIIscale2x",
                              "-VICIIintpal",   "-VICIIextpal", "-VICIIpalette"};
    const cmdline_option_t *opts = cmdline_get_options();
    // Must stay an ASSERT: the loop and the fixed indices below would read past the table if fewer
    // options were registered. A new option changes this count, the list above and possibly the
    // indices.
    ASSERT_EQ(cmdline_get_num_options(), 11);
    for (int i = 0; i < 11; i++) {
        EXPECT_STREQ(opts[i].name, expected[i]);
        // Only the last entry, -VICIIpalette at index 10, takes an argument.
        EXPECT_EQ(opts[i].need_arg, i == 10 ? 1 : 0) << expected[i];
    }
    EXPECT_STREQ(opts[0].resource_name, "VICIIDoubleSize");
    EXPECT_STREQ(opts[10].resource_name, "VICIIPaletteFile");
    EXPECT_STREQ(cmdline_param_name(10), "<name>");
    EXPECT_STREQ(cmdline_description(8), "Use an internal calculated palette");
}

TEST(VideoSettings, CommandLineSetsTheChipSettings)
{
    // Writable arrays, because argv holds plain char pointers. -VICIIintpal comes before
    // -VICIIextpal, so the expected 1 shows that the later option wins, and "mine" is consumed as
    // the argument of -VICIIpalette.
    char arg0[] = "telk", a1[] = "-VICIIintpal", a2[] = "-VICIIextpal", a3[] = "-VICIIpalette", a4[] = "mine",
         a5[] = "-VICIIdsize";
    char *argv[] = {arg0, a1, a2, a3, a4, a5, nullptr};
    // Counts the program name but not the closing nullptr.
    int argc = 6;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(get_int("VICIIExternalPalette"), 1);
    EXPECT_EQ(get_int("VICIIDoubleSize"), 1);
    const char *file = nullptr;
    ASSERT_EQ(resources_get_string("VICIIPaletteFile", &file), 0);
    EXPECT_STREQ(file, "mine");

    // Back to the values FactoryValues checks, whatever order the tests run in.
    resources_set_int("VICIIExternalPalette", 0);
    resources_set_int("VICIIDoubleSize", 0);
    resources_set_string("VICIIPaletteFile", "default");
}

TEST(VideoSettings, DoubleSizeBeforeTheChipIsInitialisedOnlyStores)
{
    video_canvas_t *canvas = video_test::chip_canvas();
    ASSERT_EQ(canvas->initialized, 0);
    ASSERT_EQ(resources_set_int("VICIIDoubleSize", 1), 0);
    EXPECT_EQ(canvas->videoconfig.doublesize, 1);
    // The mode comes from vicii_cap: double_mode_rmode 2 here, single_mode_rmode 1 after switching
    // off. The size fields are flags, not factors: double_mode_sizex 2 gives doublesizex 1, and
    // single_mode_sizex 1 gives 0.
    EXPECT_EQ(canvas->videoconfig.rendermode, 2);
    EXPECT_EQ(canvas->videoconfig.doublesizex, 1);
    EXPECT_EQ(canvas->videoconfig.doublesizey, 1);
    EXPECT_EQ(canvas->viewport.last_line, 0u);   // no viewport was computed
    ASSERT_EQ(resources_set_int("VICIIDoubleSize", 0), 0);
    EXPECT_EQ(canvas->videoconfig.rendermode, 1);
    EXPECT_EQ(canvas->videoconfig.doublesizex, 0);
}
