// The VIC-II's sprite drawing: priority between sprites and against the
// foreground, collisions (also against the invisible graphics of the
// invalid modes, and none against the all-zero mask), multicolour pairs,
// x expansion, the wrapped copy, the cut at the next data fetch, the data
// of a sprite whose display starts on the next line, and that no sprite
// position makes the drawing read outside the foreground mask; and the
// word-wide drawing against a pixel-by-pixel model of the same rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_draw_chip.h"
#include "video/vicii-sprites.h"

using namespace draw_test;

namespace {

struct sprite_fixture : draw_fixture {
    raster_sprite_status_t *st() { return raster().sprite_status; }

    // Sprite n at X register value xreg, shown on this line.
    raster_sprite_t &show(int n, int xreg, uint32_t data, int color)
    {
        raster_sprite_t &s = st()->sprites[n];
        s.x = xreg + kLeft - 24;
        s.color = color;
        st()->new_sprite_data[n] = data;
        st()->dma_mask |= static_cast<uint8_t>(1 << n);
        st()->new_dma_mask |= static_cast<uint8_t>(1 << n);
        return s;
    }

    // Text mode with character 1's row 0 = g in column c, colour 1; blank elsewhere.
    void foreground(int c, uint8_t g)
    {
        std::fill(ram.begin() + kCharBase, ram.begin() + kCharBase + 0x800, 0);
        std::fill(ram.begin() + kBitmapBase, ram.begin() + kBitmapBase + 0x1000, 0);
        ram[kCharBase + 8] = g;
        vicii.vbuf[c] = 1;
        vicii.cbuf[c] = 1;
        raster().row_counter = 0;
        set_mode(0);
    }

    // A pixel of the current line's row, screen x (may lie in the rooms beside the screen).
    uint8_t pixel(int x) const
    {
        const video_draw_buffer_t &db = vicii.raster.canvas->draw_buffer;
        return db.pixels[static_cast<size_t>(raster_current_row(&vicii.raster)) * db.line_size + kExtraLeft + x];
    }

    void SetUp() override
    {
        draw_fixture::SetUp();
        std::fill(ram.begin() + kCharBase, ram.begin() + kCharBase + 0x800, 0);
        memset(vicii.vbuf, 0, sizeof vicii.vbuf);
        memset(vicii.cbuf, 0, sizeof vicii.cbuf);
        set_mode(0);
    }
};

} // namespace

// Overlapping sprites: the lower-numbered one is in front, both bits go to
// the sprite-sprite latch.
TEST_F(sprite_fixture, LowerNumberIsInFrontAndBothCollide)
{
    show(0, 100, 0xFFFFFF, 2);
    show(1, 110, 0xFFFFFF, 3);
    draw();
    for (int x = 108; x < 132; x++) {
        ASSERT_EQ(pixel(x), 2) << x;
    }
    for (int x = 132; x < 142; x++) {
        ASSERT_EQ(pixel(x), 3) << x;
    }
    EXPECT_EQ(pixel(107), 6);
    EXPECT_EQ(vicii.sprite_sprite_collisions, 0x03);
    EXPECT_EQ(vicii.sprite_background_collisions, 0x00);
}

