/*
 * raster-cache.cpp - drawing a line through its line-cache entry.
 *
 * The entry remembers the raster fields, the mode's data and the sprites of
 * the line as the draw buffer shows them. A line whose entry still matches
 * costs the comparisons only; changed character columns are redrawn from
 * the entry's copy of the data, and a change of any sprite redraws the
 * whole line. The collisions of a line that is not redrawn are applied
 * again from the entry, so the chip's registers see them every frame.
 */
#include "video/raster-cache.h"

#include <algorithm>

#include "video/raster.h"

namespace {

// Redraws a raster line only as far as its cache entry differs from the current state. The line
// function first compares the stored raster fields; if they match, the check step compares sprites
// and graphics and repaints what changed, otherwise the entry is refilled and the whole line
// drawn. Sprite filling, drawing and the check itself go through hooks when the raster has them.
// The entry has to be brought up to date before drawing, since the mode and the sprite drawing
// take their data from it.
int sprite_width(int x_expanded) { return x_expanded ? 48 : 24; }

// Grows the range to take in start to end, with negative positions clamped to 0. A range that
// begins as screen width to 0 is empty, so the first call sets it.
void widen(int *xs, int *xe, int start, int end)
{
    *xs = start <= 0 ? 0 : std::min(*xs, start);
    *xe = std::max(*xe, std::max(end, 0));
}

// Compares after converting to the stored type, so a value that narrows on storing still matches
// next time.
template <typename T, typename U>
bool copy_if_changed(T &cached, U value)
{
    if (cached == static_cast<T>(value)) {
        return false;
    }
    cached = static_cast<T>(value);
    return true;
}

// A check hook replaces the whole comparison and redraw; the default one still goes through the
// fill and draw hooks.
int check_line(raster_t *raster, int *xs, int *xe)
{
    return raster->cache_check_line != nullptr ? raster->cache_check_line(raster, xs, xe)
                                               : raster_cache_check_line(raster, xs, xe);
}

int fill_sprites(raster_t *raster, raster_cache_t *e, int *xs, int *xe)
{
    return raster->cache_fill_sprites != nullptr ? raster->cache_fill_sprites(raster, e, xs, xe)
                                                 : raster_cache_fill_sprites(raster, e, xs, xe);
}

void draw_sprites(raster_t *raster, raster_cache_t *e)
{
    if (raster->cache_draw_sprites != nullptr) {
        raster->cache_draw_sprites(raster, e);
    } else {
        raster_cache_draw_sprites(raster, e);
    }
}

} // namespace

void raster_sprite_cache_clear(raster_sprite_cache_t *sprite_cache) { *sprite_cache = raster_sprite_cache_t{}; }

