/*
 * vdrive.cpp - the virtual drive's record and the DOS formats it knows:
 * geometry per image type, the in-memory BAM with each format's track
 * entries, block allocation with the interleave and search order, BAM
 * reading, writing and creation, the disk ID, and image attach and detach.
 */
#include "storage/vdrive.h"

#include <cstring>

#include "core/lib.h"
#include "storage/attach.h"
#include "storage/diskimage.h"

// Keeps a drive's view of an attached disk image: its geometry, a copy of its BAM in memory and
// its channels. Attaching derives the format, track count and header offsets from the image type
// and then loads the BAM. Allocating, freeing and counting blocks go through bam_entry, which
// finds a track's count and bitmap in that copy. The changes reach the image through
// vdrive_bam_write_bam, so a caller that skips it loses them at the next read of the BAM. The logs
// are opened by vdrive_init, and the last block read is one record for all units.
log_t vdrive_log = LOG_ERR;
log_t vdrive_command_log = LOG_ERR;
log_t vdrive_dir_log = LOG_ERR;
log_t vdrive_iec_log = LOG_ERR;
log_t vdrive_internal_log = LOG_ERR;
log_t vdrive_rel_log = LOG_ERR;
log_t vdrive_snapshot_log = LOG_ERR;

namespace {

struct format_constants_t {
    unsigned int interleave;       // of a file's blocks on one track
    unsigned int search_distance;  // from the directory track for a file's first block
};

// Indexed directly by the image format, so the rows must stay in the order of the format constants
// and a new format needs a row here. Callers with an unchecked format ask format_known first.
constexpr format_constants_t format_constants[6] = {
    {10, 22},  // 1541
    {6, 52},   // 1571
    {1, 40},   // 1581
    {6, 39},   // 8050
    {7, 39},   // 8250
    {10, 22},  // 2040
};

bool format_known(int format)
{
    return format >= VDRIVE_IMAGE_FORMAT_1541 && format <= VDRIVE_IMAGE_FORMAT_2040;
}

// A track's entry in the BAM: count byte and free-sector bitmap.
struct bam_entry_t {
    uint8_t *count;
    uint8_t *bits;
    // Width of the bitmap, not the number of sectors on the track: a 1541 track has 24 bits for at
    // most 21 sectors. Whether a sector exists is for vdrive_sector_valid to tell.
    unsigned int nbits;
};

// Returns false for a track without an entry and then leaves *e unset, so callers must test the
// result. The entry points into the caller's buffer, and the const is cast away so that readers
// and writers can share this lookup; a caller holding a const BAM must only read through it.
bool bam_entry(int format, const uint8_t *bam_in, unsigned int track, bam_entry_t *e)
{
    uint8_t *bam = const_cast<uint8_t *>(bam_in);
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
    case VDRIVE_IMAGE_FORMAT_1571:
        if (track >= 1 && track <= 35) {
            // Four bytes a track: track 18 has its count at 72 and its bitmap at 73 to 75. Track
            // 35 ends at 143, just before the disk name at 144.
            e->count = bam + 4 * track;
            e->bits = e->count + 1;
            e->nbits = 24;
            return true;
        }
        if (format != VDRIVE_IMAGE_FORMAT_1571) {
            if (track >= 36 && track <= 42) {
                // The extra tracks lie behind the header text: track 36 has its count at 192, and
                // track 42 ends at 219.
                e->count = bam + 4 * track + 48;
                e->bits = e->count + 1;
                e->nbits = 24;
                return true;
            }
            return false;
        }
        if (track >= 36 && track <= 70) {
            // Count and bitmap of side 1 are in different sectors. Track 36 has its count at 221
            // of the first buffer and its bitmap at 256, the start of the second; track 70 has its
            // count at 255, the last byte of the first.
            e->count = bam + track + 185;
            e->bits = bam + 256 + 3 * (track - 36);
            e->nbits = 24;
            return true;
        }
        return false;
    case VDRIVE_IMAGE_FORMAT_1581:
        if (track >= 1 && track <= 40) {
            // Each of the two BAM sectors has a 16-byte header and 40 entries of 6 bytes. Track 40
            // starts at 506 and ends at 511, filling the sector exactly.
            e->count = bam + 256 + 16 + 6 * (track - 1);
        } else if (track >= 41 && track <= 80) {
            e->count = bam + 512 + 16 + 6 * (track - 41);
        } else {
            return false;
        }
        e->bits = e->count + 1;
        e->nbits = 40;
        return true;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        const unsigned int sectors = format == VDRIVE_IMAGE_FORMAT_8050 ? 2 : 4;
        // Buffer 0 is the disk header, so the search starts at buffer 1. Each sector names its own
        // range, first track included and end excluded, so an all-zero BAM matches no track.
        for (unsigned int n = 1; n <= sectors; n++) {
            uint8_t *b = bam + 256 * n;
            const unsigned int first = b[4];
            const unsigned int end = b[5];
            if (track < first || track >= end) {
                continue;
            }
            // The track range comes from the image: the entry must lie inside its sector.
            const unsigned int offset = 6 + 5 * (track - first);
            // A full sector of 50 tracks just fits: the last entry starts at 6 + 5 * 49 = 251 and
            // ends at 256. A 51st would be refused.
            if (offset + 5 > 256) {
                return false;
            }
            e->count = b + offset;
            e->bits = e->count + 1;
            e->nbits = 32;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

struct bam_sector_t {
    unsigned int track, sector;
};

// The sectors behind the BAM buffers, in buffer order; their number.
unsigned int bam_sectors(int format, bam_sector_t out[5])
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        out[0] = {18, 0};
        return 1;
    case VDRIVE_IMAGE_FORMAT_1571:
        out[0] = {18, 0};
        out[1] = {53, 0};
        return 2;
    case VDRIVE_IMAGE_FORMAT_1581:
        out[0] = {40, 0};
        out[1] = {40, 1};
        out[2] = {40, 2};
        return 3;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        out[0] = {39, 0};
        out[1] = {38, 0};
        out[2] = {38, 3};
        out[3] = {38, 6};
        out[4] = {38, 9};
        // Both formats fill all five entries, and the 8050 uses the first three.
        return format == VDRIVE_IMAGE_FORMAT_8050 ? 3 : 5;
    default:
        return 0;
    }
}

// Takes the first free sector of a track from sector `start` on, round
// to the start of the track.
bool alloc_in_track_from(vdrive_t *vdrive, uint8_t *bam, unsigned int track, unsigned int start, unsigned int *sector)
{
    // A result of 0 or -1 for a track that does not exist keeps the loop from running, which also
    // avoids a division by zero in the modulo.
    const int n = vdrive_get_max_sectors(vdrive->image_format, track);
    for (int i = 0; i < n; i++) {
        // From sector 18 of 21 the search goes 18, 19, 20, 0, 1 and so on, so each sector is tried
        // once.
        const unsigned int s = (start + static_cast<unsigned int>(i)) % static_cast<unsigned int>(n);
        if (vdrive_bam_allocate_sector(vdrive->image_format, bam, track, s)) {
            *sector = s;
            return true;
        }
    }
    return false;
}

// Takes the lowest free sector of a track.
bool alloc_in_track(vdrive_t *vdrive, uint8_t *bam, unsigned int track, unsigned int *sector)
{
    return alloc_in_track_from(vdrive, bam, track, 0, sector);
}

// The sector a file's next block is looked for from on a track of n
// sectors, the block before it being sector `previous`: one interleave on,
// and past the end of the track round to its start, one short so that the
// next pass uses the sectors the first pass skipped.
unsigned int next_sector_start(int format, unsigned int previous, unsigned int n)
{
    // On a 1541 track of 21 sectors a file starting at 0 goes on at 10 and 20, then 30 - 21 - 1 =
    // 8, 18 and 6. From 11 the sum is 21, which wraps to 0 and stays there, since a step back from
    // 0 would underflow.
    unsigned int s = previous + format_constants[format].interleave;
    if (s >= n) {
        s -= n;
        if (s != 0) {
            s--;
        }
    }
    // Brings the result into range even when `previous` came from a longer track or a damaged
    // link.
    return s % n;
}

// Where a file that goes on from sector `previous` onto another track
// starts on it: the 1541 and 1571 DOS go on one interleave on from the
// sector they left, the 1581 DOS one interleave from the track's start.
unsigned int new_track_start(const vdrive_t *vdrive, unsigned int track, unsigned int previous)
{
    const int n = vdrive_get_max_sectors(vdrive->image_format, track);
    // Without sectors there is nothing to take the remainder by; the search that follows then
    // finds nothing on this track.
    if (n <= 0) {
        return 0;
    }
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
        return next_sector_start(vdrive->image_format, previous, static_cast<unsigned int>(n));
    case VDRIVE_IMAGE_FORMAT_1581:
        return format_constants[vdrive->image_format].interleave % static_cast<unsigned int>(n);
    default:
        return 0;
    }
}

