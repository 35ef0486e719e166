/*
 * raster.cpp - the raster engine: the per-line paths, the frame hand-off,
 * and the raster's set-up, geometry, realisation and shutdown.
 *
 * A finished line is drawn one of four ways: as border only (vertical
 * border), with the chip's deferred changes (four passes in x order:
 * background, foreground, sprites, border), through the line cache
 * (raster-cache.cpp), or plainly (the mode draws the whole window at once).
 * Every path keeps the line's cache entry and the update area current, so
 * an unchanged picture costs comparisons and its hand-off copies nothing.
 * On a frame that is not handed off (skipped) no pixel is drawn: the
 * changes are made, and a line with sprites is drawn into the work line
 * only so that the sprites' collisions are found as on a shown frame. The
 * draw buffer and the cache entries stay as the last shown frame left them.
 *
 * The file is divided into: helpers; the passes of a line with changes
 * (also used to draw a line in parts when a change list fills up); the
 * blank and plain paths; the per-line step and hand-off; set-up.
 */
#include "video/raster.h"

#include <algorithm>
#include <cstring>

#include "core/lib.h"
#include "frontend/gp2x_canvas.h"
#include "video/palette.h"
#include "video/screenshot.h"
#include "video/video_internal.h"

namespace {

// --- Helpers ---

struct realized_node {
    raster_t *raster;
    realized_node *next;
};

realized_node *realized_list;

int stride_of(const video_geometry_t *g) { return g->screen_width + g->extra_left + g->extra_right; }

raster_cache_t *current_entry(raster_t *raster)
{
    if (raster->cache == nullptr || raster->current_line < 0 ||
        raster->current_line >= raster->geometry->screen_height) {
        return nullptr;
    }
    return &raster->cache[raster->current_line];
}

void mark_entry_dirty(raster_t *raster)
{
    raster_cache_t *e = current_entry(raster);
    if (e != nullptr) {
        e->dirty = 1;
    }
}

void add_whole_line(raster_t *raster)
{
    raster_add_int_to_area(raster->update_area, 0, raster_current_row(raster), raster->geometry->screen_width - 1);
}

// A line of a frame that is not handed off: nothing is drawn into the draw
// buffer. While the cache is not trusted every line is drawn, so that the
// repaint it waits for is not lost.
bool line_is_skipped(const raster_t *raster)
{
    return raster->skip_drawing && !raster->full_refresh;
}

// Sprites may show on this line (those starting on the next line too).
bool sprites_on_line(const raster_t *raster)
{
    const raster_sprite_status_t *status = raster->sprite_status;
    return status != nullptr && status->draw_sprites != nullptr && (status->dma_mask | status->new_dma_mask) != 0;
}

// Points line_ptr at x = 0 of the current line (the work line when there is
// no draw buffer yet, so that drawing stays in bounds, and on a skipped
// frame).
void set_line_ptr(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    const video_draw_buffer_t *db = &raster->canvas->draw_buffer;
    const int row = raster_current_row(raster);
    if (db->pixels != nullptr && row >= 0 && static_cast<unsigned int>(row) < db->height &&
        !line_is_skipped(raster)) {
        raster->line_ptr = db->pixels + static_cast<size_t>(row) * db->line_size + g->extra_left;
    } else {
        raster->line_ptr = raster->work_line != nullptr ? raster->work_line + g->extra_left : nullptr;
    }
}

// Whether the line will be drawn as border, as the end of the line decides it.
bool line_is_blank(const raster_t *raster)
{
    int blank = raster->blank;
    if (raster->current_line == raster->display_ystart && (!raster->display_off || raster->start_line_override)) {
        blank = 0;
    }
    if (raster->current_line == raster->display_ystop) {
        blank = 1;
    }
    return (blank || raster->blank_this_line) && !raster->open_left;
}

// Sprites of a line that is not shown, drawn only for their collisions.
void draw_sprites_for_collisions(raster_t *raster)
{
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr && status->draw_sprites != nullptr && raster->work_line != nullptr) {
        status->draw_sprites(raster->work_line + raster->geometry->extra_left, raster->zero_mask);
    }
}

void view_save(const raster_t *raster, raster_pass_view_t *view)
{
    view->video_mode = raster->video_mode;
    view->idle_state = raster->idle_state;
    view->scroll_x = raster->scroll_x;
    view->previous_video_mode = raster->previous_video_mode;
    view->fg_clip = raster->fg_clip;
}

void view_load(raster_t *raster, const raster_pass_view_t *view)
{
    raster->video_mode = view->video_mode;
    raster->idle_state = view->idle_state;
    raster->scroll_x = view->scroll_x;
    raster->previous_video_mode = view->previous_video_mode;
    raster->fg_clip = view->fg_clip;
}

// The field of a view that a change targets, or NULL when it is not one.
int *view_field(raster_t *raster, raster_pass_view_t *view, const raster_change_t *change)
{
    if (change->kind != RASTER_CHANGE_INT) {
        return nullptr;
    }
    const int *t = change->target.i;
    if (t == &raster->video_mode) {
        return &view->video_mode;
    }
    if (t == &raster->idle_state) {
        return &view->idle_state;
    }
    if (t == &raster->scroll_x) {
        return &view->scroll_x;
    }
    if (t == &raster->previous_video_mode) {
        return &view->previous_video_mode;
    }
    if (t == &raster->fg_clip) {
        return &view->fg_clip;
    }
    return nullptr;
}

