/*
 * cpulines.cpp - mutual exclusion, image files and the hard reset of the
 * RAM expansions on the CPU's lines.
 */
#include "cartridge/cpulines.h"

#include <cstring>

#include "cartridge/expansions.h"
#include "cartridge/ramimage.h"
#include "core/snapshot.h"
#include "core/lib.h"
#include "core/translate.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "machine/machine.h"
#include "machine/mem.h"

namespace {

// Switches RAM expansions on and off, each described by a cpulines_unit_t that holds its flag,
// RAM, image names and callbacks. Switching on goes through install(), switching off through
// remove_unit(), and the callers store the enabled flag only after the step has succeeded. User
// changes end in hard_reset(), while the snapshot reader uses the same two steps without a reset.
// The machine_up flag is shared by the units and holds back resets until the first
// cpulines_init().
bool machine_up;

// The other expansion on the lines, or NULL.
const char *other_on(const cpulines_unit_t *u)
{
    struct row_t {
        const int *enabled;
        const char *name;
    };
    const row_t rows[] = {
        { &plus60k_enabled, "PLUS60K" },
        { &plus256k_enabled, "PLUS256K" },
        { &c64_256k_enabled, "256K" },
    };
    for (const row_t &r : rows) {
        // Comparing the flags' addresses skips the unit itself. With PLUS60K on and PLUS256K asked
        // for, the first row matches and "PLUS60K" is returned.
        if (*r.enabled && r.enabled != u->enabled) {
            return r.name;
        }
    }
    return nullptr;
}

// Leaves *u->enabled alone, which is the caller's to set. The unit's reset runs last, when the RAM
// has its final size and contents.
int install(cpulines_unit_t *u)
{
    // Zeroed: nothing of the host's memory reaches the machine or an image.
    u->ram.assign(u->size, 0);
    log_message(u->log, "%s", u->installed);
    if (ramimage_attach(u->log, u->name, u->file_name, &u->image_path, u->ram.data(), u->ram.size()) < 0) {
        u->ram.clear();
        // clear() alone keeps the vector's capacity; shrink_to_fit() asks for the memory to be
        // given back.
        u->ram.shrink_to_fit();
        return -1;
    }
    u->reset();
    return 0;
}

int remove_unit(cpulines_unit_t *u)
{
    // The image is detached while the RAM still holds its data. On failure nothing is freed, so
    // the unit can stay on.
    if (ramimage_detach(u->log, u->name, &u->image_path, u->ram.data(), u->ram.size()) < 0) {
        return -1;
    }
    u->ram.clear();
    u->ram.shrink_to_fit();
    if (u->removed != nullptr) {
        u->removed();
    }
    return 0;
}

// The memory map takes the change at once (the old unit's handlers must
// not outlive its RAM); the reset then starts the machine afresh.
void hard_reset(void)
{
    if (machine_up) {
        c64mem_initialize_memory();
        machine_request_reset(MACHINE_RESET_MODE_HARD);
    }
}

} // namespace

void cpulines_init(cpulines_unit_t *u)
{
    if (u->log == LOG_DEFAULT) {
        u->log = log_open(u->log_name);
    }
    machine_up = true;
}

int cpulines_set_enabled(cpulines_unit_t *u, int value)
{
    const int on = value ? 1 : 0;
    // The value is reduced to 0 or 1 first, so setting 5 on an enabled unit returns here without a
    // reset.
    if (on == *u->enabled) {
        return 0;
    }
    if (on) {
        // Checked before install(), so a refused unit allocates no RAM and opens no image.
        if (const char *other = other_on(u)) {
            char *text = lib_sprintf_alloc(translate_text(IDGS_RESOURCE_S_BLOCKED_BY_S), "CPU-LINES", other);
            ui_error("%s", text);
            lib_free(text);
            return -1;
        }
        if (install(u) < 0) {
            return -1;
        }
    } else if (remove_unit(u) < 0) {
        return -1;
    }
    *u->enabled = on;
    hard_reset();
    return 0;
}

int cpulines_set_file_name(cpulines_unit_t *u, const char *value)
{
    // The lambdas capture nothing, so they serve as plain function pointers and get the unit
    // through the void pointer. The first two leave the enabled flag as it is; the third clears
    // it.
    static const ramimage_unit_ops_t ops = {
        [](void *c) { return remove_unit(static_cast<cpulines_unit_t *>(c)); },
        [](void *c) { return install(static_cast<cpulines_unit_t *>(c)); },
        [](void *c) {
            *static_cast<cpulines_unit_t *>(c)->enabled = 0;
            hard_reset();
        },
    };
    return ramimage_set_file_name(&u->file_name, value, *u->enabled, &ops, u);
}

int cpulines_reinstall(cpulines_unit_t *u)
{
    if (!*u->enabled) {
        return 0;
    }
    if (remove_unit(u) < 0) {
        return -1;
    }
    // The old RAM is already gone here, so after a failed install the flag must be cleared and the
    // memory map rebuilt without the unit.
    if (install(u) < 0) {
        *u->enabled = 0;
        hard_reset();
        return -1;
    }
    hard_reset();
    return 0;
}

