/*
 * iecdrive.cpp - the serial-bus drive family: the DOS ROM images and their
 * settings, the per-unit idle method and RAM expansions, the drive CPU's
 * memory map of each model, and the family's chips.
 *
 * The 1541 and 1541-II run on their two VIAs; the 1570 and 1571 on the
 * same two with their CIA and the WD1770 at $2000; the 1581 on its CIA
 * and WD1770.
 */
#include "drive/iecdrive.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/iecbus.h"
#include "drive/rotation.h"
#include "drive/cia1571.h"
#include "drive/cia1581.h"
#include "drive/via1541.h"
#include "drive/wd1770.h"
#include "machine/cia.h"
#include "drive/viacore.h"

namespace {

// These values index roms, and the literal 0 to 4 in the RomsetDosName table of
// iecdrive_resources_init follow the same order, so a new entry has to be added in all those
// places together.
enum rom_id_t { ROM_1541, ROM_1541II, ROM_1570, ROM_1571, ROM_1581, ROM_COUNT };

// One DOS image as loaded, kept apart from the copy in each drive. An image shorter than the
// buffer sits at its end, so a 16 KB one starts at data + 0x4000 and its last byte is still the
// last byte of data.
struct rom_image_t {
    const char *label;
    int model;
    int min_size, max_size;
    uint8_t data[DRIVE_ROM_SIZE];
    int loaded;
    int size;                   // bytes loaded, at the end of data
    char *name;                 // "DosName..."
};

// Must stay in rom_id_t order, as load_rom and the others pick an entry by id. The two 1541 models
// take 16 KB up to 32 KB, the rest exactly 32 KB.
rom_image_t roms[ROM_COUNT] = {
    {"1541", DRIVE_TYPE_1541, 0x4000, 0x8000, {}, 0, 0, nullptr},
    {"1541-II", DRIVE_TYPE_1541II, 0x4000, 0x8000, {}, 0, 0, nullptr},
    {"1570", DRIVE_TYPE_1570, 0x8000, 0x8000, {}, 0, 0, nullptr},
    {"1571", DRIVE_TYPE_1571, 0x8000, 0x8000, {}, 0, 0, nullptr},
    {"1581", DRIVE_TYPE_1581, 0x8000, 0x8000, {}, 0, 0, nullptr},
};

// -1 means not opened yet. Both load_rom and iecdrive_init test for it, so whichever runs first
// opens the log.
log_t rom_log = -1;
// The setting is kept here per drive index, so it can be set while drive_context has no entry for
// the drive.
int idle_method[DRIVE_NUM];
int ram_expansion[DRIVE_NUM][DRIVE_RAM_EXPANSIONS];
int romset_names[ROM_COUNT];

// Plain sum of the image bytes that checksum_1541 passes without a message.
constexpr uint32_t ROM_1541_SUM = 1991711;

// Returns -1 for a model with no image of its own, among them the 1571CR; callers must test for
// that before indexing roms.
int rom_of_model(int model)
{
    switch (model) {
        case DRIVE_TYPE_1541: return ROM_1541;
        case DRIVE_TYPE_1541II: return ROM_1541II;
        case DRIVE_TYPE_1570: return ROM_1570;
        case DRIVE_TYPE_1571: return ROM_1571;
        case DRIVE_TYPE_1581: return ROM_1581;
        default: return -1;
    }
}

bool is_1541_class(int model)
{
    return model == DRIVE_TYPE_1541 || model == DRIVE_TYPE_1541II;
}

// Includes the 1571CR, which therefore gets the memory map and chip resets of the family although
// rom_of_model gives it no image and model_runs rejects it.
bool is_1571_class(int model)
{
    return model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

// Models whose chips are all here (the 1571CR has no ROM of its own here).
bool model_runs(int model)
{
    return is_1541_class(model) || model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1581;
}

// Adds up only the loaded bytes, from DRIVE_ROM_SIZE - size to the end, so the unused front of the
// buffer does not count. An unknown sum is just logged; the image stays in use.
void checksum_1541(void)
{
    const rom_image_t &rom = roms[ROM_1541];
    unsigned long sum = 0;
    for (int i = DRIVE_ROM_SIZE - rom.size; i < DRIVE_ROM_SIZE; i++) {
        sum += rom.data[i];
    }
    if (sum != ROM_1541_SUM) {
        log_warning(rom_log, "Unknown 1541 ROM image.  Sum: %lu.", sum);
    }
}

// Gives a drive its own copy of the image for its current model. The copy is what the CPU map
// points at and what set_idle_method patches, so the image in roms stays unpatched.
void copy_rom(drive_t *drive)
{
    const int id = rom_of_model(drive->type);
    // Does nothing for a model without an image or before the drive core is up.
    if (id < 0 || !drive_core_initialised()) {
        return;
    }
    const rom_image_t &rom = roms[id];
    if (is_1541_class(drive->type) && rom.size <= 0x4000) {
        // 16 KB answers at $8000 and at $C000 alike.
        memcpy(drive->rom, rom.data + 0x4000, 0x4000);
        memcpy(drive->rom + 0x4000, rom.data + 0x4000, 0x4000);
    } else {
        memcpy(drive->rom, rom.data, DRIVE_ROM_SIZE);
    }
    // Has to come after the copy, which overwrites any patch the drive's ROM held.
    drive_rom_apply_idle_patches(drive);
}

// Loads one image by its configured name and hands it to the drives that use it. Returns 0 on
// success and also while loading is not enabled, so that a name can be set early;
// iecdrive_rom_load_all then goes through all images. Returns -1 if the load fails.
int load_rom(int id)
{
    rom_image_t &rom = roms[id];
    if (!drive_core_rom_loading_enabled()) {
        return 0;
    }
    if (rom_log == -1) {
        rom_log = log_open("IECDriveROM");
    }
    const int size = sysfile_load(rom.name, rom.data, rom.min_size, rom.max_size);
    if (size < 0) {
        log_error(rom_log, "%s ROM image not found.  Hardware-level %s emulation is not available.", rom.label,
                  rom.label);
        rom.size = 0;
        return -1;
    }
    rom.loaded = 1;
    // A result of 0 is taken as a full image: the size becomes max_size, 0x8000 for each entry.
    rom.size = size > 0 ? size : rom.max_size;
    if (id == ROM_1541) {
        checksum_1541();
    }
    // Drives already set to this model get the new image at once. The type must match exactly, so
    // a new 1541 image leaves a 1541-II alone.
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr && drv->drive->type == rom.model) {
            copy_rom(drv->drive);
        }
    }
    return 0;
}

