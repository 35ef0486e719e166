/*
 * c64memsnapshot.cpp - the memory map's snapshot modules: "C64MEM" (CPU
 * port, expansion lines and RAM) and "C64ROM" (the three ROM images).
 *
 * Reading stages every field in scratch storage and commits only when the
 * module was read completely, so a short or hostile module leaves the
 * machine's memory as it was.
 */
#include <cstring>

#include "cartridge/expansions.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "frontend/ui.h"
#include "machine/c64mem.h"
#include "machine/c64rom.h"
#include "machine/traps.h"

namespace {

constexpr uint8_t MEM_MAJOR = 0;
constexpr uint8_t MEM_MINOR = 0;
const char MEM_MODULE[] = "C64MEM";
const char ROM_MODULE[] = "C64ROM";

int write_rom_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, ROM_MODULE, MEM_MAJOR, MEM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The images go out without trap opcodes.
    const int virtual_devices = traps_get_virtual_devices();
    traps_set_virtual_devices(0, nullptr);
    const int fail = snapshot_module_write_byte_array(m, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE) < 0
                     || snapshot_module_write_byte_array(m, c64mem_basic_rom, C64_BASIC_ROM_SIZE) < 0
                     || snapshot_module_write_byte_array(m, c64mem_chargen_rom, C64_CHARGEN_ROM_SIZE) < 0;
    traps_set_virtual_devices(virtual_devices, nullptr);
    if (fail) {
        snapshot_module_close(m);
        return -1;
    }
    ui_settings_changed();
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

// Opens one of the memory modules, which are read at exactly their version.
int open_module(snapshot_t *s, const char *name, snapshot_module_t **m)
{
    return snapshot_module_open_checked(s, name, {MEM_MAJOR, MEM_MINOR}, SNAPSHOT_VERSION_EXACT, c64mem_log(), m,
                                        nullptr);
}

struct rom_images_t {
    uint8_t kernal[C64_KERNAL_ROM_SIZE];
    uint8_t basic[C64_BASIC_ROM_SIZE];
    uint8_t chargen[C64_CHARGEN_ROM_SIZE];
};

// 1 when the module is absent, 0 when read and applied, -1 on error.
int read_rom_module(snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    const int found = open_module(s, ROM_MODULE, &m);
    if (found != SNAPSHOT_MODULE_OPENED) {
        return found == SNAPSHOT_MODULE_MISSING ? 1 : -1;
    }
    rom_images_t *scratch = static_cast<rom_images_t *>(lib_malloc(sizeof(rom_images_t)));
    const bool ok = snapshot_module_read_byte_array(m, scratch->kernal, C64_KERNAL_ROM_SIZE) >= 0
                    && snapshot_module_read_byte_array(m, scratch->basic, C64_BASIC_ROM_SIZE) >= 0
                    && snapshot_module_read_byte_array(m, scratch->chargen, C64_CHARGEN_ROM_SIZE) >= 0;
    snapshot_module_close(m);
    if (!ok) {
        lib_free(scratch);
        return -1;
    }
    // Traps come out of the old image and go into the new one.
    const int virtual_devices = traps_get_virtual_devices();
    traps_set_virtual_devices(0, nullptr);
    memcpy(c64mem_kernal_rom, scratch->kernal, C64_KERNAL_ROM_SIZE);
    memcpy(c64mem_basic_rom, scratch->basic, C64_BASIC_ROM_SIZE);
    memcpy(c64mem_chargen_rom, scratch->chargen, C64_CHARGEN_ROM_SIZE);
    c64mem_chargen_generation++;
    lib_free(scratch);
    memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
    c64rom_check_kernal();
    c64rom_check_basic();
    traps_set_virtual_devices(virtual_devices, nullptr);
    return 0;
}

} // namespace

int c64mem_snapshot_write_module(snapshot_t *s, int save_roms)
{
    const c64mem_cpu_port_t &p = c64mem_cpu_port;
    snapshot_module_t *m = snapshot_module_create(s, MEM_MODULE, MEM_MAJOR, MEM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, p.data) < 0
        || snapshot_module_write_byte(m, p.dir) < 0
        || snapshot_module_write_byte(m, c64io_port_lines.exrom) < 0
        || snapshot_module_write_byte(m, c64io_port_lines.game) < 0
        || snapshot_module_write_byte_array(m, c64mem_ram, C64_RAM_SIZE) < 0
        || snapshot_module_write_byte(m, p.data_out) < 0
        || snapshot_module_write_byte(m, p.data_read) < 0
        || snapshot_module_write_byte(m, p.dir_read) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    if (save_roms && write_rom_module(s) < 0) {
        return -1;
    }
    if (reu_enabled && reu_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (georam_enabled && georam_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (ramcart_enabled && ramcart_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (dqbb_enabled && dqbb_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (isepic_enabled && isepic_write_snapshot_module(s) < 0) {
        return -1;
    }
    if (cpulines_write_snapshot_module(s) < 0) {
        return -1;
    }
    return 0;
}

int c64mem_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    if (open_module(s, MEM_MODULE, &m) != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    c64mem_cpu_port_t port = c64mem_cpu_port;
    uint8_t exrom = 0, game = 0;
    uint8_t *ram = static_cast<uint8_t *>(lib_malloc(C64_RAM_SIZE));
    if (snapshot_module_read_byte(m, &port.data) < 0
        || snapshot_module_read_byte(m, &port.dir) < 0
        || snapshot_module_read_byte(m, &exrom) < 0
        || snapshot_module_read_byte(m, &game) < 0
        || snapshot_module_read_byte_array(m, ram, C64_RAM_SIZE) < 0) {
        lib_free(ram);
        snapshot_module_close(m);
        return -1;
    }
    // Older writers stop after the RAM; the port then keeps these values.
    uint8_t v;
    if (snapshot_module_read_byte(m, &v) >= 0) {
        port.data_out = v;
    }
    if (snapshot_module_read_byte(m, &v) >= 0) {
        port.data_read = v;
    }
    if (snapshot_module_read_byte(m, &v) >= 0) {
        port.dir_read = v;
    }
    // The unit on the CPU's lines first: a change rebuilds the memory map,
    // which the port and lines below then set.
    if (snapshot_module_close(m) < 0 || cpulines_read_snapshot_module(s) < 0) {
        lib_free(ram);
        return -1;
    }
    memcpy(c64mem_ram, ram, C64_RAM_SIZE);
    lib_free(ram);
    c64mem_cpu_port = port;
    c64io_port_lines.exrom = exrom ? 1 : 0;
    c64io_port_lines.game = game ? 1 : 0;
    c64mem_config_changed();

    if (read_rom_module(s) < 0) {
        return -1;
    }

    // Each unit is switched on or off as the snapshot has it, through its settings.
    if (reu_read_snapshot_module(s) < 0) {
        return -1;
    }
    if (georam_read_snapshot_module(s) < 0 || ramcart_read_snapshot_module(s) < 0
        || dqbb_read_snapshot_module(s) < 0 || isepic_read_snapshot_module(s) < 0) {
        return -1;
    }
    ui_settings_changed();
    return 0;
}
