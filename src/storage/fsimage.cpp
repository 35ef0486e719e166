/*
 * fsimage.cpp - the disk image layer's file back-end: opening an image file
 * (through the compressed-file layer), recognising its format by exact
 * length and header, sector reads and writes, and blank image creation.
 * G64 tracks are in fsimage_gcr.cpp.
 */
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "core/zfile.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"

namespace {

constexpr unsigned int block_size = 256;

// Error byte of an image's error information -> DOS error number.
constexpr std::array<uint8_t, 256> make_error_map()
{
    std::array<uint8_t, 256> t{};   // 0, 1, 6, 12-14 and 17-255: no error
    t[2] = 20;
    t[3] = 21;
    t[4] = 22;
    t[5] = 23;
    t[7] = 25;
    t[8] = 26;
    t[9] = 27;
    t[10] = 28;
    t[11] = 29;
    t[15] = 74;
    t[16] = 24;
    return t;
}
// The table has an entry for each possible byte value, so lookups need no range check. An error
// byte of 5, for example, becomes DOS error 23.
constexpr std::array<uint8_t, 256> error_map = make_error_map();

constexpr uint8_t km4_magic[4] = {0x43, 0x15, 0x41, 0x64};

fsimage_t *fsimage_of(const disk_image_t *image)
{
    return image->media.fsimage;
}

// These types store their sectors as consecutive 256-byte blocks, which file_offset can address.
// G64 is left out because its sectors go through the GCR functions.
bool is_sector_type(unsigned int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_KM4:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_D71:
    case DISK_IMAGE_TYPE_D81:
    case DISK_IMAGE_TYPE_D67:
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return true;
    default:
        return false;
    }
}

// A name the user gave must be a regular file: opening a FIFO or a device
// could block for ever or read without end. A name that cannot be opened
// at all is left to the open that follows, which reports it.
bool is_special_file(const char *name)
{
    // O_NONBLOCK lets the open of a FIFO return at once even when nobody writes to it, so the
    // check itself cannot hang.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool special = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    close(fd);
    return special;
}

// The pointer must become null, because the other functions take a null error_info to mean that
// the image has no error table.
void drop_error_info(fsimage_t *fsimage)
{
    lib_free(fsimage->error_info);
    fsimage->error_info = nullptr;
}

// Reads blocks from the start until one comes back short, at most limit;
// the count of whole blocks read.
unsigned int count_blocks(FILE *fd, unsigned int limit)
{
    uint8_t block[block_size];
    unsigned int n = 0;
    rewind(fd);
    // The limit is tested before the read, so a longer file is never read past limit blocks.
    while (n < limit && fread(block, 1, block_size, fd) == block_size) {
        n++;
    }
    return n;
}

// Loads the error information of blocks blocks from offset.
bool load_error_info(fsimage_t *fsimage, unsigned int blocks, long offset)
{
    drop_error_info(fsimage);
    // The buffer has the maximum size rather than just the blocks loaded, because
    // diskimage_fsimage_extend_error_info later copies a longer table into the same memory.
    fsimage->error_info = static_cast<uint8_t *>(lib_malloc(DISK_IMAGE_MAX_BLOCKS));
    if (fseek(fsimage->fd, offset, SEEK_SET) != 0
        || fread(fsimage->error_info, 1, blocks, fsimage->fd) != blocks) {
        // A table read only in part is discarded, so error_info is either complete or null.
        drop_error_info(fsimage);
        return false;
    }
    // The position is kept so that a single error byte can later be rewritten in place.
    fsimage->error_offset = offset;
    return true;
}

void probe_recognised(disk_image_t *image, const char *label)
{
    log_message(diskimage_log_probe, "%s disk image recognised: %s, %u tracks%s", label,
                fsimage_of(image)->name, image->tracks, image->read_only ? " (read only)." : ".");
}

