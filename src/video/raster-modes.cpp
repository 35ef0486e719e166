/*
 * raster-modes.cpp - the table of a chip's video modes.
 */
#include "video/raster-modes.h"

#include "core/lib.h"

void raster_modes_init(raster_modes_t *modes, int count)
{
    modes->count = count > 0 ? count : 0;
    // A negative count is stored as 0, yet one slot is still allocated: a count of -2 gives count
    // 0 and one entry, which the index checks in the setters never let through. The old table
    // pointer is overwritten unfreed, so the record must not own a table yet.
    modes->modes = lib_new_array<raster_mode_t>(static_cast<size_t>(modes->count > 0 ? modes->count : 1));
    modes->idle_mode = 0;
}

raster_modes_t *raster_modes_new(int count)
{
    auto *modes = static_cast<raster_modes_t *>(lib_malloc(sizeof(raster_modes_t)));
    raster_modes_init(modes, count);
    return modes;
}

void raster_modes_destroy(raster_modes_t *modes)
{
    if (modes == nullptr) {
        return;
    }
    // The table goes first, since its pointer is read from the record.
    lib_free(modes->modes);
    lib_free(modes);
}

void raster_set_mode(raster_modes_t *modes, int index, raster_fill_cache_func_t fill_cache,
                     raster_draw_line_cached_func_t draw_line_cached, raster_draw_line_func_t draw_line,
                     raster_draw_background_func_t draw_background,
                     raster_draw_foreground_func_t draw_foreground)
{
    if (index < 0 || index >= modes->count) {
        return;
    }
    // The whole entry is replaced and draw_mask becomes null, so raster_set_mode_mask must come
    // after this call for the same index.
    modes->modes[index] = raster_mode_t{fill_cache, draw_line_cached, draw_line, draw_background, draw_foreground,
                                        nullptr};
}

void raster_set_mode_mask(raster_modes_t *modes, int index, raster_draw_line_func_t draw_mask)
{
    if (index < 0 || index >= modes->count) {
        return;
    }
    modes->modes[index].draw_mask = draw_mask;
}

int raster_set_idle_mode(raster_modes_t *modes, int index)
{
    if (index < 0 || index >= modes->count) {
        // The previous idle mode stays in force.
        return -1;
    }
    modes->idle_mode = index;
    return 0;
}
