/*
 * driveimage.cpp - a disk image under a true drive's head.
 *
 * Sector images become GCR tracks at attach (a G64 is read as it is);
 * the drive writes into those tracks, and a track it changed is decoded and
 * written back to the image when the head leaves it, on detach, before a
 * snapshot and at exit. Also: the write-protect light barrier during disk
 * changes, and growing a 35-track D64 when the drive writes past it.
 */
#include "drive/driveimage.h"

#include <cstring>

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivemodel.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"

namespace {

// Holds -1 until the first attach opens the log; log_of falls back on it for a drive without a log
// of its own.
log_t image_log = -1;

// Raw GCR bytes of a track by speed zone.
constexpr unsigned int raw_track_size[4] = {6250, 6666, 7142, 7692};

// The three windows are counted in cycles of the drive's own clock. drive_write_protect_peek tests
// them in this order, so an earlier window hides a later one that overlaps it.
constexpr uint32_t DETACH_DARK_CYCLES = 600000;
constexpr uint32_t REATTACH_LIGHT_CYCLES = 1200000;
constexpr uint32_t ATTACH_DARK_CYCLES = 1800000;

log_t log_of(const drive_t *drive)
{
    return drive->log != -1 ? drive->log : image_log;
}

// Compares types only and changes nothing. D80, D81 and D82 pass here for their models, yet
// drive_image_attach_drive still answers -1 for them further on, after it has noted the disk
// change.
bool image_suits_model(unsigned int type, int model)
{
    switch (type) {
        case DISK_IMAGE_TYPE_D64:
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_KM4:
        case DISK_IMAGE_TYPE_D67:
            return model == DRIVE_TYPE_1541 || model == DRIVE_TYPE_1541II || model == DRIVE_TYPE_1551
                   || model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR
                   || model == DRIVE_TYPE_2031 || model == DRIVE_TYPE_2040 || model == DRIVE_TYPE_3040
                   || model == DRIVE_TYPE_4040;
        case DISK_IMAGE_TYPE_D71:
            return model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
        case DISK_IMAGE_TYPE_D81:
            return model == DRIVE_TYPE_1581;
        case DISK_IMAGE_TYPE_D80:
        case DISK_IMAGE_TYPE_D82:
            return model == DRIVE_TYPE_1001 || model == DRIVE_TYPE_8050 || model == DRIVE_TYPE_8250;
        default:
            return false;
    }
}

// The sector layout family of an image.
unsigned int sector_map_type(const disk_image_t *image)
{
    return image->type == DISK_IMAGE_TYPE_KM4 ? static_cast<unsigned int>(DISK_IMAGE_TYPE_D64) : image->type;
}

// zone_of takes a track index from 0 and must return 0 to 3, as its result indexes raw_track_size.
// The speed zone is kept for each byte of a track, so the whole slot is filled with it. Slots from
// count up keep the sizes and zones they had.
void set_tracks(drive_t *drive, unsigned int count, unsigned int (*zone_of)(unsigned int))
{
    for (unsigned int i = 0; i < count && i < GCR_NUM_TRACKS; i++) {
        const unsigned int zone = zone_of(i);
        drive->gcr->track_size[i] = raw_track_size[zone];
        memset(drive->gcr->speed_zone + i * GCR_TRACK_BYTES, static_cast<int>(zone), GCR_TRACK_BYTES);
    }
}

constexpr unsigned int SIDE_TRACKS = 35;   // a side of a 1571 disk

// The 1570 is left out on purpose of the layout: it gets the 42-track map of a 1541 and has no
// side 1 slots.
bool two_sided(int model)
{
    return model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

unsigned int zone_1571(unsigned int i)
{
    // Side 1 of a 1571 repeats side 0's zones.
    return diskimage_speed_map_1571(i);
}

// Lays the sectors of an image out as GCR in drive->gcr. diskimage_read_sector returns a negative
// value for a failed read, 0 for a good sector and otherwise a DOS error code, which is rebuilt on
// the track so that the drive meets the same error. Only an unreadable track 18 sector 0 fails the
// whole call, and it does so before any track has changed.
int sectors_to_gcr(drive_t *drive, disk_image_t *image)
{
    uint8_t buffer[256];
    const int bam = diskimage_read_sector(image, buffer, 18, 0);
    if (bam < 0 || bam >= 66) {
        log_error(log_of(drive), "Cannot read T:%d S:%d from disk image.", 18, 0);
        return -1;
    }
    // The disk ID sits in bytes 162 and 163 of track 18 sector 0. It has to be known before the
    // loop, because it is passed along for every sector that is encoded.
    drive->diskID1 = buffer[162];
    drive->diskID2 = buffer[163];

    const bool gcr_1541_model = drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II
                                || drive->type == DRIVE_TYPE_1551 || drive->type == DRIVE_TYPE_1570
                                || drive->type == DRIVE_TYPE_2031;
    if (image->type == DISK_IMAGE_TYPE_D71 || !gcr_1541_model) {
        set_tracks(drive, 70, zone_1571);
    } else {
        set_tracks(drive, 42, diskimage_speed_map_1541);
    }
    // Track sizes may just have changed under a head that has not moved. Setting the same
    // half-track again refreshes the track pointer and size and scales the head's offset to fit.
    drive_set_half_track(drive->current_half_track, drive);

    // A two-sided head reads a single-sided image's tracks on side 0 only,
    // and finds no sync at all on side 1.
    unsigned int last_track = image->tracks;
    // On these models the slots from index 35 belong to side 1, so a 40-track D64 shows the drive
    // only its tracks 1 to 35. Without the limit, track 36 would turn up as the first track of
    // side 1.
    if (two_sided(drive->type) && image->type != DISK_IMAGE_TYPE_D71) {
        if (last_track > SIDE_TRACKS) {
            last_track = SIDE_TRACKS;
        }
        memset(drive->gcr->data + SIDE_TRACKS * GCR_TRACK_BYTES, 0, SIDE_TRACKS * GCR_TRACK_BYTES);
    }
    const unsigned int map = sector_map_type(image);
    for (unsigned int track = 1; track <= last_track && track <= GCR_NUM_TRACKS; track++) {
        uint8_t *data = drive->gcr->data + (track - 1) * GCR_TRACK_BYTES;
        const unsigned int size = drive->gcr->track_size[track - 1];
        const unsigned int sectors = diskimage_sector_per_track(map, track);
        // The fill comes before the sectors, so the gaps between them stay 0xFF. A sector that is
        // skipped below leaves nothing but this fill in its place, and the drive finds no header
        // for it.
        memset(data, 0xFF, GCR_TRACK_BYTES);
        for (unsigned int sector = 0; sector < sectors; sector++) {
            const int rc = diskimage_read_sector(image, buffer, track, sector);
            if (rc < 0 || rc == 66 || rc == 74) {
                log_error(log_of(drive), "Cannot read T:%d S:%d from disk image.", track, sector);
                continue;
            }
            // One sector with code 21 is enough to blank the track: sectors already laid down are
            // wiped too, and the rest are not read.
            if (rc == 21) {
                // No sync anywhere on this track.
                memset(data, 0, GCR_TRACK_BYTES);
                break;
            }
            uint8_t block[260];
            // 0x07 marks a data block. For code 22 a wrong id is written instead, and
            // drive_gcr_flush later refuses to decode such a block, so the image keeps its sector
            // and its error.
            block[0] = rc == 22 ? 0xFF : 0x07;
            memcpy(block + 1, buffer, 256);
            uint8_t sum = 0;
            for (uint8_t b : buffer) {
                sum ^= b;
            }
            // The checksum is the XOR of the 256 data bytes. For code 23 it is stored inverted,
            // for example 0xA5 where 0x5A is right, and drive_gcr_flush tells by this whether the
            // drive has rewritten the block.
            block[257] = rc == 23 ? static_cast<uint8_t>(sum ^ 0xFF) : sum;
            block[258] = block[259] = 0;
            // Spreads the sectors evenly round the track. With 7692 bytes and 21 sectors, sector 1
            // starts at 366 and sector 20 at 7325. Multiplying before dividing keeps the rounding
            // from adding up from sector to sector.
            const unsigned int position = size * sector / sectors;
            uint8_t sector_gcr[GCR_SECTOR_BYTES];
            gcr_convert_sector_to_gcr(block, sector_gcr, track, sector, drive->diskID1, drive->diskID2,
                                      static_cast<uint8_t>(rc));
            // The sector wraps round the end of the track when it has to.
            for (unsigned int i = 0; i < GCR_SECTOR_BYTES; i++) {
                data[(position + i) % size] = sector_gcr[i];
            }
        }
    }
    return 0;
}

// Grows a 35-track D64 to 40 tracks: tracks 36-40 of zero blocks. Error
// bytes the image carries after its last track move behind track 40 first.
int extend_image(drive_t *drive)
{
    static const uint8_t zeros[256] = {};
    disk_image_t *image = drive->image;
    const bool with_errors = image->device == DISK_IMAGE_DEVICE_FS && image->media.fsimage != nullptr
                             && image->media.fsimage->error_info != nullptr;
    if (diskimage_extend_error_info(image, 40) < 0) {
        log_error(log_of(drive), "Could not move the error information of the disk image behind track 40.");
        return -1;
    }
    const unsigned int old_tracks = image->tracks;
    // The count goes up before the writes, so the image already has tracks 36 to 40 when their
    // blocks are written: 17 sectors each, 85 in all.
    image->tracks = 40;
    for (unsigned int track = 36; track <= 40; track++) {
        for (unsigned int sector = 0; sector < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track); sector++) {
            if (diskimage_write_sector(image, zeros, track, sector) != 0) {
                log_error(log_of(drive), "Could not update T:%d S:%d.", track, sector);
                if (!with_errors) {
                    image->tracks = old_tracks;   // else the file has its 40 tracks' length already
                }
                return -1;
            }
        }
    }
    return 0;
}

} // namespace

