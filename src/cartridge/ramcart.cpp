/*
 * ramcart.cpp - RAMCART: 64 or 128 KB of RAM seen one 256-byte page at a
 * time through the I/O-2 window, chosen by the page and bank registers at
 * $DE00/$DE01. It holds EXROM, so the 8 KB configuration is on; ROML shows
 * the RAM below, or with its read-only switch on a 128 KB unit the current
 * page at $8000-$80FF. The RAM lives in a raw image file.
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
#include "machine/c64mem.h"
#include "video/vicii.h"

namespace {

int size_kb;                             // "RAMCARTsize"
int read_only;                           // "RAMCART_RO"
char *file_name;                         // "RAMCARTfilename"
char *image_path;                        // the image read, absolute: written back there
// Empty while the unit is off. install gives it size_kb * 1024 bytes, and the I/O-2 handlers test
// its size before they index it.
std::vector<uint8_t> ram;
uint8_t page;
uint8_t bank;
log_t rc_log = LOG_DEFAULT;

const c64io_line_resource_t lines = { "RAMCART", 1, 0 };

bool size_allowed(int kb)
{
    return kb == 64 || kb == 128;
}

// clear alone keeps the vector's capacity, so shrink_to_fit asks for the memory back as well.
void free_ram(void)
{
    ram.clear();
    ram.shrink_to_fit();
}

// The RAM is zeroed first because ramimage_attach either loads an image over it or creates a new
// image from it. On failure the RAM is freed again, but ramcart_enabled and the lines are left to
// the caller.
int install(void)
{
    ram.assign(static_cast<size_t>(size_kb) * 1024u, 0);
    log_message(rc_log, "%dKB unit installed.", size_kb);
    if (ramimage_attach(rc_log, "RAMCART", file_name, &image_path, ram.data(), ram.size()) < 0) {
        free_ram();
        return -1;
    }
    ramcart_reset();
    return 0;
}

// Writes the image back before it frees anything: on -1 the RAM and the path are as before, so the
// caller can refuse the change without losing contents.
int remove_unit(void)
{
    if (ramimage_detach(rc_log, "RAMCART", &image_path, ram.data(), ram.size()) < 0) {
        return -1;
    }
    free_ram();
    return 0;
}

// EXROM is derived from ramcart_enabled, so this has to run after that flag has changed.
void lines_update(void)
{
    c64io_port_lines.exrom = ramcart_enabled ? 1 : 0;
    c64mem_config_changed();
}

// After a failed install: the unit is off, its lines free.
void switch_off(void)
{
    ramcart_enabled = 0;
    c64io_line_resources_release(&lines);
    lines_update();
}

// The flag and the port line change only after the steps that can fail, so a refused switch leaves
// the unit in its former state. Without the early return for an equal value, enabling twice would
// put fresh RAM in place of the RAM in use.
int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == ramcart_enabled) {
        return 0;
    }
    if (on) {
        if (c64io_line_resources_check(&lines) < 0 || install() < 0) {
            return -1;
        }
        c64io_line_resources_claim(&lines);
    } else {
        if (remove_unit() < 0) {
            return -1;
        }
        c64io_line_resources_release(&lines);
    }
    ramcart_enabled = on;
    lines_update();
    return 0;
}

// Needs no reinstall: ramcart_roml_read looks at the flag on each read.
int set_read_only(int value, void *param)
{
    (void)param;
    read_only = value ? 1 : 0;
    return 0;
}

int set_size(int value, void *param)
{
    (void)param;
    if (value == size_kb) {
        return 0;
    }
    if (!size_allowed(value)) {
        log_error(rc_log, "Unknown RAMCART size %d.", value);
        return -1;
    }
    // size_kb may change only once this has succeeded; otherwise it would no longer match the RAM
    // that stays installed.
    if (ramcart_enabled && remove_unit() < 0) {
        return -1;
    }
    size_kb = value;
    // Going from 128 to 64 with a 128 KB image named fails here: the file has 131072 bytes and
    // 65536 are wanted. The unit then goes off, with size_kb already at 64.
    if (ramcart_enabled && install() < 0) {
        switch_off();       // an image of the old size stays as it is
        return -1;
    }
    return 0;
}

const ramimage_unit_ops_t unit_ops = {
    [](void *) { return remove_unit(); },
    [](void *) { return install(); },
    [](void *) { switch_off(); },
};

int set_file_name(const char *value, void *param)
{
    (void)param;
    return ramimage_set_file_name(&file_name, value, ramcart_enabled, &unit_ops, nullptr);
}

const resource_string_t resources_string[] = {
    { "RAMCARTfilename", "", RES_EVENT_NO, nullptr, &file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "RAMCARTsize", 128, RES_EVENT_NO, 0, &size_kb, set_size, nullptr },
    { "RAMCART_RO", 0, RES_EVENT_NO, 0, &read_only, set_read_only, nullptr },
    { "RAMCART", 0, RES_EVENT_STRICT, 0, &ramcart_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-ramcart", SET_RESOURCE, 0, nullptr, nullptr, "RAMCART", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the RAMCART expansion" },
    { "+ramcart", SET_RESOURCE, 0, nullptr, nullptr, "RAMCART", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the RAMCART expansion" },
    { "-ramcartimage", SET_RESOURCE, 1, nullptr, nullptr, "RAMCARTfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of RAMCART image" },
    { "-ramcartsize", SET_RESOURCE, 1, nullptr, nullptr, "RAMCARTsize", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<size in KB>", "Size of the RAMCART expansion" },
    CMDLINE_LIST_END
};

// Offset into the RAM of a byte in the window. Only bit 0 of bank counts: bank 0x81, page 0x12 and
// address $DF34 give 0x10000 + 0x1200 + 0x34 = 0x11234.
inline size_t window(uint16_t addr)
{
    return static_cast<size_t>(bank & 1) * 65536u + static_cast<size_t>(page) * 256u + (addr & 0xFFu);
}

bool big(void)
{
    return size_kb == 128;
}

} // namespace

int ramcart_enabled;

int ramcart_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ramcart_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void ramcart_free_resources(void)
{
    lib_free(file_name);
    file_name = nullptr;
    lib_free(image_path);
    image_path = nullptr;
}

void ramcart_init(void)
{
    if (rc_log == LOG_DEFAULT) {
        rc_log = log_open("RAMCART");
    }
}

void ramcart_reset(void)
{
    page = 0;
    bank = 0;
}

void ramcart_shutdown(void)
{
    if (ramcart_enabled) {
        // remove_unit keeps the RAM when the image cannot be written; here the unit goes off
        // regardless, so the RAM is freed all the same.
        if (remove_unit() < 0) {
            free_ram();
        }
        c64io_line_resources_release(&lines);
    }
    ramcart_enabled = 0;
}

void ramcart_init_config(void)
{
    // While the unit is off the line is not touched, since lines_update would write 0 to EXROM.
    if (ramcart_enabled) {
        lines_update();
    }
}

uint8_t ramcart_io1_read(uint16_t reg)
{
    c64io_source = IO_SOURCE_RAMCART;
    if (reg & 1) {
        // Bank holds only bits 0 and 7 on a 128 KB unit and the mask leaves bits 1 to 6 of the
        // video chip's byte, so the sum cannot carry: 0x3C on the bus with bank 0x81 reads as
        // 0xBD.
        return big() ? static_cast<uint8_t>((vicii_read_phi1() & 0x7E) + bank) : bank;
    }
    return page;
}

void ramcart_io1_store(uint16_t reg, uint8_t value)
{
    if ((reg & 1) == 0) {
        page = value;
    } else if (big()) {
        bank = value & 0x81;
    }
}

uint8_t ramcart_io2_read(uint16_t addr)
{
    c64io_source = IO_SOURCE_RAMCART;
    const size_t a = window(addr);
    // A snapshot can bring in a set bank bit on a 64 KB unit. The window then starts at 65536,
    // just past the end, and reads give 0xFF.
    return a < ram.size() ? ram[a] : 0xFF;
}

void ramcart_io2_store(uint16_t addr, uint8_t value)
{
    const size_t a = window(addr);
    if (a < ram.size()) {
        ram[a] = value;
    }
}

uint8_t ramcart_roml_read(uint16_t addr)
{
    // Going through the I/O-2 read works because window uses only the low byte of the address:
    // $8042 with page 3 and bank 0 reads offset 0x342.
    if (read_only && big() && addr <= 0x80FF) {
        return ramcart_io2_read(addr);
    }
    return c64mem_read_all_ram(addr);
}

// Stores reach the RAM below even where reads show the current page, so the expansion's RAM cannot
// be changed through ROML.
void ramcart_roml_store(uint16_t addr, uint8_t value)
{
    c64mem_store_all_ram(addr, value);
}

namespace {

uint8_t *snapshot_ram(size_t *size)
{
    *size = ram.size();
    return ram.data();
}

// Takes the registers in the order ramcart_write_snapshot_module saves them, page and then bank.
void snapshot_apply(const uint8_t *regs)
{
    page = regs[0];
    bank = big() ? regs[1] & 0x81 : regs[1];
}

const ramimage_snapshot_unit_t snapshot_unit = {
    "RAMCART", "RAMCART", "RAMCARTsize", &rc_log, &ramcart_enabled, &size_kb, size_allowed, snapshot_ram, 2,
};

} // namespace

int ramcart_write_snapshot_module(snapshot_t *s)
{
    const uint8_t regs[2] = { page, bank };
    return ramimage_write_snapshot_module(s, &snapshot_unit, regs);
}

int ramcart_read_snapshot_module(snapshot_t *s)
{
    return ramimage_read_snapshot_module(s, &snapshot_unit, snapshot_apply);
}