// Fields the chip changed at once between two parts of a line hold for
// both passes from then on.
void views_take_direct_changes(raster_t *raster)
{
    raster_line_part_t *part = &raster->part;
    raster_pass_view_t now;
    view_save(raster, &now);
    int raster_pass_view_t::*fields[] = {&raster_pass_view_t::video_mode, &raster_pass_view_t::idle_state,
                                         &raster_pass_view_t::scroll_x, &raster_pass_view_t::previous_video_mode,
                                         &raster_pass_view_t::fg_clip};
    for (auto f : fields) {
        if (now.*f != part->left.*f) {
            part->background.*f = now.*f;
            part->foreground.*f = now.*f;
        }
    }
}

// --- The passes of a line with changes ---

void draw_background_range(raster_t *raster, int start, int end)
{
    start = std::max(start, 0);
    end = std::min(end, raster->geometry->screen_width - 1);
    if (start > end) {
        return;
    }
    const raster_mode_t *m = raster_current_mode(raster);
    if (m->draw_background != nullptr) {
        m->draw_background(start, end);
    }
}

void draw_foreground_range(raster_t *raster, int start, int end)
{
    start = std::max(start, 0);
    end = std::min(end, raster->geometry->text_columns - 1);
    if (start > end) {
        return;
    }
    const raster_mode_t *m = raster_current_mode(raster);
    if (m->draw_foreground != nullptr) {
        m->draw_foreground(start, end);
    }
}

// Pixels [lo, hi) of the background; entries before hi (all when final).
void background_pass(raster_t *raster, int lo, int hi, bool final)
{
    raster_change_list_t *list = &raster->changes->list[RASTER_CHANGES_BACKGROUND];
    int start = lo;
    int i = 0;
    for (; i < list->count; i++) {
        const raster_change_t *c = &list->entries[i];
        if (!final && c->x >= hi) {
            break;
        }
        if (c->x > start) {
            draw_background_range(raster, start, std::min(c->x, hi) - 1);
            start = c->x;
        }
        raster_change_apply(c);
    }
    if (start < hi) {
        draw_background_range(raster, start, hi - 1);
    }
    raster_changes_remove_front(list, i);
}

// Columns [lo, hi) of the foreground; entries before column hi (all when final).
int foreground_pass(raster_t *raster, int lo, int hi, bool final)
{
    raster_change_list_t *list = &raster->changes->list[RASTER_CHANGES_FOREGROUND];
    int start = lo;
    int i = 0;
    for (; i < list->count; i++) {
        const raster_change_t *c = &list->entries[i];
        if (!final && c->x >= hi) {
            break;
        }
        if (c->x > start) {
            draw_foreground_range(raster, start, std::min(c->x, hi) - 1);
            start = c->x;
        }
        raster->fg_clip = 0;
        raster_change_apply(c);
    }
    if (start < hi) {
        draw_foreground_range(raster, start, hi - 1);
        start = hi;
    }
    if (final) {
        raster->fg_clip = 0;
    }
    raster_changes_remove_front(list, i);
    return start;
}

void draw_sprite_range(raster_t *raster, int start, int end)
{
    raster_sprite_status_t *status = raster->sprite_status;
    if (start > end || status == nullptr || status->draw_sprites_in_range == nullptr) {
        return;
    }
    status->draw_sprites_in_range(raster->line_ptr, raster->sprites_no_fg ? raster->zero_mask : raster->fg_mask,
                                  start, end);
    raster->sprites_no_fg = 0;
}

// The sprite pass of the whole line, from the room left of the screen.
void sprite_pass(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    raster_change_list_t *list = &raster->changes->list[RASTER_CHANGES_SPRITES];
    int start = -g->extra_left;
    for (int i = 0; i < list->count; i++) {
        const raster_change_t *c = &list->entries[i];
        if (c->x > start) {
            draw_sprite_range(raster, start, c->x - 1);
            start = c->x;
        }
        raster_change_apply(c);
    }
    draw_sprite_range(raster, start, g->screen_width + g->extra_right - 1);
    list->count = 0;
}

// The border pass: both side borders in segments of the colour in effect,
// the changes inside the display window applied without drawing.
void border_pass(raster_t *raster)
{
    raster_change_list_t *list = &raster->changes->list[RASTER_CHANGES_BORDER];
    const int width = raster->geometry->screen_width;
    int i = 0;

    const int s = raster->display_xstart - 1;
    if (!raster->open_left) {
        int x0 = 0;
        for (; i < list->count && list->entries[i].x <= s; i++) {
            raster_fill(raster, x0, list->entries[i].x, raster->border_color);
            raster_change_apply(&list->entries[i]);
            x0 = std::max(x0, list->entries[i].x);
        }
        raster_fill(raster, x0, s + 1, raster->border_color);
    } else {
        for (; i < list->count && list->entries[i].x <= s; i++) {
            raster_change_apply(&list->entries[i]);
        }
    }

    if (raster->open_right) {
        for (; i < list->count; i++) {
            raster_change_apply(&list->entries[i]);
        }
    } else {
        for (; i < list->count && list->entries[i].x <= raster->display_xstop; i++) {
            raster_change_apply(&list->entries[i]);
        }
        int x0 = raster->display_xstop;
        for (; i < list->count; i++) {
            raster_fill(raster, x0, list->entries[i].x, raster->border_color);
            raster_change_apply(&list->entries[i]);
            x0 = std::max(x0, list->entries[i].x);
        }
        raster_fill(raster, x0, width, raster->border_color);
    }
    list->count = 0;
}