// Searches tracks from..to (either direction) for a file whose last block
// was sector `previous`.
bool alloc_in_tracks(vdrive_t *vdrive, uint8_t *bam, int from, int to, unsigned int previous, unsigned int *track,
                     unsigned int *sector)
{
    // The direction comes from the two ends: 17 to 1 counts down, 19 to 35 counts up. The counter
    // is signed so that counting down can pass below 1 and stop.
    const int step = from <= to ? 1 : -1;
    for (int t = from; step > 0 ? t <= to : t >= to; t += step) {
        const unsigned int u = static_cast<unsigned int>(t);
        if (alloc_in_track_from(vdrive, bam, u, new_track_start(vdrive, u, previous), sector)) {
            *track = u;
            return true;
        }
    }
    return false;
}

// The 1571 DOS takes the free counts of side 1 from the bitmaps on track
// 53 when it reads the BAM of a double-sided disk, not from the counts on
// track 18 (which some tools leave at 0, keeping theirs behind the bitmaps
// on track 53); of 53/0 it keeps the bitmaps only, and writes zeros after
// them.
void count_side_1(vdrive_t *vdrive)
{
    // The 35 bitmaps take 105 bytes, and the remaining 151 bytes of the buffer are cleared.
    memset(vdrive->bam + 256 + 3 * 35, 0, 256 - 3 * 35);
    for (unsigned int t = 36; t <= 70 && t <= vdrive->num_tracks; t++) {
        bam_entry_t e;
        if (!bam_entry(vdrive->image_format, vdrive->bam, t, &e)) {
            continue;
        }
        const int n = vdrive_get_max_sectors(vdrive->image_format, t);
        unsigned int free_sectors = 0;
        // Goes over the sectors the track really has, so spare bits at the end of the 24-bit map
        // cannot raise the count.
        for (int s = 0; s < n; s++) {
            free_sectors += static_cast<unsigned int>(vdrive_bam_is_sector_free(vdrive->image_format, vdrive->bam, t,
                                                                               static_cast<unsigned int>(s)));
        }
        *e.count = static_cast<uint8_t>(free_sectors);
    }
}

