/*
 * lightpen.cpp - light-pen settings, options and the callbacks to the
 * video chip.
 *
 * The machine registers the VIC-II's beam-position clock for window 0 and
 * its light-pen latch as the trigger. The pen's buttons sit on the SID's
 * pot lines; nothing on this handheld presses them.
 */
#include "machine/lightpen.h"

#include "core/cmdline.h"
#include "core/resources.h"

int lightpen_enabled;
int lightpen_type;

namespace {

constexpr int LIGHTPEN_WINDOWS = 2;

uint32_t (*window_clock[LIGHTPEN_WINDOWS])(int x, int y);
void (*trigger)(uint32_t clk);

// The pen buttons on POTX and POTY; no host input sets them here.
int button_pot_x;
int button_pot_y;

int set_lightpen_enabled(int value, void *)
{
    lightpen_enabled = value;
    return 0;
}

int set_lightpen_type(int value, void *)
{
    if (value < 0 || value >= LIGHTPEN_NUM_TYPES) {
        return -1;
    }
    lightpen_type = value;
    return 0;
}

const resource_int_t lightpen_resources_int[] = {
    {"Lightpen", 0, RES_EVENT_SAME, 0, &lightpen_enabled, set_lightpen_enabled, nullptr},
    {"LightpenType", 0, RES_EVENT_SAME, 0, &lightpen_type, set_lightpen_type, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t lightpen_cmdline_options[] = {
    {"-lightpen", SET_RESOURCE, 0, nullptr, nullptr, "Lightpen", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Enable lightpen emulation"},
    {"+lightpen", SET_RESOURCE, 0, nullptr, nullptr, "Lightpen", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Disable lightpen emulation"},
    {"-lightpentype", SET_RESOURCE, 1, nullptr, nullptr, "LightpenType", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<type>", "Set lightpen type"},
    CMDLINE_LIST_END
};

} // namespace

int lightpen_resources_init(void)
{
    return resources_register_int(lightpen_resources_int);
}

int lightpen_cmdline_options_init(void)
{
    return cmdline_register_options(lightpen_cmdline_options);
}

void lightpen_init(void)
{
    for (auto &fn : window_clock) {
        fn = nullptr;
    }
    trigger = nullptr;
}

int lightpen_register_window(uint32_t (*fn)(int x, int y), int window)
{
    if (window < 0 || window >= LIGHTPEN_WINDOWS) {
        return -1;
    }
    window_clock[window] = fn;
    return 0;
}

void lightpen_register_trigger(void (*fn)(uint32_t clk))
{
    trigger = fn;
}

uint8_t lightpen_button_pot_x(void)
{
    return button_pot_x ? 0 : 255;
}

uint8_t lightpen_button_pot_y(void)
{
    return button_pot_y ? 0 : 255;
}