// A sprite behind the foreground is hidden by it, collides with it, and
// still hides the sprites after it at those pixels; in the invalid modes
// the graphics are black but do the same.
TEST_F(sprite_fixture, SpriteBehindTheForeground)
{
    struct row {
        const char *name;
        int mode;
        int foreground_color;         // of the pixels under the hidden sprite
    } rows[] = {{"text", 0, 1}, {"ECM + BMM (black)", 6, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        foreground(10, 0xFF);
        // The same byte as a bitmap for mode 6 (lines 9 and 10 low).
        ram[kBitmapBase + 10 * 8] = 0xFF;
        set_mode(r.mode);
        vicii.sprite_sprite_collisions = vicii.sprite_background_collisions = 0;
        raster_sprite_t &s0 = show(0, 100, 0xFFFFFF, 2);
        s0.in_background = 1;
        show(1, 100, 0xFFFFFF, 3);
        draw();
        for (int x = 108; x < 112; x++) {
            ASSERT_EQ(pixel(x), 2) << x;
        }
        for (int x = 112; x < 120; x++) {
            ASSERT_EQ(pixel(x), r.foreground_color) << x;
        }
        for (int x = 120; x < 132; x++) {
            ASSERT_EQ(pixel(x), 2) << x;
        }
        EXPECT_EQ(vicii.sprite_background_collisions, 0x03);
        EXPECT_EQ(vicii.sprite_sprite_collisions, 0x03);
    }
}

// A line that is not displayed draws its sprites against the zero mask:
// sprite-sprite collisions only.
TEST_F(sprite_fixture, LinesNotShownCollideOnlyWithEachOther)
{
    foreground(10, 0xFF);
    show(0, 100, 0xFFFFFF, 2);
    show(1, 104, 0xFFFFFF, 3);
    go_to_line(5);
    draw();
    EXPECT_EQ(vicii.sprite_sprite_collisions, 0x03);
    EXPECT_EQ(vicii.sprite_background_collisions, 0x00);
}

// Multicolour pairs: 01 multicolour 1, 10 the sprite's colour, 11
// multicolour 2; x expansion doubles every pixel.
TEST_F(sprite_fixture, MulticolourAndExpansion)
{
    st()->mc_color_1 = 9;
    st()->mc_color_2 = 10;
    raster_sprite_t &s = show(0, 100, 0x1B1B1B, 3);
    s.multicolor = 1;
    draw();
    const uint8_t want[8] = {6, 6, 9, 9, 3, 3, 10, 10};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixel(108 + i), want[i]) << i;
        EXPECT_EQ(pixel(108 + 16 + i), want[i]) << i;
    }
    EXPECT_EQ(pixel(132), 6);

    s.multicolor = 0;
    s.x_expanded = 1;
    st()->new_sprite_data[0] = 0x800001;
    draw();
    for (int i = 0; i < 48; i++) {
        const bool shown = i < 2 || i >= 46;
        ASSERT_EQ(pixel(108 + i), shown ? 3 : 6) << i;
    }
    EXPECT_EQ(pixel(156), 6);

    s.multicolor = 1;
    st()->new_sprite_data[0] = 0x1B0000;
    draw();
    const uint8_t wide[16] = {6, 6, 6, 6, 9, 9, 9, 9, 3, 3, 3, 3, 10, 10, 10, 10};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(pixel(108 + i), wide[i]) << i;
    }
}

// A sprite near the end of the line is also drawn at x - sprite_wrap_x.
TEST_F(sprite_fixture, SpriteNearTheLineEndIsAlsoDrawnWrapped)
{
    show(0, 480, 0xFFFFFF, 5);           // x = 488, wrapped copy at -16
    raster().open_left = 1;              // so that the left border shows it
    draw();
    for (int x = -16; x < 8; x++) {
        ASSERT_EQ(pixel(x), 5) << x;
    }
    EXPECT_NE(pixel(8), 5);
}

// A sprite still being shown when its next data fetch begins (here at
// x = 363 for sprite 0) shows only the pixels before it, then repeats the
// last ones for seven pixels.
TEST_F(sprite_fixture, SpriteIsCutAtItsNextFetch)
{
    struct row {
        const char *name;
        int x;                        // the sprite's screen x
        bool multicolour;
        uint32_t data;
        int visible_to;               // last pixel shown
        int gap;                      // a transparent pixel among them, or -1
        int color;
    } rows[] = {
        {"hires, 10 pixels before the fetch", 353, false, 0xFFFFFF, 369, -1, 7},
        {"multicolour, even cut", 353, true, 0x555555, 369, -1, 9},
        {"multicolour, odd cut, first bit of the cut pair set", 354, true, 0xAAAAAA, 369, 363, 7},
    };
    raster().open_right = 1;
    st()->mc_color_1 = 9;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        raster_sprite_t &s = show(0, r.x - kLeft + 24, r.data, 7);
        s.multicolor = r.multicolour;
        raster().open_right = 1;
        raster().scroll_gap_color = 6;
        draw();
        for (int x = r.x; x <= r.visible_to; x++) {
            ASSERT_EQ(pixel(x), x == r.gap ? 6 : r.color) << x;
        }
        for (int x = r.visible_to + 1; x < r.x + 24; x++) {
            ASSERT_EQ(pixel(x), 6) << x;
        }
    }
}

// The data of a sprite whose display begins on the next line, seen after
// the display window but before its slot on this line: $FF, the byte the
// chip last saw stored before the sprite's pointer fetch (else the bank's
// $3FFF), $FF. Sprite 7, whose fetch comes late enough not to cut it.
TEST_F(sprite_fixture, SpriteStartingOnTheNextLineShowsTheLastStore)
{
    vicii.last_emulate_line_clk = 100 * 63;
    struct row {
        const char *name;
        int stores;
        uint32_t store_clk;
        uint8_t want;
    } rows[] = {
        {"a store before the pointer fetch", 1, 100 * 63 + 5, 0x0F},
        {"a store after it does not count", 1, 100 * 63 + 40, 0x3C},
        {"no store: the bank's $3FFF", 0, 0, 0x3C},
    };
    const int x = kLeft + 340;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        vicii.num_ram_stores = r.stores;
        vicii.ram_stores[0] = {r.store_clk, 0x0F};
        vicii.num_ram_stores_prev = 0;
        st()->dma_mask = 0;
        st()->new_dma_mask = 0x80;
        st()->sprites[7].x = x;
        st()->sprites[7].color = 5;
        st()->new_sprite_data[7] = 0;
        raster().open_right = 1;
        // Nothing but sprites draws beside the screen: clear what the last row left there.
        const video_draw_buffer_t &db = raster().canvas->draw_buffer;
        memset(db.pixels + static_cast<size_t>(raster_current_row(&raster())) * db.line_size, 6, db.line_size);
        draw();
        EXPECT_EQ(st()->new_sprite_data[7], 0xFF00FFu | (static_cast<uint32_t>(r.want) << 8));
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(pixel(x + i), 5) << i;
            EXPECT_EQ(pixel(x + 8 + i), (r.want & (0x80 >> i)) ? 5 : 6) << i;
            EXPECT_EQ(pixel(x + 16 + i), 5) << i;
        }
    }
}