struct last_read_t {
    unsigned int track = 0, sector = 0;
    uint8_t buffer[256] = {};
};
// A single record for the whole program, not one per drive, so a read on one unit replaces what
// another left.
last_read_t last_read;

} // namespace

// ---- record and image ---------------------------------------------------

void vdrive_channel_free(vdrive_channel_t *p)
{
    lib_free(p->buffer);
    lib_free(p->slot);
    lib_free(p->rel);
    lib_free(p->append);
    lib_free(p->visited);
    p->append = nullptr;
    p->visited = nullptr;
    p->buffer = nullptr;
    p->slot = nullptr;
    p->rel = nullptr;
    p->mode = BUFFER_NOT_IN_USE;
    p->replace = 0;
    p->write_failed = 0;
    p->blocks = 0;
}

void vdrive_init(void)
{
    vdrive_log = log_open("VDrive");
    vdrive_command_log = log_open("VDriveCommand");
    vdrive_dir_log = log_open("VDriveDIR");
    vdrive_iec_log = log_open("VDriveIEC");
    vdrive_internal_log = log_open("VDrive Internal");
    vdrive_rel_log = log_open("VDriveREL");
    vdrive_snapshot_log = log_open("VDriveSnapshot");
}

// Channels 0 to 14 are emptied, while channel 15 is the command channel, whose buffer is allocated
// once and reused by later setups. The status is left at the DOS version message, set after the
// buffer has been allocated and cleared.
void vdrive_device_setup(vdrive_t *vdrive, unsigned int unit)
{
    vdrive->unit = unit;
    for (int i = 0; i < 15; i++) {
        vdrive_channel_free(&vdrive->channels[i]);
    }
    vdrive_channel_t *p = &vdrive->channels[15];
    p->mode = BUFFER_COMMAND_CHANNEL;
    if (p->buffer == nullptr) {
        p->buffer = static_cast<uint8_t *>(lib_malloc(VDRIVE_COMMAND_BUFFER_SIZE));
    }
    memset(p->buffer, 0, VDRIVE_COMMAND_BUFFER_SIZE);
    vdrive->last_code = 0;
    vdrive_command_set_error(vdrive, CBMDOS_IPE_DOS_VERSION, 0, 0);
}

