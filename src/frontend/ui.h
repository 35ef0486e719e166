/*
 * ui.h - the user-interface entry points the emulation calls.
 *
 * On the handheld most of these are quiet: errors go to standard error as
 * "ui_error: %s\n" with the format text itself, questions give the answer
 * that leaves the machine running.
 */
#pragma once

#include <cstdint>

#include "core/lib.h"
#include "core/cmdline.h"

struct video_canvas_s;

int ui_resources_init(void);
int ui_cmdline_options_init(void);
// Writes every option row and its description to standard output.
void ui_cmdline_show_help(unsigned int num_options, const cmdline_option_t *options, void *userparam);

int ui_early_init(int argc);
int ui_init(void);                      // negative: "Cannot initialize the UI."
int ui_init_finish(void);
void ui_init_complete(void);

// The format text itself goes out; further arguments are not substituted.
void ui_error(const char *format, ...) TELK_PRINTF(1, 2);

// Answer to a CPU JAM: 0 reset, 1 hard reset, 2 monitor, anything else stay.
int ui_jam_dialog(const char *text);
// File name of an image a played-back history needs, or NULL.
char *ui_select_image_file(const char *format, const char *name, unsigned int crc);

void ui_display_speed(float percent, float framerate, int warp_flag);
// Last values handed to ui_display_speed (status line; tests).
void ui_get_displayed_speed(float *percent, float *framerate, int *warp_flag);
void ui_pointer_hook(void);
void ui_presync_default(struct video_canvas_s *canvas, int skipped);
void ui_settings_changed(void);
void ui_show_event_time(unsigned int current, unsigned int total);
void ui_show_joystick_state(const uint8_t *joystick_value);
void ui_show_playback_state(int active, const char *version);

// Drive and tape status for the status line.
void ui_display_drive_led(int drive_number, unsigned int pwm1, unsigned int led_pwm2);
void ui_display_drive_track(unsigned int drive_number, unsigned int drive_base, unsigned int half_track_number);
void ui_enable_drive_status(unsigned int state, int *drive_led_color);
void ui_display_tape_counter(int counter);
void ui_display_tape_motor_status(int motor);
void ui_display_tape_control_status(int control);
void ui_set_tape_status(int tape_status);