// Recognises a D64 by length alone, then reads all its blocks to prove that they are readable. The
// image's type and track count are set only once everything, including an error table, has loaded.
bool probe_d64(disk_image_t *image, long length)
{
    fsimage_t *fsimage = fsimage_of(image);
    for (unsigned int tracks = 35; tracks <= 42; tracks++) {
        // Each track above 35 adds 17 blocks, so 40 tracks give 683 + 85 = 768 blocks. That is
        // 196608 bytes plain, or 197376 with one error byte per block.
        unsigned int blocks = 683 + 17 * (tracks - 35);
        bool plain = length == static_cast<long>(blocks) * 256;
        bool with_errors = length == static_cast<long>(blocks) * 257;
        if (!plain && !with_errors) {
            continue;
        }
        if (count_blocks(fsimage->fd, blocks) != blocks) {
            log_error(diskimage_log_probe, "Cannot read D64 image.");
            return false;
        }
        drop_error_info(fsimage);
        if (with_errors && !load_error_info(fsimage, blocks, static_cast<long>(blocks) * 256)) {
            return false;
        }
        image->type = DISK_IMAGE_TYPE_D64;
        image->tracks = tracks;
        probe_recognised(image, "D64");
        return true;
    }
    return false;
}

// Matches the formats that have one fixed size each. A file whose length fits but whose blocks or
// error table cannot be read is refused here, and the image's type stays unchanged.
bool probe_fixed(disk_image_t *image, long length)
{
    // limit: the most blocks read; too_large: reaching it is an error (else
    // the reader just stops there).
    struct format_t {
        long length;
        unsigned int type, tracks, blocks, limit;
        bool too_large;
        const char *label;
        long error_length;   // length with error information, or 0
    };
    // Each length is blocks times 256. For the D71, 1366 * 256 = 349696, and one error byte per
    // block brings it to 351062.
    static constexpr format_t formats[] = {
        {176640, DISK_IMAGE_TYPE_D67, 35, 690, 691, true, "D67", 0},
        {349696, DISK_IMAGE_TYPE_D71, 70, 1366, 1366, false, "D71", 351062},
        {819200, DISK_IMAGE_TYPE_D81, 80, 3200, 3214, true, "D81", 0},
        {533248, DISK_IMAGE_TYPE_D80, 77, 2083, 2090, true, "D80", 0},
        {1066496, DISK_IMAGE_TYPE_D82, 154, 4166, 4173, true, "D82", 0},
    };
    fsimage_t *fsimage = fsimage_of(image);
    for (const format_t &f : formats) {
        bool with_errors = f.error_length != 0 && length == f.error_length;
        if (length != f.length && !with_errors) {
            continue;
        }
        // Where too_large is set, the limit lies above the block count, so a surplus can be
        // noticed. The D71 limit equals its block count, which keeps a trailing error table from
        // being counted as further blocks.
        unsigned int n = count_blocks(fsimage->fd, f.limit);
        if (f.too_large && n >= f.limit) {
            log_error(diskimage_log_probe, "Disk image too large.");
            return false;
        }
        if (n < f.blocks) {
            // The count of whole blocks read is also the zero-based number of the first block that
            // failed.
            log_error(diskimage_log_probe, "Cannot read block %u.", n);
            return false;
        }
        drop_error_info(fsimage);
        // The error table starts where the plain image would end, so the plain length serves as
        // its offset.
        if (with_errors && !load_error_info(fsimage, f.blocks, f.length)) {
            return false;
        }
        image->type = f.type;
        image->tracks = f.tracks;
        probe_recognised(image, f.label);
        return true;
    }
    return false;
}

