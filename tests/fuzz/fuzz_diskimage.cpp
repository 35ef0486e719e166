// Disk images: the probe, sector reads and writes, G64 tracks and the
// whole-image GCR reader on hostile files.
//
// The first input byte shapes the file: its low four bits pick an image
// length (0: the rest of the input is the file as it is), bit 4 puts the
// input at the end of that length instead of its start (where the error
// bytes are), bit 5 attaches with a gcr_t. The file is sparse, so the large
// formats cost little.
// fuzz-runs: 3000
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_common.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"

namespace {

constexpr off_t lengths[16] = {
    0,      174848, 175531, 196608, 197376, 205312, 206114, 176640,
    349696, 351062, 819200, 533248, 1066496, 174848 + 64, 0, 0,
};

void write_input(const char *path, const uint8_t *data, size_t size, off_t length, bool at_end)
{
    int fd = open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        abort();
    }
    off_t offset = 0;
    if (length > 0) {
        if (ftruncate(fd, length) != 0) {
            abort();
        }
        if (static_cast<off_t>(size) > length) {
            size = static_cast<size_t>(length);
        }
        offset = at_end ? length - static_cast<off_t>(size) : 0;
    }
    if (size > 0 && pwrite(fd, data, size, offset) != static_cast<ssize_t>(size)) {
        abort();
    }
    close(fd);
}

// A written sector must read back as written.
void write_and_check(disk_image_t *image, unsigned int track, unsigned int sector, uint8_t fill)
{
    uint8_t out[256];
    uint8_t back[256];
    memset(out, fill, sizeof out);
    if (diskimage_write_sector(image, out, track, sector) != 0) {
        return;
    }
    // Error information may still mark the block (20-29, 74): the data comes with it.
    int rc = diskimage_read_sector(image, back, track, sector);
    if (rc < 0 || rc == 66 || memcmp(out, back, 256) != 0) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file;
    static gcr_t *gcr = gcr_create_image();
    if (size == 0) {
        return 0;
    }
    const uint8_t shape = data[0];
    write_input(file.path(), data + 1, size - 1, lengths[shape & 0x0F], (shape & 0x10) != 0);

    disk_image_t *image = diskimage_image_new();
    image->device = DISK_IMAGE_DEVICE_FS;
    diskimage_media_create(image);
    diskimage_name_set(image, file.path());
    if ((shape & 0x20) != 0) {
        memset(gcr, 0, sizeof *gcr);   // nothing carried over from the last input
        image->gcr = gcr;
    }
    if (diskimage_open(image) == 0) {
        if (image->tracks > 154) {
            abort();
        }
        uint8_t buf[256];
        const unsigned int pick = size > 1 ? data[1] : 0;
        for (unsigned int t = 0; t <= image->tracks + 1; t++) {
            diskimage_read_sector(image, buf, t, 0);
            diskimage_read_sector(image, buf, t, (pick + t) % 41);
        }
        if (image->type == DISK_IMAGE_TYPE_G64) {
            uint8_t track[GCR_TRACK_BYTES];
            unsigned int length = 0;
            for (unsigned int t = 0; t <= image->tracks + 1; t += 5) {
                if (diskimage_g64_read_track(image, t, track, &length) == 0
                    && (length < 5000 || length > GCR_TRACK_BYTES)) {
                    abort();
                }
            }
            if (image->gcr != nullptr) {
                diskimage_write_gcr_track(image, 1 + pick % 42, gcr->track_size[pick % 42], gcr->speed_zone,
                                          gcr->data + (pick % 42) * GCR_TRACK_BYTES);
            }
        }
        write_and_check(image, 18, 0, 0xA5);
        write_and_check(image, 1 + pick % 40, pick % 22, 0x3C);
        diskimage_close(image);
    }
    diskimage_media_destroy(image);
    diskimage_image_destroy(image);
    return 0;
}
