// The graphics output drivers: file layouts byte by byte, images decoded
// back with the same libraries, and failures that leave no partial file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util.h"
#include "synthetic_frame.h"
#include "video/gfxoutput.h"
#include "video/pcxdrv.h"
#include "video/screenshot.h"
#include "video_test.h"

using video_test::file_exists;
using video_test::logged;
using video_test::read_file;
using video_test::scratch;
using video_test::synthetic_frame;

namespace {

// The drivers are looked up by name in a registry, so each test needs the registration done first.
// The geometry callback is global state that screenshot_save depends on, which is why TearDown
// clears it before shutting the drivers down, and so that no later test inherits it.
struct Drivers : testing::Test {
    void SetUp() override
    {
        gfxoutput_early_init();
        screenshot_set_geometry_func(video_test::synthetic_geometry);
    }
    void TearDown() override
    {
        screenshot_set_geometry_func(nullptr);
        gfxoutput_shutdown();
    }
};

// Reads four bytes, most significant first, as IFF stores its numbers. The caller must make sure
// that at + 3 is inside the vector. Each byte is widened to uint32_t before the shift, because a
// plain byte promotes to signed int and a value of 128 or more shifted by 24 would not fit.
uint32_t be32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Two-byte counterpart of be32: the bytes 0x01 0x80 give 384. A 16-bit result fits in int, so no
// widening is needed before the shift.
uint16_t be16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// A printer-style page: its own record and line conversion, fed straight
// to a driver's open, write and close.
struct page {
    unsigned int width, height;
    // Allocated by make_page and not released by this struct, so each test calls palette_free when
    // it is done with the page.
    palette_t *palette;
    std::vector<uint8_t> pixels;   // palette indexes, width x height
};

// The conversion callback has no parameter through which a page could be passed, so save_page
// leaves it here. It must point to a live page for as long as the driver may ask for lines.
const page *current_page;   // the page being saved

// Stands in for the normal line conversion. Palette mode yields one index byte per pixel; every
// other mode yields three bytes in red, green, blue order, so data must hold width or 3 * width
// bytes.
void page_convert(screenshot_t *, uint8_t *data, unsigned int line, int mode)
{
    const page *pg = current_page;
    for (unsigned int x = 0; x < pg->width; x++) {
        const uint8_t i = pg->pixels[line * pg->width + x];
        if (mode == SCREENSHOT_MODE_PALETTE) {
            data[x] = i;
        } else {
            data[x * 3] = pg->palette->entries[i].red;
            data[x * 3 + 1] = pg->palette->entries[i].green;
            data[x * 3 + 2] = pg->palette->entries[i].blue;
        }
    }
}

// Runs a driver without going through screenshot_save, which lets a test choose sizes and colour
// counts freely. The write call carries no line number: the driver keeps its own position, so
// write has to be called exactly height times between open and close. Returns -1 if open or write
// fails, otherwise whatever close returns.
int save_page(const char *drvname, page &pg, const std::string &path)
{
    screenshot_t s{};
    s.palette = pg.palette;
    s.width = pg.width;
    s.height = pg.height;
    // 100 dpi in both directions.
    s.dpi_x = s.dpi_y = 100;
    s.convert_line = page_convert;
    // Set before open, so the page is in place whenever the driver first calls page_convert.
    current_page = &pg;
    gfxoutputdrv_t *drv = gfxoutput_get_driver(drvname);
    if (drv->open(&s, path.c_str()) < 0) {
        return -1;
    }
    for (unsigned int y = 0; y < pg.height; y++) {
        if (drv->write(&s) < 0) {
            return -1;
        }
    }
    return drv->close(&s);
}

// Builds a page whose pixels and colours can be worked out by hand. Pixel (1, 0) of a 16-colour
// page has index 5, and entry 5 is red 5, green 15, blue 250. The caller owns the palette.
page make_page(unsigned int w, unsigned int h, unsigned int colours)
{
    page pg{w, h, palette_create(colours, nullptr), std::vector<uint8_t>(w * h)};
    for (unsigned int i = 0; i < colours; i++) {
        // Three different formulas, so that swapped channels show up as wrong values. The casts
        // wrap for large i: entry 100 has green 300 - 256 = 44.
        palette_set_entry(pg.palette, i, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 0);
    }
    for (unsigned int y = 0; y < h; y++) {
        for (unsigned int x = 0; x < w; x++) {
            // Indexes are bytes, so a 300-colour page still uses just entries 0 to 255. The step
            // of 5 per column makes neighbouring pixels differ, and adding y makes neighbouring
            // lines differ.
            pg.pixels[y * w + x] = static_cast<uint8_t>((x * 5 + y) % (colours < 256 ? colours : 256));
        }
    }
    return pg;
}

// Lists the names in a directory without the two dot entries. A directory that can't be opened
// gives an empty list, which fresh_dir relies on when the directory does not exist yet. readdir
// promises no order, so callers compare the count, not positions.
std::vector<std::string> entries_of(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            out.push_back(e->d_name);
        }
    }
    closedir(d);
    return out;
}

