/*
 * gfxoutputdrv_file.h - the image file a driver writes.
 *
 * A regular file (new or replaced) is written to a temporary file beside it
 * and renamed into place only when every write and the close succeeded, so
 * a failed save leaves no partial image and an existing file intact. A name
 * that is not a regular file (a device) is written directly.
 */
#pragma once

#include <cstdio>

typedef struct gfxoutputdrv_file_s {
    FILE *fd;
    char *target;                // the file the image ends up in
    char *temp;                  // the file being written; NULL when writing directly
    int failed;                  // a write failed (sticky)
} gfxoutputdrv_file_t;

// Adds ".ext" unless the name already ends with it (any case) and creates
// the output; 0, or -1 with nothing created.
int gfxoutputdrv_file_open(gfxoutputdrv_file_t *f, const char *filename, const char *ext);
// fwrite that records a short write; 0 or -1.
int gfxoutputdrv_file_write(gfxoutputdrv_file_t *f, const void *data, size_t size);
// Closes; with every write, the flush and the close good, puts the file in
// place and returns 0; else removes what was written and returns -1.
int gfxoutputdrv_file_close(gfxoutputdrv_file_t *f);
// Closes and removes what was written (a save that failed on the way).
void gfxoutputdrv_file_abort(gfxoutputdrv_file_t *f);
// For the library drivers that close the stream themselves: forgets the
// stream and finishes with the given result of their close (0 good).
int gfxoutputdrv_file_finish(gfxoutputdrv_file_t *f, int close_result);
