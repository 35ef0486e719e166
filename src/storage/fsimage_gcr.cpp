/*
 * fsimage_gcr.cpp - G64 images: GCR tracks in a file with an offset table
 * and a speed table, one entry per half track (all numbers little endian).
 * Reading a whole image into a gcr_t, reading and writing single tracks,
 * sector access through the GCR codec, and creating a formatted blank G64.
 * Half tracks are never read or written.
 */
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"

namespace {

constexpr unsigned int header_size = 12;           // signature, version, half tracks, largest track
constexpr unsigned int created_half_tracks = 84;
constexpr unsigned int created_tracks = created_half_tracks / 2;
constexpr unsigned int min_track_length = 5000;
constexpr unsigned int empty_track_length = 6250;  // a track without data: sync all round
constexpr unsigned int blank_track_length[4] = {6250, 6666, 7142, 7692};   // by speed zone

FILE *fd_of(const disk_image_t *image)
{
    return image->media.fsimage != nullptr ? image->media.fsimage->fd : nullptr;
}

bool read_at(FILE *f, long offset, void *buf, size_t n)
{
    return fseek(f, offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

bool write_at(FILE *f, long offset, const void *buf, size_t n)
{
    return fseek(f, offset, SEEK_SET) == 0 && fwrite(buf, 1, n, f) == n;
}

bool read_u32(FILE *f, long offset, uint32_t *value)
{
    uint8_t b[4];
    if (!read_at(f, offset, b, 4)) {
        return false;
    }
    *value = util_get_le32(b);
    return true;
}

bool write_u32(FILE *f, long offset, uint32_t value)
{
    uint8_t b[4];
    util_put_le32(b, value);
    return write_at(f, offset, b, 4);
}

// Entry of full track (from 1) in a table of half tracks.
long table_entry(long table, unsigned int track)
{
    return table + 4L * 2 * (track - 1);
}

// Reads the GCR bytes of a track stored at offset into slot; *length is
// their count. 0, or -1 (logged) for a bad length word or a read failure.
int read_track_data(FILE *f, uint32_t offset, uint8_t *slot, unsigned int *length)
{
    uint8_t b[2];
    if (!read_at(f, offset, b, 2)) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image.");
        return -1;
    }
    unsigned int len = util_get_le16(b);
    if (len < min_track_length || len > GCR_TRACK_BYTES) {
        log_error(diskimage_log_gcr, "Track field length %u is not supported.", len);
        return -1;
    }
    if (fread(slot, 1, len, f) != len) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image.");
        return -1;
    }
    *length = len;
    return 0;
}

bool track_in_image(const disk_image_t *image, unsigned int track)
{
    return track >= 1 && track <= image->tracks && track <= created_tracks;
}

// The GCR track a sector access works on: the slot of the image's gcr_t,
// or the track read from the file into local. A track outside the image
// is refused with "Cannot <refusal>".
int sector_track(const disk_image_t *image, unsigned int track, uint8_t *local, uint8_t **slot,
                 unsigned int *length, const char *refusal)
{
    if (!track_in_image(image, track)) {
        log_error(diskimage_log_gcr, "Track %u out of bounds.  Cannot %s", track, refusal);
        return -1;
    }
    if (image->gcr != nullptr) {
        *slot = image->gcr->data + (track - 1) * GCR_TRACK_BYTES;
        *length = image->gcr->track_size[track - 1];
        if (*length > GCR_TRACK_BYTES) {
            *length = GCR_TRACK_BYTES;
        }
        return 0;
    }
    *slot = local;
    if (diskimage_g64_read_track(image, track, local, length) < 0) {
        log_error(diskimage_log_gcr, "Cannot read track %u from GCR image.", track);
        return -1;
    }
    return 0;
}

} // namespace