// Draws the current line with its changes. With final, the rest of the
// line; otherwise the background before pixel hi and the foreground before
// column hi_col only. Sprites and border are drawn over the whole line at
// its end: the chip prepares their per-line state just before that.
void draw_changes_part(raster_t *raster, int hi, int hi_col, bool final)
{
    const video_geometry_t *g = raster->geometry;
    raster_line_part_t *part = &raster->part;
    const bool first = part->x == RASTER_NO_PART;
    if (first) {
        view_save(raster, &part->start);
        part->background = part->start;
        part->foreground = part->start;
        part->fg_column = 0;
    } else {
        views_take_direct_changes(raster);
    }
    if (final) {
        hi = g->screen_width;
        hi_col = g->text_columns;
    }
    const int lo = first ? 0 : part->x;

    // The background pass sees the line from its start; only its own list
    // changes the mode and idle state it draws with.
    if (!first) {
        view_load(raster, &part->background);
    }
    background_pass(raster, lo, hi, final);
    view_save(raster, &part->background);

    // The foreground pass replays the line from the mode and idle state it began with.
    if (first) {
        raster->video_mode = part->start.video_mode;
        raster->idle_state = part->start.idle_state;
    } else {
        view_load(raster, &part->foreground);
    }
    part->fg_column = foreground_pass(raster, part->fg_column, hi_col, final);
    view_save(raster, &part->foreground);

    if (final) {
        sprite_pass(raster);
        border_pass(raster);
    }

    mark_entry_dirty(raster);
    add_whole_line(raster);
    if (final) {
        raster->changes->pending = 0;
        part->x = RASTER_NO_PART;
    } else {
        part->x = hi;
        view_save(raster, &part->left);
    }
}

// First pixel of column k as the foreground will draw it: the scroll in
// effect after the queued foreground changes before k.
int column_first_pixel(raster_t *raster, int k)
{
    const bool first = raster->part.x == RASTER_NO_PART;
    int scroll = first ? raster->scroll_x : raster->part.foreground.scroll_x;
    const raster_change_list_t *list = &raster->changes->list[RASTER_CHANGES_FOREGROUND];
    for (int i = 0; i < list->count && list->entries[i].x < k; i++) {
        if (list->entries[i].kind == RASTER_CHANGE_INT && list->entries[i].target.i == &raster->scroll_x) {
            scroll = list->entries[i].value.i;
        }
    }
    return raster->geometry->gfx_x + scroll + 8 * k;
}

// The change cannot wait for the line's end: it is made now, into the view
// of the pass that owns its field.
void apply_now(raster_t *raster, int list, const raster_change_t *change)
{
    int *field = nullptr;
    if (raster->part.x != RASTER_NO_PART) {
        if (list == RASTER_CHANGES_BACKGROUND) {
            field = view_field(raster, &raster->part.background, change);
        } else if (list == RASTER_CHANGES_FOREGROUND) {
            field = view_field(raster, &raster->part.foreground, change);
        }
    }
    if (field != nullptr) {
        *field = change->value.i;
    } else {
        raster_change_apply(change);
    }
}

// --- Blank and plain lines ---

void draw_blank(raster_t *raster)
{
    raster_changes_t *changes = raster->changes;
    raster_cache_t *e = current_entry(raster);
    const int width = raster->geometry->screen_width;
    bool drawn = false;

    if (changes->pending) {
        raster_changes_apply_all(&changes->list[RASTER_CHANGES_BACKGROUND]);
        raster_changes_apply_all(&changes->list[RASTER_CHANGES_FOREGROUND]);
        raster_changes_apply_all(&changes->list[RASTER_CHANGES_SPRITES]);
        raster_change_list_t *border = &changes->list[RASTER_CHANGES_BORDER];
        if (border->count > 0) {
            int x0 = 0;
            for (int i = 0; i < border->count; i++) {
                const raster_change_t *c = &border->entries[i];
                raster_fill(raster, x0, c->x, raster->border_color);
                raster_change_apply(c);
                x0 = std::max(x0, c->x);
            }
            raster_fill(raster, x0, width, raster->border_color);
            border->count = 0;
            if (e != nullptr) {
                // No palette index: the next frame compares unequal and repaints.
                e->blank = 1;
                e->border_color = 255;
            }
            add_whole_line(raster);
            drawn = true;
        }
    }
    if (!drawn) {
        if (!raster->full_refresh && e != nullptr && !e->dirty && e->border_color == raster->border_color &&
            e->blank) {
            // The draw buffer already shows this border line.
        } else {
            if (e != nullptr) {
                e->border_color = raster->border_color;
                e->blank = 1;
                e->dirty = 0;
            }
            raster_fill(raster, 0, width, raster->border_color);
            add_whole_line(raster);
        }
    }
    changes->pending = 0;
    raster->part.x = RASTER_NO_PART;
    draw_sprites_for_collisions(raster);
}