// Gives a test an empty directory even if an earlier run left files in it, so that entry counts
// are exact. Only plain entries are removed, not subdirectories. unlink removes a symbolic link
// itself and not its target, which matters for the links to /dev/full.
std::string fresh_dir(const char *name)
{
    std::string dir = scratch(name);
    for (const std::string &e : entries_of(dir)) {
        unlink((dir + "/" + e).c_str());
    }
    // Fails harmlessly with EEXIST when the directory was already there, so the result is not
    // looked at.
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The entry counts 14 and 7 in the tests below follow from the length of this list. Adding a
// driver here means changing them too.
const char *const all_drivers[] = {"BMP", "GIF", "IFF", "JPEG", "PCX", "PNG", "PPM"};

} // namespace

TEST_F(Drivers, BmpOfSixteenColours)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("layout.bmp");
    ASSERT_EQ(screenshot_save("BMP", path.c_str(), &f.canvas), 0);
    std::vector<uint8_t> b = read_file(path);
    // 54 bytes of headers, 16 palette entries of 4 bytes and 272 rows of 192 bytes: 54 + 64 +
    // 52224 = 52342.
    ASSERT_EQ(b.size(), 52342u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Little-endian header fields as offset, expected value and width in bytes. Pixel data starts
    // at 54 + 64 = 118. The resolution is stored in pixels per metre: 100 dpi / 0.0254 = 3937
    // after dropping the fraction.
    const struct {
        size_t at;
        uint32_t value;
        int size;
    } fields[] = {
        {2, 52342, 4}, {6, 0, 4}, {10, 118, 4}, {14, 40, 4}, {18, 384, 4}, {22, 272, 4}, {26, 1, 2}, {28, 4, 2},
        {30, 0, 4}, {34, 0, 4}, {38, 3937, 4}, {42, 3937, 4}, {46, 16, 4}, {50, 16, 4},
    };
    for (const auto &fl : fields) {
        EXPECT_EQ(fl.size == 4 ? util_get_le32(&b[fl.at]) : util_get_le16(&b[fl.at]), fl.value) << "offset " << fl.at;
    }
    // BMP palette entries are stored blue, green, red and a zero byte, the reverse of the usual
    // channel order.
    for (unsigned int i = 0; i < 16; i++) {
        const palette_entry_t &e = f.canvas.palette->entries[i];
        EXPECT_EQ(b[54 + i * 4], e.blue);
        EXPECT_EQ(b[54 + i * 4 + 1], e.green);
        EXPECT_EQ(b[54 + i * 4 + 2], e.red);
        EXPECT_EQ(b[54 + i * 4 + 3], 0);
    }
    // Rows of 192 bytes, the image's last line first, first pixel in the high nibble.
    for (unsigned int y : {0u, 1u, 271u}) {
        const uint8_t *row = &b[118 + 192 * (271 - y)];
        for (unsigned int x = 0; x < 384; x += 2) {
            ASSERT_EQ(row[x / 2], (f.image_index(x, y) << 4) | f.image_index(x + 1, y)) << x << "," << y;
        }
    }
}