// Setter behind the DosName resources; param carries the rom_id_t value itself, cast to a pointer,
// not an address. Setting the name already held returns 0 without loading the file again.
int set_dos_name(const char *value, void *param)
{
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (roms[id].name != nullptr && value != nullptr && strcmp(roms[id].name, value) == 0) {
        return 0;
    }
    // Stored before the load because load_rom takes the file name from this field.
    util_string_set(&roms[id].name, value);
    return load_rom(id);
}

// Setter for the idle method: 0 no traps, 1 skip cycles, 2 trap idle. A value outside 0 to 2 is
// refused with -1 and changes nothing. The value reaches the drive only if its context exists, and
// its ROM only once the drive core is up as well.
int set_idle_method(int value, void *param)
{
    const int dnr = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (value < 0 || value > 2) {
        return -1;
    }
    idle_method[dnr] = value;
    drive_context_t *drv = drive_context[dnr];
    if (drv == nullptr) {
        return 0;
    }
    drive_t *drive = drv->drive;
    drive->idling_method = value;
    if (!drive_core_initialised()) {
        return 0;
    }
    if (is_1541_class(drive->type)) {
        // CPU addresses in the DOS ROM, each paired with the slot of rom_idle_saved that holds its
        // original byte. Masking with 0x7FFF turns an address into an offset in the 32 KB copy:
        // $EC9B becomes 0x6C9B.
        static constexpr uint16_t sites[5] = {0xEC9B, 0xEAE4, 0xEAE5, 0xEAE8, 0xEAE9};
        static constexpr int slots[5] = {0, 4, 5, 6, 7};
        // The original bytes go back first whatever the new value is, so changing from method 2 to
        // 0 or 1 removes the patches.
        for (int i = 0; i < 5; i++) {
            drive->rom[sites[i] & 0x7FFF] = drive->rom_idle_saved[slots[i]];
        }
        if (value == 2) {
            // 0x02 is not a documented 6502 opcode and stands at the trap address; the other four
            // sites are blanked with 0xEA, which is NOP.
            drive->rom[0xEC9B & 0x7FFF] = 0x02;
            for (int i = 1; i < 5; i++) {
                drive->rom[sites[i] & 0x7FFF] = 0xEA;
            }
        }
    }
    return 0;
}

