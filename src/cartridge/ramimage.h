/*
 * ramimage.h - the raw image files in which the RAM expansions keep their
 * RAM between sessions.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Loads exactly size bytes from name into ram: 0 loaded; 1 no such file
// (ram untouched, an image may be created); -1 the file exists but cannot
// be read or is not exactly size bytes long (ram untouched; the caller must
// leave the file alone).
int ramimage_load(const char *name, uint8_t *ram, size_t size);

// Writes ram to name through a temporary file beside it, renamed over name
// only when every write and the close succeeded: 0, or -1 with name left as
// it was.
int ramimage_save(const char *name, const uint8_t *ram, size_t size);
