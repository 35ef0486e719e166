/*
 * gp2x_canvas.cpp - the handheld's side of the video chip's canvas.
 *
 * Creates the display for the canvas, loads palettes into the display
 * controller, and at the end of every drawn frame copies the shown window
 * of the draw buffer into the back page, polls input, draws the status
 * line and the menu request or the on-screen keyboard, and flips. Also
 * programs the display scaler and the CPU clock PLL of the handheld.
 */
#include "frontend/gp2x_canvas.h"

#include <algorithm>
#include <cstring>

#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "frontend/menu_text.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "platform/gp2x.h"
#include "video/palette.h"

namespace {

// Frames arrive at gp2x_canvas_refresh, which turns the window origin in the shared display record
// into a block of draw-buffer rows, has copy_row fill the page from them, and flips once input and
// overlays are done. That record ties the calls together: gp2x_canvas_create fills in the TV flags
// and the canvas, gp2x_set_display_scaling turns the flags into register values and a page width,
// and refresh reads them for each frame. A change of flag therefore needs gp2x_set_display_scaling
// before the next frame. An optional hook table is told of canvas calls, palettes, hand-offs and
// flips.
constexpr gp2x_display_t display_start = {
    .video_on = 0,
    .scaling = 0,
    .tv_out = 0,
    .pal_tv = 0,
    .width = GP2X_SCREEN_WIDTH,
    .window_x = 0,
    .window_y = 0,
    .centred_x = 0,
    .centred_y = 0,
    .uncentred_x = 0,
    .uncentred_y = 0,
    .canvas = nullptr,
};

gp2x_display_t display = display_start;
// Stands in when no table is set, so hooks is never null and callers test only the member they
// want.
const gp2x_canvas_hooks_t no_hooks = {};
const gp2x_canvas_hooks_t *hooks = &no_hooks;

// One row of the scaler table.
struct scaler_row_t {
    int width;                   // page line length kept in the display width
    uint16_t line_width;         // 0x290C
    uint16_t hscale;             // 0x2906
    uint16_t vscale;             // 0x2908
};

constexpr scaler_row_t scaler_lcd_1to1 = {GP2X_SCREEN_WIDTH, GP2X_SCREEN_WIDTH, 1024, 320};
constexpr scaler_row_t scaler_tv_1to1 = {GP2X_SCREEN_WIDTH, GP2X_SCREEN_WIDTH, 420, 320};
constexpr scaler_row_t scaler_lcd_scaled = {GP2X_SCALED_WIDTH, GP2X_SCALED_WIDTH, 1228, 430};
constexpr scaler_row_t scaler_tv_pal_scaled = {GP2X_SCALED_WIDTH, GP2X_SCALED_WIDTH, 614, 384};
constexpr scaler_row_t scaler_tv_ntsc_scaled = {GP2X_SCALED_WIDTH, GP2X_SCALED_WIDTH, 614, 460};

// The scaled window reaches 32 pixels further left and 16 lines further up.
constexpr int SCALED_EXTRA_X = 32;
constexpr int SCALED_EXTRA_Y = 16;

// Copies one page row from draw-buffer row src_y starting at column
// src_x; whatever lies outside the draw buffer is shown as colour 0.
void copy_row(uint8_t *dest, int count, const video_draw_buffer_t *db, int src_x, int src_y)
{
    const int buf_width = static_cast<int>(std::min(db->width, db->line_size));
    const int buf_height = static_cast<int>(db->height);
    // Past this test src_y is a real row and at least one column of the request lies right of the
    // buffer's left edge, so lead stays below count and n cannot go negative.
    if (src_y < 0 || src_y >= buf_height || src_x >= buf_width || src_x + count <= 0) {
        memset(dest, 0, static_cast<size_t>(count));
        return;
    }
    int lead = 0;
    if (src_x < 0) {
        lead = -src_x;
        memset(dest, 0, static_cast<size_t>(lead));
    }
    // With src_x -32, count 384 and a buffer 340 wide, lead is 32, first is 0 and n is min(352,
    // 340) = 340, which leaves 12 bytes to clear on the right.
    const int first = src_x + lead;
    const int n = std::min(count - lead, buf_width - first);
    const uint8_t *src = db->pixels + static_cast<size_t>(src_y) * db->line_size + static_cast<size_t>(first);
    memcpy(dest + lead, src, static_cast<size_t>(n));
    if (lead + n < count) {
        memset(dest + lead + n, 0, static_cast<size_t>(count - lead - n));
    }
}

} // namespace