void draw_plain(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    raster_draw_scroll_gap(raster);
    const int open_color = raster->idle_state ? raster->idle_background_color : raster->scroll_gap_color;
    if (raster->open_left) {
        raster_fill(raster, 0, g->gfx_x + raster->scroll_x, open_color);
    }
    if (raster->open_right) {
        raster_fill(raster, g->gfx_x + g->gfx_width + raster->scroll_x, g->screen_width, open_color);
    }
    const raster_mode_t *m = raster_current_mode(raster);
    if (m->draw_line != nullptr) {
        m->draw_line();
    }
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr && status->draw_sprites != nullptr) {
        status->draw_sprites(raster->line_ptr, raster->fg_mask);
    }
    raster_draw_side_borders(raster);

    raster_cache_t *e = current_entry(raster);
    const bool sprites_shown = status != nullptr && status->dma_mask != 0;
    if (e == nullptr || raster->full_refresh || sprites_shown || e->dirty || e->blank ||
        e->border_color != raster->border_color || e->open_right != raster->open_right ||
        e->open_left != raster->open_left || e->idle_background_color != raster->idle_background_color ||
        e->scroll_gap_color != raster->scroll_gap_color) {
        if (e != nullptr) {
            e->border_color = raster->border_color;
            e->open_right = raster->open_right;
            e->open_left = raster->open_left;
            e->idle_background_color = static_cast<uint8_t>(raster->idle_background_color);
            e->scroll_gap_color = static_cast<uint8_t>(raster->scroll_gap_color);
            e->dirty = 0;
            e->blank = 0;
        }
        add_whole_line(raster);
    } else {
        raster_add_int_to_area(raster->update_area, g->gfx_x, raster_current_row(raster),
                               g->gfx_x + g->gfx_width - 1);
    }
}

void draw_with_changes(raster_t *raster) { draw_changes_part(raster, 0, 0, true); }

// The chip queued only border changes for this line (a border colour
// split), its side borders are closed and it is not drawn in parts: the
// line is drawn as if unchanged (through the cache when it is on) with the
// border colour it started with, then the border pass paints both side
// borders in their segments. The window inside keeps its cache entry; the
// entry's border colour says none, so the next frame paints the borders
// again.
bool border_changes_only(const raster_t *raster)
{
    const raster_changes_t *changes = raster->changes;
    return changes->list[RASTER_CHANGES_BACKGROUND].count == 0 &&
           changes->list[RASTER_CHANGES_FOREGROUND].count == 0 &&
           changes->list[RASTER_CHANGES_SPRITES].count == 0 && !raster->open_left && !raster->open_right &&
           raster->part.x == RASTER_NO_PART;
}

void draw_with_border_changes(raster_t *raster)
{
    raster_cache_t *e = current_entry(raster);
    if (raster->cache_enabled && e != nullptr) {
        raster_line_with_cache(raster);
    } else {
        draw_plain(raster);
    }
    border_pass(raster);
    if (e != nullptr) {
        e->border_color = 255;
    }
    add_whole_line(raster);
    raster->changes->pending = 0;
}

void apply_changes_without_drawing(raster_t *raster)
{
    raster_changes_t *changes = raster->changes;
    if (changes->pending) {
        for (int i = RASTER_CHANGES_BACKGROUND; i <= RASTER_CHANGES_SPRITES; i++) {
            raster_changes_apply_all(&changes->list[i]);
        }
        changes->pending = 0;
    }
    raster->part.x = RASTER_NO_PART;
}

// A displayed line of a skipped frame (line_ptr is the work line): only
// what the machine sees of it, the sprites' collisions.
void draw_skipped(raster_t *raster, bool blank)
{
    if (!sprites_on_line(raster) || blank) {
        apply_changes_without_drawing(raster);
        if (blank) {
            draw_sprites_for_collisions(raster);
        }
        return;
    }
    // The foreground mask the sprites are tested against comes from the
    // line's graphics.
    if (raster->changes->pending) {
        draw_with_changes(raster);
        return;
    }
    const raster_mode_t *m = raster_current_mode(raster);
    if (m->draw_mask != nullptr) {
        m->draw_mask();
    } else if (m->draw_line != nullptr) {
        m->draw_line();
    }
    raster->sprite_status->draw_sprites(raster->line_ptr, raster->fg_mask);
}

} // namespace

// --- Shared drawing helpers ---

int raster_current_row(const raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    int row = raster->current_line;
    if (row < g->first_displayed_line && g->last_displayed_line >= g->screen_height) {
        row += g->screen_height;
    }
    return row;
}

int raster_line_is_displayed(const raster_t *raster, int line)
{
    const video_geometry_t *g = raster->geometry;
    if (g->first_displayed_line <= line && line <= g->last_displayed_line) {
        return 1;
    }
    return g->last_displayed_line >= g->screen_height && line <= g->last_displayed_line - g->screen_height;
}