// Unlike the setup, this goes over all channels, the command channel and its buffer included.
void vdrive_device_shutdown(vdrive_t *vdrive)
{
    for (vdrive_channel_t &p : vdrive->channels) {
        vdrive_channel_free(&p);
    }
}

int vdrive_attach_image(struct disk_image_s *image, unsigned int unit, vdrive_t *vdrive)
{
    vdrive->unit = unit;
    // These defaults suit the formats with their header on track 18; the 1581 and the 8050 and
    // 8250 cases replace them.
    unsigned int bam_t = 18, name_off = 144, id_off = 162, dir_t = 18, dir_s = 1;
    switch (image->type) {
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_KM4:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
        vdrive->num_tracks = image->tracks;
        break;
    case DISK_IMAGE_TYPE_G64:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
        // The track count is fixed here, whereas a D64 brings its own from the image.
        vdrive->num_tracks = 35;
        break;
    case DISK_IMAGE_TYPE_D71:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1571;
        vdrive->num_tracks = 70;
        break;
    case DISK_IMAGE_TYPE_D81:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1581;
        vdrive->num_tracks = 80;
        bam_t = 40, name_off = 4, id_off = 22, dir_t = 40, dir_s = 3;
        break;
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        vdrive->image_format =
            image->type == DISK_IMAGE_TYPE_D80 ? VDRIVE_IMAGE_FORMAT_8050 : VDRIVE_IMAGE_FORMAT_8250;
        vdrive->num_tracks = image->type == DISK_IMAGE_TYPE_D80 ? 77 : 154;
        bam_t = 39, name_off = 6, id_off = 24, dir_t = 39, dir_s = 1;
        break;
    case DISK_IMAGE_TYPE_D67:
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_2040;
        vdrive->num_tracks = 35;
        break;
    default:
        return -1;
    }
    if (vdrive->num_tracks > VDRIVE_MAX_TRACKS) {
        vdrive->num_tracks = VDRIVE_MAX_TRACKS;
    }
    // A short image could end before its header or directory track, which all later BAM and
    // directory work relies on. The image pointer is not yet replaced when this refuses.
    if (vdrive->num_tracks < bam_t || vdrive->num_tracks < dir_t) {
        log_error(vdrive_log, "The image has no directory track.");
        return -1;
    }
    vdrive->bam_track = bam_t;
    vdrive->bam_sector = 0;
    vdrive->bam_name_offset = name_off;
    vdrive->bam_id_offset = id_off;
    vdrive->dir_track = dir_t;
    vdrive->dir_sector = dir_s;
    diskimage_attach_log(image, vdrive_log, unit);
    vdrive->image = image;
    // Clears the previous disk's entries, so that a failed read below cannot leave them looking
    // like this disk's. An all-zero BAM counts as full, so nothing can be allocated from it.
    memset(vdrive->bam, 0, sizeof vdrive->bam);
    // Needs image and image_format, which are set above. A failure is logged and kept in
    // bam_error, but the attach still succeeds, so callers cannot take a 0 result as proof of a
    // readable BAM.
    if (vdrive_bam_read_bam(vdrive) != 0) {
        log_error(vdrive_log, "Cannot access BAM.");
    }
    return 0;
}

void vdrive_detach_image(struct disk_image_s *image, unsigned int unit, vdrive_t *vdrive)
{
    if (image == nullptr) {
        return;
    }
    diskimage_detach_log(image, vdrive_log, unit);
    // The channels are closed while the image pointer is still set, so that closing one still has
    // its disk.
    vdrive_close_all_channels(vdrive);
    vdrive->image = nullptr;
}

// ---- geometry -------------------------------------------------------------

