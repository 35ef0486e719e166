/*
 * attach.cpp - units 8 to 11: their virtual drives, the device each one
 * shows on the serial bus, and attaching and detaching disk images.
 *
 * A unit's old image is always detached (its open files completed and
 * closed) before the unit's virtual drive is reset, so a file being
 * written when another image comes in still reaches the old disk whole.
 * The real-device layer is shared: it is closed only once no unit is a
 * real drive any more.
 */
#include "storage/attach.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/cmdline.h"
#include "core/event.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "frontend/ui.h"
#include "machine/c64glue.h"
#include "storage/diskimage.h"
#include "storage/fliplist.h"
#include "storage/fsdevice.h"
#include "storage/serial.h"
#include "storage/vdrive.h"

namespace {

// Units run from FIRST_UNIT to FIRST_UNIT + UNITS - 1, here 8 to 11. The settings table and the
// option list further down name the four units one by one, so changing UNITS alone is not enough.
constexpr unsigned int FIRST_UNIT = 8;
constexpr unsigned int UNITS = 4;

struct unit_t {
    vdrive_t *vdrive;           // allocated by attach_init, kept to the end
    // This is the setting, not always the device that answers: while an image is attached the
    // virtual drive answers whatever this says. Attaching leaves the value alone, and detach_unit
    // uses it to bring the unit's own device back.
    int file_system_device;     // ATTACH_DEVICE_*
    int readonly;
};

// Static storage, so every vdrive starts as nullptr and stays so until attach_init. The settings
// table keeps the addresses of the int fields, so the array must not move.
std::array<unit_t, UNITS> units;
log_t attach_log = LOG_DEFAULT;

const attach_taker_t machine_true_drive = {drive_image_attach, drive_image_detach};
const attach_taker_t machine_families = {c64_drive_image_attach, c64_drive_image_detach};
// Neither pointer is ever null, because attach_set_takers puts the machine's table back for a null
// argument. The calls through them therefore need no check.
const attach_taker_t *true_drive = &machine_true_drive;
const attach_taker_t *families = &machine_families;

bool valid_unit(unsigned int unit)
{
    return unit >= FIRST_UNIT && unit < FIRST_UNIT + UNITS;
}

// There is no range check here: callers test valid_unit first or loop over the units. Unit 7 would
// wrap, as 7 - 8 is a huge unsigned index.
unit_t &unit_of(unsigned int unit)
{
    return units[unit - FIRST_UNIT];
}

unsigned int unit_param(void *param)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
}

// The unit number itself travels as the pointer's value, so unit 8 becomes pointer value 8 and
// unit_param turns it back. Nothing is allocated and the pointer must never be dereferenced.
void *param_of(unsigned int unit)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(unit));
}

disk_image_t *image_of(unsigned int unit)
{
    vdrive_t *vd = unit_of(unit).vdrive;
    return vd != nullptr ? vd->image : nullptr;
}

// Every taker lets the image go; then it is closed and freed.
void detach_image(unsigned int unit)
{
    vdrive_t *vd = unit_of(unit).vdrive;
    disk_image_t *image = vd != nullptr ? vd->image : nullptr;
    // An empty unit is no error, which lets attach_internal and attach_shutdown call this without
    // asking first.
    if (image == nullptr) {
        return;
    }
    // The takers let go while the image is still open, so what they hold can still be written. The
    // unit's pointer is cleared before the image is destroyed, so image_of cannot hand out a freed
    // image.
    families->detach(image, unit);
    true_drive->detach(image, unit);
    vdrive_detach_image(image, unit, vd);
    vd->image = nullptr;
    diskimage_close(image);
    diskimage_media_destroy(image);
    diskimage_image_destroy(image);
}

// Once no unit is a real drive any more, the real-device layer closes.
void release_real_device(unsigned int leaving_unit)
{
    for (unsigned int u = FIRST_UNIT; u < FIRST_UNIT + UNITS; u++) {
        // The leaving unit is skipped because its setting still reads ATTACH_DEVICE_REAL at this
        // point. With units 8 and 9 real, unit 8 leaving finds 9 and keeps the layer open; when 9
        // leaves too, the loop finds none and the layer closes.
        if (u != leaving_unit && unit_of(u).file_system_device == ATTACH_DEVICE_REAL) {
            return;
        }
    }
    serial_realdevice_disable();
}

void record_detach(unsigned int unit)
{
    if (event_record_active()) {
        uint8_t data[2] = {static_cast<uint8_t>(unit), 0};
        event_record(EVENT_ATTACHDISK, data, sizeof data);
    }
}

void detach_unit(unsigned int unit)
{
    if (image_of(unit) != nullptr) {
        detach_image(unit);
        // The frontend counts drives from 0, so unit 8 is passed as 0 and unit 11 as 3.
        ui_show_drive_image_name(unit - FIRST_UNIT, "");
    }
    // The unit's own device answers again.
    attach_set_file_system_device(unit_of(unit).file_system_device, param_of(unit));
}