void raster_add_int_to_area(raster_area_t *area, int xs, int y, int xe)
{
    if (area->empty) {
        *area = raster_area_t{xs, y, xe, y, 0};
        return;
    }
    area->xs = std::min(area->xs, xs);
    area->ys = std::min(area->ys, y);
    area->xe = std::max(area->xe, xe);
    area->ye = std::max(area->ye, y);
}

void raster_fill(raster_t *raster, int xs, int xe, int color)
{
    xs = std::max(xs, 0);
    xe = std::min(xe, raster->geometry->screen_width);
    if (xs < xe && raster->line_ptr != nullptr) {
        memset(raster->line_ptr + xs, color, static_cast<size_t>(xe - xs));
    }
}

void raster_draw_scroll_gap(raster_t *raster)
{
    if (raster->scroll_x > 0) {
        const int x = raster->geometry->gfx_x;
        raster_fill(raster, x, x + raster->scroll_x, raster->scroll_gap_color);
    }
}

void raster_draw_side_borders(raster_t *raster)
{
    if (!raster->open_left) {
        raster_fill(raster, 0, raster->display_xstart, raster->border_color);
    }
    if (!raster->open_right) {
        raster_fill(raster, raster->display_xstop, raster->geometry->screen_width, raster->border_color);
    }
}

// --- A full change list ---

namespace {

bool same_target(const raster_change_t *a, const raster_change_t *b)
{
    return a->kind == b->kind &&
           (a->kind == RASTER_CHANGE_INT ? a->target.i == b->target.i : a->target.p == b->target.p);
}

// Drops every entry that a later one for the same field (at the same x,
// with by_x) overrides; the order of the others is kept.
void compact_list(raster_change_list_t *list, bool by_x)
{
    int kept = 0;
    for (int i = 0; i < list->count; i++) {
        const raster_change_t *c = &list->entries[i];
        bool overridden = false;
        for (int j = i + 1; j < list->count && !overridden; j++) {
            const raster_change_t *d = &list->entries[j];
            overridden = same_target(c, d) && (!by_x || c->x == d->x);
        }
        if (!overridden) {
            list->entries[kept++] = *c;
        }
    }
    list->count = kept;
}

} // namespace

int raster_changes_overflow(raster_t *raster, int list, const raster_change_t *change)
{
    raster_changes_t *changes = raster->changes;
    raster_change_list_t *l = &changes->list[list];

    if (list == RASTER_CHANGES_NEXT_LINE || list == RASTER_CHANGES_SPRITES || list == RASTER_CHANGES_BORDER) {
        // The next-line list is applied at one moment, so only the last
        // value queued for a field counts; in the sprite and border lists the
        // same holds for one field at one x. Those drawn over the whole line
        // at its end cannot be drawn in parts, so overridden entries go.
        compact_list(l, list != RASTER_CHANGES_NEXT_LINE);
        if (l->count < RASTER_CHANGES_MAX) {
            return 0;
        }
        // More distinct changes than a chip queues in a line: making this
        // one now is the least harm.
        raster_change_apply(change);
        return 1;
    }

    set_line_ptr(raster);
    const video_geometry_t *g = raster->geometry;
    if (!raster_line_is_displayed(raster, raster->current_line) || raster->line_ptr == nullptr ||
        line_is_blank(raster) || (line_is_skipped(raster) && !sprites_on_line(raster))) {
        // The background and foreground of this line are not drawn: their
        // changes can be made now.
        raster_changes_apply_all(&changes->list[RASTER_CHANGES_BACKGROUND]);
        raster_changes_apply_all(&changes->list[RASTER_CHANGES_FOREGROUND]);
        return 0;
    }

    // The chip queues each change at most three characters after the beam,
    // so what it queues later never lies before the new change's position
    // less 24 pixels: the line is drawn up to there, cut at a character
    // boundary so that no cell is drawn half in one part and half in the
    // next. Only when that leaves no room (over a thousand changes within
    // three characters) is it drawn up to the new change itself, which then
    // takes effect at once.
    const int position = list == RASTER_CHANGES_FOREGROUND ? g->gfx_x + 8 * change->x : change->x;
    for (int stage = 0; stage < 2; stage++) {
        const int lo_col = raster->part.x == RASTER_NO_PART ? 0 : raster->part.fg_column;
        int hi;
        int hi_col;
        if (stage == 1 && list == RASTER_CHANGES_FOREGROUND) {
            hi_col = std::clamp(change->x, lo_col, g->text_columns);
            hi = column_first_pixel(raster, hi_col);
        } else {
            hi = stage == 0 ? position - 24 : position;
            const int first = column_first_pixel(raster, lo_col);
            if (hi <= first) {
                hi_col = lo_col;
            } else {
                hi_col = std::min(lo_col + (hi - first) / 8, g->text_columns);
                if (hi_col < g->text_columns) {
                    hi = column_first_pixel(raster, hi_col);
                }
            }
        }
        if (raster->part.x != RASTER_NO_PART) {
            hi = std::max(hi, raster->part.x);
        }
        draw_changes_part(raster, hi, hi_col, false);
        changes->pending = 1;
        if (l->count < RASTER_CHANGES_MAX) {
            return 0;
        }
    }
    apply_now(raster, list, change);
    return 1;
}