// Setter for one 8 KB expansion block. param packs the drive index above bit 7 and the block
// number in the low byte: 0x103 is drive index 1, block 3. Any nonzero value is stored as 1.
int set_ram_expansion(int value, void *param)
{
    const intptr_t p = reinterpret_cast<intptr_t>(param);
    const int dnr = static_cast<int>(p >> 8);
    const int which = static_cast<int>(p & 0xFF);
    ram_expansion[dnr][which] = value ? 1 : 0;
    if (drive_context[dnr] != nullptr) {
        drive_context[dnr]->drive->drive_ram_enabled[which] = value ? 1 : 0;
        // The flag alone changes nothing the CPU sees; the map must be built again to lay the RAM
        // over the pages or uncover what was below it.
        iecdrive_mem_refresh(static_cast<unsigned int>(dnr));
    }
    return 0;
}

int set_romset_name(int value, void *param)
{
    romset_names[reinterpret_cast<intptr_t>(param)] = value;
    return 0;
}

// ---- memory map ------------------------------------------------------------

uint8_t read_zero_page(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[addr & 0xFF];
}

void store_zero_page(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0xFF] = value;
}

// The mask folds every mapped copy onto the same 2 KB: $0812 on a 1571 and $2012 on a 1541 both
// reach offset 0x012.
uint8_t read_ram_2k(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[addr & 0x7FF];
}

void store_ram_2k(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0x7FF] = value;
}

// For the 1581, whose 8 KB fill $0000-$1FFF without a mirror.
uint8_t read_ram_8k(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[addr & 0x1FFF];
}

void store_ram_8k(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0x1FFF] = value;
}

// The handlers in the page map are plain functions with no room for a block number, so the number
// is a template argument and each block gets its own function. The offset is the low 13 bits of
// the address: $4800 reads offset 0x0800.
template <int WHICH>
uint8_t read_expansion(drive_context_t *drv, uint16_t addr)
{
    return drv->drive->drive_ram_expand[WHICH][addr & 0x1FFF];
}

template <int WHICH>
void store_expansion(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->drive->drive_ram_expand[WHICH][addr & 0x1FFF] = value;
}

// Indexed by block number; each block needs its entry in both tables.
constexpr drive_read_func_t expansion_read[DRIVE_RAM_EXPANSIONS] = {
    read_expansion<0>, read_expansion<1>, read_expansion<2>, read_expansion<3>, read_expansion<4>};
constexpr drive_store_func_t expansion_store[DRIVE_RAM_EXPANSIONS] = {
    store_expansion<0>, store_expansion<1>, store_expansion<2>, store_expansion<3>, store_expansion<4>};

// Lays one expansion block over the pages first_page up to, but not including, end_page. The
// buffer is allocated zeroed on first use and lives until iecdrive_shutdown, even if the block is
// switched off in between.
void map_expansion(drive_context_t *drv, int which, unsigned int first_page, unsigned int end_page)
{
    drive_t *drive = drv->drive;
    // The map is built again on a cable or ROM change while the drive runs
    // on: the RAM keeps what it holds, as it does on the board.
    if (drive->drive_ram_expand[which] == nullptr) {
        drive->drive_ram_expand[which] = static_cast<uint8_t *>(lib_calloc(1, 0x2000));
    }
    // The base must point to the same byte the handlers would pick for the first page. For pages
    // from 0x48, 0x4800 & 0x1FFF gives 0x0800, so the mapping starts 2 KB into the block.
    uint8_t *base = drive->drive_ram_expand[which] + ((first_page << 8) & 0x1FFF);
    drivemem_set_pages(drv->cpud, first_page, end_page, expansion_read[which], expansion_store[which], base);
    // RAM over a chip's mirrors: the monitor sees the RAM, as the CPU does.
    drivemem_set_peek(drv->cpud, first_page, end_page, nullptr);
}