void detach_internal(int unit)
{
    // The sign is tested before any cast to unsigned, since a negative unit means all four units
    // here and not an invalid number.
    if (unit < 0) {
        for (unsigned int u = FIRST_UNIT; u < FIRST_UNIT + UNITS; u++) {
            detach_unit(u);
        }
    } else if (!valid_unit(static_cast<unsigned int>(unit))) {
        log_message(attach_log, "Cannot detach unit %i.", unit);
    } else {
        detach_unit(static_cast<unsigned int>(unit));
    }
    record_detach(unit < 0 ? 0xFF : static_cast<unsigned int>(unit));
}

int attach_internal(unsigned int unit, const char *name)
{
    // These checks all come before anything is changed, so a call refused by one of them leaves
    // the unit with its image and device as they were.
    if (!valid_unit(unit)) {
        log_error(attach_log, "Cannot attach a disk image to unit %u.", unit);
        return -1;
    }
    unit_t &u = unit_of(unit);
    if (u.vdrive == nullptr) {
        log_error(attach_log, "Unit %u is not set up: cannot attach a disk image.", unit);
        return -1;
    }
    if (name == nullptr || *name == '\0') {
        log_error(attach_log, "No name, cannot attach floppy image.");
        return -1;
    }
    if (u.file_system_device == ATTACH_DEVICE_REAL) {
        // The unit is a real drive on the real bus: it takes no image.
        log_error(attach_log, "Unit %u is a real drive: cannot attach `%s'.", unit, name);
        return -1;
    }
    // The disk the unit holds, put in again: what the drives wrote reaches
    // the file (a compressed image only when its handle closes) once the
    // old handle goes, so it goes before the file is read again.
    const char *held = attach_get_image_name(unit);
    std::error_code ec;
    // The comparison is by file, not by spelling, so another path to the same file matches too.
    // With the error code argument a missing file gives false instead of an exception, and
    // diskimage_open below then decides.
    if (held != nullptr && std::filesystem::equivalent(held, name, ec)) {
        detach_unit(unit);
    }
    disk_image_t *image = diskimage_image_new();
    image->read_only = u.readonly;
    // attach_get_image_name gives a name only for images marked this way. Without the mark the
    // check for the same file above and attach_set_readonly would find no attached image.
    image->device = DISK_IMAGE_DEVICE_FS;
    diskimage_media_create(image);
    diskimage_name_set(image, name);
    if (diskimage_open(image) < 0) {
        // The unit keeps the image it had.
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        return -1;
    }

    // The old image goes first, its files completed; only then is the
    // drive reset.
    detach_image(unit);
    vdrive_device_setup(u.vdrive, unit);
    serial_device_type_set(SERIAL_DEVICE_VIRT, unit);

    u.vdrive->image = image;
    // Each taker answers 0 or -1: the image is attached when any took it.
    int taken = true_drive->attach(image, unit);
    // The answers are joined bitwise: -1 has all bits set, so -1, 0, -1 gives 0 and only three
    // times -1 stays -1. Unlike a logical operator this never skips a taker once one has accepted.
    taken &= vdrive_attach_image(image, unit, u.vdrive);
    taken &= families->attach(image, unit);
    // No taker accepted the image, so it is closed and freed here. The old image went before the
    // drive was reset, so the unit is left without one.
    if (taken != 0) {
        families->detach(image, unit);
        true_drive->detach(image, unit);
        u.vdrive->image = nullptr;
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        return -1;
    }
    // Only the serial registration changes here. The unit's file_system_device keeps the user's
    // choice for the time after the detach.
    attach_register_drive_device(unit, ATTACH_DEVICE_VIRT);
    fliplist_set_current(unit, name);
    ui_show_drive_image_name(unit - FIRST_UNIT, name);
    event_record_attach_image(unit, name, static_cast<unsigned int>(image->read_only));
    return 0;
}

// ---- settings and options ------------------------------------------------------------------------

resource_int_t resources_int[] = {
    {"FileSystemDevice8", ATTACH_DEVICE_FS, RES_EVENT_STRICT, 0, &units[0].file_system_device,
     attach_set_file_system_device, param_of(8)},
    {"FileSystemDevice9", ATTACH_DEVICE_FS, RES_EVENT_STRICT, 0, &units[1].file_system_device,
     attach_set_file_system_device, param_of(9)},
    {"FileSystemDevice10", ATTACH_DEVICE_FS, RES_EVENT_STRICT, 0, &units[2].file_system_device,
     attach_set_file_system_device, param_of(10)},
    {"FileSystemDevice11", ATTACH_DEVICE_FS, RES_EVENT_STRICT, 0, &units[3].file_system_device,
     attach_set_file_system_device, param_of(11)},
    {"AttachDevice8Readonly", 0, RES_EVENT_SAME, 0, &units[0].readonly, attach_set_readonly, param_of(8)},
    {"AttachDevice9Readonly", 0, RES_EVENT_SAME, 0, &units[1].readonly, attach_set_readonly, param_of(9)},
    {"AttachDevice10Readonly", 0, RES_EVENT_SAME, 0, &units[2].readonly, attach_set_readonly, param_of(10)},
    {"AttachDevice11Readonly", 0, RES_EVENT_SAME, 0, &units[3].readonly, attach_set_readonly, param_of(11)},
    RESOURCE_INT_LIST_END,
};

