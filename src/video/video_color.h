/*
 * video_color.h - the VIC-II's colour model and palette generation.
 *
 * The sixteen colours are generated from a model of luminances and hue
 * angles, shaped by the colour settings (saturation, contrast, brightness,
 * gamma, tint), or read from the palette file the chip's settings name.
 * With "PALEmulation" a 16 x 16 table of chroma blends is built instead.
 */
#pragma once

#include "video/video.h"

typedef struct video_color_model_entry_s {
    float luminance;
    float angle;                 // degrees
    int direction;               // -1, 0 (no chroma) or 1
    const char *name;
} video_color_model_entry_t;

typedef struct video_color_model_s {
    int num_entries;
    const video_color_model_entry_t *entries;
    float saturation;
    float phase;                 // degrees
} video_color_model_t;

// The VIC-II's two models; they differ in luminance only.
extern const video_color_model_t vicii_color_model_old;
extern const video_color_model_t vicii_color_model_new;

// The canvas whose palette the colour settings rebuild.
void video_color_set_canvas(video_canvas_t *canvas);
void video_color_set_model(video_canvas_t *canvas, const video_color_model_t *model);
// Builds and installs the canvas palette; 0 or -1. A palette file that cannot
// be loaded gives a warning and the internal palette, so a bad file name in
// the settings cannot stop the start.
int video_color_update_palette(video_canvas_t *canvas);
// As above but without the fallback: -1 when the palette file cannot be
// loaded, and nothing is installed. For the setters that choose the file.
int video_color_update_palette_strict(video_canvas_t *canvas);

// Colour setting values (thousandths) the generator works from.
typedef struct video_color_settings_s {
    int saturation;
    int contrast;
    int brightness;
    int gamma;
    int tint;
    int pal_emulation;
} video_color_settings_t;

// Current values of the colour settings (owned by video_resources.cpp).
const video_color_settings_t *video_color_settings(void);

struct palette_s;
// The internal palette of a model with the given settings (video_color.cpp).
struct palette_s *video_color_palette_internal(const video_color_model_t *model,
                                               const video_color_settings_t *settings);
