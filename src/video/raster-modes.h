/*
 * raster-modes.h - the table of video modes a chip registers with the
 * raster engine.
 *
 * Each mode is five drawing operations. They take no chip argument: the
 * chip that registers them is a singleton and they read its record. The
 * engine picks the mode afresh for every call (the idle mode while the
 * chip is idle, else the chip's video mode).
 */
#pragma once

struct raster_cache_s;

// Compares the line's data with the entry and copies what differs; reports
// the changed character columns in [*xs, *xe] (all with force); non-zero
// when anything changed. Unforced callers start *xs at the text columns
// and *xe at 0.
typedef int (*raster_fill_cache_func_t)(struct raster_cache_s *cache, int *xs, int *xe, int force);
// Draws character columns xs..xe from the entry's data and writes the
// entry's mask copy.
typedef void (*raster_draw_line_cached_func_t)(struct raster_cache_s *cache, int xs, int xe);
// Draws the whole graphics window of the current line and writes fg_mask.
typedef void (*raster_draw_line_func_t)(void);
// Background of screen pixels start..end inclusive.
typedef void (*raster_draw_background_func_t)(int start, int end);
// Foreground of character columns start..end inclusive, over the background.
typedef void (*raster_draw_foreground_func_t)(int start, int end);

typedef struct raster_mode_s {
    raster_fill_cache_func_t fill_cache;
    raster_draw_line_cached_func_t draw_line_cached;
    raster_draw_line_func_t draw_line;
    raster_draw_background_func_t draw_background;
    raster_draw_foreground_func_t draw_foreground;
    // Writes only fg_mask for the whole graphics window, for a line of a
    // frame that is not shown (sprites still collide with it); NULL: the
    // whole line is drawn instead.
    raster_draw_line_func_t draw_mask;
} raster_mode_t;

typedef struct raster_modes_s {
    int count;
    raster_mode_t *modes;             // count entries
    int idle_mode;                    // index drawn while the chip is idle
} raster_modes_t;

// count modes, every slot NULL, idle mode 0.
void raster_modes_init(raster_modes_t *modes, int count);
raster_modes_t *raster_modes_new(int count);
void raster_modes_destroy(raster_modes_t *modes);
// Fills one mode; an index outside the table is ignored.
void raster_set_mode(raster_modes_t *modes, int index, raster_fill_cache_func_t fill_cache,
                     raster_draw_line_cached_func_t draw_line_cached, raster_draw_line_func_t draw_line,
                     raster_draw_background_func_t draw_background,
                     raster_draw_foreground_func_t draw_foreground);
// Gives a mode its mask-only drawing; an index outside the table is ignored.
void raster_set_mode_mask(raster_modes_t *modes, int index, raster_draw_line_func_t draw_mask);
// 0, or -1 when index is not a mode of the table.
int raster_set_idle_mode(raster_modes_t *modes, int index);