// The number is turned into text and joined to its neighbours: DEVICE_OPTION(8) makes "-device8",
// "-attach8ro" and "-attach8rw". The last two attach nothing; they set "AttachDevice8Readonly" to
// 1 or 0.
#define DEVICE_OPTION(n)                                                                                     \
    {"-device" #n, SET_RESOURCE, 1, nullptr, nullptr, "FileSystemDevice" #n, 0, USE_PARAM_STRING,            \
     USE_DESCRIPTION_STRING, 0, 0, "<type>",                                                                 \
     "Set device type for device #" #n " (0: VIRTUAL DRIVE, 1: FILESYSTEM, 2: REAL DEVICE)"},                \
    {"-attach" #n "ro", SET_RESOURCE, 0, nullptr, nullptr, "AttachDevice" #n "Readonly", 1, USE_PARAM_STRING, \
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Attach disk image for drive #" #n " read only"},                \
    {"-attach" #n "rw", SET_RESOURCE, 0, nullptr, nullptr, "AttachDevice" #n "Readonly", 0, USE_PARAM_STRING, \
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Attach disk image for drive #" #n " read write (if possible)"}

const cmdline_option_t cmdline_options[] = {
    DEVICE_OPTION(8),
    DEVICE_OPTION(9),
    DEVICE_OPTION(10),
    DEVICE_OPTION(11),
    CMDLINE_LIST_END,
};

#undef DEVICE_OPTION

} // namespace

int attach_resources_init(void)
{
    return resources_register_int(resources_int) < 0 ? -1 : 0;
}

int attach_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options) < 0 ? -1 : 0;
}

// The new value is stored last, after the switch, because release_real_device and the tests on the
// old device need the previous one. An unknown value returns before anything is changed.
int attach_set_file_system_device(int value, void *param)
{
    const unsigned int unit = unit_param(param);
    if (!valid_unit(unit)) {
        return -1;
    }
    unit_t &u = unit_of(unit);
    const int old = u.file_system_device;
    switch (value) {
    case ATTACH_DEVICE_VIRT:
    case ATTACH_DEVICE_FS:
        if (old == ATTACH_DEVICE_REAL) {
            release_real_device(unit);
        }
        // Before attach_init there is no virtual drive, so the value is only stored and
        // attach_init registers the device later. With an image attached it is also just stored,
        // and detach_unit calls this function again with it once the image has gone.
        if (u.vdrive != nullptr && u.vdrive->image == nullptr) {
            vdrive_device_setup(u.vdrive, unit);
            serial_device_type_set(static_cast<unsigned int>(value), unit);
            attach_register_drive_device(unit, value);
        }
        // With an image attached the virtual drive answers until it goes.
        break;
    case ATTACH_DEVICE_REAL:
        if (serial_realdevice_enable() < 0) {
            log_warning(attach_log, "Falling back to fs device.");
            // The result is that of the fallback, so the call can return 0 with the setting at
            // ATTACH_DEVICE_FS. The file-system case does not call back, so this goes one level
            // deep.
            return attach_set_file_system_device(ATTACH_DEVICE_FS, param);
        }
        if (u.vdrive != nullptr) {
            if (u.vdrive->image != nullptr) {
                // detach_image is used and not detach_unit, which would call this function again
                // with the old setting.
                detach_image(unit);
                ui_show_drive_image_name(unit - FIRST_UNIT, "");
            }
            vdrive_device_setup(u.vdrive, unit);
        }
        serial_device_type_set(SERIAL_DEVICE_REAL, unit);
        break;
    default:
        return -1;
    }
    u.file_system_device = value;
    return 0;
}

int attach_set_readonly(int value, void *param)
{
    const unsigned int unit = unit_param(param);
    if (!valid_unit(unit)) {
        return -1;
    }
    unit_t &u = unit_of(unit);
    // Any nonzero value becomes 1, so 5 compares equal to a stored 1 and does not reopen the image
    // needlessly.
    value = value != 0;
    if (value == u.readonly) {
        return 0;
    }
    const char *name = attach_get_image_name(unit);
    if (name == nullptr) {
        u.readonly = value;
        return 0;
    }
    // The image opens again in the new mode.
    char *copy = lib_strdup(name);
    // The name belongs to the attached image, which this call destroys, hence the copy. The new
    // mode must be stored before the attach, which reads it when it opens the file.
    attach_detach(static_cast<int>(unit));
    u.readonly = value;
    const int rc = attach_disk_image(unit, copy);
    lib_free(copy);
    return rc;
}