int vdrive_get_max_sectors(int format, unsigned int track)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
        return track <= 42 ? static_cast<int>(diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track)) : 0;
    case VDRIVE_IMAGE_FORMAT_1571:
        return track <= 70 ? static_cast<int>(diskimage_sector_per_track(DISK_IMAGE_TYPE_D71, track)) : 0;
    case VDRIVE_IMAGE_FORMAT_2040:
        return track <= 35 ? static_cast<int>(diskimage_sector_per_track(DISK_IMAGE_TYPE_D67, track)) : 0;
    case VDRIVE_IMAGE_FORMAT_1581:
        return track >= 1 && track <= 80 ? 40 : 0;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        // The second side repeats the zones of the first: track 78 is looked up as track 1 and
        // track 154 as track 77.
        if (format == VDRIVE_IMAGE_FORMAT_8250 && track > 77) {
            track -= 77;
        }
        return track <= 77 ? static_cast<int>(diskimage_sector_per_track(DISK_IMAGE_TYPE_D80, track)) : 0;
    default:
        log_message(vdrive_log, "Unknown disk type %i.  Cannot calculate max sectors", format);
        return -1;
    }
}

int vdrive_sector_valid(const vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    if (track < 1 || track > vdrive->num_tracks) {
        return 0;
    }
    const int n = vdrive_get_max_sectors(vdrive->image_format, track);
    // The test for a positive n comes first because -1 converted to unsigned would let almost any
    // sector through.
    return n > 0 && sector < static_cast<unsigned int>(n);
}

int vdrive_block_count(const vdrive_t *vdrive)
{
    int blocks = 0;
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        const int n = vdrive_get_max_sectors(vdrive->image_format, t);
        blocks += n > 0 ? n : 0;
    }
    return blocks;
}

// After a good write the recorded data error of the block is cleared as well, since the new
// contents replace the damaged ones. A failed write returns its own code and leaves the error
// record alone.
int vdrive_write_sector(vdrive_t *vdrive, const uint8_t *buf, unsigned int track, unsigned int sector)
{
    const int rc = diskimage_write_sector(vdrive->image, buf, track, sector);
    if (rc != 0) {
        return rc;
    }
    return diskimage_clear_data_block_error(vdrive->image, track, sector) < 0 ? -1 : 0;
}

// ---- BAM ----------------------------------------------------------------

int vdrive_bam_read_bam(vdrive_t *vdrive)
{
    bam_sector_t sectors[5];
    const unsigned int n = bam_sectors(vdrive->image_format, sectors);
    vdrive->bam_error = 0;
    for (unsigned int i = 0; i < n; i++) {
        const int rc = diskimage_read_sector(vdrive->image, vdrive->bam + 256 * i, sectors[i].track, sectors[i].sector);
        if (rc != 0) {
            vdrive->bam_error = rc < 0 ? CBMDOS_IPE_NOT_READY : rc;
            return vdrive->bam_error;
        }
    }
    // Bit 7 of byte 3 marks a double-sided disk. Without it the side 1 counts are left as read.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571 && (vdrive->bam[3] & 0x80) != 0) {
        count_side_1(vdrive);
    }
    return 0;
}