bool probe_g64(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    uint8_t header[32];
    rewind(fsimage->fd);
    if (fread(header, 1, sizeof header, fsimage->fd) != sizeof header) {
        log_error(diskimage_log_probe, "Cannot read image header.");
        return false;
    }
    // A different signature is no error: the silent false lets probe_km4 try the file next. The
    // checks below it do log, since by then the file claims to be a GCR image.
    if (memcmp(header, "GCR-1541", 8) != 0) {
        return false;
    }
    if (header[8] != 0) {
        log_error(diskimage_log_probe, "Import GCR: Unknown GCR image version %i.", header[8]);
        return false;
    }
    if (header[9] < 70 || header[9] > 84) {
        log_error(diskimage_log_probe, "Import GCR: Invalid number of tracks (%i).", header[9]);
        return false;
    }
    // The largest track's size is also the size of every track's slot;
    // tools that write smaller slots (7,692 bytes) make valid images.
    unsigned int max_track = util_get_le16(header + 10);
    if (max_track < 5000 || max_track > GCR_TRACK_BYTES) {
        log_error(diskimage_log_probe, "Import GCR: Invalid track field number %u.", max_track);
        return false;
    }
    image->type = DISK_IMAGE_TYPE_G64;
    // The header counts half tracks: 70 gives 35 tracks and 84 gives 42.
    image->tracks = header[9] / 2u;
    drop_error_info(fsimage);
    // Track data is read only when the image has a GCR buffer. Otherwise the header alone decides,
    // and type and track count are set before the reader gets the image.
    if (image->gcr != nullptr && diskimage_g64_read_image(image) < 0) {
        return false;
    }
    probe_recognised(image, "GCR");
    return true;
}

bool probe_km4(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    uint8_t header[DISK_IMAGE_KM4_HEADER];
    rewind(fsimage->fd);
    // The read must succeed before the header is compared, as a short file leaves part of the
    // array unset. Byte 7 is the track count and may be at most 42.
    if (fread(header, 1, sizeof header, fsimage->fd) != sizeof header || memcmp(header, km4_magic, 4) != 0
        || header[7] > 42) {
        return false;
    }
    image->type = DISK_IMAGE_TYPE_KM4;
    image->tracks = header[7];
    drop_error_info(fsimage);
    probe_recognised(image, "KM4");
    return true;
}

long file_offset(const disk_image_t *image, int block)
{
    // The block is widened to long before it is multiplied. Block 10 lies at 2560 in a D64 and
    // further on by the header's size in a KM4.
    return static_cast<long>(block) * block_size + (image->type == DISK_IMAGE_TYPE_KM4 ? DISK_IMAGE_KM4_HEADER : 0);
}

} // namespace

void diskimage_fsimage_media_create(disk_image_t *image)
{
    image->media.fsimage = lib_new_array<fsimage_t>(1);
}

// Frees the name and the error table but does not close the stream, so diskimage_fsimage_close has
// to come first. An image without a record is accepted.
void diskimage_fsimage_media_destroy(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr) {
        return;
    }
    lib_free(fsimage->name);
    lib_free(fsimage->error_info);
    lib_free(fsimage);
    image->media.fsimage = nullptr;
}

// The record must already exist from diskimage_fsimage_media_create, since it is used without a
// null check.
void diskimage_fsimage_name_set(disk_image_t *image, const char *name)
{
    util_string_set(&fsimage_of(image)->name, name);
}

const char *diskimage_fsimage_name_get(const disk_image_t *image)
{
    return fsimage_of(image) != nullptr ? fsimage_of(image)->name : nullptr;
}

FILE *diskimage_fsimage_fd_get(const disk_image_t *image)
{
    return fsimage_of(image) != nullptr ? fsimage_of(image)->fd : nullptr;
}

int diskimage_fsimage_open(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->name == nullptr) {
        log_error(diskimage_log_fsimage, "No file name given.");
        return -1;
    }
    // This must precede zfile_fopen, which would otherwise be the call that blocks on a FIFO.
    if (is_special_file(fsimage->name)) {
        log_error(diskimage_log_fsimage, "Cannot open file `%s': not a regular file.", fsimage->name);
        return -1;
    }
    if (image->read_only) {
        fsimage->fd = zfile_fopen(fsimage->name, "rb");
    } else {
        fsimage->fd = zfile_fopen(fsimage->name, "rb+");
        // A file that cannot be opened for writing is tried again for reading. The image is then
        // marked read-only, which makes later sector writes fail early instead of at the stream.
        if (fsimage->fd == nullptr) {
            fsimage->fd = zfile_fopen(fsimage->name, "rb");
            image->read_only = 1;
        }
    }
    if (fsimage->fd == nullptr) {
        log_error(diskimage_log_fsimage, "Cannot open file `%s'.", fsimage->name);
        return -1;
    }
    // The probe reads through fd and so needs the open file. On failure fd goes back to null,
    // which is how the sector functions and the close recognise that no image is open.
    if (diskimage_fsimage_probe(image) < 0) {
        zfile_fclose(fsimage->fd);
        fsimage->fd = nullptr;
        drop_error_info(fsimage);
        log_message(diskimage_log_fsimage, "Unknown disk image `%s'.", fsimage->name);
        return -1;
    }
    return 0;
}

