/*
 * digimax.cpp - DigiMAX: four 8-bit DACs on the expansion port (at
 * "DIGIMAXbase" in I/O-1 or I/O-2) or on the user port ($DD00: CIA2's
 * port B feeds DAC 2 through its data direction mask). The DAC bytes are
 * heard only with FastSID.
 */
#include "sound/digimax.h"

#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64io.h"
#include "sound/c64sound.h"
#include "sound/sound.h"

namespace {

constexpr int USERPORT_BASE = 0xDD00;

int enabled;
int base = 0xDE00;

uint8_t dac[4];         // sound side
uint8_t regs[4];        // as the I/O side keeps them
uint8_t userport_pa, userport_ddra, userport_ddrb;

int set_enabled(int value, void *)
{
    return c64_sound_expansion_set_enabled(&enabled, value,
                                           "Digimax cannot be used with Ormix\nPlease switch SID Engine to FastSID");
}

int set_base(int value, void *)
{
    if (value != USERPORT_BASE && (value < 0xDE00 || value > 0xDFE0 || (value & 0x1F) != 0)) {
        return -1;
    }
    base = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"DIGIMAX", 0, RES_EVENT_STRICT, 0, &enabled, set_enabled, nullptr},
    {"DIGIMAXbase", 0xDE00, RES_EVENT_NO, 0, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-digimax", SET_RESOURCE, 0, nullptr, nullptr, "DIGIMAX", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Enable the digimax cartridge"},
    {"+digimax", SET_RESOURCE, 0, nullptr, nullptr, "DIGIMAX", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Disable the digimax cartridge"},
    {"-digimaxbase", SET_RESOURCE, 1, nullptr, nullptr, "DIGIMAXbase", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
     0, 0, "<base address>", "Base address of the digimax cartridge"},
    CMDLINE_LIST_END
};

} // namespace

// ---- I/O side ---------------------------------------------------------------------

int digimax_resources_init(void)
{
    c64io_sound_expansions_t table = c64io_sound_expansions_current();
    table.digimax_enabled = &enabled;
    table.digimax_address = &base;
    c64io_register_sound_expansions(&table);
    return resources_register_int(resources_int);
}

int digimax_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void digimax_store(uint16_t addr, uint8_t value)
{
    regs[addr & 3] = value;
    sound_chip_store(static_cast<uint16_t>(32 + (addr & 3)), value, 0);
}

uint8_t digimax_read(uint16_t addr)
{
    c64io_source = IO_SOURCE_DIGIMAX;
    int value = sound_chip_read(static_cast<uint16_t>(32 + (addr & 3)), 0);
    // Without sound the kept byte is the answer the sound side would give.
    return value < 0 ? regs[addr & 3] : static_cast<uint8_t>(value);
}

void digimax_userport_store(uint16_t addr, uint8_t value)
{
    // CIA2's registers repeat every 16 bytes; a mirror reaches the port too.
    switch (addr & 15) {
    case 0:
        userport_pa = value;
        break;
    case 1:
        if (enabled && base == USERPORT_BASE) {
            digimax_store(2, static_cast<uint8_t>(value & userport_ddrb));
        }
        break;
    case 2:
        userport_ddra = value;
        break;
    case 3:
        userport_ddrb = value;
        break;
    default:
        break;
    }
}

// ---- sound side -------------------------------------------------------------------

int digimax_sound_init(void *, int, int)
{
    dac[0] = dac[1] = dac[2] = dac[3] = 0;
    return 1;
}

void digimax_sound_store(void *, uint16_t reg, uint8_t value)
{
    dac[reg & 3] = value;
}

uint8_t digimax_sound_read(void *, uint16_t reg)
{
    return regs[reg & 3];
}

void digimax_sound_reset(void *, uint32_t)
{
    for (int i = 0; i < 4; i++) {
        dac[i] = 0;
        regs[i] = 0;
    }
    userport_pa = userport_ddra = userport_ddrb = 0;
}

void digimax_sound_mix(void *, int16_t *buffer, int count, int interleave)
{
    if (!enabled) {
        return;
    }
    c64_sound_soft_mix_block(buffer, count, interleave, (dac[0] + dac[1] + dac[2] + dac[3]) * 64);
}
