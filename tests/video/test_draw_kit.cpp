// The drawing on the real chip: the test ROM kit's screen as the KERNAL of
// the kit sets it up, compared with an image built from its screen memory,
// character set and colours; a moving scene drawn with the line cache on
// and off, frame by frame, with the same pixels and collisions; and a frame
// that is not handed off finding the sprites' collisions on the same lines
// as a shown one; a border colour split drawn over cached lines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/viciitypes.h"

using namespace vicii_test;

namespace {

constexpr uint32_t kFrame = 312 * 63;

// The displayed rows of the draw buffer, screen pixels only.
std::vector<uint8_t> displayed_frame()
{
    const raster_t &r = vicii.raster;
    const video_draw_buffer_t &db = r.canvas->draw_buffer;
    std::vector<uint8_t> out;
    for (int y = r.geometry->first_displayed_line; y <= r.geometry->last_displayed_line; y++) {
        const uint8_t *p = db.pixels + static_cast<size_t>(y) * db.line_size + r.geometry->extra_left;
        out.insert(out.end(), p, p + r.geometry->screen_width);
    }
    return out;
}

// Text mode as the kit leaves it: 40 x 25 characters from $0400, colours
// from colour RAM, the character ROM's first half, the window from line 51
// and x 32, border and background from $D020 and $D021.
std::vector<uint8_t> expected_text_frame()
{
    const raster_t &r = vicii.raster;
    const int width = r.geometry->screen_width;
    const int border = vicii.regs[0x20] & 15;
    const int background = vicii.regs[0x21] & 15;
    std::vector<uint8_t> out;
    for (int y = r.geometry->first_displayed_line; y <= r.geometry->last_displayed_line; y++) {
        for (int x = 0; x < width; x++) {
            int colour = border;
            const int ty = y - 51;
            const int tx = x - 32;
            if (ty >= 0 && ty < 200 && tx >= 0 && tx < 320) {
                const int cell = (ty / 8) * 40 + tx / 8;
                const uint8_t code = c64mem_ram[0x0400 + cell];
                const uint8_t bits = c64mem_chargen_rom[code * 8 + ty % 8];
                colour = (bits & (0x80 >> (tx % 8))) ? (c64mem_color_ram[cell] & 15) : background;
            }
            out.push_back(static_cast<uint8_t>(colour));
        }
    }
    return out;
}

void load_chargen()
{
    const std::vector<uint8_t> chargen = load_fixture("testchargen.bin");
    ASSERT_EQ(chargen.size(), 4096u);
    memcpy(c64mem_chargen_rom, chargen.data(), chargen.size());
}

// A reset chip with the kit's character set and a screen of varied
// characters, in colour 1 or in colours 1-15.
void text_screen_chip(bool colours)
{
    chip_reset();
    load_chargen();
    for (int i = 0; i < 1000; i++) {
        c64mem_ram[0x0400 + i] = static_cast<uint8_t>(i * 7);
        c64mem_color_ram[i] = static_cast<uint8_t>(colours ? i % 15 + 1 : 1);
    }
}

} // namespace

class DrawKit : public VicTest {};

// The kit's KERNAL clears the screen, writes "READY." and sets the
// colours; three frames later the draw buffer shows exactly that, drawn
// plainly and through the line cache.
TEST_F(DrawKit, KitScreenMatchesItsScreenMemory)
{
    const std::vector<uint8_t> kernal = load_fixture("testkernal.bin");
    ASSERT_EQ(kernal.size(), 8192u);
    for (const int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "cache on" : "cache off");
        chip_reset();
        load_chargen();
        raster_enable_cache(&vicii.raster, cache);
        cpu_run(kernal, 0xE000, maincpu_clk, 0xFFFF, maincpu_clk + 3 * kFrame);
        ASSERT_EQ(c64mem_ram[0x0400], 18) << "the kit wrote its prompt";
        const std::vector<uint8_t> got = displayed_frame();
        const std::vector<uint8_t> want = expected_text_frame();
        ASSERT_EQ(got.size(), want.size());
        int mismatches = 0;
        size_t first = 0;
        for (size_t i = 0; i < got.size(); i++) {
            if (got[i] != want[i] && mismatches++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(mismatches, 0) << "first at x " << first % 384 << ", line " << 16 + first / 384;
    }
}

// The scene of draw_scene.asm: every frame equal with and without the line
// cache, and the collision registers the program read equal too.
TEST_F(DrawKit, MovingSceneIsTheSameWithAndWithoutTheCache)
{
    constexpr int kFrames = 20;
    const std::vector<uint8_t> code = load_fixture("draw_scene.bin");
    ASSERT_FALSE(code.empty());
    std::vector<std::vector<uint8_t>> frames[2];
    std::vector<uint8_t> logs[2];
    for (const int cache : {0, 1}) {
        text_screen_chip(true);
        for (int i = 0; i < 64; i++) {
            c64mem_ram[0x2000 + i] = static_cast<uint8_t>(i % 3 == 1 ? 0x3C : 0xFF);
            c64mem_ram[0x2040 + i] = static_cast<uint8_t>(0x1B + i);
        }
        raster_enable_cache(&vicii.raster, cache);
        cpu_run_t r = cpu_run(code, 0xC000, maincpu_clk, 0xC100, maincpu_clk + kFrame);
        ASSERT_TRUE(r.stopped);
        for (int f = 0; f < kFrames; f++) {
            // Go on from 'frame' with the program as it is in memory.
            r = cpu_run({c64mem_ram[0xC100]}, 0xC100, maincpu_clk, 0xC0F0, maincpu_clk + 3 * kFrame);
            ASSERT_TRUE(r.stopped) << "frame " << f;
            frames[cache].push_back(displayed_frame());
        }
        logs[cache].assign(c64mem_ram + 0x0F00, c64mem_ram + 0x0F80);
    }
    for (int f = 0; f < kFrames; f++) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_EQ(frames[0][f], frames[1][f]);
    }
    EXPECT_EQ(logs[0], logs[1]);
    // The scene has both kinds of collision.
    int ss = 0;
    int sb = 0;
    for (int f = 0; f < kFrames; f++) {
        ss |= logs[0][f];
        sb |= logs[0][64 + f];
    }
    EXPECT_NE(ss, 0);
    EXPECT_NE(sb, 0);
}

