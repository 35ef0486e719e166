// Colour generation from the VIC-II colour models, and palette selection.
#include <gtest/gtest.h>

#include <string>

#include "core/init.h"
#include "core/lib.h"
#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "support/canvas_watch.h"
#include "platform/platform.h"
#include "video/palette.h"
#include "video/video.h"
#include "video/video_color.h"
#include "video_env.h"
#include "video_test.h"

using video_test::logged;
using video_test::scratch;
using video_test::write_text;

namespace {

// The colour model tests pass these values directly, so their results do not depend on what the
// settings hold at the time. 1000 stands for a factor of one, and 880 is the exponent 0.88 of the
// grey levels below.
constexpr video_color_settings_t factory = {1000, 1000, 1000, 880, 1000, 0};

// Plain ints, so that a failed comparison prints numbers instead of characters and a difference
// such as red minus blue may be negative.
struct rgb {
    int r, g, b;
};

rgb entry(const palette_t *p, unsigned int i)
{
    return {p->entries[i].red, p->entries[i].green, p->entries[i].blue};
}

// Compares the colour only, not name or dither. The two indexes are separate because a blend table
// entry has another position than the plain colour it is compared with.
bool same(const palette_t *p, unsigned int i, const palette_t *q, unsigned int j)
{
    rgb a = entry(p, i), b = entry(q, j);
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Sixteen distinct colours, as a ".tpl" file.
std::string file_palette_text()
{
    std::string text = "# test palette\n";
    // Every value stays within a byte: entry 0 is 10, 200, 0 and entry 15 is 25, 155, 225. Red 10
    // in entry 0 is what later tests look for to see that the file was loaded, since the generated
    // entry 0 is black.
    for (int i = 0; i < 16; i++) {
        char line[32];
        snprintf(line, sizeof line, "%02x %02x %02x 0\n", 10 + i, 200 - i * 3, i * 15);
        text += line;
    }
    return text;
}

} // namespace

TEST(ColorModel, FactoryColoursOfTheNewLuminances)
{
    palette_t *p = video_color_palette_internal(&vicii_color_model_new, &factory);
    ASSERT_EQ(p->num_entries, 16u);
    const struct {
        unsigned int index;
        rgb value;
    } cases[] = {
        {0, {0, 0, 0}},         // no luminance, no chroma
        {1, {255, 255, 255}},   // 256 transfers to about 255.88
        {2, {137, 64, 54}},     // red
    };
    for (const auto &c : cases) {
        rgb e = entry(p, c.index);
        EXPECT_EQ(e.r, c.value.r) << "colour " << c.index;
        EXPECT_EQ(e.g, c.value.g) << "colour " << c.index;
        EXPECT_EQ(e.b, c.value.b) << "colour " << c.index;
    }
    // Greys have no chroma: each channel is the transfer 255^0.12 x Y^0.88 of
    // the chip's new luminance alone (dark 74, medium 117, light 163).
    const struct {
        // The result is cut off, not rounded: 74 transfers to about 85.8 and gives 85, and 163 to
        // about 171.99 and gives 171. A change to rounding would break these values.
        unsigned int index;
        int level;
    } greys[] = {{11, 85}, {12, 128}, {15, 171}};
    for (const auto &c : greys) {
        EXPECT_EQ(entry(p, c.index).r, c.level) << "colour " << c.index;
        EXPECT_EQ(entry(p, c.index).g, c.level) << "colour " << c.index;
        EXPECT_EQ(entry(p, c.index).b, c.level) << "colour " << c.index;
    }
    EXPECT_EQ(p->entries[9].blue, 0);    // brown: blue is negative before the transfer
    EXPECT_GT(p->entries[9].red, p->entries[9].green);
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_EQ(p->entries[i].dither, 0);
        // Generated entries carry no names; mkpalette takes the names it writes from the colour
        // model.
        EXPECT_EQ(p->entries[i].name, nullptr);
    }
    palette_free(p);
}

