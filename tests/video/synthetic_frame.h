// A synthetic VIC-II-like canvas for screenshot tests: a draw buffer with a
// known pattern, a palette and the machine's geometry hook filled the way the
// raster engine fills it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/lib.h"
#include "video/palette.h"
#include "video/screenshot.h"
#include "video/video.h"

namespace video_test {

struct synthetic_frame {
    static constexpr unsigned int extra_left = 8;
    static constexpr unsigned int extra_right = 8;
    video_canvas_t canvas{};
    std::vector<uint8_t> pixels;

    // screen_width x screen_height lines, displayed lines first..last, a
    // palette of colours entries (entry i = 10 i, 255 - 5 i, 3 i mod 256).
    synthetic_frame(int screen_width, int screen_height, int first, int last, unsigned int colours = 16)
    {
        video_geometry_t &g = canvas.geometry;
        g.screen_width = screen_width;
        g.screen_height = screen_height;
        g.first_displayed_line = first;
        g.last_displayed_line = last;
        g.extra_left = extra_left;
        g.extra_right = extra_right;
        video_draw_buffer_t &db = canvas.draw_buffer;
        db.width = db.line_size = static_cast<unsigned int>(screen_width) + extra_left + extra_right;
        db.height = static_cast<unsigned int>(screen_height);
        pixels.resize(static_cast<size_t>(db.line_size) * (db.height + 1));
        for (unsigned int y = 0; y <= db.height; y++) {
            for (unsigned int x = 0; x < db.line_size; x++) {
                pixels[y * db.line_size + x] = buffer_value(x, y, colours);
            }
        }
        db.pixels = pixels.data();
        canvas.palette = palette_create(colours, nullptr);
        for (unsigned int i = 0; i < colours; i++) {
            palette_set_entry(canvas.palette, i, static_cast<uint8_t>(10 * i), static_cast<uint8_t>(255 - 5 * i),
                              static_cast<uint8_t>(3 * i), 0);
        }
    }
    ~synthetic_frame() { palette_free(canvas.palette); }
    synthetic_frame(const synthetic_frame &) = delete;
    synthetic_frame &operator=(const synthetic_frame &) = delete;

    static uint8_t buffer_value(unsigned int x, unsigned int y, unsigned int colours)
    {
        return static_cast<uint8_t>((x * 7 + y * 3) % (colours < 256 ? colours : 256));
    }
    // Palette index of image pixel (x, y): buffer column extra_left + x, line first + y.
    uint8_t image_index(unsigned int x, unsigned int y) const
    {
        const unsigned int colours = canvas.palette->num_entries;
        const uint8_t v = buffer_value(x + extra_left, y + static_cast<unsigned int>(canvas.geometry.first_displayed_line),
                                       colours);
        return v < colours ? v : 0;
    }
    const palette_entry_t &image_colour(unsigned int x, unsigned int y) const
    {
        return canvas.palette->entries[image_index(x, y)];
    }
};

// The machine's geometry hook for synthetic canvases.
inline int synthetic_geometry(screenshot_t *s, video_canvas_t *c)
{
    if (c == nullptr || c->draw_buffer.pixels == nullptr) {
        return -1;
    }
    s->palette = c->palette;
    s->draw_buffer = c->draw_buffer.pixels;
    s->draw_buffer_line_size = c->draw_buffer.line_size;
    s->max_width = static_cast<unsigned int>(c->geometry.screen_width);
    s->max_height = static_cast<unsigned int>(c->geometry.screen_height);
    s->first_displayed_line = static_cast<unsigned int>(c->geometry.first_displayed_line);
    s->last_displayed_line = static_cast<unsigned int>(c->geometry.last_displayed_line);
    s->x_offset = static_cast<unsigned int>(c->geometry.extra_left);
    s->size_width = s->size_height = 1;
    s->dpi_x = s->dpi_y = 100;
    s->first_x = s->x_offset + c->viewport.first_x;
    return 0;
}

} // namespace video_test
