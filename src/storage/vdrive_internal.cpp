/*
 * vdrive_internal.cpp - the virtual drive's two small services: the
 * snapshot markers that say which units had an image on their virtual
 * drive, and the internal drive, a virtual drive off the serial bus that
 * creates and formats new images and lets other parts look into an image
 * without attaching it to a unit.
 */
#include "storage/vdrive.h"

#include <cstdio>

#include "core/lib.h"
#include "core/snapshot.h"
#include "machine/c64glue.h"
#include "storage/attach.h"
#include "storage/diskimage.h"

namespace {

constexpr snapshot_version_t snapshot_version = {1, 0};
constexpr unsigned int last_unit = 11;
constexpr unsigned int internal_unit = 100;

void module_name(char *name, size_t size, unsigned int unit)
{
    snprintf(name, size, "VDRIVEIMAGE%u", unit);
}

} // namespace

int vdrive_snapshot_write_module(snapshot_t *s, unsigned int first_unit)
{
    for (unsigned int unit = first_unit; unit <= last_unit; unit++) {
        const vdrive_t *vdrive = attach_get_vdrive(unit);
        if (vdrive == nullptr || vdrive->image == nullptr) {
            continue;
        }
        char name[SNAPSHOT_MODULE_NAME_LEN + 1];
        module_name(name, sizeof name, unit);
        snapshot_module_t *m = snapshot_module_create(s, name, snapshot_version.major, snapshot_version.minor);
        if (m == nullptr || snapshot_module_close(m) < 0) {
            return -1;
        }
    }
    return 0;
}

int vdrive_snapshot_read_module(snapshot_t *s, unsigned int first_unit)
{
    for (unsigned int unit = first_unit; unit <= last_unit; unit++) {
        char name[SNAPSHOT_MODULE_NAME_LEN + 1];
        module_name(name, sizeof name, unit);
        snapshot_module_t *m = nullptr;
        const int found = snapshot_module_open_checked(s, name, snapshot_version, SNAPSHOT_VERSION_NOT_ABOVE,
                                                       vdrive_snapshot_log, &m, nullptr);
        if (found == SNAPSHOT_MODULE_MISSING) {
            break;
        }
        if (m != nullptr) {
            snapshot_module_close(m);
        }
    }
    return 0;
}

vdrive_t *vdrive_internal_open_fsimage(const char *name, unsigned int read_only)
{
    disk_image_t *image = diskimage_image_new();
    image->device = DISK_IMAGE_DEVICE_FS;
    image->read_only = static_cast<int>(read_only);
    image->gcr = nullptr;
    diskimage_media_create(image);
    diskimage_name_set(image, name);
    if (diskimage_open(image) < 0) {
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        log_error(vdrive_internal_log, "Cannot open file `%s'", name);
        return nullptr;
    }
    vdrive_t *vdrive = lib_new_array<vdrive_t>(1);
    vdrive_device_setup(vdrive, internal_unit);
    vdrive->image = image;
    // An image without a DOS format or a readable BAM is still open: the
    // caller's format writes a new BAM.
    vdrive_attach_image(image, internal_unit, vdrive);
    return vdrive;
}

int vdrive_internal_close_disk_image(vdrive_t *vdrive)
{
    if (vdrive == nullptr) {
        return 0;
    }
    if (vdrive->unit >= 8 && vdrive->unit <= last_unit) {
        return 0;
    }
    disk_image_t *image = vdrive->image;
    vdrive_detach_image(image, internal_unit, vdrive);
    if (image != nullptr) {
        if (diskimage_close(image) < 0) {
            vdrive->image = image;
            return -1;
        }
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
    }
    vdrive_device_shutdown(vdrive);
    lib_free(vdrive);
    return 0;
}

int vdrive_internal_create_format_disk_image(const char *name, const char *text, unsigned int type)
{
    if (diskimage_fsimage_create(name, type) < 0) {
        return -1;
    }
    c64_drive_flush();
    vdrive_t *vdrive = vdrive_internal_open_fsimage(name, 0);
    if (vdrive == nullptr) {
        return -1;
    }
    const int formatted = vdrive_command_format(vdrive, text != nullptr ? text : " ");
    const int closed = vdrive_internal_close_disk_image(vdrive);
    return formatted == CBMDOS_IPE_OK && closed == 0 ? 0 : -1;
}