// Builds the drive CPU's map in layers, in pages of 256 bytes with the end page excluded. Later
// calls replace earlier ones, so the order matters: model RAM and chips, then zero page and ROM,
// and the expansions last, since they lie over mirrors and even over ROM.
void mem_map(drive_context_t *drv, int model)
{
    drivecpu_memory_t *mem = drv->cpud;
    uint8_t *ram = mem->drive_ram;
    if (is_1541_class(model)) {
        // The 8 KB layout of RAM and two VIAs repeats four times below $8000, so the VIA at $1800
        // also answers at $3800, $5800 and $7800.
        for (unsigned int base : {0x00u, 0x20u, 0x40u, 0x60u}) {
            drivemem_set_pages(mem, base, base + 0x08, read_ram_2k, store_ram_2k, ram);
            drivemem_set_pages(mem, base + 0x18, base + 0x1C, via1d1541_read, via1d1541_store, nullptr);
            drivemem_set_pages(mem, base + 0x1C, base + 0x20, via2d_read, via2d_store, nullptr);
            drivemem_set_peek(mem, base + 0x18, base + 0x1C, via1d1541_peek);
            drivemem_set_peek(mem, base + 0x1C, base + 0x20, via2d_peek);
        }
    } else if (is_1571_class(model)) {
        drivemem_set_pages(mem, 0x00, 0x08, read_ram_2k, store_ram_2k, ram);
        // The same 2 KB of RAM a second time, at $0800-$0FFF.
        drivemem_set_pages(mem, 0x08, 0x10, read_ram_2k, store_ram_2k, ram);
        drivemem_set_pages(mem, 0x18, 0x1C, via1d1541_read, via1d1541_store, nullptr);
        drivemem_set_pages(mem, 0x1C, 0x20, via2d_read, via2d_store, nullptr);
        drivemem_set_pages(mem, 0x20, 0x30, wd1770_read, wd1770_store, nullptr);
        drivemem_set_pages(mem, 0x40, 0x80, cia1571d_read, cia1571d_store, nullptr);
        drivemem_set_peek(mem, 0x18, 0x1C, via1d1541_peek);
        drivemem_set_peek(mem, 0x1C, 0x20, via2d_peek);
        drivemem_set_peek(mem, 0x20, 0x30, wd1770_peek);
        drivemem_set_peek(mem, 0x40, 0x80, cia1571d_peek);
    } else if (model == DRIVE_TYPE_1581) {
        drivemem_set_pages(mem, 0x00, 0x20, read_ram_8k, store_ram_8k, ram);
        drivemem_set_pages(mem, 0x40, 0x60, cia1581d_read, cia1581d_store, nullptr);
        drivemem_set_pages(mem, 0x60, 0x80, wd1770_read, wd1770_store, nullptr);
        drivemem_set_peek(mem, 0x40, 0x60, cia1581d_peek);
        drivemem_set_peek(mem, 0x60, 0x80, wd1770_peek);
    } else {
        // Any other model leaves the map as it was, without zero page or ROM.
        return;
    }
    // Replaces the RAM handlers on page 0 only; the bytes behind it are the same.
    drivemem_set_pages(mem, 0x00, 0x01, read_zero_page, store_zero_page, ram);
    drivemem_set_pages(mem, 0x80, 0x100, drivemem_read_rom, nullptr, drv->drive->rom);
    if (!drive_core_initialised()) {
        return;
    }
    const drive_t *drive = drv->drive;
    if (is_1541_class(model)) {
        // Start page of each block, in the order of ram_suffix. The last two cover $8000-$BFFF,
        // where ROM was mapped above; $C000-$FFFF stays ROM.
        static constexpr unsigned int first[DRIVE_RAM_EXPANSIONS] = {0x20, 0x40, 0x60, 0x80, 0xA0};
        for (int which = 0; which < DRIVE_RAM_EXPANSIONS; which++) {
            if (drive->drive_ram_enabled[which]) {
                map_expansion(drv, which, first[which], first[which] + 0x20);
            }
        }
    } else if (is_1571_class(model)) {
        // This family takes only blocks 1 and 2; the other flags have no effect here. Block 1
        // starts at $4800 instead of $4000, which leaves the CIA reachable at $4000-$47FF.
        if (drive->drive_ram_enabled[1]) {
            map_expansion(drv, 1, 0x48, 0x60);
        }
        if (drive->drive_ram_enabled[2]) {
            map_expansion(drv, 2, 0x60, 0x80);
        }
    }
}