TEST(ColorModel, SettingsShapeTheColours)
{
    palette_t *base = video_color_palette_internal(&vicii_color_model_new, &factory);
    palette_t *old = video_color_palette_internal(&vicii_color_model_old, &factory);
    EXPECT_FALSE(same(base, 2, old, 2));   // luminance 74 against 56
    EXPECT_TRUE(same(base, 6, old, 6));    // both 56

    video_color_settings_t grey = factory;
    // Without saturation only the luminance is left, so the three channels must agree in every
    // entry.
    grey.saturation = 0;
    palette_t *g = video_color_palette_internal(&vicii_color_model_new, &grey);
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_EQ(g->entries[i].red, g->entries[i].green) << i;
        EXPECT_EQ(g->entries[i].red, g->entries[i].blue) << i;
    }
    EXPECT_TRUE(same(g, 11, base, 11));    // greys do not change

    video_color_settings_t dark = factory;
    dark.contrast = 0;
    palette_t *d = video_color_palette_internal(&vicii_color_model_new, &dark);
    for (unsigned int i = 0; i < 16; i++) {
        // No channel can be negative, so a sum of 0 means that all three are 0.
        EXPECT_EQ(entry(d, i).r + entry(d, i).g + entry(d, i).b, 0) << i;
    }

    video_color_settings_t bright = factory;
    bright.brightness = 2000;
    palette_t *b = video_color_palette_internal(&vicii_color_model_new, &bright);
    // Black has no luminance to scale, so it can only become lighter if brightness is added as an
    // offset. White is already at 255, and wrapping instead of clamping would make it darker.
    EXPECT_GT(b->entries[0].red, 0);
    EXPECT_EQ(b->entries[1].red, 255);     // clamped

    palette_free(base);
    palette_free(old);
    palette_free(g);
    palette_free(d);
    palette_free(b);
}

TEST(ColorModel, PalEmulationBuildsTheBlendTable)
{
    video_color_settings_t pal = factory;
    pal.pal_emulation = 1;
    palette_t *plain = video_color_palette_internal(&vicii_color_model_new, &factory);
    palette_t *p = video_color_palette_internal(&vicii_color_model_new, &pal);
    // One entry for each pair of the 16 colours, at row * 16 + column. Fatal on failure, because
    // the loop below reads up to entry 255.
    ASSERT_EQ(p->num_entries, 256u);
    for (unsigned int j = 0; j < 16; j++) {
        // A colour blended with itself is itself.
        EXPECT_TRUE(same(p, j * 16 + j, plain, j)) << j;
    }
    // Row 0 blends with black, which has no chroma: greys stay, colours fade.
    EXPECT_TRUE(same(p, 11, plain, 11));
    EXPECT_TRUE(same(p, 15, plain, 15));
    EXPECT_FALSE(same(p, 2, plain, 2));
    // Red minus blue measures how strong the colour is: 137 - 54 = 83 in the plain palette, and
    // less once blended with black.
    EXPECT_LT(entry(p, 2).r - entry(p, 2).b, entry(plain, 2).r - entry(plain, 2).b);
    palette_free(plain);
    palette_free(p);
}

struct PaletteSelection : testing::Test {
    video_canvas_t *canvas = video_canvas_new();
    void SetUp() override
    {
        canvas_watch_reset();
        // Allocated with lib_strdup because the canvas owns the name: use_file and TearDown
        // release it with lib_free.
        canvas->videoconfig.external_palette_name = lib_strdup("default");
    }
    void TearDown() override
    {
        video_disabled_mode = 0;
        palette_free(canvas->palette);
        lib_free(canvas->videoconfig.external_palette_name);
        lib_free(canvas);
    }
    // Only selects the file. Nothing is loaded until the test asks for a rebuild, so the test
    // decides between the strict and the lenient one.
    void use_file(const std::string &path)
    {
        lib_free(canvas->videoconfig.external_palette_name);
        canvas->videoconfig.external_palette_name = lib_strdup(path.c_str());
        canvas->videoconfig.external_palette = 1;
    }
};

TEST_F(PaletteSelection, NothingWithoutAModel)
{
    // Having no model, or no canvas, counts as success with nothing to do, not as an error.
    EXPECT_EQ(video_color_update_palette(canvas), 0);
    EXPECT_EQ(canvas->palette, nullptr);
    EXPECT_EQ(video_color_update_palette(nullptr), 0);
}

TEST_F(PaletteSelection, InternalPaletteReachesTheDisplay)
{
    unsigned int w, h;
    gp2x_canvas_create(canvas, &w, &h, 0);
    video_canvas_mark_created(canvas);
    video_color_set_model(canvas, &vicii_color_model_new);
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    ASSERT_NE(canvas->palette, nullptr);
    ASSERT_EQ(canvas->palette->num_entries, 16u);
    ASSERT_EQ(canvas_watch()->palette_entries, 16u);
    // The same red as in the factory colour test, packed as 0xRRGGBB: 137 is 0x89, 64 is 0x40 and
    // 54 is 0x36.
    EXPECT_EQ(platform_display_rgb(2), 0x894036u);   // 137, 64, 54
}

