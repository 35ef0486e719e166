/*
 * gifdrv.cpp - GIF 87a output through giflib: one global colour map with
 * the palette, one image of palette indexes, not interlaced.
 */
#include <gif_lib.h>

#include "core/lib.h"
#include "core/log.h"
#include "video/gfxoutput.h"
#include "video/gfxoutputdrv_file.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

// Writes a screenshot as a GIF by feeding converted lines to giflib. Open creates the output file,
// closes our stream and lets the library reopen the file by name, then sends the colour map and
// descriptors; each write passes one line of indexes. Close and the later error paths meet in
// gifdrv_finish, which closes the library's handle before the file is renamed or removed. The save
// loop, not the write, advances the line number.
struct gifdrv_data {
    gfxoutputdrv_file_t file;
    GifFileType *gif;
    ColorMapObject *map;
    uint8_t *line;               // palette indexes of one line
    unsigned int line_num;
};

void gifdrv_free(screenshot_t *s)
{
    auto *d = static_cast<gifdrv_data *>(s->gfxoutputdrv_data);
    if (d != nullptr) {
        GifFreeMapObject(d->map);
        lib_free(d->line);
        lib_free(d);
    }
    s->gfxoutputdrv_data = nullptr;
}

// Closes the library's file and finishes ours with the result.
int gifdrv_finish(screenshot_t *s, bool good)
{
    auto *d = static_cast<gifdrv_data *>(s->gfxoutputdrv_data);
    int error = 0;
    // The library completes the file when it closes, so this must come before the rename. A close
    // error turns an otherwise good save into a failure.
    int closed = d->gif != nullptr ? EGifCloseFile(d->gif, &error) : GIF_ERROR;
    d->gif = nullptr;
    int result = gfxoutputdrv_file_finish(&d->file, good && closed == GIF_OK ? 0 : -1);
    // Last, because the file record used above is part of the memory released here.
    gifdrv_free(s);
    return result;
}

int gifdrv_open(screenshot_t *s, const char *filename)
{
    if (s->palette == nullptr) {
        return -1;
    }
    // Pixels are one-byte indexes, so 256 colours is the limit. Checked before anything is
    // allocated or created.
    if (s->palette->num_entries > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    auto *d = static_cast<gifdrv_data *>(lib_malloc(sizeof(gifdrv_data)));
    s->gfxoutputdrv_data = d;
    if (gfxoutputdrv_file_open(&d->file, filename, "gif") < 0) {
        gifdrv_free(s);
        return -1;
    }
    // The library writes through its own stream: hand it the file by name.
    fclose(d->file.fd);
    // The stream is already closed; clearing the pointer keeps it from being used or closed again.
    d->file.fd = nullptr;
    int error = 0;
    // The temporary name is null when the target is written directly, as with a device. False lets
    // the library open a file that already exists, which the temporary one does by now.
    d->gif = EGifOpenFileName(d->file.temp ? d->file.temp : d->file.target, false, &error);
    if (d->gif == nullptr) {
        // No library handle exists yet, so the file is finished directly; the -1 removes the
        // temporary file.
        gfxoutputdrv_file_finish(&d->file, -1);
        gifdrv_free(s);
        return -1;
    }
    d->map = GifMakeMapObject(static_cast<int>(s->palette->num_entries), nullptr);
    if (d->map == nullptr) {
        gifdrv_finish(s, false);
        return -1;
    }
    for (unsigned int i = 0; i < s->palette->num_entries; i++) {
        d->map->Colors[i].Red = s->palette->entries[i].red;
        d->map->Colors[i].Green = s->palette->entries[i].green;
        d->map->Colors[i].Blue = s->palette->entries[i].blue;
    }
    // False selects the 87a signature, true would select 89a.
    EGifSetGifVersion(d->gif, false);
    const int w = static_cast<int>(s->width);
    const int h = static_cast<int>(s->height);
    // The null map in the image descriptor makes the image use the global map given with the
    // screen.
    if (EGifPutScreenDesc(d->gif, w, h, 8, 0, d->map) == GIF_ERROR ||
        EGifPutImageDesc(d->gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) {
        gifdrv_finish(s, false);
        return -1;
    }
    d->line = static_cast<uint8_t *>(lib_malloc(s->width + 1));
    return 0;
}

int gifdrv_write(screenshot_t *s)
{
    auto *d = static_cast<gifdrv_data *>(s->gfxoutputdrv_data);
    s->convert_line(s, d->line, d->line_num, SCREENSHOT_MODE_PALETTE);
    return EGifPutLine(d->gif, d->line, static_cast<int>(s->width)) == GIF_ERROR ? -1 : 0;
}

int gifdrv_close(screenshot_t *s) { return gifdrv_finish(s, true); }

int gifdrv_save(screenshot_t *s, const char *filename)
{
    if (gifdrv_open(s, filename) < 0) {
        return -1;
    }
    // Fetched after open, which is what creates the record.
    auto *d = static_cast<gifdrv_data *>(s->gfxoutputdrv_data);
    for (d->line_num = 0; d->line_num < s->height; d->line_num++) {
        if (gifdrv_write(s) < 0) {
            gifdrv_finish(s, false);
            return -1;
        }
    }
    return gifdrv_close(s);
}

gfxoutputdrv_t gif_drv = {
    .name = "GIF",
    .displayname = "GIF screenshot",
    .default_extension = "gif",
    .formatlist = nullptr,
    .open = gifdrv_open,
    .close = gifdrv_close,
    .write = gifdrv_write,
    .save = gifdrv_save,
    .record = nullptr,
    .shutdown = nullptr,
    .resources_init = nullptr,
    .cmdline_options_init = nullptr,
};

} // namespace

void gfxoutput_init_gif(void) { gfxoutput_register(&gif_drv); }
