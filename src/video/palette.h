/*
 * palette.h - palettes and the ".tpl" palette file reader.
 *
 * A palette is a counted array of red, green, blue and dither bytes (with an
 * optional name per entry). The canvas, screenshots, the front end and the
 * printers share it. Palette files are text, one "red green blue dither"
 * line of hexadecimal numbers per entry, "#" starting a comment line.
 */
#pragma once

#include <cstdint>

typedef struct palette_entry_s {
    char *name;                  // owned; NULL when unnamed
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t dither;              // 0-15, carried from files, unused by the video path
} palette_entry_t;

typedef struct palette_s {
    unsigned int num_entries;
    palette_entry_t *entries;    // owned
} palette_t;

// Opens the "Palette" log.
int palette_init(void);
// count zero-filled entries; names (count texts) are copied when given.
palette_t *palette_create(unsigned int num_entries, const char *const *entry_names);
void palette_free(palette_t *p);
// 0, or -1 for a NULL palette or an index out of range.
int palette_set_entry(palette_t *p, unsigned int number, uint8_t red, uint8_t green, uint8_t blue,
                      uint8_t dither);
// Reads a palette file (found along the system-file path, ".tpl" added if
// needed) into p; 0, or -1 with p unchanged and the reason on the "Palette" log.
int palette_load(const char *file_name, palette_t *p);
