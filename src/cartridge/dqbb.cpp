/*
 * dqbb.cpp - the Double Quick Brown Box: 16 KB of battery-backed RAM in
 * place of ROML ($8000) and ROMH ($A000), switched by a control register
 * at every I/O-1 address. Stores into its area always reach the computer's
 * RAM too, and the box's RAM only while writing is enabled. The RAM lives
 * in a raw image file.
 */
#include "cartridge/expansions.h"

#include <cstring>
#include <vector>

#include "cartridge/cartridge.h"
#include "cartridge/ramimage.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"

namespace {

// Maps 16 KB of RAM into the ROML and ROMH windows under the control of three flags. A store to
// I/O-1 goes through flags_from() and then apply(), which picks the memory configuration, while
// the read and store handlers index the RAM directly. The RAM, the image file and the claim on the
// expansion-port lines are taken and given up together as the box is switched. The handlers do not
// check the RAM's size, so they may run only while the box is enabled.
constexpr size_t RAM_SIZE = 0x4000;

char *file_name;                         // "DQBBfilename"
char *image_path;                        // the image read, absolute: written back there
std::vector<uint8_t> ram;
int off;                                 // control bit 7
int mode_16k;                            // control bit 2
int write_enable;                        // control bit 4
log_t log_handle = LOG_DEFAULT;

log_t dq_log_get(void)
{
    // Opened on first use and kept, so the setters need no earlier init call.
    if (log_handle == LOG_DEFAULT) {
        log_handle = log_open("DQBB");
    }
    return log_handle;
}

const c64io_line_resource_t lines = { "Double Quick Brown Box", 1, 1 };

// Derives the mapping from dqbb_enabled, off and mode_16k; write_enable plays no part, as the
// store handlers test it themselves. Control value $00 gives the 8 KB mode, $04 the 16 KB mode,
// and $84 takes the box off the map although bit 2 is set.
void apply(void)
{
    uint8_t mode = CMODE_RAM;
    if (dqbb_enabled && !off) {
        mode = mode_16k ? CMODE_16KGAME : CMODE_8KGAME;
    }
    cart_config_changed(mode, mode, 0);
}

// All zero means the box is visible in 8 KB mode with its RAM write-protected.
void flags_reset(void)
{
    off = 0;
    mode_16k = 0;
    write_enable = 0;
}

void free_ram(void)
{
    ram.clear();
    ram.shrink_to_fit();
}

int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == dqbb_enabled) {
        return 0;
    }
    if (on) {
        // Only a check: the lines are claimed after the image is attached, so a failed attach has
        // no claim to release.
        if (c64io_line_resources_check(&lines) < 0) {
            return -1;
        }
        ram.assign(RAM_SIZE, 0);
        if (ramimage_attach(dq_log_get(), "DQBB", file_name, &image_path, ram.data(), ram.size()) < 0) {
            free_ram();
            return -1;
        }
        c64io_line_resources_claim(&lines);
        dqbb_enabled = 1;
        flags_reset();
    } else {
        // Returning before free_ram() leaves the box on with its contents when the image cannot be
        // written.
        if (ramimage_detach(dq_log_get(), "DQBB", &image_path, ram.data(), ram.size()) < 0) {
            return -1;
        }
        free_ram();
        c64io_line_resources_release(&lines);
        dqbb_enabled = 0;
    }
    apply();
    return 0;
}

// A new name while on: the old image takes the RAM, the new one fills it.
const ramimage_unit_ops_t unit_ops = {
    [](void *) { return ramimage_detach(dq_log_get(), "DQBB", &image_path, ram.data(), ram.size()); },
    [](void *) { return ramimage_attach(dq_log_get(), "DQBB", file_name, &image_path, ram.data(), ram.size()); },
    [](void *) {
        // Gives up the RAM, the lines and the flag with no detach, so nothing is written to an
        // image here.
        free_ram();
        c64io_line_resources_release(&lines);
        dqbb_enabled = 0;
        apply();
    },
};

int set_file_name(const char *value, void *param)
{
    (void)param;
    // The context is null because the operations work on this file's own variables.
    return ramimage_set_file_name(&file_name, value, dqbb_enabled, &unit_ops, nullptr);
}

