/*
 * vicii-sprites.h - drawing one VIC-II sprite (vicii-sprites.cpp).
 *
 * vicii_sprites_init (declared with the chip's internals) hands the
 * whole-line, range and cached-collision operations to the raster engine;
 * this is the single-sprite step they use.
 */
#pragma once

#include <cstdint>

#include "video/raster-sprite.h"

// Draws sprite n with its first pixel at screen x px into line (the address
// of screen x 0), only its pixels rs to re counted from its first pixel (rs
// may be negative, re past its end), against the 256-byte foreground mask;
// collects collisions in the status and marks the chip's sprite pixel buffer.
void vicii_draw_sprite(uint8_t *line, const uint8_t *mask, int rs, int re, raster_sprite_status_t *status, int n,
                       int px);