// The order matters: the model check comes before any change, then the flush, which still needs
// the old drive->image and the old GCR tracks, and only then are the flags, clocks and tracks of
// the new disk set.
int drive_image_attach_drive(drive_t *drive, disk_image_t *image, unsigned int unit)
{
    if (image_log == -1) {
        image_log = log_open("DriveImage");
    }
    if (!image_suits_model(image->type, drive->type)) {
        return -1;
    }
    // A track the drive changed on the old disk goes back to it first.
    drive_gcr_flush(drive);
    drive->read_only = image->read_only;
    // A clock of 0 means that no such event is pending, so a change at cycle 0 is recorded as
    // cycle 1.
    drive->attach_clk = *drive->clk != 0 ? *drive->clk : 1;
    // Only a swap gets the light window between two disks: detach_clk is still set when the old
    // disk left a short while ago. A first disk has just the dark window of attach_clk.
    if (drive->detach_clk != 0) {
        drive->attach_detach_clk = drive->attach_clk;
    }
    drive->ask_extend_disk_image = 1;
    if (image->type == DISK_IMAGE_TYPE_D81 || image->type == DISK_IMAGE_TYPE_D80 || image->type == DISK_IMAGE_TYPE_D82) {
        return -1;   // the floppy controllers take these
    }
    diskimage_attach_log(image, image_log, unit);
    drive->image = image;
    if (image->type == DISK_IMAGE_TYPE_G64) {
        // Lending the drive's own buffer to the image makes the reader fill the head's tracks
        // directly. The buffer stays the drive's, which is why a failure here and a detach both
        // clear the pointer.
        image->gcr = drive->gcr;
        if (diskimage_read_gcr_image(image) < 0) {
            image->gcr = nullptr;
            drive->image = nullptr;
            return -1;
        }
        drive->gcr_image_loaded = 1;
        drive_set_half_track(drive->current_half_track, drive);
        return 0;
    }
    if (image->type == DISK_IMAGE_TYPE_D67) {
        // Written back with another sector table than the drive reads:
        // kept read-only rather than losing the drive's writes.
        log_warning(log_of(drive), "D67 image attached read-only to a GCR drive.");
        drive->read_only = 1;
    }
    if (sectors_to_gcr(drive, image) < 0) {
        drive->image = nullptr;
        return -1;
    }
    drive->gcr_image_loaded = 1;
    return 0;
}