const resource_string_t resources_string[] = {
    { "DQBBfilename", "", RES_EVENT_NO, nullptr, &file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "DQBB", 0, RES_EVENT_STRICT, 0, &dqbb_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-dqbb", SET_RESOURCE, 0, nullptr, nullptr, "DQBB", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable Double Quick Brown Box" },
    { "+dqbb", SET_RESOURCE, 0, nullptr, nullptr, "DQBB", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable Double Quick Brown Box" },
    { "-dqbbimage", SET_RESOURCE, 1, nullptr, nullptr, "DQBBfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify Double Quick Brown Box filename" },
    CMDLINE_LIST_END
};

constexpr uint8_t SNAP_MAJOR = 0;
constexpr uint8_t SNAP_MINOR = 0;

// Each flag must be 0 or 1 to land on its own bit: 16 KB mode with writing enabled and the box on
// gives $04 + $10 = $14.
inline uint8_t flags_byte(void)
{
    return static_cast<uint8_t>((mode_16k << 2) | (write_enable << 4) | (off << 7));
}

// The inverse of flags_byte(). Other bits are dropped, so a stored $FF is saved in a snapshot as
// $94.
void flags_from(uint8_t value)
{
    mode_16k = (value >> 2) & 1;
    write_enable = (value >> 4) & 1;
    off = (value >> 7) & 1;
}

} // namespace

int dqbb_enabled;

int dqbb_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int dqbb_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void dqbb_free_resources(void)
{
    lib_free(file_name);
    file_name = nullptr;
    lib_free(image_path);
    image_path = nullptr;
}

void dqbb_reset(void)
{
    if (dqbb_enabled) {
        flags_reset();
    }
}

// Unlike set_enabled(), this goes on when the image cannot be written: the RAM and the lines are
// given up either way, and no new mapping is applied.
void dqbb_shutdown(void)
{
    if (dqbb_enabled) {
        ramimage_detach(dq_log_get(), "DQBB", &image_path, ram.data(), ram.size());
        free_ram();
        c64io_line_resources_release(&lines);
    }
    dqbb_enabled = 0;
}

void dqbb_init_config(void)
{
    if (dqbb_enabled) {
        flags_reset();
        apply();
    }
}

void dqbb_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    flags_from(value);
    apply();
}

uint8_t dqbb_roml_read(uint16_t addr)
{
    // The mask turns the address into an offset within 8 KB: $8000 gives 0 and $9FFF gives $1FFF.
    return ram[addr & 0x1FFF];
}

uint8_t dqbb_romh_read(uint16_t addr)
{
    // ROMH is the upper half of the RAM, so $A123 reads offset $2123.
    return ram[0x2000 + (addr & 0x1FFF)];
}

void dqbb_roml_store(uint16_t addr, uint8_t value)
{
    // With writing disabled, a store to $8005 leaves ram[5] alone and changes only the computer's
    // RAM.
    if (write_enable) {
        ram[addr & 0x1FFF] = value;
    }
    c64mem_store_all_ram(addr, value);
}

void dqbb_romh_store(uint16_t addr, uint8_t value)
{
    if (write_enable) {
        ram[0x2000 + (addr & 0x1FFF)] = value;
    }
    c64mem_store_all_ram(addr, value);
}

// Call this only while the box is on: the RAM is empty otherwise, and the reader demands the flags
// byte plus 16384 bytes.
int dqbb_write_snapshot_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "DQBB", SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, flags_byte()) < 0
        || snapshot_module_write_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int dqbb_read_snapshot_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "DQBB", &major, &minor);
    if (m == nullptr) {
        // No module means a snapshot taken without the box. Going through the resource runs
        // set_enabled(), which detaches the image and releases the lines.
        return (dqbb_enabled && resources_set_int("DQBB", 0) < 0) ? -1 : 0;
    }
    auto fail = [m]() {
        snapshot_module_close(m);
        return -1;
    };
    if (major != SNAP_MAJOR) {
        log_error(dq_log_get(), "Major version %d not valid; should be %d.", major, SNAP_MAJOR);
        return fail();
    }
    uint8_t flags = 0;
    // The length is tested before the box is switched, so a module that is too short changes
    // nothing.
    if (snapshot_module_bytes_left(m) < 1 + RAM_SIZE || snapshot_module_read_byte(m, &flags) < 0) {
        return fail();
    }
    // Enabling comes first because set_enabled() allocates the RAM and fills it from the image;
    // the snapshot's bytes then replace that.
    if ((!dqbb_enabled && resources_set_int("DQBB", 1) < 0) || ram.size() != RAM_SIZE
        || snapshot_module_read_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        return fail();
    }
    // Set after the switch, since set_enabled() clears the flags, and before apply(), which reads
    // them.
    flags_from(flags);
    apply();
    return snapshot_module_close(m);
}
