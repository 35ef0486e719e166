/*
 * diskimage.cpp - the disk image layer: geometry of every format, the
 * handle, and the dispatch of each operation to the back-end of the
 * handle's device kind. The real-drive back-end lives here too; the file
 * back-end is fsimage.cpp, its G64 part fsimage_gcr.cpp.
 */
#include "storage/diskimage.h"

#include "core/lib.h"
#include "core/log.h"
#include "machine/c64glue.h"
#include "storage/gcr.h"

// Answers two kinds of question about a disk image: where a track and sector lie, and which
// back-end carries out an operation. The geometry half works from constant zone maps, turning a
// track into its sector count, speed zone or linear block number. The handle half switches on the
// image's device field, passing file images to the diskimage_fsimage functions and handling a real
// drive in place. A caller makes a handle, sets its device, creates the media record, and only
// then names and opens it. The logs are shared by the whole layer and hold LOG_ERR until
// diskimage_init has run.
log_t diskimage_log_access = LOG_ERR;
log_t diskimage_log_create = LOG_ERR;
log_t diskimage_log_fsimage = LOG_ERR;
log_t diskimage_log_gcr = LOG_ERR;
log_t diskimage_log_probe = LOG_ERR;
log_t diskimage_log_real = LOG_ERR;

namespace {

// Sectors per track by zone, outermost first, with the first track of
// each zone after the first.
struct zone_map_t {
    // Highest track the map covers. Lookups past it still give the innermost zone, so range checks
    // must use this field or a lower limit.
    unsigned int last_track;
    unsigned int zone_start[3];
    unsigned int sectors[4];
};

// Read as: tracks 1-17 have 21 sectors, 18-24 have 19, 25-30 have 18 and 31-42 have 17.
constexpr zone_map_t map_1541 = {42, {18, 25, 31}, {21, 19, 18, 17}};
constexpr zone_map_t map_2040 = {35, {18, 25, 31}, {21, 20, 18, 17}};
constexpr zone_map_t map_8050 = {77, {40, 54, 65}, {29, 27, 25, 23}};

// Counts the zone starts at or below the track, giving 0 for the outermost zone and 3 for the
// innermost. On map_1541 track 17 gives 0 and track 18 gives 1. The track is not range-checked: 0
// falls in zone 0 and a huge one in zone 3.
constexpr unsigned int zone_index(const zone_map_t &m, unsigned int track)
{
    unsigned int z = 0;
    while (z < 3 && track >= m.zone_start[z]) {
        z++;
    }
    return z;
}

constexpr unsigned int sectors_of(const zone_map_t &m, unsigned int track)
{
    return m.sectors[zone_index(m, track)];
}

// Blocks before track (from 1) of one side.
constexpr unsigned int blocks_before(const zone_map_t &m, unsigned int track)
{
    unsigned int n = 0;
    for (unsigned int t = 1; t < track; t++) {
        n += sectors_of(m, t);
    }
    return n;
}

// Block totals checked at compile time; the argument is one past the last track counted. For 35
// tracks of map_1541: 17*21 + 7*19 + 6*18 + 5*17 = 683. A mistyped zone start or sector count that
// changes a total stops the build.
static_assert(blocks_before(map_1541, 36) == 683);
static_assert(blocks_before(map_1541, 43) == 802);
static_assert(blocks_before(map_2040, 36) == 690);
static_assert(blocks_before(map_8050, 78) == 2083);

constexpr unsigned int side_tracks_1571 = 35;
constexpr unsigned int side_tracks_8250 = 77;

// Block of (track, sector) on one side with this map, or -1.
int side_block(const zone_map_t &m, unsigned int last_track, unsigned int track, unsigned int sector)
{
    // The range test comes first because the zone lookup accepts any track. On map_1541 track 18,
    // sector 0 gives 17*21 = 357, while track 18, sector 19 gives -1, since that track's sectors
    // end at 18.
    if (track < 1 || track > last_track || sector >= sectors_of(m, track)) {
        return -1;
    }
    return static_cast<int>(blocks_before(m, track) + sector);
}

} // namespace

// ---- geometry ---------------------------------------------------------

const char *diskimage_type_name(unsigned int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_KM4: return "KM4";
    case DISK_IMAGE_TYPE_G64: return "G64";
    case DISK_IMAGE_TYPE_D64: return "D64";
    case DISK_IMAGE_TYPE_D71: return "D71";
    case DISK_IMAGE_TYPE_D81: return "D81";
    case DISK_IMAGE_TYPE_D67: return "D67";
    case DISK_IMAGE_TYPE_D80: return "D80";
    case DISK_IMAGE_TYPE_D82: return "D82";
    default: return nullptr;
    }
}