int raster_cache_fill_sprites(raster_t *raster, raster_cache_t *e, int *xs, int *xe)
{
    raster_sprite_status_t *status = raster->sprite_status;
    const int count = std::min(status->num_sprites, static_cast<int>(RASTER_CACHE_MAX_SPRITES));
    int changed_any = 0;
    *xs = raster->geometry->screen_width;
    *xe = 0;
    // The count is compared too, so an entry filled for another number of sprites goes through the
    // loop once.
    if (status->dma_mask == 0 && e->sprites_shown == 0 && e->num_sprites == count) {
        // No sprite now and none when the entry was filled.
        return 0;
    }
    e->num_sprites = count;
    e->sprites_shown = 0;
    for (int i = 0; i < count; i++) {
        const int b = 1 << i;
        const raster_sprite_t *sp = &status->sprites[i];
        raster_sprite_cache_t *sc = &e->sprites[i];
        if (status->dma_mask & b) {
            e->sprites_shown |= b;
            const int w = sprite_width(sp->x_expanded);
            // The former right edge must be taken before x and the expansion flag are overwritten
            // below.
            const int old_end = sc->x + sprite_width(sc->x_expanded);
            bool changed = false;
            int start = sp->x;
            int end = sp->x + w;
            // A move has to repaint both places: an unexpanded sprite going from 100 to 110 gives
            // the range 100 to 134.
            if (sc->x != sp->x) {
                if (sc->shown) {
                    start = std::min(sc->x, sp->x);
                    end = std::max(old_end, end);
                }
                sc->x = sp->x;
                changed = true;
            } else if (sc->shown) {
                // A sprite that shrank leaves its former width to repaint.
                end = std::max(old_end, end);
            }
            if (!sc->shown) {
                sc->shown = 1;
                changed = true;
            }
            // The |= operator evaluates its right side even when changed is already true, so each
            // field is copied; a short-circuit || would leave later fields stale.
            changed |= copy_if_changed(sc->x_expanded, sp->x_expanded);
            changed |= copy_if_changed(sc->multicolor, sp->multicolor);
            changed |= copy_if_changed(sc->mc_color_1, status->mc_color_1);
            changed |= copy_if_changed(sc->mc_color_2, status->mc_color_2);
            changed |= copy_if_changed(sc->color, sp->color);
            changed |= copy_if_changed(sc->in_background, sp->in_background);
            changed |= copy_if_changed(sc->data, status->new_sprite_data[i]);
            if (changed) {
                widen(xs, xe, start, end);
                changed_any = 1;
            }
        } else if (sc->shown) {
            // The sprite has gone from the line, so the area it last covered, known only from the
            // entry, needs repainting.
            sc->shown = 0;
            widen(xs, xe, sc->x, sc->x + sprite_width(sc->x_expanded));
            changed_any = 1;
        }
    }
    *xe = std::min(*xe, raster->geometry->screen_width - 1);
    return changed_any;
}

void raster_cache_draw_sprites(raster_t *raster, raster_cache_t *e)
{
    raster_sprite_status_t *status = raster->sprite_status;
    if (status == nullptr || status->draw_sprites == nullptr) {
        return;
    }
    // Without a mask copy in the entry the sprites are drawn against the raster's zero mask.
    status->draw_sprites(raster->line_ptr, e->fg_mask != nullptr ? e->fg_mask : raster->zero_mask);
    // Kept so that a later frame that skips drawing this line can still report its collisions.
    e->ss_collisions = status->ss_collisions;
    e->sb_collisions = status->sb_collisions;
}

int raster_cache_check_line(raster_t *raster, int *xs, int *xe)
{
    const video_geometry_t *g = raster->geometry;
    raster_cache_t *e = &raster->cache[raster->current_line];
    const raster_mode_t *m = raster_current_mode(raster);
    raster_sprite_status_t *status = raster->sprite_status;

    int sprite_xs = g->screen_width;
    int sprite_xe = 0;
    // Sprites are checked first because the mode's fill step is told whether they changed.
    const int sprites_changed = status != nullptr ? fill_sprites(raster, e, &sprite_xs, &sprite_xe) : 0;
    int cs = g->text_columns;
    int ce = 0;
    const int changed = m->fill_cache != nullptr ? m->fill_cache(e, &cs, &ce, sprites_changed) : sprites_changed;

    // No pixel is touched here, and xs and xe stay unwritten, so the caller may use them only
    // after a non-zero result.
    if (!changed) {
        if (status != nullptr) {
            if (status->apply_cached_collisions != nullptr) {
                status->apply_cached_collisions(e);
            }
            status->ss_collisions = e->ss_collisions;
            status->sb_collisions = e->sb_collisions;
        }
        return 0;
    }

    if (sprites_changed && cs > ce) {
        // Only the sprites changed and the mode reported no columns: redraw the window.
        cs = 0;
        ce = g->text_columns - 1;
    }
    if (m->draw_line_cached != nullptr) {
        m->draw_line_cached(e, cs, ce);
    }
    // The side borders come last, so they paint over whatever the graphics and sprites left
    // beneath them.
    raster_draw_scroll_gap(raster);
    draw_sprites(raster, e);
    raster_draw_side_borders(raster);

    *xs = g->gfx_x + raster->scroll_x + 8 * cs;
    *xe = g->gfx_x + raster->scroll_x + 8 * ce + 7;
    // The range so far covers the columns: with gfx_x 32, scroll_x 3 and columns 2 to 5 it is 51
    // to 82. Changed sprites may reach past it, so it is joined with theirs and limited to the
    // display window.
    if (sprites_changed) {
        *xs = std::max(std::min(*xs, sprite_xs), raster->display_xstart);
        *xe = std::min(std::max(*xe, sprite_xe), raster->display_xstop);
    } else if (status != nullptr) {
        status->ss_collisions = e->ss_collisions;
        status->sb_collisions = e->sb_collisions;
    }
    return 1;
}

