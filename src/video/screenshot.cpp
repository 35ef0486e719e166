/*
 * screenshot.cpp - saving the video chip's visible area through a graphics
 * output driver, and the line conversion every driver uses.
 *
 * The image is the chip's screen width rounded down to a multiple of 4 by
 * its displayed lines. No driver records frames, so the recording entry
 * points only answer that nothing is being recorded.
 */
#include "video/screenshot.h"

#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "video/gfxoutput.h"
#include "video/palette.h"

namespace {

// Messages logged before screenshot_init go to the default log.
log_t screenshot_log = LOG_DEFAULT;
screenshot_geometry_func_t geometry_func;

} // namespace

void screenshot_set_geometry_func(screenshot_geometry_func_t func) { geometry_func = func; }

int screenshot_init(void)
{
    screenshot_log = log_open("Screenshot");
    return 0;
}

void screenshot_shutdown(void) {}

// The record lives on this function's stack, so a driver must be done with it when its save
// returns. An unknown driver name returns -1 with no message from here.
int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas)
{
    gfxoutputdrv_t *drv = gfxoutput_get_driver(drvname);
    if (drv == nullptr) {
        return -1;
    }
    // Zeroed first, so a pointer or palette the hook leaves unset is caught by the check below.
    screenshot_t screenshot{};
    if (geometry_func == nullptr || geometry_func(&screenshot, canvas) < 0) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    // Lines are unsigned: first 16 with last 10 would wrap the height to a huge number instead of
    // giving -5.
    if (screenshot.palette == nullptr || screenshot.palette->num_entries == 0 || screenshot.draw_buffer == nullptr ||
        screenshot.last_displayed_line < screenshot.first_displayed_line) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    // Clearing the low two bits turns 403 into 400 and leaves 384 alone.
    screenshot.width = screenshot.max_width & ~3u;
    screenshot.height = screenshot.last_displayed_line - screenshot.first_displayed_line + 1;
    screenshot.y_offset = screenshot.first_displayed_line;
    // All 256 byte values get an entry, so no pixel can index past the map. With 16 colours, 15
    // stays 15 and 200 becomes 0, which keeps later palette lookups in range.
    screenshot.color_map = static_cast<uint8_t *>(lib_malloc(256));
    for (unsigned int i = 0; i < 256; i++) {
        screenshot.color_map[i] = i < screenshot.palette->num_entries ? static_cast<uint8_t>(i) : 0;
    }
    screenshot.convert_line = screenshot_convert_line;

    int result = 0;
    if (drv->save(&screenshot, filename) < 0) {
        log_error(screenshot_log, "Saving failed...");
        result = -1;
    }
    // Reached after a failed save too, so the map is freed on both paths.
    lib_free(screenshot.color_map);
    return result;
}

// The caller's data must hold width bytes for palette mode, four times that for RGB32 and three
// times for RGB24. A rejected request leaves it untouched.
void screenshot_convert_line(screenshot_t *screenshot, uint8_t *data, unsigned int line, int mode)
{
    if (line >= screenshot->height) {
        log_error(screenshot_log, "Invalild line `%i' request.", static_cast<int>(line));
        return;
    }
    if (mode < SCREENSHOT_MODE_PALETTE || mode > SCREENSHOT_MODE_RGB24) {
        log_error(screenshot_log, "Invalid mode %i.", mode);
        return;
    }
    const uint8_t *src = screenshot->draw_buffer +
                         static_cast<size_t>(screenshot->draw_buffer_line_size) *
                             ((line + screenshot->y_offset) * screenshot->size_height);
    const palette_entry_t *entries = screenshot->palette->entries;
    for (unsigned int i = 0; i < screenshot->width; i++) {
        // Here the offset is added after scaling, being in buffer pixels: i 5, size_width 2 and
        // x_offset 32 read column 42.
        const uint8_t index = screenshot->color_map[src[i * screenshot->size_width + screenshot->x_offset]];
        switch (mode) {
        case SCREENSHOT_MODE_PALETTE:
            data[i] = index;
            break;
        case SCREENSHOT_MODE_RGB32:
            data[i * 4] = entries[index].red;
            data[i * 4 + 1] = entries[index].green;
            data[i * 4 + 2] = entries[index].blue;
            data[i * 4 + 3] = 0;
            break;
        // Only RGB24 gets here, as the mode was range-checked above.
        default:
            data[i * 3] = entries[index].red;
            data[i * 3 + 1] = entries[index].green;
            data[i * 3 + 2] = entries[index].blue;
            break;
        }
    }
}

int screenshot_record_frame(void) { return 0; }

int screenshot_remember_recording(void) { return 0; }

void screenshot_restart_recording(void) {}

int screenshot_is_recording(void) { return 0; }
