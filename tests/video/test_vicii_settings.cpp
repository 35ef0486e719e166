// The VIC-II's settings and options: their factory values, the border
// mode's range and its timing change, "-VICIIborders" with its names, the
// collision checks and the luminance model.
//
// The chip registers its display settings under "VICII", which the shared
// test canvas already holds, so the test runs in a child process on fresh
// registries.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/init.h"
#include "core/resources.h"
#include "video/vicii.h"
#include "video/viciitypes.h"
#include "video/video.h"
#include "video/video_color.h"

namespace {

// Runs one option through the command line parser as if typed after the program name. The words
// are copied into local arrays because argv needs writable strings; snprintf cuts each at 63
// characters. Without an argument argc is 2 and argv ends after the option. Whatever the parser
// does to argc is dropped, and only its result is returned.
int parse(const char *option, const char *arg = nullptr)
{
    char prog[] = "telk";
    char opt[64];
    char value[64];
    snprintf(opt, sizeof opt, "%s", option);
    snprintf(value, sizeof value, "%s", arg != nullptr ? arg : "");
    char *argv[] = {prog, opt, arg != nullptr ? value : nullptr, nullptr};
    int argc = arg != nullptr ? 3 : 2;
    return cmdline_parse(&argc, argv);
}

// Reports a failure through the exit status: the first false condition prints its text and ends
// the process with 1, which the ExitedWithCode(0) expectation rejects. _exit skips the exit
// handlers and static destructors inherited from the parent.
void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        _exit(1);
    }
}

int get(const char *name)
{
    // A value none of the checks expects, so a lookup that succeeds without storing anything still
    // fails the comparison.
    int value = -12345;
    check(resources_get_int(name, &value) == 0, name);
    return value;
}

} // namespace

TEST(VicSettings, SettingsAndOptions)
{
    auto body = [] {
        video_disabled_mode = 1;
        resources_shutdown();
        cmdline_shutdown();
        check(resources_init("C64") == 0 && cmdline_init() == 0, "fresh registries");
        check(video_resources_init() == 0, "colour settings");
        check(vicii_resources_init() == 0, "chip settings registered");
        check(vicii_cmdline_options_init() == 0, "chip options registered");
        // Has to follow both registrations, since the checks below read the values it sets.
        check(resources_set_defaults() == 0, "factory values");
        check(get("VICIIBorderMode") == 0, "border mode factory 0");
        check(get("VICIICheckSsColl") == 1 && get("VICIICheckSbColl") == 1, "collision checks on");
        check(get("VICIINewLuminances") == 1, "new luminances");
        check(vicii.raster.canvas->videoconfig.color_model == &vicii_color_model_new, "new model");
        check(get("VICIIVideoCache") == 1, "the raster's cache setting");
        check(get("VICIIDoubleScan") == 1, "the display settings");

        // Border modes: only 0-2; a new one re-times the chip.
        check(resources_set_int("VICIIBorderMode", 3) < 0 && get("VICIIBorderMode") == 0, "mode 3 refused");
        check(resources_set_int("VICIIBorderMode", -1) < 0, "mode -1 refused");
        check(resources_set_int("VICIIBorderMode", 2) == 0 && vicii.screen_leftborderwidth == 136, "debug borders");
        check(resources_set_int("VICIIBorderMode", 0) == 0 && vicii.screen_leftborderwidth == 32, "normal borders");

        // Row order matters. "FULL" follows mode 1 and "junk" follows mode 2, so their expected
        // mode 0 shows that an unknown name, or one in the wrong case, selects normal borders
        // instead of keeping the current mode. Such names still parse with result 0.
        struct {
            const char *arg;
            int mode;
            int left;
        } borders[] = {{"full", 1, 48}, {"0", 0, 32}, {"1", 1, 48}, {"FULL", 0, 32}, {"debug", 2, 136},
                       {"2", 2, 136}, {"junk", 0, 32}};
        for (const auto &b : borders) {
            check(parse("-VICIIborders", b.arg) == 0, "-VICIIborders parsed");
            check(vicii_resources.border_mode == b.mode, b.arg);
            check(vicii.screen_leftborderwidth == b.left, b.arg);
        }

        // Plus switches a setting off and minus switches it on. The factory value is 1, so going
        // off first makes both steps a visible change.
        check(parse("+VICIIcheckss") == 0 && get("VICIICheckSsColl") == 0, "+VICIIcheckss");
        check(parse("-VICIIcheckss") == 0 && get("VICIICheckSsColl") == 1, "-VICIIcheckss");
        check(parse("+VICIIchecksb") == 0 && get("VICIICheckSbColl") == 0, "+VICIIchecksb");
        check(parse("-VICIIchecksb") == 0 && get("VICIICheckSbColl") == 1, "-VICIIchecksb");
        check(parse("+newluminance") == 0 && get("VICIINewLuminances") == 0, "+newluminance");
        check(vicii.raster.canvas->videoconfig.color_model == &vicii_color_model_old, "old model");
        check(parse("-newluminance") == 0 && get("VICIINewLuminances") == 1, "-newluminance");
        check(vicii.raster.canvas->videoconfig.color_model == &vicii_color_model_new, "new model again");
        // Reached only when every check has passed.
        _exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}