// Overwrites drive->gcr but leaves drive->image and gcr_image_loaded alone. For a sector image it
// also sets the drive's disk ID and refreshes the head. The image's own gcr pointer is borrowed
// for a G64 and put back whether or not the read worked.
int drive_image_gcr_of_disk(drive_t *drive, disk_image_t *image)
{
    if (image->type == DISK_IMAGE_TYPE_G64) {
        gcr_t *held = image->gcr;
        image->gcr = drive->gcr;
        const int rc = diskimage_read_gcr_image(image);
        image->gcr = held;
        return rc;
    }
    if (image->type != DISK_IMAGE_TYPE_D64 && image->type != DISK_IMAGE_TYPE_KM4 && image->type != DISK_IMAGE_TYPE_D67) {
        return -1;
    }
    return sectors_to_gcr(drive, image);
}

// Works on drive->image; the image argument is only logged. With no image held it still blanks the
// tracks and starts the dark window, which covers GCR data that has no file behind it. The flush
// must precede the blanking, or the last changed track would be lost.
int drive_image_detach_drive(drive_t *drive, disk_image_t *image, unsigned int unit)
{
    if (drive->image != nullptr) {
        const unsigned int type = drive->image->type;
        if (type != DISK_IMAGE_TYPE_D64 && type != DISK_IMAGE_TYPE_KM4 && type != DISK_IMAGE_TYPE_G64
            && type != DISK_IMAGE_TYPE_D71 && type != DISK_IMAGE_TYPE_D67) {
            return -1;
        }
        diskimage_detach_log(image, image_log, unit);
        drive_gcr_flush(drive);
        drive->image->gcr = nullptr;
    }
    // Zero bytes hold no sync, so the head reads an empty drive. Track sizes and speed zones are
    // kept.
    memset(drive->gcr->data, 0, sizeof drive->gcr->data);
    drive->detach_clk = *drive->clk != 0 ? *drive->clk : 1;
    drive->image = nullptr;
    drive->gcr_image_loaded = 0;
    drive->read_only = 0;
    drive->gcr_dirty_track = 0;
    return 0;
}

