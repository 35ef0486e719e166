/*
 * ramimage.cpp - raw RAM images of the memory expansions.
 */
#include "cartridge/ramimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "frontend/ui.h"

int ramimage_load(const char *name, uint8_t *ram, size_t size)
{
    FILE *f = fopen(name, "rb");
    if (f == nullptr) {
        // Only a missing file gives 1, which lets ramimage_attach create an image. Another error,
        // such as a denied permission, must not lead to that.
        return errno == ENOENT ? 1 : -1;
    }
    const long length = util_file_length(f);
    int result = -1;
    // The length is compared before anything is read, so a file of another size never reaches ram.
    // Reading one item of size bytes makes a short read return 0. Since fread also returns 0 for a
    // size of 0, that case is tested apart.
    if (length >= 0 && static_cast<unsigned long>(length) == size && fseek(f, 0, SEEK_SET) == 0
        && (size == 0 || fread(ram, size, 1, f) == 1)) {
        result = 0;
    }
    fclose(f);
    return result;
}

int ramimage_save(const char *name, const uint8_t *ram, size_t size)
{
    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(name, &tmp_name);
    if (f == nullptr) {
        return -1;
    }
    // The outcome is handed to the commit instead of returning here, because the temporary file
    // and its name still have to be dealt with after a short write.
    const bool ok = size == 0 || fwrite(ram, size, 1, f) == 1;
    return util_commit_temp_beside(f, tmp_name, name, ok);
}

int ramimage_attach(log_t log, const char *device, const char *name, char **path, uint8_t *ram, size_t size)
{
    // A path left from an earlier attach is dropped first. Without a name it stays null, which
    // later makes ramimage_detach do nothing.
    lib_free(*path);
    *path = nullptr;
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    // Taken now: a later change of the current directory must not send the
    // write-back to another file.
    char *abs = nullptr;
    archdep_absolute_path(&abs, name);
    const int loaded = ramimage_load(abs, ram, size);
    if (loaded == 0) {
        log_message(log, "Reading %s image %s.", device, abs);
        *path = abs;
        return 0;
    }
    if (loaded < 0) {
        // Never overwrite a file we could not take in: it may be the user's.
        log_error(log, "Reading %s image %s failed: unreadable or not of %u KB.", device, abs,
                  static_cast<unsigned int>(size / 1024));
        lib_free(abs);
        return -1;
    }
    // The new image is written at once from the RAM as the caller prepared it, so a place that
    // cannot be written shows up on enabling and not at the end of the session. On success abs
    // passes to *path; on failure it is freed here.
    if (ramimage_save(abs, ram, size) < 0) {
        log_error(log, "Creating %s image %s failed.", device, abs);
        lib_free(abs);
        return -1;
    }
    log_message(log, "Creating %s image %s.", device, abs);
    *path = abs;
    return 0;
}

void ramimage_report_failed_write(const char *what, const char *name, int err)
{
    ui_error("%s %s could not be written (%s); the changes of this session are not saved in it.", what, name,
             strerror(err));
}

int ramimage_detach(log_t log, const char *device, char **path, const uint8_t *ram, size_t size)
{
    if (*path == nullptr) {
        return 0;
    }
    // Cleared so that an error left by some earlier call is not reported as the cause. If the save
    // fails without setting errno, EIO stands in.
    errno = 0;
    if (ramimage_save(*path, ram, size) < 0) {
        // Copied before logging and formatting, which may change errno.
        const int err = errno != 0 ? errno : EIO;
        log_error(log, "Writing %s image %s failed.", device, *path);
        char *what = lib_sprintf_alloc("The %s image", device);
        ramimage_report_failed_write(what, *path, err);
        lib_free(what);
        return -1;
    }
    log_message(log, "Writing %s image %s.", device, *path);
    lib_free(*path);
    *path = nullptr;
    return 0;
}

