/*
 * sounddev.h - the output and recording devices of the sound core.
 *
 * Each init function registers its device with sound_register_device.
 * The file devices take the device argument as the file name (a default
 * name without one) and write it directly, its header sizes patched at
 * least once a second and at the close, so it is readable at any time.
 */
#pragma once

#include <cstdint>

int sound_init_uss_device(void);
int sound_init_dummy_device(void);
int sound_init_fs_device(void);
int sound_init_dump_device(void);
int sound_init_wav_device(void);
int sound_init_voc_device(void);
int sound_init_iff_device(void);
int sound_init_aiff_device(void);
int sound_init_movie_device(void);

// Test hook: the open "wav", "aiff" or mono "iff" recording counts values
// as written without writing them (the file gets a hole), to reach the
// format's size limit.
void sounddev_skip_for_tests(const char *device, uint64_t values);

// ---- the audio side of movie recording -----------------------------------------

typedef struct soundmovie_buffer_s {
    int16_t *buffer;
    int size;      // values the buffer holds
    int used;      // values filled
} soundmovie_buffer_t;

typedef struct soundmovie_funcs_s {
    // Gives the recorder's buffer; 0 ok.
    int (*init)(int rate, int channels, soundmovie_buffer_t **buffer);
    // The buffer is full: encode it; 0 ok.
    int (*encode)(soundmovie_buffer_t *buffer);
    void (*close)(void);
} soundmovie_funcs_t;

// Keeps the recorder's callbacks, sets "SoundRecordDeviceName" to
// "soundmovie" and "Sound" to 1; 0 ok.
int soundmovie_start(const soundmovie_funcs_t *funcs);
int soundmovie_stop(void);
