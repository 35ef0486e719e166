/*
 * raster.h - the raster engine: turns a video chip's state into pixels,
 * one raster line at a time.
 *
 * The chip embeds one raster_t in its record, keeps its colour, scroll,
 * window and mode fields current, registers its modes (raster-modes.h) and
 * sprite operations (raster-sprite.h), queues mid-line register changes
 * (raster-changes.h) and calls raster_emulate_line once per line. The
 * engine chooses the line's path (border only, through the line cache,
 * with changes, or plain), draws it into the canvas's draw buffer, keeps
 * the rectangle that changed and hands finished frames to the front end.
 *
 * Coordinates: screen x 0 is the outer edge of the left border; the draw
 * buffer keeps extra_left pixels before it and extra_right after the
 * screen, room for sprites only. Foreground positions are character columns.
 *
 * The first block is the engine (raster.cpp), then set-up, geometry and
 * realisation (raster.cpp), then the chip settings (raster-resources.cpp).
 */
#pragma once

#include <cstdint>

#include "video/raster-cache.h"
#include "video/raster-changes.h"
#include "video/raster-modes.h"
#include "video/raster-sprite.h"
#include "video/video.h"

struct screenshot_s;
struct raster_s;

// The rectangle of the draw buffer changed since the last partial hand-off.
typedef struct raster_area_s {
    int xs;                           // columns and rows, inclusive
    int ys;
    int xe;
    int ye;
    int empty;                        // 1: no pixel changed
} raster_area_t;

// The record behind the chip's video-cache setting.
typedef struct raster_resource_chip_s {
    struct raster_s *raster;
    int video_cache_enabled;          // the setting's stored value
} raster_resource_chip_t;

// The fields a drawing pass changes through its own list while the other
// pass replays the line from its start.
typedef struct raster_pass_view_s {
    int video_mode;
    int idle_state;
    int scroll_x;
    int previous_video_mode;
    int fg_clip;
} raster_pass_view_t;

// A line whose change list filled up before its end is drawn in parts: the
// part drawn so far ends before x (column fg_column for the foreground), and
// each pass's view of the line is kept for the next part.
typedef struct raster_line_part_s {
    int x;                            // RASTER_NO_PART: nothing of the line drawn yet
    int fg_column;
    raster_pass_view_t start;         // the fields when the line's drawing began
    raster_pass_view_t background;
    raster_pass_view_t foreground;
    raster_pass_view_t left;          // the fields as the last part left them
} raster_line_part_t;

enum { RASTER_NO_PART = -0x40000000 };

typedef int (*raster_cache_check_line_func_t)(struct raster_s *raster, int *xs, int *xe);
typedef void (*raster_cache_draw_sprites_func_t)(struct raster_s *raster, raster_cache_t *cache);
typedef int (*raster_cache_fill_sprites_func_t)(struct raster_s *raster, raster_cache_t *cache, int *xs,
                                                int *xe);

enum { RASTER_MASK_SIZE = 256, RASTER_MASK_FIRST_COLUMN = 25 };

typedef struct raster_s {
    video_viewport_t *viewport;       // both the canvas's
    video_geometry_t *geometry;
    raster_modes_t *modes;
    raster_sprite_status_t *sprite_status; // NULL for a chip without sprites
    raster_changes_t *changes;
    video_canvas_t *canvas;
    raster_resource_chip_t *cache_setting;
    uint8_t *line_ptr;                // draw-buffer address of x = 0 of the current line
    uint8_t *work_line;               // one stride; sprites of lines not shown, for collisions
    int scroll_x;
    int scroll_y;
    int sprite_scroll_x;              // the horizontal scroll as sprites see the mask
    int fg_clip;                      // foreground clears this many rightmost pixels of a cell
    int bg_scroll_fill;               // next draw_background fills this many pixels behind the cell
    int sprites_no_fg;                // sprites drawn against the zero mask while set
    int skip_frame;                   // the frame being drawn is not handed off
    int skip_drawing;                 // skip_frame taken at the picture's first line: draw no pixel
    int current_line;                 // the line being finished
    int border_color;                 // palette indexes 0-15
    int background_color;
    int idle_background_color;
    int scroll_gap_color;
    int blank;                        // vertical border on
    int blank_this_line;
    int open_right;
    int open_left;
    int start_line_override;
    int display_off;
    int display_ystart;
    int display_ystop;
    int display_xstart;               // left border is [0, display_xstart)
    int display_xstop;                // right border is [display_xstop, screen_width)
    int idle_state;
    int row_counter;
    int video_mode;
    int previous_video_mode;          // -1 after reset
    raster_cache_t *cache;            // screen_height entries
    int cache_enabled;
    int full_refresh;                 // the cache is not trusted
    int lines_since_refresh;
    raster_area_t *update_area;
    uint8_t fg_mask[RASTER_MASK_SIZE];   // byte 25 + c: column c, bit 7 leftmost
    uint8_t zero_mask[RASTER_MASK_SIZE]; // never written
    raster_cache_check_line_func_t cache_check_line;
    raster_cache_draw_sprites_func_t cache_draw_sprites;
    raster_cache_fill_sprites_func_t cache_fill_sprites;
    raster_line_part_t part;          // progress of a line drawn in parts
} raster_t;