int vdrive_bam_reread_bam(unsigned int unit)
{
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (vdrive == nullptr || vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_bam_read_bam(vdrive);
}

// Goes on after a failure so that the other sectors still get written. The results are ORed
// together, so nonzero means that something failed but is not a usable error code.
int vdrive_bam_write_bam(vdrive_t *vdrive)
{
    bam_sector_t sectors[5];
    const unsigned int n = bam_sectors(vdrive->image_format, sectors);
    int rc = 0;
    for (unsigned int i = 0; i < n; i++) {
        rc |= vdrive_write_sector(vdrive, vdrive->bam + 256 * i, sectors[i].track, sectors[i].sector);
    }
    return rc;
}

// A track without an entry or a sector beyond the bitmap counts as taken, so the allocators never
// hand it out.
int vdrive_bam_is_sector_free(int format, const uint8_t *bam, unsigned int track, unsigned int sector)
{
    bam_entry_t e;
    if (!bam_entry(format, bam, track, &e) || sector >= e.nbits) {
        return 0;
    }
    // A set bit means free, lowest bit first: sector 10 is bit 2 of the second byte.
    return (e.bits[sector / 8] >> (sector % 8)) & 1;
}

// Returns 1 only if the sector was free and is now taken, so the allocators can use it as test and
// action in one. Count and bitmap are changed together.
int vdrive_bam_allocate_sector(int format, uint8_t *bam, unsigned int track, unsigned int sector)
{
    bam_entry_t e;
    if (!vdrive_bam_is_sector_free(format, bam, track, sector) || !bam_entry(format, bam, track, &e)) {
        return 0;
    }
    e.bits[sector / 8] &= static_cast<uint8_t>(~(1u << (sector % 8)));
    // A count that disagrees with its bitmap (some tools leave counts at 0) must not wrap.
    if (*e.count > 0) {
        (*e.count)--;
    }
    return 1;
}

int vdrive_bam_free_sector(int format, uint8_t *bam, unsigned int track, unsigned int sector)
{
    bam_entry_t e;
    // A sector that is already free is refused, so the count cannot rise twice for one block.
    // vdrive_bam_free_chain relies on the 0 to stop.
    if (!bam_entry(format, bam, track, &e) || sector >= e.nbits || vdrive_bam_is_sector_free(format, bam, track, sector)) {
        return 0;
    }
    e.bits[sector / 8] |= static_cast<uint8_t>(1u << (sector % 8));
    // Holds the count at its limit, since a wrap to 0 would make the track look full.
    if (*e.count < 0xFF) {
        (*e.count)++;
    }
    return 1;
}

// Searches outwards from the BAM track, the lower side first: on a 1541 the order is 17, 19, 16,
// 20 and so on. The track itself is never offered, because the distance starts at 1. The outputs
// are meaningful only when 0 is returned.
int vdrive_bam_alloc_first_free_sector(vdrive_t *vdrive, uint8_t *bam, unsigned int *track, unsigned int *sector)
{
    if (!format_known(vdrive->image_format)) {
        return -1;
    }
    const int centre = static_cast<int>(vdrive->bam_track);
    const int distance = static_cast<int>(format_constants[vdrive->image_format].search_distance);
    for (int d = 1; d <= distance; d++) {
        const int below = centre - d;
        if (below > 0 && alloc_in_track(vdrive, bam, static_cast<unsigned int>(below), sector)) {
            *track = static_cast<unsigned int>(below);
            return 0;
        }
        const int above = centre + d;
        if (above <= static_cast<int>(vdrive->num_tracks) &&
            alloc_in_track(vdrive, bam, static_cast<unsigned int>(above), sector)) {
            *track = static_cast<unsigned int>(above);
            return 0;
        }
    }
    return -1;
}

// On entry *track and *sector name the file's last block, and on success the new one. The file's
// own track is tried first, and a file on the directory track gets no block from here.
int vdrive_bam_alloc_next_free_sector(vdrive_t *vdrive, uint8_t *bam, unsigned int *track, unsigned int *sector)
{
    if (!format_known(vdrive->image_format) || *track == vdrive->dir_track) {
        return -1;
    }
    const int n = vdrive_get_max_sectors(vdrive->image_format, *track);
    if (n > 0 && *track <= vdrive->num_tracks) {
        const unsigned int s = next_sector_start(vdrive->image_format, *sector, static_cast<unsigned int>(n));
        if (alloc_in_track_from(vdrive, bam, *track, s, sector)) {
            return 0;
        }
    }
    const int t = static_cast<int>(*track);
    const int dir = static_cast<int>(vdrive->dir_track);
    const int last = static_cast<int>(vdrive->num_tracks);
    // Saved before *sector is cleared, because the start on another track is derived from the
    // sector the file left.
    const unsigned int previous = *sector;
    *sector = 0;
    bool found;
    // Moves away from the directory first, then tries the rest of that side, then the other side.
    // For a 1541 file on track 10 this is 10 down to 1, 17 down to 1, then 19 up. The passes start
    // beside the directory track, so that it is left out.
    if (t < dir) {
        found = alloc_in_tracks(vdrive, bam, t, 1, previous, track, sector) ||
                alloc_in_tracks(vdrive, bam, dir - 1, 1, previous, track, sector) ||
                alloc_in_tracks(vdrive, bam, dir + 1, last, previous, track, sector);
    } else {
        found = alloc_in_tracks(vdrive, bam, t, last, previous, track, sector) ||
                alloc_in_tracks(vdrive, bam, dir + 1, last, previous, track, sector) ||
                alloc_in_tracks(vdrive, bam, dir - 1, 1, previous, track, sector);
    }
    return found ? 0 : -1;
}

// Works on the BAM in memory and does not write it back. An invalid link, an already free block or
// a negative read result ends the walk quietly, with the blocks before it already freed.
void vdrive_bam_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    uint8_t buf[256];
    // A freed block stops a second pass, so a cyclic chain ends by itself;
    // the bound only makes that plain.
    for (int guard = vdrive_block_count(vdrive); track != 0 && guard > 0; guard--) {
        if (!vdrive_sector_valid(vdrive, track, sector) ||
            !vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector)) {
            return;
        }
        // The link is read after the block is marked free; that works because freeing changes the
        // BAM and not the block's contents.
        if (diskimage_read_sector(vdrive->image, buf, track, sector) < 0) {
            return;
        }
        // The first two bytes of a block link to the next one, and track 0 marks the last.
        track = buf[0];
        sector = buf[1];
    }
}

