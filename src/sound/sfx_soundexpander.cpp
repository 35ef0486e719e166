/*
 * sfx_soundexpander.cpp - the SFX Sound Expander: a YM3526 or YM3812 FM
 * chip in I/O-2, its register select at $DF40/$DFC0, data at $DF50/$DFD0
 * and status at $DF60/$DFE0. Data stores go through the sound core so that
 * they take effect at their cycle; the chip is heard only with FastSID.
 *
 * The chip exists while the sound devices are open; without it every
 * access is a no-op and reads give 255.
 */
#include "sound/sfx_soundexpander.h"

#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64io.h"
#include "sound/c64sound.h"
#include "sound/fmopl.h"
#include "sound/sound.h"

namespace {

constexpr uint32_t CHIP_CLOCK = 3579545;

int enabled;
int chip_type = 3526;

fm_opl_t *ym3526;
fm_opl_t *ym3812;

// The chip renders once per block; the second SID's channel gets the same
// samples (rendering again would play the chip at twice its speed).
int16_t block[SOUND_BUFSIZE];
int block_count;

fm_opl_t *chip(void)
{
    return chip_type == 3812 ? ym3812 : ym3526;
}

void destroy_chips(void)
{
    ym3526_shutdown(ym3526);
    ym3812_shutdown(ym3812);
    ym3526 = nullptr;
    ym3812 = nullptr;
}

int set_enabled(int value, void *)
{
    return c64_sound_expansion_set_enabled(&enabled, value,
                                           "SFX Sound Expander cannot be used with Ormix\nPlease switch SID Engine to FastSID");
}

int set_chip_type(int value, void *)
{
    if (value != 3812) {
        value = 3526;
    }
    if (value != chip_type) {
        chip_type = value;
        sound_request_reinit();
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"SFXSoundExpander", 0, RES_EVENT_STRICT, 0, &enabled, set_enabled, nullptr},
    {"SFXSoundExpanderChip", 3526, RES_EVENT_STRICT, 0, &chip_type, set_chip_type, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-sfxse", SET_RESOURCE, 0, nullptr, nullptr, "SFXSoundExpander", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Enable the SFX soundexpander cartridge"},
    {"+sfxse", SET_RESOURCE, 0, nullptr, nullptr, "SFXSoundExpander", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Disable the SFX soundexpander cartridge"},
    {"-sfxsetype", SET_RESOURCE, 1, nullptr, nullptr, "SFXSoundExpanderChip", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<type>", "Set YM chip type (3526 / 3812)"},
    CMDLINE_LIST_END
};

} // namespace

// ---- I/O side ---------------------------------------------------------------------

int sfx_soundexpander_resources_init(void)
{
    c64io_sound_expansions_t table = c64io_sound_expansions_current();
    table.sfx_soundexpander_enabled = &enabled;
    c64io_register_sound_expansions(&table);
    return resources_register_int(resources_int);
}

int sfx_soundexpander_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void sfx_soundexpander_store_register_select(uint16_t, uint8_t value)
{
    if (chip_type == 3812) {
        ym3812_write(ym3812, 0, value);
    } else {
        ym3526_write(ym3526, 0, value);
    }
}

void sfx_soundexpander_store_data(uint16_t, uint8_t value)
{
    sound_chip_store(96, value, 0);
}

uint8_t sfx_soundexpander_read_status(uint16_t)
{
    c64io_source = IO_SOURCE_SFX_SE;
    int value = sound_chip_read(96, 0);
    return value < 0 ? 255 : static_cast<uint8_t>(value);
}

uint8_t sfx_soundexpander_read_unused(uint16_t)
{
    c64io_source = IO_SOURCE_SFX_SE;
    return 255;
}

// ---- sound side -------------------------------------------------------------------

int sfx_soundexpander_sound_init(void *, int rate, int)
{
    // Whichever chip exists goes, so a change of type leaves no stale one.
    destroy_chips();
    block_count = 0;
    if (rate <= 0) {
        return 0;
    }
    if (chip_type == 3812) {
        ym3812 = ym3812_init(CHIP_CLOCK, static_cast<uint32_t>(rate));
    } else {
        ym3526 = ym3526_init(CHIP_CLOCK, static_cast<uint32_t>(rate));
    }
    return chip() != nullptr ? 1 : 0;
}

void sfx_soundexpander_sound_store(void *, uint16_t, uint8_t value)
{
    if (chip_type == 3812) {
        ym3812_write(ym3812, 1, value);
    } else {
        ym3526_write(ym3526, 1, value);
    }
}

// The status port: software finds the chip by its timer flags.
uint8_t sfx_soundexpander_sound_read(void *, uint16_t)
{
    return chip_type == 3812 ? ym3812_read(ym3812, 0) : ym3526_read(ym3526, 0);
}

void sfx_soundexpander_sound_reset(void *, uint32_t)
{
    if (chip_type == 3812) {
        ym3812_reset(ym3812);
    } else {
        ym3526_reset(ym3526);
    }
}

void sfx_soundexpander_sound_close(void *)
{
    destroy_chips();
    block_count = 0;
}

void sfx_soundexpander_sound_mix(void *state, int16_t *buffer, int count, int interleave)
{
    if (!enabled || chip() == nullptr || count <= 0) {
        return;
    }
    const bool second_channel = state != nullptr && state == sound_engine_state_of_chip(1);
    if (!second_channel || count > block_count) {
        count = count > SOUND_BUFSIZE ? SOUND_BUFSIZE : count;
        if (chip_type == 3812) {
            ym3812_update_one(ym3812, block, count);
        } else {
            ym3526_update_one(ym3526, block, count);
        }
        block_count = count;
    }
    for (int i = 0; i < count; i++) {
        buffer[i * interleave] = c64_sound_soft_mix(buffer[i * interleave], block[i]);
    }
}
