/*
 * vicii-sprites.cpp - drawing the VIC-II's eight sprites into a raster
 * line, with priority and collisions.
 *
 * Sprites are drawn after the graphics, sprite 0 first; a pixel that a
 * sprite covers is never painted by a later one, so lower numbers are in
 * front. Each covered pixel is marked in the chip's sprite pixel buffer,
 * which is how sprite-sprite collisions are found; the foreground mask the
 * modes wrote decides priority against the graphics and sprite-background
 * collisions. A sprite near the end of a line is also drawn, wrapped, at
 * x - sprite_wrap_x, and a sprite still being shown when its next data
 * fetch begins is cut there (the last pixels repeat for a few more).
 *
 * The file is divided into: tables; choosing a sprite's data; one sprite;
 * the three operations handed to the raster engine.
 */
#include "video/vicii-sprites.h"

#include <algorithm>
#include <cstring>

#include "video/raster.h"
#include "video/viciitypes.h"

namespace {

// --- Tables ---

// Each bit pair 11 when the pair of d is non-zero: the opaque pixels of a
// multicolour sprite byte.
uint8_t mc_opacity[256];
// The 16 bits of d spread over 32, each doubled: an x-expanded sprite.
uint32_t expand_table[65536];

void build_tables()
{
    for (int d = 0; d < 256; d++) {
        int o = 0;
        for (int k = 0; k < 4; k++) {
            if ((d >> (2 * k)) & 3) {
                o |= 3 << (2 * k);
            }
        }
        mc_opacity[d] = static_cast<uint8_t>(o);
    }
    for (uint32_t d = 0; d < 65536; d++) {
        uint32_t e = 0;
        for (int b = 0; b < 16; b++) {
            if (d & (1u << b)) {
                e |= 3u << (2 * b);
            }
        }
        expand_table[d] = e;
    }
}

raster_sprite_status_t *status() { return vicii.raster.sprite_status; }

// --- Data of a sprite ---

// The byte an empty fetch of sprite n shows when its display starts on the
// next line: the last store the chip saw before its pointer fetch, or the
// byte at $3FFF of the bank.
uint8_t pending_fetch_byte(int n)
{
    const uint32_t cpl = static_cast<uint32_t>(vicii.cycles_per_line);
    const uint32_t line = vicii.last_emulate_line_clk / cpl;
    const uint32_t fetch_cycle = (2u * static_cast<uint32_t>(n) + 57u) % cpl;
    auto find = [&](const vicii_ram_store_t *stores, int count, uint8_t *out) {
        for (int i = std::min(count, VICII_RAM_STORE_LOG_SIZE) - 1; i >= 0; i--) {
            if (stores[i].clk / cpl <= line && stores[i].clk % cpl <= fetch_cycle) {
                *out = stores[i].value;
                return true;
            }
        }
        return false;
    };
    uint8_t b = 0;
    if (find(vicii.ram_stores, vicii.num_ram_stores, &b) ||
        find(vicii.ram_stores_prev, vicii.num_ram_stores_prev, &b)) {
        return b;
    }
    return vicii.ram_base_phi1[(vicii.vbank_phi1 + 0x3FFF) & 0xFFFF];
}

// The 24 bits sprite n shows at screen x px; false when it shows nothing.
bool sprite_word(int n, int px, uint32_t *word)
{
    raster_sprite_status_t *st = status();
    const int L = vicii.screen_leftborderwidth;
    const int bit = 1 << n;
    if (!((st->dma_mask & bit) && px < L + 332)) {
        if (!(st->new_dma_mask & bit) || px < L + 332) {
            return false;
        }
        if (!(st->dma_mask & bit)) {
            st->new_sprite_data[n] = 0xFF00FFu | (static_cast<uint32_t>(pending_fetch_byte(n)) << 8);
        }
    }
    // Past its slot the sprite already shows the data fetched for the next line.
    *word = (px > L + 16 * n + 342 ? st->sprite_data[n] : st->new_sprite_data[n]) & 0xFFFFFF;
    return true;
}

// --- One sprite ---

// Pixel i of the string: 0 transparent, else the colour + 1; repeat marks
// the pixels after a cut that ignore priority and the foreground.
struct sprite_pixels {
    int color[64];
    bool repeat[64];
    int length;
};

void build_pixels(sprite_pixels &sp, const raster_sprite_t *s, uint32_t word, int width)
{
    const raster_sprite_status_t *st = status();
    // Data and opacity as 64-bit strings, pixel 0 in the top bit.
    uint64_t data;
    uint64_t opaque;
    const uint32_t op24 = s->multicolor ? (static_cast<uint32_t>(mc_opacity[(word >> 16) & 0xFF]) << 16) |
                                              (static_cast<uint32_t>(mc_opacity[(word >> 8) & 0xFF]) << 8) |
                                              mc_opacity[word & 0xFF]
                                        : word;
    if (s->x_expanded) {
        data = (static_cast<uint64_t>(expand_table[word >> 8]) << 32) | expand_table[(word & 0xFF) << 8];
        opaque = (static_cast<uint64_t>(expand_table[op24 >> 8]) << 32) | expand_table[(op24 & 0xFF) << 8];
    } else {
        data = static_cast<uint64_t>(word) << 40;
        opaque = static_cast<uint64_t>(op24) << 40;
    }
    const int pair_width = s->x_expanded ? 4 : 2;
    const int half = pair_width / 2;
    const int mc_colors[4] = {0, st->mc_color_1 + 1, s->color + 1, st->mc_color_2 + 1};
    sp.length = std::min(width, 64);
    for (int i = 0; i < 64; i++) {
        sp.repeat[i] = false;
        sp.color[i] = 0;
        if (i >= sp.length || !((opaque >> (63 - i)) & 1)) {
            continue;
        }
        if (s->multicolor) {
            const int p0 = i - i % pair_width;
            const int v = static_cast<int>(((data >> (63 - p0)) & 1) << 1 | ((data >> (63 - p0 - half)) & 1));
            sp.color[i] = mc_colors[v];
        } else {
            sp.color[i] = s->color + 1;
        }
    }
}

// Value 0-3 of the multicolour pair that holds pixel i.
int pair_value(const raster_sprite_t *s, uint32_t word, int i)
{
    const int j = s->x_expanded ? i / 2 : i;
    const int pair = std::clamp(j / 2, 0, 11);
    return static_cast<int>((word >> (22 - 2 * pair)) & 3);
}

// A sprite still shown when its next fetch begins shows only its first d
// pixels, then repeats the last ones for a few pixels more.
void cut_at_fetch(sprite_pixels &sp, const raster_sprite_t *s, uint32_t word, int d)
{
    const raster_sprite_status_t *st = status();
    const int mc_colors[4] = {0, st->mc_color_1 + 1, s->color + 1, st->mc_color_2 + 1};
    if (d <= 0) {
        sp.length = 0;
        return;
    }
    d = std::min(d, sp.length);
    auto set = [&](int i, int color, bool repeat) {
        if (i >= 0 && i < 64) {
            sp.color[i] = color;
            sp.repeat[i] = repeat;
        }
    };
    int end = d;
    if (!s->multicolor) {
        const int last = sp.color[d - 1];
        for (int i = d; i < d + 7; i++) {
            set(i, last, false);
        }
        end = d + 7;
    } else if (!s->x_expanded) {
        if (d % 2 == 0) {
            const int last = mc_colors[pair_value(s, word, d - 1)];
            for (int i = d; i < d + 7; i++) {
                set(i, last, true);
            }
            end = d + 7;
        } else {
            set(d, 0, true);
            const int color = (pair_value(s, word, d) & 2) ? s->color + 1 : 0;
            for (int i = d + 1; i < d + 7; i++) {
                set(i, color, true);
            }
            end = d + 7;
        }
    } else {
        const int h = d % 4;
        const int first = ((d - 1) / 4) * 4;
        int v = pair_value(s, word, d - 1);
        if (h == 1) {
            v &= 2;
        }
        for (int i = first; i < first + 4; i++) {
            set(i, mc_colors[v], false);
        }
        for (int i = d + h; i < d + 7; i++) {
            set(i, mc_colors[v], true);
        }
        end = std::max(first + 4, d + 7);
    }
    sp.length = std::min(end, 64);
}

// The foreground bit under screen x, for a sprite whose first pixel is at
// px: the mask read from byte k + 1 on as one bit string, shifted so that
// its top bit lies under px. Bytes outside the mask read as 0.
struct fg_window {
    const uint8_t *mask;
    int base;                         // bit index of the pixel at px

