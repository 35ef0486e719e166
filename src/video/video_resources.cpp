/*
 * video_resources.cpp - the colour settings and the chip-named display
 * settings and options.
 *
 * The colour settings feed palette generation. The chip-named settings
 * ("VICIIDoubleSize", ...) are built from the chip's name prefix and exist
 * as the chip's capability record allows; their values live in the canvas's
 * render configuration. Only the colour and palette settings change the
 * picture: nothing renders doubled, scaled or blurred pixels.
 */
#include "video/video.h"

#include <algorithm>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "frontend/gp2x_canvas.h"
#include "video/video_color.h"
#include "video/video_internal.h"

namespace {

// --- Colour settings ---

video_color_settings_t color_settings;
int pal_scanlineshade;           // stored only: nothing shades scan lines
// This value and the two below are kept outside color_settings, so palette generation does not see
// them.
int pal_blur;
int pal_oddline_phase;
int pal_oddline_offset;

// The lower bound is fixed at 0, and std::clamp requires that high is not below it.
int clamp(int value, int high) { return std::clamp(value, 0, high); }

// A value out of range is pulled to the nearest limit, not refused: 2500 with a limit of 2000 is
// stored as 2000. The store has to come before the update, because the generator reads
// color_settings through video_color_settings().
int set_clamped(int *var, int value, int high)
{
    *var = clamp(value, high);
    return video_color_update_palette(video_color_canvas());
}

int set_color_saturation(int v, void *) { return set_clamped(&color_settings.saturation, v, 2000); }
int set_color_contrast(int v, void *) { return set_clamped(&color_settings.contrast, v, 2000); }
// The middle of the range, 1000, means no offset; 0 and 2000 darken and lighten by 128 steps
// before contrast is applied.
int set_color_brightness(int v, void *) { return set_clamped(&color_settings.brightness, v, 2000); }
// The value is an exponent in thousandths: below 1000 the middle tones get lighter, above 1000
// they get darker.
int set_color_gamma(int v, void *) { return set_clamped(&color_settings.gamma, v, 2000); }
int set_color_tint(int v, void *) { return set_clamped(&color_settings.tint, v, 2000); }
int set_pal_scanlineshade(int v, void *) { return set_clamped(&pal_scanlineshade, v, 1000); }
int set_pal_blur(int v, void *) { return set_clamped(&pal_blur, v, 1000); }
int set_pal_oddline_phase(int v, void *) { return set_clamped(&pal_oddline_phase, v, 2000); }
int set_pal_oddline_offset(int v, void *) { return set_clamped(&pal_oddline_offset, v, 2000); }

// The value is stored unclamped, since the generator only tests it against zero. Switching it
// takes a 16-colour model from 16 palette entries to 256 or back, and when the update fails the
// old value returns, so the setting still agrees with the installed palette.
int set_pal_emulation(int v, void *)
{
    const int old = color_settings.pal_emulation;
    color_settings.pal_emulation = v;
    if (video_color_update_palette(video_color_canvas()) < 0) {
        color_settings.pal_emulation = old;
        return -1;
    }
    return 0;
}

// The setters here ignore their parameter and work on the canvas remembered by
// video_color_set_canvas, hence the null in the last column. The default gamma of 880 gives the
// exponent 0.88, while the other four colour defaults are neutral.
const resource_int_t color_resources[] = {
    {"ColorSaturation", 1000, RES_EVENT_NO, 0, &color_settings.saturation, set_color_saturation, nullptr},
    {"ColorContrast", 1000, RES_EVENT_NO, 0, &color_settings.contrast, set_color_contrast, nullptr},
    {"ColorBrightness", 1000, RES_EVENT_NO, 0, &color_settings.brightness, set_color_brightness, nullptr},
    {"ColorGamma", 880, RES_EVENT_NO, 0, &color_settings.gamma, set_color_gamma, nullptr},
    {"ColorTint", 1000, RES_EVENT_NO, 0, &color_settings.tint, set_color_tint, nullptr},
    {"PALEmulation", 0, RES_EVENT_NO, 0, &color_settings.pal_emulation, set_pal_emulation, nullptr},
    {"PALScanLineShade", 667, RES_EVENT_NO, 0, &pal_scanlineshade, set_pal_scanlineshade, nullptr},
    {"PALBlur", 500, RES_EVENT_NO, 0, &pal_blur, set_pal_blur, nullptr},
    {"PALOddLinePhase", 1250, RES_EVENT_NO, 0, &pal_oddline_phase, set_pal_oddline_phase, nullptr},
    {"PALOddLineOffset", 750, RES_EVENT_NO, 0, &pal_oddline_offset, set_pal_oddline_offset, nullptr},
    RESOURCE_INT_LIST_END
};

// --- Chip-named settings ---

int hwscale_possible;
int double_buffer;               // stored only

// The parameter is the canvas given at registration in video_chip_resources_init, so a chip-named
// setter acts on its own chip's canvas and not on the remembered one.
video_canvas_t *canvas_of(void *param) { return static_cast<video_canvas_t *>(param); }

int set_double_scan(int v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    canvas->videoconfig.doublescan = v;
    // Before the canvas is initialized there is nothing to redraw, so the value is only stored.
    if (canvas->initialized) {
        video_canvas_refresh_all(canvas);
    }
    return 0;
}

int set_scale2x(int v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    canvas->videoconfig.scale2x = v;
    if (canvas->initialized) {
        video_canvas_refresh_all(canvas);
    }
    return 0;
}

int set_hwscale(int v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    // Only a change from off to on is turned down. The old value stays and 0 is returned, so the
    // caller sees success. Switching off, or setting it again while it is on, passes whatever
    // hwscale_possible says.
    if (v && !canvas->videoconfig.hwscale && !hwscale_possible) {
        log_message(LOG_DEFAULT, "HW scale not available, forcing to disabled");
        return 0;
    }
    canvas->videoconfig.hwscale = v;
    if (canvas->initialized) {
        video_viewport_resize(canvas);
        video_color_update_palette(canvas);
    }
    return 0;
}

// Affects later attempts to switch scaling on; a scale mode that is already on stays as it is.
int set_hwscale_possible(int v, void *)
{
    hwscale_possible = v;
    return 0;
}

// Takes the size factors and render mode from the chip's capability record, so cfg->cap must be
// set before this setter can run.
int set_double_size(int v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    video_render_config_t *cfg = &canvas->videoconfig;
    const video_chip_cap_t *cap = cfg->cap;
    const int sizex = v ? cap->double_mode_sizex : cap->single_mode_sizex;
    const int sizey = v ? cap->double_mode_sizey : cap->single_mode_sizey;
    cfg->rendermode = v ? cap->double_mode_rmode : cap->single_mode_rmode;
    const unsigned int cw = canvas->draw_buffer.canvas_width;
    const unsigned int ch = canvas->draw_buffer.canvas_height;
    // A limit of 0 means no limit. With a limit set, a canvas whose width is still 0 is not
    // doubled. For a factor of 2 and a limit of 400, a width of 384 is doubled and one of 720 is
    // not. The height follows the same rule on its own, so one axis can double without the other.
    const int dsx = sizex > 1 && (cap->dsize_limit_width == 0 || (cw != 0 && cw <= cap->dsize_limit_width));
    const int dsy = sizey > 1 && (cap->dsize_limit_height == 0 || (ch != 0 && ch <= cap->dsize_limit_height));
    // Compared before the new values are stored, or no change would ever be seen. The two axis
    // flags are part of the test because they can change with the canvas size while v stays the
    // same.
    const bool changed = cfg->doublesize != v || cfg->doublesizex != dsx || cfg->doublesizey != dsy;
    cfg->doublesizex = dsx;
    cfg->doublesizey = dsy;
    cfg->doublesize = v;
    if (changed && canvas->initialized && canvas->viewport.update_canvas > 0) {
        video_viewport_resize(canvas);
    }
    return 0;
}

// A palette file that cannot be loaded is refused here and the previous
// name stays, so a bad name never reaches the settings file.
int set_palette_file_name(const char *v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    char **name = &canvas->videoconfig.external_palette_name;
    // A private copy is needed, because the next call changes the string that the canvas holds.
    char *old = *name ? lib_strdup(*name) : nullptr;
    util_string_set(name, v);
    // The update reads the name from the canvas, so the new one must already be in place. The file
    // is opened only while external_palette is on; otherwise this rebuilds the internal palette.
    int result = video_color_update_palette_strict(canvas);
    if (result < 0) {
        util_string_set(name, old);
    }
    lib_free(old);
    return result;
}

// Switching on loads the file named by the canvas, which may be the first time that name is tried.
// The strict update reports a failed load instead of falling back, and the old value is then
// restored, so the setting does not claim a palette that is not shown.
int set_external_palette(int v, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    const int old = canvas->videoconfig.external_palette;
    canvas->videoconfig.external_palette = v;
    if (video_color_update_palette_strict(canvas) < 0) {
        canvas->videoconfig.external_palette = old;
        return -1;
    }
    return 0;
}

int set_double_buffer(int v, void *)
{
    double_buffer = v;
    return 0;
}

// Registers the one-row table prefix + suffix (suffix alone when prefix is NULL).
int register_int(const char *prefix, const char *suffix, int factory, int *var, resource_set_func_int_t setter,
                 void *param)
{
    // Both branches allocate, so the one lib_free below fits either case.
    char *name = prefix ? util_concat(prefix, suffix, nullptr) : lib_strdup(suffix);
    const resource_int_t table[] = {
        {name, factory, RES_EVENT_NO, 0, var, setter, param},
        RESOURCE_INT_LIST_END
    };
    // The name and the table last only until this function returns, so registration must be
    // finished with both pointers by then. var and param are different: they have to live as long
    // as the setting.
    int result = resources_register_int(table);
    lib_free(name);
    return result;
}

// Unlike register_int this has no branch for a null prefix, so the caller must pass a string.
int register_string(const char *prefix, const char *suffix, const char *factory, char **var,
                    resource_set_func_string_t setter, void *param)
{
    char *name = util_concat(prefix, suffix, nullptr);
    const resource_string_t table[] = {
        {name, factory, RES_EVENT_NO, nullptr, var, setter, param},
        RESOURCE_STRING_LIST_END
    };
    int result = resources_register_string(table);
    lib_free(name);
    return result;
}

// --- Chip-named options ---

struct chip_option {
    // Sign, chip name and suffix are joined into the option: for a chip named VICII, "-", "dsize"
    // and "DoubleSize" give -VICIIdsize, which sets VICIIDoubleSize.
    const char *sign;
    const char *suffix;
    const char *setting_suffix;
    intptr_t value;
    // Nonzero when the setting's value is the word after the option; value then plays no part in
    // choosing it.
    int need_arg;
    int param_name;     // message ids
    int description;
};

constexpr chip_option dsize_options[] = {
    {"-", "dsize", "DoubleSize", 1, 0, IDCLS_UNUSED, IDCLS_ENABLE_DOUBLE_SIZE},
    {"+", "dsize", "DoubleSize", 0, 0, IDCLS_UNUSED, IDCLS_DISABLE_DOUBLE_SIZE},
};
constexpr chip_option dscan_options[] = {
    {"-", "dscan", "DoubleScan", 1, 0, IDCLS_UNUSED, IDCLS_ENABLE_DOUBLE_SCAN},
    {"+", "dscan", "DoubleScan", 0, 0, IDCLS_UNUSED, IDCLS_DISABLE_DOUBLE_SCAN},
};
constexpr chip_option hwscale_options[] = {
    {"-", "hwscale", "HwScale", 1, 0, IDCLS_UNUSED, IDCLS_ENABLE_HARDWARE_SCALING},
    {"+", "hwscale", "HwScale", 0, 0, IDCLS_UNUSED, IDCLS_DISABLE_HARDWARE_SCALING},
};
constexpr chip_option scale2x_options[] = {
    {"-", "scale2x", "Scale2x", 1, 0, IDCLS_UNUSED, IDCLS_ENABLE_SCALE2X},
    {"+", "scale2x", "Scale2x", 0, 0, IDCLS_UNUSED, IDCLS_DISABLE_SCALE2X},
};
// Both options start with a minus and write the same setting, one with 0 and the other with 1, so
// there is no plus form.
constexpr chip_option intpal_options[] = {
    {"-", "intpal", "ExternalPalette", 0, 0, IDCLS_UNUSED, IDCLS_USE_INTERNAL_CALC_PALETTE},
    {"-", "extpal", "ExternalPalette", 1, 0, IDCLS_UNUSED, IDCLS_USE_EXTERNAL_FILE_PALETTE},
};
constexpr chip_option palette_options[] = {
    {"-", "palette", "PaletteFile", 0, 1, IDCLS_P_NAME, IDCLS_SPECIFY_EXTERNAL_PALETTE_NAME},
};

// The group's length is a template parameter, so the local arrays get their exact size at compile
// time and a group can grow without a change here.
template <size_t N>
int register_options(const char *chipname, const chip_option (&group)[N])
{
    // One row more than the group has, for the end marker that closes the list.
    cmdline_option_t table[N + 1];
    // Two strings per option: the even index holds the option's name, the odd one the name of the
    // setting it changes.
    char *names[2 * N];
    for (size_t i = 0; i < N; i++) {
        const chip_option &o = group[i];
        names[2 * i] = util_concat(o.sign, chipname, o.suffix, nullptr);
        names[2 * i + 1] = util_concat(chipname, o.setting_suffix, nullptr);
        table[i] = cmdline_option_t{names[2 * i], SET_RESOURCE, o.need_arg, nullptr, nullptr, names[2 * i + 1],
                                    o.value, o.need_arg ? USE_PARAM_ID : USE_PARAM_STRING, USE_DESCRIPTION_ID,
                                    o.param_name, o.description, nullptr, nullptr};
    }
    table[N] = CMDLINE_LIST_END;
    int result = cmdline_register_options(table);
    // The table rows point into these strings, so they may be freed only after the registration
    // call.
    for (char *n : names) {
        lib_free(n);
    }
    return result;
}

} // namespace

