/*
 * vicii-draw.cpp - the VIC-II's video modes as raster-engine operations.
 *
 * Eight modes come from the ECM, BMM and MCM bits (4 ECM + 2 BMM + MCM):
 * standard text, multicolour text, hires bitmap, multicolour bitmap,
 * extended-colour text, and three invalid combinations that show black but
 * still have a foreground for sprite priority and collisions. Mode 19 is
 * the idle state. Each mode has five operations: fill and draw a line-cache
 * entry, draw the whole line, and the background and foreground passes of a
 * line with mid-line changes.
 *
 * The file is divided into: lookup tables; graphics fetch helpers; the
 * per-mode cell rules shared by draw_line and draw_line_cached; the cache
 * operations; the background and foreground passes; registration.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "machine/c64mem.h"
#include "video/raster.h"
#include "video/viciitypes.h"

namespace {

// --- Lookup tables ---

// Four pixels of colour f (bit set) or b (bit clear) for a 4-bit pattern,
// leftmost pixel first.
uint8_t nibble_table[16][16][16][4];
// Entry d: d; entry 256 + d: the multicolour mask of d (pairs 10 and 11 are foreground).
uint8_t mask_table[512];
// Per bit pair k (pair 0 = bits 7-6): entry d the pixel-pair code of a
// hires byte, entry 256 + d the pair's value.
uint8_t pair_table[4][512];

constexpr int MC = 256;               // offset of the multicolour half of the tables
constexpr int FORCE = 64;             // where a cache entry keeps a mode's forcing values
constexpr int IDLE_MODE = 19;

// Pixel pairs selected by a pair code: 0 (b,b), 1 (c1,c1), 2 (c2,c2), 3 (f,f), 4 (b,f), 5 (f,b).
struct pair_list {
    uint8_t pixel[6][2];
};

pair_list make_pairs(int b, int c1, int c2, int f)
{
    pair_list p{};
    const int first[6] = {b, c1, c2, f, b, f};
    const int second[6] = {b, c1, c2, f, f, b};
    for (int i = 0; i < 6; i++) {
        p.pixel[i][0] = static_cast<uint8_t>(first[i]);
        p.pixel[i][1] = static_cast<uint8_t>(second[i]);
    }
    return p;
}

void build_tables()
{
    for (int f = 0; f < 16; f++) {
        for (int b = 0; b < 16; b++) {
            for (int n = 0; n < 16; n++) {
                for (int k = 0; k < 4; k++) {
                    nibble_table[f][b][n][k] = static_cast<uint8_t>((n & (8 >> k)) ? f : b);
                }
            }
        }
    }
    static constexpr uint8_t hires_codes[4] = {0, 4, 5, 3};
    for (int d = 0; d < 256; d++) {
        mask_table[d] = static_cast<uint8_t>(d);
        int mc = 0;
        for (int k = 0; k < 4; k++) {
            const int pair = (d >> (6 - 2 * k)) & 3;
            if (pair & 2) {
                mc |= 3 << (6 - 2 * k);
            }
            pair_table[k][d] = hires_codes[pair];
            pair_table[k][MC + d] = static_cast<uint8_t>(pair);
        }
        mask_table[MC + d] = static_cast<uint8_t>(mc);
    }
}

// --- Graphics fetch ---

raster_t &R() { return vicii.raster; }

inline int row() { return R().row_counter & 7; }

inline uint8_t glyph(int code) { return vicii.chargen_ptr[(code & 0xFF) * 8 + row()]; }

inline int bitmap_offset(int c) { return ((vicii.memptr + c) * 8 + row()) & 0x1FFF; }

inline uint8_t bmp(int c)
{
    const int o = bitmap_offset(c);
    return (o & 0x1000) ? vicii.bitmap_high_ptr[o & 0xFFF] : vicii.bitmap_low_ptr[o];
}

// The ECM bit holds address lines 9 and 10 low.
inline uint8_t bmp6(int c)
{
    const int o = bitmap_offset(c);
    return (o & 0x1000) ? vicii.bitmap_high_ptr[o & 0x9FF] : vicii.bitmap_low_ptr[o & 0x9FF];
}

// Video-matrix and colour bytes of a column, as the line and background
// operations read them, and as the foreground pass reads them (shifted by
// the columns a late bad line did not fetch; before its first fetched
// column there is no data).
inline int code_at(int c) { return vicii.vbuf[c]; }
inline int col_at(int c) { return vicii.cbuf[c] & 15; }
inline int shifted(int c) { return c - vicii.buf_offset; }
inline int code_fg(int c)
{
    const int i = shifted(c);
    return i >= 0 && i < VICII_SCREEN_TEXTCOLS ? vicii.vbuf[i] : 0xFF;
}
inline int col_fg(int c)
{
    const int i = shifted(c);
    return i >= 0 && i < VICII_SCREEN_TEXTCOLS ? vicii.cbuf[i] & 15 : 0;
}

inline int idle_byte() { return R().blank ? 0 : (vicii.idle_data & 0xFF); }

// Extended background colour 1-3 ($D022-$D024).
inline int ext_color(int k) { return vicii.ext_background_color[std::clamp(k, 1, 3) - 1] & 15; }

// --- Cell rules ---

// One cell's eight pixels and its mask byte.
struct cell {
    uint8_t pixel[8];
    uint8_t mask;
};

inline void hires_cell(cell &out, uint8_t g, int f, int b)
{
    memcpy(out.pixel, nibble_table[f & 15][b & 15][g >> 4], 4);
    memcpy(out.pixel + 4, nibble_table[f & 15][b & 15][g & 15], 4);
    out.mask = g;
}

inline void pair_cell(cell &out, uint8_t g, const pair_list &p, bool multicolour)
{
    const int off = multicolour ? MC : 0;
    for (int k = 0; k < 4; k++) {
        const uint8_t *two = p.pixel[pair_table[k][off + g]];
        out.pixel[2 * k] = two[0];
        out.pixel[2 * k + 1] = two[1];
    }
    out.mask = mask_table[off + g];
}

inline void black_cell(cell &out, uint8_t mask)
{
    memset(out.pixel, 0, 8);
    out.mask = mask;
}

// The values a cell of each mode is drawn from; the line drawing reads
// them from the chip, the cached drawing from the entry.
struct cell_data {
    uint8_t g;                        // graphics byte
    int code;                         // video-matrix byte (bitmap colours)
    int col;                          // colour nibble
};

struct line_colors {
    int background;
    int c1, c2, c3;                   // extended / multicolour colours 1-3
    int idle_background;
    int video_mode;                   // what the idle state draws for
};

void mode_cell(int mode, cell &out, const cell_data &d, const line_colors &lc)
{
    switch (mode) {
    case 0:
        hires_cell(out, d.g, d.col, lc.background);
        break;
    case 1:
        if (d.col & 8) {
            pair_cell(out, d.g, make_pairs(lc.background, lc.c1, lc.c2, d.col & 7), true);
        } else {
            hires_cell(out, d.g, d.col & 7, lc.background);
        }
        break;
    case 2:
        hires_cell(out, d.g, d.code >> 4, d.code & 15);
        break;
    case 3:
        pair_cell(out, d.g, make_pairs(lc.background, d.code >> 4, d.code & 15, d.col), true);
        break;
    case 4: {
        const int sel = d.code >> 6;
        const int b = sel == 0 ? lc.background : (sel == 1 ? lc.c1 : sel == 2 ? lc.c2 : lc.c3);
        hires_cell(out, d.g, d.col, b);
        break;
    }
    case 5:
        black_cell(out, mask_table[((d.col & 8) ? MC : 0) + d.g]);
        break;
    case 6:
        black_cell(out, d.g);
        break;
    case 7:
        black_cell(out, mask_table[MC + d.g]);
        break;
    default: {                        // idle: d.g is the idle byte
        switch (lc.video_mode) {
        case 0:
        case 1:
        case 4:
            hires_cell(out, d.g, 0, lc.idle_background);
            break;
        case 3:
            pair_cell(out, d.g, make_pairs(lc.background, 0, 0, 0), true);
            break;
        case 7:
            black_cell(out, mask_table[MC + d.g]);
            break;
        default:
            black_cell(out, d.g);
            break;
        }
        break;
    }
    }
}

// The graphics byte, matrix byte and colour of column c of a mode, from the chip.
cell_data chip_cell(int mode, int c)
{
    const int code = code_at(c);
    const int col = col_at(c);
    switch (mode) {
    case 0:
    case 1:
        return {glyph(code), code, col};
    case 2:
    case 3:
        return {bmp(c), code, col};
    case 4:
    case 5:
        return {glyph(code & 0x3F), code, col};
    case 6:
    case 7:
        return {bmp6(c), code, col};
    default:
        return {static_cast<uint8_t>(idle_byte()), 0, 0};
    }
}

line_colors chip_colors()
{
    return {R().background_color & 15, ext_color(1), ext_color(2), ext_color(3), R().idle_background_color & 15,
            R().video_mode & 7};
}

// The line work buffer: columns are built here and copied once.
uint8_t work[VICII_SCREEN_TEXTCOLS * 8];

void copy_out(int xs, int xe)
{
    const video_geometry_t *g = R().geometry;
    memcpy(R().line_ptr + g->gfx_x + R().scroll_x + 8 * xs, work + 8 * xs, static_cast<size_t>(8 * (xe - xs + 1)));
}

template <int MODE>
void draw_line()
{
    const line_colors lc = chip_colors();
    cell out;
    for (int c = 0; c < VICII_SCREEN_TEXTCOLS; c++) {
        mode_cell(MODE, out, chip_cell(MODE, c), lc);
        memcpy(work + 8 * c, out.pixel, 8);
        R().fg_mask[RASTER_MASK_FIRST_COLUMN + c] = out.mask;
    }
    copy_out(0, VICII_SCREEN_TEXTCOLS - 1);
}

// Only the mask of the line: the pixel rules' results go unused and are
// dropped by the compiler.
template <int MODE>
void draw_mask()
{
    const line_colors lc = chip_colors();
    cell out;
    for (int c = 0; c < VICII_SCREEN_TEXTCOLS; c++) {
        mode_cell(MODE, out, chip_cell(MODE, c), lc);
        R().fg_mask[RASTER_MASK_FIRST_COLUMN + c] = out.mask;
    }
}

// --- Line cache ---

// Where an entry keeps a mode's data: the graphics byte per column in
// foreground_data, the colour nibble in color_data (the matrix byte for
// the bitmap modes), the matrix byte's upper part in color_data_2 and its
// low nibble in background_data; the forcing values from FORCE on in
// background_data.
enum { F_BACKGROUND = FORCE, F_C1, F_C2, F_C3, F_IDLE_BYTE, F_IDLE_BACKGROUND, F_VIDEO_MODE };

bool force_value(raster_cache_t *e, int index, int value)
{
    if (e->background_data[index] == static_cast<uint8_t>(value)) {
        return false;
    }
    e->background_data[index] = static_cast<uint8_t>(value);
    return true;
}

template <int MODE>
int fill_cache(raster_cache_t *e, int *xs, int *xe, int force)
{
    const line_colors lc = chip_colors();
    static_assert(MODE >= 0 && MODE <= 7);
    bool f = force != 0;
    switch (MODE) {
    case 0:
        f |= force_value(e, F_BACKGROUND, lc.background);
        break;
    case 1:
        f |= force_value(e, F_BACKGROUND, lc.background);
        f |= force_value(e, F_C1, lc.c1);
        f |= force_value(e, F_C2, lc.c2);
        break;
    case 3:
        f |= force_value(e, F_BACKGROUND, lc.background);
        break;
    case 4:
        f |= force_value(e, F_BACKGROUND, lc.background);
        f |= force_value(e, F_C1, lc.c1);
        f |= force_value(e, F_C2, lc.c2);
        f |= force_value(e, F_C3, lc.c3);
        break;
    default:
        break;
    }
    if ((MODE == 0 || MODE == 1 || MODE == 4 || MODE == 5) && e->data_ptr != vicii.chargen_ptr) {
        e->data_ptr = vicii.chargen_ptr;
        f = true;
    }

    // A text line from the character ROM is what its codes, colours and
    // row make it: the same ones, kept from the last fill, say it is unchanged.
    constexpr bool text = MODE == 0 || MODE == 1 || MODE == 4 || MODE == 5;
    const bool from_rom = text && vicii.chargen_ptr >= c64mem_chargen_rom
                          && vicii.chargen_ptr < c64mem_chargen_rom + C64_CHARGEN_ROM_SIZE;
    if (from_rom && e->src_mode == MODE + 1 && e->src_row == row() && e->src_generation == c64mem_chargen_generation
        && memcmp(e->src_codes, vicii.vbuf, VICII_SCREEN_TEXTCOLS) == 0
        && memcmp(e->src_colors, vicii.cbuf, VICII_SCREEN_TEXTCOLS) == 0) {
        // Forced (sprites or colours changed), the whole line is drawn from
        // the data the entry already holds.
        if (f) {
            *xs = 0;
            *xe = VICII_SCREEN_TEXTCOLS - 1;
            return 1;
        }
        return 0;
    }
    if (text) {
        e->src_mode = from_rom ? MODE + 1 : 0;
        e->src_row = row();
        e->src_generation = c64mem_chargen_generation;
        memcpy(e->src_codes, vicii.vbuf, VICII_SCREEN_TEXTCOLS);
        memcpy(e->src_colors, vicii.cbuf, VICII_SCREEN_TEXTCOLS);
    } else {
        e->src_mode = 0;   // the entry's data is now another mode's
    }

    // The kept rows of the line, built with the chip's pointers held in
    // locals; an unchanged line then costs a few block compares.
    constexpr bool two_rows = MODE == 3 || MODE == 4 || MODE == 7;
    constexpr bool nibbles = MODE == 3 || MODE == 7;
    constexpr int N = VICII_SCREEN_TEXTCOLS;
    uint8_t gfx[N];
    uint8_t a[N];
    uint8_t b[N];
    uint8_t n[N];
    const uint8_t *vb = vicii.vbuf;
    const uint8_t *cb = vicii.cbuf;
    const uint8_t *chargen = vicii.chargen_ptr + row();
    const uint8_t *low = vicii.bitmap_low_ptr;
    const uint8_t *high = vicii.bitmap_high_ptr;
    const int base = vicii.memptr * 8 + row();
    for (int c = 0; c < N; c++) {
        const int code = vb[c];
        if constexpr (MODE == 0 || MODE == 1) {
            gfx[c] = chargen[code * 8];
        } else if constexpr (MODE == 4 || MODE == 5) {
            gfx[c] = chargen[(code & 0x3F) * 8];
        } else {
            const int o = (base + 8 * c) & 0x1FFF;
            const int idx = (MODE == 2 || MODE == 3) ? (o & 0xFFF) : (o & 0x9FF);
            gfx[c] = (o & 0x1000) ? high[idx] : low[idx];
        }
        a[c] = static_cast<uint8_t>((MODE == 2 || MODE == 6) ? code : (cb[c] & 15));
        if constexpr (two_rows) {
            b[c] = static_cast<uint8_t>(MODE == 4 ? code >> 6 : code >> 4);
        }
        if constexpr (nibbles) {
            n[c] = static_cast<uint8_t>(code & 15);
        }
    }
    bool same = memcmp(e->foreground_data, gfx, N) == 0 && memcmp(e->color_data, a, N) == 0;
    if constexpr (two_rows) {
        same = same && memcmp(e->color_data_2, b, N) == 0;
    }
    if constexpr (nibbles) {
        same = same && memcmp(e->background_data, n, N) == 0;
    }
    if (same && !f) {
        return 0;
    }
    int lo = N;
    int hi = -1;
    for (int c = 0; c < N; c++) {
        bool differs = e->foreground_data[c] != gfx[c] || e->color_data[c] != a[c];
        if constexpr (two_rows) {
            differs |= e->color_data_2[c] != b[c];
        }
        if constexpr (nibbles) {
            differs |= e->background_data[c] != n[c];
        }
        if (differs) {
            lo = std::min(lo, c);
            hi = c;
        }
    }
    memcpy(e->foreground_data, gfx, N);
    memcpy(e->color_data, a, N);
    if constexpr (two_rows) {
        memcpy(e->color_data_2, b, N);
    }
    if constexpr (nibbles) {
        memcpy(e->background_data, n, N);
    }
    if (f) {
        *xs = 0;
        *xe = N - 1;
        return 1;
    }
    *xs = std::min(*xs, lo);
    *xe = std::max(*xe, hi);
    return 1;
}

template <int MODE>
void draw_line_cached(raster_cache_t *e, int xs, int xe)
{
    xs = std::max(xs, 0);
    xe = std::min(xe, VICII_SCREEN_TEXTCOLS - 1);
    if (xs > xe) {
        return;
    }
    const line_colors lc = {e->background_data[F_BACKGROUND], e->background_data[F_C1], e->background_data[F_C2],
                            e->background_data[F_C3], 0, 0};
    cell out;
    uint8_t *const mask = e->fg_mask;
    for (int c = xs; c <= xe; c++) {
        cell_data d{e->foreground_data[c], 0, e->color_data[c]};
        switch (MODE) {
        case 2:
        case 6:
            d.code = e->color_data[c];
            break;
        case 3:
        case 7:
            d.code = (e->color_data_2[c] << 4) | e->background_data[c];
            break;
        case 4:
            d.code = e->color_data_2[c] << 6;
            break;
        default:
            break;
        }
        mode_cell(MODE, out, d, lc);
        memcpy(work + 8 * c, out.pixel, 8);
        if (mask != nullptr) {
            mask[RASTER_MASK_FIRST_COLUMN + c] = out.mask;
        }
    }
    copy_out(xs, xe);
}

int idle_fill_cache(raster_cache_t *e, int *xs, int *xe, int force)
{
    e->src_mode = 0;   // the entry's data is now the idle state's
    bool f = force != 0;
    f |= force_value(e, F_IDLE_BYTE, idle_byte());
    f |= force_value(e, F_BACKGROUND, R().background_color & 15);
    f |= force_value(e, F_IDLE_BACKGROUND, R().idle_background_color & 15);
    f |= force_value(e, F_VIDEO_MODE, R().video_mode & 7);
    *xs = 0;
    *xe = VICII_SCREEN_TEXTCOLS - 1;
    return f ? 1 : 0;
}

void idle_draw_line_cached(raster_cache_t *e, int xs, int xe)
{
    xs = std::max(xs, 0);
    xe = std::min(xe, VICII_SCREEN_TEXTCOLS - 1);
    const line_colors lc = {e->background_data[F_BACKGROUND], 0, 0, 0, e->background_data[F_IDLE_BACKGROUND],
                            e->background_data[F_VIDEO_MODE]};
    const cell_data d{e->background_data[F_IDLE_BYTE], 0, 0};
    cell out;
    mode_cell(IDLE_MODE, out, d, lc);
    for (int c = xs; c <= xe; c++) {
        memcpy(work + 8 * c, out.pixel, 8);
        if (e->fg_mask != nullptr) {
            e->fg_mask[RASTER_MASK_FIRST_COLUMN + c] = out.mask;
        }
    }
    if (xs <= xe) {
        copy_out(xs, xe);
    }
}

// --- Background and foreground passes ---

void draw_background(int start, int end)
{
    raster_t &r = R();
    const video_geometry_t *geo = r.geometry;
    const int mode = r.video_mode;
    const int window_color = mode >= 5 ? 0 : (r.background_color & 15);
    const int w0 = geo->gfx_x + r.scroll_x;
    const int w1 = w0 + geo->gfx_width;
    const int width = geo->screen_width;
    start = std::max(start, 0);
    end = std::min(end, width - 1);
    // Three spans: the gap before the window, the window, the gap after it.
    uint8_t *const line = r.line_ptr;
    const int gap_color = r.scroll_gap_color & 15;
    auto fill = [line](int from, int to, int color) {
        if (from <= to) {
            memset(line + from, color, static_cast<size_t>(to - from + 1));
        }
    };
    fill(start, std::min(end, w0 - 1), gap_color);
    fill(std::max(start, w0), std::min(end, w1 - 1), window_color);
    fill(std::max(start, w1), end, gap_color);
    if (r.bg_scroll_fill != 0) {
        // The pixels the grown scroll uncovers behind the cell take the
        // cell's background as the previous mode saw it.
        const unsigned int column = static_cast<unsigned int>(start - geo->gfx_x) / 8;
        if (column < VICII_SCREEN_TEXTCOLS) {
            const int code = code_at(static_cast<int>(column));
            int color = window_color;
            switch (r.previous_video_mode) {
            case 2:
                color = code & 15;
                break;
            case 4:
                if (code >> 6) {
                    color = ext_color(code >> 6);
                }
                break;
            case 5:
            case 6:
            case 7:
                color = 0;
                break;
            default:
                break;
            }
            const int x0 = std::max(start + 8, 0);
            const int x1 = std::min(start + 8 + r.bg_scroll_fill, width);
            for (int x = x0; x < x1; x++) {
                r.line_ptr[x] = static_cast<uint8_t>(color);
            }
        }
    }
    r.bg_scroll_fill = 0;
}

void idle_draw_background(int start, int end)
{
    raster_t &r = R();
    start = std::max(start, 0);
    end = std::min(end, r.geometry->screen_width - 1);
    if (start <= end) {
        memset(r.line_ptr + start, r.idle_background_color & 15, static_cast<size_t>(end - start + 1));
    }
}

inline uint8_t clip(uint8_t g)
{
    const int n = R().fg_clip;
    if (n <= 0) {
        return g;
    }
    return n >= 8 ? 0 : static_cast<uint8_t>((g >> n) << n);
}

inline uint8_t *cell_ptr(int c) { return R().line_ptr + R().geometry->gfx_x + R().scroll_x + 8 * c; }

// Set bits of g in colour f over the background.
inline void draw_set_bits(uint8_t *p, uint8_t g, int f)
{
    for (int k = 0; k < 8; k++) {
        if (g & (0x80 >> k)) {
            p[k] = static_cast<uint8_t>(f);
        }
    }
}

// Multicolour pairs over the background (00 keeps it); with a clip the
// rightmost pixels get the colour the cell's first pixel had.
inline uint8_t draw_mc_pairs(uint8_t *p, uint8_t g, int c1, int c2, int c3)
{
    const uint8_t first = p[0];
    const int colors[4] = {-1, c1, c2, c3};
    for (int k = 0; k < 4; k++) {
        const int v = (g >> (6 - 2 * k)) & 3;
        if (v != 0) {
            p[2 * k] = p[2 * k + 1] = static_cast<uint8_t>(colors[v]);
        }
    }
    uint8_t mask = mask_table[MC + g];
    const int n = R().fg_clip;
    if (n > 0) {
        for (int k = std::max(8 - n, 0); k < 8; k++) {
            p[k] = first;
        }
        mask = n >= 8 ? 0 : static_cast<uint8_t>((mask >> n) << n);
    }
    return mask;
}

void set_mask(int c, uint8_t mask) { R().fg_mask[RASTER_MASK_FIRST_COLUMN + c] = mask; }

void draw_foreground_mode(int mode, int start, int end)
{
    const int prev = R().previous_video_mode;
    for (int c = std::max(start, 0); c <= std::min(end, VICII_SCREEN_TEXTCOLS - 1); c++) {
        const int code = code_fg(c);
        const int col = col_fg(c);
        uint8_t *p = cell_ptr(c);
        switch (mode) {
        case 0: {
            uint8_t g = prev == 4 ? glyph(code & 0x3F) : prev == 2 ? bmp(c) : glyph(code);
            g = clip(g);
            draw_set_bits(p, g, col);
            set_mask(c, g);
            break;
        }
        case 1: {
            uint8_t g = prev == 3 ? bmp(c) : glyph(code);
            if (col & 8) {
                set_mask(c, draw_mc_pairs(p, g, ext_color(1), ext_color(2), col & 7));
            } else {
                g = clip(g);
                draw_set_bits(p, g, col);
                set_mask(c, g);
            }
            break;
        }
        case 2: {
            const uint8_t g = prev == 0 ? glyph(code) : prev == 6 ? bmp6(c) : bmp(c);
            memcpy(p, nibble_table[code >> 4][code & 15][g >> 4], 4);
            memcpy(p + 4, nibble_table[code >> 4][code & 15][g & 15], 4);
            set_mask(c, g);
            break;
        }
        case 3: {
            const uint8_t g = (prev == 1 || prev == 5) ? glyph(code) : prev == 7 ? bmp6(c) : bmp(c);
            set_mask(c, draw_mc_pairs(p, g, code >> 4, code & 15, col));
            break;
        }
        case 4: {
            uint8_t g = prev == 6 ? bmp6(c) : glyph(code & 0x3F);
            if (code >> 6) {
                memset(p, ext_color(code >> 6), 8);
            }
            g = clip(g);
            draw_set_bits(p, g, col);
            set_mask(c, g);
            break;
        }
        case 5: {
            const uint8_t g = glyph(code & 0x3F);
            memset(p, 0, 8);
            set_mask(c, mask_table[((col & 8) ? MC : 0) + g]);
            break;
        }
        case 6:
            memset(p, 0, 8);
            set_mask(c, bmp6(c));
            break;
        case 7:
            memset(p, 0, 8);
            set_mask(c, mask_table[MC + bmp6(c)]);
            break;
        default:
            break;
        }
    }
}

template <int MODE>
void draw_foreground(int start, int end)
{
    draw_foreground_mode(MODE, start, end);
}

void idle_draw_line() { draw_line<IDLE_MODE>(); }

void idle_draw_foreground(int start, int end)
{
    const uint8_t g = clip(static_cast<uint8_t>(idle_byte()));
    for (int c = std::max(start, 0); c <= std::min(end, VICII_SCREEN_TEXTCOLS - 1); c++) {
        draw_set_bits(cell_ptr(c), g, 0);
        set_mask(c, g);
    }
}

template <int MODE>
void register_mode(raster_modes_t *modes)
{
    raster_set_mode(modes, MODE, fill_cache<MODE>, draw_line_cached<MODE>, draw_line<MODE>, draw_background,
                    draw_foreground<MODE>);
    raster_set_mode_mask(modes, MODE, draw_mask<MODE>);
}

} // namespace

void vicii_draw_init(void)
{
    build_tables();
    raster_modes_t *modes = vicii.raster.modes;
    register_mode<0>(modes);
    register_mode<1>(modes);
    register_mode<2>(modes);
    register_mode<3>(modes);
    register_mode<4>(modes);
    raster_set_mode(modes, IDLE_MODE, idle_fill_cache, idle_draw_line_cached, idle_draw_line, idle_draw_background,
                    idle_draw_foreground);
    raster_set_mode_mask(modes, IDLE_MODE, draw_mask<IDLE_MODE>);
    register_mode<5>(modes);
    register_mode<6>(modes);
    register_mode<7>(modes);
}