void raster_line_with_cache(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    raster_cache_t *e = &raster->cache[raster->current_line];
    const int mode_index = raster_current_mode_index(raster);
    const raster_mode_t *m = &raster->modes->modes[mode_index];
    // Line of the graphics area after vertical scrolling: current_line 60, gfx_y 51 and scroll_y 3
    // give 5. A changed scroll_y therefore makes the entry unusable.
    const int gfx_line = raster->current_line - g->gfx_y - raster->scroll_y - 1;

    // The border colour is no part of the test: a line whose border alone
    // changed gets its side borders painted again, its window stays.
    const bool usable = !e->dirty && !raster->full_refresh && e->gfx_line == gfx_line &&
                        e->scroll_x == raster->scroll_x && e->mode == mode_index && e->blank == 0 &&
                        e->row_counter == raster->row_counter &&
                        e->display_xstart == raster->display_xstart && e->display_xstop == raster->display_xstop &&
                        e->open_right == 0 && e->open_left == 0 &&
                        e->scroll_gap_color == raster->scroll_gap_color &&
                        e->idle_background_color == raster->idle_background_color;
    const int row = raster_current_row(raster);
    if (usable) {
        int xs = 0;
        int xe = 0;
        const bool redrawn = check_line(raster, &xs, &xe) != 0;
        if (e->border_color != raster->border_color) {
            // A redraw has already painted the side borders in the new colour.
            if (!redrawn) {
                raster_draw_side_borders(raster);
            }
            e->border_color = raster->border_color;
            // Borders lie at both ends of the line, so the full width is reported.
            raster_add_int_to_area(raster->update_area, 0, row, g->screen_width - 1);
        } else if (redrawn) {
            raster_add_int_to_area(raster->update_area, xs, row, xe);
        }
        e->dirty = 0;
        return;
    }

    // From here the entry is rewritten to describe the line about to be drawn, which the next
    // frame compares against.
    e->gfx_line = gfx_line;
    e->scroll_x = raster->scroll_x;
    e->mode = mode_index;
    e->blank = 0;
    e->row_counter = raster->row_counter;
    e->border_color = raster->border_color;
    e->display_xstart = raster->display_xstart;
    e->display_xstop = raster->display_xstop;
    e->open_right = 0;
    e->open_left = 0;
    e->scroll_gap_color = static_cast<uint8_t>(raster->scroll_gap_color);
    e->idle_background_color = static_cast<uint8_t>(raster->idle_background_color);

    raster_draw_scroll_gap(raster);
    if (raster->sprite_status != nullptr) {
        int sxs = 0;
        int sxe = 0;
        // The range is not needed, as the full width is reported below, but the call brings the
        // sprite records up to date for the next comparison.
        fill_sprites(raster, e, &sxs, &sxe);
    }
    int xs = 0;
    int xe = g->text_columns - 1;
    if (m->fill_cache != nullptr) {
        // Passing 1 tells the mode the same as changed sprites do in the check; the preset range
        // of all columns stands if there is no fill step.
        m->fill_cache(e, &xs, &xe, 1);
    }
    if (m->draw_line_cached != nullptr) {
        m->draw_line_cached(e, xs, xe);
    }
    if (raster->sprite_status != nullptr) {
        draw_sprites(raster, e);
    }
    raster_draw_side_borders(raster);
    raster_add_int_to_area(raster->update_area, 0, row, g->screen_width - 1);
    // Cleared last, once the entry and the draw buffer agree.
    e->dirty = 0;
}
