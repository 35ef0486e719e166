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
#include <bit>
#include <cstring>

#include "video/raster.h"
#include "video/viciitypes.h"

namespace {

// --- Tables ---

// Each bit pair 11 when the pair of d is non-zero: the opaque pixels of a
// multicolour sprite byte.
uint8_t mc_opacity[256];
// The 8 bits of d spread over 16, each doubled: an x-expanded sprite.
uint16_t expand_table[256];
// Sixteen bytes of the same value: colours and sprite bits.
typedef uint8_t bytes16 __attribute__((vector_size(16)));
bytes16 splat[256];

// Byte j is 0xFF when bit 7 - j of d is set: eight pixels of a bit string
// (the first one in bit 7) as a mask over eight bytes in memory order.
uint64_t byte_masks[256];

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
    for (uint32_t d = 0; d < 256; d++) {
        uint32_t e = 0;
        for (int b = 0; b < 8; b++) {
            if (d & (1u << b)) {
                e |= 3u << (2 * b);
            }
        }
        expand_table[d] = static_cast<uint16_t>(e);
    }
    for (int d = 0; d < 256; d++) {
        uint64_t m = 0;
        for (int j = 0; j < 8; j++) {
            if (d & (0x80 >> j)) {
                m |= 0xFFull << (8 * j);
            }
        }
        byte_masks[d] = m;
        splat[d] = bytes16{} + static_cast<uint8_t>(d);
    }
}

raster_sprite_status_t *status() { return vicii.raster.sprite_status; }

// The bytes of the sprite pixel buffer marked since it was last cleared
// (all of them at first): most lines have their sprites close together.
int marked_first = 0;
int marked_end = VICII_MAX_SPRITE_WRAP_X;

inline void note_marked(int first, int end)
{
    marked_first = std::min(marked_first, std::max(first, 0));
    marked_end = std::max(marked_end, std::min(end, static_cast<int>(VICII_MAX_SPRITE_WRAP_X)));
}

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

// The data sprite n, being displayed, shows at screen x px: past its slot
// the sprite already shows the data fetched for the next line.
inline uint32_t shown_word(const raster_sprite_status_t *st, int n, int px, int L)
{
    return (px > L + 16 * n + 342 ? st->sprite_data[n] : st->new_sprite_data[n]) & 0xFFFFFF;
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
    *word = shown_word(st, n, px, L);
    return true;
}

// --- One sprite ---

// 24 sprite bits as the pixel string of the sprite (pixel 0 in bit 63),
// each bit doubled when the sprite is x-expanded.
inline uint64_t pixel_string(uint32_t bits, bool expanded)
{
    if (expanded) {
        return (static_cast<uint64_t>(expand_table[(bits >> 16) & 0xFF]) << 48) |
               (static_cast<uint64_t>(expand_table[(bits >> 8) & 0xFF]) << 32) |
               (static_cast<uint64_t>(expand_table[bits & 0xFF]) << 16);
    }
    return static_cast<uint64_t>(bits) << 40;
}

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
        data = pixel_string(word, true);
        opaque = pixel_string(op24, true);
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

// The word a sprite shows after the multicolour switch, where its first
// pixel lies and how wide it is; cut is the number of pixels shown before
// its next fetch, or -1 when it is not cut.
struct sprite_shape {
    uint32_t word;
    int start;
    int width;
    int cut;
};

// The number of pixels sprite n shows before its next fetch begins, or -1
// when that fetch does not cut it.
inline int cut_at(const raster_sprite_t *s, int n, int L, int W)
{
    const int fetch = L + 16 * n + (W >= 512 ? 339 : 331);
    const int xm = s->x >= 0 && s->x < W ? s->x : ((s->x % W) + W) % W;
    if (xm > fetch - (s->x_expanded ? 49 : 25) && xm < fetch + 12) {
        return fetch - xm;
    }
    return -1;
}

