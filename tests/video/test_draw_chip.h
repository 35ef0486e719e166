// The VIC-II's drawing code on a chip record set up by hand: PAL timing
// with normal borders, 64K of RAM holding the character set and the
// bitmap, and the raster with the chip's modes and sprite operations
// registered. The tests fill the fetched row (vbuf, cbuf) and the raster
// fields the way the chip would and let the engine draw lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lib.h"
#include "video/raster.h"
#include "video/viciitypes.h"

namespace draw_test {

constexpr int kLeft = 32;                 // screen_leftborderwidth
constexpr int kScreenWidth = 384;
constexpr int kWrap = 504;                // sprite_wrap_x
constexpr int kLines = 312;
constexpr int kFirst = 16;
constexpr int kLast = 287;
constexpr int kExtraLeft = 136 - kLeft;
constexpr int kExtraRight = kWrap - 32 - 456;
constexpr int kCharBase = 0x1000;         // character generator in RAM
constexpr int kBitmapBase = 0x2000;       // lower half of the bitmap
constexpr int kBitmapHigh = 0x8000;       // its upper half
constexpr int kFiller = 0x3C;             // every byte the tests did not place

// The chip record as the other tests of this program left it: the drawing
// tests borrow the record and give it back.
inline vicii_t saved_chip;
inline uint8_t saved_sprite_pixels[VICII_MAX_SPRITE_WRAP_X];

struct draw_fixture : testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, kFiller);

    void SetUp() override
    {
        saved_chip = vicii;
        memcpy(saved_sprite_pixels, vicii_sprite_pixels, sizeof saved_sprite_pixels);
        vicii = vicii_t{};
        raster_t *r = &vicii.raster;
        r->canvas = video_canvas_new();
        vicii.screen_leftborderwidth = kLeft;
        vicii.screen_rightborderwidth = 32;
        vicii.sprite_wrap_x = kWrap;
        vicii.cycles_per_line = 63;
        vicii.screen_height = kLines;
        vicii.ram_base_phi1 = vicii.ram_base_phi2 = ram.data();
        vicii.chargen_ptr = ram.data() + kCharBase;
        vicii.bitmap_low_ptr = ram.data() + kBitmapBase;
        // The upper half elsewhere, as when it shows the character ROM, so
        // that reading the wrong half is seen.
        vicii.bitmap_high_ptr = ram.data() + kBitmapHigh;
        raster_sprite_status_new(r, 8, kLeft - 24);
        raster_set_sprite_hooks(r);
        ASSERT_EQ(raster_init(r, 20), 0);
        ASSERT_EQ(raster_set_idle_mode(r->modes, 19), 0);
        raster_set_geometry(r, 384, 272, kScreenWidth, kLines, 320, 200, 40, 25, kLeft, 51, 0, kFirst, kLast,
                            kExtraLeft, kExtraRight);
        raster_set_canvas_updates(r, 0);
        r->display_xstart = kLeft;
        r->display_xstop = kLeft + 320;
        r->display_ystart = 51;
        r->display_ystop = 251;
        r->previous_video_mode = -1;
        r->border_color = 14;
        r->background_color = 6;
        r->idle_background_color = 6;
        r->scroll_gap_color = 6;
        vicii.ext_background_color[0] = 2;
        vicii.ext_background_color[1] = 4;
        vicii.ext_background_color[2] = 8;
        vicii_draw_init();
        vicii_sprites_init();
        go_to_line(100);
    }

    void TearDown() override
    {
        raster_t *r = &vicii.raster;
        video_canvas_t *canvas = r->canvas;
        raster_sprite_status_destroy(r->sprite_status);
        raster_shutdown(r);
        lib_free(canvas->viewport.title);
        lib_free(canvas);
        vicii = saved_chip;
        memcpy(vicii_sprite_pixels, saved_sprite_pixels, sizeof saved_sprite_pixels);
    }

    raster_t &raster() { return vicii.raster; }

    // The next line to be drawn, without drawing the ones in between.
    void go_to_line(int line) { raster().current_line = line; }

    // As the chip does at the start of every line.
    void start_line()
    {
        raster().fg_clip = 0;
        raster_sprite_status_t *st = raster().sprite_status;
        for (int n = 0; n < 8; n++) {
            st->sprites[n].x_shift = 0;
            st->sprites[n].x_shift_total = 0;
            st->sprites[n].mc_switch = 0;
        }
        st->ss_collisions = 0;
        st->sb_collisions = 0;
        memset(vicii_sprite_pixels, 0, sizeof vicii_sprite_pixels);
    }

    // Draws the current line and returns its screen pixels; the line
    // number stays, so the same line can be drawn again.
    std::vector<uint8_t> draw()
    {
        const int line = raster().current_line;
        start_line();
        const int row = raster_current_row(&raster());
        raster_emulate_line(&raster());
        raster().current_line = line;
        return row_pixels(row);
    }

    std::vector<uint8_t> row_pixels(int row) const
    {
        const video_draw_buffer_t &db = vicii.raster.canvas->draw_buffer;
        const uint8_t *p = db.pixels + static_cast<size_t>(row) * db.line_size + kExtraLeft;
        return std::vector<uint8_t>(p, p + kScreenWidth);
    }

    std::vector<uint8_t> mask() const
    {
        return std::vector<uint8_t>(vicii.raster.fg_mask, vicii.raster.fg_mask + RASTER_MASK_SIZE);
    }

    // The chip's video mode as both it and the raster keep it.
    void set_mode(int mode)
    {
        vicii.video_mode = mode;
        raster().video_mode = mode;
    }

    // The eight pixels of column c as drawn with the current scroll.
    static std::vector<uint8_t> cell(const std::vector<uint8_t> &line, int c, int scroll = 0)
    {
        const int x = kLeft + scroll + 8 * c;
        return std::vector<uint8_t>(line.begin() + x, line.begin() + x + 8);
    }
};

} // namespace draw_test
