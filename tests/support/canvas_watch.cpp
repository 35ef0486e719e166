/*
 * Captureless lambdas write display events into one static record, which tests read through the
 * pointer handed out below.
 */
#include "support/canvas_watch.h"

#include <cstring>

#include "frontend/gp2x_canvas.h"
#include "video/palette.h"

namespace {

canvas_watch_t watch;

const gp2x_canvas_hooks_t hooks = {
    [](video_canvas_t *) { watch.create_calls++; },
    [](video_canvas_t *) { watch.destroy_calls++; },
    [](unsigned int width, unsigned int height) {
        watch.resized_calls++;
        watch.resized_width = width;
        watch.resized_height = height;
    },
    [](const palette_t *palette) {
        watch.set_palette_calls++;
        // The call is already counted, so a refused palette raises set_palette_calls but leaves
        // palette_entries at the last accepted size.
        if (watch.refuse_palette) {
            return -1;
        }
        watch.palette_entries = palette != nullptr ? palette->num_entries : 0;
        return 0;
    },
    [](int xs, int ys, int xi, int yi, int w, int h) {
        watch.refresh_calls++;
        const int args[6] = {xs, ys, xi, yi, w, h};
        memcpy(watch.refresh_args, args, sizeof args);
    },
    nullptr,
};

} // namespace

canvas_watch_t *canvas_watch(void)
{
    gp2x_canvas_set_hooks(&hooks);
    return &watch;
}

void canvas_watch_reset(void)
{
    // Assigning in place keeps pointers from canvas_watch() valid; it also zeroes refuse_palette,
    // so a test must set that after the reset.
    watch = canvas_watch_t{};
    gp2x_canvas_set_hooks(&hooks);
}
