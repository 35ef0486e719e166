/*
 * plus60k.cpp - PLUS60K: a second 60 KB of RAM over $1000-$FFFF, switched
 * in by bit 7 of a register at $D100 (or $D040, where $D000-$D03F stay
 * the VIC-II's). The register's page and the VIC-II pages it takes over
 * read as their page number. The video chip keeps fetching from the
 * computer's RAM.
 */
#include "cartridge/expansions.h"

#include "cartridge/cpulines.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64mem.h"
#include "video/vicii.h"

namespace {

// Sends each access at $1000-$FFFF either to a separate 60 KB block or to the computer's RAM,
// depending on one bank flag. A register write changes only that flag, so every RAM access
// function here tests it anew. The video variants hand bank 0 stores to the VIC-II code and keep
// bank 1 stores to themselves. Switching on and off, the image file and start-up go through the
// shared cpulines code, which uses the unit record and its register callbacks.
constexpr size_t RAM_SIZE = 0xF000;

int bank;   // 1: the expansion's RAM

void reset_unit(void)
{
    bank = 0;
}

// The flag is the whole register state, so one byte holds it.
void regs_save(uint8_t *out)
{
    out[0] = static_cast<uint8_t>(bank);
}

// The flag is only ever 0 or 1; other values are refused before they can be applied.
bool regs_ok(const uint8_t *in)
{
    return in[0] <= 1;
}

void regs_apply(const uint8_t *in)
{
    bank = in[0];
}

// The null entry stands where a removal callback could go: the video chip was never pointed at
// this RAM, so there is nothing to take back.
cpulines_unit_t unit = { "PLUS60K", "PLUS60K expansion installed.", "PLUS60", RAM_SIZE, &plus60k_enabled,
                         reset_unit, nullptr, "PLUS60K", 1, regs_save, regs_ok, regs_apply, {}, nullptr,
                         LOG_DEFAULT, nullptr };

int set_enabled(int value, void *param)
{
    (void)param;
    return cpulines_set_enabled(&unit, value);
}

int set_file_name(const char *value, void *param)
{
    (void)param;
    return cpulines_set_file_name(&unit, value);
}

// Only the two known bases are accepted, and an unknown one leaves the old base in place. Setting
// the current base again does nothing, which avoids a needless reinstall.
int set_base(int value, void *param)
{
    (void)param;
    if (value == plus60k_base) {
        return 0;
    }
    if (value != 0xD100 && value != 0xD040) {
        log_error(unit.log, "Unknown PLUS60K base address $%X.", static_cast<unsigned int>(value));
        return -1;
    }
    // Set before the reinstall, so that the new base is the one in force while it runs.
    plus60k_base = value;
    return cpulines_reinstall(&unit);
}

const resource_string_t resources_string[] = {
    { "PLUS60Kfilename", "", RES_EVENT_NO, nullptr, &unit.file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "PLUS60K", 0, RES_EVENT_STRICT, 0, &plus60k_enabled, set_enabled, nullptr },
    { "PLUS60Kbase", 0xD100, RES_EVENT_NO, 0, &plus60k_base, set_base, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-plus60k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS60K", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the PLUS60K RAM expansion" },
    { "+plus60k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS60K", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the PLUS60K RAM expansion" },
    { "-plus60kbase", SET_RESOURCE, 1, nullptr, nullptr, "PLUS60Kbase", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<base address>", "Base address of the PLUS60K expansion" },
    { "-plus60kimage", SET_RESOURCE, 1, nullptr, nullptr, "PLUS60Kfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of PLUS60K image" },
    CMDLINE_LIST_END
};

// Needs an address of $1000 or more, as there is no RAM here for the pages below: $1000 is byte 0
// and $FFFF is byte $EFFF, the last one.
inline uint8_t &cell(uint16_t addr)
{
    return unit.ram[addr - 0x1000u];
}

} // namespace

int plus60k_enabled;
int plus60k_base = 0xD100;

cpulines_unit_t *plus60k_unit(void)
{
    return &unit;
}

int plus60k_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int plus60k_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void plus60k_init(void)
{
    cpulines_init(&unit);
}

// Needs no check for being enabled, because clearing the flag touches neither RAM nor the video
// chip.
void plus60k_reset(void)
{
    bank = 0;
}

void plus60k_shutdown(void)
{
    cpulines_shutdown(&unit);
}

void plus60k_free_resources(void)
{
    cpulines_free(&unit);
}

// The plain path, also used by cartridge code that reaches the RAM under its ROM.
uint8_t plus60k_ram_read(uint16_t addr)
{
    return bank ? cell(addr) : c64mem_ram_read(addr);
}

void plus60k_ram_store(uint16_t addr, uint8_t value)
{
    if (bank) {
        cell(addr) = value;
    } else {
        c64mem_ram_store(addr, value);
    }
}

// The video chip sees only the computer's RAM: in bank 1 it has nothing
// to catch up on.
void plus60k_vicii_ram_store(uint16_t addr, uint8_t value)
{
    if (bank) {
        cell(addr) = value;
    } else {
        vicii_ram_store(addr, value);
    }
}

// Differs from the general video store only in the VIC-II function used for bank 0, as does the
// $3F variant below; a change to the bank 1 path belongs in all three.
void plus60k_vicii_ram_store_page_39(uint16_t addr, uint8_t value)
{
    if (bank) {
        cell(addr) = value;
    } else {
        vicii_ram_store_page_39(addr, value);
    }
}

void plus60k_vicii_ram_store_page_3f(uint16_t addr, uint8_t value)
{
    if (bank) {
        cell(addr) = value;
    } else {
        vicii_ram_store_page_3f(addr, value);
    }
}

// Bank 1 skips the computer's own store function, so the REU has to be started here, after the
// byte is in place.
void plus60k_ram_store_page_ff(uint16_t addr, uint8_t value)
{
    if (!bank) {
        c64mem_ram_store_page_ff(addr, value);    // triggers the REU itself
        return;
    }
    cell(addr) = value;
    if (addr == 0xFF00) {
        reu_dma(-1);
    }
}

// The bank can't be read back from the register.
uint8_t plus60k_register_read(uint16_t addr)
{
    (void)addr;
    return 0xFF;
}

void plus60k_register_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // Only bit 7 counts: $80 and $FF both select the expansion, $7F the computer's RAM.
    bank = (value >> 7) & 1;
}

uint8_t plus60k_mirror_read(uint16_t addr)
{
    return static_cast<uint8_t>(addr >> 8);
}

// Writes to the pages taken from the VIC-II are dropped and don't reach the register.
void plus60k_mirror_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

// Base $D040: $D000-$D3FF in 64-byte groups, VIC-II, register, mirror, mirror.
uint8_t plus60k_d000_read(uint16_t addr)
{
    // Bits 6 and 7 of the address pick the group: $D000 gives 0, $D040 gives 1 and $D080 gives 2,
    // while $D100 is back at 0 and reaches the VIC-II again.
    switch ((addr >> 6) & 3) {
    case 0:
        return vicii_read(addr);
    case 1:
        return plus60k_register_read(addr);
    default:
        return plus60k_mirror_read(addr);
    }
}

// Uses the same groups as the read side, so both must change together; stores to the two mirror
// groups are ignored.
void plus60k_d000_store(uint16_t addr, uint8_t value)
{
    switch ((addr >> 6) & 3) {
    case 0:
        vicii_store(addr, value);
        break;
    case 1:
        plus60k_register_store(addr, value);
        break;
    default:
        break;
    }
}
