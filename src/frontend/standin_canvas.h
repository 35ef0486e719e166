/*
 * standin_canvas.h - test access to the front end's canvas stand-in.
 *
 * Until the handheld front end's display code exists, standin_canvas.cpp
 * keeps what the canvas handed over (the last frame, the last palette and
 * call counts) so tests can look at it. Goes away with the stand-in.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "video/video.h"

typedef struct gp2x_standin_state_s {
    int create_calls;
    int destroy_calls;
    int refresh_calls;
    int resized_calls;
    int set_palette_calls;
    int refresh_args[6];         // xs, ys, xi, yi, w, h of the last refresh
    unsigned int resized_width;  // arguments of the last resize notice
    unsigned int resized_height;
    const video_canvas_t *canvas;// the canvas remembered at create
    std::vector<uint8_t> frame;  // copy of the draw buffer at the last refresh
    unsigned int frame_width;
    unsigned int frame_height;
    std::vector<uint8_t> palette;// red, green, blue of each entry last loaded
    int refuse_palette;          // test knob: gp2x_set_palette answers -1
} gp2x_standin_state_t;

gp2x_standin_state_t *gp2x_standin_state(void);
void gp2x_standin_reset(void);
