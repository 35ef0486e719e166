// A small synthetic video chip for tests of the raster engine: two text-like
// modes and an idle mode drawn from a per-column glyph byte, a solid-sprite
// drawer and the PAL geometry of the VIC-II, so that line paths, change
// lists and the line cache can be checked without the VIC-II itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lib.h"
#include "video/raster.h"

namespace raster_test {

// The chip state the synthetic modes read.
struct test_chip {
    raster_t *raster = nullptr;
    uint8_t glyph[40] = {};
    int fg_color = 1;            // colour of set bits (mode 0) or clear bits (mode 1)
    int collisions_applied = 0;  // calls of the cached-collision operation
    uint8_t ss_latch = 0;        // the chip's collision registers
    uint8_t sb_latch = 0;
};

inline test_chip chip;

// PAL geometry with normal borders, as the VIC-II sets it.
constexpr int kScreenWidth = 384;
constexpr int kScreenHeight = 312;
constexpr int kGfxX = 32;
constexpr int kGfxY = 51;
constexpr int kFirstLine = 16;
constexpr int kLastLine = 287;
constexpr int kExtraLeft = 104;
constexpr int kExtraRight = 16;
constexpr int kIdleMode = 2;

inline uint8_t *line() { return chip.raster->line_ptr; }

// Pixel colours of one cell of the given mode.
inline void draw_cell(uint8_t *dst, uint8_t g, int mode, int fg, int bg)
{
    for (int k = 0; k < 8; k++) {
        const bool set = (g & (0x80 >> k)) != 0;
        dst[k] = static_cast<uint8_t>(mode == 0 ? (set ? fg : bg) : (set ? bg : fg));
    }
}

inline int cell_x(int c) { return chip.raster->geometry->gfx_x + chip.raster->scroll_x + 8 * c; }

inline void mode_draw_line_n(int mode)
{
    raster_t *r = chip.raster;
    for (int c = 0; c < 40; c++) {
        draw_cell(line() + cell_x(c), chip.glyph[c], mode, chip.fg_color, r->background_color);
        r->fg_mask[RASTER_MASK_FIRST_COLUMN + c] = mode == 0 ? chip.glyph[c] : static_cast<uint8_t>(~chip.glyph[c]);
    }
}

inline void mode_draw_background(int start, int end)
{
    raster_t *r = chip.raster;
    const int w0 = r->geometry->gfx_x + r->scroll_x;
    for (int x = start; x <= end; x++) {
        line()[x] = static_cast<uint8_t>(x >= w0 && x < w0 + 320 ? r->background_color : r->scroll_gap_color);
    }
}

inline void mode_draw_foreground_n(int mode, int start, int end)
{
    raster_t *r = chip.raster;
    for (int c = start; c <= end; c++) {
        uint8_t g = chip.glyph[c];
        if (mode == 1) {
            g = static_cast<uint8_t>(~g);
        }
        for (int k = 0; k < 8; k++) {
            if (g & (0x80 >> k)) {
                line()[cell_x(c) + k] = static_cast<uint8_t>(chip.fg_color);
            }
        }
        r->fg_mask[RASTER_MASK_FIRST_COLUMN + c] = g;
    }
}

// The cache keeps the glyphs, the foreground colour and the background colour.
inline int mode_fill_cache_n(int mode, raster_cache_t *e, int *xs, int *xe, int force)
{
    raster_t *r = chip.raster;
    if (e->background_data[0] != r->background_color || e->color_data[0] != chip.fg_color ||
        e->background_data[1] != mode) {
        e->background_data[0] = static_cast<uint8_t>(r->background_color);
        e->background_data[1] = static_cast<uint8_t>(mode);
        e->color_data[0] = static_cast<uint8_t>(chip.fg_color);
        force = 1;
    }
    if (force) {
        memcpy(e->foreground_data, chip.glyph, 40);
        *xs = 0;
        *xe = 39;
        return 1;
    }
    int changed = 0;
    for (int c = 0; c < 40; c++) {
        if (e->foreground_data[c] != chip.glyph[c]) {
            e->foreground_data[c] = chip.glyph[c];
            *xs = std::min(*xs, c);
            *xe = std::max(*xe, c);
            changed = 1;
        }
    }
    return changed;
}

inline void mode_draw_line_cached_n(int mode, raster_cache_t *e, int xs, int xe)
{
    for (int c = xs; c <= xe; c++) {
        draw_cell(line() + cell_x(c), e->foreground_data[c], mode, e->color_data[0], e->background_data[0]);
        if (e->fg_mask != nullptr) {
            e->fg_mask[RASTER_MASK_FIRST_COLUMN + c] =
                mode == 0 ? e->foreground_data[c] : static_cast<uint8_t>(~e->foreground_data[c]);
        }
    }
}

inline void idle_draw_line()
{
    raster_t *r = chip.raster;
    memset(line() + cell_x(0), r->idle_background_color, 320);
    memset(r->fg_mask + RASTER_MASK_FIRST_COLUMN, 0, 40);
}

inline void idle_draw_background(int start, int end)
{
    memset(line() + start, chip.raster->idle_background_color, static_cast<size_t>(end - start + 1));
}

inline void idle_draw_foreground(int start, int end)
{
    memset(chip.raster->fg_mask + RASTER_MASK_FIRST_COLUMN + start, 0, static_cast<size_t>(end - start + 1));
}

inline int idle_fill_cache(raster_cache_t *e, int *xs, int *xe, int force)
{
    if (e->background_data[0] != chip.raster->idle_background_color) {
        e->background_data[0] = static_cast<uint8_t>(chip.raster->idle_background_color);
        force = 1;
    }
    *xs = 0;
    *xe = 39;
    return force;
}

inline void idle_draw_line_cached(raster_cache_t *e, int, int)
{
    memset(line() + cell_x(0), e->background_data[0], 320);
    if (e->fg_mask != nullptr) {
        memset(e->fg_mask + RASTER_MASK_FIRST_COLUMN, 0, 40);
    }
}

// Solid 24-pixel sprites of their colour; a sprite over a set mask bit
// collides with the background, two sprites on one pixel with each other.
// Lower numbers are in front.
inline uint8_t sprite_owner[kScreenWidth + kExtraLeft + kExtraRight];

inline void sprites_in_range(uint8_t *dst, const uint8_t *mask, int xs, int xe)
{
    raster_sprite_status_t *st = chip.raster->sprite_status;
    if (st->dma_mask == 0) {
        return;
    }
    const int gx = chip.raster->geometry->gfx_x + chip.raster->sprite_scroll_x;
    for (int n = 0; n < st->num_sprites; n++) {
        if (!(st->dma_mask & (1 << n))) {
            continue;
        }
        const raster_sprite_t *s = &st->sprites[n];
        const int w = s->x_expanded ? 48 : 24;
        for (int x = std::max(xs, s->x); x <= std::min(xe, s->x + w - 1); x++) {
            const int rel = x - gx;
            const bool fg = rel >= 0 && rel < 320 &&
                            (mask[RASTER_MASK_FIRST_COLUMN + rel / 8] & (0x80 >> (rel % 8))) != 0;
            if (fg) {
                st->sb_collisions |= static_cast<uint8_t>(1 << n);
            }
            uint8_t &owner = sprite_owner[x + kExtraLeft];
            if (owner != 0) {
                st->ss_collisions |= static_cast<uint8_t>(owner | (1 << n));
            } else if (!(s->in_background && fg)) {
                dst[x] = static_cast<uint8_t>(s->color);
            }
            owner |= static_cast<uint8_t>(1 << n);
        }
    }
    chip.ss_latch |= st->ss_collisions;
    chip.sb_latch |= st->sb_collisions;
}

inline void sprites_whole_line(uint8_t *dst, const uint8_t *mask)
{
    sprites_in_range(dst, mask, -kExtraLeft, kScreenWidth + kExtraRight - 1);
}

inline void sprites_cached(raster_cache_t *e)
{
    chip.collisions_applied++;
    chip.ss_latch |= e->ss_collisions;
    chip.sb_latch |= e->sb_collisions;
}

// Per line, as the chip's draw alarm does before it calls the engine.
inline void start_line()
{
    memset(sprite_owner, 0, sizeof sprite_owner);
    chip.raster->fg_clip = 0;
    raster_sprite_status_t *st = chip.raster->sprite_status;
    st->ss_collisions = 0;
    st->sb_collisions = 0;
}

// A raster attached to a fresh canvas, with the three modes and the sprite
// operations registered; frames are not handed to the display.
inline void setup_raster(raster_t *r)
{
    *r = raster_t{};
    chip = test_chip{};
    chip.raster = r;
    r->canvas = video_canvas_new();
    raster_sprite_status_new(r, 8, 0);
    raster_set_sprite_hooks(r);
    ASSERT_EQ(raster_init(r, 3), 0);
    raster_set_mode(
        r->modes, 0, [](raster_cache_t *e, int *xs, int *xe, int f) { return mode_fill_cache_n(0, e, xs, xe, f); },
        [](raster_cache_t *e, int xs, int xe) { mode_draw_line_cached_n(0, e, xs, xe); },
        [] { mode_draw_line_n(0); }, mode_draw_background,
        [](int s, int e) { mode_draw_foreground_n(0, s, e); });
    raster_set_mode(
        r->modes, 1, [](raster_cache_t *e, int *xs, int *xe, int f) { return mode_fill_cache_n(1, e, xs, xe, f); },
        [](raster_cache_t *e, int xs, int xe) { mode_draw_line_cached_n(1, e, xs, xe); },
        [] { mode_draw_line_n(1); }, mode_draw_background,
        [](int s, int e) { mode_draw_foreground_n(1, s, e); });
    raster_set_mode(r->modes, kIdleMode, idle_fill_cache, idle_draw_line_cached, idle_draw_line,
                    idle_draw_background, idle_draw_foreground);
    ASSERT_EQ(raster_set_idle_mode(r->modes, kIdleMode), 0);
    raster_sprite_status_set_draw(r->sprite_status, sprites_whole_line);
    raster_sprite_status_set_draw_range(r->sprite_status, sprites_in_range);
    raster_sprite_status_set_cache(r->sprite_status, sprites_cached);
    raster_set_geometry(r, 384, 272, kScreenWidth, kScreenHeight, 320, 200, 40, 25, kGfxX, kGfxY, 0, kFirstLine,
                        kLastLine, kExtraLeft, kExtraRight);
    raster_set_canvas_updates(r, 0);
    r->display_xstart = kGfxX;
    r->display_xstop = kGfxX + 320;
    r->display_ystart = kGfxY;
    r->display_ystop = kGfxY + 200;
    r->border_color = 14;
    r->background_color = 6;
    r->scroll_gap_color = 6;
    r->idle_background_color = 6;
    r->previous_video_mode = -1;
}

inline void teardown_raster(raster_t *r)
{
    video_canvas_t *canvas = r->canvas;
    raster_sprite_status_destroy(r->sprite_status);
    raster_shutdown(r);
    lib_free(canvas->viewport.title);
    lib_free(canvas);
    chip.raster = nullptr;
}

struct raster_fixture : testing::Test {
    raster_t raster{};

