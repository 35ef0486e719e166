/*
 * video_color.cpp - the VIC-II colour model and palette generation.
 *
 * Each colour is a luminance and a hue angle; the angle gives the U and V
 * chroma, the colour settings shape them, and a gamma transfer turns the
 * resulting red, green and blue into bytes. The arithmetic is single
 * precision except where the transfer and the angle need double, so the
 * bytes come out the same on every host. Generation runs when a setting,
 * the palette choice or the model changes, never per pixel.
 */
#include "video/video_color.h"

#include <cmath>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "video/palette.h"
#include "video/video_internal.h"

namespace {

// Row order is palette order, because the list built from this table keeps each row's position.
// Two rows with one angle and opposite directions are opposite hues, as Red and Cyan at 112.5.
// There are only five luminance levels here, so Red, Blue, Brown and Dark Grey all sit at 56 and
// differ by chroma alone.
constexpr video_color_model_entry_t vicii_entries_old[16] = {
    {0.0f, -45.0f, 0, "Black"},
    {256.0f, 157.5f, 0, "White"},
    {56.0f, 112.5f, 1, "Red"},
    {191.0f, 112.5f, -1, "Cyan"},
    {128.0f, -135.0f, -1, "Purple"},
    {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},
    {191.0f, 0.0f, -1, "Yellow"},
    {128.0f, -45.0f, -1, "Orange"},
    {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},
    {56.0f, 112.5f, 0, "Dark Grey"},
    {128.0f, -135.0f, 0, "Medium Grey"},
    {191.0f, -135.0f, 1, "Light Green"},
    {128.0f, 0.0f, 1, "Light Blue"},
    {191.0f, 0.0f, 0, "Light Grey"},
};

// Angles and directions match the table above row by row. Nine luminance levels replace the five,
// which parts Red at 74 from Blue and Brown at 56.
constexpr video_color_model_entry_t vicii_entries_new[16] = {
    {0.0f, -45.0f, 0, "Black"},
    {256.0f, 157.5f, 0, "White"},
    {74.0f, 112.5f, 1, "Red"},
    {163.0f, 112.5f, -1, "Cyan"},
    {92.0f, -135.0f, -1, "Purple"},
    {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},
    {199.0f, 0.0f, -1, "Yellow"},
    {92.0f, -45.0f, -1, "Orange"},
    {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},
    {74.0f, 112.5f, 0, "Dark Grey"},
    {117.0f, -135.0f, 0, "Medium Grey"},
    {199.0f, -135.0f, 1, "Light Green"},
    {117.0f, 0.0f, 1, "Light Blue"},
    {163.0f, 0.0f, 0, "Light Grey"},
};

video_canvas_t *color_canvas;

// y is on the model's 0 to 256 luminance scale, and u and v are differences on that same scale:
// blue is y + u and red is y + v.
struct yuv {
    float y, u, v;
};

// The colour settings turned into the factors of the transfer.
struct color_factors {
    float saturation;
    float contrast;
    float brightness;
    float gamma;
    float tint;
};

// A setting of 1000 is neutral: saturation, contrast and gamma become 1.0, brightness and tint
// become 0. Over the range 0 to 2000, brightness spans -128 to +128 and tint -25 to +25.
color_factors factors_from(const video_color_settings_t *s)
{
    color_factors f;
    f.saturation = static_cast<float>(s->saturation) / 1000.0f;
    f.contrast = static_cast<float>(s->contrast) / 1000.0f;
    f.brightness = static_cast<float>(s->brightness - 1000) * 0.128f;
    f.gamma = static_cast<float>(s->gamma) / 1000.0f;
    f.tint = static_cast<float>(s->tint) / 40.0f - 25.0f;
    return f;
}

// The angle and the phase are added in degrees, then turned into radians. Red in the old model has
// 112.5 - 4.5 = 108 degrees at saturation 48, which gives -14.83 and 45.65 before scaling.
yuv video_color_model_to_yuv(const video_color_model_entry_t *e, float saturation, float phase)
{
    yuv c;
    c.y = e->luminance;
    const double a = static_cast<double>(e->angle + phase) * 0.017453292519943295;
    c.u = static_cast<float>(static_cast<double>(saturation) * cos(a));
    c.v = static_cast<float>(static_cast<double>(saturation) * sin(a));
    // Dividing by the PAL weights turns U and V back into plain blue and red differences, so that
    // the conversion to RGB can add them to y directly. Red's pair becomes about -30.1 and 52.0.
    c.u = c.u / 0.493111f;
    c.v = c.v / 0.877283f;
    // Direction 0 makes a grey whatever angle the row holds. A negative direction flips both
    // signs, which is a half turn of the hue.
    if (e->direction == 0) {
        c.u = 0.0f;
        c.v = 0.0f;
    } else if (e->direction < 0) {
        c.u = -c.u;
        c.v = -c.v;
    }
    return c;
}

// The curve equals 255 * (x / 255) ^ gamma, so 0 and 255 stay where they are and only the values
// between them move. With gamma 0.88 an input of 128 comes out near 139. Brightness is added
// before contrast multiplies, so contrast scales the brightness offset too.
float video_color_gamma(float c, const color_factors &f)
{
    const float x = (c + f.brightness) * f.contrast;
    // A negative base with a fractional exponent would make pow return NaN, so such values end as
    // 0 here. The negated test also catches a NaN input.
    if (!(x > 0.0f)) {
        return 0.0f;
    }
    const float one_minus_gamma = 1.0f - f.gamma;
    const auto r = static_cast<float>(pow(255.0, static_cast<double>(one_minus_gamma)) *
                                      pow(static_cast<double>(x), static_cast<double>(f.gamma)));
    return r < 0.0f ? 0.0f : r;
}

// Both limits are tested on the float, because converting a float that does not fit an int is
// undefined. 254.9 gives 254, and NaN fails the first test and gives 0.
uint8_t to_byte(float v)
{
    // Truncate toward zero, then clamp; the float may exceed any int range.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<int>(v));
}

void video_color_yuv_to_rgb(const yuv &c, const color_factors &f, palette_entry_t *out)
{
    const float u = c.u * f.saturation;
    // Tint shifts v before saturation scales it, so it colours the greys as well, and saturation 0
    // removes it together with the rest of the chroma.
    const float v = (c.v + f.tint) * f.saturation;
    const float r = c.y + v;
    // The two factors are 0.1145 / 0.5866 and 0.2989 / 0.5866, the luminance weights solved for
    // green. Old-model Red at y 56 gives about 108, 35 and 26 here, and with gamma 0.88 the bytes
    // 119, 44 and 34.
    const float g = (c.y + u * -0.19519264f) + v * -0.5095466f;
    const float b = c.y + u;
    out->red = to_byte(video_color_gamma(r, f));
    out->green = to_byte(video_color_gamma(g, f));
    out->blue = to_byte(video_color_gamma(b, f));
    out->dither = 0;
}

palette_t *video_color_palette_from_yuv(const std::vector<yuv> &list, const video_color_settings_t *s)
{
    const color_factors f = factors_from(s);
    const auto n = static_cast<unsigned int>(list.size());
    // Lists of more than 16 colours get the plain palette even with emulation on, which keeps the
    // blend table to 256 entries at most.
    if (s->pal_emulation == 0 || n > 16) {
        palette_t *p = palette_create(n, nullptr);
        for (unsigned int i = 0; i < n; i++) {
            video_color_yuv_to_rgb(list[i], f, &p->entries[i]);
        }
        return p;
    }
    // Each entry blends two colours' chroma the way a PAL receiver averages
    // neighbouring lines; entry i * n + j keeps colour j's luminance.
    palette_t *p = palette_create(n * n, nullptr);
    // With 16 colours, i = 2 and j = 6 fill entry 38: Blue's luminance with chroma halfway between
    // Red and Blue. Where i equals j the entry is the plain colour.
    for (unsigned int i = 0; i < n; i++) {
        for (unsigned int j = 0; j < n; j++) {
            yuv c;
            c.y = list[j].y;
            c.u = (list[i].u + list[j].u) * 0.5f;
            c.v = (list[i].v + list[j].v) * 0.5f;
            video_color_yuv_to_rgb(c, f, &p->entries[i * n + j]);
        }
    }
    return p;
}

std::vector<yuv> model_to_yuv_list(const video_color_model_t *model)
{
    std::vector<yuv> list(static_cast<size_t>(model->num_entries));
    for (int i = 0; i < model->num_entries; i++) {
        list[static_cast<size_t>(i)] =
            video_color_model_to_yuv(&model->entries[i], model->saturation, model->phase);
    }
    return list;
}

// The palette from the file named by the chip's settings, or NULL.
palette_t *video_color_palette_external(const video_canvas_t *canvas, const video_color_settings_t *s)
{
    const video_color_model_t *model = canvas->videoconfig.color_model;
    palette_t *p = palette_create(static_cast<unsigned int>(model->num_entries), nullptr);
    // With the display disabled the file is not opened, so a missing palette file cannot fail the
    // update.
    if (video_disabled()) {
        return p;
    }
    const char *name = canvas->videoconfig.external_palette_name;
    if (name == nullptr || palette_load(name, p) < 0) {
        palette_free(p);
        return nullptr;
    }
    // Without emulation the file's colours are used as they are, and the saturation, contrast,
    // brightness, gamma and tint settings do not touch them.
    if (s->pal_emulation == 0) {
        return p;
    }
    std::vector<yuv> list(p->num_entries);
    for (unsigned int i = 0; i < p->num_entries; i++) {
        const float r = p->entries[i].red;
        const float g = p->entries[i].green;
        const float b = p->entries[i].blue;
        // Blending needs luminance and chroma, so the file's RGB is split up first. The luminance
        // weights add up to 1 and each chroma row adds up to 0, so a grey in the file keeps its
        // level and gets practically no chroma.
        list[i].y = (0.2989f * r + 0.5866f * g) + 0.1145f * b;
        list[i].u = (-0.168736f * r - 0.331264f * g) + 0.5f * b;
        list[i].v = (0.5f * r - 0.418688f * g) - 0.081312f * b;
    }
    palette_free(p);
    return video_color_palette_from_yuv(list, s);
}

// Takes over p from the caller: when the canvas refuses it, it is freed here, so callers must not
// free it after either result.
int video_color_install(video_canvas_t *canvas, palette_t *p)
{
    if (video_canvas_set_palette(canvas, p) < 0) {
        palette_free(p);
        return -1;
    }
    return 0;
}

int video_color_update(video_canvas_t *canvas, bool fallback)
{
    // A missing canvas or model counts as success, so colour settings can be assigned before there
    // is a picture to rebuild.
    if (canvas == nullptr || canvas->videoconfig.color_model == nullptr) {
        return 0;
    }
    const video_color_model_t *model = canvas->videoconfig.color_model;
    const video_color_settings_t *s = video_color_settings();
    if (canvas->videoconfig.external_palette) {
        palette_t *p = video_color_palette_external(canvas, s);
        if (p != nullptr) {
            return video_color_install(canvas, p);
        }
        if (!fallback) {
            return -1;
        }
        const char *name = canvas->videoconfig.external_palette_name;
        log_warning(video_palette_log(), "Cannot load palette file `%s', using the internal palette.",
                    name ? name : "");
    }
    return video_color_install(canvas, video_color_palette_internal(model, s));
}

} // namespace

const video_color_model_t vicii_color_model_old = {16, vicii_entries_old, 48.0f, -4.5f};
const video_color_model_t vicii_color_model_new = {16, vicii_entries_new, 48.0f, -4.5f};

// Builds a new palette without touching a canvas; the caller owns the result.
palette_t *video_color_palette_internal(const video_color_model_t *model, const video_color_settings_t *settings)
{
    return video_color_palette_from_yuv(model_to_yuv_list(model), settings);
}

void video_color_set_canvas(video_canvas_t *canvas)
{
    color_canvas = canvas;
}

video_canvas_t *video_color_canvas(void) { return color_canvas; }

// Only stores the pointer, so the model has to outlive its use by the canvas. The colours change
// at the next palette update.
void video_color_set_model(video_canvas_t *canvas, const video_color_model_t *model)
{
    canvas->videoconfig.color_model = model;
}

int video_color_update_palette(video_canvas_t *canvas) { return video_color_update(canvas, true); }

int video_color_update_palette_strict(video_canvas_t *canvas) { return video_color_update(canvas, false); }