// --- The engine ---

// Draws the line that has just ended (current_line) and advances to the next.
void raster_emulate_line(raster_t *raster);
// Hands the frame to the front end (called by raster_emulate_line).
void raster_frame_done(raster_t *raster);
void raster_set_skip_frame(raster_t *raster, int skip);
// Stores the flag and forces a repaint.
void raster_enable_cache(raster_t *raster, int enable);
// The cache is not trusted for the next frame of displayed lines.
void raster_force_repaint(raster_t *raster);
void raster_set_canvas_updates(raster_t *raster, int enable);
// Empties the change lists, clears the drawing state (not colours, window or cache).
void raster_reset(raster_t *raster);
// The line is one the geometry shows.
int raster_line_is_displayed(const raster_t *raster, int line);
// Adds columns xs..xe of draw-buffer row y to the update area.
void raster_add_int_to_area(raster_area_t *area, int xs, int y, int xe);
// Draw-buffer row of the current line.
int raster_current_row(const raster_t *raster);
// The mode drawn now: the idle mode while idle, else video_mode.
inline const raster_mode_t *raster_current_mode(const raster_t *raster)
{
    const int m = raster->idle_state ? raster->modes->idle_mode : raster->video_mode;
    return &raster->modes->modes[m];
}
inline int raster_current_mode_index(const raster_t *raster)
{
    return raster->idle_state ? raster->modes->idle_mode : raster->video_mode;
}
// Fills screen pixels [xs, xe) of the current line (clipped to the screen).
void raster_fill(raster_t *raster, int xs, int xe, int color);
// The scroll gap and the side borders of the current line.
void raster_draw_scroll_gap(raster_t *raster);
void raster_draw_side_borders(raster_t *raster);

// --- Set-up and geometry ---

// n modes, five empty change lists, reset; attaches to the canvas. 0.
int raster_init(raster_t *raster, int num_modes);
void raster_set_geometry(raster_t *raster, unsigned int canvas_width, unsigned int canvas_height,
                         int screen_width, int screen_height, int gfx_width, int gfx_height, int text_columns,
                         int text_rows, int gfx_x, int gfx_y, int gfx_area_moves, int first_displayed_line,
                         int last_displayed_line, int extra_left, int extra_right);
// Reallocates and clears the draw buffer and the work line for the geometry. 0.
int raster_resize_draw_buffer(raster_t *raster);
void raster_set_title(raster_t *raster, const char *machine_name);
// Lets the front end create the display (unless video is off), sets up the
// draw buffer and refreshes; 0, or -1 when the front end gives no canvas.
int raster_realize(raster_t *raster);
void raster_shutdown(raster_t *raster);
// Creates the sprite status of count sprites, reset to initial_x.
void raster_sprite_status_new(raster_t *raster, int count, int initial_x);
// Stores the line cache's three sprite hooks.
void raster_set_sprite_hooks(raster_t *raster);
// Fills the screenshot record for the chip's canvas. 0.
int raster_screenshot(raster_t *raster, struct screenshot_s *screenshot);
// After a timing change: palette, repaint, size notice and viewport of every realised raster.
void video_canvases_rebuild(void);

// --- Chip settings (raster-resources.cpp) ---

// "<chip>VideoCache", the canvas and the chip's video settings; 0 or -1.
int raster_chip_resources_init(const char *chip_name, raster_t *raster, const video_chip_cap_t *cap);
// "-<chip>vcache", "+<chip>vcache" and the chip's video options; 0 or -1.
int raster_chip_cmdline_options_init(const char *chip_name, const video_chip_cap_t *cap);
// Setter of "<chip>VideoCache": 99 (automatic) is stored as 1; never refuses.
int raster_video_cache_set(int value, void *param);