int diskimage_fsimage_close(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(diskimage_log_fsimage, "Cannot close file `%s'.",
                  fsimage != nullptr && fsimage->name != nullptr ? fsimage->name : "");
        return -1;
    }
    // A compressed image is written back here: its failure is the close's.
    int rc = zfile_fclose(fsimage->fd);
    // The stream is gone even when closing it failed, so fd and the error table are cleared before
    // the result is looked at. A second close then ends at the check above with -1.
    fsimage->fd = nullptr;
    drop_error_info(fsimage);
    if (rc != 0) {
        log_error(diskimage_log_fsimage, "Cannot close file `%s'.", fsimage->name);
        return -1;
    }
    return 0;
}

int diskimage_fsimage_probe(disk_image_t *image)
{
    fsimage_t *fsimage = fsimage_of(image);
    long length = util_file_length(fsimage->fd);
    if (length < 0) {
        return -1;
    }
    // The order matters: exact lengths are tried first, and headers are examined only if no length
    // was accepted. A file of 174848 readable bytes is therefore a D64 whatever its first bytes
    // are.
    if (probe_d64(image, length) || probe_fixed(image, length) || probe_g64(image) || probe_km4(image)) {
        return 0;
    }
    return -1;
}

// Returns 0, a positive DOS error number, or -1 when the type is unknown or the file cannot be
// read. Having no open image gives 74 and a sector out of bounds gives 66.
int diskimage_fsimage_read_sector(const disk_image_t *image, uint8_t *buf, unsigned int track, unsigned int sector)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(diskimage_log_fsimage, "Attempt to read without disk image.");
        return 74;
    }
    if (image->type == DISK_IMAGE_TYPE_G64) {
        return diskimage_g64_read_sector(image, buf, track, sector);
    }
    if (!is_sector_type(image->type)) {
        log_error(diskimage_log_fsimage, "Unknown disk image type %u.  Cannot read sector.", image->type);
        return -1;
    }
    int block = diskimage_check_sector(image, track, sector);
    if (block < 0) {
        log_error(diskimage_log_fsimage, "Track %u, Sector %u out of bounds.", track, sector);
        return 66;
    }
    if (fseek(fsimage->fd, file_offset(image, block), SEEK_SET) != 0
        || fread(buf, 1, block_size, fsimage->fd) != block_size) {
        log_error(diskimage_log_fsimage, "Error reading T:%u S:%u from disk image.", track, sector);
        return -1;
    }
    if (fsimage->error_info == nullptr) {
        return 0;
    }
    // By now buf holds the sector's data, so a recorded error is reported along with the bytes and
    // not in place of them.
    return error_map[fsimage->error_info[block]];
}

