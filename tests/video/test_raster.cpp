// The raster engine: geometry and draw buffer, the plain, blank and
// changes paths of a line, the bounded change lists, the displayed-line
// rule and the frame hand-off, on a synthetic chip (test_raster_chip.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/lib.h"
#include "test_raster_chip.h"
#include "video/raster.h"

using namespace raster_test;

namespace {

constexpr int kBorder = 14;
constexpr int kBackground = 6;
constexpr int kGap = 9;
constexpr int kIdleBackground = 11;
constexpr int kForeground = 1;

void fill_glyphs()
{
    for (int c = 0; c < 40; c++) {
        chip.glyph[c] = static_cast<uint8_t>(c * 37 + 0x5A);
    }
}

// What the engine must draw for a plain line of mode 0 (no sprites).
int expected_plain(const raster_t &r, int x, bool idle)
{
    const int w0 = kGfxX + r.scroll_x;
    if (!r.open_left && x < r.display_xstart) {
        return r.border_color;
    }
    if (!r.open_right && x >= r.display_xstop) {
        return r.border_color;
    }
    const int open_colour = idle ? r.idle_background_color : r.scroll_gap_color;
    if (x >= w0 && x < w0 + 320) {
        if (idle) {
            return r.idle_background_color;
        }
        const int rel = x - w0;
        return (chip.glyph[rel / 8] & (0x80 >> (rel % 8))) ? chip.fg_color : r.background_color;
    }
    if (x < w0) {
        return r.open_left ? open_colour : r.scroll_gap_color;
    }
    return open_colour;
}

} // namespace

// The draw buffer's line is one whole raster line (the sprite wrap width)
// for every standard and border mode, and holds the lines of the next
// frame that the geometry shows below the others.
TEST(RasterGeometry, StrideIsTheWrapWidthForEveryStandardBorderCombination)
{
    struct row {
        const char *name;
        int wrap;                    // sprite_wrap_x
        int lines;
        int left, right, first, last;
    } rows[] = {
        {"PAL normal", 504, 312, 32, 32, 16, 287},     {"PAL full", 504, 312, 48, 36, 8, 300},
        {"PAL debug", 504, 312, 136, 48, 0, 311},      {"NTSC normal", 520, 263, 32, 32, 28, 274},
        {"NTSC full", 520, 263, 56, 44, 30, 271},      {"NTSC debug", 520, 263, 136, 64, 20, 282},
        {"old NTSC normal", 512, 262, 32, 32, 28, 274}, {"old NTSC full", 512, 262, 56, 44, 30, 271},
        {"old NTSC debug", 512, 262, 136, 56, 20, 281},
    };
    raster_t raster{};
    raster.canvas = video_canvas_new();
    ASSERT_EQ(raster_init(&raster, 1), 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const int width = r.left + 320 + r.right;
        raster_set_geometry(&raster, static_cast<unsigned int>(width), static_cast<unsigned int>(r.last - r.first + 1),
                            width, r.lines, 320, 200, 40, 25, r.left, 51, 0, r.first, r.last, 136 - r.left,
                            r.wrap - r.right - 456);
        const video_draw_buffer_t &db = raster.canvas->draw_buffer;
        EXPECT_EQ(db.line_size, static_cast<unsigned int>(r.wrap));
        EXPECT_EQ(db.width, static_cast<unsigned int>(r.wrap));
        EXPECT_EQ(db.height, static_cast<unsigned int>(std::max(r.lines, r.last + 1)));
        // The whole block, with its spare line, is cleared.
        const size_t size = static_cast<size_t>(db.line_size) * (db.height + 1);
        EXPECT_EQ(std::count(db.pixels, db.pixels + size, 0), static_cast<long>(size));
        // Lines of the next frame are drawn below the frame's own lines.
        raster.current_line = r.last >= r.lines ? r.last - r.lines : r.first;
        EXPECT_EQ(raster_current_row(&raster), r.last >= r.lines ? r.last : r.first);
    }
    video_canvas_t *canvas = raster.canvas;
    raster_shutdown(&raster);
    lib_free(canvas->viewport.title);
    lib_free(canvas);
}

