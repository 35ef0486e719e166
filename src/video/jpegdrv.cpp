/*
 * jpegdrv.cpp - JPEG output through libjpeg: the library's default
 * compression of three-component RGB lines.
 *
 * The library's own error handler would end the program; ours logs the
 * library's message and jumps back to the operation that called in, which
 * fails the save. As with PNG, the functions that set a jump point hold
 * only plain C data and keep the driver's state in a heap record.
 */
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "core/lib.h"
#include "core/log.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/screenshot.h"

namespace {

struct jpegdrv_error {
    jpeg_error_mgr pub;          // first, so the library's pointer is ours
    jmp_buf jump;
};

struct jpegdrv_data {
    jpeg_compress_struct cinfo;
    jpegdrv_error err;
    gfxoutputdrv_file_t file;
    int created;                 // jpeg_CreateCompress has run
    uint8_t *line;               // red, green, blue per pixel
    unsigned int line_num;
};

void jpegdrv_error_exit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    log_error(LOG_DEFAULT, "JPEG: %s", text);
    longjmp(reinterpret_cast<jpegdrv_error *>(cinfo->err)->jump, 1);
}

void jpegdrv_output_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    log_warning(LOG_DEFAULT, "JPEG: %s", text);
}

void jpegdrv_free(screenshot_t *s)
{
    auto *d = static_cast<jpegdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        if (d->created) {
            jpeg_destroy_compress(&d->cinfo);
        }
        lib_free(d->line);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

int jpegdrv_fail(screenshot_t *s)
{
    auto *d = static_cast<jpegdrv_data *>(s->gfxoutputdrv_data);
    gfxoutputdrv_file_abort(&d->file);
    jpegdrv_free(s);
    return -1;
}

int jpegdrv_open(screenshot_t *s, const char *filename)
{
    auto *d = static_cast<jpegdrv_data *>(lib_malloc(sizeof(jpegdrv_data)));
    s->gfxoutputdrv_data = d;
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = jpegdrv_error_exit;
    d->err.pub.output_message = jpegdrv_output_message;
    if (setjmp(d->err.jump)) {
        return jpegdrv_fail(s);
    }
    jpeg_create_compress(&d->cinfo);
    d->created = 1;
    if (gfxoutputdrv_file_open(&d->file, filename, "jpg") < 0) {
        jpegdrv_free(s);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(s->width) * 3 + 1));
    jpeg_stdio_dest(&d->cinfo, d->file.fd);
    d->cinfo.image_width = s->width;
    d->cinfo.image_height = s->height;
    d->cinfo.input_components = 3;
    d->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&d->cinfo);
    jpeg_start_compress(&d->cinfo, TRUE);
    return 0;
}

int jpegdrv_write(screenshot_t *s)
{
    auto *d = static_cast<jpegdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_RGB24);
    if (setjmp(d->err.jump)) {
        return -1;
    }
    JSAMPROW row = d->line;
    jpeg_write_scanlines(&d->cinfo, &row, 1);
    return 0;
}

int jpegdrv_close(screenshot_t *s)
{
    auto *d = static_cast<jpegdrv_data *>(s->gfxoutputdrv_data);
    if (setjmp(d->err.jump)) {
        return jpegdrv_fail(s);
    }
    jpeg_finish_compress(&d->cinfo);
    int result = gfxoutputdrv_file_close(&d->file);
    jpegdrv_free(s);
    return result;
}

int jpegdrv_save(screenshot_t *s, const char *filename)
{
    if (jpegdrv_open(s, filename) < 0) {
        return -1;
    }
    auto *d = static_cast<jpegdrv_data *>(s->gfxoutputdrv_data);
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (jpegdrv_write(s) < 0) {
            return jpegdrv_fail(s);
        }
    }
    return jpegdrv_close(s);
}

gfxoutputdrv_t jpeg_drv = {
    .name = "JPEG",
    .displayname = "JPEG screenshot",
    .default_extension = "jpg",
    .formatlist = nullptr,
    .open = jpegdrv_open,
    .close = jpegdrv_close,
    .write = jpegdrv_write,
    .save = jpegdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_jpeg(void) { gfxoutput_register(&jpeg_drv); }