TEST_F(Drivers, BmpRowsArePaddedToFourBytes)
{
    // 404 pixels at 4 bits take 202 bytes, which is not a multiple of four, so each row gets two
    // filler bytes. The 384-pixel frame needs none and would not exercise this.
    synthetic_frame f(404, 312, 16, 287);
    const std::string path = scratch("pad.bmp");
    ASSERT_EQ(screenshot_save("BMP", path.c_str(), &f.canvas), 0);
    std::vector<uint8_t> b = read_file(path);
    ASSERT_EQ(b.size(), 118u + 204u * 272u);
    for (unsigned int y = 0; y < 272; y++) {
        // The filler must be zero and not leftovers from the line buffer, so that equal pictures
        // give equal files.
        EXPECT_EQ(b[118 + 204 * y + 202], 0);
        EXPECT_EQ(b[118 + 204 * y + 203], 0);
    }
}

TEST_F(Drivers, BmpDepthFollowsThePaletteSize)
{
    // Expected depth and sizes around each switch: up to 2 colours take 1 bit, 16 take 4, and 17
    // already need 8. Above 256 there is no palette at all and each pixel carries its colour. The
    // palette takes 4 bytes per colour, so 17 colours give 68 bytes and not a table filled up to
    // 256.
    const struct {
        unsigned int colours, bpp, palette_bytes, row_bytes;
    } cases[] = {
        {2, 1, 8, 4},          // 21 pixels: 3 bytes, padded to 4
        {16, 4, 64, 12},       // 11 bytes
        {17, 8, 68, 24},
        {256, 8, 1024, 24},
        {300, 24, 0, 64},      // 63 bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colours);
        page pg = make_page(21, 3, c.colours);
        const std::string path = scratch("depth.bmp");
        ASSERT_EQ(save_page("BMP", pg, path), 0);
        std::vector<uint8_t> b = read_file(path);
        ASSERT_EQ(b.size(), 54 + c.palette_bytes + c.row_bytes * 3);
        EXPECT_EQ(util_get_le16(&b[28]), c.bpp);
        EXPECT_EQ(util_get_le32(&b[10]), 54 + c.palette_bytes);
        // The colour count field is 0 in the 24-bit case because that file has no palette.
        EXPECT_EQ(util_get_le32(&b[46]), c.bpp == 24 ? 0 : c.colours);
        const uint8_t *top = &b[54 + c.palette_bytes + c.row_bytes * 2];   // image line 0
        const uint8_t i0 = pg.pixels[0], i1 = pg.pixels[1];
        switch (c.bpp) {
        case 1:
            // Pixels 0..7 of line 0 are indexes 0,1,0,1,...: a set bit for every non-zero index.
            EXPECT_EQ(top[0], 0x55);
            // 21 pixels fill two bytes and the top five bits of the third, which leaves its low
            // three bits unused.
            EXPECT_EQ(top[2] & 0x07, 0);   // bits no pixel fills
            break;
        case 4:
            EXPECT_EQ(top[0], (i0 << 4) | i1);
            break;
        case 8:
            // At one byte per pixel, the second byte is the index of pixel 1, here 5.
            EXPECT_EQ(top[1], i1);
            break;
        default:
            // Pixel 1 occupies bytes 3 to 5 in blue, green, red order, so blue comes first and red
            // last.
            EXPECT_EQ(top[3], pg.palette->entries[i1].blue);
            EXPECT_EQ(top[5], pg.palette->entries[i1].red);
            break;
        }
        palette_free(pg.palette);
    }
}

