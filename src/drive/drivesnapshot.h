/*
 * drivesnapshot.h - the true drives of units 8 and 9 in a snapshot
 * (drive_snapshot_write_module and drive_snapshot_read_module are in
 * drive.h).
 */
#pragma once

struct snapshot_s;
struct disk_image_s;

// "IMAGE%d" of drive index dnr: the image's type and every sector of a
// D81, D80 or D82 in file order; -1 for another type or a failed write.
int drive_snapshot_write_image_module(struct snapshot_s *s, int dnr, const struct disk_image_s *image);