// Marks a chain as used and returns 0 or an error code. Blocks taken before an error stay taken,
// so a caller that wants to give up has to restore the BAM. Link errors also set the drive status,
// while read errors are only returned.
int vdrive_bam_allocate_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    uint8_t buf[256];
    while (track != 0) {
        if (!vdrive_sector_valid(vdrive, track, sector)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        }
        // A taken block ends the walk with 65, which also ends a cyclic chain.
        if (!vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, track, sector)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_BLOCK, track, sector);
            return CBMDOS_IPE_NO_BLOCK;
        }
        const int rc = diskimage_read_sector(vdrive->image, buf, track, sector);
        if (rc < 0) {
            return CBMDOS_IPE_NOT_READY;
        }
        if (rc > 0) {
            return rc;
        }
        track = buf[0];
        sector = buf[1];
    }
    return 0;
}

// Zero in both count and bitmap means that every sector is taken. On the 8050 and 8250 the entries
// are found through the range bytes in the BAM, so these must be in place before the call.
void vdrive_bam_clear_all(int format, uint8_t *bam, unsigned int tracks)
{
    if (!format_known(format)) {
        log_error(vdrive_log, "Unknown disk type %i.  Cannot clear BAM.", format);
        return;
    }
    // Only the entries of the tracks the disk has: a 35-track disk may keep
    // other data where a 40-track disk has its entries.
    for (unsigned int t = 1; t <= tracks; t++) {
        bam_entry_t e;
        if (bam_entry(format, bam, t, &e)) {
            *e.count = 0;
            memset(e.bits, 0, e.nbits / 8);
        }
    }
}

