/*
 * diskimage.h - the disk image layer: one handle for a disk image of any
 * supported format (D64, D67, D71, D81, D80, D82, G64, KM4), its geometry,
 * sector reads and writes with the DOS error codes, GCR tracks of G64
 * images, and blank image creation.
 *
 * The handle's back-end is chosen by its device kind: a file on the host
 * (the normal case), or a real drive on the serial bus. The attach code of
 * each unit creates and fills the handle; this layer never decides which
 * image belongs to which unit.
 *
 * Unless said otherwise, operations return 0 for success and -1 for failure.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/log.h"

struct gcr_s;

// Device kinds of a handle.
enum {
    DISK_IMAGE_DEVICE_FS = 0,    // an image file on the host
    DISK_IMAGE_DEVICE_REAL = 1,  // a real drive on the serial bus, always reached as unit 8
    DISK_IMAGE_DEVICE_RAW = 2,   // a raw host drive: not available in this system
};

// Format codes, set by the probe.
enum {
    DISK_IMAGE_TYPE_KM4 = 0,     // D64 blocks after a 64-byte header
    DISK_IMAGE_TYPE_G64 = 100,
    DISK_IMAGE_TYPE_D64 = 1541,
    DISK_IMAGE_TYPE_D71 = 1571,
    DISK_IMAGE_TYPE_D81 = 1581,
    DISK_IMAGE_TYPE_D67 = 2040,
    DISK_IMAGE_TYPE_D80 = 8050,
    DISK_IMAGE_TYPE_D82 = 8250,
};

enum {
    DISK_IMAGE_MAX_BLOCKS = 4166,   // blocks of the largest format (D82)
    DISK_IMAGE_KM4_HEADER = 64,
};

// The file back-end's record.
typedef struct fsimage_s {
    FILE *fd;               // open stream (through the compressed-file layer), NULL when closed
    char *name;             // the file name, a private copy
    uint8_t *error_info;    // NULL, or DISK_IMAGE_MAX_BLOCKS error bytes, one per block
    long error_offset;      // where error_info lies in the file
} fsimage_t;

typedef struct disk_image_s {
    union {
        fsimage_t *fsimage; // device kind 0
    } media;
    int read_only;          // set by the caller before opening; the file back-end sets it
                            // when the file cannot be opened for update
    unsigned int device;    // DISK_IMAGE_DEVICE_*
    unsigned int type;      // DISK_IMAGE_TYPE_*
    unsigned int tracks;    // tracks of this image
    struct gcr_s *gcr;      // set by a true drive that wants a G64 loaded whole; else NULL
} disk_image_t;

// ---- geometry ---------------------------------------------------------

// "D64", "G64", ... or NULL for a code without a name.
const char *diskimage_type_name(unsigned int type);
// Sectors of a track (from 1) of a format family; 0 for track 0, a track past
// the family's map (logged) and an unknown type (logged).
unsigned int diskimage_sector_per_track(unsigned int type, unsigned int track);
// Speed zone 0-3 of a track index (0 for track 1) on a 1541 and a 1571.
unsigned int diskimage_speed_map_1541(unsigned int track_index);
unsigned int diskimage_speed_map_1571(unsigned int track_index);
// Linear block number of (track, sector) on this image, or -1 outside it.
int diskimage_block_number(const disk_image_t *image, unsigned int track, unsigned int sector);
// The block number for file images, 0 for a real drive, -1 outside the image.
int diskimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector);

// ---- handle and back-end records ----------------------------------------

disk_image_t *diskimage_image_new(void);          // zero-filled
void diskimage_image_destroy(disk_image_t *image);
// Creates / frees the back-end record of the image's device kind. NULL ignored.
void diskimage_media_create(disk_image_t *image);
void diskimage_media_destroy(disk_image_t *image);

// The file name of a file image; ignored / NULL for other kinds.
void diskimage_name_set(disk_image_t *image, const char *name);
const char *diskimage_name_get(const disk_image_t *image);

// Opens the image (a file image is probed and must be of a known format).
int diskimage_open(disk_image_t *image);
int diskimage_close(disk_image_t *image);

// 0, a DOS error number (20-29 from the image's error information, 66 for
// a track or sector outside the image, 74 without an open image) or -1.
// The data is delivered with every result but 66, 74 and -1.
int diskimage_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector);
// 0, 20 or 22 for a G64 sector whose header or data block is not on its
// track (nothing is written), or -1: -1 also when the write reached the
// image only partly or could not be flushed (a full disk often shows only there).
int diskimage_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector);
// For a drive that wrote a sector's data block anew: an error of that
// block in the image's error information (22, 23) is gone, in memory and
// in the file. 0 (also for an image without error information or without
// such an error there) or -1 when the file could not be updated.
int diskimage_clear_data_block_error(disk_image_t *image, unsigned int track, unsigned int sector);
// For a D64 about to grow to tracks: its error information moves to the
// end of the grown file, the new blocks' bytes saying no error, and is on
// the disk before the caller writes the new tracks over the old table. 0
// (also for an image without error information), or -1 with the file as
// it was.
int diskimage_extend_error_info(disk_image_t *image, unsigned int tracks);

// G64 images: the whole image into image->gcr, and one track back to the file.
int diskimage_read_gcr_image(disk_image_t *image);
int diskimage_write_gcr_track(disk_image_t *image, unsigned int track, unsigned int length,
                              const uint8_t *speed_zones, uint8_t *data);

// "Unit %d: %s disk image attached: %s." on log, for file images of a named type.
void diskimage_attach_log(const disk_image_t *image, log_t log, unsigned int unit);
void diskimage_detach_log(const disk_image_t *image, log_t log, unsigned int unit);

// Writes a blank image file of a type (sector formats: zeros; G64: formatted
// tracks with ID 0xA0 0xA0). An existing file is replaced only once the new
// one is complete.
int diskimage_fsimage_create(const char *name, unsigned int type);

int diskimage_resources_init(void);
int diskimage_cmdline_options_init(void);
// Opens the layer's logs.
void diskimage_init(void);

// ---- file back-end (used by the layer and its G64 part) ------------------

void diskimage_fsimage_media_create(disk_image_t *image);
void diskimage_fsimage_media_destroy(disk_image_t *image);
void diskimage_fsimage_name_set(disk_image_t *image, const char *name);
const char *diskimage_fsimage_name_get(const disk_image_t *image);
FILE *diskimage_fsimage_fd_get(const disk_image_t *image);
int diskimage_fsimage_open(disk_image_t *image);
int diskimage_fsimage_close(disk_image_t *image);
int diskimage_fsimage_probe(disk_image_t *image);
int diskimage_fsimage_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector);
int diskimage_fsimage_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector);
int diskimage_fsimage_clear_data_block_error(disk_image_t *image, unsigned int track, unsigned int sector);
int diskimage_fsimage_extend_error_info(disk_image_t *image, unsigned int tracks);

// ---- G64 back-end ------------------------------------------------------

// Reads the whole image into image->gcr (left unchanged on failure).
int diskimage_g64_read_image(const disk_image_t *image);
// One track into buffer (GCR_TRACK_BYTES); a track the file leaves empty
// reads as 6,250 bytes of sync.
int diskimage_g64_read_track(const disk_image_t *image, unsigned int track, uint8_t *buffer, unsigned int *length);
// speed_zones, when given, is the base of a gcr_t's speed_zone area. The
// bytes of data beyond length are cleared.
int diskimage_g64_write_track(disk_image_t *image, unsigned int track, unsigned int length,
                              const uint8_t *speed_zones, uint8_t *data);
int diskimage_g64_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector);
int diskimage_g64_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector);
// Writes the header, tables and formatted tracks of a blank G64 to f.
int diskimage_g64_create(FILE *f);

// The layer's logs (opened by diskimage_init).
extern log_t diskimage_log_access;
extern log_t diskimage_log_create;
extern log_t diskimage_log_fsimage;
extern log_t diskimage_log_gcr;
extern log_t diskimage_log_probe;
extern log_t diskimage_log_real;