sprite_shape shape_of(const raster_sprite_t *s, uint32_t word, int rs, int n, int px)
{
    const int L = vicii.screen_leftborderwidth;
    const int W = vicii.sprite_wrap_x;
    sprite_shape sh{word, px, s->x_expanded ? 48 : 24, -1};
    if (s->multicolor && s->mc_switch >= 2) {
        // The pixel pairs run one pixel out of phase.
        sh.word = (sh.word << 1) & 0xFFFFFF;
        sh.start += s->x_expanded ? 2 : 1;
        sh.width += s->x_expanded ? 2 : 1;
    }
    if (s->multicolor && (s->mc_switch & 1) && s->x_expanded) {
        const int b = (s->mc_switch >> 1) - (rs >> 1) + 22;
        if (b >= 0 && b < 24) {
            sh.word &= ~(1u << b);
        }
    }
    sh.cut = cut_at(s, n, L, W);
    return sh;
}

// Eight bytes loaded from memory as a number whose first byte is the top one.
uint64_t big_endian(uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap64(v);
    }
    return v;
}

// 64 foreground bits from bit index a of the mask on (bit 7 of byte 0 is
// index 0), the first in bit 63; bits outside the mask read as 0.
uint64_t fg_bits(const uint8_t *mask, int a)
{
    const int q = a >> 3;
    const int r = a & 7;
    uint64_t v = 0;
    if (q >= 0 && q + 8 < RASTER_MASK_SIZE) {
        memcpy(&v, mask + q, 8);
        v = big_endian(v);
        return r == 0 ? v : (v << r) | (mask[q + 8] >> (8 - r));
    }
    for (int i = 0; i < 64; i++) {
        const int b = a + i;
        if (b >= 0 && b < 8 * RASTER_MASK_SIZE && (mask[b >> 3] & (0x80 >> (b & 7)))) {
            v |= 1ull << (63 - i);
        }
    }
    return v;
}


// What one sprite paints, sixteen pixels at a time: pixel buffer bytes and
// draw-buffer bytes as one value each, with byte masks from the bit
// strings. The strings hold the chunk being painted in their top 16 bits
// and move on by 16 after each chunk.
struct chunk_painter {
    uint8_t *pixels;             // pixel buffer byte of the chunk's first pixel
    uint8_t *out;                // draw-buffer byte of the chunk's first pixel
    uint64_t hi;                 // hires: the pixels drawn; multicolour: pairs 10 and 11
    uint64_t lo;                 // multicolour: pairs 01 and 11
    uint64_t hidden;             // pixels drawn behind the foreground
    bytes16 colour1;             // hires colour, or multicolour pair 01
    bytes16 colour2;             // pair 10
    bytes16 colour123;           // the three colours XORed: with both bits set the XOR leaves pair 11's
    bytes16 mark;                // the sprite's bit
    bytes16 collected;           // bits of the sprites met

    // The chunk's 16 pixels of a string as a mask over sixteen bytes.
    static bytes16 top(uint64_t string)
    {
        const unsigned int bits = static_cast<unsigned int>(string >> 48);
        const uint64_t halves[2] = {byte_masks[bits >> 8], byte_masks[bits & 0xFF]};
        bytes16 v;
        memcpy(&v, halves, sizeof v);
        return v;
    }

    void next()
    {
        hi <<= 16;
        lo <<= 16;
        hidden <<= 16;
        pixels += 16;
        out += 16;
    }

    template <bool multicolour, bool behind>
    void apply(bytes16 &p, bytes16 &o)
    {
        bytes16 op;
        bytes16 colour;
        if (multicolour) {
            const bytes16 h = top(hi);
            const bytes16 l = top(lo);
            op = h | l;
            colour = (l & colour1) ^ (h & colour2) ^ (h & l & colour123);
        } else {
            op = top(hi);
            colour = colour1;
        }
        bytes16 paint = op & reinterpret_cast<bytes16>(p == 0);
        if (behind) {
            paint &= ~top(hidden);
        }
        o = (o & ~paint) | (colour & paint);
        collected |= p & op;
        p |= op & mark;
    }

    template <bool multicolour, bool behind>
    void whole()
    {
        bytes16 p;
        bytes16 o;
        memcpy(&p, pixels, sizeof p);
        memcpy(&o, out, sizeof o);
        apply<multicolour, behind>(p, o);
        memcpy(pixels, &p, sizeof p);
        memcpy(out, &o, sizeof o);
    }

    // Only the bytes of drawn pixels are read and written.
    template <bool multicolour, bool behind>
    void edge()
    {
        const bytes16 op = top(hi | lo);
        bytes16 p{};
        bytes16 o{};
        for (int j = 0; j < 16; j++) {
            if (op[j]) {
                p[j] = pixels[j];
                o[j] = out[j];
            }
        }
        apply<multicolour, behind>(p, o);
        for (int j = 0; j < 16; j++) {
            if (op[j]) {
                pixels[j] = p[j];
                out[j] = o[j];
            }
        }
    }

