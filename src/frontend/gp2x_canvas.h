/*
 * gp2x_canvas.h - the handheld's display: the canvas hand-off, the display
 * palette, the scaler and the CPU clock.
 *
 * The front end creates the display for the video chip's canvas, takes
 * finished frames (the canvas's draw buffer of palette indexes), copies a
 * 320 x 240 window of them (384 x 272 while scaled) to the back page, runs
 * the input poll, draws the status line and the on-screen keyboard or asks
 * for the menu, and flips the pages.
 */
#pragma once

#include <cstdint>

#include "video/video.h"

struct palette_s;

// The display's state; one record for the program. The machine's menu
// set-up fills the origins and switches video on; the menu changes the
// window origin and the scaling.
typedef struct gp2x_display_s {
    int video_on;                // while 0 no frame is copied
    int scaling;                 // 384 x 272 window on the scaler
    int tv_out;                  // the display controller drives a TV
    int pal_tv;                  // ... of 288 lines (the line register does not read 239)
    int width;                   // line length of a page: 320, or 384 while scaled
    int window_x;                // top left of the copied window in the draw buffer
    int window_y;
    int centred_x;               // the "Display centred" origin; a 0 is recomputed at refresh
    int centred_y;
    int uncentred_x;
    int uncentred_y;
    video_canvas_t *canvas;      // the canvas last created
} gp2x_display_t;

gp2x_display_t *gp2x_display(void);
// Back to the start state: video off, 1:1, LCD, no canvas (tests).
void gp2x_display_reset(void);

// Sizes the canvas 320 x 240 at 8 bits, loads its palette, switches to the
// scaler when a TV is connected and remembers the canvas. The requested
// size is not used and not written.
video_canvas_t *gp2x_canvas_create(video_canvas_t *canvas, unsigned int *width, unsigned int *height,
                                   int mapped);
void gp2x_canvas_destroy(video_canvas_t *canvas);
// Prepares a new canvas; leaves the draw-buffer hooks NULL, so the raster
// allocates the draw buffer itself.
void gp2x_canvas_init(video_canvas_t *canvas);
// The frame hand-off after each drawn frame. The area arguments are not
// used: the window origin decides what is shown.
void gp2x_canvas_refresh(video_canvas_t *canvas, int xs, int ys, int xi, int yi, int w, int h);
void gp2x_canvas_resized(video_canvas_t *canvas, unsigned int width, unsigned int height);
// Loads the palette's entries into the display palette (word 2i = green <<
// 8 | blue, word 2i + 1 = red) and commits all 512 words; entries past the
// palette's count keep their words. 0; -1 for a palette of more than 256
// entries, which the display cannot hold (nothing is changed then). A NULL
// palette changes no word.
int gp2x_set_palette(video_canvas_t *canvas, const struct palette_s *palette);
void gp2x_video_fullscreen_capability(cap_fullscreen_t *cap_fullscreen);
int gp2x_video_init(void);
int gp2x_video_cmdline_options_init(void);
int gp2x_video_resources_init(void);
void gp2x_video_resources_shutdown(void);
void gp2x_video_shutdown(void);
// The video chip's capability record stays as the chip filled it.
void gp2x_video_chip_cap_adjust(video_chip_cap_t *cap);

// What the display tells an observer (a frame recorder, a test) about the
// calls it takes; every member may be NULL. Not called on the way of a
// refused call unless said.
typedef struct gp2x_canvas_hooks_s {
    void (*created)(video_canvas_t *canvas);
    void (*destroyed)(video_canvas_t *canvas);
    void (*resized)(unsigned int width, unsigned int height);
    // A palette the display could hold, before it is loaded: a negative
    // answer refuses it as the display would (gp2x_set_palette gives -1).
    int (*palette)(const struct palette_s *palette);
    // Every frame hand-off, with its arguments, before anything is copied.
    void (*refreshed)(int xs, int ys, int xi, int yi, int w, int h);
    // After each page flip of the hand-off.
    void (*flipped)(void);
} gp2x_canvas_hooks_t;
// The table stays the caller's; NULL removes it.
void gp2x_canvas_set_hooks(const gp2x_canvas_hooks_t *hooks);

// Programs the scaler from the scaling, TV and PAL flags and keeps the
// page's line length (320 or 384) in the display width.
void gp2x_set_display_scaling(void);
// Programs the CPU clock PLL for the given MHz.
void gp2x_set_cpu_clock(int mhz);
// The PLL word for a clock: ((MHz x 3,000,000 / 7,372,800) - 8) << 8 | 4.
uint16_t gp2x_cpu_clock_word(int mhz);

// Lines of a page drawn with the given pitch: 272 for the scaled 384, else
// 240, never more than the page holds.
int gp2x_page_height(int pitch);