TEST_F(PaletteSelection, FileColoursAreUsedAsTheyAre)
{
    const std::string path = scratch("select.tpl");
    write_text(path, file_palette_text());
    unsigned int w, h;
    gp2x_canvas_create(canvas, &w, &h, 0);
    video_canvas_mark_created(canvas);
    video_color_set_model(canvas, &vicii_color_model_new);
    use_file(path);
    // The strict rebuild, because the other one would hide a failed load behind the internal
    // palette.
    ASSERT_EQ(video_color_update_palette_strict(canvas), 0);
    ASSERT_EQ(canvas_watch()->palette_entries, 16u);
    for (int i = 0; i < 16; i++) {
        const uint32_t shown = platform_display_rgb(i);
        // These are the numbers written by file_palette_text, without the transfer that generated
        // colours go through.
        EXPECT_EQ(shown >> 16, 10u + i);
        EXPECT_EQ((shown >> 8) & 0xff, 200u - i * 3);
        EXPECT_EQ(shown & 0xff, i * 15u);
    }
}

TEST_F(PaletteSelection, FileWithPalEmulationGoesThroughTheBlendTable)
{
    const std::string path = scratch("select_pal.tpl");
    write_text(path, file_palette_text());
    video_color_set_model(canvas, &vicii_color_model_new);
    use_file(path);
    ASSERT_EQ(resources_set_int("PALEmulation", 1), 0);
    EXPECT_EQ(video_pal_emulation_active(), 1);
    EXPECT_EQ(video_color_update_palette_strict(canvas), 0);
    // The setting is global, so it is put back before the next fatal check, which could otherwise
    // leave emulation on for later tests.
    ASSERT_EQ(resources_set_int("PALEmulation", 0), 0);
    ASSERT_NE(canvas->palette, nullptr);
    EXPECT_EQ(canvas->palette->num_entries, 256u);
}

TEST_F(PaletteSelection, BadFileKeepsThePaletteOrFallsBack)
{
    video_color_set_model(canvas, &vicii_color_model_new);
    ASSERT_EQ(video_color_update_palette(canvas), 0);
    // Kept to compare the pointer: the strict rebuild must leave the very same object installed,
    // not an equal copy. It is not used after the second rebuild, which may replace the palette.
    palette_t *internal = canvas->palette;
    use_file(scratch("no_such_palette"));

    // The setters' rebuild refuses and leaves the installed palette.
    EXPECT_EQ(video_color_update_palette_strict(canvas), -1);
    EXPECT_EQ(canvas->palette, internal);

    // The chip's rebuild at start warns and uses the internal palette, so a
    // bad name in the settings file cannot stop the start.
    std::string out = logged([&] { EXPECT_EQ(video_color_update_palette(canvas), 0); });
    EXPECT_NE(out.find("Palette: Warning - Cannot load palette file"), std::string::npos) << out;
    ASSERT_NE(canvas->palette, nullptr);
    // Red of the generated entry 2, so the internal palette is in use although the settings still
    // name a file.
    EXPECT_EQ(canvas->palette->entries[2].red, 137);
}

TEST_F(PaletteSelection, VideoDisabledKeepsAZeroedFilePalette)
{
    video_disabled_mode = 1;
    video_color_set_model(canvas, &vicii_color_model_new);
    use_file(scratch("never_read"));
    // The named file does not exist, yet even the strict rebuild succeeds, because with video
    // disabled the file is not read.
    ASSERT_EQ(video_color_update_palette_strict(canvas), 0);
    ASSERT_EQ(canvas->palette->num_entries, 16u);
    // Entry 1 is white in the internal palette, so 0 rules out a fallback to it.
    EXPECT_EQ(entry(canvas->palette, 1).r, 0);
}

