/*
 * gp2x_canvas_watch.h - test access to the canvas entry points.
 *
 * Counts the calls the video layer makes into the display, keeps the
 * arguments of the last refresh and resize, and can make the display
 * refuse palettes, so tests of the video layer can see what it handed
 * over, and lets a test tool look at every frame the hand-off shows.
 * Nothing in the program itself reads it.
 */
#pragma once

#include "video/video.h"

typedef struct gp2x_canvas_watch_s {
    int create_calls;
    int destroy_calls;
    int refresh_calls;
    int resized_calls;
    int set_palette_calls;
    int refresh_args[6];          // xs, ys, xi, yi, w, h of the last refresh
    unsigned int resized_width;   // arguments of the last resize notice
    unsigned int resized_height;
    unsigned int palette_entries; // entries of the palette last loaded
    int refuse_palette;           // test knob: gp2x_set_palette answers -1
    void (*after_flip)(void);     // test hook: called after each page flip of the hand-off
} gp2x_canvas_watch_t;

gp2x_canvas_watch_t *gp2x_canvas_watch(void);
void gp2x_canvas_watch_reset(void);