void attach_init(void)
{
    attach_log = log_open("Attach");
    for (unsigned int unit = 0; unit < FIRST_UNIT; unit++) {
        serial_device_type_set(SERIAL_DEVICE_VIRT, unit);
    }
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + UNITS; unit++) {
        unit_t &u = unit_of(unit);
        // A repeated call keeps the records already allocated and only sets them up again.
        if (u.vdrive == nullptr) {
            u.vdrive = lib_new_array<vdrive_t>(1);
        }
        vdrive_device_setup(u.vdrive, unit);
        const int mode = u.file_system_device;
        serial_device_type_set(static_cast<unsigned int>(mode), unit);
        attach_register_drive_device(unit, mode);
    }
}

void attach_shutdown(void)
{
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + UNITS; unit++) {
        // The image is reached through the virtual drive, so it must go before that record is
        // freed. Clearing the pointer afterwards makes a second shutdown do nothing and lets
        // attach_init allocate again.
        detach_image(unit);
        unit_t &u = unit_of(unit);
        if (u.vdrive != nullptr) {
            vdrive_device_shutdown(u.vdrive);
            lib_free(u.vdrive);
            u.vdrive = nullptr;
        }
    }
}

int attach_register_drive_device(unsigned int unit, int mode)
{
    if (mode == ATTACH_DEVICE_VIRT) {
        if (vdrive_iec_attach(unit, "CBM Disk Drive") != 0) {
            log_error(attach_log, "Could not initialize vdrive emulation for device #%i.", unit);
            return -1;
        }
    } else if (fsdevice_attach(unit, "FS Drive") != 0) {
        log_error(attach_log, "Could not initialize FS drive for device #%i.", unit);
        return -1;
    }
    return 0;
}

struct vdrive_s *attach_get_vdrive(unsigned int unit)
{
    if (!valid_unit(unit)) {
        log_error(attach_log, "Wrong unit for vdrive");
        return nullptr;
    }
    // A valid unit still gives nullptr, without a log line, before attach_init and after
    // attach_shutdown. The record stays owned by this module.
    return unit_of(unit).vdrive;
}

const char *attach_get_image_name(unsigned int unit)
{
    if (!valid_unit(unit)) {
        return nullptr;
    }
    const disk_image_t *image = image_of(unit);
    if (image == nullptr || image->device != DISK_IMAGE_DEVICE_FS) {
        return nullptr;
    }
    return diskimage_name_get(image);
}

int attach_get_disk_id(unsigned int unit, uint8_t *id)
{
    return vdrive_get_disk_id(unit, id);
}

int attach_set_disk_id(unsigned int unit, const uint8_t *id)
{
    return vdrive_set_disk_id(unit, id);
}

int attach_disk_image(unsigned int unit, const char *name)
{
    // During playback the recorded events alone change the disks. They come in through
    // attach_event_playback, which calls attach_internal directly and so passes by this test.
    if (event_playback_active()) {
        return -1;
    }
    return attach_internal(unit, name);
}

void attach_detach(int unit)
{
    if (event_playback_active()) {
        return;
    }
    detach_internal(unit);
}

void attach_detach_all(void)
{
    bool real = false;
    for (unsigned int unit = FIRST_UNIT; unit < FIRST_UNIT + UNITS; unit++) {
        if (unit_of(unit).file_system_device == ATTACH_DEVICE_REAL) {
            real = true;
        } else if (image_of(unit) != nullptr) {
            // detach_image is enough here, as no device has to answer afterwards. Real units are
            // passed over because they hold no image: attaching refuses them, and switching a unit
            // to real drops the one it had.
            detach_image(unit);
            ui_show_drive_image_name(unit - FIRST_UNIT, "");
        }
    }
    if (real) {
        serial_realdevice_disable();
    }
}

void attach_event_playback(unsigned int unit, const char *filename)
{
    if (filename != nullptr && *filename != '\0') {
        attach_internal(unit, filename);
    } else {
        detach_internal(static_cast<int>(unit));
    }
}

// Only the pointers are kept, so a caller's tables must outlive their use. Detaching goes through
// whichever tables are set at that moment, so swap them while no image is attached, or the takers
// that accepted it are never told to let go.
void attach_set_takers(const attach_taker_t *true_drive_taker, const attach_taker_t *families_taker)
{
    true_drive = true_drive_taker != nullptr ? true_drive_taker : &machine_true_drive;
    families = families_taker != nullptr ? families_taker : &machine_families;
}