int diskimage_g64_read_image(const disk_image_t *image)
{
    FILE *f = fd_of(image);
    gcr_t *gcr = image->gcr;
    if (f == nullptr || gcr == nullptr) {
        return -1;
    }
    uint8_t header[header_size];
    if (!read_at(f, 0, header, sizeof header) || memcmp(header, "GCR-1541", 8) != 0) {
        log_error(diskimage_log_gcr, "Unexpected GCR header found.");
        return -1;
    }
    if (header[8] != 0 || header[9] != created_half_tracks || util_get_le16(header + 10) != GCR_TRACK_BYTES) {
        log_error(diskimage_log_gcr, "Unexpected GCR image file constants found, TELK is unable to work with.");
        return -1;
    }
    uint32_t offsets[created_half_tracks];
    uint32_t speeds[created_half_tracks];
    if (fseek(f, header_size, SEEK_SET) != 0 || util_dword_read(f, offsets, created_half_tracks) < 0
        || util_dword_read(f, speeds, created_half_tracks) < 0) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image.");
        return -1;
    }

    // Staged whole, so a damaged image leaves the drive's disk as it was.
    gcr_t *scratch = gcr_create_image();
    int rc = 0;
    for (unsigned int i = 0; i < created_tracks && rc == 0; i++) {
        uint8_t *slot = scratch->data + i * GCR_TRACK_BYTES;
        uint8_t *zones = scratch->speed_zone + i * GCR_TRACK_BYTES;
        unsigned int length = empty_track_length;
        memset(slot, 0xFF, GCR_TRACK_BYTES);
        if (offsets[2 * i] != 0 && read_track_data(f, offsets[2 * i], slot, &length) < 0) {
            rc = -1;
            break;
        }
        scratch->track_size[i] = length;
        uint32_t speed = speeds[2 * i];
        if (speed <= 3) {
            memset(zones, static_cast<int>(speed), GCR_TRACK_BYTES);
            continue;
        }
        // A zone map: four zones a byte, the first GCR byte's in bits 7-6.
        uint8_t map[(GCR_TRACK_BYTES + 3) / 4];
        unsigned int map_len = (length + 3) / 4;
        if (!read_at(f, speed, map, map_len)) {
            log_error(diskimage_log_gcr, "Could not read GCR disk image.");
            rc = -1;
            break;
        }
        for (unsigned int j = 0; j < length; j++) {
            zones[j] = static_cast<uint8_t>((map[j / 4] >> (6 - 2 * (j % 4))) & 3);
        }
    }
    if (rc == 0) {
        memcpy(gcr->data, scratch->data, created_tracks * GCR_TRACK_BYTES);
        memcpy(gcr->speed_zone, scratch->speed_zone, created_tracks * GCR_TRACK_BYTES);
        memcpy(gcr->track_size, scratch->track_size, created_tracks * sizeof gcr->track_size[0]);
    }
    gcr_destroy_image(scratch);
    return rc;
}

int diskimage_g64_read_track(const disk_image_t *image, unsigned int track, uint8_t *buffer, unsigned int *length)
{
    FILE *f = fd_of(image);
    if (f == nullptr) {
        log_error(diskimage_log_gcr, "Attempt to read without disk image.");
        return -1;
    }
    // Past the image's tracks the table entry would be read from the
    // speed table or the track data.
    if (!track_in_image(image, track)) {
        log_error(diskimage_log_gcr, "Track %u out of bounds.  Cannot read GCR track.", track);
        return -1;
    }
    uint32_t offset;
    if (!read_u32(f, table_entry(header_size, track), &offset)) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image.");
        return -1;
    }
    memset(buffer, 0xFF, GCR_TRACK_BYTES);
    *length = empty_track_length;
    if (offset == 0) {
        return 0;
    }
    return read_track_data(f, offset, buffer, length);
}

int diskimage_g64_write_track(disk_image_t *image, unsigned int track, unsigned int length,
                              const uint8_t *speed_zones, uint8_t *data)
{
    FILE *f = fd_of(image);
    if (f == nullptr) {
        log_error(diskimage_log_gcr, "Attempt to write without disk image.");
        return -1;
    }
    if (image->read_only) {
        log_error(diskimage_log_gcr, "Attempt to write to read-only disk image.");
        return -1;
    }
    // The tables' places follow from the file's own half-track count, odd
    // or even, so no entry is ever written over another.
    uint8_t header[header_size];
    if (!read_at(f, 0, header, sizeof header)) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image header.");
        return -1;
    }
    unsigned int half_tracks = header[9];
    if (track < 1 || track > half_tracks / 2 || track > created_tracks) {
        log_error(diskimage_log_gcr, "Track %u out of bounds.  Cannot write GCR track.", track);
        return -1;
    }
    // Each track has a slot of the largest track's size: writing more would
    // run into the next track.
    unsigned int slot = util_get_le16(header + 10);
    if (slot > GCR_TRACK_BYTES || length < min_track_length || length > slot) {
        log_error(diskimage_log_gcr, "Track field length %u is not supported.", length);
        return -1;
    }
    long offset_entry = table_entry(header_size, track);
    long speed_entry = table_entry(header_size + 4L * half_tracks, track);
    uint32_t offset;
    uint32_t speed;
    if (!read_u32(f, offset_entry, &offset) || !read_u32(f, speed_entry, &speed)) {
        log_error(diskimage_log_gcr, "Could not read GCR disk image header.");
        return -1;
    }
    // A track inside the header or the tables would overwrite them.
    if (offset != 0 && offset < header_size + 8L * half_tracks) {
        log_error(diskimage_log_gcr, "Could not write GCR disk image.");
        return -1;
    }
    bool append = offset == 0;
    if (append) {
        long end;
        if (fseek(f, 0, SEEK_END) != 0 || (end = ftell(f)) < 0 || end > static_cast<long>(UINT32_MAX)) {
            log_error(diskimage_log_gcr, "Could not extend GCR disk image.");
            return -1;
        }
        offset = static_cast<uint32_t>(end);
    }

    memset(data + length, 0, GCR_TRACK_BYTES - length);
    uint8_t len_word[2];
    util_put_le16(len_word, static_cast<uint16_t>(length));
    // The table points at an appended track only once its data is there.
    if (!write_at(f, offset, len_word, 2) || fwrite(data, 1, slot, f) != slot
        || (append && !write_u32(f, offset_entry, offset))) {
        log_error(diskimage_log_gcr, "Could not write GCR disk image.");
        clearerr(f);
        return -1;
    }

    int rc = 0;
    if (speed_zones != nullptr) {
        const uint8_t *zones = speed_zones + (track - 1) * GCR_TRACK_BYTES;
        for (unsigned int i = 1; i < length && rc == 0; i++) {
            if (zones[i] != zones[0]) {
                log_error(diskimage_log_gcr, "Saving different speed zones is not supported yet.");
                rc = -1;
            }
        }
        if (rc == 0 && speed > 3) {
            log_error(diskimage_log_gcr, "Adding new speed zones is not supported yet.");
            rc = -1;
        }
        if (rc == 0 && !write_u32(f, speed_entry, zones[0])) {
            log_error(diskimage_log_gcr, "Could not write GCR disk image.");
            rc = -1;
        }
    }
    // The track data is written in every case: its flush decides too.
    if (fflush(f) != 0) {
        log_error(diskimage_log_gcr, "Could not write GCR disk image.");
        rc = -1;
    }
    clearerr(f);
    return rc;
}

