/*
 * standin_ui.cpp - User-interface entry points, input, menus and tune-player
 * display: stand-in until the handheld front end is built.
 *
 * Each entry does what the emulation relies on and no more: errors go to
 * standard error, the help list is printed in full, questions give the
 * answer that leaves the machine running, the tune-player display logs.
 */
#include <cstdio>
#include <cstdlib>

#include "core/cmdline.h"
#include "core/log.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "frontend/tune_ui.h"
#include "frontend/ui.h"
#include "machine/keyboard.h"

namespace {

// Last values given to ui_display_speed, kept so that ui_get_displayed_speed can hand them back.
// Static storage makes all three read as zero until the first report.
float speed_percent;
float speed_framerate;
int speed_warp;

} // namespace

// ---- user-interface entry points -----------------------------------------

int ui_resources_init(void)
{
    return 0;
}

int ui_cmdline_options_init(void)
{
    return 0;
}

// The two lookups below go by row number, not by the row's content, so options must be in the same
// order as the table that cmdline_param_name and cmdline_description index.
void ui_cmdline_show_help(unsigned int num_options, const cmdline_option_t *options, void *)
{
    printf("\nAvailable command-line options:\n\n");
    for (unsigned int i = 0; i < num_options; i++) {
        fputs(options[i].name, stdout);
        // The parameter name is asked for only when the option takes an argument; a null name
        // prints the option alone.
        const char *param = options[i].need_arg ? cmdline_param_name(i) : nullptr;
        if (param != nullptr) {
            printf(" %s", param);
        }
        const char *description = cmdline_description(i);
        // A null description becomes an empty string, because passing null to %s is undefined.
        printf("\n\t%s\n", description != nullptr ? description : "");
    }
    putchar('\n');
}

int ui_early_init(int)
{
    return 0;
}

int ui_init(void)
{
    // Nothing is started here, so this step cannot fail; 0 reports success.
    return 0;
}

int ui_init_finish(void)
{
    return 0;
}

void ui_init_complete(void)
{
}

void ui_error(const char *format, ...)
{
    fprintf(stderr, "ui_error: %s\n", format);
}

int ui_jam_dialog(const char *)
{
    // Neither reset, hard reset nor monitor: the machine stays.
    return -1;
}

// Null means that no file was chosen, so a caller has to handle that answer.
char *ui_select_image_file(const char *, const char *, unsigned int)
{
    return nullptr;
}

void ui_display_speed(float percent, float framerate, int warp_flag)
{
    speed_percent = percent;
    speed_framerate = framerate;
    speed_warp = warp_flag;
}

// All three pointers are written without a check and must be valid.
void ui_get_displayed_speed(float *percent, float *framerate, int *warp_flag)
{
    *percent = speed_percent;
    *framerate = speed_framerate;
    *warp_flag = speed_warp;
}

void ui_pointer_hook(void)
{
}

void ui_presync_default(struct video_canvas_s *, int)
{
}

void ui_settings_changed(void)
{
}

void ui_show_event_time(unsigned int, unsigned int)
{
}

void ui_show_joystick_state(const uint8_t *)
{
}

void ui_show_playback_state(int, const char *)
{
}

// LED, track and tape reports are dropped: unlike the speed, nothing is stored that could be read
// back.
void ui_display_drive_led(int, unsigned int, unsigned int)
{
}

void ui_display_drive_track(unsigned int, unsigned int, unsigned int)
{
}

void ui_enable_drive_status(unsigned int, int *)
{
}

void ui_display_tape_counter(int)
{
}

void ui_display_tape_motor_status(int)
{
}

void ui_display_tape_control_status(int)
{
}

void ui_set_tape_status(int)
{
}

// ---- buttons, joystick and keyboard --------------------------------------

void gp2x_input_poll(void)
{
}

void gp2x_joystick_init(int *)
{
}

// Turns decimal text into a key number from 0 to 65535, or -1 when the text is not one.
int gp2x_key_number_from_text(const char *text)
{
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char *end;
    long v = strtol(text, &end, 10);
    // The whole text must be used up: "12" gives 12, while "12a" stops at the 'a' and gives -1.
    // Text without digits leaves end at its start and fails too. A number too big for long is
    // clamped by strtol to a limit outside the range, so it is also refused.
    if (*end != '\0' || v < 0 || v > 0xFFFF) {
        return -1;
    }
    return static_cast<int>(v);
}

void gp2x_keyboard_init(void)
{
    // Start with an empty key matrix, so that no key counts as held.
    keyboard_clear_matrix();
}

// ---- menus -----------------------------------------------------------------

void menu_draw_main(void)
{
}

void menu_machine_init(void)
{
}

void menu_machine_shutdown(void)
{
}

void menu_virtual_keyboard(void)
{
}

// ---- tune-player display ---------------------------------------------------

void tune_ui_init(void)
{
}

void tune_ui_set_driver_info(const char *)
{
}

void tune_ui_set_irq(const char *irq)
{
    log_message(LOG_DEFAULT, "Using %s interrupt", irq);
}

// The name is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void tune_ui_set_name(const char *name)
{
    log_message(LOG_DEFAULT, "Name: %s", name);
}

void tune_ui_set_author(const char *author)
{
    log_message(LOG_DEFAULT, "Author: %s", author);
}

void tune_ui_set_released(const char *released)
{
    log_message(LOG_DEFAULT, "Copyright: %s", released);
}

// Only model 0 is reported as MOS6581; every other value gives MOS8580.
void tune_ui_set_sid_model(int model)
{
    log_message(LOG_DEFAULT, "Using %s emulation", model == 0 ? "MOS6581" : "MOS8580");
}

// Only -1 is reported as PAL; every other value, 0 included, gives NTSC.
void tune_ui_set_sync(int sync)
{
    log_message(LOG_DEFAULT, "Using %s sync", sync == -1 ? "PAL" : "NTSC");
}

void tune_ui_set_tune(int tune)
{
    log_message(LOG_DEFAULT, "Playing tune: %i", tune);
}

void tune_ui_set_default_tune(int tune)
{
    log_message(LOG_DEFAULT, "Default tune: %i", tune);
}

// The count is only logged; no menu is built from it, so it needs no range check here.
void tune_ui_set_tune_count(int count)
{
    log_message(LOG_DEFAULT, "Number of tunes: %i", count);
}

void tune_ui_show_play_time(unsigned int)
{
}
