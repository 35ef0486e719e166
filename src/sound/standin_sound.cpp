/*
 * standin_sound.cpp - Sound emulation: stand-in until the sound core is built.
 *
 * The sound and SID settings the tune player forces exist and store what
 * they are given; the SID's registers read back what was written; nothing
 * is heard and the frame flush reports no delay.
 */
#include <cstdint>

#include "core/resources.h"
#include "sound/digimax.h"
#include "sound/sfx_soundexpander.h"
#include "sound/sfx_soundsampler.h"
#include "sound/sid.h"
#include "sound/sound.h"

const char *const sid_model_names[SID_MODEL_NAMES_COUNT] = {
    "6581", "8580", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

sid_stereo_window_t sid_stereo_window = {0xDE00, 0xDE20, 0};

namespace {

int sound_enabled;
int sound_sample_rate;
int sound_speed_adjustment;
int sound_buffer_size;
int sound_suspend_time;
int sid_engine;
int sid_model;
int sid_filters;
uint8_t sid_registers[2][32];

int store_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

const resource_int_t sound_resources[] = {
    {"Sound", 1, RES_EVENT_SAME, 1, &sound_enabled, store_int, &sound_enabled},
    {"SoundSampleRate", 44100, RES_EVENT_NO, 0, &sound_sample_rate, store_int, &sound_sample_rate},
    {"SoundSpeedAdjustment", 0, RES_EVENT_NO, 0, &sound_speed_adjustment, store_int, &sound_speed_adjustment},
    {"SoundBufferSize", 100, RES_EVENT_NO, 0, &sound_buffer_size, store_int, &sound_buffer_size},
    {"SoundSuspendTime", 0, RES_EVENT_NO, 0, &sound_suspend_time, store_int, &sound_suspend_time},
    RESOURCE_INT_LIST_END
};

const resource_int_t sid_resources[] = {
    {"SidEngine", 1, RES_EVENT_STRICT, 0, &sid_engine, store_int, &sid_engine},
    {"SidModel", 0, RES_EVENT_SAME, 0, &sid_model, store_int, &sid_model},
    {"SidFilters", 1, RES_EVENT_SAME, 0, &sid_filters, store_int, &sid_filters},
    RESOURCE_INT_LIST_END
};

} // namespace

// ---- sound core ------------------------------------------------------------

int sound_resources_init(void)
{
    return resources_register_int(sound_resources);
}

void sound_resources_shutdown(void)
{
}

int sound_cmdline_options_init(void)
{
    return 0;
}

void sound_init(unsigned int, unsigned int)
{
}

void sound_close_devices(void)
{
}

double sound_flush_frame(void)
{
    return 0.0;
}

void sound_suspend(void)
{
}

void sound_set_speed(int)
{
}

void sound_set_warp(int)
{
}

void sound_set_machine_timing(unsigned int, unsigned int)
{
}

void sound_run_before_snapshot(void)
{
}

void sound_resync_after_snapshot(void)
{
}

// ---- SID -------------------------------------------------------------------

int sid_resources_init(void)
{
    return resources_register_int(sid_resources);
}

int sid_cmdline_options_init(void)
{
    return 0;
}

uint8_t sid_read_chip(uint16_t addr, int chipno)
{
    return sid_registers[chipno & 1][addr & 0x1F];
}

uint8_t sid_read(uint16_t addr)
{
    return sid_read_chip(addr, 0);
}

void sid_store(uint16_t addr, uint8_t value)
{
    int in_second = sid_stereo_window.enabled && addr >= sid_stereo_window.start && addr < sid_stereo_window.end;
    sid_registers[in_second ? 1 : 0][addr & 0x1F] = value;
}

uint8_t sid_second_read(uint16_t addr)
{
    return sid_read_chip(addr, 1);
}

void sid_second_store(uint16_t addr, uint8_t value)
{
    sid_registers[1][addr & 0x1F] = value;
}

void sid_reset(void)
{
    for (auto &chip : sid_registers) {
        for (uint8_t &r : chip) {
            r = 0;
        }
    }
}

void sid_set_machine_timing(unsigned int)
{
}

int sid_snapshot_write(struct snapshot_s *)
{
    return 0;
}

int sid_snapshot_read(struct snapshot_s *)
{
    return 0;
}

// ---- sound cartridges ------------------------------------------------------

int digimax_resources_init(void)
{
    return 0;
}

int digimax_cmdline_options_init(void)
{
    return 0;
}

uint8_t digimax_read(uint16_t)
{
    return 0;
}

void digimax_store(uint16_t, uint8_t)
{
}

void digimax_userport_store(uint16_t, uint8_t)
{
}

int sfx_soundexpander_resources_init(void)
{
    return 0;
}

int sfx_soundexpander_cmdline_options_init(void)
{
    return 0;
}

uint8_t sfx_soundexpander_read_status(uint16_t)
{
    return 0;
}

uint8_t sfx_soundexpander_read_unused(uint16_t)
{
    return 255;
}

void sfx_soundexpander_store_register_select(uint16_t, uint8_t)
{
}

void sfx_soundexpander_store_data(uint16_t, uint8_t)
{
}

int sfx_soundsampler_resources_init(void)
{
    return 0;
}

int sfx_soundsampler_cmdline_options_init(void)
{
    return 0;
}

void sfx_soundsampler_store(uint16_t, uint8_t)
{
}