// Builds the header and the layout bytes but marks no sector free: a new BAM describes a full
// disk, and the caller has to free the usable sectors. `id` must point to two bytes.
void vdrive_bam_create_empty_bam(vdrive_t *vdrive, const char *name, const uint8_t *id)
{
    uint8_t *bam = vdrive->bam;
    const int format = vdrive->image_format;
    if (!format_known(format)) {
        log_error(vdrive_log, "Unknown disk type %i.  Cannot create BAM.", format);
        return;
    }
    memset(bam, 0, VDRIVE_BAM_SIZE);
    // The name field has 16 characters; a longer name is cut, and a shorter one keeps the 0xA0
    // padding behind it.
    const size_t name_len = name != nullptr ? strnlen(name, 16) : 0;
    // The padding goes in first because it also covers the ID and the DOS type: from 144 it fills
    // 27 bytes, up to 170. So the type bytes have to be stored after this has run.
    auto header = [&](unsigned int fill) {
        memset(bam + vdrive->bam_name_offset, 0xA0, fill);
        memcpy(bam + vdrive->bam_name_offset, name, name_len);
        memcpy(bam + vdrive->bam_id_offset, id, 2);
    };
    if (format == VDRIVE_IMAGE_FORMAT_8050 || format == VDRIVE_IMAGE_FORMAT_8250) {
        bam[0] = 38;
        bam[1] = 0;
        bam[2] = 0x43;
        header(27);
        bam[27] = '2';
        bam[28] = 'C';
        struct range_t {
            uint8_t link_track, link_sector, first, end;
        };
        // Each entry has the link to the next BAM sector and its track range with the end
        // excluded. The 8050's last range of 51 to 78 therefore ends with track 77, and its link
        // leads to the first directory sector, 39/1.
        static constexpr range_t ranges_8050[2] = {{38, 3, 1, 51}, {39, 1, 51, 78}};
        static constexpr range_t ranges_8250[4] = {{38, 3, 1, 51}, {38, 6, 51, 101}, {38, 9, 101, 151}, {39, 1, 151, 155}};
        const range_t *r = format == VDRIVE_IMAGE_FORMAT_8050 ? ranges_8050 : ranges_8250;
        const int count = format == VDRIVE_IMAGE_FORMAT_8050 ? 2 : 4;
        for (int n = 0; n < count; n++) {
            uint8_t *b = bam + 256 * (n + 1);
            b[0] = r[n].link_track;
            b[1] = r[n].link_sector;
            b[2] = 0x43;
            b[4] = r[n].first;
            b[5] = r[n].end;
        }
        return;
    }
    bam[0] = static_cast<uint8_t>(vdrive->dir_track);
    bam[1] = static_cast<uint8_t>(vdrive->dir_sector);
    bam[2] = format == VDRIVE_IMAGE_FORMAT_1581 ? 0x44 : 0x41;
    if (format == VDRIVE_IMAGE_FORMAT_1571) {
        bam[3] = 0x80;
    }
    header(format == VDRIVE_IMAGE_FORMAT_1581 ? 25 : 27);
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
        bam[165] = '2';
        bam[166] = 'A';
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        bam[25] = '3';
        bam[26] = 'D';
        for (int n = 1; n <= 2; n++) {
            uint8_t *b = bam + 256 * n;
            // Sector 40/1 links to 40/2, which ends the chain with track 0.
            b[0] = n == 1 ? 40 : 0;
            b[1] = n == 1 ? 2 : 255;
            b[2] = 'D';
            b[3] = 0xBB;
            b[4] = id[0];
            b[5] = id[1];
            b[6] = 0xC0;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_2040:
        // Replaces the 0x41 stored above for the other formats of this layout.
        bam[2] = 1;
        bam[164] = 0x20;
        bam[165] = 0x20;
        break;
    default:
        break;
    }
}

// Adds up the count bytes and does not look at the bitmaps, so a wrong count on the disk shows in
// the result. The directory track and track 53 of a 1571 are left out: an otherwise empty 35-track
// 1541 disk gives 683 - 19 = 664.
int vdrive_bam_free_block_count(const vdrive_t *vdrive)
{
    int blocks = 0;
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        if (t == vdrive->dir_track || (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571 && t == 53)) {
            continue;
        }
        bam_entry_t e;
        if (bam_entry(vdrive->image_format, vdrive->bam, t, &e)) {
            blocks += *e.count;
        }
    }
    return blocks;
}

// ---- disk ID and the last block read --------------------------------------

int vdrive_get_disk_id(unsigned int unit, uint8_t *id)
{
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (id == nullptr || vdrive == nullptr) {
        return -1;
    }
    // Comes from the BAM copy in memory, at the offset chosen when the image was attached; the
    // image itself is not read.
    memcpy(id, vdrive->bam + vdrive->bam_id_offset, 2);
    return 0;
}

int vdrive_set_disk_id(unsigned int unit, const uint8_t *id)
{
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (id == nullptr || vdrive == nullptr) {
        return -1;
    }
    // Changes the copy in memory only; the image gets the new ID when the BAM is written.
    memcpy(vdrive->bam + vdrive->bam_id_offset, id, 2);
    return 0;
}

// Hands out a pointer to the shared buffer and not a copy, so the contents change with the next
// vdrive_set_last_read.
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, uint8_t **buffer)
{
    *track = last_read.track;
    *sector = last_read.sector;
    *buffer = last_read.buffer;
}

void vdrive_set_last_read(unsigned int track, unsigned int sector, const uint8_t *buffer)
{
    last_read.track = track;
    last_read.sector = sector;
    // Takes a full 256 bytes, so the source must be a whole sector; the caller may reuse its
    // buffer afterwards.
    memcpy(last_read.buffer, buffer, 256);
}