int diskimage_fsimage_write_sector(disk_image_t *image, const uint8_t *buf, unsigned int track, unsigned int sector)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(diskimage_log_fsimage, "Attempt to write without disk image.");
        return -1;
    }
    // Tested before the type is looked at, so G64 images are covered by the same refusal.
    if (image->read_only) {
        log_error(diskimage_log_fsimage, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (image->type == DISK_IMAGE_TYPE_G64) {
        return diskimage_g64_write_sector(image, buf, track, sector);
    }
    if (!is_sector_type(image->type)) {
        log_error(diskimage_log_fsimage, "Unknown disk image.  Cannot write sector (type %u).", image->type);
        return -1;
    }
    int block = diskimage_check_sector(image, track, sector);
    if (block < 0) {
        log_error(diskimage_log_fsimage, "Track: %u, Sector: %u out of bounds.", track, sector);
        return -1;
    }
    // The flush belongs to the write: a full disk often shows only there.
    if (fseek(fsimage->fd, file_offset(image, block), SEEK_SET) != 0
        || fwrite(buf, 1, block_size, fsimage->fd) != block_size || fflush(fsimage->fd) != 0) {
        log_error(diskimage_log_fsimage, "Error writing T:%u S:%u to disk image.", track, sector);
        // A stream keeps its error flag until it is cleared, so one failed write would otherwise
        // still show on later checks.
        clearerr(fsimage->fd);
        return -1;
    }
    return 0;
}

// Marks a block as good again when its recorded error is 22 or 23, that is table byte 4 or 5.
// Other errors stay: byte 3, which means 21, is left alone. Having no table or nothing to clear
// counts as success.
int diskimage_fsimage_clear_data_block_error(disk_image_t *image, unsigned int track, unsigned int sector)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->fd == nullptr || fsimage->error_info == nullptr || !is_sector_type(image->type)) {
        return 0;
    }
    const int block = diskimage_check_sector(image, track, sector);
    if (block < 0) {
        return -1;
    }
    const int error = error_map[fsimage->error_info[block]];
    if (error != 22 && error != 23) {
        return 0;
    }
    constexpr uint8_t sound = 1;
    // The file is changed before the table in memory, so a failed write leaves the old error in
    // force. In a 35-track D64 the table starts at 174848, so the byte of block 10 is at 174858.
    if (image->read_only || fseek(fsimage->fd, fsimage->error_offset + block, SEEK_SET) != 0
        || fwrite(&sound, 1, 1, fsimage->fd) != 1 || fflush(fsimage->fd) != 0) {
        log_error(diskimage_log_fsimage, "Error writing the error byte of T:%u S:%u to disk image.", track, sector);
        clearerr(fsimage->fd);
        return -1;
    }
    fsimage->error_info[block] = sound;
    return 0;
}

// Moves the error table of a D64 to where it belongs once the image has more tracks. Going from 35
// to 40 tracks, it grows from 683 to 768 bytes and its start moves from 174848 to 196608. Without
// a table there is nothing to move and the result is 0. The image's own track count is not changed
// here.
int diskimage_fsimage_extend_error_info(disk_image_t *image, unsigned int tracks)
{
    fsimage_t *fsimage = fsimage_of(image);
    if (fsimage == nullptr || fsimage->fd == nullptr || fsimage->error_info == nullptr) {
        return 0;
    }
    if (image->type != DISK_IMAGE_TYPE_D64 || image->read_only || tracks <= image->tracks || tracks > 42) {
        log_error(diskimage_log_fsimage, "Cannot extend the error information of `%s' to %u tracks.", fsimage->name,
                  tracks);
        return -1;
    }
    const unsigned int old_blocks = 683 + 17 * (image->tracks - 35);
    const unsigned int new_blocks = 683 + 17 * (tracks - 35);
    // The longer table is built apart from error_info, which stays valid for the old layout until
    // the file has been written.
    std::array<uint8_t, DISK_IMAGE_MAX_BLOCKS> table;
    std::memcpy(table.data(), fsimage->error_info, old_blocks);
    std::memset(table.data() + old_blocks, 1, new_blocks - old_blocks);   // the new blocks: no error
    // The new table goes behind the new tracks and reaches the disk before
    // anything of the old one, which the new tracks then overwrite, is
    // touched: at every moment the file holds one whole table.
    const int fd = fileno(fsimage->fd);
    // The two tables cannot overlap. Even one added track moves the start by 17 * 256 = 4352
    // bytes, while the old table holds at most 785 bytes, at 41 tracks.
    const off_t offset = static_cast<off_t>(new_blocks) * block_size;
    // pwrite goes past the stream's buffer, so anything still waiting there has to reach the file
    // first.
    bool ok = fflush(fsimage->fd) == 0 && fd >= 0;
    // pwrite may take fewer bytes than asked, so the loop carries on from done. A result of zero
    // or below ends it as a failure.
    for (size_t done = 0; ok && done < new_blocks;) {
        const ssize_t n = pwrite(fd, table.data() + done, new_blocks - done, offset + static_cast<off_t>(done));
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    if (!ok || fsync(fd) != 0) {
        log_error(diskimage_log_fsimage, "Cannot write the error information of `%s' for %u tracks.", fsimage->name,
                  tracks);
        clearerr(fsimage->fd);
        // The file as it was: the old table never moved.
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(old_blocks) * (block_size + 1)) != 0) {
            log_error(diskimage_log_fsimage, "Cannot cut `%s' back to its length.", fsimage->name);
        }
        return -1;
    }
    // Memory follows only after fsync has succeeded, and table and offset change together, because
    // diskimage_fsimage_clear_data_block_error uses both to find a byte in the file.
    std::memcpy(fsimage->error_info, table.data(), new_blocks);
    fsimage->error_offset = static_cast<long>(offset);
    return 0;
}

