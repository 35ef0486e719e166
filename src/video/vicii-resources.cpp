/*
 * vicii-resources.cpp - the VIC-II's settings and command-line options:
 * border mode, the two collision checks and the luminance model, plus the
 * chip's capability record that decides its display settings.
 */
#include <cstring>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/translate.h"
#include "frontend/gp2x_canvas.h"
#include "machine/c64timing.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"
#include "video/video_color.h"

// Keeps the VIC-II's user settings in one shared struct and connects them to the resource and
// command-line systems. Setters store a value and pass its effect on: a new border mode changes
// the machine timing, a new luminance choice rebuilds the canvas palette, and the collision flags
// are just stored. vicii_resources_init fills the capability record and has to run before
// vicii_cmdline_options_init, because both hand that same record to the raster chip code.
vicii_resources_t vicii_resources;

namespace {

// Static storage keeps the pointer stored in vicii.video_chip_cap valid for the whole run.
video_chip_cap_t video_chip_cap;

// The machine's timing change with the border mode in bits 12-13.
void change_machine_timing(int border_mode)
{
    int standard = MACHINE_SYNC_PAL;
    // If the standard cannot be read, PAL serves as the base for the border bits.
    if (resources_get_int("MachineVideoStandard", &standard) < 0) {
        standard = MACHINE_SYNC_PAL;
    }
    // The shift keeps the mode out of the low 12 bits: mode 1 becomes 0x1000 and mode 2 becomes
    // 0x2000, while mode 0 leaves the standard as it is.
    c64_change_timing(standard ^ (border_mode << 12));
}

// An out-of-range value is refused before anything is stored. Setting the current value again
// succeeds without another timing change.
int set_border_mode(int value, void *)
{
    // Only the three modes exist; anything else would index past the
    // border tables.
    if (value < 0 || value > 2) {
        return -1;
    }
    if (vicii_resources.border_mode != value) {
        vicii_resources.border_mode = value;
        change_machine_timing(value);
    }
    return 0;
}

int set_sprite_sprite_collisions_enabled(int value, void *)
{
    vicii_resources.check_ss_collisions = value;
    return 0;
}

int set_sprite_background_collisions_enabled(int value, void *)
{
    vicii_resources.check_sb_collisions = value;
    return 0;
}

// The flag is stored first because vicii_update_palette picks the colour model from it. With no
// canvas yet this still returns 0.
int set_new_luminances(int value, void *)
{
    vicii_resources.new_luminances = value;
    return vicii_update_palette(vicii.raster.canvas);
}

// Each row ties a resource name to a field of vicii_resources and to the setter that writes that
// same field.
const resource_int_t resources_int[] = {
    {"VICIIBorderMode", 0, RES_EVENT_SAME, 0, &vicii_resources.border_mode, set_border_mode, nullptr},
    {"VICIICheckSsColl", 1, RES_EVENT_SAME, 0, &vicii_resources.check_ss_collisions,
     set_sprite_sprite_collisions_enabled, nullptr},
    {"VICIICheckSbColl", 1, RES_EVENT_SAME, 0, &vicii_resources.check_sb_collisions,
     set_sprite_background_collisions_enabled, nullptr},
    {"VICIINewLuminances", 1, RES_EVENT_NO, 0, &vicii_resources.new_luminances, set_new_luminances, nullptr},
    RESOURCE_INT_LIST_END
};

// Writes the mode directly instead of going through set_border_mode, so the timing call is made
// even when the mode stays the same. A null argument or a word not listed here selects mode 0.
int border_mode_option(const char *arg, void *)
{
    int mode = 0;
    if (arg != nullptr && (std::strcmp(arg, "1") == 0 || std::strcmp(arg, "full") == 0)) {
        mode = 1;
    } else if (arg != nullptr && (std::strcmp(arg, "2") == 0 || std::strcmp(arg, "debug") == 0)) {
        mode = 2;
    }
    vicii_resources.border_mode = mode;
    change_machine_timing(mode);
    return 0;
}

// The border option calls a function because it accepts words as well as numbers. The others set a
// resource by name, with "-" storing 1 and "+" storing 0.
const cmdline_option_t cmdline_options[] = {
    {"-VICIIborders", CALL_FUNCTION, 1, border_mode_option, nullptr, nullptr, 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_MODE, IDCLS_SET_BORDER_MODE, nullptr, nullptr},
    {"-VICIIchecksb", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSbColl", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_SPRITE_BACKGROUND, nullptr, nullptr},
    {"+VICIIchecksb", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSbColl", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_SPRITE_BACKGROUND, nullptr, nullptr},
    {"-VICIIcheckss", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSsColl", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_SPRITE_SPRITE, nullptr, nullptr},
    {"+VICIIcheckss", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSsColl", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_SPRITE_SPRITE, nullptr, nullptr},
    {"-newluminance", SET_RESOURCE, 0, nullptr, nullptr, "VICIINewLuminances", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_NEW_LUMINANCES, nullptr, nullptr},
    {"+newluminance", SET_RESOURCE, 0, nullptr, nullptr, "VICIINewLuminances", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_OLD_LUMINANCES, nullptr, nullptr},
    CMDLINE_LIST_END
};

} // namespace

int vicii_update_palette(video_canvas_t *canvas)
{
    if (canvas == nullptr) {
        return 0;   // no canvas yet: its palette is built when it exists
    }
    video_color_set_model(canvas, vicii_resources.new_luminances ? &vicii_color_model_new : &vicii_color_model_old);
    return video_color_update_palette(canvas);
}

int vicii_resources_init(void)
{
    // Clearing the record first leaves zero in fields that are not assigned below.
    video_chip_cap = video_chip_cap_t{};
    video_chip_cap.dsize_allowed = 1;
    video_chip_cap.dsize_default = 0;
    video_chip_cap.dsize_limit_width = 0;
    video_chip_cap.dsize_limit_height = 0;
    video_chip_cap.dscan_allowed = 1;
    video_chip_cap.hwscale_allowed = 1;
    video_chip_cap.scale2x_allowed = 1;
    video_chip_cap.internal_palette_allowed = 1;
    video_chip_cap.palemulation_allowed = 1;
    video_chip_cap.double_buffering_allowed = 0;
    video_chip_cap.external_palette_name = "default";
    video_chip_cap.single_mode_sizex = 1;
    video_chip_cap.single_mode_sizey = 1;
    video_chip_cap.single_mode_rmode = 1;
    video_chip_cap.double_mode_sizex = 2;
    video_chip_cap.double_mode_sizey = 2;
    video_chip_cap.double_mode_rmode = 2;
    gp2x_video_fullscreen_capability(&video_chip_cap.fullscreen);
    vicii.video_chip_cap = &video_chip_cap;

    if (raster_chip_resources_init("VICII", &vicii.raster, &video_chip_cap) < 0) {
        return -1;
    }
    // Registered last, so these settings are not added when the raster part fails.
    return resources_register_int(resources_int);
}

int vicii_cmdline_options_init(void)
{
    if (raster_chip_cmdline_options_init("VICII", &video_chip_cap) < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}
