/*
 * raster-sprite.cpp - the sprite status of a chip with sprites.
 */
#include "video/raster-sprite.h"

#include "core/lib.h"
#include "video/raster.h"

// Leaves x_shift, x_shift_total and mc_switch as they were.
void raster_sprite_reset(raster_sprite_t *sprite, int initial_x)
{
    sprite->x = initial_x;
    sprite->y = 0;
    sprite->x_expanded = 0;
    sprite->y_expanded = 0;
    sprite->multicolor = 0;
    sprite->in_background = 0;
    sprite->color = 0;
    sprite->memptr = 0;
    sprite->memptr_inc = 0;
    sprite->exp_flop = 0;
    sprite->dma = 0;
}

// Needs num_sprites and the three arrays in place. The drawing hooks and the collision fields keep
// their values.
void raster_sprite_status_reset(raster_sprite_status_t *status, int initial_x)
{
    status->enable_mask = 0;
    status->dma_mask = 0;
    status->new_dma_mask = 0;
    status->mc_color_1 = 0;
    status->mc_color_2 = 0;
    for (int i = 0; i < status->num_sprites; i++) {
        status->sprite_data_1[i] = 0;
        status->sprite_data_2[i] = 0;
        raster_sprite_reset(&status->sprites[i], initial_x);
    }
    // The two pointers return to this fixed pairing whichever array each held before.
    status->new_sprite_data = status->sprite_data_1;
    status->sprite_data = status->sprite_data_2;
}

// Must run before raster_set_geometry builds the line cache, which gives its entries a foreground
// mask only when sprite_status is already set.
void raster_sprite_status_new(raster_t *raster, int count, int initial_x)
{
    auto *status = static_cast<raster_sprite_status_t *>(lib_malloc(sizeof(raster_sprite_status_t)));
    status->num_sprites = count > 0 ? count : 0;
    const size_t n = static_cast<size_t>(status->num_sprites > 0 ? status->num_sprites : 1);
    status->sprites = lib_new_array<raster_sprite_t>(n);
    status->sprite_data_1 = lib_new_array<uint32_t>(n);
    status->sprite_data_2 = lib_new_array<uint32_t>(n);
    // raster_set_geometry calls this pointer without a null test.
    status->cache_entry_clear = raster_sprite_cache_clear;
    raster_sprite_status_reset(status, initial_x);
    raster->sprite_status = status;
}

void raster_sprite_status_set_draw(raster_sprite_status_t *status, raster_sprite_status_draw_func_t func)
{
    status->draw_sprites = func;
}

void raster_sprite_status_set_cache(raster_sprite_status_t *status, raster_sprite_status_cache_func_t func)
{
    status->apply_cached_collisions = func;
}

// Used for lines with queued changes, where the sprite pass cuts the line at each change: one at x
// 100 gives a range ending at 99 and the next starting at 100.
void raster_sprite_status_set_draw_range(raster_sprite_status_t *status,
                                         raster_sprite_status_draw_range_func_t func)
{
    status->draw_sprites_in_range = func;
}

void raster_sprite_status_destroy(raster_sprite_status_t *status)
{
    if (status == nullptr) {
        return;
    }
    // new_sprite_data and sprite_data only point into the two data arrays, so freeing them as well
    // would release the same memory twice.
    lib_free(status->sprites);
    lib_free(status->sprite_data_1);
    lib_free(status->sprite_data_2);
    lib_free(status);
}
