/*
 * gp2x_canvas.h - what the canvas needs of the handheld front end.
 *
 * The front end creates the display for the video chip's canvas, takes
 * finished frames (the canvas's draw buffer of palette indexes) and loads
 * palettes into the display controller.
 */
#pragma once

#include "video/video.h"

struct palette_s;

// Sizes the canvas 320 x 240 at 8 bits, loads its palette and remembers it;
// NULL would fail the raster's realize step. The size outputs are not written.
video_canvas_t *gp2x_canvas_create(video_canvas_t *canvas, unsigned int *width, unsigned int *height,
                                   int mapped);
void gp2x_canvas_destroy(video_canvas_t *canvas);
// Prepares a new canvas; leaves the draw-buffer hooks NULL.
void gp2x_canvas_init(video_canvas_t *canvas);
// Frame hand-off of the draw-buffer area (xs, ys, w, h) to the display at (xi, yi).
void gp2x_canvas_refresh(video_canvas_t *canvas, int xs, int ys, int xi, int yi, int w, int h);
void gp2x_canvas_resized(video_canvas_t *canvas, unsigned int width, unsigned int height);
// Loads every palette entry into the display palette; 0, negative = refused.
int gp2x_set_palette(video_canvas_t *canvas, const struct palette_s *palette);
void gp2x_video_fullscreen_capability(cap_fullscreen_t *cap_fullscreen);
int gp2x_video_init(void);
int gp2x_video_resources_init(void);
void gp2x_video_resources_shutdown(void);
