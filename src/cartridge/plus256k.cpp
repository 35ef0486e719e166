/*
 * plus256k.cpp - PLUS256K: 256 KB in four 64 KB banks in place of the
 * computer's RAM. A register at $D100 picks the bank of $0000-$0FFF, the
 * bank of $1000-$FFFF and the bank the video chip fetches from; a lock
 * bit freezes it until the next reset. $D100-$D3FF leave the VIC-II.
 */
#include "cartridge/expansions.h"

#include "cartridge/cpulines.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64mem.h"
#include "video/vicii.h"

namespace {

// Turns the two low address regions and the video fetches into offsets within one 256 KB block,
// chosen by a single register write. CPU accesses add low_base or high_base to the address, while
// point_video hands the video chip a pointer to its own bank. The shared cpulines code handles
// switching on and off, the image file and start-up through the unit record, and calls back here
// for the registers. Whatever changes video_bank must call point_video afterwards.
constexpr size_t RAM_SIZE = 0x40000;

size_t low_base;     // bank of $0000-$0FFF, as an offset into the RAM
size_t high_base;    // bank of $1000-$FFFF
int video_bank;
int locked;

// Declared early because the unit record names them, while their bodies in turn need the unit.
void reset_unit(void);
void removed(void);
void regs_save(uint8_t *out);
bool regs_ok(const uint8_t *in);
void regs_apply(const uint8_t *in);

cpulines_unit_t unit = { "PLUS256K", "PLUS256K hack installed.", "PLUS256K", RAM_SIZE, &plus256k_enabled,
                         reset_unit, removed, "PLUS256K", 4, regs_save, regs_ok, regs_apply, {}, nullptr,
                         LOG_DEFAULT, nullptr };

void point_video(void)
{
    // Before the RAM has its full size there is no bank to point at, so the video chip is left
    // alone.
    if (unit.ram.size() == RAM_SIZE) {
        vicii_set_ram_base(unit.ram.data() + static_cast<size_t>(video_bank) * 0x10000u);
    }
}

void reset_unit(void)
{
    low_base = 0;
    high_base = 0;
    video_bank = 0;
    locked = 0;
    point_video();
}

// Takes back the pointer into this unit's RAM, so the video chip doesn't go on fetching from it.
void removed(void)
{
    vicii_set_ram_base(nullptr);
}

// One byte each, with the bases reduced to bank numbers: $20000 is saved as 2.
void regs_save(uint8_t *out)
{
    out[0] = static_cast<uint8_t>(low_base >> 16);
    out[1] = static_cast<uint8_t>(high_base >> 16);
    out[2] = static_cast<uint8_t>(video_bank);
    out[3] = static_cast<uint8_t>(locked);
}

// Bank numbers above 3 would index past the RAM: 3 * $10000 + $FFFF is $3FFFF, its last byte.
bool regs_ok(const uint8_t *in)
{
    return in[0] <= 3 && in[1] <= 3 && in[2] <= 3 && in[3] <= 1;
}

// Relies on values that regs_ok accepts, and moves the video chip along with the restored bank.
void regs_apply(const uint8_t *in)
{
    low_base = static_cast<size_t>(in[0]) * 0x10000u;
    high_base = static_cast<size_t>(in[1]) * 0x10000u;
    video_bank = in[2];
    locked = in[3];
    point_video();
}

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

const resource_string_t resources_string[] = {
    { "PLUS256Kfilename", "", RES_EVENT_NO, nullptr, &unit.file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "PLUS256K", 0, RES_EVENT_SAME, 0, &plus256k_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-plus256k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS256K", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
      0, nullptr, "Enable the PLUS256K RAM expansion" },
    { "+plus256k", SET_RESOURCE, 0, nullptr, nullptr, "PLUS256K", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
      0, nullptr, "Disable the PLUS256K RAM expansion" },
    { "-plus256kimage", SET_RESOURCE, 1, nullptr, nullptr, "PLUS256Kfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of PLUS256K image" },
    CMDLINE_LIST_END
};

} // namespace

int plus256k_enabled;

cpulines_unit_t *plus256k_unit(void)
{
    return &unit;
}

int plus256k_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int plus256k_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void plus256k_init(void)
{
    cpulines_init(&unit);
}

void plus256k_reset(void)
{
    // Clears the lock as well, so programs can choose banks again.
    if (plus256k_enabled) {
        reset_unit();
    }
}

void plus256k_shutdown(void)
{
    cpulines_shutdown(&unit);
}

void plus256k_free_resources(void)
{
    cpulines_free(&unit);
}

// For $0000-$0FFF. The full address is added, so low and high regions set to the same bank form
// one plain 64 KB space.
uint8_t plus256k_low_ram_read(uint16_t addr)
{
    return unit.ram[low_base + addr];
}

void plus256k_low_ram_store(uint16_t addr, uint8_t value)
{
    // Goes through the VIC-II code because the chip may be fetching from this very bank.
    vicii_outside_ram_store(&unit.ram[low_base + addr], value);
}

uint8_t plus256k_ram_read(uint16_t addr)
{
    return unit.ram[high_base + addr];
}

void plus256k_ram_store(uint16_t addr, uint8_t value)
{
    vicii_outside_ram_store(&unit.ram[high_base + addr], value);
    // The byte is stored first, so a transfer started by the write to $FF00 finds it in RAM.
    if (addr == 0xFF00) {
        reu_dma(-1);
    }
}

// The register can't be read back, so programs must remember what they wrote.
uint8_t plus256k_register_read(uint16_t addr)
{
    (void)addr;
    return 0xFF;
}

// Bits 0-1 pick the low bank, 2-3 the video bank, 4 the lock and 6-7 the high bank. $9D gives low
// bank 1, video bank 3, high bank 2 and sets the lock, which takes effect after this write's own
// banks.
void plus256k_register_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    if (locked) {
        return;
    }
    low_base = static_cast<size_t>(value & 3) * 0x10000u;
    high_base = static_cast<size_t>((value >> 6) & 3) * 0x10000u;
    locked = (value >> 4) & 1;
    const int video = (value >> 2) & 3;
    if (video != video_bank) {
        video_bank = video;
        point_video();
    }
}

// $D2xx reads as $D2 and $D3xx as $D3.
uint8_t plus256k_mirror_read(uint16_t addr)
{
    return static_cast<uint8_t>(addr >> 8);
}

void plus256k_mirror_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}
