/*
 * pcxdrv.cpp - PCX version 5 output: 8 bits per pixel in one plane, each
 * line run-length encoded, the 256-colour palette at the end.
 */
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/palette.h"
#include "video/pcxdrv.h"
#include "video/screenshot.h"

namespace {

// Writes a screenshot as a PCX file. Opening hangs a heap record on the screenshot and writes the
// header, each write step converts, encodes and appends the line numbered line_num, and closing
// adds the palette and frees the record. Saving runs these steps in that order over the whole
// height. When a header or line write fails, the file is aborted before the record that holds it
// is freed.
struct pcxdrv_data {
    gfxoutputdrv_file_t file;
    uint8_t *line;               // palette indexes of one line
    uint8_t *encoded;            // the encoded line, at most twice the width
    unsigned int line_num;
};

void pcxdrv_free(screenshot_t *s)
{
    auto *d = static_cast<pcxdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        lib_free(d->line);
        lib_free(d->encoded);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

// Emits a pending run: a lone byte below 192 stands for itself, anything
// else is a count byte (192 + length) and the value.
size_t pcx_emit(uint8_t *out, size_t n, uint8_t value, unsigned int count)
{
    // Nothing is pending when the last byte of a line completed a run of 63, or when the width is
    // zero.
    if (count == 0) {
        return n;
    }
    // A byte of 192 or more reads as a count, so a lone 200 has to become 193, 200.
    if (count == 1 && value < 192) {
        out[n++] = value;
        return n;
    }
    out[n++] = static_cast<uint8_t>(192 + count);
    out[n++] = value;
    return n;
}

int pcxdrv_open(screenshot_t *s, const char *filename)
{
    if (s->palette == nullptr) {
        return -1;
    }
    if (s->palette->num_entries > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    auto *d = static_cast<pcxdrv_data *>(lib_malloc(sizeof(pcxdrv_data)));
    s->gfxoutputdrv_data = d;
    if (gfxoutputdrv_file_open(&d->file, filename, "pcx") < 0) {
        pcxdrv_free(s);
        return -1;
    }
    uint8_t h[128] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The top left corner in bytes 4 to 7 stays zero, and the far corner is inclusive: a width of
    // 320 stores 319.
    util_put_le16(h + 8, static_cast<uint16_t>(s->width - 1));
    util_put_le16(h + 10, static_cast<uint16_t>(s->height - 1));
    util_put_le16(h + 12, static_cast<uint16_t>(s->dpi_x));
    util_put_le16(h + 14, static_cast<uint16_t>(s->dpi_y));
    h[65] = 1;
    util_put_le16(h + 66, static_cast<uint16_t>(s->width));
    if (gfxoutputdrv_file_write(&d->file, h, sizeof h) < 0) {
        gfxoutputdrv_file_abort(&d->file);
        pcxdrv_free(s);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(s->width + 1));
    // The longest result comes from differing neighbours of 192 or above, where each pixel takes a
    // count and a value.
    d->encoded = static_cast<uint8_t *>(lib_malloc(2 * static_cast<size_t>(s->width) + 2));
    return 0;
}

int pcxdrv_write(screenshot_t *s)
{
    auto *d = static_cast<pcxdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_PALETTE);
    size_t n = pcx_encode_line(d->line, s->width, d->encoded);
    return gfxoutputdrv_file_write(&d->file, d->encoded, n);
}

int pcxdrv_close(screenshot_t *s)
{
    auto *d = static_cast<pcxdrv_data *>(s->gfxoutputdrv_data);
    // One marker byte and 256 entries of three bytes make 769; entries the palette lacks stay
    // zero, so the block keeps its size.
    uint8_t tail[769] = {};
    tail[0] = 12;
    for (unsigned int i = 0; i < s->palette->num_entries; i++) {
        tail[1 + i * 3] = s->palette->entries[i].red;
        tail[1 + i * 3 + 1] = s->palette->entries[i].green;
        tail[1 + i * 3 + 2] = s->palette->entries[i].blue;
    }
    gfxoutputdrv_file_write(&d->file, tail, sizeof tail);
    int result = gfxoutputdrv_file_close(&d->file);
    pcxdrv_free(s);
    return result;
}

int pcxdrv_save(screenshot_t *s, const char *filename)
{
    if (pcxdrv_open(s, filename) < 0) {
        return -1;
    }
    auto *d = static_cast<pcxdrv_data *>(s->gfxoutputdrv_data);
    // The counter lives in the record because the write step reads its line number from there.
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (pcxdrv_write(s) < 0) {
            gfxoutputdrv_file_abort(&d->file);
            pcxdrv_free(s);
            return -1;
        }
    }
    return pcxdrv_close(s);
}

gfxoutputdrv_t pcx_drv = {
    .name = "PCX",
    .displayname = "PCX screenshot",
    .default_extension = "pcx",
    .formatlist = nullptr,
    .open = pcxdrv_open,
    .close = pcxdrv_close,
    .write = pcxdrv_write,
    .save = pcxdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

// Gathers equal neighbours into a run and emits it when the value changes, the run is full or the
// line ends. The indexes 7, 7, 7, 200, 5 become 195, 7, 193, 200, 5.
size_t pcx_encode_line(const uint8_t *line, unsigned int width, uint8_t *out)
{
    size_t n = 0;
    uint8_t value = 0;
    unsigned int count = 0;
    for (unsigned int i = 0; i < width; i++) {
        if (count == 0) {
            value = line[i];
            count = 1;
        } else if (line[i] == value) {
            // The count byte cannot exceed 255, so a run ends at 63: 64 sevens give 255, 7 and
            // then a lone 7.
            if (++count == 63) {
                n = pcx_emit(out, n, value, count);
                count = 0;
            }
        } else {
            n = pcx_emit(out, n, value, count);
            value = line[i];
            count = 1;
        }
    }
    return pcx_emit(out, n, value, count);
}

void gfxoutput_init_pcx(void) { gfxoutput_register(&pcx_drv); }
