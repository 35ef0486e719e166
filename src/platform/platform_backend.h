/*
 * platform_backend.h - the table a platform back end fills, and helpers the
 * back ends share. Only src/platform (and its tests) include this.
 */
#pragma once

#include <cstdint>

// One frame to show: the page, its pitch, the shown width and height, the
// display palette's 512 words and the LED.
struct platform_frame_t {
    const uint8_t *page;
    int pitch;
    int width;
    int height;
    const uint16_t *palette;
    int led_lit;
};

struct platform_backend_t {
    const char *name;
    int (*init)(void);                               // 0 or -1; shows nothing yet
    int (*open_display)(void);                       // 0, PLATFORM_NO_DISPLAY or -1
    void (*shutdown)(void);
    void (*pump)(void);                              // take in pending host events
    void (*present)(const platform_frame_t *frame);
    uint32_t (*buttons)(void);                       // live button word of the handheld
    int (*usb_pad_count)(void);                      // USB pads the host offers
};

extern const platform_backend_t platform_sdl_backend;

// Hands a flipped frame still held back for its time to the back end at
// once (for a back end asked what it shows).
void platform_present_now(void);

// A back end calls this after every host event that changed its button
// word, so that a press and release between two reads are both seen.
void platform_buttons_changed(void);

// 1 while platform_audio_open() holds a device.
int platform_audio_is_open(void);

// Display palette words to 0xRRGGBB: word 2i = green << 8 | blue, word
// 2i + 1 = red (low byte).
uint32_t platform_palette_rgb(const uint16_t *words, int index);

// The largest 4:3 rectangle centred in an output of w x h pixels (the
// handheld's screen shape); at least 1 x 1.
struct platform_rect_t {
    int x, y, w, h;
};
platform_rect_t platform_fit_rect(int out_w, int out_h);

// Host key mapping of the SDL back end: SDL scancode -> Linux key code
// 1..127, or 0 when the key has none (or is reserved for the handheld).
int platform_sdl_scancode_to_linux(int scancode);
// SDL scancode -> handheld button bits of the reserved host keys, or 0.
uint32_t platform_sdl_scancode_to_buttons(int scancode);

// SDL back end test hook: colour (0xRRGGBB) of output pixel (x, y) of the
// last presented frame; -1 when no window or out of range.
int platform_sdl_read_output(int x, int y, uint32_t *rgb);
// SDL back end: size of the renderer's output in pixels; -1 when none.
int platform_sdl_output_size(int *w, int *h);
