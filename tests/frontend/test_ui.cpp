// The user-interface entry points: errors, drive LEDs and tracks, the
// monitor console and the tune-player menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/lib.h"
#include "core/resources.h"
#include "frontend/tune_ui.h"
#include "frontend/ui.h"
#include "frontend_test.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

using frontend_test::FrontendTest;

// Drives the user-interface calls and checks what they leave behind: captured stdout and stderr,
// the status record behind ui_status(), the LED bit of an output register and the PSIDTune
// resource. The drive cases run in table order, since a call that must change nothing is judged by
// the state the row before left. The console tests open the console before they expect output and
// close it again. The tune menu is built from a count set beforehand, so the count comes first and
// the shutdown last.
TEST(UiError, FormatsItsArguments)
{
    testing::internal::CaptureStderr();
    ui_error("Cannot open file `%s'.", "games/side b.d64");
    // The text arrives as an argument, so its own %X has to come out unchanged.
    ui_error("%s", "Collision at $%X: taken as text");
    ui_error("Resource %s blocked by %s.", "ROML", "REU");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ui_error: Cannot open file `games/side b.d64'.\n"
              "ui_error: Collision at $%X: taken as text\n"
              "ui_error: Resource ROML blocked by REU.\n");
}

TEST_F(FrontendTest, DriveLedsAndTracks)
{
    // The kept value is a bit mask: a first figure above 100 sets bit 0, a second one sets bit 1.
    // So 0 and 500 give 2, and 1000 twice gives 3.
    struct {
        int drive;
        unsigned int first, second;
        int kept;                  // -1: nothing changes
        int handheld_led;
    } cases[] = {
        {0, 100, 0, 0, 0},         // exactly 100 is off
        {0, 101, 0, 1, 1},
        {0, 0, 500, 2, 1},
        {2, 1000, 1000, -1, 1},    // drives 2 and 3 are ignored
        {3, 0, 0, -1, 1},
        {1, 1000, 1000, 3, 1},     // drive 1 is kept but has no LED of its own
        {0, 0, 100, 0, 0},
    };
    const ui_status_t *s = ui_status();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drive << " " << c.first << " " << c.second);
        // A copy, because s points at the live record that the next call may change.
        const ui_status_t before = *s;
        ui_display_drive_led(c.drive, c.first, c.second);
        if (c.kept < 0) {
            EXPECT_EQ(s->drive_led[0], before.drive_led[0]);
            EXPECT_EQ(s->drive_led[1], before.drive_led[1]);
        } else {
            EXPECT_EQ(s->drive_led[c.drive], c.kept);
        }
        EXPECT_EQ(platform_led_lit(), c.handheld_led);
    }
    // The LED uses only its own bit of the output register.
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, 0xA5A5 | GP2X_GPIO_LED);
    ui_display_drive_led(0, 1000, 0);
    // A lit LED is a cleared bit. The bit was set beforehand, so the call has to clear it and
    // leave the others of 0xA5A5 alone.
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_GPIO_OUT), 0xA5A5 & ~GP2X_GPIO_LED);

    // Positions are kept in half tracks, undivided: 36 stands for track 18.
    ui_display_drive_track(0, 0, 36);
    ui_display_drive_track(1, 0, 70);
    ui_display_drive_track(2, 0, 12);
    EXPECT_EQ(s->half_track[0], 36u);
    EXPECT_EQ(s->half_track[1], 70u);

    ui_show_drive_image_name(0, "one.d64");
    ui_show_drive_image_name(1, nullptr);
    ui_show_drive_image_name(2, "ignored.d64");
    EXPECT_STREQ(s->image_name[0], "one.d64");
    // A null name reads back as an empty string, not as a null pointer.
    EXPECT_STREQ(s->image_name[1], "");
}

TEST(MonitorConsole, PrintsOnlyWhileOpen)
{
    testing::internal::CaptureStdout();
    // The result is 0 with the console closed too, so only the captured output tells the cases
    // apart.
    EXPECT_EQ(ui_monitor_print("before"), 0);
    ASSERT_NE(ui_monitor_console_open(), nullptr);
    EXPECT_EQ(ui_monitor_print("100% done\n"), 0);
    EXPECT_EQ(ui_monitor_console_close(), 0);
    EXPECT_EQ(ui_monitor_print("after"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% done\n");
    EXPECT_EQ(ui_monitor_get_line("(C:$0000) "), nullptr);
}

// An empty line repeats the monitor's last command; the end of input must
// not look like one.
TEST(MonitorConsole, EndOfInputIsReported)
{
    char path[] = "/tmp/telk_console_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The last line has no newline and must still be returned.
    const char input[] = "m 1000\n\nx";
    ASSERT_EQ(write(fd, input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
    close(fd);
    ASSERT_NE(freopen(path, "r", stdin), nullptr);

    testing::internal::CaptureStdout();
    ASSERT_NE(ui_monitor_console_open(), nullptr);
    const char *expected[] = {"m 1000", "", "x"};
    for (const char *e : expected) {
        char *line = ui_monitor_get_line("> ");
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, e);
        // The caller owns the returned line and frees it.
        lib_free(line);
    }
    EXPECT_EQ(ui_monitor_get_line("> "), nullptr);
    // Asked again, the end of input is still reported as null.
    EXPECT_EQ(ui_monitor_get_line("> "), nullptr);
    ui_monitor_console_close();
    // Five prompts: three for the lines and one for each call that met the end of input.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> > > > > ");
    unlink(path);
}

TEST(TuneMenu, DefaultTuneThenOneEntryPerTune)
{
    tune_ui_set_tune_count(12);
    int count = 0;
    const tune_ui_menu_entry_t *menu = tune_ui_menu(&count);
    ASSERT_EQ(count, 13);
    EXPECT_STREQ(menu[0].name, "*Default Tune");
    EXPECT_EQ(menu[0].tune, 0);
    EXPECT_EQ(menu[0].hotkey, '0');
    EXPECT_STREQ(menu[1].name, "*Tune 1");
    EXPECT_EQ(menu[9].hotkey, '9');
    // Hotkeys are single digits, so entries from 10 on have none.
    EXPECT_EQ(menu[10].hotkey, '\0');
    EXPECT_STREQ(menu[12].name, "*Tune 12");
    EXPECT_EQ(menu[12].tune, 12);

    menu[7].select(menu[7].tune);
    int tune = -1;
    ASSERT_EQ(resources_get_int("PSIDTune", &tune), 0);
    EXPECT_EQ(tune, 7);

    // A new count replaces the menu; a bad one leaves none.
    tune_ui_set_tune_count(1);
    tune_ui_menu(&count);
    EXPECT_EQ(count, 2);
    tune_ui_set_tune_count(-3);
    EXPECT_EQ(tune_ui_menu(&count), nullptr);
    // The count was 2 before this call, so 0 shows that it is written even when no menu is
    // returned.
    EXPECT_EQ(count, 0);
    tune_ui_shutdown();
}