// No sprite position, expanded or not, multicolour or not, makes the
// drawing read the foreground mask outside its 256 bytes: the mask is all
// clear and the bytes around it all set, so a read outside would show as
// a sprite-background collision.
TEST_F(sprite_fixture, NoPositionReadsOutsideTheMask)
{
    std::vector<uint8_t> around(3 * RASTER_MASK_SIZE, 0xFF);
    uint8_t *mask = around.data() + RASTER_MASK_SIZE;
    memset(mask, 0, RASTER_MASK_SIZE);
    uint8_t *line = raster().work_line + kExtraLeft;
    int drawn = 0;
    for (int kind = 0; kind < 4; kind++) {
        raster_sprite_t &s = show(0, 0, 0xFFFFFF, 2);
        s.x_expanded = kind & 1;
        s.multicolor = kind >> 1;
        for (int scroll = 0; scroll < 8; scroll += 7) {
            raster().sprite_scroll_x = scroll;
            for (int px = -2 * kWrap; px <= 2 * kWrap; px++) {
                memset(vicii_sprite_pixels, 0, sizeof vicii_sprite_pixels);
                st()->sb_collisions = 0;
                vicii_draw_sprite(line, mask, -kWrap - px, kWrap - px, st(), 0, px);
                ASSERT_EQ(st()->sb_collisions, 0) << "x " << px;
                drawn += vicii_sprite_pixels[0] != 0 || vicii_sprite_pixels[kWrap - 1] != 0;
            }
        }
    }
    // Positions at both ends of the line were really drawn.
    EXPECT_GT(drawn, 0);
}

// A cached line's collisions go into the latches again.
TEST_F(sprite_fixture, CachedCollisionsAreAppliedAgain)
{
    raster_cache_t e{};
    e.ss_collisions = 0x06;
    e.sb_collisions = 0x01;
    vicii.sprite_sprite_collisions = 0x01;
    vicii.sprite_background_collisions = 0;
    st()->apply_cached_collisions(&e);
    EXPECT_EQ(vicii.sprite_sprite_collisions, 0x07);
    EXPECT_EQ(vicii.sprite_background_collisions, 0x01);
}

namespace {

// One sprite that is not cut at its next fetch, drawn pixel by pixel as
// the rules say: its data word (chosen as the drawing does for a sprite
// shown on this line and the next), the multicolour switch, pairs and
// expansion, the foreground bit under each pixel, priority, the marks in
// the pixel buffer and the collisions.
void model_sprite(uint8_t *line, uint8_t *pixels, const uint8_t *mask, int rs, int re, raster_sprite_status_t *st,
                  int n, int px, uint8_t *ss, uint8_t *sb)
{
    const raster_sprite_t &s = st->sprites[n];
    if (px >= kLeft + 332 && !(st->new_dma_mask & (1 << n))) {
        return;
    }
    uint32_t word = (px > kLeft + 16 * n + 342 ? st->sprite_data[n] : st->new_sprite_data[n]) & 0xFFFFFF;
    int start = px;
    int width = s.x_expanded ? 48 : 24;
    if (s.multicolor && s.mc_switch >= 2) {
        word = (word << 1) & 0xFFFFFF;
        start += s.x_expanded ? 2 : 1;
        width += s.x_expanded ? 2 : 1;
    }
    if (s.multicolor && (s.mc_switch & 1) && s.x_expanded) {
        const int b = (s.mc_switch >> 1) - (rs >> 1) + 22;
        if (b >= 0 && b < 24) {
            word &= ~(1u << b);
        }
    }
    const int ssx = vicii.raster.sprite_scroll_x;
    const int k = (px - kLeft - ssx + 192) / 8;
    const int base = 8 * (k + 1) + ((px - ssx) & 7);
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    uint8_t collected = 0;
    for (int i = std::max(px + rs - start, 0); i <= std::min(px + re - start, width - 1); i++) {
        const int d = s.x_expanded ? i / 2 : i;            // data bit, 0 = the first
        if (d >= 24) {
            continue;
        }
        int colour;
        if (s.multicolor) {
            const int pair = (word >> (22 - 2 * (d / 2))) & 3;
            const int colours[4] = {-1, st->mc_color_1, s.color, st->mc_color_2};
            colour = colours[pair];
        } else {
            colour = (word >> (23 - d)) & 1 ? s.color : -1;
        }
        const int x = start + i;
        const int index = x - kLeft + 136;
        if (colour < 0 || index < 0 || index >= kWrap) {
            continue;
        }
        const int a = base + (x - px);
        const bool fg = a >= 0 && a < 8 * RASTER_MASK_SIZE && (mask[a >> 3] & (0x80 >> (a & 7)));
        if (fg) {
            *sb |= bit;
        }
        if (pixels[index] == 0 && !(s.in_background && fg)) {
            line[x] = static_cast<uint8_t>(colour & 15);
        }
        collected |= pixels[index];
        pixels[index] |= bit;
    }
    if (collected & ~bit) {
        *ss |= static_cast<uint8_t>(collected | bit);
    }
}

} // namespace