// Hands out the live structure, not a copy, so a setter's store is visible to the palette update
// that follows it.
const video_color_settings_t *video_color_settings(void) { return &color_settings; }

int video_resources_init(void) { return resources_register_int(color_resources); }

int video_port_resources_init(void) { return gp2x_video_resources_init(); }

void video_resources_shutdown(void) { gp2x_video_resources_shutdown(); }

int video_chip_resources_init(const char *chipname, video_canvas_t **canvas_ptr, const video_chip_cap_t *cap)
{
    video_canvas_t *canvas = *canvas_ptr;
    video_render_config_t *cfg = &canvas->videoconfig;
    cfg->rendermode = 0;
    cfg->doublescan = 0;
    // Set ahead of the registrations below, because set_double_size reads the capability record
    // through the canvas.
    cfg->cap = cap;
    cfg->rendermode = cap->single_mode_rmode;
    // Start values for the single-size mode; set_double_size works them out again from the canvas
    // size and its limits.
    cfg->doublesizex = cap->single_mode_sizex > 1;
    cfg->doublesizey = cap->single_mode_sizey > 1;

    if (cap->dscan_allowed &&
        register_int(chipname, "DoubleScan", 1, &cfg->doublescan, set_double_scan, canvas) < 0) {
        return -1;
    }
    if (cap->hwscale_allowed &&
        register_int(chipname, "HwScale", 0, &cfg->hwscale, set_hwscale, canvas) < 0) {
        return -1;
    }
    // Registered without the chip's name and whether or not the chip allows scaling, since the
    // variable behind it is shared.
    if (register_int(nullptr, "HwScalePossible", 0, &hwscale_possible, set_hwscale_possible, nullptr) < 0) {
        return -1;
    }
    if (cap->scale2x_allowed &&
        register_int(chipname, "Scale2x", 0, &cfg->scale2x, set_scale2x, canvas) < 0) {
        return -1;
    }
    if (cap->dsize_allowed &&
        register_int(chipname, "DoubleSize", cap->dsize_default, &cfg->doublesize, set_double_size, canvas) < 0) {
        return -1;
    }
    if (register_string(chipname, "PaletteFile", cap->external_palette_name, &cfg->external_palette_name,
                        set_palette_file_name, canvas) < 0) {
        return -1;
    }
    if (cap->internal_palette_allowed) {
        if (register_int(chipname, "ExternalPalette", 0, &cfg->external_palette, set_external_palette, canvas) < 0) {
            return -1;
        }
    } else {
        // A chip without an internal palette gets no setting to switch with, so the palette file
        // is fixed as its source.
        cfg->external_palette = 1;
    }
    if (cap->double_buffering_allowed &&
        register_int(chipname, "DoubleBuffer", 0, &double_buffer, set_double_buffer, nullptr) < 0) {
        return -1;
    }
    return 0;
}