// A count byte is 192 plus a run length of at most 63, followed by the value. A single byte below
// 192 stands for itself, while one of 192 or more would be read as a count and so needs a prefix:
// 200 becomes 193, 200. Longer runs are split, so 100 bytes become runs of 63 and 37, and 64 bytes
// become a run of 63 and one literal.
TEST(PcxEncoding, RunLengthVectors)
{
    const struct {
        const char *what;
        std::vector<uint8_t> line;
        std::vector<uint8_t> encoded;
    } cases[] = {
        {"100 equal bytes", std::vector<uint8_t>(100, 5), {255, 5, 192 + 37, 5}},
        {"a lone byte of 200", {200}, {193, 200}},
        {"a lone byte of 191", {191}, {191}},
        {"pairs and singles", {1, 1, 2, 3, 3, 3}, {194, 1, 2, 195, 3}},
        {"63 then a different byte", [] { std::vector<uint8_t> v(63, 9); v.push_back(8); return v; }(),
         {255, 9, 8}},
        {"64 equal bytes", std::vector<uint8_t>(64, 9), {255, 9, 9}},
        {"126 equal bytes", std::vector<uint8_t>(126, 0xC0), {255, 0xC0, 255, 0xC0}},
        {"an empty line", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The output can grow to twice the input. The two extra bytes keep the buffer non-empty
        // for the empty line.
        std::vector<uint8_t> out(2 * c.line.size() + 2, 0xEE);
        size_t n = pcx_encode_line(c.line.data(), static_cast<unsigned int>(c.line.size()), out.data());
        out.resize(n);
        EXPECT_EQ(out, c.encoded);
    }
    // The worst case, alternating bytes of 192 and above, doubles the line.
    std::vector<uint8_t> worst(50);
    // No two neighbours are equal and each value needs a count prefix, so all 50 bytes take two
    // bytes each. This is the bound callers must size their output for.
    for (size_t i = 0; i < worst.size(); i++) {
        worst[i] = static_cast<uint8_t>(i % 2 ? 200 : 201);
    }
    std::vector<uint8_t> out(100);
    EXPECT_EQ(pcx_encode_line(worst.data(), 50, out.data()), 100u);
}

TEST_F(Drivers, PcxFile)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("layout.pcx");
    ASSERT_EQ(screenshot_save("PCX", path.c_str(), &f.canvas), 0);
    std::vector<uint8_t> b = read_file(path);
    ASSERT_GT(b.size(), 128u + 769u);
    const uint8_t head[4] = {10, 5, 1, 8};
    EXPECT_EQ(memcmp(b.data(), head, 4), 0);
    // The header stores the last column and last line, inclusive, hence 383 and 271 for a 384 x
    // 272 image.
    EXPECT_EQ(util_get_le16(&b[8]), 383);
    EXPECT_EQ(util_get_le16(&b[10]), 271);
    EXPECT_EQ(util_get_le16(&b[12]), 100);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(util_get_le16(&b[66]), 384);
    // Decoding the runs gives the image.
    size_t at = 128;
    for (unsigned int y = 0; y < 272; y++) {
        // x restarts at 0 for each line, so the runs of a line have to end exactly at column 384.
        // A run carried over into the next line would put the comparison out of step.
        for (unsigned int x = 0; x < 384;) {
            unsigned int n = 1;
            uint8_t v = b[at++];
            if (v >= 192) {
                n = v - 192u;
                v = b[at++];
            }
            for (; n > 0; n--, x++) {
                ASSERT_EQ(v, f.image_index(x, y)) << x << "," << y;
            }
        }
    }
    // After the last run comes the palette block: one marker byte of 12 and 256 entries of 3
    // bytes, 769 in all, with nothing between or after them.
    ASSERT_EQ(b.size(), at + 769);
    EXPECT_EQ(b[at], 12);
    EXPECT_EQ(b[at + 1 + 3 * 2], f.canvas.palette->entries[2].red);
    // The 16 colours fill 48 bytes; the remaining 240 entries must be zero.
    for (size_t i = at + 1 + 48; i < b.size(); i++) {
        ASSERT_EQ(b[i], 0) << "palette byte " << i - at - 1;
    }
}

