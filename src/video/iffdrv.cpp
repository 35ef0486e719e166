/*
 * iffdrv.cpp - IFF ILBM output: eight uncompressed bit planes per line and
 * a 256-entry colour map, all numbers big endian.
 */
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

// Writes a screenshot as an IFF picture, splitting each line of palette indexes into eight bit
// planes. Open sends a complete fixed-size header whose lengths are computed from the width and
// height, then allocates the buffers. Each write converts the line chosen by the save loop and
// sends its planes straight to the file, top line first. Because the lengths are already written,
// exactly one write per line must follow before close. A failure on the way aborts the file before
// the record is freed.
struct iffdrv_data {
    gfxoutputdrv_file_t file;
    uint8_t *line;               // palette indexes of one line
    uint8_t *planes;             // the line's eight plane rows
    unsigned int line_num;
    size_t plane_row;            // bytes of one plane row (whole 16-bit words)
};

void iffdrv_free(screenshot_t *s)
{
    auto *d = static_cast<iffdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        lib_free(d->line);
        lib_free(d->planes);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

int iffdrv_write_header(iffdrv_data *d, const screenshot_t *s)
{
    // For 320 by 200 pixels a plane row is 40 bytes, so the body is 8 * 40 * 200 = 64000.
    const auto body = static_cast<uint32_t>(8 * d->plane_row * s->height);
    // Sum of the parts: 12 for the form, 28 for BMHD, 776 for CMAP, 12 for CAMG and 8 for the BODY
    // chunk's own header. What is not set below stays zero.
    uint8_t h[836] = {};
    memcpy(h, "FORM", 4);
    // A chunk length leaves out its own 8-byte name and length, hence 836 - 8 = 828 plus the body.
    util_put_be32(h + 4, 828 + body);
    memcpy(h + 8, "ILBM", 4);
    memcpy(h + 12, "BMHD", 4);
    util_put_be32(h + 16, 20);
    util_put_be16(h + 20, static_cast<uint16_t>(s->width));
    util_put_be16(h + 22, static_cast<uint16_t>(s->height));
    h[28] = 8;                   // planes; no masking, no compression
    util_put_be16(h + 36, static_cast<uint16_t>(s->width));
    util_put_be16(h + 38, static_cast<uint16_t>(s->height));
    memcpy(h + 40, "CMAP", 4);
    util_put_be32(h + 44, 768);
    // The colour map always has 256 slots; those past the palette's end stay black. The limit
    // checked in iffdrv_open keeps this loop inside the 768 bytes.
    for (unsigned int i = 0; i < s->palette->num_entries; i++) {
        h[48 + i * 3] = s->palette->entries[i].red;
        h[48 + i * 3 + 1] = s->palette->entries[i].green;
        h[48 + i * 3 + 2] = s->palette->entries[i].blue;
    }
    memcpy(h + 816, "CAMG", 4);
    util_put_be32(h + 820, 4);
    memcpy(h + 828, "BODY", 4);
    util_put_be32(h + 832, body);
    return gfxoutputdrv_file_write(&d->file, h, sizeof h);
}

int iffdrv_open(screenshot_t *s, const char *filename)
{
    if (s->palette == nullptr) {
        return -1;
    }
    if (s->palette->num_entries > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    auto *d = static_cast<iffdrv_data *>(lib_malloc(sizeof(iffdrv_data)));
    s->gfxoutputdrv_data = d;
    // Rounded up to whole 16-bit words: 320 pixels need 40 bytes, 321 need 42.
    d->plane_row = ((static_cast<size_t>(s->width) + 15) / 16) * 2;
    if (gfxoutputdrv_file_open(&d->file, filename, "iff") < 0) {
        iffdrv_free(s);
        return -1;
    }
    if (iffdrv_write_header(d, s) < 0) {
        gfxoutputdrv_file_abort(&d->file);
        iffdrv_free(s);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(s->width + 1));
    d->planes = static_cast<uint8_t *>(lib_malloc(8 * d->plane_row + 1));
    return 0;
}

int iffdrv_write(screenshot_t *s)
{
    auto *d = static_cast<iffdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_PALETTE);
    // The loop below only sets bits, so those of the previous line must be cleared first.
    memset(d->planes, 0, 8 * d->plane_row);
    for (unsigned int plane = 0; plane < 8; plane++) {
        uint8_t *row = d->planes + plane * d->plane_row;
        for (unsigned int i = 0; i < s->width; i++) {
            // Plane 0 holds the lowest index bit. Index 5 at pixel 10 sets 0x20 in byte 1 of
            // planes 0 and 2 and leaves the other six alone.
            if (d->line[i] & (1u << plane)) {
                row[i / 8] = static_cast<uint8_t>(row[i / 8] | (0x80 >> (i % 8)));
            }
        }
    }
    return gfxoutputdrv_file_write(&d->file, d->planes, 8 * d->plane_row);
}

int iffdrv_close(screenshot_t *s)
{
    auto *d = static_cast<iffdrv_data *>(s->gfxoutputdrv_data);
    // Reports any earlier failed write as well, and must run before the record holding the file is
    // freed.
    int result = gfxoutputdrv_file_close(&d->file);
    iffdrv_free(s);
    return result;
}

int iffdrv_save(screenshot_t *s, const char *filename)
{
    if (iffdrv_open(s, filename) < 0) {
        return -1;
    }
    auto *d = static_cast<iffdrv_data *>(s->gfxoutputdrv_data);
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (iffdrv_write(s) < 0) {
            gfxoutputdrv_file_abort(&d->file);
            iffdrv_free(s);
            return -1;
        }
    }
    return iffdrv_close(s);
}

gfxoutputdrv_t iff_drv = {
    .name = "IFF",
    .displayname = "IFF screenshot",
    .default_extension = "iff",
    .formatlist = nullptr,
    .open = iffdrv_open,
    .close = iffdrv_close,
    .write = iffdrv_write,
    .save = iffdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_iff(void) { gfxoutput_register(&iff_drv); }