// Picks a zone map by type, then checks the track against the family's limit before looking it up.
// The limit comes from the type alone, not from the track count of a particular image.
unsigned int diskimage_sector_per_track(unsigned int type, unsigned int track)
{
    const zone_map_t *m;
    // 0 here means the map's own last track is the limit; only a type that sets its own limit
    // changes it.
    unsigned int last = 0;
    unsigned int side = 0;
    switch (type) {
    case DISK_IMAGE_TYPE_KM4:
    case DISK_IMAGE_TYPE_G64:
    case DISK_IMAGE_TYPE_D64:
        m = &map_1541;
        break;
    case DISK_IMAGE_TYPE_D71:
        m = &map_1541;
        last = 2 * side_tracks_1571;
        side = side_tracks_1571;
        break;
    case DISK_IMAGE_TYPE_D67:
        m = &map_2040;
        break;
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        m = &map_8050;
        break;
    default:
        log_message(diskimage_log_access, "Unknown disk type %u.  Cannot calculate sectors per track", type);
        return 0;
    }
    if (last == 0) {
        last = m->last_track;
    }
    // Track 0 is refused without a log message, unlike a track past the end.
    if (track == 0) {
        return 0;
    }
    if (track > last) {
        log_message(diskimage_log_access, "Track %u exceeds sector map.", track);
        return 0;
    }
    // The second side repeats the zones of the first, so D71 track 36 is looked up as track 1 and
    // has 21 sectors. This must follow the limit test, which needs the full track number.
    if (side != 0 && track > side) {
        track -= side;
    }
    return sectors_of(*m, track);
}

// Speed zones run opposite to map zones: the outermost tracks are the fastest, zone 3. The index
// counts from 0, hence the + 1: index 17 is track 18, map zone 1, speed zone 2.
unsigned int diskimage_speed_map_1541(unsigned int track_index)
{
    return 3 - zone_index(map_1541, track_index + 1);
}

unsigned int diskimage_speed_map_1571(unsigned int track_index)
{
    // Index 35 is the first track of the second side and becomes index 0, speed zone 3.
    if (track_index >= side_tracks_1571) {
        track_index -= side_tracks_1571;
    }
    return diskimage_speed_map_1541(track_index);
}

// Numbers blocks from 0 in track order, the second side following straight after the first. Every
// format refuses positions outside its range with -1, so callers must test the sign before using
// the result as an offset.
int diskimage_block_number(const disk_image_t *image, unsigned int track, unsigned int sector)
{
    switch (image->type) {
    case DISK_IMAGE_TYPE_KM4:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_G64:
        // The image's own track count: past it a D64 holds its error bytes
        // or ends.
        return side_block(map_1541, image->tracks < map_1541.last_track ? image->tracks : map_1541.last_track,
                          track, sector);
    case DISK_IMAGE_TYPE_D71:
        if (track > side_tracks_1571) {
            int b = side_block(map_1541, side_tracks_1571, track - side_tracks_1571, sector);
            // The -1 is passed on before the first side's 683 blocks are added; otherwise a bad
            // sector would come out as block 682, a valid one. Track 36, sector 0 gives 683.
            return b < 0 ? -1 : b + static_cast<int>(blocks_before(map_1541, side_tracks_1571 + 1));
        }
        return side_block(map_1541, side_tracks_1571, track, sector);
    case DISK_IMAGE_TYPE_D81:
        if (track < 1 || track > 80 || sector >= 40) {
            return -1;
        }
        // All tracks are equally long here, so no map is needed: track 80, sector 39 gives 79 * 40
        // + 39 = 3199, the last block.
        return static_cast<int>((track - 1) * 40 + sector);
    case DISK_IMAGE_TYPE_D67:
        return side_block(map_2040, map_2040.last_track, track, sector);
    case DISK_IMAGE_TYPE_D80:
        return side_block(map_8050, side_tracks_8250, track, sector);
    case DISK_IMAGE_TYPE_D82:
        if (track > side_tracks_8250) {
            int b = side_block(map_8050, side_tracks_8250, track - side_tracks_8250, sector);
            // As for the D71, with 2083 blocks on the first side: track 78, sector 0 gives block
            // 2083.
            return b < 0 ? -1 : b + static_cast<int>(blocks_before(map_8050, side_tracks_8250 + 1));
        }
        return side_block(map_8050, side_tracks_8250, track, sector);
    default:
        return -1;
    }
}

int diskimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        return diskimage_block_number(image, track, sector);
    case DISK_IMAGE_DEVICE_REAL:
        // A real drive's layout is not known here, so every position passes and the 0 is no block
        // number.
        return 0;
    default:
        log_error(diskimage_log_access, "Unknown image device %u.", image->device);
        return -1;
    }
}

// ---- handle -------------------------------------------------------------

disk_image_t *diskimage_image_new(void)
{
    // The zero fill makes a new handle a file image of type KM4, as both codes are 0, until the
    // caller sets the fields.
    return lib_new_array<disk_image_t>(1);
}

// Frees the handle alone. The media record is reached through it, so diskimage_media_destroy must
// be called first or that record is lost.
void diskimage_image_destroy(disk_image_t *image)
{
    lib_free(image);
}