// Takes the answer first and then drops expired windows. A stamp left in place would look recent
// again once the 32-bit clock had gone all the way round.
uint8_t drive_write_protect_sense(drive_t *drive)
{
    const uint8_t sense = drive_write_protect_peek(drive);
    // The windows that are over are forgotten.
    const uint32_t now = *drive->clk;
    if (drive->detach_clk != 0 && now - drive->detach_clk >= DETACH_DARK_CYCLES) {
        drive->detach_clk = 0;
    }
    // The windows are dropped in the order in which they are tested: this one waits for
    // detach_clk, and attach_clk below waits for both.
    if (drive->detach_clk == 0 && drive->attach_detach_clk != 0 && now - drive->attach_detach_clk >= REATTACH_LIGHT_CYCLES) {
        drive->attach_detach_clk = 0;
    }
    if (drive->detach_clk == 0 && drive->attach_detach_clk == 0 && drive->attach_clk != 0
        && now - drive->attach_clk >= ATTACH_DARK_CYCLES) {
        drive->attach_clk = 0;
    }
    return sense;
}

// For example, a detach at cycle 1000000 and an attach at 1200000 give dark until 1600000, light
// until 2400000 and dark until 3000000; after that read_only decides. The unsigned subtraction
// holds across a clock wrap: from 0xFFFFFF00 to 100 is 356 cycles.
uint8_t drive_write_protect_peek(const drive_t *drive)
{
    const uint32_t now = *drive->clk;
    if (drive->detach_clk != 0 && now - drive->detach_clk < DETACH_DARK_CYCLES) {
        return 0;
    }
    if (drive->attach_detach_clk != 0 && now - drive->attach_detach_clk < REATTACH_LIGHT_CYCLES) {
        return 0x10;
    }
    if (drive->attach_clk != 0 && now - drive->attach_clk < ATTACH_DARK_CYCLES) {
        return 0;
    }
    return drive->gcr_image_loaded && drive->read_only ? 0 : 0x10;
}