// In extended-colour mode the pixels the horizontal scroll uncovers take,
// from the line after each bad line, the background register that the
// row's last character selects ($D021 + its top two bits), a palette index.
TEST_F(DrawKit, ExtendedColourScrollGapTakesTheRegisterOfTheLastCharacter)
{
    chip_reset();
    load_chargen();
    for (int i = 0; i < 1000; i++) {
        c64mem_ram[0x0400 + i] = 0x01;
        c64mem_color_ram[i] = 1;
    }
    const uint8_t last[3] = {0xC1, 0x81, 0x01};   // registers $24, $23, $21
    for (int row = 0; row < 3; row++) {
        c64mem_ram[0x0400 + row * 40 + 39] = last[row];
    }
    uint32_t clk = clk_at(1, 10);
    const uint8_t setup[][2] = {{0x18, 0x15}, {0x20, 0x0E}, {0x21, 0x06}, {0x22, 0x02}, {0x23, 0x04},
                                {0x24, 0x05}, {0x16, 0xCB}, {0x11, 0x5B}};
    for (const auto &w : setup) {
        cpu_store(static_cast<uint16_t>(0xD000 + w[0]), w[1], clk);
        clk += 4;
    }
    idle_to(2 * kFrame + clk_at(80, 0));
    const raster_t &r = vicii.raster;
    const video_draw_buffer_t &db = r.canvas->draw_buffer;
    auto gap = [&](int line) {
        const uint8_t *p = db.pixels + static_cast<size_t>(line) * db.line_size + r.geometry->extra_left + 32;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Row 0 is fetched on line 51 (a bad line: scroll 3), row 1 on 59, row 2 on 67.
    EXPECT_EQ(gap(52), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(gap(58), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(gap(60), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(gap(68), (std::vector<int>{6, 6, 6}));
}

// Two overlapping sprites over the text from line 101 on. On a frame that
// is not handed off no pixel is drawn, but the sprite-sprite and
// sprite-background latches and their interrupt bits are set on the same
// line, to the same bits, as on a shown frame, with the line cache on and
// off; and the draw buffer keeps the last shown picture.
TEST_F(DrawKit, SkippedFrameFindsTheCollisionsOnTheSameLines)
{
    struct first_seen {
        int ss_line = -1, sb_line = -1, irq_line = -1;
        uint8_t ss = 0, sb = 0;
        bool operator==(const first_seen &) const = default;
    };
    auto frame = [](bool skip) {
        first_seen f;
        idle_to(maincpu_clk + (kFrame - maincpu_clk % kFrame) + 63);   // line 1 of the next frame
        raster_set_skip_frame(&vicii.raster, skip ? 1 : 0);
        vicii.sprite_sprite_collisions = vicii.sprite_background_collisions = 0;
        vicii.irq_status &= ~0x06;
        const uint32_t frame_start = maincpu_clk - maincpu_clk % kFrame;
        for (int line = 1; line < 312; line++) {
            idle_to(frame_start + static_cast<uint32_t>(line + 1) * 63);   // line drawn at its end
            if (f.ss_line < 0 && vicii.sprite_sprite_collisions != 0) {
                f.ss_line = line;
                f.ss = vicii.sprite_sprite_collisions;
            }
            if (f.sb_line < 0 && vicii.sprite_background_collisions != 0) {
                f.sb_line = line;
                f.sb = vicii.sprite_background_collisions;
            }
            if (f.irq_line < 0 && (vicii.irq_status & 0x06) == 0x06) {
                f.irq_line = line;
            }
        }
        return f;
    };
    for (const int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "cache on" : "cache off");
        text_screen_chip(false);
        memset(c64mem_ram + 0x2000, 0xFF, 63);
        c64mem_ram[0x07F8] = c64mem_ram[0x07F9] = 0x80;
        raster_enable_cache(&vicii.raster, cache);
        uint32_t clk = clk_at(1, 10);
        const uint8_t setup[][2] = {{0x11, 0x1B}, {0x16, 0xC8}, {0x18, 0x15}, {0x00, 100}, {0x01, 100},
                                    {0x02, 110}, {0x03, 100}, {0x27, 2}, {0x28, 3}, {0x15, 0x03}};
        for (const auto &w : setup) {
            cpu_store(static_cast<uint16_t>(0xD000 + w[0]), w[1], clk);
            clk += 4;
        }
        // Two shown frames so that the cache is trusted, then shown and
        // skipped frames in turn.
        frame(false);
        frame(false);
        const first_seen shown = frame(false);
        const std::vector<uint8_t> picture = displayed_frame();
        const first_seen skipped = frame(true);
        EXPECT_EQ(shown.ss_line, 101);
        EXPECT_EQ(shown.ss, 0x03);
        EXPECT_GE(shown.sb_line, 101);
        EXPECT_EQ(shown.sb & 0x03, shown.sb);
        EXPECT_GE(shown.irq_line, 101);
        EXPECT_TRUE(skipped == shown) << "skipped: ss line " << skipped.ss_line << " sb line " << skipped.sb_line
                                      << " irq line " << skipped.irq_line;
        // The skipped frame left the picture alone; the sprites are in it.
        EXPECT_EQ(displayed_frame(), picture);
        const video_draw_buffer_t &db = vicii.raster.canvas->draw_buffer;
        const uint8_t *row = db.pixels + static_cast<size_t>(110) * db.line_size + vicii.raster.geometry->extra_left;
        EXPECT_EQ(row[100 + 8], 2) << "sprite 0 in front";
        EXPECT_EQ(frame(false), shown);
    }
}

// A border colour change in the right border of line 100: that line shows
// the old colour up to the change and the new one after it, the window is
// the same as without the split, and the following lines have the new
// border; the next frame, with the old colour again from its top, is the
// picture without the split. With the line cache on and off.
TEST_F(DrawKit, BorderSplitOverCachedLines)
{
    constexpr int kOld = 14;
    constexpr int kNew = 2;
    for (const int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "cache on" : "cache off");
        text_screen_chip(true);
        raster_enable_cache(&vicii.raster, cache);
        uint32_t clk = clk_at(1, 10);
        const uint8_t setup[][2] = {{0x11, 0x1B}, {0x16, 0xC8}, {0x18, 0x15}, {0x20, kOld}, {0x21, 6}};
        for (const auto &w : setup) {
            cpu_store(static_cast<uint16_t>(0xD000 + w[0]), w[1], clk);
            clk += 4;
        }
        // One frame of the border colour kOld from line 1 on, with the split or not.
        auto frame = [](bool split) {
            const uint32_t start = maincpu_clk + (kFrame - maincpu_clk % kFrame);
            cpu_store(0xD020, kOld, start + 63 + 10);
            if (split) {
                cpu_store(0xD020, kNew, start + 100 * 63 + 58);
            }
            idle_to(start + kFrame + 63);
            return displayed_frame();
        };
        frame(false);
        frame(false);
        const std::vector<uint8_t> plain = frame(false);
        const std::vector<uint8_t> with_split = frame(true);

        const raster_t &r = vicii.raster;
        const int width = r.geometry->screen_width;
        auto row = [&](const std::vector<uint8_t> &picture, int line) {
            const size_t at = static_cast<size_t>(line - r.geometry->first_displayed_line) * width;
            return std::vector<uint8_t>(picture.begin() + at, picture.begin() + at + width);
        };
        const int xs = r.display_xstart;
        const int xe = r.display_xstop;
        const std::vector<uint8_t> split_row = row(with_split, 100);
        const std::vector<uint8_t> plain_row = row(plain, 100);
        EXPECT_TRUE(std::equal(split_row.begin() + xs, split_row.begin() + xe, plain_row.begin() + xs)) << "window";
        EXPECT_TRUE(std::all_of(split_row.begin(), split_row.begin() + xs, [](uint8_t p) { return p == kOld; }));
        // The right border: the old colour up to the change, then the new one.
        const auto change = std::find(split_row.begin() + xe, split_row.end(), kNew);
        ASSERT_NE(change, split_row.end()) << "no split in the right border";
        EXPECT_GT(change - split_row.begin(), xe) << "the split starts inside the right border";
        EXPECT_TRUE(std::all_of(split_row.begin() + xe, change, [](uint8_t p) { return p == kOld; }));
        EXPECT_TRUE(std::all_of(change, split_row.end(), [](uint8_t p) { return p == kNew; }));
        for (const int line : {101, 150}) {
            const std::vector<uint8_t> after = row(with_split, line);
            const std::vector<uint8_t> before = row(plain, line);
            EXPECT_TRUE(std::equal(after.begin() + xs, after.begin() + xe, before.begin() + xs)) << line;
            EXPECT_EQ(after[0], kNew) << line;
            EXPECT_EQ(after[width - 1], kNew) << line;
        }
        EXPECT_EQ(frame(false), plain) << "the border repainted the next frame";
    }
}
