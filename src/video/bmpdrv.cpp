/*
 * bmpdrv.cpp - Windows bitmap output: uncompressed, 1, 4, 8 or 24 bits per
 * pixel by the size of the palette, rows stored bottom to top.
 *
 * The rows collect in memory (a bitmap is stored last line first) and go
 * to the file at close. Printers drive open, write and close themselves;
 * write counts the lines, so they arrive consecutively from 0.
 */
#include <cstring>

#include "core/lib.h"
#include "core/util.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

// Turns a screenshot into a bitmap file through a record hung on the screenshot between calls.
// Open picks the depth, writes the header and colour table, then allocates the buffers; each write
// converts one line and packs it into its slot of the image; close writes the whole image and
// frees the record. Save chains the three for a full picture. The file size and row layout are
// fixed at open, so the width, height and palette must not change before close.
struct bmpdrv_data {
    gfxoutputdrv_file_t file;
    uint8_t *line;               // one converted line
    uint8_t *image;              // every row, in file order
    unsigned int line_num;
    unsigned int bpp;
    size_t row_size;
};

// The smallest depth whose indexes cover the palette: 2 entries give 1 bit, 3 to 16 give 4, 17 to
// 256 give 8, and 257 or more switch to direct colour.
unsigned int bmpdrv_bpp(unsigned int num_entries)
{
    if (num_entries <= 2) {
        return 1;
    }
    if (num_entries <= 16) {
        return 4;
    }
    if (num_entries <= 256) {
        return 8;
    }
    return 24;
}

int bmpdrv_write_header(bmpdrv_data *d, const screenshot_t *s)
{
    // With 24 bits the pixels carry their own colours, so the table is empty and the pixel data
    // starts at offset 54; with 16 entries it starts at 54 + 64 = 118.
    const unsigned int colors = d->bpp < 24 ? s->palette->num_entries : 0;
    const auto pal_size = static_cast<uint32_t>(colors * 4);
    uint8_t h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    util_put_le32(h + 2, static_cast<uint32_t>(54 + pal_size + d->row_size * s->height));
    util_put_le32(h + 10, 54 + pal_size);
    util_put_le32(h + 14, 40);
    util_put_le32(h + 18, s->width);
    // A positive height tells readers that the bottom row comes first, which matches the row
    // placement in bmpdrv_write.
    util_put_le32(h + 22, s->height);
    util_put_le16(h + 26, 1);
    util_put_le16(h + 28, static_cast<uint16_t>(d->bpp));
    // Dots per inch become dots per metre (an inch is 0.0254 m). Multiplying before dividing keeps
    // the precision: 96 gives 480000 / 127 = 3779.
    util_put_le32(h + 38, s->dpi_x * 5000 / 127);
    util_put_le32(h + 42, s->dpi_y * 5000 / 127);
    util_put_le32(h + 46, colors);
    util_put_le32(h + 50, colors);
    if (gfxoutputdrv_file_write(&d->file, h, sizeof h) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < colors; i++) {
        const palette_entry_t &e = s->palette->entries[i];
        const uint8_t quad[4] = {e.blue, e.green, e.red, 0};
        if (gfxoutputdrv_file_write(&d->file, quad, sizeof quad) < 0) {
            return -1;
        }
    }
    return 0;
}