void video_chip_resources_shutdown(video_canvas_t *canvas)
{
    if (canvas == nullptr) {
        return;
    }
    lib_free(canvas->videoconfig.external_palette_name);
    // Cleared so that no freed pointer stays behind; palette loading treats a null name as having
    // no file.
    canvas->videoconfig.external_palette_name = nullptr;
}

// Tests the same capability flags as video_chip_resources_init, so an option is offered only where
// its setting exists. Both calls need the same chip name, because options find their settings by
// name. The palette option has no condition, just as PaletteFile is registered for every chip.
int video_chip_cmdline_options_init(const char *chipname, const video_chip_cap_t *cap)
{
    if (cap->dsize_allowed && register_options(chipname, dsize_options) < 0) {
        return -1;
    }
    if (cap->dscan_allowed && register_options(chipname, dscan_options) < 0) {
        return -1;
    }
    if (cap->hwscale_allowed && register_options(chipname, hwscale_options) < 0) {
        return -1;
    }
    if (cap->scale2x_allowed && register_options(chipname, scale2x_options) < 0) {
        return -1;
    }
    if (cap->internal_palette_allowed && register_options(chipname, intpal_options) < 0) {
        return -1;
    }
    return register_options(chipname, palette_options) < 0 ? -1 : 0;
}