int diskimage_fsimage_create(const char *name, unsigned int type)
{
    long size;
    switch (type) {
    case DISK_IMAGE_TYPE_KM4:
    // Both types hold 35 tracks of data, 683 * 256 = 174848 bytes. The KM4 header is written
    // separately and is not part of this size.
    case DISK_IMAGE_TYPE_D64: size = 174848; break;
    case DISK_IMAGE_TYPE_D71: size = 349696; break;
    case DISK_IMAGE_TYPE_D81: size = 819200; break;
    case DISK_IMAGE_TYPE_D67: size = 176640; break;
    case DISK_IMAGE_TYPE_D80: size = 533248; break;
    case DISK_IMAGE_TYPE_D82: size = 1066496; break;
    // The size is not used for a G64, whose whole content comes from diskimage_g64_create.
    case DISK_IMAGE_TYPE_G64: size = 0; break;
    default:
        log_error(diskimage_log_create, "Wrong image type.  Cannot create disk image.");
        return -1;
    }
    if (name == nullptr || *name == '\0') {
        log_error(diskimage_log_create, "Cannot create disk image `%s'.", "");
        return -1;
    }
    // Written beside the name and renamed over it only when complete, so a
    // failed create never leaves the user's old file half-replaced.
    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(name, &tmp_name);
    if (f == nullptr) {
        log_error(diskimage_log_create, "Cannot create disk image `%s'.", name);
        return -1;
    }
    int rc = 0;
    if (type == DISK_IMAGE_TYPE_KM4) {
        // The first four bytes are the ones probe_km4 compares, and byte 7 is the 35 it reads as
        // the track count. The rest of the array is zero.
        uint8_t header[DISK_IMAGE_KM4_HEADER] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1, 0};
        if (fwrite(header, 1, sizeof header, f) != sizeof header) {
            log_error(diskimage_log_create, "Cannot write KM4 header to disk image `%s'.", name);
            rc = -1;
        }
    }
    if (type == DISK_IMAGE_TYPE_G64) {
        if (diskimage_g64_create(f) < 0) {
            rc = -1;
        }
    } else {
        static const uint8_t zero[block_size] = {};
        // The blocks are really written as zeros, 683 of them for a D64, so a lack of space shows
        // up here while the old file is still untouched.
        for (long i = 0; i < size / static_cast<long>(block_size); i++) {
            if (fwrite(zero, 1, block_size, f) != block_size) {
                log_error(diskimage_log_create, "Cannot seek to end of disk image `%s'.", name);
                rc = -1;
                break;
            }
        }
    }
    // This runs after a failed write as well: the last argument tells whether the content is
    // complete and may take the place of the named file.
    if (util_commit_temp_beside(f, tmp_name, name, rc == 0) < 0) {
        log_error(diskimage_log_create, "Cannot create disk image `%s'.", name);
        return -1;
    }
    return 0;
}