// Releases memory only. The output file must already be closed or aborted, because its state lives
// inside the record freed here.
void bmpdrv_free(screenshot_t *s)
{
    auto *d = static_cast<bmpdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        lib_free(d->line);
        lib_free(d->image);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

int bmpdrv_open(screenshot_t *s, const char *filename)
{
    if (s->palette == nullptr) {
        return -1;
    }
    auto *d = static_cast<bmpdrv_data *>(lib_malloc(sizeof(bmpdrv_data)));
    s->gfxoutputdrv_data = d;
    d->bpp = bmpdrv_bpp(s->palette->num_entries);
    // Bits are rounded up to bytes, then to a multiple of four as the format requires: 10 pixels
    // at 4 bits take 5 bytes, stored as 8.
    d->row_size = ((static_cast<size_t>(s->width) * d->bpp + 7) / 8 + 3) & ~static_cast<size_t>(3);
    if (gfxoutputdrv_file_open(&d->file, filename, "bmp") < 0) {
        bmpdrv_free(s);
        return -1;
    }
    if (bmpdrv_write_header(d, s) < 0) {
        gfxoutputdrv_file_abort(&d->file);
        bmpdrv_free(s);
        return -1;
    }
    d->image = static_cast<uint8_t *>(lib_malloc(d->row_size * s->height + 1));
    // Three bytes per pixel fit both conversion modes, RGB and one index per pixel.
    d->line = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(s->width) * 3 + 1));
    d->line_num = 0;
    return 0;
}

int bmpdrv_write(screenshot_t *s)
{
    auto *d = static_cast<bmpdrv_data *>(s->gfxoutputdrv_data);
    // Refusing lines past the height also keeps the row subtraction below from wrapping under
    // zero.
    if (d == nullptr || d->line_num >= s->height) {
        return -1;
    }
    s->convert_line(s, d->line, d->line_num, d->bpp == 24 ? SCREENSHOT_MODE_RGB24 : SCREENSHOT_MODE_PALETTE);
    uint8_t *row = d->image + d->row_size * (s->height - 1 - d->line_num);
    const uint8_t *p = d->line;
    switch (d->bpp) {
    case 1:
        for (unsigned int i = 0; i < s->width; i++) {
            if (p[i] != 0) {
                // The leftmost pixel is the top bit: pixel 10 sets 0x20 in byte 1. Bits are only
                // ever set, so the row must start out zeroed.
                row[i / 8] = static_cast<uint8_t>(row[i / 8] | (0x80 >> (i % 8)));
            }
        }
        break;
    case 4:
        for (unsigned int i = 0; i < s->width; i++) {
            const unsigned int nibble = p[i] & 0x0f;
            // The even pixel takes the high nibble: indexes 1, 2, 3 become 0x12, 0x30.
            row[i / 2] = static_cast<uint8_t>(row[i / 2] | (i % 2 ? nibble : nibble << 4));
        }
        break;
    case 8:
        memcpy(row, p, s->width);
        break;
    default:
        for (unsigned int i = 0; i < s->width; i++) {
            // The converted line is red, green, blue; the file wants blue first.
            row[i * 3] = p[i * 3 + 2];
            row[i * 3 + 1] = p[i * 3 + 1];
            row[i * 3 + 2] = p[i * 3];
        }
        break;
    }
    d->line_num++;
    return 0;
}

int bmpdrv_close(screenshot_t *s)
{
    auto *d = static_cast<bmpdrv_data *>(s->gfxoutputdrv_data);
    if (d == nullptr) {
        return -1;
    }
    // The result can be ignored because a failed write stays recorded in the file record, and the
    // close then returns -1.
    gfxoutputdrv_file_write(&d->file, d->image, d->row_size * s->height);
    int result = gfxoutputdrv_file_close(&d->file);
    bmpdrv_free(s);
    return result;
}

int bmpdrv_save(screenshot_t *s, const char *filename)
{
    if (bmpdrv_open(s, filename) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < s->height; i++) {
        if (bmpdrv_write(s) < 0) {
            auto *d = static_cast<bmpdrv_data *>(s->gfxoutputdrv_data);
            gfxoutputdrv_file_abort(&d->file);
            bmpdrv_free(s);
            return -1;
        }
    }
    return bmpdrv_close(s);
}

gfxoutputdrv_t bmp_drv = {
    .name = "BMP",
    .displayname = "BMP screenshot",
    .default_extension = "bmp",
    .formatlist = nullptr,
    .open = bmpdrv_open,
    .close = bmpdrv_close,
    .write = bmpdrv_write,
    .save = bmpdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_bmp(void) { gfxoutput_register(&bmp_drv); }
