/*
 * wd1770.h - the WD1770 floppy controller of the 1581, at the level of
 * whole sectors of a D81 image.
 */
#pragma once

#include <cstdint>

struct disk_image_s;
struct snapshot_s;
typedef struct drive_context_s drive_context_t;

void wd1770_init(drive_context_t *drv);
void wd1770_reset(drive_context_t *drv);
// Registers by address & 3: 0 command/status, 1 track, 2 sector, 3 data.
void wd1770_store(drive_context_t *drv, uint16_t addr, uint8_t value);
uint8_t wd1770_read(drive_context_t *drv, uint16_t addr);
// What a read would give, for the monitor: no transfer advances, no status
// is taken.
uint8_t wd1770_peek(drive_context_t *drv, uint16_t addr);
// A D81 for the controller of unit 8-11: 0 taken, -1 not.
int wd1770_attach_image(struct disk_image_s *image, unsigned int unit);
int wd1770_detach_image(struct disk_image_s *image, unsigned int unit);
// 1 while no disk is in or it went in less than 1,800,000 cycles ago.
int wd1770_disk_change(drive_context_t *drv);
// The side the 1581's CIA selects (0 or 1).
void wd1770_set_side(drive_context_t *drv, int side);
// 1 when the disk in the drive may not be written (0 without a disk).
int wd1770_write_protected(drive_context_t *drv);
void wd1770_frame_end(void);

// The controller in a snapshot, module "WD1770D%d" (the drive's number):
// the registers, the command under way with its transfer buffer, the
// motor and the time since the disk went in, by the drive clock the
// snapshot restores. It is read after the disk is back in the drive, so
// that a restore is no disk change. With check set the module is only
// read and judged; without it, it is also applied. A snapshot without the
// module leaves the controller as reset, its disk in long ago. 0, or -1
// for a module that is truncated, newer or out of range (nothing changes).
int wd1770_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s);
int wd1770_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s, int check);
