/*
 * raster-sprite.h - the sprite state the raster engine keeps for a chip
 * with sprites, and the three sprite operations the chip supplies.
 *
 * The chip keeps the per-sprite fields and the masks current; the engine
 * only calls the operations at the right moments and keeps sprite state in
 * the line cache.
 */
#pragma once

#include <cstdint>

struct raster_cache_s;
struct raster_sprite_cache_s;

typedef struct raster_sprite_s {
    int x;                            // screen x of the first pixel (X register + left border - 24)
    int y;
    int x_expanded;
    int y_expanded;
    int x_shift;                      // added to x when drawn; cleared every line
    int x_shift_total;                // sum of this line's expansion shifts
    int multicolor;
    int mc_switch;                    // pixel-pair phase after a multicolour change while shown
    int in_background;                // priority: behind the foreground
    int color;
    int memptr;                       // data counter 0-63
    int memptr_inc;                   // 0 or 3, added at the next DMA check
    int exp_flop;                     // Y-expansion flip-flop
    int dma;
} raster_sprite_t;

// Draws every sprite of the line into line (the address of screen x 0)
// against the 256-byte foreground mask and collects collisions.
typedef void (*raster_sprite_status_draw_func_t)(uint8_t *line, const uint8_t *mask);
// Adds a cached line's collisions to the chip's collision registers.
typedef void (*raster_sprite_status_cache_func_t)(struct raster_cache_s *cache);
// The part of every sprite between screen x xs and xe inclusive.
typedef void (*raster_sprite_status_draw_range_func_t)(uint8_t *line, const uint8_t *mask, int xs, int xe);

typedef struct raster_sprite_status_s {
    int num_sprites;
    raster_sprite_t *sprites;
    raster_sprite_status_draw_func_t draw_sprites;
    raster_sprite_status_cache_func_t apply_cached_collisions;
    raster_sprite_status_draw_range_func_t draw_sprites_in_range;
    uint8_t enable_mask;              // sprite-enable register as written
    uint8_t dma_mask;                 // sprites shown on the current line
    uint8_t new_dma_mask;             // sprites shown from the next line
    int mc_color_1;
    int mc_color_2;
    uint8_t ss_collisions;            // found while drawing the last line
    uint8_t sb_collisions;
    uint32_t *sprite_data_1;          // num_sprites data words each
    uint32_t *sprite_data_2;
    uint32_t *new_sprite_data;        // drawn on the current line
    uint32_t *sprite_data;            // the other array
    void (*cache_entry_clear)(struct raster_sprite_cache_s *sprite_cache);
} raster_sprite_status_t;

// x given, everything else the reset clears 0.
void raster_sprite_reset(raster_sprite_t *sprite, int initial_x);
// Masks, colours and data 0, the data pointers to their arrays, every sprite reset.
void raster_sprite_status_reset(raster_sprite_status_t *status, int initial_x);
void raster_sprite_status_set_draw(raster_sprite_status_t *status, raster_sprite_status_draw_func_t func);
void raster_sprite_status_set_cache(raster_sprite_status_t *status, raster_sprite_status_cache_func_t func);
void raster_sprite_status_set_draw_range(raster_sprite_status_t *status,
                                         raster_sprite_status_draw_range_func_t func);
void raster_sprite_status_destroy(raster_sprite_status_t *status);
