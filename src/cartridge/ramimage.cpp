/*
 * ramimage.cpp - raw RAM images of the memory expansions.
 */
#include "cartridge/ramimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "core/util.h"

int ramimage_load(const char *name, uint8_t *ram, size_t size)
{
    FILE *f = fopen(name, "rb");
    if (f == nullptr) {
        return errno == ENOENT ? 1 : -1;
    }
    const long length = util_file_length(f);
    int result = -1;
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
    const bool ok = size == 0 || fwrite(ram, size, 1, f) == 1;
    return util_commit_temp_beside(f, tmp_name, name, ok);
}

int ramimage_attach(log_t log, const char *device, const char *name, uint8_t *ram, size_t size)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    const int loaded = ramimage_load(name, ram, size);
    if (loaded == 0) {
        log_message(log, "Reading %s image %s.", device, name);
        return 0;
    }
    if (loaded < 0) {
        // Never overwrite a file we could not take in: it may be the user's.
        log_error(log, "Reading %s image %s failed: unreadable or not of %u KB.", device, name,
                  static_cast<unsigned int>(size / 1024));
        return -1;
    }
    if (ramimage_save(name, ram, size) < 0) {
        log_error(log, "Creating %s image %s failed.", device, name);
        return -1;
    }
    log_message(log, "Creating %s image %s.", device, name);
    return 0;
}

int ramimage_detach(log_t log, const char *device, const char *name, const uint8_t *ram, size_t size)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    if (ramimage_save(name, ram, size) < 0) {
        log_error(log, "Writing %s image %s failed.", device, name);
        return -1;
    }
    log_message(log, "Writing %s image %s.", device, name);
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
    if (enabled && ops->remove(context) < 0) {
        return -1;
    }
    util_string_set(file_name, name);
    if (enabled && ops->install(context) < 0) {
        ops->off(context);
        return -1;
    }
    return 0;
}
