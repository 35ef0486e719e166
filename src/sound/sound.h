/*
 * sound.h - the sound core: samples made in step with emulated time,
 * buffered and written to the audio device once per frame, with an
 * optional recording device beside the playback device.
 *
 * Samples are signed 16-bit, interleaved by channel. Synthesis runs up to
 * the current CPU cycle before every sound-chip access and once per frame;
 * the frame flush writes whole fragments and paces the cycles per sample so
 * that the device buffer neither runs dry nor overflows.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// One output or recording device. Any function may be null: a null slot
// is skipped (a null open keeps the proposed numbers; a null bufferspace
// turns off the speed adaptation and the pacing value).
typedef struct sound_device_s {
    const char *name;
    // May change all four numbers; 0 ok.
    int (*open)(const char *arg, int *rate, int *fragment_frames, int *fragment_count, int *channels);
    // value_count is frames times channels; 0 ok.
    int (*write)(int16_t *samples, int value_count);
    // After every sound-chip store: register offset, value, cycles since
    // the previous dumped store; 0 ok.
    int (*dump)(uint16_t offset, uint8_t value, uint32_t cycles);
    // Once per frame with the first chip's engine state text; 0 ok.
    int (*flush)(const char *state);
    // Frames the device takes now; negative on error.
    int (*bufferspace)(void);
    void (*close)(void);
    int (*suspend)(void);
    int (*resume)(void);
    int needs_attenuation;   // faded out before a suspend, in after a resume
} sound_device_t;

#define SOUND_BUFSIZE 32768          // frames in the core's sample buffer
#define SOUND_DEVICES_MAX 32
// A recording file device's write: the format's sizes can count no more, the
// whole frames that fitted were written and the recording has to end.
#define SOUND_WRITE_FULL 2

int sound_resources_init(void);
void sound_resources_shutdown(void);
int sound_cmdline_options_init(void);
// Opens the "Sound" log, registers with the main clock guard and the
// devices (uss, dummy, fs, dump, wav, voc, iff, aiff, soundmovie).
void sound_init(unsigned int cycles_per_second, unsigned int cycles_per_frame);
void sound_set_machine_timing(unsigned int cycles_per_second, unsigned int cycles_per_frame);

// Appends a device to the table (at most 32; always 0).
int sound_register_device(const sound_device_t *device);
int sound_device_count(void);
const char *sound_device_name(int index);
const sound_device_t *sound_device_find(const char *name);   // NULL when none

// Once per frame; the seconds of free device buffer that frame pacing adds
// to its interval correction (0.0 unless the pacing mode reports it).
double sound_flush_frame(void);
void sound_suspend(void);
void sound_resume(void);
void sound_set_speed(int speed);   // percent, 0 = no limit
void sound_set_warp(int warp);
void sound_reset(void);
// Closes the devices and ends a recording.
void sound_close_devices(void);
// Closes the devices to open them again (other settings, a snapshot): a
// running recording gets what was made so far and goes on after the open.
void sound_close_devices_for_reopen(void);
// 0 ok, 1 failure (sound is then disabled or suspended).
int sound_open_devices(void);
void sound_suspend_for_time(const char *reason);
void sound_clk_overflow_callback(uint32_t amount, void *data);
void sound_run_before_snapshot(void);
void sound_resync_after_snapshot(void);

// Register access of a sound chip (offsets of the chip glue's 128-offset
// space), synthesised up to now first. The read gives -1 when no sound is
// made or chip is past the channels.
int sound_chip_read(uint16_t offset, int chip);
void sound_chip_store(uint16_t offset, uint8_t value, int chip);
// Samples due between the last synthesis and now (sample-based engines).
int sound_samples_pending(void);
// The engine state of a chip, NULL while the devices are closed.
void *sound_engine_state_of_chip(int chip);

// Raised by setters of the sound and SID settings: close and reopen the
// devices, or re-initialise the engines, at the next flush.
void sound_request_reopen(void);
void sound_request_reinit(void);
// Disables sound with the message (log or ui_error); always 1.
int sound_disable_with_error(const char *message);

// ---- inspection for tests -------------------------------------------------

typedef struct sound_state_view_s {
    int channels;
    double clkstep;
    double origclkstep;
    double clkfactor;
    int bufptr;
    int fragsize;
    int fragnr;
    int bufsize;
    int prevused;
    int prevfill;
    int suspended;
    int issetup;
    const sound_device_t *playdev;
    const sound_device_t *recdev;
    const int16_t *buffer;
} sound_state_view_t;
void sound_get_state_view(sound_state_view_t *view);