TEST_F(Drivers, IffPlanes)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("layout.iff");
    ASSERT_EQ(screenshot_save("IFF", path.c_str(), &f.canvas), 0);
    std::vector<uint8_t> b = read_file(path);
    // The fixed part is 12 bytes of FORM header, 28 of BMHD, 776 of CMAP, 12 of CAMG and the
    // 8-byte BODY header, 836 in total. The body has 8 planes of 48 bytes for each of 272 lines.
    ASSERT_EQ(b.size(), 836u + 8u * 48u * 272u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
    // A chunk size leaves out the chunk's own 8-byte header: 836 - 8 = 828, plus the body of 384 *
    // 272 bytes.
    EXPECT_EQ(be32(b, 4), 828u + 384u * 272u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "ILBMBMHD");
    EXPECT_EQ(be32(b, 16), 20u);
    EXPECT_EQ(be16(b, 20), 384);
    EXPECT_EQ(be16(b, 22), 272);
    EXPECT_EQ(b[28], 8);
    EXPECT_EQ(be16(b, 36), 384);
    EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), "CMAP");
    EXPECT_EQ(be32(b, 44), 768u);
    EXPECT_EQ(b[48 + 3 * 5 + 1], f.canvas.palette->entries[5].green);
    // Entry 16 is the first one past the 16-colour palette. The map is written with 256 entries
    // regardless, padded with zeros.
    EXPECT_EQ(b[48 + 3 * 16], 0);
    EXPECT_EQ(std::string(b.begin() + 816, b.begin() + 820), "CAMG");
    EXPECT_EQ(std::string(b.begin() + 828, b.begin() + 832), "BODY");
    EXPECT_EQ(be32(b, 832), 8u * 48u * 272u);
    for (unsigned int y : {0u, 100u}) {
        for (unsigned int plane = 0; plane < 8; plane++) {
            const uint8_t *row = &b[836 + (y * 8 + plane) * 48];
            for (unsigned int x = 0; x < 384; x++) {
                const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(bit, (f.image_index(x, y) >> plane) & 1) << x << "," << y << " plane " << plane;
            }
        }
    }
}

TEST_F(Drivers, IffPadsPlaneRowsToWords)
{
    // 17 pixels need 3 bytes per plane row, and rows must have an even length, so each takes 4.
    page pg = make_page(17, 1, 16);
    // Index 15 sets planes 0 to 3 and clears 4 to 7. In plane 0 the 17 set bits give FF FF 80,
    // followed by the padding byte.
    pg.pixels.assign(17, 0xFF & 15);
    const std::string path = scratch("pad.iff");
    ASSERT_EQ(save_page("IFF", pg, path), 0);
    std::vector<uint8_t> b = read_file(path);
    ASSERT_EQ(b.size(), 836u + 8u * 4u);
    const uint8_t plane0[4] = {0xFF, 0xFF, 0x80, 0x00};
    EXPECT_EQ(memcmp(&b[836], plane0, 4), 0);
    const uint8_t plane7[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(&b[836 + 7 * 4], plane7, 4), 0);
    palette_free(pg.palette);
}

TEST_F(Drivers, PpmText)
{
    page pg = make_page(2, 1, 16);
    // With make_page's palette, index 1 is 1, 3, 254 and index 12 is 12, 36, 243. The expected
    // text also fixes the padding of each number to three columns.
    pg.pixels = {1, 12};
    const std::string path = scratch("tiny.ppm");
    ASSERT_EQ(save_page("PPM", pg, path), 0);
    std::vector<uint8_t> b = read_file(path);
    EXPECT_EQ(std::string(b.begin(), b.end()),
              "P3\n# TELK generated PPM screenshot\n2 1\n255\n  1   3 254\n 12  36 243\n");
    palette_free(pg.palette);
}

