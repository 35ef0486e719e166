/*
 * screenshot.h - taking the video chip's visible area out of the canvas and
 * handing it, line by line, to a graphics output driver.
 *
 * The machine fills the geometry of a screenshot record for a canvas
 * through the hook set with screenshot_set_geometry_func (the VIC-II's
 * screenshot operation); this layer completes the record and runs the
 * driver. Printers build records of their own for the BMP driver.
 */
#pragma once

#include <cstdint>

struct palette_s;
struct video_canvas_s;

enum {
    SCREENSHOT_MODE_PALETTE = 0, // palette indexes, one byte per pixel
    SCREENSHOT_MODE_RGB32 = 1,   // red, green, blue, 0
    SCREENSHOT_MODE_RGB24 = 2    // red, green, blue
};

typedef struct screenshot_s {
    struct palette_s *palette;   // not owned
    uint8_t *color_map;          // 256 bytes, owned during a save: pixel byte -> palette index
    uint8_t *draw_buffer;        // not owned
    unsigned int draw_buffer_line_size;
    unsigned int width;
    unsigned int height;
    unsigned int max_width;      // the chip's screen width
    unsigned int max_height;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int x_offset;       // draw-buffer column of the image's first column
    unsigned int y_offset;       // draw-buffer line of the image's first line
    unsigned int size_width;     // draw-buffer pixels per image pixel
    unsigned int size_height;
    unsigned int dpi_x;
    unsigned int dpi_y;
    unsigned int first_x;        // no driver uses it
    // Fills data with one image line in the given mode.
    void (*convert_line)(struct screenshot_s *screenshot, uint8_t *data, unsigned int line, int mode);
    void *gfxoutputdrv_data;     // owned by the active driver from open to close
} screenshot_t;

// Fills the geometry fields of the record for the canvas; 0, or -1 when the
// canvas is not the video chip's.
typedef int (*screenshot_geometry_func_t)(screenshot_t *screenshot, struct video_canvas_s *canvas);

// The machine's screenshot hook; until one is set every save fails with
// "Retrieving screen geometry failed.".
void screenshot_set_geometry_func(screenshot_geometry_func_t func);

int screenshot_init(void);
void screenshot_shutdown(void);
// Saves the canvas's visible area with the named driver; 0 or -1.
int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas);
// The line conversion every driver uses (line must be below the height).
void screenshot_convert_line(screenshot_t *screenshot, uint8_t *data, unsigned int line, int mode);
// Per-frame recording hook; no driver records, so always 0.
int screenshot_record_frame(void);
int screenshot_remember_recording(void);
void screenshot_restart_recording(void);
int screenshot_is_recording(void);