// --- Per line and hand-off ---

void raster_emulate_line(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    if (raster->current_line >= g->screen_height || raster->current_line < 0) {
        raster->current_line = 0;
    }
    // A picture that runs past the frame's end is drawn or skipped whole,
    // as its first line finds the frame.
    if (raster->current_line == g->first_displayed_line) {
        raster->skip_drawing = raster->skip_frame;
    }
    set_line_ptr(raster);

    if (raster->current_line == raster->display_ystart && (!raster->display_off || raster->start_line_override)) {
        raster->blank = 0;
    }
    if (raster->current_line == raster->display_ystop) {
        raster->blank = 1;
    }

    raster_changes_t *changes = raster->changes;
    if (!raster_line_is_displayed(raster, raster->current_line) || raster->line_ptr == nullptr) {
        draw_sprites_for_collisions(raster);
        apply_changes_without_drawing(raster);
    } else {
        const bool blank = (raster->blank || raster->blank_this_line) && !raster->open_left;
        if (line_is_skipped(raster)) {
            draw_skipped(raster, blank);
            if (!blank && raster->idle_state) {
                raster->scroll_gap_color = raster->idle_background_color;
            }
        } else if (blank) {
            draw_blank(raster);
        } else {
            if (changes->pending && border_changes_only(raster)) {
                draw_with_border_changes(raster);
            } else if (changes->pending) {
                draw_with_changes(raster);
            } else if (raster->cache_enabled && !raster->open_left && !raster->open_right &&
                       current_entry(raster) != nullptr) {
                raster_line_with_cache(raster);
            } else {
                draw_plain(raster);
            }
            if (raster->idle_state) {
                raster->scroll_gap_color = raster->idle_background_color;
            }
        }
        raster->lines_since_refresh++;
        if (raster->lines_since_refresh >= g->last_displayed_line - g->first_displayed_line + 1) {
            raster->lines_since_refresh = 0;
            raster->full_refresh = 0;
        }
    }

    raster->current_line++;
    if (raster->current_line >= g->screen_height) {
        raster->current_line = 0;
    }
    if (g->last_displayed_line < g->screen_height) {
        if (raster->current_line == 0) {
            raster_frame_done(raster);
        }
    } else if (raster->current_line == g->last_displayed_line - g->screen_height + 1) {
        raster_frame_done(raster);
    }

    raster_changes_apply_all(&changes->list[RASTER_CHANGES_NEXT_LINE]);

    raster->open_left = raster->open_right;
    raster->open_right = 0;
    if (raster->sprite_status != nullptr) {
        raster->sprite_status->dma_mask = raster->sprite_status->new_dma_mask;
    }
    raster->blank_this_line = 0;
}

void raster_frame_done(raster_t *raster)
{
    if (video_disabled() || raster->skip_frame || raster->viewport == nullptr || !raster->viewport->update_canvas) {
        return;
    }
    video_canvas_t *canvas = raster->canvas;
    if (raster->full_refresh) {
        video_canvas_refresh_all(canvas);
        return;
    }
    raster_area_t *area = raster->update_area;
    const video_viewport_t *vp = raster->viewport;
    int xs = area->xs;
    int ys = area->ys;
    int w = area->xe - area->xs + 1;
    int h = area->ye - area->ys + 1;
    if (video_pal_emulation_active()) {
        // The blur reaches into the pixels next to the changed ones.
        xs -= 4;
        ys -= 1;
        w += 8;
        h += 2;
    }
    const int dx = xs - static_cast<int>(vp->first_x);
    const int dy = ys - static_cast<int>(vp->first_line);
    if (dx < 0) {
        xs = static_cast<int>(vp->first_x);
        w += dx;
    }
    if (dy < 0) {
        ys = static_cast<int>(vp->first_line);
        h += dy;
    }
    const int xi = static_cast<int>(vp->x_offset) + std::max(dx, 0);
    const int yi = static_cast<int>(vp->y_offset) + std::max(dy, 0);
    const int cw = static_cast<int>(canvas->draw_buffer.canvas_width);
    const int ch = static_cast<int>(canvas->draw_buffer.canvas_height);
    if (xi <= cw && yi <= ch) {
        w = std::min(w, cw - xi);
        h = std::min(h, ch - yi);
        gp2x_canvas_refresh(canvas, xs + raster->geometry->extra_left, ys, xi, yi, w, h);
    }
    area->empty = 1;
}

void raster_set_skip_frame(raster_t *raster, int skip) { raster->skip_frame = skip; }

void raster_enable_cache(raster_t *raster, int enable)
{
    raster->cache_enabled = enable;
    raster_force_repaint(raster);
}

void raster_force_repaint(raster_t *raster)
{
    raster->lines_since_refresh = 0;
    raster->full_refresh = 1;
}

void raster_set_canvas_updates(raster_t *raster, int enable)
{
    if (raster->viewport != nullptr) {
        raster->viewport->update_canvas = enable;
    }
}