void cpulines_shutdown(cpulines_unit_t *u)
{
    // remove_unit() keeps the RAM when the image cannot be written; at shutdown it is dropped all
    // the same, and no reset is requested.
    if (*u->enabled && remove_unit(u) < 0) {
        u->ram.clear();
        u->ram.shrink_to_fit();
    }
    *u->enabled = 0;
}

void cpulines_free(cpulines_unit_t *u)
{
    lib_free(u->file_name);
    u->file_name = nullptr;
    lib_free(u->image_path);
    u->image_path = nullptr;
}

// ---- snapshot modules -------------------------------------------------------

namespace {

constexpr uint8_t SNAP_MAJOR = 0;
constexpr uint8_t SNAP_MINOR = 0;

cpulines_unit_t *units(int i)
{
    switch (i) {
    case 0:
        return plus60k_unit();
    case 1:
        return plus256k_unit();
    default:
        return c64_256k_unit();
    }
}

// Switching without the reset a user's switch asks for: the snapshot
// brings the machine's state itself.
int quiet_switch(cpulines_unit_t *u, int on)
{
    // The value is compared and stored as it comes, so callers must pass exactly 0 or 1.
    if (on == *u->enabled) {
        return 0;
    }
    if (on ? install(u) < 0 : remove_unit(u) < 0) {
        return -1;
    }
    *u->enabled = on;
    return 0;
}

} // namespace

// The reader depends on this order: regs_size register bytes, then the whole RAM. The unit must be
// on, since its RAM is empty otherwise.
int cpulines_unit_write_module(cpulines_unit_t *u, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, u->module, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    std::vector<uint8_t> regs(u->regs_size);
    u->regs_save(regs.data());
    if (snapshot_module_write_byte_array(m, regs.data(), static_cast<unsigned int>(regs.size())) < 0
        || snapshot_module_write_byte_array(m, u->ram.data(), static_cast<unsigned int>(u->ram.size())) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int cpulines_write_snapshot_module(snapshot_t *s)
{
    for (int i = 0; i < 3; i++) {
        cpulines_unit_t *u = units(i);
        if (*u->enabled && cpulines_unit_write_module(u, s) < 0) {
            return -1;
        }
    }
    return 0;
}

// Works in two passes: the first finds the one unit whose module is present, the second turns the
// others off and loads it. A snapshot with none of the modules turns all three off and returns 0.
int cpulines_read_snapshot_module(snapshot_t *s)
{
    // Everything is checked before a unit changes. Modules share the
    // file's position: each is opened, checked and closed in turn.
    cpulines_unit_t *target = nullptr;
    std::vector<uint8_t> regs;
    for (int i = 0; i < 3; i++) {
        cpulines_unit_t *u = units(i);
        uint8_t major = 0;
        uint8_t minor = 0;
        snapshot_module_t *m = snapshot_module_open(s, u->module, &major, &minor);
        if (m == nullptr) {
            continue;
        }
        if (major != SNAP_MAJOR) {
            log_error(u->log, "Major version %d not valid; should be %d.", major, SNAP_MAJOR);
        }
        std::vector<uint8_t> r(u->regs_size, 0);
        // The order of the tests matters: a second module fails at once, and regs_ok() sees the
        // registers only after they were read in full. The length test covers the RAM too,
        // although it is read later.
        const bool ok = target == nullptr && major == SNAP_MAJOR
                        && snapshot_module_bytes_left(m) >= u->regs_size + u->size
                        && snapshot_module_read_byte_array(m, r.data(), static_cast<unsigned int>(r.size())) == 0
                        && u->regs_ok(r.data());
        snapshot_module_close(m);
        if (!ok) {
            return -1;
        }
        target = u;
        regs = r;
    }
    bool changed = false;
    for (int i = 0; i < 3; i++) {
        cpulines_unit_t *u = units(i);
        // The others go off before the target goes on, because quiet_switch() does not ask
        // other_on().
        if (u != target && *u->enabled) {
            if (quiet_switch(u, 0) < 0) {
                return -1;
            }
            changed = true;
        }
    }
    if (target != nullptr) {
        // Noted before quiet_switch() sets the flag, after which a newly enabled unit could not be
        // told from one that was on already.
        changed = changed || !*target->enabled;
        if (quiet_switch(target, 1) < 0) {
            return -1;
        }
        uint8_t major = 0;
        uint8_t minor = 0;
        // The first pass closed the module, so it is opened again. Reading the registers once more
        // also moves the position on to the RAM.
        snapshot_module_t *m = snapshot_module_open(s, target->module, &major, &minor);
        const bool ok = m != nullptr
                        && snapshot_module_read_byte_array(m, regs.data(), static_cast<unsigned int>(regs.size())) == 0
                        && snapshot_module_read_byte_array(m, target->ram.data(),
                                                           static_cast<unsigned int>(target->ram.size())) == 0;
        if (m != nullptr) {
            snapshot_module_close(m);
        }
        if (!ok) {
            return -1;
        }
        target->regs_apply(regs.data());
    }
    if (changed) {
        c64mem_initialize_memory();
    }
    return 0;
}