TEST_F(Drivers, PngDecodesToTheFrame)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("frame.png");
    ASSERT_EQ(screenshot_save("PNG", path.c_str(), &f.canvas), 0);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&img, path.c_str()), 0);
    EXPECT_EQ(img.width, 384u);
    EXPECT_EQ(img.height, 272u);
    // Looks at the format found in the file, so it has to come before the next statement replaces
    // it with the layout wanted for decoding.
    EXPECT_TRUE(img.format & PNG_FORMAT_FLAG_ALPHA);
    img.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE is computed from img.format, so the buffer can be sized only after the format
    // is set to four bytes per pixel.
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_NE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr), 0);
    for (unsigned int y = 0; y < 272; y++) {
        for (unsigned int x = 0; x < 384; x++) {
            const uint8_t *p = &px[(y * 384 + x) * 4];
            const palette_entry_t &e = f.image_colour(x, y);
            ASSERT_EQ(p[0], e.red) << x << "," << y;
            ASSERT_EQ(p[1], e.green);
            ASSERT_EQ(p[2], e.blue);
            ASSERT_EQ(p[3], 255);   // opaque
        }
    }
}

TEST_F(Drivers, GifDecodesToTheFrame)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string path = scratch("frame.gif");
    ASSERT_EQ(screenshot_save("GIF", path.c_str(), &f.canvas), 0);
    std::vector<uint8_t> raw = read_file(path);
    ASSERT_GT(raw.size(), 6u);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 6), "GIF87a");
    int err = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &err);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 384);
    EXPECT_EQ(gif->SHeight, 272);
    ASSERT_NE(gif->SColorMap, nullptr);
    // The colour table has exactly 16 entries, a power of two as GIF requires, and is not widened
    // to 256.
    EXPECT_EQ(gif->SColorMap->ColorCount, 16);
    EXPECT_EQ(gif->SColorMap->Colors[3].Red, f.canvas.palette->entries[3].red);
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage &im = gif->SavedImages[0];
    EXPECT_EQ(im.ImageDesc.Interlace, false);
    // No local colour map, so the indexes refer to the global one checked above.
    EXPECT_EQ(im.ImageDesc.ColorMap, nullptr);
    for (unsigned int y = 0; y < 272; y++) {
        for (unsigned int x = 0; x < 384; x++) {
            ASSERT_EQ(im.RasterBits[y * 384 + x], f.image_index(x, y)) << x << "," << y;
        }
    }
    DGifCloseFile(gif, &err);
}

// A picture JPEG can keep: tiles of 16 x 16 pixels of one colour each.
uint8_t tile_index(unsigned int x, unsigned int y)
{
    // Pixel (40, 20) lies in tile column 2, row 1, so its index is 2 + 3 = 5. The next tile to the
    // right differs by 1 and the one below by 3, so a shift in either direction changes colours.
    // Flat 16 x 16 tiles line up with JPEG's coding blocks, even where colour is stored at half
    // resolution.
    return static_cast<uint8_t>((x / 16 + 3 * (y / 16)) % 16);
}

// Mean absolute difference per channel between a decoded RGB picture and
// the tiles.
double mean_error(const std::vector<uint8_t> &rgb, const palette_t *palette, unsigned int w, unsigned int h)
{
    double sum = 0;
    for (unsigned int y = 0; y < h; y++) {
        for (unsigned int x = 0; x < w; x++) {
            const palette_entry_t &c = palette->entries[tile_index(x, y)];
            const uint8_t *p = &rgb[(y * w + x) * 3];
            sum += abs(p[0] - c.red) + abs(p[1] - c.green) + abs(p[2] - c.blue);
        }
    }
    return sum / (3.0 * w * h);
}

