/*
 * video.h - the video chip's canvas and the video layer's settings.
 *
 * The canvas is the surface the raster engine draws into (one byte per
 * pixel, each a palette index) and the point where finished frames and
 * palettes are handed to the display. It owns the render configuration
 * (the chip's display settings and palette choice), the draw buffer record,
 * the viewport (which part of the draw buffer is shown where) and the
 * screen geometry (filled by the raster engine). It converts no pixels.
 *
 * The first block is the canvas (video_canvas.cpp), the second the colour
 * and chip-named settings and options (video_resources.cpp).
 */
#pragma once

#include <cstdint>

struct palette_s;
struct video_color_model_s;

// Screen geometry of a video chip, filled by the raster engine.
typedef struct video_geometry_s {
    int screen_width;            // pixels of a whole raster line on screen
    int screen_height;           // raster lines per frame
    int gfx_width;
    int gfx_height;
    int text_columns;
    int text_rows;
    int gfx_x;                   // screen position of the graphics window
    int gfx_y;                   //   (before scrolling)
    int gfx_area_moves;
    int first_displayed_line;
    int last_displayed_line;     // may exceed screen_height - 1 (next frame's lines)
    int extra_left;              // sprite room left of screen x 0
    int extra_right;             // sprite room right of the screen
} video_geometry_t;

enum { VIDEO_FULLSCREEN_MAX_DEVICES = 4 };

// The fullscreen part of a capability record; the front end fills it.
typedef struct cap_fullscreen_s {
    unsigned int device_num;
    const char *device_name[VIDEO_FULLSCREEN_MAX_DEVICES];
} cap_fullscreen_t;

// What a video chip allows; decides which chip-named settings exist.
typedef struct video_chip_cap_s {
    int dsize_allowed;
    int dsize_default;
    unsigned int dsize_limit_width;    // 0: no limit
    unsigned int dsize_limit_height;   // 0: no limit
    int dscan_allowed;
    int hwscale_allowed;
    int scale2x_allowed;
    int internal_palette_allowed;      // 0: no ExternalPalette setting, always the file
    int palemulation_allowed;
    int double_buffering_allowed;
    const char *external_palette_name; // factory value of <chip>PaletteFile
    int single_mode_sizex;
    int single_mode_sizey;
    int single_mode_rmode;
    int double_mode_sizex;
    int double_mode_sizey;
    int double_mode_rmode;
    cap_fullscreen_t fullscreen;
} video_chip_cap_t;

typedef struct video_render_config_s {
    const video_chip_cap_t *cap;
    int rendermode;              // kept, never used to draw
    int doublesize;              // <chip>DoubleSize
    int doublesizex;             // derived from the capability record; kept
    int doublesizey;
    int doublescan;              // <chip>DoubleScan
    int hwscale;                 // <chip>HwScale
    int scale2x;                 // <chip>Scale2x
    int external_palette;        // <chip>ExternalPalette: 1 = palette file
    char *external_palette_name; // <chip>PaletteFile (owned)
    const struct video_color_model_s *color_model; // NULL until the chip chose one
} video_render_config_t;

// The pixel block; the raster engine allocates, clears and frees it.
typedef struct video_draw_buffer_s {
    uint8_t *pixels;             // palette indexes, one spare line at the end
    unsigned int width;
    unsigned int height;
    unsigned int line_size;      // bytes from one line to the next
    unsigned int canvas_width;   // the chip's visible area
    unsigned int canvas_height;
} video_draw_buffer_t;

typedef struct video_viewport_s {
    char *title;                 // owned; nothing shows it
    unsigned int x_offset;       // display column where the shown area starts
    unsigned int y_offset;       // display line where the shown area starts
    unsigned int first_line;     // first draw-buffer line shown
    unsigned int last_line;      // last draw-buffer line shown
    unsigned int first_x;        // first column shown, counted from extra_left
    int update_canvas;           // frames are handed off only while non-zero
} video_viewport_t;

struct video_draw_buffer_callbacks_s;

typedef struct video_canvas_s {
    int initialized;             // the raster engine has attached
    int created;                 // the front end has made the display
    unsigned int width;          // display size, set by the front end
    unsigned int height;
    video_render_config_t videoconfig;
    video_draw_buffer_t draw_buffer;
    video_viewport_t viewport;
    video_geometry_t geometry;
    struct palette_s *palette;   // last installed, owned (16 or 256 entries)
    unsigned int depth;          // display bits per pixel
    struct video_draw_buffer_callbacks_s *video_draw_buffer_callback; // always NULL here
} video_canvas_t;

// --- Canvas ---

// A new zero-filled canvas, prepared by the front end. Never fails.
video_canvas_t *video_canvas_new(void);
// Hands out the canvas's viewport and geometry; the raster engine writes through them.
void video_canvas_get_viewport_geometry(video_canvas_t *canvas, video_viewport_t **viewport,
                                        video_geometry_t **geometry);
// The front end has created the display for the canvas.
void video_canvas_mark_created(video_canvas_t *canvas);
// Replaces the viewport's title with a copy of text.
void video_viewport_title_set(video_canvas_t *canvas, const char *text);
// Recentres the viewport, tells the front end and refreshes (nothing before the raster attached).
void video_viewport_resize(video_canvas_t *canvas);
// Hands the whole shown area to the front end (nothing while video is disabled).
void video_canvas_refresh_all(video_canvas_t *canvas);
// Installs a palette the canvas then owns (freeing the one it held); 0, or
// -1 when the display refuses it: the previous palette stays and the caller
// keeps the refused one. NULL is ignored.
int video_canvas_set_palette(video_canvas_t *canvas, struct palette_s *palette);
// Current value of "PALEmulation".
int video_pal_emulation_active(void);
// Render set-up of the machine's video initialisation; nothing to do here.
void video_render_2x2_init(void);
void video_render_pal_init(void);

// --- Settings and options ---

// The ten colour settings.
int video_resources_init(void);
// The front end's video settings (none).
int video_port_resources_init(void);
void video_resources_shutdown(void);
// The chip-named settings of the chip whose canvas *canvas is; -1 when a registration fails.
int video_chip_resources_init(const char *chipname, video_canvas_t **canvas, const video_chip_cap_t *cap);
void video_chip_resources_shutdown(video_canvas_t *canvas);
// The chip-named options; -1 when a registration fails.
int video_chip_cmdline_options_init(const char *chipname, const video_chip_cap_t *cap);
