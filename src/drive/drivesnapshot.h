/*
 * drivesnapshot.h - the true drives of units 8 and 9 in a snapshot
 * (drive_snapshot_write_module and drive_snapshot_read_module are in
 * drive.h).
 */
#pragma once

struct snapshot_s;
struct disk_image_s;

// The machine snapshot reads the true drives in two steps, so that a module
// of another component refused after the drives leaves their disks alone:
// _begin checks every drive module and puts back all but the disks, the
// ROMs and the heads; _finish puts those back once everything else of the
// snapshot was taken (0 when _begin found no "DRIVE"), and _abandon drops
// what _begin kept when the snapshot is refused in between. Together they
// are drive_snapshot_read_module. 0 or -1. With every_unit the records of
// a unit without a model (its head, its turning, its clocks) are put back
// too, as for the machine's own state kept in memory: a unit that is off
// is then left as it was; a snapshot file leaves them to the unit.
int drive_snapshot_read_begin(struct snapshot_s *s, int every_unit);
int drive_snapshot_read_finish(struct snapshot_s *s);
void drive_snapshot_read_abandon(void);

// "IMAGE%d" of drive index dnr: the image's type and every sector of a
// D81, D80 or D82 in file order; -1 for another type or a failed write.
int drive_snapshot_write_image_module(struct snapshot_s *s, int dnr, const struct disk_image_s *image);