    // From this chunk to the last with a drawn pixel, all moved as words.
    template <bool multicolour, bool behind>
    [[gnu::always_inline]] void all_whole()
    {
        // A copy the stores through the byte pointers cannot alias, so it
        // stays in registers.
        chunk_painter c = *this;
        do {
            c.whole<multicolour, behind>();
            c.next();
        } while ((c.hi | c.lo) != 0);
        collected = c.collected;
    }

    // The chunks from the first with a drawn pixel to the last; those whose
    // 16 bytes lie in [lo_byte, hi_byte) of the sprite are moved as words.
    template <bool multicolour, bool behind>
    void chunks(int lo_byte, int hi_byte)
    {
        int at = 0;
        while (((hi | lo) >> 48) == 0) {
            next();
            at += 16;
        }
        if (lo_byte <= at && hi_byte >= 64) {
            all_whole<multicolour, behind>();
            return;
        }
        do {
            if (at >= lo_byte && at + 16 <= hi_byte) {
                whole<multicolour, behind>();
            } else {
                edge<multicolour, behind>();
            }
            next();
            at += 16;
        } while ((hi | lo) != 0);
    }
};

// What all sprites drawn by one call share.
struct line_context {
    uint8_t *line;               // the line at screen x 0
    const uint8_t *mask;         // the foreground mask
    raster_sprite_status_t *st;
    int L;                       // screen_leftborderwidth
    int W;                       // sprite_wrap_x
    int limit;                   // pixel buffer bytes in use
    int row_first;               // screen x of the draw buffer row's first byte
    int row_end;                 // and of the byte past its last
    int ssx;                     // sprite_scroll_x
};

line_context context_of(uint8_t *line, const uint8_t *mask, raster_sprite_status_t *st)
{
    line_context cx;
    cx.line = line;
    cx.mask = mask;
    cx.st = st;
    cx.L = vicii.screen_leftborderwidth;
    cx.W = vicii.sprite_wrap_x;
    cx.limit = std::min(cx.W, static_cast<int>(VICII_MAX_SPRITE_WRAP_X));
    const video_geometry_t *g = vicii.raster.geometry;
    if (g != nullptr) {
        cx.row_first = -g->extra_left;
        cx.row_end = g->screen_width + g->extra_right;
    } else {
        // No row known: every chunk is an edge.
        cx.row_first = 1 << 28;
        cx.row_end = -(1 << 28);
    }
    cx.ssx = vicii.raster.sprite_scroll_x;
    return cx;
}

// The painter's bit strings for a sprite showing word, cut to range;
// returns the pixels drawn.
[[gnu::always_inline]] inline uint64_t set_strings(chunk_painter &cp, const raster_sprite_status_t *st, const raster_sprite_t *s,
                            uint32_t word, uint64_t range)
{
    const bool expanded = s->x_expanded != 0;
    if (s->multicolor) {
        // Each pair's high bit, and its low bit, over both of its pixels.
        const uint32_t h = word & 0xAAAAAA;
        const uint32_t l = word & 0x555555;
        cp.hi = pixel_string(h | (h >> 1), expanded) & range;
        cp.lo = pixel_string(l | (l << 1), expanded) & range;
        const uint8_t colour1 = static_cast<uint8_t>(st->mc_color_1 & 15);
        const uint8_t colour2 = static_cast<uint8_t>(s->color & 15);
        const uint8_t colour3 = static_cast<uint8_t>(st->mc_color_2 & 15);
        cp.colour1 = splat[colour1];
        cp.colour2 = splat[colour2];
        cp.colour123 = splat[colour1 ^ colour2 ^ colour3];
        return cp.hi | cp.lo;
    }
    cp.hi = pixel_string(word, expanded) & range;
    cp.lo = 0;
    cp.colour1 = splat[s->color & 15];
    return cp.hi;
}