// A border-mode change of the same standard keeps the line cache (same
// number of lines) but reallocates and clears the draw buffer; a change of
// the number of lines makes every new entry dirty.
TEST_F(raster_fixture, GeometryChangesKeepOrRebuildTheLineCache)
{
    for (int i = 0; i < kScreenHeight; i++) {
        EXPECT_EQ(raster.cache[i].dirty, 1);
        raster.cache[i].dirty = 0;
    }
    raster.canvas->draw_buffer.pixels[5] = 7;
    raster_set_geometry(&raster, 404, 293, 404, kScreenHeight, 320, 200, 40, 25, 48, kGfxY, 0, 8, 300, 88, 12);
    EXPECT_EQ(raster.canvas->draw_buffer.line_size, 504u);
    EXPECT_EQ(raster.canvas->draw_buffer.pixels[5], 0);
    EXPECT_NE(raster.work_line, nullptr);
    EXPECT_EQ(raster.cache[100].dirty, 0);

    raster.current_line = 300;
    raster_set_geometry(&raster, 384, 247, 384, 263, 320, 200, 40, 25, 32, kGfxY, 0, 28, 274, 104, 32);
    for (int i = 0; i < 263; i++) {
        ASSERT_EQ(raster.cache[i].dirty, 1);
        ASSERT_NE(raster.cache[i].fg_mask, nullptr);
    }
    // A line past the end of the shorter frame cannot be drawn: the next line is 0.
    EXPECT_EQ(raster.current_line, 0);

    // Only the last displayed line moves past the frame (the NTSC debug
    // border): the draw buffer grows so that the lines of the next frame
    // shown below the others stay inside it.
    raster_set_geometry(&raster, 384, 247, 384, 263, 320, 200, 40, 25, 32, kGfxY, 0, 28, 250, 104, 32);
    EXPECT_EQ(raster.canvas->draw_buffer.height, 263u);
    raster_set_geometry(&raster, 384, 263, 384, 263, 320, 200, 40, 25, 32, kGfxY, 0, 20, 282, 104, 32);
    EXPECT_EQ(raster.canvas->draw_buffer.height, 283u);
    raster.current_line = 19;
    EXPECT_EQ(raster_current_row(&raster), 282);
    run_to_line(20);                     // draws line 19 in the last row
}

// The plain path: side borders, scroll gap, open borders and the idle state.
TEST_F(raster_fixture, PlainLineDrawsBordersGapAndGraphics)
{
    struct row {
        const char *name;
        int scroll_x;
        int open_left;
        int open_right;
        bool idle;
        bool narrow;                 // 38 columns
    } rows[] = {
        {"unscrolled", 0, 0, 0, false, false},  {"scrolled 5", 5, 0, 0, false, false},
        {"38 columns, scrolled 7", 7, 0, 0, false, true}, {"open left", 3, 1, 0, false, false},
        {"open right", 2, 0, 1, false, false},  {"idle, open both", 4, 1, 1, true, false},
    };
    fill_glyphs();
    run_to_line(100);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        raster.scroll_x = r.scroll_x;
        raster.open_left = r.open_left;
        raster.open_right = r.open_right;
        raster.idle_state = r.idle;
        raster.display_xstart = r.narrow ? kGfxX + 7 : kGfxX;
        raster.display_xstop = r.narrow ? kGfxX + 311 : kGfxX + 320;
        raster.scroll_gap_color = kGap;
        raster.idle_background_color = kIdleBackground;
        const raster_t before = raster;
        const std::vector<uint8_t> pixels = emulate();
        for (int x = 0; x < kScreenWidth; x++) {
            ASSERT_EQ(pixels[x], expected_plain(before, x, r.idle)) << "x " << x;
        }
        // A right border opened on this line leaves the next line's left border open.
        EXPECT_EQ(raster.open_left, r.open_right);
        EXPECT_EQ(raster.open_right, 0);
        // The idle state leaves its background as the gap colour.
        EXPECT_EQ(raster.scroll_gap_color, r.idle ? kIdleBackground : kGap);
    }
}

// A border-colour change splits the borders at its x; under the vertical
// border it splits the whole line there.
TEST_F(raster_fixture, BorderChangeSplitsTheBordersAtItsPosition)
{
    struct row {
        int x;
        bool blank;
    } rows[] = {{10, false}, {200, false}, {370, false}, {10, true}, {200, true}, {370, true}};
    fill_glyphs();
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "x " << r.x << (r.blank ? " blank" : ""));
        run_to_line(r.blank ? 260 : 120);
        raster.border_color = kBorder;
        raster_changes_add_int(&raster, RASTER_CHANGES_BORDER, r.x, &raster.border_color, 2);
        const raster_t before = raster;
        const std::vector<uint8_t> pixels = emulate();
        for (int x = 0; x < kScreenWidth; x++) {
            const int border = x < r.x ? kBorder : 2;
            if (r.blank) {
                ASSERT_EQ(pixels[x], border) << "x " << x;
            } else if (x < kGfxX || x >= kGfxX + 320) {
                ASSERT_EQ(pixels[x], border) << "x " << x;
            } else {
                ASSERT_EQ(pixels[x], expected_plain(before, x, false)) << "x " << x;
            }
        }
        EXPECT_EQ(raster.border_color, 2);
        EXPECT_EQ(raster.changes->pending, 0);
    }
}

