/*
 * raster-cache.h - the line cache: one entry per raster line recording how
 * the line was drawn last time.
 *
 * When a line is drawn through the cache, an entry that matches the line's
 * state means the draw buffer already holds the right pixels: only changed
 * character columns (and the sprites, when they changed) are redrawn, and
 * the collisions the line produced last time are applied again. The modes
 * (raster_mode_t) compare and copy their own data into an entry.
 */
#pragma once

#include <cstdint>

struct raster_s;

enum { RASTER_CACHE_DATA_SIZE = 256, RASTER_CACHE_MAX_SPRITES = 8 };

typedef struct raster_sprite_cache_s {
    int mc_color_1;
    int mc_color_2;
    int color;
    uint32_t data;                    // the 24 bits shown on the line
    int x_expanded;
    int x;
    int shown;
    int in_background;
    int multicolor;
} raster_sprite_cache_t;

typedef struct raster_cache_s {
    int gfx_line;                     // current_line - gfx_y - scroll_y - 1 at fill time
    int dirty;                        // the entry does not describe the draw buffer
    uint8_t scroll_gap_color;
    uint8_t idle_background_color;
    int scroll_x;
    int mode;                         // mode index used
    int blank;                        // drawn as border only
    int display_xstart;
    int display_xstop;
    int num_sprites;
    int sprites_shown;                // bit i: sprite i was on the line
    raster_sprite_cache_t sprites[RASTER_CACHE_MAX_SPRITES];
    uint8_t *fg_mask;                 // 256 bytes; only when the chip has sprites
    uint8_t ss_collisions;
    uint8_t sb_collisions;
    uint8_t *data_ptr;                // a mode's base pointer (text: character generator)
    int row_counter;
    int open_right;
    int open_left;
    int border_color;                 // 255 after a split border: never matches
    // Interpreted by the mode that filled the entry.
    uint8_t background_data[RASTER_CACHE_DATA_SIZE];
    uint8_t foreground_data[RASTER_CACHE_DATA_SIZE];
    uint8_t color_data[RASTER_CACHE_DATA_SIZE];
    uint8_t color_data_2[RASTER_CACHE_DATA_SIZE];
    // What a text mode built the entry from, when its character generator
    // is the ROM: the same codes and colours in the same row then give the
    // same line without fetching a glyph. src_mode is the mode + 1 (0: none).
    int src_mode;
    int src_row;
    uint32_t src_generation;          // of the character ROM's contents
    uint8_t src_codes[40];
    uint8_t src_colors[40];
} raster_cache_t;

// Draws the current line through its entry: nothing when it still matches,
// the changed columns and sprites otherwise (raster_emulate_line calls it
// for a displayed line without changes and with both side borders closed).
void raster_line_with_cache(struct raster_s *raster);

// The three cache hooks (raster_set_sprite_hooks stores them in the raster).
// Checks sprites and graphics of a usable entry, redraws what changed; the
// changed pixel range in *xs..*xe; non-zero when anything was redrawn.
int raster_cache_check_line(struct raster_s *raster, int *xs, int *xe);
// Brings the entry's sprite state up to date; the pixel range of the
// sprites that changed in *xs..*xe; non-zero when any changed.
int raster_cache_fill_sprites(struct raster_s *raster, raster_cache_t *cache, int *xs, int *xe);
// Draws the line's sprites over the entry's mask copy and keeps their collisions.
void raster_cache_draw_sprites(struct raster_s *raster, raster_cache_t *cache);

// Clears one sprite record of an entry (all fields 0).
void raster_sprite_cache_clear(raster_sprite_cache_t *sprite_cache);
