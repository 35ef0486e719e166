// The light pen's settings, its options and those of the mouse, the
// window callbacks and the pen buttons on the pots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/lightpen.h"
#include "machine/mouse.h"

namespace {

// Checks the light pen and mouse settings through the same resource and command-line tables that
// the emulator uses. The fixture builds both tables anew for each test, registers the two modules'
// settings and options, then applies the defaults. The tests then set values directly or through a
// parsed command line, and read the result back from the modules' own variables.
class LightpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(lightpen_resources_init(), 0);
        ASSERT_EQ(mouse_resources_init(), 0);
        ASSERT_EQ(lightpen_cmdline_options_init(), 0);
        ASSERT_EQ(mouse_cmdline_options_init(), 0);
        // Defaults come last, once both modules have registered their settings, so each test
        // starts from them.
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        cmdline_shutdown();
        resources_shutdown();
    }
    // Scans the registered options for an exact name and returns nullptr if there is none. The
    // sign is part of the name, so "-mouse" and "+mouse" are separate entries.
    static const cmdline_option_t *option(const char *name)
    {
        const cmdline_option_t *options = cmdline_get_options();
        for (int i = 0; i < cmdline_get_num_options(); i++) {
            if (strcmp(options[i].name, name) == 0) {
                return &options[i];
            }
        }
        return nullptr;
    }
};

TEST_F(LightpenTest, SettingsRefuseUnknownTypes)
{
    // Starts at -1 so that a read which leaves it untouched cannot pass for the expected 0.
    int v = -1;
    EXPECT_EQ(resources_get_int("Lightpen", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(resources_get_int("LightpenType", &v), 0);
    EXPECT_EQ(v, 0);
    for (int type = 0; type < 5; type++) {
        EXPECT_EQ(resources_set_int("LightpenType", type), 0) << type;
    }
    EXPECT_LT(resources_set_int("LightpenType", 5), 0);
    EXPECT_LT(resources_set_int("LightpenType", -1), 0);
    // The loop ended on 4, so this also shows that the refused 5 and -1 left the setting alone.
    EXPECT_EQ(lightpen_type, 4);
}

TEST_F(LightpenTest, OptionsSetTheirSettings)
{
    struct option_case_t {
        const char *name;
        const char *setting;
        int value;          // the value without an argument (-1: takes one)
        const char *description;
    };
    const option_case_t cases[] = {
        {"-lightpen", "Lightpen", 1, "Enable lightpen emulation"},
        {"+lightpen", "Lightpen", 0, "Disable lightpen emulation"},
        {"-lightpentype", "LightpenType", -1, "Set lightpen type"},
        {"-mouse", "Mouse", 1, "Enable mouse grab"},
        {"+mouse", "Mouse", 0, "Disable mouse grab"},
        {"-mousetype", "Mousetype", -1, "Select the mouse type (0 = 1351, 1 = NEOS, 2 = Amiga, 3 = Paddles)"},
        {"-mouseport", "Mouseport", -1, "Select the joystick port the mouse is attached to"},
    };
    for (const option_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const cmdline_option_t *o = option(c.name);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->resource_name, c.setting);
        EXPECT_STREQ(o->description, c.description);
        EXPECT_EQ(o->need_arg, c.value < 0 ? 1 : 0);
        // An option that takes an argument has no fixed value to compare.
        if (c.value >= 0) {
            EXPECT_EQ(o->resource_value, c.value);
        }
    }
    char arg0[] = "telk", a1[] = "-lightpen", a2[] = "-lightpentype", a3[] = "3", a4[] = "-mouseport", a5[] = "2";
    char *argv[] = {arg0, a1, a2, a3, a4, a5, nullptr};
    // Counts the program name and five arguments, but not the closing nullptr.
    int argc = 6;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(lightpen_enabled, 1);
    EXPECT_EQ(lightpen_type, 3);
    EXPECT_EQ(mouse_port, 2);
    resources_set_int("Mouseport", 1);
}

TEST_F(LightpenTest, WindowsAndPenButtons)
{
    auto clock = [](int, int) -> uint32_t { return 1; };
    EXPECT_EQ(lightpen_register_window(clock, 0), 0);
    EXPECT_EQ(lightpen_register_window(clock, 1), 0);
    // Windows 0 and 1 are accepted; 2 and -1 test just past either end.
    EXPECT_EQ(lightpen_register_window(clock, 2), -1);
    EXPECT_EQ(lightpen_register_window(clock, -1), -1);
    lightpen_init();
    // No pen button is pressed on this handheld.
    EXPECT_EQ(lightpen_button_pot_x(), 255);
    EXPECT_EQ(lightpen_button_pot_y(), 255);
}

} // namespace
