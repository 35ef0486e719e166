/*
 * zipcode.h - sectors of a zipcode disk set ("1!name" to "4!name").
 *
 * A zipcode file is a 4-byte start followed by coded sectors: a track byte
 * (bits 0-5 track, bit 6 "one byte repeated", bit 7 "run-length coded"), a
 * sector byte and the sector's code. These helpers recognise and decode
 * sectors; turning a set into a disk image is the external tool's job.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#define ZIPCODE_SECTOR_SIZE 256

// 1 when the name starts with "1!", "2!", "3!" or "4!".
int zfile_is_zipcode_name(const char *name);

// Reads one coded sector of the given track at the stream's position into
// the 256-byte buffer and gives back its sector number. 0 on success;
// non-zero for a short read, a track mismatch or code that does not expand
// to a sector (the buffer is then undefined).
int zfile_zipcode_read_sector(FILE *fd, int track, int *sector, uint8_t *buf);

// 1 when the file starts like the first file of a zipcode set: 20 sectors
// of track 1 behind its first 4 bytes, each with a distinct number 0-20.
int zipcode_check_file(const char *name);