int ramimage_set_file_name(char **file_name, const char *value, int enabled, const ramimage_unit_ops_t *ops,
                           void *context)
{
    const char *name = value != nullptr ? value : "";
    if (*file_name != nullptr && strcmp(*file_name, name) == 0) {
        return 0;
    }
    if (*name != '\0' && util_check_file_creatable(name) < 0) {
        return -1;
    }
    // The old image has to be written before the name changes: if that fails, name, path and RAM
    // still belong together. The write itself goes to the path kept by the attach and not to
    // *file_name.
    if (enabled && ops->remove(context) < 0) {
        return -1;
    }
    util_string_set(file_name, name);
    // Here the RAM has already gone back to its old image, so a failure cannot be undone by
    // keeping the unit on; off brings the enabled state in line. The new name stays set.
    if (enabled && ops->install(context) < 0) {
        ops->off(context);
        return -1;
    }
    return 0;
}

namespace {

constexpr uint8_t SNAP_MAJOR = 0;
constexpr uint8_t SNAP_MINOR = 0;

} // namespace

int ramimage_write_snapshot_module(snapshot_t *s, const ramimage_snapshot_unit_t *unit, const uint8_t *regs)
{
    snapshot_module_t *m = snapshot_module_create(s, unit->module, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    size_t size = 0;
    const uint8_t *ram = unit->ram(&size);
    if (snapshot_module_write_dword(m, static_cast<uint32_t>(*unit->size_kb)) < 0
        || snapshot_module_write_byte_array(m, regs, unit->regs) < 0
        || snapshot_module_write_byte_array(m, ram, static_cast<unsigned int>(size)) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Closing may fail too, so its result becomes the result of the whole write.
    return snapshot_module_close(m);
}

int ramimage_read_snapshot_module(snapshot_t *s, const ramimage_snapshot_unit_t *unit,
                                  void (*apply)(const uint8_t *regs))
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, unit->module, &major, &minor);
    if (m == nullptr) {
        return (*unit->enabled && resources_set_int(unit->enable_resource, 0) < 0) ? -1 : 0;
    }
    // Each refusal after the open has to close the module; this does it and supplies the -1.
    auto fail = [m]() {
        snapshot_module_close(m);
        return -1;
    };
    const log_t log = *unit->log;
    if (major != SNAP_MAJOR) {
        log_error(log, "Major version %d not valid; should be %d.", major, SNAP_MAJOR);
        return fail();
    }
    uint32_t kb = 0;
    if (snapshot_module_read_dword(m, &kb) < 0) {
        return fail();
    }
    // Only a size the unit can have says how much RAM follows.
    if (kb > 65536u || !unit->size_allowed(static_cast<int>(kb))) {
        log_error(log, "Size %u in snapshot not supported.", static_cast<unsigned int>(kb));
        return fail();
    }
    // Tested before any setting changes. With kb held to 65536 the product is at most 67108864, so
    // it does not overflow 32 bits.
    if (snapshot_module_bytes_left(m) < unit->regs + kb * 1024u) {
        log_error(log, "Snapshot module too short for %u KB.", static_cast<unsigned int>(kb));
        return fail();
    }
    uint8_t regs[RAMIMAGE_SNAPSHOT_MAX_REGS];
    if (unit->regs > RAMIMAGE_SNAPSHOT_MAX_REGS || snapshot_module_read_byte_array(m, regs, unit->regs) < 0) {
        return fail();
    }
    // The size is set before the unit is switched on, so the RAM is installed once and with the
    // right size. The setting is read back as well, in case the call succeeds without the value
    // taking hold.
    if (resources_set_int(unit->size_resource, static_cast<int>(kb)) < 0 || *unit->size_kb != static_cast<int>(kb)
        || (!*unit->enabled && resources_set_int(unit->enable_resource, 1) < 0)) {
        return fail();
    }
    size_t size = 0;
    uint8_t *ram = unit->ram(&size);
    // The array read below writes size bytes into the installed RAM, so its real size must equal
    // the one announced in the module.
    if (size != static_cast<size_t>(kb) * 1024u
        || snapshot_module_read_byte_array(m, ram, static_cast<unsigned int>(size)) < 0) {
        return fail();
    }
    // Comes last because installing a unit resets its registers; values applied earlier would be
    // lost.
    apply(regs);
    return snapshot_module_close(m);
}
