/*
 * sound.h - the sound core: samples made in step with emulated time,
 * buffered and written to the audio device once per frame.
 */
#pragma once

int sound_resources_init(void);
void sound_resources_shutdown(void);
int sound_cmdline_options_init(void);
void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame);
void sound_close_devices(void);

// Once per frame; returns the sound delay in seconds for frame pacing.
double sound_flush_frame(void);
void sound_suspend(void);
void sound_set_speed(int speed);
void sound_set_warp(int warp);
void sound_set_machine_timing(unsigned int cycles_per_second, unsigned int cycles_per_frame);
void sound_run_before_snapshot(void);
void sound_resync_after_snapshot(void);
