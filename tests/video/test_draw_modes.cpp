// The VIC-II's video modes: the eight pixels and the foreground mask of a
// character cell in every mode and the idle state, the three ways of
// drawing a line (whole, background plus foreground, from the line cache)
// agreeing, mid-line mode switches and what the line cache reports.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "machine/c64mem.h"
#include "test_draw_chip.h"

using namespace draw_test;

namespace {

constexpr int kColumn = 5;
constexpr int kBackground = 6;
constexpr int kIdleBackground = 11;

struct pixel_case {
    const char *name;
    int mode;                         // 19: idle, drawn for video_mode
    int video_mode;
    uint8_t code;
    uint8_t col;
    int memptr;
    int row;
    int addr;                         // where the graphics byte lies in RAM
    uint8_t g;
    int decoy;                        // a byte the mode must not read, or -1
    bool blank;
    std::array<uint8_t, 8> pixels;
    uint8_t mask;
};

// Background 6, extended colours 1-3 = 2, 4, 8, idle background 11;
// graphics bytes at the character base $1000, the bitmap at $2000 (upper
// half at $8000).
const pixel_case pixel_cases[] = {
    {"text", 0, 0, 0x41, 0x0E, 0, 3, 0x120B, 0xB1, -1, false, {14, 6, 14, 14, 6, 6, 6, 14}, 0xB1},
    {"text uses the whole colour nibble", 0, 0, 0x41, 0x0A, 0, 3, 0x120B, 0x81, -1, false,
     {10, 6, 6, 6, 6, 6, 6, 10}, 0x81},
    {"multicolour text, colour bit 3 set", 1, 1, 0x02, 0x0D, 0, 3, 0x1013, 0x1B, -1, false,
     {6, 6, 2, 2, 4, 4, 5, 5}, 0x0F},
    {"multicolour text, colour bit 3 clear: single pixels in col & 7", 1, 1, 0x02, 0x05, 0, 3, 0x1013, 0xA5, -1,
     false, {5, 6, 5, 6, 6, 5, 6, 5}, 0xA5},
    {"hires bitmap", 2, 2, 0x3C, 0x00, 0, 3, 0x202B, 0xF0, -1, false, {3, 3, 3, 3, 12, 12, 12, 12}, 0xF0},
    {"hires bitmap, upper half", 2, 2, 0x1E, 0x00, 600, 3, 0x82EB, 0x0F, 0x32EB, false,
     {14, 14, 14, 14, 1, 1, 1, 1}, 0x0F},
    {"multicolour bitmap", 3, 3, 0x3C, 0x09, 0, 3, 0x202B, 0x6C, -1, false, {3, 3, 12, 12, 9, 9, 6, 6}, 0x3C},
    {"extended colour, code below 64", 4, 4, 0x01, 0x07, 0, 3, 0x100B, 0x81, -1, false, {7, 6, 6, 6, 6, 6, 6, 7},
     0x81},
    {"extended colour 3 with the glyph of code & $3F", 4, 4, 0xC1, 0x07, 0, 3, 0x100B, 0x81, 0x160B, false,
     {7, 8, 8, 8, 8, 8, 8, 7}, 0x81},
    {"extended colour 1", 4, 4, 0x41, 0x07, 0, 3, 0x100B, 0x81, 0x120B, false, {7, 2, 2, 2, 2, 2, 2, 7}, 0x81},
    {"ECM + MCM: black, multicolour mask with colour bit 3", 5, 5, 0x41, 0x08, 0, 3, 0x100B, 0x81, -1, false,
     {0, 0, 0, 0, 0, 0, 0, 0}, 0xC0},
    {"ECM + MCM: black, hires mask without colour bit 3", 5, 5, 0x41, 0x07, 0, 3, 0x100B, 0x81, -1, false,
     {0, 0, 0, 0, 0, 0, 0, 0}, 0x81},
    {"ECM + BMM: black, bitmap with lines 9 and 10 low", 6, 6, 0x00, 0x00, 64, 0, 0x2028, 0x99, 0x2228, false,
     {0, 0, 0, 0, 0, 0, 0, 0}, 0x99},
    {"ECM + BMM + MCM: black, multicolour mask", 7, 7, 0x00, 0x00, 64, 0, 0x2028, 0x99, 0x2228, false,
     {0, 0, 0, 0, 0, 0, 0, 0}, 0xCC},
    {"idle in text mode: black on the idle background", 19, 0, 0, 0, 0, 3, -1, 0x5A, -1, false,
     {11, 0, 11, 0, 0, 11, 0, 11}, 0x5A},
    {"idle in extended colour mode", 19, 4, 0, 0, 0, 3, -1, 0x5A, -1, false, {11, 0, 11, 0, 0, 11, 0, 11}, 0x5A},
    {"idle in multicolour bitmap mode", 19, 3, 0, 0, 0, 3, -1, 0x1B, -1, false, {6, 6, 0, 0, 0, 0, 0, 0}, 0x0F},
    {"idle in hires bitmap mode: black", 19, 2, 0, 0, 0, 3, -1, 0x5A, -1, false, {0, 0, 0, 0, 0, 0, 0, 0}, 0x5A},
    {"idle in mode 7: black, multicolour mask", 19, 7, 0, 0, 0, 3, -1, 0x5A, -1, false, {0, 0, 0, 0, 0, 0, 0, 0},
     0x0F},
    {"idle under the vertical border: the byte counts as 0", 19, 0, 0, 0, 0, 3, -1, 0x5A, -1, true,
     {11, 11, 11, 11, 11, 11, 11, 11}, 0x00},
};

} // namespace

