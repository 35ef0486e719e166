/*
 * ui.h - the user-interface entry points the emulation calls.
 *
 * On the handheld most of these are quiet: errors go to standard error,
 * questions give the answer that leaves the machine running, drive LEDs,
 * tracks and the speed are kept for the status line, and the monitor talks
 * on the text console of standard input and output.
 */
#pragma once

#include <cstdint>

#include "core/cmdline.h"
#include "core/lib.h"

struct video_canvas_s;
struct console_s;

// ---- start and end -----------------------------------------------------------

int ui_resources_init(void);
void ui_resources_shutdown(void);
int ui_cmdline_options_init(void);
// Writes every option row and its description to standard output.
void ui_cmdline_show_help(unsigned int num_options, const cmdline_option_t *options, void *userparam);

int ui_early_init(int argc);
// Starts the handheld kit; 0, or the kit's error ("Cannot initialize the UI.").
int ui_init(void);
int ui_init_finish(void);
// The last step of the start: opens the kit's display (the window) when the
// kit runs. 0, or -1 after saying on standard error why there is none.
int ui_init_complete(void);
// Stops the kit (closes the window, gives the console back) and forgets
// the kept image names. Part of the shutdown list.
void ui_shutdown(void);

// ---- errors and settings -----------------------------------------------------

// Formats the message and writes "ui_error: " and it on standard error.
// Text built elsewhere is data: pass it as ui_error("%s", text).
void ui_error(const char *format, ...) TELK_PRINTF(1, 2);
void ui_settings_changed(void);

// Answer to a CPU JAM: 0 reset, 1 hard reset, 2 monitor, anything else
// stay. The handheld asks nothing: the machine stays.
int ui_jam_dialog(const char *text);
// File name of an image a played-back history needs, or NULL (always here).
char *ui_select_image_file(const char *format, const char *name, unsigned int crc);

// ---- drives ------------------------------------------------------------------

// LED on-times of the last frame in parts of 1000; a LED is lit above 100.
// Drive 0 also drives the handheld's own LED.
void ui_display_drive_led(int drive_number, unsigned int pwm1, unsigned int led_pwm2);
void ui_display_drive_track(unsigned int drive_number, unsigned int drive_base, unsigned int half_track_number);
// unit_index is the unit - 8; units 8 and 9 are kept.
void ui_show_drive_image_name(unsigned int unit_index, const char *name);
void ui_enable_drive_leds(unsigned int mask, int *colours);
// May a disk image be extended? Gives its argument back.
int ui_ask_extend_image(int value);

// ---- tape, events, input, sound ----------------------------------------------

void ui_show_tape_image_name(const char *name);
void ui_show_tape_counter(int counter);
void ui_show_tape_motor(int motor);
void ui_show_tape_control(int control);
int ui_set_tape_present(int present);
void ui_show_event_time(unsigned int current, unsigned int total);
void ui_show_recording_state(int active);
void ui_show_playback_state(int active, const char *version);
void ui_show_joystick_state(const uint8_t *joystick_value);
void ui_volume_changed(int volume);
void ui_update_pointer(void);
void ui_pointer_hook(void);

// ---- speed and frames --------------------------------------------------------

void ui_display_speed(float percent, float framerate, int warp_flag);
// Last values handed to ui_display_speed.
void ui_get_displayed_speed(float *percent, float *framerate, int *warp_flag);
// The per-frame pre-sync callback of frame pacing: nothing to do.
void ui_presync_default(struct video_canvas_s *canvas, int skipped);

// What the status line shows, kept by the entry points above.
typedef struct ui_status_s {
    int drive_led[2];            // bit 0 first LED lit, bit 1 second LED lit
    unsigned int half_track[2];
    double speed_percent;
    double frames_per_second;
    int warp;
    char *image_name[2];         // units 8 and 9 (owned; kept, not drawn)
} ui_status_t;
const ui_status_t *ui_status(void);

// ---- monitor console ---------------------------------------------------------

// Opens the text console (80 x 25 on standard input and output) and keeps
// it; the resume form does the same for a console opened before.
struct console_s *ui_monitor_console_open(void);
struct console_s *ui_monitor_console_resume(void);
// Closes the kept console; 0. The suspend form does the same.
int ui_monitor_console_close(void);
int ui_monitor_console_suspend(void);
// Prints text on the open console; without one nothing. 0.
int ui_monitor_print(const char *text);
// One line from the console as new text; NULL at the end of input (or
// without a console), so the monitor never takes that for an empty line.
char *ui_monitor_get_line(const char *prompt);
void *ui_monitor_notify_change(void *pointer);
void *ui_monitor_notify_memspace(void *pointer, int memspace);