// ---- settings and options -----------------------------------------------------

char res_names[DRIVE_NUM][6][32];
// Eleven names per drive: the idle option at 0, then an enable and a disable option for each block
// at 1 + 2 * which and 2 + 2 * which, so $A000 (block 4) uses 9 and 10.
char opt_names[DRIVE_NUM][11][32];

// The order sets the block numbers; ram_range, the start pages in mem_map and the resource table
// follow it.
const char *ram_suffix[DRIVE_RAM_EXPANSIONS] = {"2000", "4000", "6000", "8000", "A000"};
const char *ram_range[DRIVE_RAM_EXPANSIONS] = {"$2000-$3FFF", "$4000-$5FFF", "$6000-$7FFF", "$8000-$9FFF",
                                               "$A000-$BFFF"};
char ram_enable_help[DRIVE_RAM_EXPANSIONS][48];
char ram_disable_help[DRIVE_RAM_EXPANSIONS][48];

} // namespace

// Registers the settings of each drive, then the ROM names and the ROM set numbers. Stops with -1
// at the first failure and does not take back what was registered before it.
int iecdrive_resources_init(void)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        snprintf(res_names[dnr][0], sizeof res_names[dnr][0], "Drive%dIdleMethod", dnr + 8);
        for (int which = 0; which < DRIVE_RAM_EXPANSIONS; which++) {
            snprintf(res_names[dnr][which + 1], sizeof res_names[dnr][0], "Drive%dRAM%s", dnr + 8, ram_suffix[which]);
        }
        // Slot 0 is the idle method, default 2; slot which + 1 is block which, default off. The
        // last field is the param set_ram_expansion unpacks: dnr 2 with block 3 gives 0x203, named
        // Drive10RAM8000.
        const resource_int_t table[] = {
            {res_names[dnr][0], 2, RES_EVENT_SAME, 0, &idle_method[dnr], set_idle_method,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr))},
            {res_names[dnr][1], 0, RES_EVENT_SAME, 0, &ram_expansion[dnr][0], set_ram_expansion,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr << 8 | 0))},
            {res_names[dnr][2], 0, RES_EVENT_SAME, 0, &ram_expansion[dnr][1], set_ram_expansion,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr << 8 | 1))},
            {res_names[dnr][3], 0, RES_EVENT_SAME, 0, &ram_expansion[dnr][2], set_ram_expansion,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr << 8 | 2))},
            {res_names[dnr][4], 0, RES_EVENT_SAME, 0, &ram_expansion[dnr][3], set_ram_expansion,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr << 8 | 3))},
            {res_names[dnr][5], 0, RES_EVENT_SAME, 0, &ram_expansion[dnr][4], set_ram_expansion,
             reinterpret_cast<void *>(static_cast<intptr_t>(dnr << 8 | 4))},
            RESOURCE_INT_LIST_END};
        if (resources_register_int(table) < 0) {
            return -1;
        }
    }
    static const resource_string_t names[] = {
        {"DosName1541", "dos1541", RES_EVENT_NO, nullptr, &roms[ROM_1541].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1541)},
        {"DosName1541ii", "d1541II", RES_EVENT_NO, nullptr, &roms[ROM_1541II].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1541II)},
        {"DosName1570", "dos1570", RES_EVENT_NO, nullptr, &roms[ROM_1570].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1570)},
        {"DosName1571", "dos1571", RES_EVENT_NO, nullptr, &roms[ROM_1571].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1571)},
        {"DosName1581", "dos1581", RES_EVENT_NO, nullptr, &roms[ROM_1581].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1581)},
        RESOURCE_STRING_LIST_END};
    if (resources_register_string(names) < 0) {
        return -1;
    }
    static const resource_int_t romsets[] = {
        {"RomsetDosName1541", 0, RES_EVENT_NO, 0, &romset_names[0], set_romset_name, reinterpret_cast<void *>(0)},
        {"RomsetDosName1541ii", 0, RES_EVENT_NO, 0, &romset_names[1], set_romset_name, reinterpret_cast<void *>(1)},
        {"RomsetDosName1570", 0, RES_EVENT_NO, 0, &romset_names[2], set_romset_name, reinterpret_cast<void *>(2)},
        {"RomsetDosName1571", 0, RES_EVENT_NO, 0, &romset_names[3], set_romset_name, reinterpret_cast<void *>(3)},
        {"RomsetDosName1581", 0, RES_EVENT_NO, 0, &romset_names[4], set_romset_name, reinterpret_cast<void *>(4)},
        RESOURCE_INT_LIST_END};
    return resources_register_int(romsets);
}