TEST_F(draw_fixture, EveryModeDrawsItsCellAndMask)
{
    for (const pixel_case &t : pixel_cases) {
        SCOPED_TRACE(t.name);
        std::fill(ram.begin(), ram.end(), kFiller);
        memset(vicii.vbuf, 0, sizeof vicii.vbuf);
        memset(vicii.cbuf, 0, sizeof vicii.cbuf);
        vicii.vbuf[kColumn] = t.code;
        vicii.cbuf[kColumn] = t.col;
        vicii.memptr = t.memptr;
        raster().row_counter = t.row;
        if (t.addr >= 0) {
            ram[t.addr] = t.g;
        }
        if (t.decoy >= 0) {
            ram[t.decoy] = static_cast<uint8_t>(~t.g);
        }
        set_mode(t.video_mode);
        raster().idle_state = t.mode == 19;
        vicii.idle_data = t.g;
        raster().background_color = kBackground;
        raster().idle_background_color = kIdleBackground;
        raster().blank = t.blank;
        raster().open_left = t.blank;    // the side border open, so the line is drawn
        const std::vector<uint8_t> line = draw();
        const std::vector<uint8_t> got = cell(line, kColumn);
        EXPECT_EQ(got, std::vector<uint8_t>(t.pixels.begin(), t.pixels.end()));
        EXPECT_EQ(raster().fg_mask[RASTER_MASK_FIRST_COLUMN + kColumn], t.mask);
        raster().blank = 0;
    }
}