// The device field must already be set, as it decides whether a record is made. A real drive needs
// none.
void diskimage_media_create(disk_image_t *image)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        diskimage_fsimage_media_create(image);
        break;
    case DISK_IMAGE_DEVICE_REAL:
        break;
    default:
        log_error(diskimage_log_access, "Unknown image device %u.", image->device);
        break;
    }
}

void diskimage_media_destroy(disk_image_t *image)
{
    if (image == nullptr) {
        return;
    }
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        diskimage_fsimage_media_destroy(image);
    }
}

void diskimage_name_set(disk_image_t *image, const char *name)
{
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        diskimage_fsimage_name_set(image, name);
    }
}

const char *diskimage_name_get(const disk_image_t *image)
{
    return image->device == DISK_IMAGE_DEVICE_FS ? diskimage_fsimage_name_get(image) : nullptr;
}

int diskimage_open(disk_image_t *image)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        return diskimage_fsimage_open(image);
    case DISK_IMAGE_DEVICE_REAL:
        return 0;
    default:
        log_error(diskimage_log_access, "Unknown image device %u.", image->device);
        return -1;
    }
}

int diskimage_close(disk_image_t *image)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        return diskimage_fsimage_close(image);
    case DISK_IMAGE_DEVICE_REAL:
        return 0;
    default:
        log_error(diskimage_log_access, "Unknown image device %u.", image->device);
        return -1;
    }
}

int diskimage_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        return diskimage_fsimage_read_sector(image, buf, track, sector);
    case DISK_IMAGE_DEVICE_REAL:
        // Any negative bus result becomes -1 and anything else 0, so a real drive never yields the
        // DOS error numbers a file image can.
        return c64_bus_read_sector(8, track, sector, buf) < 0 ? -1 : 0;
    default:
        log_error(diskimage_log_access, "Unknown image device %u.", image->device);
        return -1;
    }
}

int diskimage_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector)
{
    switch (image->device) {
    case DISK_IMAGE_DEVICE_FS:
        return diskimage_fsimage_write_sector(image, buf, track, sector);
    case DISK_IMAGE_DEVICE_REAL:
        // Sectors of a real drive are only read: a write that was not made
        // must not look like one that was.
        log_error(diskimage_log_real, "Cannot write T:%u S:%u: writing to a real drive is not supported.",
                  track, sector);
        return -1;
    default:
        log_error(diskimage_log_access, "Unknow image device %u.", image->device);
        return -1;
    }
}

int diskimage_clear_data_block_error(disk_image_t *image, unsigned int track, unsigned int sector)
{
    // Only file images carry error information; for other kinds there is nothing to clear, which
    // counts as success.
    return image->device == DISK_IMAGE_DEVICE_FS ? diskimage_fsimage_clear_data_block_error(image, track, sector) : 0;
}

int diskimage_extend_error_info(disk_image_t *image, unsigned int tracks)
{
    return image->device == DISK_IMAGE_DEVICE_FS ? diskimage_fsimage_extend_error_info(image, tracks) : 0;
}

// Goes to the G64 code without looking at device or type, so the caller must pass an open G64 file
// image with gcr set.
int diskimage_read_gcr_image(disk_image_t *image)
{
    return diskimage_g64_read_image(image);
}

int diskimage_write_gcr_track(disk_image_t *image, unsigned int track, unsigned int length,
                              const uint8_t *speed_zones, uint8_t *data)
{
    return diskimage_g64_write_track(image, track, length, speed_zones, data);
}

namespace {

// Shared body of the attach and detach messages. Other device kinds and types without a name are
// skipped silently.
void unit_log(const disk_image_t *image, log_t log, unsigned int unit, const char *what)
{
    if (image->device != DISK_IMAGE_DEVICE_FS) {
        return;
    }
    const char *type = diskimage_type_name(image->type);
    if (type == nullptr) {
        return;
    }
    const char *name = diskimage_fsimage_name_get(image);
    // The file name may be NULL, which %s must not be given, so an empty string stands in.
    log_message(log, "Unit %u: %s disk image %s: %s.", unit, type, what, name != nullptr ? name : "");
}

} // namespace

void diskimage_attach_log(const disk_image_t *image, log_t log, unsigned int unit)
{
    unit_log(image, log, unit, "attached");
}

void diskimage_detach_log(const disk_image_t *image, log_t log, unsigned int unit)
{
    unit_log(image, log, unit, "detached");
}

// ---- module -----------------------------------------------------------

int diskimage_resources_init(void)
{
    return 0;
}

int diskimage_cmdline_options_init(void)
{
    return 0;
}

// Must run before messages are to appear under these names; each call assigns all six handles
// anew.
void diskimage_init(void)
{
    diskimage_log_access = log_open("Disk Access");
    diskimage_log_create = log_open("Disk Create");
    diskimage_log_fsimage = log_open("Filesystem Image");
    diskimage_log_gcr = log_open("Filesystem Image GCR");
    diskimage_log_probe = log_open("Filesystem Image Probe");
    diskimage_log_real = log_open("Real Image");
}