    fg_window(const uint8_t *m, int px) : mask(m)
    {
        const int ssx = vicii.raster.sprite_scroll_x;
        const int k = (px - vicii.screen_leftborderwidth - ssx + 192) / 8;
        base = 8 * (k + 1) + ((px - ssx) & 7);
    }

    bool bit(int offset) const
    {
        const int a = base + offset;
        if (a < 0 || a >= 8 * RASTER_MASK_SIZE) {
            return false;
        }
        return (mask[a >> 3] & (0x80 >> (a & 7))) != 0;
    }
};

void draw_one_sprite(uint8_t *line, const uint8_t *mask, int rs, int re, raster_sprite_status_t *st, int n, int px)
{
    const raster_sprite_t *s = &st->sprites[n];
    uint32_t word;
    if (!sprite_word(n, px, &word)) {
        return;
    }
    const int L = vicii.screen_leftborderwidth;
    const int W = vicii.sprite_wrap_x;
    int start = px;
    int width = s->x_expanded ? 48 : 24;
    if (s->multicolor && s->mc_switch >= 2) {
        // The pixel pairs run one pixel out of phase.
        word = (word << 1) & 0xFFFFFF;
        start += s->x_expanded ? 2 : 1;
        width += s->x_expanded ? 2 : 1;
    }
    if (s->multicolor && (s->mc_switch & 1) && s->x_expanded) {
        const int b = (s->mc_switch >> 1) - (rs >> 1) + 22;
        if (b >= 0 && b < 24) {
            word &= ~(1u << b);
        }
    }

    sprite_pixels sp;
    build_pixels(sp, s, word, width);
    const int fetch = L + 16 * n + (W >= 512 ? 339 : 331);
    const int xm = ((s->x % W) + W) % W;
    if (xm > fetch - (s->x_expanded ? 49 : 25) && xm < fetch + 12) {
        cut_at_fetch(sp, s, word, fetch - xm);
    }

    const fg_window fg(mask, px);
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    uint8_t collected = 0;
    bool background_hit = false;
    const int first = std::max(px + rs - start, 0);
    const int last = std::min(px + re - start, sp.length - 1);
    for (int i = first; i <= last; i++) {
        if (sp.color[i] == 0) {
            continue;
        }
        const int x = start + i;
        const int buffer_index = x - L + 136;
        if (buffer_index < 0 || buffer_index >= W || buffer_index >= VICII_MAX_SPRITE_WRAP_X) {
            continue;
        }
        uint8_t &p = vicii_sprite_pixels[buffer_index];
        bool paint = p == 0;
        if (!sp.repeat[i]) {
            const bool under_foreground = fg.bit(x - px);
            background_hit |= under_foreground;
            if (s->in_background && under_foreground) {
                paint = false;
            }
        }
        if (paint) {
            line[x] = static_cast<uint8_t>((sp.color[i] - 1) & 15);
        }
        collected |= p;
        p |= bit;
    }
    if (background_hit) {
        st->sb_collisions |= bit;
    }
    if (collected & ~bit) {
        st->ss_collisions |= static_cast<uint8_t>(collected | bit);
    }
}

// --- The operations ---

void draw_sprites_in_range(uint8_t *line, const uint8_t *mask, int xs, int xe)
{
    raster_sprite_status_t *st = status();
    if (st->dma_mask == 0 && st->new_dma_mask == 0) {
        return;
    }
    const int L = vicii.screen_leftborderwidth;
    const int W = vicii.sprite_wrap_x;
    for (int n = 0; n < std::min(st->num_sprites, VICII_NUM_SPRITES); n++) {
        raster_sprite_t *s = &st->sprites[n];
        if (s->x < W) {
            const int limit = s->x_expanded ? L + 23 : L - 1;
            for (const int px : {s->x + s->x_shift, s->x + s->x_shift - W}) {
                if (xe - px >= 0 && xs - px < limit) {
                    draw_one_sprite(line, mask, xs - px, xe - px, st, n, px);
                }
            }
        }
        s->mc_switch = 0;
    }
    vicii.sprite_sprite_collisions |= st->ss_collisions;
    vicii.sprite_background_collisions |= st->sb_collisions;
}

void draw_sprites(uint8_t *line, const uint8_t *mask)
{
    const int L = vicii.screen_leftborderwidth;
    draw_sprites_in_range(line, mask, L - 136, L + 8 * vicii.cycles_per_line - 137);
}

void apply_cached_collisions(raster_cache_t *cache)
{
    vicii.sprite_sprite_collisions |= cache->ss_collisions;
    vicii.sprite_background_collisions |= cache->sb_collisions;
}

} // namespace

void vicii_draw_sprite(uint8_t *line, const uint8_t *mask, int rs, int re, raster_sprite_status_t *status, int n,
                       int px)
{
    draw_one_sprite(line, mask, rs, re, status, n, px);
}

void vicii_sprites_init(void)
{
    build_tables();
    raster_sprite_status_t *st = vicii.raster.sprite_status;
    raster_sprite_status_set_draw(st, draw_sprites);
    raster_sprite_status_set_cache(st, apply_cached_collisions);
    raster_sprite_status_set_draw_range(st, draw_sprites_in_range);
}
