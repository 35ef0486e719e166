/*
 * standin_canvas.cpp - STAND-IN for the handheld front end's canvas entry
 * points (display creation, frame hand-off, display palette).
 *
 * Until the real front end lands this keeps a copy of every handed-over
 * frame and palette for tests (standin_canvas.h). Whoever builds the real
 * functions deletes them from this file in the same commit.
 */
#include "frontend/gp2x_canvas.h"

#include <cstring>

#include "frontend/standin_canvas.h"
#include "video/palette.h"

namespace {

gp2x_standin_state_t standin;

} // namespace

gp2x_standin_state_t *gp2x_standin_state(void) { return &standin; }

void gp2x_standin_reset(void) { standin = gp2x_standin_state_t{}; }

video_canvas_t *gp2x_canvas_create(video_canvas_t *canvas, unsigned int *, unsigned int *, int)
{
    canvas->width = 320;
    canvas->height = 240;
    canvas->depth = 8;
    gp2x_set_palette(canvas, canvas->palette);
    standin.canvas = canvas;
    standin.create_calls++;
    return canvas;
}

void gp2x_canvas_destroy(video_canvas_t *) { standin.destroy_calls++; }

void gp2x_canvas_init(video_canvas_t *canvas) { canvas->video_draw_buffer_callback = nullptr; }

void gp2x_canvas_refresh(video_canvas_t *canvas, int xs, int ys, int xi, int yi, int w, int h)
{
    standin.refresh_calls++;
    const int args[6] = {xs, ys, xi, yi, w, h};
    memcpy(standin.refresh_args, args, sizeof args);
    const video_draw_buffer_t *db = &canvas->draw_buffer;
    if (canvas->width == 0 || db->pixels == nullptr) {
        return;
    }
    standin.frame.assign(db->pixels, db->pixels + static_cast<size_t>(db->line_size) * db->height);
    standin.frame_width = db->line_size;
    standin.frame_height = db->height;
}

void gp2x_canvas_resized(video_canvas_t *, unsigned int width, unsigned int height)
{
    standin.resized_calls++;
    standin.resized_width = width;
    standin.resized_height = height;
}

int gp2x_set_palette(video_canvas_t *, const palette_t *palette)
{
    standin.set_palette_calls++;
    if (standin.refuse_palette) {
        return -1;
    }
    standin.palette.clear();
    if (palette != nullptr) {
        for (unsigned int i = 0; i < palette->num_entries && i < 256; i++) {
            standin.palette.push_back(palette->entries[i].red);
            standin.palette.push_back(palette->entries[i].green);
            standin.palette.push_back(palette->entries[i].blue);
        }
    }
    return 0;
}

void gp2x_video_fullscreen_capability(cap_fullscreen_t *) {}

int gp2x_video_init(void) { return 0; }

int gp2x_video_resources_init(void) { return 0; }

void gp2x_video_resources_shutdown(void) {}
