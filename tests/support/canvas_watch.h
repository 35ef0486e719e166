/*
 * canvas_watch.h - what the video layer handed to the display, for tests.
 *
 * Hooks into the display's observer table: counts the calls, keeps the
 * arguments of the last refresh and resize and the size of the palette
 * last loaded, and can make the display refuse palettes.
 */
#pragma once

typedef struct canvas_watch_s {
    int create_calls;
    int destroy_calls;
    int refresh_calls;
    int resized_calls;
    int set_palette_calls;        // palettes the display could hold that reached the hook
    int refresh_args[6];          // xs, ys, xi, yi, w, h of the last refresh
    unsigned int resized_width;   // arguments of the last resize notice
    unsigned int resized_height;
    unsigned int palette_entries; // entries of the palette last loaded
    int refuse_palette;           // the display refuses every palette while set
} canvas_watch_t;

// The record, with the hooks installed.
canvas_watch_t *canvas_watch(void);
// Clears the record and installs the hooks.
void canvas_watch_reset(void);