void raster_reset(raster_t *raster)
{
    if (raster->changes != nullptr) {
        raster_changes_clear(raster->changes);
    }
    raster->part.x = RASTER_NO_PART;
    raster->previous_video_mode = -1;
    raster->video_mode = 0;
    raster->current_line = 0;
    raster->scroll_x = 0;
    raster->scroll_y = 0;
    raster->sprite_scroll_x = 0;
    raster->fg_clip = 0;
    raster->bg_scroll_fill = 0;
    raster->sprites_no_fg = 0;
    raster->skip_frame = 0;
    raster->skip_drawing = 0;
    raster->start_line_override = 0;
    raster->blank = 0;
    raster->blank_this_line = 0;
    raster->open_right = 0;
    raster->open_left = 0;
    raster->display_off = 0;
    raster->idle_state = 0;
    raster->row_counter = 0;
}

// --- Set-up, geometry, realisation ---

int raster_init(raster_t *raster, int num_modes)
{
    if (raster->canvas == nullptr) {
        return -1;
    }
    raster->modes = raster_modes_new(num_modes);
    raster->update_area = static_cast<raster_area_t *>(lib_malloc(sizeof(raster_area_t)));
    raster->update_area->empty = 1;
    raster->changes = raster_changes_new();
    raster_reset(raster);
    raster->display_ystart = 0;
    raster->display_ystop = 0;
    raster->display_xstart = 0;
    raster->display_xstop = 0;
    raster->cache = nullptr;
    raster->cache_enabled = 0;
    raster->full_refresh = 1;
    raster->lines_since_refresh = 0;
    raster->work_line = nullptr;
    raster->border_color = 0;
    raster->background_color = 0;
    raster->idle_background_color = 0;
    raster->scroll_gap_color = 0;
    memset(raster->fg_mask, 0, sizeof raster->fg_mask);
    memset(raster->zero_mask, 0, sizeof raster->zero_mask);
    video_canvas_get_viewport_geometry(raster->canvas, &raster->viewport, &raster->geometry);
    raster->canvas->initialized = 1;
    raster_set_canvas_updates(raster, 1);
    return 0;
}

namespace {

void free_cache(raster_t *raster, int lines)
{
    if (raster->cache == nullptr) {
        return;
    }
    for (int i = 0; i < lines; i++) {
        lib_free(raster->cache[i].fg_mask);
    }
    lib_free(raster->cache);
    raster->cache = nullptr;
}

int buffer_height(const video_geometry_t *g) { return std::max(g->screen_height, g->last_displayed_line + 1); }

} // namespace

void raster_set_geometry(raster_t *raster, unsigned int canvas_width, unsigned int canvas_height,
                         int screen_width, int screen_height, int gfx_width, int gfx_height, int text_columns,
                         int text_rows, int gfx_x, int gfx_y, int gfx_area_moves, int first_displayed_line,
                         int last_displayed_line, int extra_left, int extra_right)
{
    video_geometry_t *g = raster->geometry;
    screen_width = std::max(screen_width, 0);
    screen_height = std::max(screen_height, 0);
    extra_left = std::max(extra_left, 0);
    extra_right = std::max(extra_right, 0);

    if (screen_height != g->screen_height || raster->cache == nullptr) {
        free_cache(raster, g->screen_height);
        raster->cache = lib_new_array<raster_cache_t>(static_cast<size_t>(std::max(screen_height, 1)));
        for (int i = 0; i < screen_height; i++) {
            raster_cache_t *e = &raster->cache[i];
            if (raster->sprite_status != nullptr) {
                for (raster_sprite_cache_t &s : e->sprites) {
                    raster->sprite_status->cache_entry_clear(&s);
                }
                e->fg_mask = static_cast<uint8_t *>(lib_malloc(RASTER_MASK_SIZE));
            }
            e->dirty = 1;
        }
    }

    const int old_buffer_height = buffer_height(g);
    g->first_displayed_line = first_displayed_line;
    g->last_displayed_line = last_displayed_line;

    // The draw buffer also grows when only the last displayed line moved
    // past it, so that the lines of the next frame shown below stay inside.
    if (screen_width != g->screen_width || screen_height != g->screen_height || extra_left != g->extra_left ||
        extra_right != g->extra_right || buffer_height(g) != old_buffer_height ||
        raster->canvas->draw_buffer.pixels == nullptr) {
        g->screen_width = screen_width;
        g->screen_height = screen_height;
        g->extra_left = extra_left;
        g->extra_right = extra_right;
        raster_resize_draw_buffer(raster);
    }

    g->gfx_area_moves = gfx_area_moves;
    g->gfx_width = gfx_width;
    g->gfx_height = gfx_height;
    g->text_columns = std::clamp(text_columns, 0, RASTER_MASK_SIZE - RASTER_MASK_FIRST_COLUMN - 8);
    g->text_rows = text_rows;
    g->gfx_x = gfx_x;
    g->gfx_y = gfx_y;
    raster->canvas->draw_buffer.canvas_width = canvas_width;
    raster->canvas->draw_buffer.canvas_height = canvas_height;
    if (raster->current_line >= screen_height) {
        raster->current_line = 0;
    }
}