// Frees the names that set_dos_name stored and clears the pointers, so a second call finds nothing
// left to free.
void iecdrive_resources_shutdown(void)
{
    for (rom_image_t &rom : roms) {
        lib_free(rom.name);
        rom.name = nullptr;
    }
}

// Needs iecdrive_resources_init to have run, since the options refer to their resources through
// res_names, which is filled there.
int iecdrive_cmdline_options_init(void)
{
    for (int which = 0; which < DRIVE_RAM_EXPANSIONS; which++) {
        snprintf(ram_enable_help[which], sizeof ram_enable_help[which], "Enable 8KB RAM expansion at %s",
                 ram_range[which]);
        snprintf(ram_disable_help[which], sizeof ram_disable_help[which], "Disable 8KB RAM expansion at %s",
                 ram_range[which]);
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        const int unit = dnr + 8;
        snprintf(opt_names[dnr][0], sizeof opt_names[dnr][0], "-drive%didle", unit);
        for (int which = 0; which < DRIVE_RAM_EXPANSIONS; which++) {
            char lower[8];
            snprintf(lower, sizeof lower, "%s", ram_suffix[which]);
            // Only the A of A000 is a letter, so this one character is enough: the option becomes
            // -drive8rama000.
            lower[0] = static_cast<char>(lower[0] == 'A' ? 'a' : lower[0]);
            snprintf(opt_names[dnr][1 + 2 * which], sizeof opt_names[dnr][0], "-drive%dram%s", unit, lower);
            snprintf(opt_names[dnr][2 + 2 * which], sizeof opt_names[dnr][0], "+drive%dram%s", unit, lower);
        }
        // Eleven options and the end marker at index 11.
        cmdline_option_t table[12] = {};
        table[0] = {opt_names[dnr][0], SET_RESOURCE, 1, nullptr, nullptr, res_names[dnr][0], 0, USE_PARAM_STRING,
                    USE_DESCRIPTION_STRING, 0, 0, "<method>",
                    "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)"};
        for (int which = 0; which < DRIVE_RAM_EXPANSIONS; which++) {
            // The - and + options of a block address the same resource and differ in the value
            // they set, 1 or 0.
            table[1 + 2 * which] = {opt_names[dnr][1 + 2 * which], SET_RESOURCE, 0, nullptr, nullptr,
                                    res_names[dnr][1 + which], 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
                                    nullptr, ram_enable_help[which]};
            table[2 + 2 * which] = {opt_names[dnr][2 + 2 * which], SET_RESOURCE, 0, nullptr, nullptr,
                                    res_names[dnr][1 + which], 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
                                    nullptr, ram_disable_help[which]};
        }
        table[11] = CMDLINE_LIST_END;
        if (cmdline_register_options(table) < 0) {
            return -1;
        }
    }
    static const cmdline_option_t dos[] = {
        {"-dos1541", SET_RESOURCE, 1, nullptr, nullptr, "DosName1541", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 1541 DOS ROM image"},
        {"-dos1541II", SET_RESOURCE, 1, nullptr, nullptr, "DosName1541II", 0, USE_PARAM_STRING,
         USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of 1541-II DOS ROM image"},
        {"-dos1570", SET_RESOURCE, 1, nullptr, nullptr, "DosName1570", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 1570 DOS ROM image"},
        {"-dos1571", SET_RESOURCE, 1, nullptr, nullptr, "DosName1571", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 1571 DOS ROM image"},
        {"-dos1581", SET_RESOURCE, 1, nullptr, nullptr, "DosName1581", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 1581 DOS ROM image"},
        CMDLINE_LIST_END};
    return cmdline_register_options(dos);
}

void iecdrive_setup_context(drive_context_t *drv)
{
    via1d1541_setup_context(drv);
    cia1571d_setup_context(drv);
    cia1581d_setup_context(drv);
}

// Each drive gets the chips of the whole family whatever its model; iecdrive_reset then decides
// which of them run, so a change of model needs no new chips.
void iecdrive_init(drive_context_t *drv)
{
    if (rom_log == -1) {
        rom_log = log_open("IECDriveROM");
    }
    via1d1541_init(drv);
    cia1571d_init(drv);
    cia1581d_init(drv);
    wd1770_init(drv);
}

// Takes down the chips made in iecdrive_init and the expansion RAM. The page map may still point
// into those buffers, so the drive must not run after this.
void iecdrive_shutdown(drive_context_t *drv)
{
    via_shutdown(drv->via1d1541);
    drv->via1d1541 = nullptr;
    cia_shutdown(drv->cia1571);
    drv->cia1571 = nullptr;
    cia_shutdown(drv->cia1581);
    drv->cia1581 = nullptr;
    // The loop variable is a reference to the pointer, so the null lands in the drive's own array
    // and map_expansion would allocate afresh.
    for (uint8_t *&buffer : drv->drive->drive_ram_expand) {
        lib_free(buffer);
        buffer = nullptr;
    }
}

// Resets the chips the current model has and disables the others, so that a chip left from the
// previous model does not stay active. Has to run after the drive's type is set.
void iecdrive_reset(drive_context_t *drv)
{
    const int model = drv->drive->type;
    if (is_1541_class(model) || is_1571_class(model)) {
        via_reset(drv->via1d1541);
    } else {
        via_disable(drv->via1d1541);
    }
    if (is_1571_class(model)) {
        cia_reset(drv->cia1571);
    } else {
        cia_disable(drv->cia1571);
    }
    if (model == DRIVE_TYPE_1581) {
        cia_reset(drv->cia1581);
    } else {
        cia_disable(drv->cia1581);
    }
    wd1770_reset(drv);
}

void iecdrive_mem_init(drive_context_t *drv, unsigned int type)
{
    mem_map(drv, static_cast<int>(type));
}

// Needs dnr below DRIVE_NUM. Does nothing for a drive without a context or a model, or before the
// drive core is up.
void iecdrive_mem_refresh(unsigned int dnr)
{
    drive_context_t *drv = drive_context[dnr];
    if (drv != nullptr && drv->drive->type != DRIVE_TYPE_NONE && drive_core_initialised()) {
        drive_rebuild_memory_map(drv);
    }
}

// Goes through the resource by its unit name, Drive9IdleMethod for dnr 1, so the value in force is
// the registered one.
void iecdrive_idle_method_reapply(unsigned int dnr)
{
    char name[32];
    snprintf(name, sizeof name, "Drive%uIdleMethod", dnr + 8);
    resources_reapply(name);
}

void iecdrive_frame_end(void)
{
    wd1770_frame_end();
}

// Results are ignored on purpose of the loop: one missing image must not keep the others from
// loading.
void iecdrive_rom_load_all(void)
{
    for (int id = 0; id < ROM_COUNT; id++) {
        load_rom(id);
    }
}

void iecdrive_rom_copy_to_drive(unsigned int dnr)
{
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr) {
        copy_rom(drive_context[dnr]->drive);
    }
}

// Reads a byte of the loaded image, not of a drive's copy, so idle patches never show. Returns -1
// and leaves data untouched if there is no such image. A 16 KB image repeats, so $8123 and $C123
// both give offset 0x4123; in a 32 KB image they are 0x0123 and 0x4123.
int iecdrive_rom_read(unsigned int type, uint16_t addr, uint8_t *data)
{
    const int id = rom_of_model(static_cast<int>(type));
    if (id < 0 || !roms[id].loaded) {
        return -1;
    }
    const rom_image_t &rom = roms[id];
    if ((id == ROM_1541 || id == ROM_1541II) && rom.size <= 0x4000) {
        *data = rom.data[0x4000 + (addr & 0x3FFF)];
    } else {
        *data = rom.data[addr & 0x7FFF];
    }
    return 0;
}

// Returns 0 if the model can be used and -1 if not. No drive at all is fine, and DRIVE_TYPE_ANY is
// satisfied by one loaded image.
int iecdrive_rom_check_loaded(unsigned int type)
{
    const int model = static_cast<int>(type);
    if (model == DRIVE_TYPE_NONE) {
        return 0;
    }
    if (model == DRIVE_TYPE_ANY) {
        for (int id = 0; id < ROM_COUNT; id++) {
            if (roms[id].loaded && model_runs(roms[id].model)) {
                return 0;
            }
        }
        // Before the drive core is up a missing image is not held against the model, since loading
        // may still follow.
        return drive_core_initialised() ? -1 : 0;
    }
    const int id = rom_of_model(model);
    // A model without an image or without its chips is refused at any time, unlike one whose image
    // is just not loaded yet.
    if (id < 0 || !model_runs(model)) {
        return -1;
    }
    if (roms[id].loaded) {
        return 0;
    }
    return drive_core_initialised() ? -1 : 0;
}

void iecdrive_rom_checksum(unsigned int dnr)
{
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr && drive_context[dnr]->drive->type == DRIVE_TYPE_1541) {
        checksum_1541();
    }
}

// Reads the modules in the order iecdrive_snapshot_write puts them out, VIA before CIA; change
// both together. If the VIA fails, the CIA is not tried. Models outside the family have no module
// here and return 0.
int iecdrive_snapshot_read(drive_context_t *drv, struct snapshot_s *s)
{
    const int model = drv->drive->type;
    if (is_1541_class(model)) {
        return via_snapshot_read_module(drv->via1d1541, s);
    }
    if (is_1571_class(model)) {
        return via_snapshot_read_module(drv->via1d1541, s) < 0 || cia_snapshot_read_module(drv->cia1571, s) < 0
                   ? -1
                   : 0;
    }
    if (model == DRIVE_TYPE_1581) {
        return cia_snapshot_read_module(drv->cia1581, s);
    }
    return 0;
}

int iecdrive_snapshot_write(drive_context_t *drv, struct snapshot_s *s)
{
    const int model = drv->drive->type;
    if (is_1541_class(model)) {
        return via_snapshot_write_module(drv->via1d1541, s);
    }
    if (is_1571_class(model)) {
        return via_snapshot_write_module(drv->via1d1541, s) < 0 || cia_snapshot_write_module(drv->cia1571, s) < 0
                   ? -1
                   : 0;
    }
    if (model == DRIVE_TYPE_1581) {
        // The controller's module is read back by the drive snapshot once
        // the disk is in again.
        return cia_snapshot_write_module(drv->cia1581, s) < 0 || wd1770_snapshot_write_module(drv, s) < 0 ? -1 : 0;
    }
    return 0;
}

int iecdrive_image_attach(disk_image_t *image, unsigned int unit)
{
    return wd1770_attach_image(image, unit);
}

int iecdrive_image_detach(disk_image_t *image, unsigned int unit)
{
    return wd1770_detach_image(image, unit);
}

// Drive index 0 is unit 8 on the bus.
void iecdrive_bus_release(drive_context_t *drv)
{
    const unsigned int unit = static_cast<unsigned int>(drv->mynumber) + 8;
    iecbus_unit_release(unit);
}

// Moves the head to the other side at the same track. Half-tracks of side 1 are numbered 70 above
// those of side 0, and side must be 0 or 1 for the sum below to hold.
void iecdrive_set_side(drive_t *drive, int side)
{
    // A turning disk is brought up to date while the old half-track is still selected, so the time
    // passed so far counts for the old side.
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    // Must come before the half-track changes, as the data to flush belongs to the track being
    // left.
    drive_gcr_flush(drive);
    int h = drive->current_half_track;
    // Reduces the position to its side 0 number first, so setting the current side again changes
    // nothing: 106 becomes 36, then 36 for side 0 or 106 for side 1.
    if (h > 70) {
        h -= 70;
    }
    drive->side = side;
    drive_set_half_track(h + 70 * side, drive);
}