TEST_F(Drivers, JpegDecodesToThePictureWithinTolerance)
{
    synthetic_frame f(384, 312, 16, 287);
    // The shown picture (from buffer column extra_left, line 16) in tiles.
    const video_draw_buffer_t &db = f.canvas.draw_buffer;
    for (unsigned int y = 0; y < 272; y++) {
        for (unsigned int x = 0; x < 384; x++) {
            f.pixels[(y + 16) * db.line_size + x + synthetic_frame::extra_left] = tile_index(x, y);
        }
    }
    const std::string path = scratch("frame.jpg");
    ASSERT_EQ(screenshot_save("JPEG", path.c_str(), &f.canvas), 0);
    FILE *in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    jpeg_decompress_struct d;
    jpeg_error_mgr jerr;
    // The error handler must be set before the decompressor is created, because libjpeg reports
    // problems through it from that call on.
    d.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, in);
    ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(d.image_width, 384u);
    EXPECT_EQ(d.image_height, 272u);
    EXPECT_EQ(d.num_components, 3);
    // Reading the header fills in a default output colour space, so this goes after it, and before
    // the start of decompression, which fixes the output format.
    d.out_color_space = JCS_RGB;
    ASSERT_TRUE(jpeg_start_decompress(&d));
    std::vector<uint8_t> rgb(static_cast<size_t>(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(d.output_scanline) * d.output_width * 3];
        ASSERT_EQ(jpeg_read_scanlines(&d, &row, 1), 1u);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    fclose(in);

    // Lossy, but far closer to the frame than to the frame one pixel off.
    // Lossy near the tile edges only: the picture is the tiles, in place and
    // with red, green and blue in their order (half a tile off the mean
    // error is about 19).
    EXPECT_LT(mean_error(rgb, f.canvas.palette, 384, 272), 3.0);
    // The mean could hide a few badly wrong pixels, so the centre of each tile is also checked for
    // its largest single error. Offsets 4 to 11 within a tile are kept, an 8 x 8 area away from
    // the ringing at the edges.
    int worst = 0;
    for (unsigned int y = 0; y < 272; y++) {
        for (unsigned int x = 0; x < 384; x++) {
            if (x % 16 < 4 || x % 16 > 11 || y % 16 < 4 || y % 16 > 11) {
                continue;   // near a tile edge
            }
            const palette_entry_t &c = f.canvas.palette->entries[tile_index(x, y)];
            const uint8_t *px = &rgb[(y * 384 + x) * 3];
            worst = std::max({worst, abs(px[0] - c.red), abs(px[1] - c.green), abs(px[2] - c.blue)});
        }
    }
    EXPECT_LE(worst, 8);
}

// A name without an extension gets the driver's own in its default case. A name that already ends
// in it, here in upper case, is kept as given: shot.PNG must not turn into shot.PNG.png.
TEST_F(Drivers, ExtensionIsAddedOnceInAnyCase)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string dir = fresh_dir("ext");
    for (const char *drv : all_drivers) {
        SCOPED_TRACE(drv);
        const std::string ext = gfxoutput_get_driver(drv)->default_extension;
        std::string upper = ext;
        for (char &c : upper) {
            c = static_cast<char>(toupper(c));
        }
        ASSERT_EQ(screenshot_save(drv, (dir + "/plain").c_str(), &f.canvas), 0);
        EXPECT_TRUE(file_exists(dir + "/plain." + ext));
        ASSERT_EQ(screenshot_save(drv, (dir + "/shot." + upper).c_str(), &f.canvas), 0);
        EXPECT_TRUE(file_exists(dir + "/shot." + upper));
        EXPECT_FALSE(file_exists(dir + "/shot." + upper + "." + ext));
    }
    // Two files for each of the seven drivers.
    EXPECT_EQ(entries_of(dir).size(), 14u);   // nothing else, no temporary files
}

