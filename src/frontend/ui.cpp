/*
 * ui.cpp - the handheld's user-interface entry points.
 *
 * Start and end of the kit, the error line on standard error, the values
 * the status line shows (drive LEDs and tracks, speed), the help list and
 * the monitor's text console. Every other entry point exists because the
 * emulation calls it, and does nothing here.
 */
#include "frontend/ui.h"

#include <cstdarg>
#include <cstdio>

#include "core/archdep.h"
#include "core/resources.h"
#include "core/util.h"
#include "frontend/menu.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

namespace {

// A LED counts as lit when it was on for more than 100/1000 of the frame.
constexpr unsigned int LED_LIT_ABOVE = 100;

ui_status_t status;
console_t *monitor_console;

} // namespace

// ---- start and end -----------------------------------------------------------

int ui_resources_init(void) { return menu_resources_init(); }

void ui_resources_shutdown(void) { menu_resources_shutdown(); }

int ui_cmdline_options_init(void) { return 0; }

void ui_cmdline_show_help(unsigned int num_options, const cmdline_option_t *options, void *)
{
    printf("\nAvailable command-line options:\n\n");
    for (unsigned int i = 0; i < num_options; i++) {
        fputs(options[i].name, stdout);
        const char *param = options[i].need_arg ? cmdline_param_name(i) : nullptr;
        if (param != nullptr) {
            printf(" %s", param);
        }
        const char *description = cmdline_description(i);
        printf("\n\t%s\n", description != nullptr ? description : "");
    }
    putchar('\n');
}

int ui_early_init(int) { return 0; }

int ui_init(void) { return gp2x_init(1000, 8, 11025, 16, 1, 60); }

int ui_init_finish(void) { return 0; }

int ui_init_complete(void)
{
    // The kit runs unless in console mode; its window opens only now, as
    // the emulation starts, so help, option errors and failed starts never
    // show one.
    if (!platform_is_running()) {
        return 0;
    }
    const int result = platform_display_open();
    if (result == PLATFORM_NO_DISPLAY) {
        fputs("No display: set DISPLAY, or SDL_VIDEODRIVER=dummy to run without a window\n", stderr);
    } else if (result < 0) {
        fputs("Cannot open the display.\n", stderr);
    }
    fflush(stderr);
    return result < 0 ? -1 : 0;
}

void ui_shutdown(void)
{
    gp2x_deinit();
    for (char *&name : status.image_name) {
        lib_free(name);
        name = nullptr;
    }
}

// ---- errors and settings -----------------------------------------------------

void ui_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_vsprintf_alloc(format, ap);
    va_end(ap);
    if (resources_hold_message(text)) {
        lib_free(text);
        return;
    }
    fprintf(stderr, "ui_error: %s\n", text);
    fflush(stderr);
    lib_free(text);
}

void ui_settings_changed(void) {}

int ui_jam_dialog(const char *)
{
    // Neither reset, hard reset nor monitor: the machine stays.
    return -1;
}

char *ui_select_image_file(const char *, const char *, unsigned int) { return nullptr; }

// ---- drives ------------------------------------------------------------------

void ui_display_drive_led(int drive_number, unsigned int pwm1, unsigned int led_pwm2)
{
    if (drive_number < 0 || drive_number > 1) {
        return;
    }
    const int lit = (pwm1 > LED_LIT_ABOVE ? 1 : 0) | (led_pwm2 > LED_LIT_ABOVE ? 2 : 0);
    status.drive_led[drive_number] = lit;
    if (drive_number == 0) {
        // The handheld's LED is lit while its output bit is clear.
        uint16_t gpio = gp2x_reg_read16(GP2X_REG_GPIO_OUT);
        gpio = static_cast<uint16_t>(lit ? gpio & ~GP2X_GPIO_LED : gpio | GP2X_GPIO_LED);
        gp2x_reg_write16(GP2X_REG_GPIO_OUT, gpio);
    }
}

void ui_display_drive_track(unsigned int drive_number, unsigned int, unsigned int half_track_number)
{
    if (drive_number <= 1) {
        status.half_track[drive_number] = half_track_number;
    }
}

void ui_show_drive_image_name(unsigned int unit_index, const char *name)
{
    if (unit_index <= 1) {
        util_string_set(&status.image_name[unit_index], name != nullptr ? name : "");
    }
}

void ui_enable_drive_leds(unsigned int, int *) {}

int ui_ask_extend_image(int value) { return value; }

// ---- tape, events, input, sound ----------------------------------------------

void ui_show_tape_image_name(const char *) {}

void ui_show_tape_counter(int) {}

void ui_show_tape_motor(int) {}

void ui_show_tape_control(int) {}

int ui_set_tape_present(int present) { return present; }

void ui_show_event_time(unsigned int, unsigned int) {}

void ui_show_recording_state(int) {}

void ui_show_playback_state(int, const char *) {}

void ui_show_joystick_state(const uint8_t *) {}

void ui_volume_changed(int) {}

void ui_update_pointer(void) {}

void ui_pointer_hook(void) {}

// ---- speed and frames --------------------------------------------------------

void ui_display_speed(float percent, float framerate, int warp_flag)
{
    status.speed_percent = percent;
    status.frames_per_second = framerate;
    status.warp = warp_flag;
}

void ui_get_displayed_speed(float *percent, float *framerate, int *warp_flag)
{
    *percent = static_cast<float>(status.speed_percent);
    *framerate = static_cast<float>(status.frames_per_second);
    *warp_flag = status.warp;
}

void ui_presync_default(struct video_canvas_s *, int) {}

const ui_status_t *ui_status(void) { return &status; }

// ---- monitor console ---------------------------------------------------------

console_t *ui_monitor_console_open(void)
{
    if (monitor_console == nullptr) {
        monitor_console = archdep_console_open("Monitor");
    }
    return monitor_console;
}

console_t *ui_monitor_console_resume(void) { return ui_monitor_console_open(); }

int ui_monitor_console_close(void)
{
    if (monitor_console != nullptr) {
        archdep_console_close(monitor_console);
        monitor_console = nullptr;
    }
    ui_update_pointer();
    return 0;
}

int ui_monitor_console_suspend(void) { return ui_monitor_console_close(); }

int ui_monitor_print(const char *text)
{
    if (monitor_console != nullptr && text != nullptr) {
        archdep_console_out(monitor_console, "%s", text);
    }
    return 0;
}

char *ui_monitor_get_line(const char *prompt)
{
    if (monitor_console == nullptr) {
        return nullptr;
    }
    char *line = archdep_console_in(monitor_console, prompt);
    // The console gives an empty line at the end of input; an empty line
    // repeats the last command, so the end must be told apart.
    if (line != nullptr && line[0] == '\0' && (feof(stdin) || ferror(stdin))) {
        lib_free(line);
        return nullptr;
    }
    return line;
}

void *ui_monitor_notify_change(void *pointer) { return pointer; }

void *ui_monitor_notify_memspace(void *pointer, int) { return pointer; }
