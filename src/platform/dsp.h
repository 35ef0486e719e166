/*
 * dsp.h - an OSS-style audio output: the OSS device when one can be
 * opened, else the host audio of platform.h (SDL2 on a desktop, the memory
 * buffer in tests) behind the same calls.
 *
 * One device is open at a time. Sizes are in bytes as OSS counts them:
 * a fragment of 2^n bytes, free space in whole fragments.
 */
#pragma once

#include <cstddef>
#include <sys/types.h>

enum : int {
    PLATFORM_DSP_U8 = 0x08,       // unsigned 8-bit
    PLATFORM_DSP_S16_LE = 0x10,   // signed 16-bit little endian
};

// Opens path write-only; without a path "/dev/dsp", else "/dev/sound/dsp"
// when either exists, else the host audio. 0, or -1 with errno set.
int platform_dsp_open(const char *path);
// 1 when the open device is the host audio (no OSS device).
int platform_dsp_is_host(void);
// Each takes the wanted value and leaves the granted one; 0 or -1.
int platform_dsp_set_format(int *format);
int platform_dsp_set_channels(int *channels);
int platform_dsp_set_speed(int *rate);
// (count << 16) | n asks for count fragments of 2^n bytes.
int platform_dsp_set_fragment(int *request);
// Free whole fragments and the fragment size in bytes; 0 or -1.
int platform_dsp_get_ospace(int *fragments, int *fragment_bytes);
// Blocking write: the bytes taken, or -1 with errno set (EINTR when a
// signal came first).
ssize_t platform_dsp_write(const void *data, size_t bytes);
// Tells the device that a pause follows (play what it holds); 0 or -1.
int platform_dsp_post(void);
void platform_dsp_close(void);