// On a line without changes, drawing the whole line, drawing background
// and then foreground, and drawing from a freshly filled cache entry give
// the same pixels and the same foreground mask, in every mode; drawing the
// mask alone gives the same mask.
TEST_F(draw_fixture, WholeLineEqualsBackgroundPlusForegroundAndTheCache)
{
    struct row {
        int mode;
        int video_mode;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                {19, 0}, {19, 1}, {19, 2}, {19, 4}, {19, 5}, {19, 6}};
    std::mt19937 rng(1234);
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " video mode " << r.video_mode);
        for (uint8_t &b : ram) {
            b = static_cast<uint8_t>(rng());
        }
        for (int c = 0; c < 40; c++) {
            vicii.vbuf[c] = static_cast<uint8_t>(rng());
            vicii.cbuf[c] = static_cast<uint8_t>(rng() & 15);
        }
        vicii.memptr = 120;
        vicii.idle_data = 0xA7;
        set_mode(r.video_mode);
        raster().idle_state = r.mode == 19;
        raster().row_counter = 5;
        raster().scroll_x = 3;
        // Idle and gap colours as the chip's mode switch sets them.
        const bool fixed_black = r.video_mode == 2 || r.video_mode >= 5;
        raster().idle_background_color = fixed_black ? 0 : kBackground;
        raster().scroll_gap_color = raster().idle_background_color;

        raster_enable_cache(&raster(), 0);
        const std::vector<uint8_t> whole = draw();
        const std::vector<uint8_t> whole_mask = mask();

        memset(raster().fg_mask, 0, RASTER_MASK_SIZE);
        raster_changes_add_int(&raster(), RASTER_CHANGES_BACKGROUND, 60, &raster().background_color,
                               raster().background_color);
        EXPECT_EQ(draw(), whole);
        EXPECT_EQ(mask(), whole_mask);

        raster_enable_cache(&raster(), 1);
        raster().full_refresh = 0;
        raster().cache[raster().current_line].dirty = 1;
        EXPECT_EQ(draw(), whole);
        const uint8_t *copy = raster().cache[raster().current_line].fg_mask;
        EXPECT_EQ(std::vector<uint8_t>(copy + RASTER_MASK_FIRST_COLUMN, copy + RASTER_MASK_FIRST_COLUMN + 40),
                  std::vector<uint8_t>(whole_mask.begin() + RASTER_MASK_FIRST_COLUMN,
                                       whole_mask.begin() + RASTER_MASK_FIRST_COLUMN + 40));

        // The mask alone, as a line of a frame that is not shown draws it.
        memset(raster().fg_mask, 0, RASTER_MASK_SIZE);
        raster_current_mode(&raster())->draw_mask();
        EXPECT_EQ(mask(), whole_mask);
    }
}

// A switch from hires bitmap to text in the middle of a line: the two
// columns where the mode changes still take their graphics from the
// bitmap (the previous mode's addressing), drawn by the text rule; the
// rest of the line is text.
TEST_F(draw_fixture, BitmapToTextSwitchDrawsTheChangeColumnsFromTheBitmap)
{
    for (int c = 0; c < 40; c++) {
        vicii.vbuf[c] = static_cast<uint8_t>(c);
        vicii.cbuf[c] = 1;
        ram[kCharBase + 8 * c + 2] = static_cast<uint8_t>(0xC0 | c);
        ram[kBitmapBase + c * 8 + 2] = static_cast<uint8_t>(0x30 | (c & 7));
    }
    vicii.memptr = 0;
    raster().row_counter = 2;
    set_mode(2);
    // As the chip queues a mode change written in cycle 36: the background
    // at the beam, the foreground at column 20 with the previous mode, and
    // the previous mode forgotten two columns later.
    const int k = 20;
    raster_changes_add_int(&raster(), RASTER_CHANGES_BACKGROUND, kLeft + 8 * k - 8, &raster().video_mode, 0);
    raster_changes_add_int(&raster(), RASTER_CHANGES_FOREGROUND, k, &raster().previous_video_mode, 2);
    raster_changes_add_int(&raster(), RASTER_CHANGES_FOREGROUND, k, &raster().video_mode, 0);
    raster_changes_add_int(&raster(), RASTER_CHANGES_FOREGROUND, k + 2, &raster().previous_video_mode, -1);
    const std::vector<uint8_t> line = draw();
    auto text_cell = [](uint8_t g) {
        std::vector<uint8_t> px(8);
        for (int i = 0; i < 8; i++) {
            px[i] = (g & (0x80 >> i)) ? 1 : kBackground;
        }
        return px;
    };
    for (int c = 0; c < 40; c++) {
        SCOPED_TRACE(c);
        const uint8_t bmp = static_cast<uint8_t>(0x30 | (c & 7));
        if (c < k) {
            std::vector<uint8_t> want(8);
            for (int i = 0; i < 8; i++) {
                want[i] = (bmp & (0x80 >> i)) ? (c >> 4) : (c & 15);
            }
            EXPECT_EQ(cell(line, c), want);
        } else if (c < k + 2) {
            EXPECT_EQ(cell(line, c), text_cell(bmp));
        } else {
            EXPECT_EQ(cell(line, c), text_cell(static_cast<uint8_t>(0xC0 | c)));
        }
    }
    EXPECT_EQ(raster().previous_video_mode, -1);
}

