/*
 * vsync.h - frame pacing: holding the emulation at real speed (or at a
 * chosen percentage of it), frame skipping, warp, and the speed figures.
 *
 * The video chip calls vsync_end_of_frame once per emulated frame, when
 * the first line of a new frame begins; its result says whether the next
 * frame is handed to the display. Host time is read only here, from a
 * monotonic clock.
 */
#pragma once

#include <cstdint>

struct video_canvas_s;

// Settings "Speed", "RefreshRate", "WarpMode" and their options.
int vsync_resources_init(void);
int vsync_cmdline_options_init(void);

// Keeps the machine's per-frame hook, restarts the speed measurement and
// registers with the main clock guard. Must come before the first
// vsync_set_machine_parameter.
void vsync_init(void (*hook)(void));
void vsync_set_machine_parameter(double refresh_rate, int cycles_per_second);
void vsync_recompute_timing(int speed);

// Once per frame: 1 when the next frame is to be skipped, 0 when drawn.
int vsync_end_of_frame(struct video_canvas_s *canvas, int been_skipped);

void vsync_reset_sync(void);
// After resets, snapshot loads, the monitor, the menu, serial-bus work and
// sound device changes: the next frame takes new references.
void vsync_restart_speed_measurement(void);
void vsync_clk_overflow_callback(uint32_t amount, void *data);
int vsync_on_sound_enable(void);

// Current frame period in host ticks (microseconds); 0 when there is none.
int vsync_frame_ticks(void);

// ---- host time --------------------------------------------------------------

typedef void (*archdep_presync_callback_t)(struct video_canvas_s *canvas, int skipped);

int archdep_ticks_per_second(void);             // 1,000,000
// Microseconds of a monotonic clock in 32-bit arithmetic (wraps).
uint32_t archdep_ticks(void);
// Sleeps the whole time, also when a signal interrupts the sleep.
void archdep_sleep_us(uint32_t microseconds);
archdep_presync_callback_t archdep_set_presync_callback(archdep_presync_callback_t callback);
void archdep_presync_init(void);
// The pre-sync callback, then the keyboard buffer's feeder.
void archdep_presync_hook(struct video_canvas_s *canvas, int skipped);
void archdep_postsync_hook(void);
void archdep_display_speed(double percent, double framerate, int warp_enabled);

// Test hook: the host clock and sleep frame pacing uses; NULL members (or
// NULL) restore the real ones.
typedef struct vsync_host_s {
    uint32_t (*ticks)(void);
    void (*sleep_us)(uint32_t microseconds);
} vsync_host_t;
void vsync_set_host_for_tests(const vsync_host_t *host);