int raster_resize_draw_buffer(raster_t *raster)
{
    const video_geometry_t *g = raster->geometry;
    video_draw_buffer_t *db = &raster->canvas->draw_buffer;
    lib_free(db->pixels);
    db->pixels = nullptr;
    db->width = db->height = db->line_size = 0;
    const int width = stride_of(g);
    const int height = buffer_height(g);
    if (width > 0 && height > 0) {
        // One spare line after the last.
        db->pixels = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(width) * static_cast<size_t>(height + 1)));
        db->width = static_cast<unsigned int>(width);
        db->height = static_cast<unsigned int>(height);
        db->line_size = static_cast<unsigned int>(width);
    }
    lib_free(raster->work_line);
    raster->work_line = width > 0 ? static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(width))) : nullptr;
    raster->line_ptr = nullptr;
    return 0;
}

void raster_set_title(raster_t *raster, const char *machine_name)
{
    char *title = lib_sprintf_alloc("TELK: %s emulator", machine_name);
    video_viewport_title_set(raster->canvas, title);
    lib_free(title);
}

int raster_realize(raster_t *raster)
{
    video_canvas_t *canvas = raster->canvas;
    if (!video_disabled()) {
        unsigned int w = 0;
        unsigned int h = 0;
        if (gp2x_canvas_create(canvas, &w, &h, 1) == nullptr) {
            return -1;
        }
        video_canvas_mark_created(canvas);
    }
    if (raster_resize_draw_buffer(raster) < 0) {
        return -1;
    }
    video_viewport_resize(canvas);
    video_canvas_refresh_all(canvas);
    auto *node = static_cast<realized_node *>(lib_malloc(sizeof(realized_node)));
    node->raster = raster;
    realized_node **tail = &realized_list;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    return 0;
}

void raster_shutdown(raster_t *raster)
{
    video_canvas_t *canvas = raster->canvas;
    if (canvas != nullptr) {
        lib_free(canvas->draw_buffer.pixels);
        canvas->draw_buffer.pixels = nullptr;
        canvas->draw_buffer.width = canvas->draw_buffer.height = canvas->draw_buffer.line_size = 0;
    }
    if (raster->geometry != nullptr) {
        free_cache(raster, raster->geometry->screen_height);
    }
    raster_modes_destroy(raster->modes);
    raster->modes = nullptr;
    raster_changes_destroy(raster->changes);
    raster->changes = nullptr;
    lib_free(raster->work_line);
    raster->work_line = nullptr;
    raster->line_ptr = nullptr;
    lib_free(raster->update_area);
    raster->update_area = nullptr;
    if (canvas != nullptr) {
        video_chip_resources_shutdown(canvas);
    }
    lib_free(raster->cache_setting);
    raster->cache_setting = nullptr;
    if (canvas != nullptr) {
        palette_free(canvas->palette);
        canvas->palette = nullptr;
        if (canvas->created) {
            gp2x_canvas_destroy(canvas);
        }
    }
    for (realized_node **p = &realized_list; *p != nullptr; p = &(*p)->next) {
        if ((*p)->raster == raster) {
            realized_node *dead = *p;
            *p = dead->next;
            lib_free(dead);
            break;
        }
    }
}

void raster_set_sprite_hooks(raster_t *raster)
{
    raster->cache_check_line = raster_cache_check_line;
    raster->cache_draw_sprites = raster_cache_draw_sprites;
    raster->cache_fill_sprites = raster_cache_fill_sprites;
}

int raster_screenshot(raster_t *raster, screenshot_t *screenshot)
{
    const video_geometry_t *g = raster->geometry;
    const video_canvas_t *canvas = raster->canvas;
    screenshot->width = static_cast<unsigned int>(g->screen_width);
    screenshot->height = static_cast<unsigned int>(g->screen_height);
    screenshot->max_width = static_cast<unsigned int>(g->screen_width);
    screenshot->max_height = static_cast<unsigned int>(g->screen_height);
    screenshot->first_displayed_line = static_cast<unsigned int>(g->first_displayed_line);
    screenshot->last_displayed_line = static_cast<unsigned int>(g->last_displayed_line);
    screenshot->draw_buffer = canvas->draw_buffer.pixels;
    screenshot->draw_buffer_line_size = canvas->draw_buffer.line_size;
    screenshot->palette = canvas->palette;
    screenshot->x_offset = static_cast<unsigned int>(g->extra_left);
    screenshot->first_x = static_cast<unsigned int>(g->extra_left) + raster->viewport->first_x;
    screenshot->size_width = 1;
    screenshot->size_height = 1;
    screenshot->dpi_x = 100;
    screenshot->dpi_y = 100;
    return 0;
}

void video_canvases_rebuild(void)
{
    if (video_disabled()) {
        return;
    }
    for (realized_node *n = realized_list; n != nullptr; n = n->next) {
        video_canvas_t *canvas = n->raster->canvas;
        if (gp2x_set_palette(canvas, canvas->palette) < 0) {
            continue;
        }
        raster_force_repaint(n->raster);
        gp2x_canvas_resized(canvas, canvas->draw_buffer.canvas_width, canvas->draw_buffer.canvas_height);
        video_viewport_resize(canvas);
    }
}