gp2x_display_t *gp2x_display(void) { return &display; }

// Resets the record only; the scaler registers keep their values until gp2x_set_display_scaling
// runs.
void gp2x_display_reset(void) { display = display_start; }

// The pointer is kept, not the table's contents, so the table must outlive its use here.
void gp2x_canvas_set_hooks(const gp2x_canvas_hooks_t *table) { hooks = table != nullptr ? table : &no_hooks; }

int gp2x_page_height(int pitch)
{
    // Guards the division below against a zero pitch.
    if (pitch <= 0) {
        return 0;
    }
    const int lines = pitch > GP2X_SCREEN_WIDTH ? GP2X_SCALED_HEIGHT : GP2X_SCREEN_HEIGHT;
    return std::min(lines, GP2X_PAGE_BYTES / pitch);
}

void gp2x_canvas_init(video_canvas_t *canvas) { canvas->video_draw_buffer_callback = nullptr; }

video_canvas_t *gp2x_canvas_create(video_canvas_t *canvas, unsigned int *, unsigned int *, int)
{
    if (hooks->created != nullptr) {
        hooks->created(canvas);
    }
    // A nonzero width also matters to gp2x_canvas_refresh, which skips a canvas whose width is 0.
    canvas->width = GP2X_SCREEN_WIDTH;
    canvas->height = GP2X_SCREEN_HEIGHT;
    canvas->depth = 8;
    gp2x_set_palette(canvas, canvas->palette);
    if ((gp2x_reg_read16(GP2X_REG_DISPLAY_CONTROL) & GP2X_DISPLAY_TV) != 0) {
        display.scaling = 1;
        display.tv_out = 1;
        display.pal_tv = gp2x_reg_read16(GP2X_REG_LINE) != 239;
        // Must follow the three flags above, since the scaler row is chosen from them.
        gp2x_set_display_scaling();
    }
    display.canvas = canvas;
    return canvas;
}

void gp2x_canvas_destroy(video_canvas_t *canvas)
{
    if (hooks->destroyed != nullptr) {
        hooks->destroyed(canvas);
    }
}

void gp2x_canvas_resized(video_canvas_t *, unsigned int width, unsigned int height)
{
    if (hooks->resized != nullptr) {
        hooks->resized(width, height);
    }
}

int gp2x_set_palette(video_canvas_t *, const palette_t *palette)
{
    // Each entry takes two words, hence half the word count as the limit. Both refusals come
    // before the first write, so a refused palette leaves the old colours whole.
    if (palette != nullptr && palette->num_entries > GP2X_PALETTE_WORDS / 2) {
        return -1;
    }
    if (hooks->palette != nullptr && hooks->palette(palette) < 0) {
        return -1;
    }
    uint16_t *words = gp2x_video_palette();
    const unsigned int count = palette != nullptr ? palette->num_entries : 0;
    for (unsigned int i = 0; i < count; i++) {
        const palette_entry_t &e = palette->entries[i];
        // Green 0x12, blue 0x34 and red 0x56 give the words 0x1234 and 0x0056.
        words[2 * i] = static_cast<uint16_t>(e.green << 8 | e.blue);
        words[2 * i + 1] = e.red;
    }
    gp2x_video_palette_commit();
    return 0;
}