int diskimage_g64_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector)
{
    uint8_t local[GCR_TRACK_BYTES];
    uint8_t *slot;
    unsigned int length;
    if (sector_track(image, track, local, &slot, &length, "read GCR track.") < 0) {
        return -1;
    }
    if (gcr_read_sector(slot, length, buf, track, sector) < 0) {
        log_error(diskimage_log_gcr, "Cannot find track: %u sector: %u within GCR image.", track, sector);
        return -1;
    }
    return 0;
}

int diskimage_g64_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector)
{
    uint8_t local[GCR_TRACK_BYTES];
    uint8_t *slot;
    unsigned int length;
    if (sector_track(image, track, local, &slot, &length, "write GCR sector") < 0) {
        return -1;
    }
    // A track of the drive's gcr_t goes back with its zones.
    const uint8_t *zones = image->gcr != nullptr ? image->gcr->speed_zone : nullptr;
    const int rc = gcr_write_sector(slot, length, buf, track, sector);
    if (rc != 0) {
        log_error(diskimage_log_gcr, "Could not find track %u sector %u in disk image", track, sector);
        return rc;
    }
    if (diskimage_g64_write_track(image, track, length, zones, slot) < 0) {
        log_error(diskimage_log_gcr, "Failed writing track %u to disk image.", track);
        return -1;
    }
    return 0;
}

int diskimage_g64_create(FILE *f)
{
    uint8_t header[header_size] = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, created_half_tracks};
    util_put_le16(header + 10, GCR_TRACK_BYTES);
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        log_error(diskimage_log_create, "Cannot write GCR header.");
        return -1;
    }
    constexpr uint32_t first_track = header_size + 2 * 4 * created_half_tracks;
    constexpr uint32_t record = 2 + GCR_TRACK_BYTES;
    static_assert(first_track == 684);
    uint32_t offsets[created_half_tracks] = {};
    uint32_t speeds[created_half_tracks] = {};
    for (unsigned int i = 0; i < created_tracks; i++) {
        offsets[2 * i] = first_track + i * record;
        speeds[2 * i] = diskimage_speed_map_1541(i);
    }
    if (util_dword_write(f, offsets, created_half_tracks) < 0) {
        log_error(diskimage_log_create, "Cannot write track header.");
        return -1;
    }
    if (util_dword_write(f, speeds, created_half_tracks) < 0) {
        log_error(diskimage_log_create, "Cannot write speed header.");
        return -1;
    }
    // Every sector formatted with ID 0xA0 0xA0 and zero data (checksum 0).
    uint8_t block[260] = {0x07};
    uint8_t track_record[record];
    for (unsigned int i = 0; i < created_tracks; i++) {
        unsigned int track = i + 1;
        memset(track_record, 0xFF, sizeof track_record);
        util_put_le16(track_record, static_cast<uint16_t>(blank_track_length[diskimage_speed_map_1541(i)]));
        unsigned int sectors = diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track);
        for (unsigned int s = 0; s < sectors; s++) {
            gcr_convert_sector_to_gcr(block, track_record + 2 + s * GCR_SECTOR_BYTES, track, s, 0xA0, 0xA0, 0);
        }
        if (fwrite(track_record, 1, sizeof track_record, f) != sizeof track_record) {
            log_error(diskimage_log_create, "Cannot write track data.");
            return -1;
        }
    }
    return 0;
}