// What fill_cache reports: a changed forcing value redraws all columns, a
// changed byte its column only, an unchanged line nothing.
TEST_F(draw_fixture, LineCacheReportsChangedColumns)
{
    struct row {
        const char *name;
        int mode;
        void (*change)(draw_fixture &);
        int changed;                  // expected result
        int xs, xe;
        bool from_rom = false;        // the character generator in the character ROM
    } rows[] = {
        {"text, nothing changed", 0, [](draw_fixture &) {}, 0, 40, 0},
        {"text, character of column 17", 0, [](draw_fixture &) { vicii.vbuf[17] ^= 1; }, 1, 17, 17},
        {"text, colour of columns 3 and 30", 0,
         [](draw_fixture &) {
             vicii.cbuf[3] ^= 1;
             vicii.cbuf[30] ^= 1;
         },
         1, 3, 30},
        {"text, background colour", 0, [](draw_fixture &f) { f.raster().background_color ^= 1; }, 1, 0, 39},
        {"text, character generator", 0, [](draw_fixture &) { vicii.chargen_ptr += 0x800; }, 1, 0, 39},
        {"text from the ROM, nothing changed", 0, [](draw_fixture &) {}, 0, 40, 0, true},
        {"text from the ROM, character of column 17", 0, [](draw_fixture &) { vicii.vbuf[17] ^= 1; }, 1, 17, 17,
         true},
        {"text from the ROM, colour of column 30", 0, [](draw_fixture &) { vicii.cbuf[30] ^= 1; }, 1, 30, 30, true},
        {"text from the ROM, the ROM's glyph row under column 17", 0,
         [](draw_fixture &f) {
             const uint16_t a = static_cast<uint16_t>(0xD000 + vicii.vbuf[17] * 8 + (f.raster().row_counter & 7));
             c64mem_rom_store(a, static_cast<uint8_t>(~c64mem_chargen_rom[a & 0xFFF]));
         },
         1, 17, 17, true},
        {"multicolour text from the ROM, background colour", 1,
         [](draw_fixture &f) { f.raster().background_color ^= 1; }, 1, 0, 39, true},
        {"multicolour text, colour 2", 1, [](draw_fixture &) { vicii.ext_background_color[1] ^= 1; }, 1, 0, 39},
        {"hires bitmap keeps no background", 2, [](draw_fixture &f) { f.raster().background_color ^= 1; }, 0, 40, 0},
        {"multicolour bitmap, low nibble of column 9", 3, [](draw_fixture &) { vicii.vbuf[9] ^= 1; }, 1, 9, 9},
        {"extended colour, colour 3", 4, [](draw_fixture &) { vicii.ext_background_color[2] ^= 1; }, 1, 0, 39},
        {"extended colour, selector of column 12", 4, [](draw_fixture &) { vicii.vbuf[12] ^= 0x40; }, 1, 12, 12},
        {"idle, idle byte", 19, [](draw_fixture &) { vicii.idle_data ^= 1; }, 1, 0, 39},
        {"idle, nothing changed", 19, [](draw_fixture &) {}, 0, 0, 39},
    };
    for (int c = 0; c < 40; c++) {
        vicii.vbuf[c] = static_cast<uint8_t>(c * 3);
        vicii.cbuf[c] = static_cast<uint8_t>(c & 15);
    }
    for (int i = 0; i < 0x10000; i++) {
        ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    for (int i = 0; i < C64_CHARGEN_ROM_SIZE; i++) {
        c64mem_chargen_rom[i] = static_cast<uint8_t>(i * 13 + (i >> 3) * 7);
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        vicii.chargen_ptr = r.from_rom ? c64mem_chargen_rom : ram.data() + kCharBase;
        const bool idle = r.mode == 19;
        set_mode(idle ? 0 : r.mode);
        raster().idle_state = idle;
        const raster_mode_t &m = raster().modes->modes[r.mode];
        raster_cache_t e{};
        int xs = 0;
        int xe = 0;
        ASSERT_EQ(m.fill_cache(&e, &xs, &xe, 1), 1);
        EXPECT_EQ(xs, 0);
        EXPECT_EQ(xe, 39);
        r.change(*this);
        xs = 40;
        xe = 0;
        EXPECT_EQ(m.fill_cache(&e, &xs, &xe, 0), r.changed);
        EXPECT_EQ(xs, r.xs);
        EXPECT_EQ(xe, r.xe);
        // The entry now holds the new state.
        xs = 40;
        xe = 0;
        EXPECT_EQ(m.fill_cache(&e, &xs, &xe, 0), 0);
    }
}

// A text line kept from the character ROM and then filled by a bitmap mode:
// the next forced text fill must bring back the glyphs, not trust what
// the entry held before.
TEST_F(draw_fixture, ForcedTextFillAfterAnotherModeRebuildsTheGlyphs)
{
    for (int c = 0; c < 40; c++) {
        vicii.vbuf[c] = static_cast<uint8_t>(c * 5);
        vicii.cbuf[c] = static_cast<uint8_t>(c & 15);
    }
    for (int i = 0; i < 0x10000; i++) {
        ram[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    for (int i = 0; i < C64_CHARGEN_ROM_SIZE; i++) {
        c64mem_chargen_rom[i] = static_cast<uint8_t>(i * 11 + 5);
    }
    vicii.chargen_ptr = c64mem_chargen_rom;
    raster_cache_t e{};
    int xs = 0, xe = 0;
    for (int mode : {0, 2, 0}) {
        SCOPED_TRACE(mode);
        set_mode(mode);
        ASSERT_EQ(raster().modes->modes[mode].fill_cache(&e, &xs, &xe, 1), 1);
    }
    const int row = raster().row_counter & 7;
    for (int c = 0; c < 40; c++) {
        EXPECT_EQ(e.foreground_data[c], c64mem_chargen_rom[vicii.vbuf[c] * 8 + row]) << c;
        EXPECT_EQ(e.color_data[c], vicii.cbuf[c] & 15) << c;
    }
}

// A horizontal scroll that shrinks in the middle of a line: the cell
// before the change loses its rightmost pixels, which the shifted next
// cell now covers, so nothing of it is left behind the new cells.
TEST_F(draw_fixture, ShrinkingScrollClipsTheCellBeforeIt)
{
    struct row {
        int mode;
        int col;
    } rows[] = {{0, 1}, {1, 0x0D}, {4, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        std::fill(ram.begin(), ram.end(), 0);
        for (int c = 0; c < 40; c++) {
            vicii.vbuf[c] = c == 19 ? 1 : 0;
            vicii.cbuf[c] = static_cast<uint8_t>(r.col);
        }
        ram[kCharBase + 8 + 4] = 0xFF;    // character 1, row 4: all set
        raster().row_counter = 4;
        set_mode(r.mode);
        raster().scroll_x = 5;
        // As the chip queues a $D016 write from scroll 5 to 2 in cycle 36.
        raster_changes_add_int(&raster(), RASTER_CHANGES_FOREGROUND, 19, &raster().fg_clip, 3);
        raster_changes_add_int(&raster(), RASTER_CHANGES_FOREGROUND, 20, &raster().scroll_x, 2);
        const std::vector<uint8_t> line = draw();
        const int x19 = kLeft + 5 + 8 * 19;
        const int fg = r.mode == 1 ? 5 : 1;
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(line[x19 + i], fg) << i;
        }
        for (int i = 5; i < 16; i++) {
            EXPECT_EQ(line[x19 + i], kBackground) << i;
        }
        EXPECT_EQ(raster().fg_clip, 0);
        EXPECT_EQ(raster().scroll_x, 2);
        EXPECT_EQ(raster().fg_mask[RASTER_MASK_FIRST_COLUMN + 19], 0xF8);
    }
}
