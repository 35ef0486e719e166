/*
 * pngdrv.cpp - PNG output through libpng: 8-bit RGB with alpha, the zero
 * fourth byte of each pixel inverted by the library to fully opaque.
 *
 * libpng reports errors by a long jump back to the caller's setjmp. Every
 * function that calls into libpng sets its own jump point and holds only
 * plain C data, so the jump never skips a destructor; the driver's state
 * lives in a heap record that the jump cannot lose.
 */
#include <csetjmp>
#include <png.h>

#include "core/lib.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/screenshot.h"

namespace {

struct pngdrv_data {
    gfxoutputdrv_file_t file;
    png_structp png;
    png_infop info;
    uint8_t *line;               // red, green, blue, 0 per pixel
    unsigned int line_num;
};

void pngdrv_free(screenshot_t *s)
{
    auto *d = static_cast<pngdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        if (d->png != nullptr) {
            png_destroy_write_struct(&d->png, d->info ? &d->info : nullptr);
        }
        lib_free(d->line);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

// Releases everything after a failure and removes the partial file.
int pngdrv_fail(screenshot_t *s)
{
    auto *d = static_cast<pngdrv_data *>(s->gfxoutputdrv_data);
    gfxoutputdrv_file_abort(&d->file);
    pngdrv_free(s);
    return -1;
}

int pngdrv_open(screenshot_t *s, const char *filename)
{
    auto *d = static_cast<pngdrv_data *>(lib_malloc(sizeof(pngdrv_data)));
    s->gfxoutputdrv_data = d;
    if (gfxoutputdrv_file_open(&d->file, filename, "png") < 0) {
        pngdrv_free(s);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(s->width) * 4 + 1));
    d->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (d->png == nullptr) {
        return pngdrv_fail(s);
    }
    d->info = png_create_info_struct(d->png);
    if (d->info == nullptr) {
        return pngdrv_fail(s);
    }
    if (setjmp(png_jmpbuf(d->png))) {
        return pngdrv_fail(s);
    }
    png_init_io(d->png, d->file.fd);
    png_set_compression_level(d->png, 9);
    png_set_IHDR(d->png, d->info, s->width, s->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(d->png, d->info);
    png_set_invert_alpha(d->png);
    return 0;
}

int pngdrv_write(screenshot_t *s)
{
    auto *d = static_cast<pngdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_RGB32);
    if (setjmp(png_jmpbuf(d->png))) {
        return -1;
    }
    png_write_row(d->png, d->line);
    return 0;
}

int pngdrv_close(screenshot_t *s)
{
    auto *d = static_cast<pngdrv_data *>(s->gfxoutputdrv_data);
    if (setjmp(png_jmpbuf(d->png))) {
        return pngdrv_fail(s);
    }
    png_write_end(d->png, d->info);
    png_destroy_write_struct(&d->png, &d->info);
    d->png = nullptr;
    d->info = nullptr;
    int result = gfxoutputdrv_file_close(&d->file);
    pngdrv_free(s);
    return result;
}

int pngdrv_save(screenshot_t *s, const char *filename)
{
    if (pngdrv_open(s, filename) < 0) {
        return -1;
    }
    auto *d = static_cast<pngdrv_data *>(s->gfxoutputdrv_data);
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (pngdrv_write(s) < 0) {
            return pngdrv_fail(s);
        }
    }
    return pngdrv_close(s);
}

gfxoutputdrv_t png_drv = {
    .name = "PNG",
    .displayname = "PNG screenshot",
    .default_extension = "png",
    .formatlist = nullptr,
    .open = pngdrv_open,
    .close = pngdrv_close,
    .write = pngdrv_write,
    .save = pngdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_png(void) { gfxoutput_register(&png_drv); }