// Changes that change nothing draw exactly the plain line; real changes
// take effect at their x; a mode change replays the foreground from the
// line's first mode.
TEST_F(raster_fixture, LineWithChangesDrawsEachSegmentWithItsValues)
{
    fill_glyphs();
    run_to_line(110);
    raster.scroll_x = 3;
    const std::vector<uint8_t> plain = emulate();
    ASSERT_EQ(raster.current_line, 111);
    run_to_line(110);                     // the same line of the next frame
    raster_changes_add_int(&raster, RASTER_CHANGES_BACKGROUND, 90, &raster.background_color, kBackground);
    raster_changes_add_int(&raster, RASTER_CHANGES_FOREGROUND, 12, &chip.fg_color, kForeground);
    raster_changes_add_int(&raster, RASTER_CHANGES_SPRITES, 140, &raster.sprites_no_fg, 0);
    raster_changes_add_int(&raster, RASTER_CHANGES_BORDER, 300, &raster.border_color, kBorder);
    EXPECT_EQ(emulate(), plain);
    EXPECT_EQ(raster.cache[110].dirty, 1);

    run_to_line(110);
    raster_changes_add_int(&raster, RASTER_CHANGES_BACKGROUND, 100, &raster.background_color, 3);
    raster_changes_add_int(&raster, RASTER_CHANGES_BACKGROUND, 200, &raster.video_mode, 1);
    raster_changes_add_int(&raster, RASTER_CHANGES_FOREGROUND, 20, &raster.video_mode, 1);
    const std::vector<uint8_t> pixels = emulate();
    const int w0 = kGfxX + 3;
    for (int x = w0; x < raster.display_xstop; x++) {
        const int rel = x - w0;
        const int c = rel / 8;
        const bool set = (chip.glyph[c] & (0x80 >> (rel % 8))) != 0;
        const int bg = x < 100 ? kBackground : 3;
        // Columns 0-19 in mode 0 (set bits foreground), 20-39 in mode 1.
        const int want = c < 20 ? (set ? kForeground : bg) : (set ? bg : kForeground);
        ASSERT_EQ(pixels[x], want) << "x " << x;
    }
    EXPECT_EQ(raster.video_mode, 1);
}

// A right border opened on one line leaves the next line's left border
// open, and that line is drawn without the cache even with the cache on.
TEST_F(raster_fixture, OpenRightBorderCarriesIntoTheNextLineWithoutCache)
{
    fill_glyphs();
    raster_enable_cache(&raster, 1);
    run_to_line(130);
    raster.scroll_gap_color = kGap;
    raster.open_right = 1;
    const std::vector<uint8_t> first = emulate();
    EXPECT_EQ(first[kScreenWidth - 1], kGap);
    EXPECT_EQ(first[0], kBorder);
    const int gfx_line_before = raster.cache[131].gfx_line;
    const std::vector<uint8_t> second = emulate();
    EXPECT_EQ(second[0], kGap);
    EXPECT_EQ(second[kScreenWidth - 1], kBorder);
    EXPECT_EQ(raster.cache[131].gfx_line, gfx_line_before);
    EXPECT_EQ(raster.open_left, 0);
}

