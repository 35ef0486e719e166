/*
 * driveimage.h - disk images under a true drive's head: attach as GCR
 * tracks, write-back of changed tracks, write-protect sense.
 */
#pragma once

#include <cstdint>

#include "drive/drivetypes.h"

struct disk_image_s;

// 0 when the drive took the image; -1 for an image the model cannot read
// (or one its floppy controller takes) or a disk without track 18 sector 0.
int drive_image_attach_drive(drive_t *drive, struct disk_image_s *image, unsigned int unit);
int drive_image_detach_drive(drive_t *drive, struct disk_image_s *image, unsigned int unit);
// The disk as the drive's GCR (drive->gcr): a G64's tracks, or the
// sectors of a D64-family image written out; for a disk that a floppy
// controller works on by sectors, whose GCR the drive does not keep up.
int drive_image_gcr_of_disk(drive_t *drive, struct disk_image_s *image);
// VIA2 port B bit 4: 0 while the light barrier is dark (protected).
uint8_t drive_write_protect_sense(drive_t *drive);
// The same sense, without forgetting the windows that are over.
uint8_t drive_write_protect_peek(const drive_t *drive);
// Writes the track under the head back to the image when the drive changed it.
void drive_gcr_flush(drive_t *drive);