// The palette settings refuse a file that cannot be loaded once the chip
// has chosen its colour model, and keep their previous value.
TEST(PaletteSettings, RefusedFileKeepsThePreviousValue)
{
    video_canvas_t *canvas = video_test::chip_canvas();
    const std::string good = scratch("setting.tpl");
    const std::string bad = scratch("missing_setting");
    write_text(good, file_palette_text());
    video_color_set_model(canvas, &vicii_color_model_new);
    const char *name = nullptr;

    // The name is set while the internal palette is selected; switching to the external one is
    // what loads the file.
    ASSERT_EQ(resources_set_string("VICIIPaletteFile", good.c_str()), 0);
    ASSERT_EQ(resources_set_int("VICIIExternalPalette", 1), 0);
    EXPECT_EQ(canvas->palette->entries[0].red, 10);

    EXPECT_EQ(resources_set_string("VICIIPaletteFile", bad.c_str()), -1);
    ASSERT_EQ(resources_get_string("VICIIPaletteFile", &name), 0);
    // Compared as strings, since comparing the char pointers would compare addresses.
    EXPECT_EQ(std::string(name), good);
    EXPECT_EQ(canvas->palette->entries[0].red, 10);

    // With the internal palette any name is taken; switching to it then fails.
    ASSERT_EQ(resources_set_int("VICIIExternalPalette", 0), 0);
    EXPECT_EQ(resources_set_string("VICIIPaletteFile", bad.c_str()), 0);
    EXPECT_EQ(resources_set_int("VICIIExternalPalette", 1), -1);
    // Starts at a value the setting does not use, so a getter that wrote nothing could not pass
    // for 0.
    int ext = -1;
    ASSERT_EQ(resources_get_int("VICIIExternalPalette", &ext), 0);
    EXPECT_EQ(ext, 0);

    // The model goes first, so that restoring the name is not checked against a palette file. The
    // canvas is not this test's own: it stays, and its palette pointer is cleared after the free
    // so that nobody uses or frees it again.
    video_color_set_model(canvas, nullptr);
    resources_set_string("VICIIPaletteFile", "default");
    palette_free(canvas->palette);
    canvas->palette = nullptr;
}

// The shipped palette file is the generated palette; regenerate it with
// tests/tools/mkpalette when the model or the factory settings change.
TEST(ColorModel, ShippedDefaultPaletteIsTheGeneratedOne)
{
    palette_t *shipped = palette_create(16, nullptr);
    ASSERT_EQ(palette_load(TELK_SOURCE_DIR "/data/C64/default.tpl", shipped), 0);
    // Uses the current settings, not the constant above, so it holds only while they have their
    // factory values. Tests that change a colour setting must therefore restore it.
    palette_t *generated = video_color_palette_internal(&vicii_color_model_new, video_color_settings());
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_TRUE(same(shipped, i, generated, i)) << "colour " << i;
    }
    palette_free(shipped);
    palette_free(generated);
}

// The colour settings rebuild the palette of the canvas the chip remembered.
TEST(PaletteSettings, ColourSettingsRebuildTheRememberedCanvas)
{
    video_canvas_t *canvas = video_test::chip_canvas();
    canvas_watch_reset();
    video_color_set_model(canvas, &vicii_color_model_new);
    // A setting is changed without naming a canvas, so its rebuild can only reach the one
    // remembered here.
    video_color_set_canvas(canvas);

    ASSERT_EQ(resources_set_int("ColorSaturation", 0), 0);
    ASSERT_NE(canvas->palette, nullptr);
    EXPECT_EQ(canvas->palette->entries[2].red, canvas->palette->entries[2].blue);   // grey now
    ASSERT_EQ(resources_set_int("PALEmulation", 1), 0);
    EXPECT_EQ(canvas->palette->num_entries, 256u);

    // A display that refuses the palette: PALEmulation keeps its value, the
    // other colour settings store theirs and report the failure.
    canvas->created = 1;
    canvas_watch()->refuse_palette = 1;
    EXPECT_EQ(resources_set_int("PALEmulation", 0), -1);
    EXPECT_EQ(video_pal_emulation_active(), 1);
    EXPECT_EQ(resources_set_int("ColorSaturation", 500), -1);
    int v = 0;
    resources_get_int("ColorSaturation", &v);
    // The new value is stored despite the -1 above, unlike PALEmulation, which went back to 1.
    EXPECT_EQ(v, 500);

    canvas_watch()->refuse_palette = 0;
    canvas->created = 0;
    // Canvas and model are dropped before the settings are restored, so that the two writes below
    // do not build a palette again.
    video_color_set_canvas(nullptr);
    video_color_set_model(canvas, nullptr);
    resources_set_int("ColorSaturation", 1000);
    resources_set_int("PALEmulation", 0);
    palette_free(canvas->palette);
    canvas->palette = nullptr;
}
