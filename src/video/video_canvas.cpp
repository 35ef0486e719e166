/*
 * video_canvas.cpp - the video chip's canvas: viewport centring, full
 * refreshes and palette installation.
 *
 * The canvas draws nothing itself: the raster engine writes palette indexes
 * into the draw buffer and the front end copies them to the 8-bit display,
 * whose palette holds the canvas palette. Before the display exists a new
 * palette is only stored; the front end loads it when it creates the display.
 */
#include "video/video.h"

#include <algorithm>

#include "core/lib.h"
#include "frontend/gp2x_canvas.h"
#include "video/palette.h"
#include "video/video_color.h"
#include "video/video_internal.h"

video_canvas_t *video_canvas_new(void)
{
    auto *canvas = static_cast<video_canvas_t *>(lib_malloc(sizeof(video_canvas_t)));
    gp2x_canvas_init(canvas);
    return canvas;
}

void video_canvas_get_viewport_geometry(video_canvas_t *canvas, video_viewport_t **viewport,
                                        video_geometry_t **geometry)
{
    *viewport = &canvas->viewport;
    *geometry = &canvas->geometry;
}

void video_canvas_mark_created(video_canvas_t *canvas) { canvas->created = 1; }

void video_viewport_title_set(video_canvas_t *canvas, const char *text)
{
    lib_free(canvas->viewport.title);
    canvas->viewport.title = lib_strdup(text);
}

void video_viewport_resize(video_canvas_t *canvas)
{
    if (!canvas->initialized) {
        return;
    }
    video_viewport_t *vp = &canvas->viewport;
    const video_geometry_t *g = &canvas->geometry;
    // Every size and offset here is unsigned, and so is every comparison.
    const unsigned int cw = canvas->draw_buffer.canvas_width;
    const unsigned int ch = canvas->draw_buffer.canvas_height;
    const auto screen_width = static_cast<unsigned int>(g->screen_width);
    const auto screen_height = static_cast<unsigned int>(g->screen_height);
    const auto gfx_width = static_cast<unsigned int>(g->gfx_width);
    const auto gfx_height = static_cast<unsigned int>(g->gfx_height);
    const auto gfx_x = static_cast<unsigned int>(g->gfx_x);
    const auto gfx_y = static_cast<unsigned int>(g->gfx_y);
    const auto first_displayed = static_cast<unsigned int>(g->first_displayed_line);
    const auto last_displayed = static_cast<unsigned int>(g->last_displayed_line);

    if (cw >= screen_width) {
        vp->x_offset = (cw - screen_width) / 2;
        vp->first_x = 0;
    } else {
        vp->x_offset = 0;
        if (g->gfx_area_moves) {
            vp->first_x = (screen_width - cw) / 2;
        } else {
            vp->first_x = gfx_x;
            if (cw > gfx_width) {
                vp->first_x -= (cw - gfx_width) / 2;
            }
        }
    }

    if (ch >= screen_height) {
        vp->y_offset = (ch - screen_height) / 2;
        vp->first_line = 0;
        vp->last_line = screen_height - 1;
    } else {
        vp->y_offset = 0;
        if (g->gfx_area_moves) {
            vp->first_line = (screen_height - ch) / 2;
        } else {
            vp->first_line = gfx_y;
            if (ch > gfx_height) {
                unsigned int excess = ch - gfx_height;
                vp->first_line = excess <= gfx_y ? gfx_y - excess / 2 : 0;
            }
        }
        vp->last_line = vp->first_line + ch - 1;
    }

    // Keep the window on the lines the chip draws; one inside them or
    // covering them stays as it is.
    if ((vp->first_line < first_displayed && vp->last_line < last_displayed) ||
        (vp->first_line > first_displayed && vp->last_line > last_displayed)) {
        vp->first_line = first_displayed;
        vp->last_line = std::min(last_displayed, first_displayed + ch - 1);
    }

    if (!video_disabled()) {
        gp2x_canvas_resized(canvas, cw, ch);
    }
    video_canvas_refresh_all(canvas);
}

void video_canvas_refresh_all(video_canvas_t *canvas)
{
    if (video_disabled()) {
        return;
    }
    const video_viewport_t *vp = &canvas->viewport;
    const video_geometry_t *g = &canvas->geometry;
    const unsigned int cw = canvas->draw_buffer.canvas_width;
    const unsigned int ch = canvas->draw_buffer.canvas_height;
    const unsigned int w = std::min(static_cast<unsigned int>(g->screen_width) - vp->first_x, cw);
    const unsigned int h = std::min(vp->last_line - vp->first_line + 1, ch);
    gp2x_canvas_refresh(canvas, static_cast<int>(vp->first_x) + g->extra_left, static_cast<int>(vp->first_line),
                        static_cast<int>(vp->x_offset), static_cast<int>(vp->y_offset), static_cast<int>(w),
                        static_cast<int>(h));
}

int video_canvas_set_palette(video_canvas_t *canvas, palette_t *palette)
{
    if (palette == nullptr) {
        return 0;
    }
    if (canvas->created && gp2x_set_palette(canvas, palette) < 0) {
        return -1;
    }
    if (canvas->palette != palette) {
        palette_free(canvas->palette);
    }
    canvas->palette = palette;
    if (canvas->created) {
        video_canvas_refresh_all(canvas);
    }
    return 0;
}

int video_pal_emulation_active(void) { return video_color_settings()->pal_emulation; }

void video_render_2x2_init(void) {}

void video_render_pal_init(void) {}