// Random sprites of every kind over random foregrounds, pixel buffers and
// ranges, at every place of the line (the ends included) but the few
// where the next fetch cuts them: the same pixels, marks and collisions as
// the pixel-by-pixel model.
TEST_F(sprite_fixture, WordWideDrawingMatchesThePixelModel)
{
    std::mt19937 rng(19);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int stride = kExtraLeft + kScreenWidth + kExtraRight;
    std::vector<uint8_t> mask(RASTER_MASK_SIZE);
    int checked = 0;
    for (int round = 0; round < 4000; round++) {
        const int n = any(0, 7);
        raster_sprite_t &s = st()->sprites[n];
        s.x_expanded = any(0, 1);
        s.multicolor = any(0, 1);
        s.in_background = any(0, 1);
        s.mc_switch = any(0, 3) == 0 ? any(1, 5) : 0;
        s.color = any(0, 15);
        st()->mc_color_1 = any(0, 15);
        st()->mc_color_2 = any(0, 15);
        st()->new_sprite_data[n] = static_cast<uint32_t>(rng()) & 0xFFFFFF;
        st()->sprite_data[n] = static_cast<uint32_t>(rng()) & 0xFFFFFF;
        st()->dma_mask = st()->new_dma_mask = 0xFF;
        raster().sprite_scroll_x = any(0, 7);
        const int px = any(-140, kWrap + 20);
        s.x = (px % kWrap + kWrap) % kWrap;
        const int fetch = kLeft + 16 * n + 331;
        if (s.x > fetch - (s.x_expanded ? 49 : 25) && s.x < fetch + 12) {
            continue;                  // cut: drawn by the pixel rules themselves
        }
        for (uint8_t &b : mask) {
            b = any(0, 2) == 0 ? static_cast<uint8_t>(rng()) : 0;
        }
        std::vector<uint8_t> line(stride);
        for (uint8_t &b : line) {
            b = static_cast<uint8_t>(any(0, 15));
        }
        uint8_t pixels[VICII_MAX_SPRITE_WRAP_X] = {};
        for (int i = 0; i < kWrap; i++) {
            pixels[i] = any(0, 3) == 0 ? static_cast<uint8_t>(rng() & ~(1u << n)) : 0;
        }
        const int rs = any(0, 3) == 0 ? any(-8, 40) : -kWrap;
        const int re = any(0, 3) == 0 ? any(rs, 60) : kWrap;

        std::vector<uint8_t> want_line = line;
        uint8_t want_pixels[VICII_MAX_SPRITE_WRAP_X];
        memcpy(want_pixels, pixels, sizeof pixels);
        uint8_t want_ss = 0;
        uint8_t want_sb = 0;
        model_sprite(want_line.data() + kExtraLeft, want_pixels, mask.data(), rs, re, st(), n, px, &want_ss, &want_sb);

        memcpy(vicii_sprite_pixels, pixels, sizeof pixels);
        st()->ss_collisions = st()->sb_collisions = 0;
        vicii_draw_sprite(line.data() + kExtraLeft, mask.data(), rs, re, st(), n, px);

        SCOPED_TRACE(testing::Message() << "round " << round << " sprite " << n << " at " << px << " expanded "
                                        << s.x_expanded << " multicolour " << s.multicolor << " switch "
                                        << s.mc_switch << " range " << rs << ".." << re);
        ASSERT_EQ(line, want_line);
        ASSERT_EQ(0, memcmp(vicii_sprite_pixels, want_pixels, kWrap));
        ASSERT_EQ(st()->ss_collisions, want_ss);
        ASSERT_EQ(st()->sb_collisions, want_sb);
        checked++;
    }
    EXPECT_GT(checked, 3000);
}
