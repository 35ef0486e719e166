// The line cache on the synthetic chip: what an unchanged, a partly changed
// and a sprite-changed line redraw, the update area they report, cached
// collisions, and a differential run with the cache on and off.
#include <gtest/gtest.h>

#include <vector>

#include "test_raster_chip.h"
#include "video/raster.h"

using namespace raster_test;

namespace {

constexpr int kLine = 120;

void fill_glyphs()
{
    for (int c = 0; c < 40; c++) {
        chip.glyph[c] = static_cast<uint8_t>(c * 29 + 0x33);
    }
}

struct linecache_fixture : raster_fixture {
    uint8_t *pixel_row(int line)
    {
        const video_draw_buffer_t &db = raster.canvas->draw_buffer;
        return db.pixels + static_cast<size_t>(line) * db.line_size + kExtraLeft;
    }

    // Two frames with the cache on: the entries are filled and trusted.
    void warm_up()
    {
        raster_enable_cache(&raster, 1);
        run_frames(2);
        ASSERT_EQ(raster.full_refresh, 0);
    }

    void show_sprite(int n, int x, bool expanded)
    {
        raster_sprite_status_t *st = raster.sprite_status;
        st->sprites[n].x = x;
        st->sprites[n].x_expanded = expanded;
        st->sprites[n].color = 2 + n;
        st->new_dma_mask |= static_cast<uint8_t>(1 << n);
        st->dma_mask |= static_cast<uint8_t>(1 << n);
    }

    // Emulates the test line alone and returns the area it added.
    raster_area_t emulate_test_line()
    {
        run_to_line(kLine);
        raster.update_area->empty = 1;
        emulate();
        return *raster.update_area;
    }
};

} // namespace

// An unchanged line is not drawn and adds nothing to the update area; the
// collisions it produced when drawn are applied again.
TEST_F(linecache_fixture, UnchangedLineIsNotRedrawnAndRepeatsItsCollisions)
{
    fill_glyphs();
    show_sprite(0, 60, false);
    show_sprite(1, 70, false);
    warm_up();
    run_to_line(kLine);
    chip.ss_latch = chip.sb_latch = 0;
    const int applied = chip.collisions_applied;
    pixel_row(kLine)[kGfxX + 5] = 15;
    const raster_area_t area = emulate_test_line();
    EXPECT_TRUE(area.empty);
    EXPECT_EQ(pixel_row(kLine)[kGfxX + 5], 15);
    EXPECT_EQ(chip.collisions_applied, applied + 1);
    EXPECT_EQ(chip.ss_latch, 3);
    EXPECT_EQ(raster.sprite_status->ss_collisions, 3);
    EXPECT_NE(chip.sb_latch, 0);
}

// A character changed in column 17 redraws that column only, draws the
// sprites again over it, and adds exactly its pixels to the update area.
TEST_F(linecache_fixture, ChangedColumnIsRedrawnAlone)
{
    fill_glyphs();
    raster.scroll_x = 3;
    show_sprite(0, kGfxX + 3 + 8 * 17 + 4, false);
    warm_up();
    uint8_t *row = pixel_row(kLine);
    const int x17 = kGfxX + 3 + 136;
    row[x17 - 1] = 15;                   // column 16
    row[x17 + 8] = 15;                   // column 18, under the sprite
    chip.glyph[17] = static_cast<uint8_t>(~chip.glyph[17]);
    const raster_area_t area = emulate_test_line();
    ASSERT_FALSE(area.empty);
    EXPECT_EQ(area.xs, x17);
    EXPECT_EQ(area.xe, x17 + 7);
    EXPECT_EQ(area.ys, kLine);
    EXPECT_EQ(row[x17 - 1], 15);
    EXPECT_EQ(row[x17 + 8], 2);          // the sprite was drawn again
    for (int k = 0; k < 4; k++) {
        const bool set = (chip.glyph[17] & (0x80 >> k)) != 0;
        EXPECT_EQ(row[x17 + k], set ? chip.fg_color : raster.background_color) << k;
    }
    EXPECT_EQ(row[x17 + 4], 2);
}

// A sprite change is a change of the line: the entry's sprite state is
// brought up to date and the range covers the sprite's old and new place,
// or its whole former width when it vanished.
TEST_F(linecache_fixture, SpriteChangesReportTheirOldAndNewPlace)
{
    struct row {
        const char *name;
        int old_x;
        int new_x;
        bool vanishes;
        bool expanded;
        int xs, xe;                   // expected range
    } rows[] = {
        {"moved right", 100, 130, false, false, 100, 154},
        {"moved left", 130, 100, false, false, 100, 154},
        {"moved off the left edge", 10, -30, false, false, 0, 34},
        {"vanished, expanded", 150, 0, true, true, 150, 198},
        {"vanished", 150, 0, true, false, 150, 174},
        {"moved to the right end", 360, 380, false, true, 360, kScreenWidth - 1},
    };
    raster_sprite_status_t *st = raster.sprite_status;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        raster_cache_t e{};
        st->dma_mask = 1;
        st->sprites[0].x = r.old_x;
        st->sprites[0].x_expanded = r.expanded;
        int xs = 0;
        int xe = 0;
        EXPECT_EQ(raster_cache_fill_sprites(&raster, &e, &xs, &xe), 1);   // newly shown
        EXPECT_EQ(raster_cache_fill_sprites(&raster, &e, &xs, &xe), 0);   // unchanged
        if (r.vanishes) {
            st->dma_mask = 0;
        } else {
            st->sprites[0].x = r.new_x;
        }
        EXPECT_EQ(raster_cache_fill_sprites(&raster, &e, &xs, &xe), 1);
        EXPECT_EQ(xs, r.xs);
        EXPECT_EQ(xe, r.xe);
        EXPECT_EQ(e.sprites_shown, r.vanishes ? 0 : 1);
    }
}