    void SetUp() override { setup_raster(&raster); }
    void TearDown() override { teardown_raster(&raster); }

    void run_frames(int n)
    {
        for (int i = 0; i < n * kScreenHeight; i++) {
            start_line();
            raster_emulate_line(&raster);
        }
    }

    // Emulates lines until current_line is the given line (the lines on the
    // way are drawn as they come).
    void run_to_line(int line)
    {
        while (raster.current_line != line) {
            start_line();
            raster_emulate_line(&raster);
        }
    }

    // Emulates the current line and returns its pixels (screen x 0 onward).
    std::vector<uint8_t> emulate()
    {
        start_line();
        const int row = raster_current_row(&raster);
        raster_emulate_line(&raster);
        const video_draw_buffer_t &db = raster.canvas->draw_buffer;
        const uint8_t *p = db.pixels + static_cast<size_t>(row) * db.line_size + kExtraLeft;
        return std::vector<uint8_t>(p, p + kScreenWidth);
    }

    std::vector<uint8_t> row_pixels(int row) const
    {
        const video_draw_buffer_t &db = raster.canvas->draw_buffer;
        const uint8_t *p = db.pixels + static_cast<size_t>(row) * db.line_size + kExtraLeft;
        return std::vector<uint8_t>(p, p + kScreenWidth);
    }
};

} // namespace raster_test