TEST_F(Drivers, TooManyColoursForIndexedFormats)
{
    // 300 colours is past what a byte index can address. The frame is small because the pixels
    // play no part here.
    synthetic_frame f(64, 40, 0, 39, 300);
    const std::string dir = fresh_dir("colours");
    for (const char *drv : {"IFF", "PCX", "GIF"}) {
        SCOPED_TRACE(drv);
        std::string out = logged([&] { EXPECT_EQ(screenshot_save(drv, (dir + "/many").c_str(), &f.canvas), -1); });
        EXPECT_NE(out.find("Max 256 colors supported."), std::string::npos) << out;
        EXPECT_NE(out.find("Saving failed..."), std::string::npos) << out;
    }
    // The refusal must come without leaving an empty or partial file behind.
    EXPECT_TRUE(entries_of(dir).empty());
    // BMP accepts the same frame by switching to 24 bits per pixel.
    ASSERT_EQ(screenshot_save("BMP", (dir + "/many").c_str(), &f.canvas), 0);
    std::vector<uint8_t> b = read_file(dir + "/many.bmp");
    ASSERT_GT(b.size(), 30u);
    EXPECT_EQ(util_get_le16(&b[28]), 24);
}

TEST_F(Drivers, WritingToAFullDeviceFailsCleanly)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string dir = fresh_dir("full");
    for (const char *drv : all_drivers) {
        SCOPED_TRACE(drv);
        // The name already carries the driver's extension, so nothing is appended and the save
        // goes through the link itself. /dev/full accepts being opened but fails writes with
        // ENOSPC.
        const std::string link = dir + "/full." + gfxoutput_get_driver(drv)->default_extension;
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        std::string out = logged([&] { EXPECT_EQ(screenshot_save(drv, link.c_str(), &f.canvas), -1); });
        EXPECT_NE(out.find("Saving failed..."), std::string::npos) << out;
        char target[64] = {};
        // readlink does not terminate its result; the zeroed array and the size reduced by one do.
        // The call would fail if the link had been replaced by a regular file.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);   // the link is untouched
        EXPECT_STREQ(target, "/dev/full");
    }
    EXPECT_EQ(entries_of(dir).size(), 7u);
}

TEST_F(Drivers, FailedWriteLeavesTheOldFileAndNoPartialOne)
{
    synthetic_frame f(384, 312, 16, 287);
    const std::string dir = fresh_dir("limit");
    // Writes past 600 bytes of any file fail, as on a full disk.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the driver gets to handle it.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    for (const char *drv : all_drivers) {
        SCOPED_TRACE(drv);
        const std::string path = dir + "/old." + gfxoutput_get_driver(drv)->default_extension;
        video_test::write_text(path, "previous picture");
        struct rlimit small = old_limit;
        // Just the soft limit is lowered. The hard limit stays, which is what allows the old value
        // to be restored without privileges.
        small.rlim_cur = 600;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = screenshot_save(drv, path.c_str(), &f.canvas);
        // Restored right after the save, so that the limit covers nothing but the driver's own
        // writing.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        EXPECT_EQ(result, -1);
        std::vector<uint8_t> kept = read_file(path);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous picture");
    }
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(entries_of(dir).size(), 7u);   // no temporary files left behind
}

TEST_F(Drivers, ReplacingAFileKeepsItsPermissions)
{
    synthetic_frame f(64, 40, 0, 39);
    const std::string path = scratch("mode.png");
    video_test::write_text(path, "x");
    // chmod is not subject to the umask, so the file starts with exactly 0640, unlike a mode given
    // when creating it.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(screenshot_save("PNG", path.c_str(), &f.canvas), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The old content was one byte and a PNG signature alone is eight, so a larger size shows that
    // a picture was really written.
    EXPECT_GT(st.st_size, 8);
}
