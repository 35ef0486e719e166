/*
 * attach.h - units 8 to 11 as the computer sees them: each unit's virtual
 * drive record, the device that answers on the serial bus (the virtual
 * drive, the file-system drive on a host directory, or a real drive), and
 * attaching and detaching disk images.
 *
 * An image is offered to the true drive, the virtual drive and the
 * machine's other drive families at once; it counts as attached when any
 * of them takes it.
 */
#pragma once

#include <cstdint>

struct disk_image_s;
struct vdrive_s;

// Values of "FileSystemDevice8" to "FileSystemDevice11".
enum {
    ATTACH_DEVICE_VIRT = 0,   // the virtual drive (on an attached image)
    ATTACH_DEVICE_FS = 1,     // the file-system drive on a host directory
    ATTACH_DEVICE_REAL = 2,   // a real drive through the host's real-drive library
};

int attach_resources_init(void);
int attach_cmdline_options_init(void);
// Opens log "Attach", allocates the virtual drives of units 8-11 and
// registers each unit's device as its "FileSystemDevice" value says.
void attach_init(void);
// Frees the virtual drives (the images are detached by attach_detach_all first).
void attach_shutdown(void);

// Registers the virtual drive ("CBM Disk Drive", mode 0) or the
// file-system drive ("FS Drive", any other mode) on the serial table: 0 or -1.
int attach_register_drive_device(unsigned int unit, int mode);

// The virtual drive record of a unit 8-11; NULL (logged) for other units.
struct vdrive_s *attach_get_vdrive(unsigned int unit);
// The file name of the unit's attached image, or NULL.
const char *attach_get_image_name(unsigned int unit);
// The disk ID in the unit's BAM: 0 or -1.
int attach_get_disk_id(unsigned int unit, uint8_t *id);
int attach_set_disk_id(unsigned int unit, const uint8_t *id);

// 0, or -1 (also while event playback runs). The unit's old image is
// detached first, its open files completed.
int attach_disk_image(unsigned int unit, const char *name);
// Detaches the unit's image (a negative unit: units 8-11); ignored while
// event playback runs.
void attach_detach(int unit);
// At exit: every image detached, the real-device layer closed.
void attach_detach_all(void);
// A recorded attach: a non-empty name attaches, an empty one detaches.
void attach_event_playback(unsigned int unit, const char *filename);

// Setters of "FileSystemDevice%d" and "AttachDevice%dReadonly" (param: the unit).
int attach_set_file_system_device(int value, void *param);
int attach_set_readonly(int value, void *param);

// The takers of an image besides the virtual drive: the true drive and the
// machine's other drive families. Tests put in their own; NULL restores
// the machine's.
typedef struct attach_taker_s {
    int (*attach)(struct disk_image_s *image, unsigned int unit);   // 0 taken, -1 not
    int (*detach)(struct disk_image_s *image, unsigned int unit);
} attach_taker_t;
void attach_set_takers(const attach_taker_t *true_drive, const attach_taker_t *families);
