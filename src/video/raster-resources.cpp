/*
 * raster-resources.cpp - the chip-named video-cache setting and its
 * options, and the hand-over to the chip's other video settings.
 *
 * The names are built from the chip's name ("VICII" gives
 * "VICIIVideoCache", "-VICIIvcache" and "+VICIIvcache").
 */
#include "video/raster.h"

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

// The factory value: let the machine choose.
constexpr int video_cache_automatic = 99;

} // namespace

int raster_video_cache_set(int value, void *param)
{
    auto *record = static_cast<raster_resource_chip_t *>(param);
    if (value == video_cache_automatic) {
        // Only a machine of a kind this system never emulates runs without it.
        record->video_cache_enabled = 1;
    } else if (value >= 0) {
        record->video_cache_enabled = value;
    }
    if (record->raster != nullptr) {
        raster_enable_cache(record->raster, record->video_cache_enabled);
    }
    return 0;
}

int raster_chip_resources_init(const char *chip_name, raster_t *raster, const video_chip_cap_t *cap)
{
    auto *record = static_cast<raster_resource_chip_t *>(lib_malloc(sizeof(raster_resource_chip_t)));
    record->raster = raster;
    raster->cache_setting = record;

    char *name = util_concat(chip_name, "VideoCache", nullptr);
    const resource_int_t table[] = {
        {name, video_cache_automatic, RES_EVENT_NO, 0, &record->video_cache_enabled, raster_video_cache_set,
         record},
        RESOURCE_INT_LIST_END
    };
    const int result = resources_register_int(table);
    lib_free(name);
    if (result < 0) {
        return -1;
    }
    raster->canvas = video_canvas_new();
    return video_chip_resources_init(chip_name, &raster->canvas, cap) < 0 ? -1 : 0;
}

int raster_chip_cmdline_options_init(const char *chip_name, const video_chip_cap_t *cap)
{
    char *enable = util_concat("-", chip_name, "vcache", nullptr);
    char *disable = util_concat("+", chip_name, "vcache", nullptr);
    char *setting = util_concat(chip_name, "VideoCache", nullptr);
    const cmdline_option_t options[] = {
        {enable, SET_RESOURCE, 0, nullptr, nullptr, setting, 1, USE_PARAM_STRING, USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_VIDEO_CACHE,
         nullptr, nullptr},
        {disable, SET_RESOURCE, 0, nullptr, nullptr, setting, 0, USE_PARAM_STRING, USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_VIDEO_CACHE,
         nullptr, nullptr},
        CMDLINE_LIST_END
    };
    const int result = cmdline_register_options(options);
    lib_free(enable);
    lib_free(disable);
    lib_free(setting);
    if (result < 0) {
        return -1;
    }
    return video_chip_cmdline_options_init(chip_name, cap) < 0 ? -1 : 0;
}