// More changes than a list holds: the line is drawn in parts, and the
// result equals the same line with fewer changes. The extra changes go to
// a field nothing draws, queued in beam order next to the real ones.
TEST_F(raster_fixture, FullChangeListIsDrawnInPartsWithTheSameResult)
{
    struct event {
        int arrival;                 // the beam position when the chip queues it
        int list;
        int x;
        int *target;
        int value;
    };
    static int unused_fields[64];
    std::vector<event> events;
    for (int x = 40; x <= 360; x++) {
        events.push_back({x, RASTER_CHANGES_BACKGROUND, x, &raster.background_color, x & 15});
    }
    for (int c = 1; c < 40; c++) {
        events.push_back({kGfxX + 8 * c - 8, RASTER_CHANGES_FOREGROUND, c, &chip.fg_color, (c * 3) & 15});
    }
    events.push_back({kGfxX + 72, RASTER_CHANGES_BACKGROUND, kGfxX + 80, &raster.video_mode, 1});
    events.push_back({kGfxX + 72, RASTER_CHANGES_FOREGROUND, 10, &raster.video_mode, 1});
    events.push_back({kGfxX + 232, RASTER_CHANGES_BACKGROUND, kGfxX + 240, &raster.video_mode, 0});
    events.push_back({kGfxX + 232, RASTER_CHANGES_FOREGROUND, 30, &raster.video_mode, 0});
    for (int x = 100; x < 300; x += 2) {
        events.push_back({x - 1, RASTER_CHANGES_SPRITES, x, &raster.sprite_status->sprites[x < 200 ? 0 : 1].color,
                          (x / 2) & 15});
    }
    for (int x : {5, 20, 360, 370}) {
        events.push_back({x, RASTER_CHANGES_BORDER, x, &raster.border_color, x & 15});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const event &a, const event &b) { return a.arrival < b.arrival; });

    struct row {
        const char *name;
        int list;                    // -1: no padding
        int extra;                   // unused changes queued after each real one of that list
    } rows[] = {
        {"no list full", -1, 0},
        {"background list full", RASTER_CHANGES_BACKGROUND, 3},
        {"foreground list full", RASTER_CHANGES_FOREGROUND, 30},
        {"sprite list full", RASTER_CHANGES_SPRITES, 12},
        {"border list full", RASTER_CHANGES_BORDER, 300},
        {"next-line list full", RASTER_CHANGES_NEXT_LINE, 0},
    };
    fill_glyphs();
    std::vector<uint8_t> reference;
    std::vector<uint8_t> reference_mask;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        run_to_line(140);
        raster.video_mode = 0;
        raster.background_color = kBackground;
        raster.border_color = kBorder;
        chip.fg_color = kForeground;
        raster_sprite_status_t *st = raster.sprite_status;
        st->dma_mask = st->new_dma_mask = 3;
        st->sprites[0].x = 96;
        st->sprites[0].color = 7;
        st->sprites[1].color = 8;
        st->sprites[0].x_expanded = 1;
        st->sprites[1].x = 220;
        st->sprites[1].x_expanded = 1;
        int queued[RASTER_CHANGES_LISTS] = {};
        for (const event &e : events) {
            raster_changes_add_int(&raster, e.list, e.x, e.target, e.value);
            queued[e.list]++;
            for (int k = 0; e.list == r.list && k < r.extra; k++) {
                // Lists drawn in parts take any field; the others only drop
                // what a later change overrides, so the extra ones repeat a field.
                int *field = r.list == RASTER_CHANGES_BACKGROUND || r.list == RASTER_CHANGES_FOREGROUND
                                 ? &unused_fields[k % 64]
                                 : &unused_fields[0];
                raster_changes_add_int(&raster, e.list, e.x, field, k);
                queued[e.list]++;
            }
        }
        if (r.list == RASTER_CHANGES_NEXT_LINE) {
            for (int k = 0; k < 1500; k++) {
                raster_changes_add_int(&raster, RASTER_CHANGES_NEXT_LINE, 0, &unused_fields[k % 64], k);
            }
            raster_changes_add_int(&raster, RASTER_CHANGES_NEXT_LINE, 0, &raster.idle_background_color, 12);
        }
        if (r.list >= 0 && r.list != RASTER_CHANGES_NEXT_LINE) {
            ASSERT_GT(queued[r.list], RASTER_CHANGES_MAX);
        }
        const std::vector<uint8_t> pixels = emulate();
        const std::vector<uint8_t> mask(raster.fg_mask, raster.fg_mask + RASTER_MASK_SIZE);
        if (reference.empty()) {
            reference = pixels;
            reference_mask = mask;
        } else {
            for (int x = 0; x < kScreenWidth; x++) {
                ASSERT_EQ(pixels[x], reference[x]) << "x " << x;
            }
            EXPECT_EQ(mask, reference_mask);
        }
        EXPECT_EQ(raster.background_color, 360 & 15);
        EXPECT_EQ(chip.fg_color, (39 * 3) & 15);
        if (r.list == RASTER_CHANGES_NEXT_LINE) {
            EXPECT_EQ(raster.idle_background_color, 12);
            EXPECT_EQ(unused_fields[1499 % 64], 1499);
        }
        for (int i = 0; i < RASTER_CHANGES_LISTS; i++) {
            EXPECT_EQ(raster.changes->list[i].count, 0);
        }
        raster.idle_background_color = kBackground;
    }
    // The reference really shows the changes: sprite colours and mode switches.
    EXPECT_EQ(reference[100], (100 / 2) & 15);
    EXPECT_EQ(reference[5], 5);
    EXPECT_EQ(reference[97], 7);
    EXPECT_EQ(reference[4], kBorder);
}