// Priority, collisions and painting of the strings set for sprite n, whose
// first pixel is at screen x start (px where its fetch window lies); the
// chunks whose bytes lie in [lo, hi) of the sprite are moved as words.
[[gnu::always_inline]] inline void paint_strings(chunk_painter &cp, uint64_t drawn, const line_context &cx, int n, int px, int start,
                          int lo, int hi)
{
    raster_sprite_status_t *st = cx.st;
    const raster_sprite_t *s = &st->sprites[n];
    const int L = cx.L;

    // The foreground under pixel i is mask bit base + (x - px) (see fg_window).
    const int ssx = cx.ssx;
    const int k = (px - L - ssx + 192) / 8;
    const uint64_t fg = fg_bits(cx.mask, 8 * (k + 1) + ((px - ssx) & 7) + (start - px));
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if (drawn & fg) {
        st->sb_collisions |= bit;
    }
    cp.hidden = s->in_background ? fg & drawn : 0;
    cp.pixels = vicii_sprite_pixels + (start - L + 136);
    note_marked(start - L + 136, start - L + 136 + 64);
    cp.out = cx.line + start;
    cp.mark = splat[bit];
    cp.collected = bytes16{};

    if (lo <= 0 && hi >= 64 && (drawn >> 48) != 0) {
        // Every chunk inside the buffers, the first one drawn.
        if (s->multicolor) {
            if (cp.hidden != 0) {
                cp.all_whole<true, true>();
            } else {
                cp.all_whole<true, false>();
            }
        } else {
            if (cp.hidden != 0) {
                cp.all_whole<false, true>();
            } else {
                cp.all_whole<false, false>();
            }
        }
    } else if (s->multicolor) {
        if (cp.hidden != 0) {
            cp.chunks<true, true>(lo, hi);
        } else {
            cp.chunks<true, false>(lo, hi);
        }
    } else {
        if (cp.hidden != 0) {
            cp.chunks<false, true>(lo, hi);
        } else {
            cp.chunks<false, false>(lo, hi);
        }
    }
    // Folded in registers: read back through memory the vector would wait
    // for its own store.
    typedef uint64_t words2 __attribute__((vector_size(16)));
    const words2 halves = reinterpret_cast<words2>(cp.collected);
    const words2 folded = halves | __builtin_shufflevector(halves, halves, 1, 0);
    uint64_t collected = folded[0];
    if (collected == 0) {
        return;
    }
    collected |= collected >> 32;
    collected |= collected >> 16;
    collected |= collected >> 8;
    if (collected & 0xFF & ~bit) {
        st->ss_collisions |= static_cast<uint8_t>((collected & 0xFF) | bit);
    }
}

// A sprite that is not cut, sixteen pixels at a time: the pixels are bit
// strings (opaque, the pairs' bits, the foreground under them), so the
// collision with the foreground is one AND for the whole sprite, and
// painting, priority and the marks in the sprite pixel buffer are byte
// masks over sixteen pixels.
void draw_whole_sprite(const sprite_shape &sh, const line_context &cx, int rs, int re, int n, int px)
{
    const int L = cx.L;
    const int length = std::min(sh.width, 64);

    // The pixels drawn: in the range, with a place in the pixel buffer.
    const int b0 = sh.start - L + 136;
    const int limit = cx.limit;
    const int first = std::max({px + rs - sh.start, 0, -b0});
    const int last = std::min({px + re - sh.start, length - 1, limit - 1 - b0});
    if (first > last) {
        return;
    }
    const uint64_t range = (~0ull >> first) & (~0ull << (63 - last));

    chunk_painter cp;
    const uint64_t drawn = set_strings(cp, cx.st, &cx.st->sprites[n], sh.word, range);
    if (drawn == 0) {
        return;
    }
    // Chunks of sixteen pixels that lie wholly inside the pixel buffer and
    // the draw buffer's row are moved as words; at the ends of the line
    // only the bytes of drawn pixels are touched.
    const int lo = std::max(-b0, cx.row_first - sh.start);
    const int hi = std::min(limit - b0, cx.row_end - sh.start);
    paint_strings(cp, drawn, cx, n, px, sh.start, lo, hi);
}