// A moved sprite redraws the whole line; the update area is limited to
// the display window.
TEST_F(linecache_fixture, MovedSpriteRedrawsTheLineWithinTheWindow)
{
    fill_glyphs();
    show_sprite(0, 330, true);
    warm_up();
    raster.sprite_status->sprites[0].x = 345;
    uint8_t *row = pixel_row(kLine);
    row[kGfxX + 100] = 15;
    const raster_area_t area = emulate_test_line();
    ASSERT_FALSE(area.empty);
    EXPECT_EQ(area.xs, raster.display_xstart);
    EXPECT_EQ(area.xe, raster.display_xstop);
    EXPECT_NE(row[kGfxX + 100], 15);
    EXPECT_EQ(row[346], 2);
    EXPECT_EQ(row[335], chip.glyph[37] & (0x80 >> ((335 - kGfxX) % 8)) ? chip.fg_color : raster.background_color);
}

// With the cache off no entry is looked at: every line is drawn plainly.
TEST_F(linecache_fixture, CacheOffDrawsEveryLine)
{
    fill_glyphs();
    raster_enable_cache(&raster, 0);
    run_frames(2);
    raster.cache[kLine].gfx_line = 12345;
    pixel_row(kLine)[kGfxX + 5] = 15;
    emulate_test_line();
    EXPECT_NE(pixel_row(kLine)[kGfxX + 5], 15);
    EXPECT_EQ(raster.cache[kLine].gfx_line, 12345);
}

// The same scene with the cache on and off: moving and overlapping sprites,
// changing characters, a scroll split, raster bars and a mid-line border
// change. Every frame and every collision register must be identical.
TEST(LineCacheDifferential, FramesAndCollisionsEqualWithCacheOnAndOff)
{
    constexpr int kFrames = 24;
    struct frame_record {
        std::vector<uint8_t> pixels;
        uint8_t ss;
        uint8_t sb;
    };
    auto run = [&](int cache) {
        std::vector<frame_record> frames;
        raster_t raster;
        setup_raster(&raster);
        raster_enable_cache(&raster, cache);
        fill_glyphs();
        raster_sprite_status_t *st = raster.sprite_status;
        for (int f = 0; f < kFrames; f++) {
            // Sprites and scroll move on even frames, characters change on
            // every fourth: frames 1, 5, 9, ... are still below the bars.
            const int step = f / 2;
            if (f % 4 == 3) {
                chip.glyph[(f * 7) % 40] ^= 0xFF;
            }
            st->sprites[0].x = 50 + 5 * step;
            st->sprites[0].color = 2;
            st->sprites[1].x = 130 - 4 * step;
            st->sprites[1].color = 3;
            st->sprites[1].x_expanded = step & 1;
            st->sprites[2].x = 120;
            st->sprites[2].color = 4;
            st->sprites[2].in_background = 1;
            chip.ss_latch = chip.sb_latch = 0;
            for (int line = 0; line < kScreenHeight; line++) {
                raster.scroll_x = line >= 130 ? step % 8 : 0;
                if (line >= 60 && line < 90) {
                    raster.border_color = (line + f) & 15;
                    raster.background_color = (line * 3 + f) & 15;
                } else {
                    raster.border_color = 14;
                    raster.background_color = 6;
                }
                const uint8_t sprites = line >= 100 && line < 160 ? 7 : 0;
                st->dma_mask = sprites;
                st->new_dma_mask = sprites;
                if (line == 170 + (f % 3)) {
                    raster_changes_add_int(&raster, RASTER_CHANGES_BORDER, 100, &raster.border_color, 1);
                }
                start_line();
                raster_emulate_line(&raster);
            }
            const video_draw_buffer_t &db = raster.canvas->draw_buffer;
            frame_record rec;
            rec.pixels.assign(db.pixels + static_cast<size_t>(kFirstLine) * db.line_size,
                              db.pixels + static_cast<size_t>(kLastLine + 1) * db.line_size);
            rec.ss = chip.ss_latch;
            rec.sb = chip.sb_latch;
            frames.push_back(std::move(rec));
        }
        teardown_raster(&raster);
        return frames;
    };
    const std::vector<frame_record> with = run(1);
    const std::vector<frame_record> without = run(0);
    for (int f = 0; f < kFrames; f++) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_EQ(with[f].pixels, without[f].pixels);
        EXPECT_EQ(with[f].ss, without[f].ss);
        EXPECT_EQ(with[f].sb, without[f].sb);
    }
    // The scene really has collisions of both kinds, on still frames too.
    EXPECT_NE(without[17].ss, 0);
    EXPECT_NE(without[17].sb, 0);
}
