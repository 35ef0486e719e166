/*
 * ppmdrv.cpp - plain-text PPM output ("P3"), one pixel per line.
 */
#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

// Writes a screenshot as a text PPM file. Opening stores a heap record in the screenshot and
// writes the header, each write step turns one line into RGB bytes and then into text, and closing
// ends the file and frees the record. Saving drives the steps and counts line_num, which the write
// step only reads.
struct ppmdrv_data {
    gfxoutputdrv_file_t file;
    uint8_t *line;               // red, green, blue of one line
    char *text;                  // the line's pixels as text
    unsigned int line_num;
};

// Frees the memory only, so the file inside the record has to be closed or aborted beforehand.
void ppmdrv_free(screenshot_t *s)
{
    auto *d = static_cast<ppmdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        lib_free(d->line);
        lib_free(d->text);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

int ppmdrv_open(screenshot_t *s, const char *filename)
{
    if (s->palette == nullptr) {
        return -1;
    }
    auto *d = static_cast<ppmdrv_data *>(lib_malloc(sizeof(ppmdrv_data)));
    s->gfxoutputdrv_data = d;
    if (gfxoutputdrv_file_open(&d->file, filename, "ppm") < 0) {
        ppmdrv_free(s);
        return -1;
    }
    char *header = lib_sprintf_alloc("P3\n# TELK generated PPM screenshot\n%u %u\n255\n", s->width, s->height);
    int result = gfxoutputdrv_file_write(&d->file, header, strlen(header));
    // The header text is released before the result is tested, so both outcomes free it.
    lib_free(header);
    if (result < 0) {
        gfxoutputdrv_file_abort(&d->file);
        ppmdrv_free(s);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(s->width) * 3 + 1));
    // Each pixel needs three numbers of three characters, two spaces and a newline; the extra byte
    // holds the final terminator.
    d->text = static_cast<char *>(lib_malloc(static_cast<size_t>(s->width) * 12 + 1));
    return 0;
}

int ppmdrv_write(screenshot_t *s)
{
    auto *d = static_cast<ppmdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_RGB24);
    char *p = d->text;
    // Each pixel overwrites the terminator of the one before. The bytes 255, 0, 16 become "255   0
    // 16" and a newline.
    for (unsigned int i = 0; i < s->width; i++) {
        // Three numbers of at most three digits: always 12 characters.
        p += snprintf(p, 13, "%3d %3d %3d\n", d->line[i * 3], d->line[i * 3 + 1], d->line[i * 3 + 2]);
    }
    return gfxoutputdrv_file_write(&d->file, d->text, static_cast<size_t>(p - d->text));
}

int ppmdrv_close(screenshot_t *s)
{
    auto *d = static_cast<ppmdrv_data *>(s->gfxoutputdrv_data);
    // The result is taken first because the file record disappears with the free below.
    int result = gfxoutputdrv_file_close(&d->file);
    ppmdrv_free(s);
    return result;
}

int ppmdrv_save(screenshot_t *s, const char *filename)
{
    if (ppmdrv_open(s, filename) < 0) {
        return -1;
    }
    auto *d = static_cast<ppmdrv_data *>(s->gfxoutputdrv_data);
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (ppmdrv_write(s) < 0) {
            gfxoutputdrv_file_abort(&d->file);
            ppmdrv_free(s);
            return -1;
        }
    }
    return ppmdrv_close(s);
}

gfxoutputdrv_t ppm_drv = {
    .name = "PPM",
    .displayname = "PPM screenshot",
    .default_extension = "ppm",
    .formatlist = nullptr,
    .open = ppmdrv_open,
    .close = ppmdrv_close,
    .write = ppmdrv_write,
    .save = ppmdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_ppm(void) { gfxoutput_register(&ppm_drv); }