// The track is worked out from current_half_track, so this must run before the head moves. Once
// the track number is accepted, each way out clears gcr_dirty_track, even after an error: a failed
// write-back is logged, not tried again.
void drive_gcr_flush(drive_t *drive)
{
    disk_image_t *image = drive->image;
    if (image == nullptr || !drive->gcr_dirty_track || drive->gcr == nullptr) {
        return;
    }
    // Half-tracks 36 and 37 both give track 18.
    const unsigned int track = static_cast<unsigned int>(drive->current_half_track / 2);
    if (track < 1 || track > GCR_NUM_TRACKS) {
        return;
    }
    uint8_t *data = drive->gcr->data + (track - 1) * GCR_TRACK_BYTES;
    const unsigned int size = drive->gcr->track_size[track - 1];

    // A G64 keeps raw tracks, so the bytes go back undecoded, along with their speed zones.
    if (image->type == DISK_IMAGE_TYPE_G64) {
        if (diskimage_write_gcr_track(image, track, size, drive->gcr->speed_zone + (track - 1) * GCR_TRACK_BYTES,
                                      data)
            < 0) {
            log_error(log_of(drive), "Could not write track %u back to the disk image.", track);
        }
        drive->gcr_dirty_track = 0;
        return;
    }
    unsigned int map;
    if (image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_KM4) {
        // This has to come before the extension check: track 36 is here the first track of side 1,
        // and would otherwise be taken for a track past the end of the image and make it grow.
        if (two_sided(drive->type) && track > SIDE_TRACKS) {
            log_error(log_of(drive), "Track %u of side 1 cannot be written back to a D64 image.", track - SIDE_TRACKS);
            drive->gcr_dirty_track = 0;
            return;
        }
        if (track > 40) {
            log_error(log_of(drive), "Track %u cannot be written back to a D64 image.", track);
            drive->gcr_dirty_track = 0;
            return;
        }
        if (track > image->tracks) {
            bool extend = false;
            switch (drive->extend_image_policy) {
                case 1:
                    extend = drive->ask_extend_disk_image != 0;   // this front end always agrees
                    break;
                case 2:
                    extend = true;
                    drive->ask_extend_disk_image = 1;
                    break;
                default:
                    drive->ask_extend_disk_image = 1;
                    break;
            }
            // The tests run from left to right, so extend_image does not touch a read-only image
            // or one whose policy forbids growing.
            if (!extend || image->read_only || extend_image(drive) < 0) {
                log_error(log_of(drive), "Track %u lies past the end of the disk image: not written back.", track);
                drive->gcr_dirty_track = 0;
                return;
            }
        }
        map = DISK_IMAGE_TYPE_D64;
    } else if (image->type == DISK_IMAGE_TYPE_D71) {
        if (track > 70) {
            drive->gcr_dirty_track = 0;
            return;
        }
        map = DISK_IMAGE_TYPE_D71;
    } else {
        drive->gcr_dirty_track = 0;
        return;
    }
    drive->gcr_dirty_track = 0;
    if (image->read_only) {
        log_error(log_of(drive), "Disk image is read-only: track %u not written back.", track);
        return;
    }
    // The dirty flag covers a whole track, so its unchanged sectors are decoded and written back
    // as well. A sector that fails is logged and skipped, and the others still go out.
    for (unsigned int sector = 0; sector < diskimage_sector_per_track(map, track); sector++) {
        uint8_t *header = gcr_find_sector_header(track, sector, data, size);
        if (header == nullptr) {
            log_error(log_of(drive), "Could not find header of T:%d S:%d.", track, sector);
            continue;
        }
        uint8_t *block_start = gcr_find_sector_data(header, data, size);
        if (block_start == nullptr) {
            log_error(log_of(drive), "Could not find data sync of T:%d S:%d.", track, sector);
            continue;
        }
        uint8_t block[260];
        gcr_convert_gcr_to_sector(block, block_start, data, size);
        if (block[0] != 7) {
            log_error(log_of(drive), "Could not find data block id of T:%d S:%d.", track, sector);
            continue;
        }
        if (diskimage_write_sector(image, block + 1, track, sector) != 0) {
            log_error(log_of(drive), "Could not update T:%d S:%d.", track, sector);
            continue;
        }
        // A data block with its right checksum was written anew by the
        // drive: a checksum or block error the image kept for it is gone,
        // as on the disk itself. A block left as the attach made it still
        // carries its inverted checksum or its wrong block id.
        uint8_t sum = 0;
        // block[0] is the id, 1 to 256 are the data and 257 is the checksum.
        for (unsigned int i = 1; i <= 256; i++) {
            sum ^= block[i];
        }
        if (sum == block[257] && diskimage_clear_data_block_error(image, track, sector) < 0) {
            log_error(log_of(drive), "Could not update the error of T:%d S:%d.", track, sector);
        }
    }
}

void drive_gcr_flush_all(void)
{
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr) {
            drive_gcr_flush(drv->drive);
        }
    }
}