// The common sprite, drawn without the general path's checks: shown
// whole by this call (from xs to xe), displayed from its own data, not cut
// at its next fetch, no multicolour switch, and all 64 pixels of its
// string inside the pixel buffer and the row. False when it is not such a
// sprite.
[[gnu::always_inline]] inline bool draw_plain_sprite(const line_context &cx, int xs, int xe, int n, int px)
{
    raster_sprite_status_t *st = cx.st;
    const raster_sprite_t *s = &st->sprites[n];
    const int L = cx.L;
    const int b0 = px - L + 136;
    if (!(st->dma_mask & (1 << n)) || (s->multicolor && s->mc_switch != 0) || px >= L + 332 || px < xs ||
        px + 63 > xe || b0 < 0 || b0 + 64 > cx.limit || px < cx.row_first || px + 64 > cx.row_end) {
        return false;
    }
    if (cut_at(s, n, L, cx.W) >= 0) {
        return false;
    }
    chunk_painter cp;
    const uint64_t drawn = set_strings(cp, st, s, shown_word(st, n, px, L), ~0ull);
    if (drawn != 0) {
        paint_strings(cp, drawn, cx, n, px, px, 0, 64);
    }
    return true;
}

// A sprite cut at its next fetch, pixel by pixel: its last pixels repeat.
void draw_cut_sprite(const sprite_shape &sh, uint8_t *line, const uint8_t *mask, int rs, int re,
                     raster_sprite_status_t *st, int n, int px)
{
    const raster_sprite_t *s = &st->sprites[n];
    const int L = vicii.screen_leftborderwidth;
    const int W = vicii.sprite_wrap_x;
    const int start = sh.start;
    sprite_pixels sp;
    build_pixels(sp, s, sh.word, sh.width);
    cut_at_fetch(sp, s, sh.word, sh.cut);

    const fg_window fg(mask, px);
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    uint8_t collected = 0;
    note_marked(start - L + 136, start - L + 136 + 64);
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

void draw_one_sprite(const line_context &cx, int rs, int re, int n, int px)
{
    raster_sprite_status_t *st = cx.st;
    uint32_t word;
    if (!sprite_word(n, px, &word)) {
        return;
    }
    const sprite_shape sh = shape_of(&st->sprites[n], word, rs, n, px);
    if (sh.cut < 0) {
        draw_whole_sprite(sh, cx, rs, re, n, px);
    } else {
        draw_cut_sprite(sh, cx.line, cx.mask, rs, re, st, n, px);
    }
}

// --- The operations ---

void draw_sprites_in_range(uint8_t *line, const uint8_t *mask, int xs, int xe)
{
    raster_sprite_status_t *st = status();
    if (st->dma_mask == 0 && st->new_dma_mask == 0) {
        return;
    }
    const line_context cx = context_of(line, mask, st);
    const int L = cx.L;
    const int W = cx.W;
    const int count = std::min(st->num_sprites, VICII_NUM_SPRITES);
    // A sprite with no DMA on this line and none starting shows nothing
    // (its word is not fetched), so only the others are looked at.
    const int active = st->dma_mask | st->new_dma_mask;
    for (int n = 0; n < count; n++) {
        raster_sprite_t *s = &st->sprites[n];
        if ((active & (1 << n)) && s->x < W) {
            const int limit = s->x_expanded ? L + 23 : L - 1;
            const int px = s->x + s->x_shift;
            if (xe - px >= 0 && xs - px < limit && !draw_plain_sprite(cx, xs, xe, n, px)) {
                draw_one_sprite(cx, xs - px, xe - px, n, px);
            }
            // The copy wrapped to the start of the line.
            const int wrapped = px - W;
            if (xe - wrapped >= 0 && xs - wrapped < limit) {
                draw_one_sprite(cx, xs - wrapped, xe - wrapped, n, wrapped);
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
    const line_context cx = context_of(line, mask, status);
    if (!draw_plain_sprite(cx, px + rs, px + re, n, px)) {
        draw_one_sprite(cx, rs, re, n, px);
    }
}

void vicii_sprite_pixels_clear(void)
{
    if (marked_first < marked_end) {
        memset(vicii_sprite_pixels + marked_first, 0, static_cast<size_t>(marked_end - marked_first));
    }
    marked_first = VICII_MAX_SPRITE_WRAP_X;
    marked_end = 0;
}

void vicii_sprites_init(void)
{
    build_tables();
    raster_sprite_status_t *st = vicii.raster.sprite_status;
    raster_sprite_status_set_draw(st, draw_sprites);
    raster_sprite_status_set_cache(st, apply_cached_collisions);
    raster_sprite_status_set_draw_range(st, draw_sprites_in_range);
}
