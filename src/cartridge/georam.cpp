/*
 * georam.cpp - GEORAM: 64 KB to 4 MB of RAM seen one 256-byte page at a
 * time through the I/O-1 window, chosen by two write-only registers at
 * $DF80-$DFFF. The RAM lives in a raw image file.
 */
#include "cartridge/expansions.h"

#include <cstring>
#include <vector>

#include "cartridge/ramimage.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "machine/c64io.h"

namespace {

// The sizes give 4 to 256 blocks of 16 KB, so the highest block number, 255, still fits the byte
// kept in a snapshot.
constexpr int sizes_kb[] = { 64, 128, 256, 512, 1024, 2048, 4096 };
constexpr int PAGES = 64;                // 256-byte pages in one 16 KB block

int size_kb;                             // "GEORAMsize"
char *file_name;                         // "GEORAMfilename"
char *image_path;                        // the image read, absolute: written back there
// Empty while the unit is off. Its size is the bound that the window handlers check.
std::vector<uint8_t> ram;
int page;
int block;
log_t geo_log = LOG_DEFAULT;

bool size_allowed(int kb)
{
    for (int s : sizes_kb) {
        if (s == kb) {
            return true;
        }
    }
    return false;
}

int blocks(void)
{
    return size_kb / 16;
}

// clear() alone would keep the capacity, up to 4 MB, so the vector is also asked to give it back.
void free_ram(void)
{
    ram.clear();
    ram.shrink_to_fit();
}

// Allocates by size_kb, which must therefore be set beforehand. The RAM starts as zeros before the
// image is attached, and a failed attach frees it again. The enabled flag is left to the callers.
int install(void)
{
    ram.assign(static_cast<size_t>(size_kb) * 1024u, 0);
    log_message(geo_log, "%dKB unit installed.", size_kb);
    if (ramimage_attach(geo_log, "GEORAM", file_name, &image_path, ram.data(), ram.size()) < 0) {
        free_ram();
        return -1;
    }
    georam_reset();
    return 0;
}

// The image is detached while the RAM still exists, and a failure returns before anything is
// freed, so the contents are not lost.
int remove_unit(void)
{
    if (ramimage_detach(geo_log, "GEORAM", &image_path, ram.data(), ram.size()) < 0) {
        return -1;
    }
    free_ram();
    return 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    // Enabling a unit that is already on must stop here: a second install() would clear its RAM.
    if (on == georam_enabled) {
        return 0;
    }
    if (on ? install() < 0 : remove_unit() < 0) {
        return -1;
    }
    // Changed only after success, so a failed switch leaves the setting as it was.
    georam_enabled = on;
    return 0;
}

int set_size(int value, void *param)
{
    (void)param;
    if (value == size_kb) {
        return 0;
    }
    if (!size_allowed(value)) {
        log_error(geo_log, "Unknown GEORAM size %d.", value);
        return -1;
    }
    // The old unit has to go before size_kb changes, and the new one is allocated from the new
    // value. If removal fails, the old size and the running unit both stay.
    if (georam_enabled && remove_unit() < 0) {
        return -1;
    }
    size_kb = value;
    if (georam_enabled && install() < 0) {
        georam_enabled = 0;    // an image of the old size stays as it is
        return -1;
    }
    return 0;
}

// Lets ramimage_set_file_name take the unit off, put it back or mark it as off. The context
// argument is unused, hence the nullptr passed below.
const ramimage_unit_ops_t unit_ops = {
    [](void *) { return remove_unit(); },
    [](void *) { return install(); },
    [](void *) { georam_enabled = 0; },
};

int set_file_name(const char *value, void *param)
{
    (void)param;
    return ramimage_set_file_name(&file_name, value, georam_enabled, &unit_ops, nullptr);
}

const resource_string_t resources_string[] = {
    { "GEORAMfilename", "", RES_EVENT_NO, nullptr, &file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "GEORAMsize", 512, RES_EVENT_NO, 0, &size_kb, set_size, nullptr },
    { "GEORAM", 0, RES_EVENT_STRICT, 0, &georam_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-georam", SET_RESOURCE, 0, nullptr, nullptr, "GEORAM", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the GEORAM expansion unit" },
    { "+georam", SET_RESOURCE, 0, nullptr, nullptr, "GEORAM", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the GEORAM expansion unit" },
    { "-georamimage", SET_RESOURCE, 1, nullptr, nullptr, "GEORAMfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of GEORAM image" },
    { "-georamsize", SET_RESOURCE, 1, nullptr, nullptr, "GEORAMsize", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<size in KB>", "Size of the GEORAM expansion unit" },
    CMDLINE_LIST_END
};

// Turns the two registers and the low address byte into a RAM index: block 3, page 5 and $DE10
// give 49152 + 1280 + 16 = 50448.
inline size_t window(uint16_t addr)
{
    return static_cast<size_t>(block) * 16384u + static_cast<size_t>(page) * 256u + (addr & 0xFFu);
}

} // namespace

int georam_enabled;

int georam_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int georam_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void georam_free_resources(void)
{
    lib_free(file_name);
    file_name = nullptr;
    lib_free(image_path);
    image_path = nullptr;
}

void georam_init(void)
{
    // A log that is already open is kept when this is called again.
    if (geo_log == LOG_DEFAULT) {
        geo_log = log_open("GEORAM");
    }
}

// Only the registers go back to zero; the RAM keeps its contents.
void georam_reset(void)
{
    page = 0;
    block = 0;
}

void georam_shutdown(void)
{
    // At shutdown the RAM is freed even if detaching the image fails, and the unit ends up off
    // either way.
    if (georam_enabled && remove_unit() < 0) {
        free_ram();
    }
    georam_enabled = 0;
}

uint8_t georam_io1_read(uint16_t addr)
{
    c64io_source = IO_SOURCE_GEORAM;
    const size_t a = window(addr);
    // With the unit off the RAM is empty, so the comparison fails and $FF is returned. A store is
    // dropped in the same case.
    return a < ram.size() ? ram[a] : 0xFF;
}

void georam_io1_store(uint16_t addr, uint8_t value)
{
    const size_t a = window(addr);
    if (a < ram.size()) {
        ram[a] = value;
    }
}

// Address bit 0 alone picks the register: odd is the block, even the page. Values wrap to the
// unit: with 512 KB there are 32 blocks, so $25 selects block 5, and page value $47 selects page
// 7.
void georam_io2_store(uint16_t addr, uint8_t value)
{
    if (addr & 1) {
        // The test avoids a division by zero while no size has been set.
        block = blocks() > 0 ? value % blocks() : 0;
    } else {
        page = value % PAGES;
    }
}

namespace {

// Hands out the live buffer, not a copy; the pointer holds only until install() or free_ram()
// changes the vector.
uint8_t *snapshot_ram(size_t *size)
{
    *size = ram.size();
    return ram.data();
}

// Registers beyond the unit's size cannot have been written: reduce them as a store would.
void snapshot_apply(const uint8_t *regs)
{
    // The order, page and then block, must match the array built in georam_write_snapshot_module.
    page = regs[0] % PAGES;
    block = regs[1] % blocks();
}

// The closing 2 equals the number of register bytes that the write function passes and
// snapshot_apply reads.
const ramimage_snapshot_unit_t snapshot_unit = {
    "GEORAM", "GEORAM", "GEORAMsize", &geo_log, &georam_enabled, &size_kb, size_allowed, snapshot_ram, 2,
};

} // namespace

int georam_write_snapshot_module(snapshot_t *s)
{
    // The casts lose nothing: page stays below 64 and block below 256.
    const uint8_t regs[2] = { static_cast<uint8_t>(page), static_cast<uint8_t>(block) };
    return ramimage_write_snapshot_module(s, &snapshot_unit, regs);
}

int georam_read_snapshot_module(snapshot_t *s)
{
    // The registers come back through snapshot_apply, which reduces them by the size in size_kb at
    // that moment.
    return ramimage_read_snapshot_module(s, &snapshot_unit, snapshot_apply);
}