// A displayed line that is all border is not drawn again while nothing
// about it changed; the cache is distrusted for one frame of displayed
// lines after a forced repaint.
TEST_F(raster_fixture, UnchangedBorderLineIsNotRedrawn)
{
    run_to_line(270);
    emulate();
    EXPECT_EQ(raster.full_refresh, 1);
    run_to_line(0);
    run_to_line(kLastLine + 1);          // one frame of displayed lines since the start
    EXPECT_EQ(raster.full_refresh, 0);
    run_to_line(270);
    uint8_t *p = raster.canvas->draw_buffer.pixels + 270 * raster.canvas->draw_buffer.line_size + kExtraLeft;
    p[50] = 3;
    emulate();
    EXPECT_EQ(p[50], 3);
    run_to_line(270);
    raster.border_color = 5;
    emulate();
    EXPECT_EQ(p[50], 5);
    run_to_line(270);
    p[50] = 3;
    raster_force_repaint(&raster);
    emulate();
    EXPECT_EQ(p[50], 5);
}

// With the last displayed line past the end of the frame, the first lines
// of the next frame are displayed below the others and the frame is
// handed off after the last of them.
TEST_F(raster_fixture, LinesOfTheNextFrameAreShownBelowAndEndTheFrame)
{
    raster_set_geometry(&raster, 384, 255, kScreenWidth, 263, 320, 200, 40, 25, kGfxX, kGfxY, 0, 20, 274,
                        kExtraLeft, kExtraRight);
    raster_set_canvas_updates(&raster, 1);
    EXPECT_TRUE(raster_line_is_displayed(&raster, 11));
    EXPECT_FALSE(raster_line_is_displayed(&raster, 12));
    EXPECT_FALSE(raster_line_is_displayed(&raster, 19));
    EXPECT_TRUE(raster_line_is_displayed(&raster, 20));
    raster.full_refresh = 0;
    int handed_off_after = -1;
    for (int i = 0; i < 263 + 20; i++) {
        raster.update_area->empty = 0;
        const int line = raster.current_line;
        start_line();
        raster_emulate_line(&raster);
        raster.full_refresh = 0;
        if (raster.update_area->empty && handed_off_after < 0) {
            handed_off_after = line;
        }
    }
    EXPECT_EQ(handed_off_after, 11);
    // Line 5 of the next frame went to row 263 + 5.
    run_to_line(5);
    raster.blank = 1;
    raster.border_color = 4;
    emulate();
    EXPECT_EQ(row_pixels(263 + 5)[0], 4);
}

// A skipped frame is not handed off and draws no pixel: its changes are
// made, the draw buffer and the update area stay as the last shown frame
// left them, and the next handed-off frame draws what changed since then.
TEST_F(raster_fixture, SkippedFrameDrawsNothingAndTheNextFrameCatchesUp)
{
    fill_glyphs();
    raster_set_canvas_updates(&raster, 1);
    raster_enable_cache(&raster, 1);
    run_frames(2);                       // entries filled, cache trusted
    ASSERT_EQ(raster.full_refresh, 0);
    ASSERT_TRUE(raster.update_area->empty);
    const std::vector<uint8_t> before = row_pixels(100);
    const std::vector<uint8_t> later_before = row_pixels(150);
    raster_set_skip_frame(&raster, 1);
    run_to_line(100);
    raster_changes_add_int(&raster, RASTER_CHANGES_BACKGROUND, 50, &raster.background_color, 3);
    run_to_line(0);
    EXPECT_EQ(raster.background_color, 3) << "the change was made";
    EXPECT_TRUE(raster.update_area->empty);
    EXPECT_EQ(row_pixels(100), before);
    EXPECT_EQ(row_pixels(150), later_before);
    raster_set_skip_frame(&raster, 0);
    run_to_line(200);
    ASSERT_FALSE(raster.update_area->empty);
    EXPECT_LE(raster.update_area->ys, 100);
    EXPECT_GE(raster.update_area->ye, 150);
    EXPECT_NE(row_pixels(150), later_before) << "drawn with the new background";
    EXPECT_EQ(row_pixels(150)[kGfxX], 3) << "column 0 starts with a background pixel";
    run_to_line(0);
    EXPECT_TRUE(raster.update_area->empty);
}