void gp2x_canvas_refresh(video_canvas_t *canvas, int xs, int ys, int xi, int yi, int w, int h)
{
    if (hooks->refreshed != nullptr) {
        hooks->refreshed(xs, ys, xi, yi, w, h);
    }

    // Leaving here also skips the input poll and the flip, as both happen further down.
    if (canvas == nullptr || canvas->width == 0 || !display.video_on) {
        return;
    }
    const video_draw_buffer_t *db = &canvas->draw_buffer;
    if (db->pixels == nullptr) {
        return;
    }

    // Zero means not computed yet. A buffer 384 wide gives (384 - 320) / 2 = 32, and the window
    // moves there too, replacing its earlier origin.
    if (display.centred_x == 0) {
        display.centred_x = (static_cast<int>(db->width) - GP2X_SCREEN_WIDTH) / 2;
        display.window_x = display.centred_x;
    }
    if (display.centred_y == 0) {
        display.centred_y = (static_cast<int>(db->height) - GP2X_SCREEN_HEIGHT) / 2;
        display.window_y = display.centred_y;
    }

    // The window starts on a whole 32-bit word of the draw buffer.
    int src_x = display.window_x;
    int src_y = display.window_y;
    int width = GP2X_SCREEN_WIDTH;
    int height = GP2X_SCREEN_HEIGHT;
    if (display.scaling) {
        // 384 is 320 + 2 x 32 and 272 is 240 + 2 x 16, so the larger window keeps the same centre.
        src_x -= SCALED_EXTRA_X;
        src_y -= SCALED_EXTRA_Y;
        width = GP2X_SCALED_WIDTH;
        height = GP2X_SCALED_HEIGHT;
    }
    // Rounds toward zero: 18 becomes 16, and -2 becomes 0.
    src_x = src_x / 4 * 4;

    uint8_t *page = gp2x_video_back_page();
    for (int r = 0; r < height; r++) {
        copy_row(page + static_cast<size_t>(r) * static_cast<size_t>(width), width, db, src_x, src_y + r);
    }

    // Polled before the overlays are chosen, so a toggle pressed now already shows on this page.
    // The overlays come after the copy, which would otherwise paint over them.
    gp2x_input_poll();
    const gp2x_input_t *in = gp2x_input();
    if (in->status_shown) {
        menu_status_line(page);
    }
    // The menu is requested through a trap, not run inside the hand-off, and it takes precedence
    // over the keyboard when both are open.
    if (in->menu_open) {
        if (maincpu_int_status != nullptr) {
            interrupt_request_trap(menu_run, nullptr);
        }
    } else if (in->keyboard_shown) {
        menu_virtual_keyboard(page);
    }
    gp2x_video_flip();
    if (hooks->flipped != nullptr) {
        hooks->flipped();
    }
}

// The PAL flag counts only when scaling on a TV, where the two rows differ just in vscale.
void gp2x_set_display_scaling(void)
{
    const scaler_row_t *row;
    if (!display.scaling) {
        row = display.tv_out ? &scaler_tv_1to1 : &scaler_lcd_1to1;
    } else if (!display.tv_out) {
        row = &scaler_lcd_scaled;
    } else {
        row = display.pal_tv ? &scaler_tv_pal_scaled : &scaler_tv_ntsc_scaled;
    }
    display.width = row->width;
    gp2x_reg_write16(GP2X_REG_LINE_WIDTH, row->line_width);
    gp2x_reg_write16(GP2X_REG_HSCALE, row->hscale);
    gp2x_reg_write16(GP2X_REG_VSCALE, row->vscale);
}

// For 200 MHz the quotient is 600,000,000 / 7,372,800 = 81, m is 73 (0x49) and the word is 0x4904.
// Only the low 8 bits of m fit in the word, so the formula holds from 20 MHz (m = 0) to 648 MHz (m
// = 255).
uint16_t gp2x_cpu_clock_word(int mhz)
{
    // Integer arithmetic throughout, the quotient truncated; 64 bits so no
    // clock overflows it.
    const long long quotient = static_cast<long long>(mhz) * 3000000LL / 7372800LL;
    const auto m = static_cast<uint32_t>(quotient - 8);
    return static_cast<uint16_t>(m << 8 | 4);
}

void gp2x_set_cpu_clock(int mhz) { gp2x_reg_write16(GP2X_REG_CPU_PLL, gp2x_cpu_clock_word(mhz)); }

// From here on the entry points do no work: page size, palette and TV scaling are set up in
// gp2x_canvas_create.
void gp2x_video_fullscreen_capability(cap_fullscreen_t *) {}

int gp2x_video_init(void) { return 0; }

int gp2x_video_cmdline_options_init(void) { return 0; }

int gp2x_video_resources_init(void) { return 0; }

void gp2x_video_resources_shutdown(void) {}

void gp2x_video_shutdown(void) {}

void gp2x_video_chip_cap_adjust(video_chip_cap_t *) {}
