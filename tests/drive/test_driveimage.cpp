// Disk images under a true drive's head: sector images as GCR tracks, a
// changed track written back without touching its neighbours, the write
// protect light barrier through a disk change, and the 40-track extension.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lib.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "storage/vdrive.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A block's bytes that say where they are.
void fill_block(uint8_t *b, unsigned int track, unsigned int sector, uint8_t salt = 0)
{
    // The value steps by 13 from sector to sector and by 7 from track to track, modulo 256, so no
    // two sectors of one track share a pattern and neighbouring tracks differ at the same sector.
    // Block 20/5 starts with 140 + 65 = 205; a salt of 99 makes that 304, stored as 48.
    for (unsigned int i = 0; i < 256; i++) {
        b[i] = static_cast<uint8_t>(track * 7 + sector * 13 + i + salt);
    }
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::vector<uint8_t> out(fs::file_size(path));
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr) {
        // Shrinking to the count fread returned makes a short read show up as a size difference
        // when two results are compared.
        out.resize(fread(out.data(), 1, out.size(), f));
        fclose(f);
    }
    return out;
}

// A drive and an image on a real file, joined only when a test attaches them. The drive_t is
// filled by hand, without a drive CPU, so a test plays the drive's part: it changes GCR bytes,
// places the head, marks the track dirty and flushes.
struct image_bench_t {
    test_support::temp_dir dir{"driveimage"};
    std::string path;
    disk_image_t *image = nullptr;
    // The drive reads time through a pointer to this field, so a test passes cycles by adding to
    // it.
    uint32_t clk = 1000;
    drive_t drive{};

    explicit image_bench_t(unsigned int type = DISK_IMAGE_TYPE_D64, int model = DRIVE_TYPE_1541,
                           size_t extra_bytes = 0)
    {
        // The image has to exist on disk at its full size before diskimage_open; the sectors are
        // filled afterwards through the image layer.
        path = dir.file(type == DISK_IMAGE_TYPE_D71 ? "disk.d71" : type == DISK_IMAGE_TYPE_D67 ? "disk.d67" : "disk.d64");
        const size_t blocks = type == DISK_IMAGE_TYPE_D71 ? 1366 : type == DISK_IMAGE_TYPE_D67 ? 690 : 683;
        // With extra_bytes at 683 a D64 gets one more byte for each block, 683 * 257 in all, which
        // is the layout with an error table. The table starts out as zeros.
        std::vector<uint8_t> bytes(blocks * 256 + extra_bytes, 0);
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, path.c_str());
        EXPECT_EQ(diskimage_open(image), 0);
        const unsigned int map = type;   // each image its own sectors per track
        uint8_t block[256];
        for (unsigned int t = 1; t <= image->tracks; t++) {
            for (unsigned int s = 0; s < diskimage_sector_per_track(map, t); s++) {
                fill_block(block, t, s);
                // Bytes 162 and 163 of 18/0 hold the disk ID, which attaching copies to diskID1
                // and diskID2. This block therefore no longer matches fill_block.
                if (t == 18 && s == 0) {
                    block[162] = 'T';
                    block[163] = 'K';
                }
                diskimage_write_sector(image, block, t, s);
            }
        }
        drive.type = model;
        drive.clk = &clk;
        drive.gcr = gcr_create_image();
        drive.log = -1;
        // Half-tracks count two for each track, so 36 puts the head on track 18.
        drive.current_half_track = 36;
        drive.extend_image_policy = 0;
    }
    ~image_bench_t()
    {
        // An attach that was refused leaves drive.image null, and then there is nothing to detach.
        // Otherwise the detach comes first, while the image is still open and the GCR buffer still
        // exists.
        if (drive.image != nullptr) {
            drive_image_detach_drive(&drive, image, 8);
        }
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        gcr_destroy_image(drive.gcr);
    }
    // A copy would keep its drive.clk pointing at the first bench's clock, and both destructors
    // would free the same image and GCR buffer.
    image_bench_t(const image_bench_t &) = delete;
    image_bench_t &operator=(const image_bench_t &) = delete;

    // Tracks count from 1 and slots from 0, each slot GCR_TRACK_BYTES long however much of it the
    // track uses: track 18 starts at slot 17.
    uint8_t *track(unsigned int t) { return drive.gcr->data + (t - 1) * GCR_TRACK_BYTES; }
    unsigned int size(unsigned int t) { return drive.gcr->track_size[t - 1]; }
};

TEST(DriveImage, EverySectorOfTheImageIsOnItsGcrTrack)
{
    image_bench_t b;
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    EXPECT_EQ(b.drive.diskID1, 'T');
    EXPECT_EQ(b.drive.diskID2, 'K');
    // Indexed by speed zone, slowest first: tracks 31-35 are zone 0 with 6250 bytes, tracks 1-17
    // zone 3 with 7692. The speed map takes the track counted from 0.
    const unsigned int sizes[4] = {6250, 6666, 7142, 7692};
    for (unsigned int t = 1; t <= 35; t++) {
        EXPECT_EQ(b.size(t), sizes[diskimage_speed_map_1541(t - 1)]) << t;
        for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            uint8_t got[256];
            uint8_t want[256];
            ASSERT_EQ(gcr_read_sector(b.track(t), b.size(t), got, t, s), 0) << t << "/" << s;
            // The ID bytes differ from the pattern here, so for 18/0 it is enough that the sector
            // decodes.
            if (t == 18 && s == 0) {
                continue;
            }
            fill_block(want, t, s);
            ASSERT_EQ(memcmp(got, want, 256), 0) << t << "/" << s;
        }
    }
}

TEST(DriveImage, AChangedTrackGoesBackWithoutTouchingItsNeighbours)
{
    image_bench_t b;
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    uint8_t fresh[256];
    fill_block(fresh, 20, 5, 99);
    // This changes only the drive's GCR buffer; the image file learns of it at the flush.
    ASSERT_EQ(gcr_write_sector(b.track(20), b.size(20), fresh, 20, 5), 0);
    // The flush writes back the track under the head, so the head has to stand on half-track 40,
    // track 20, before the track is marked dirty.
    drive_set_half_track(40, &b.drive);
    b.drive.gcr_dirty_track = 1;
    drive_gcr_flush(&b.drive);
    EXPECT_EQ(b.drive.gcr_dirty_track, 0);
    uint8_t got[256];
    uint8_t want[256];
    for (unsigned int s = 0; s < 19; s++) {
        // Results from 20 up are DOS read errors, so anything below counts as a sector that was
        // read.
        ASSERT_LT(diskimage_read_sector(b.image, got, 20, s), 20);
        if (s == 5) {
            EXPECT_EQ(memcmp(got, fresh, 256), 0);
        } else {
            fill_block(want, 20, s);
            EXPECT_EQ(memcmp(got, want, 256), 0) << s;
        }
    }
    ASSERT_LT(diskimage_read_sector(b.image, got, 21, 5), 20);
    fill_block(want, 21, 5);
    EXPECT_EQ(memcmp(got, want, 256), 0);
}

TEST(DriveImage, WriteProtectThroughADiskChange)
{
    image_bench_t b;
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    // Attaching moves the light barrier for 1,800,000 cycles; 2,000,000 is past that, so the sense
    // line shows the disk itself.
    b.clk += 2000000;
    EXPECT_EQ(drive_write_protect_sense(&b.drive), 0x10);   // a writable disk
    ASSERT_EQ(drive_image_detach_drive(&b.drive, b.image, 8), 0);
    const uint32_t detached = b.clk;
    // Times count from the detach, and the attach happens at 300,000. The going disk keeps the
    // barrier dark until 600,000, and the attach's own dark phase runs from 1,500,000 to
    // 2,100,000. Rows on either side of a change are one cycle apart, which pins the exact cycle.
    struct {
        uint32_t after_detach;
        bool reattach_now;
        uint8_t sense;
    } steps[] = {
        {1, false, 0},          // the barrier is dark while the disk goes
        {299999, false, 0},
        {300000, true, 0},      // a disk goes in: the going one's dark time comes first,
        {599999, false, 0},
        {600000, false, 0x10},  // then light until 1,200,000 after the attach,
        {300000 + 1199999, false, 0x10},
        {300000 + 1200000, false, 0},   // then dark until 1,800,000 after it,
        {300000 + 1799999, false, 0},
        {300000 + 1800000, false, 0x10},   // then what the disk says
    };
    for (const auto &k : steps) {
        b.clk = detached + k.after_detach;
        // The clock is set before the attach, since the attach takes its start time from it; the
        // same row then checks the sense at that very cycle.
        if (k.reattach_now) {
            ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        }
        EXPECT_EQ(drive_write_protect_sense(&b.drive), k.sense) << k.after_detach;
    }
    // The clock does not move here, so the change from 0x10 to 0 comes from read_only alone.
    b.drive.read_only = 1;
    EXPECT_EQ(drive_write_protect_sense(&b.drive), 0);
}

TEST(DriveImage, ModelsTakeOnlyTheirImages)
{
    image_bench_t d64(DISK_IMAGE_TYPE_D64, DRIVE_TYPE_1581);
    EXPECT_EQ(drive_image_attach_drive(&d64.drive, d64.image, 8), -1);
    EXPECT_EQ(d64.drive.image, nullptr);
    image_bench_t d71(DISK_IMAGE_TYPE_D71, DRIVE_TYPE_1541);
    EXPECT_EQ(drive_image_attach_drive(&d71.drive, d71.image, 8), -1);
}

TEST(DriveImage, AD67OnA1541IsWriteProtected)
{
    // A 2040 disk has more sectors on tracks 18-30 than the 1541 writes:
    // the drive is told the disk is protected rather than losing its writes.
    image_bench_t b(DISK_IMAGE_TYPE_D67, DRIVE_TYPE_1541);
    ASSERT_EQ(b.image->type, DISK_IMAGE_TYPE_D67);
    const std::vector<uint8_t> before = read_bytes(b.path);
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    // Past the disk change period a dark barrier can only mean write protection.
    b.clk += 2000000;
    EXPECT_EQ(drive_write_protect_sense(&b.drive), 0);
    uint8_t fresh[256];
    fill_block(fresh, 18, 2, 77);
    ASSERT_EQ(gcr_write_sector(b.track(18), b.size(18), fresh, 18, 2), 0);
    // The bench left the head on track 18, the track just changed, so no head movement is needed.
    // The flush must still leave every byte of the file alone.
    b.drive.gcr_dirty_track = 1;
    drive_gcr_flush(&b.drive);
    EXPECT_TRUE(read_bytes(b.path) == before);
}

TEST(DriveImage, BothSidesOfAD71)
{
    image_bench_t b(DISK_IMAGE_TYPE_D71, DRIVE_TYPE_1571);
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    // Side 1 repeats side 0's zones: track 70 is a zone-0 track as track 35.
    EXPECT_EQ(b.size(70), b.size(35));
    // Track 36 is the first track of side 1 and is as long as track 1, in the fastest zone.
    EXPECT_EQ(b.size(36), 7692u);
    uint8_t got[256];
    uint8_t want[256];
    // 70/16 is the last sector of the last track, so it also shows that side 1 was filled to its
    // end.
    ASSERT_EQ(gcr_read_sector(b.track(70), b.size(70), got, 70, 16), 0);
    fill_block(want, 70, 16);
    EXPECT_EQ(memcmp(got, want, 256), 0);
}

TEST(DriveImage, WritingPastThe35TracksFollowsTheExtendPolicy)
{
    for (int policy : {0, 2}) {
        SCOPED_TRACE(policy);
        image_bench_t b;
        b.drive.extend_image_policy = policy;
        ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        drive_set_half_track(72, &b.drive);   // track 36
        b.drive.gcr_dirty_track = 1;
        drive_gcr_flush(&b.drive);
        // Policy 0 keeps the 683 blocks. Policy 2 adds tracks 36-40 with 17 sectors each: 683 + 85
        // = 768.
        EXPECT_EQ(fs::file_size(b.path), policy == 2 ? 768u * 256u : 683u * 256u);
    }
    // A track no D64 holds is not dropped without a word.
    {
        image_bench_t b;
        b.drive.extend_image_policy = 2;
        ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        drive_set_half_track(82, &b.drive);   // track 41
        b.drive.gcr_dirty_track = 1;
        // The capture is opened just around the flush, so the message found must be the flush's
        // own.
        testing::internal::CaptureStdout();
        drive_gcr_flush(&b.drive);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Error - Track 41 cannot be written back"), std::string::npos) << said;
        EXPECT_EQ(fs::file_size(b.path), 683u * 256u);
    }
}

// Every sector of a track as the DOS formats it, its blocks by fill_block
// with salt: the GCR form the drive writes back.
void format_track(image_bench_t &b, unsigned int track, uint8_t salt)
{
    uint8_t *data = b.track(track);
    const unsigned int size = b.size(track);
    const unsigned int sectors = diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track);
    // Whatever the sectors do not cover stays 0xFF, the one bits of sync and gap.
    memset(data, 0xFF, GCR_TRACK_BYTES);
    for (unsigned int s = 0; s < sectors; s++) {
        // Byte 0 is the data block's mark, bytes 1-256 the data, byte 257 the checksum. The rest
        // starts at zero, which the XOR below relies on.
        uint8_t block[260] = {7};
        fill_block(block + 1, track, s, salt);
        for (unsigned int i = 1; i <= 256; i++) {
            block[257] ^= block[i];
        }
        uint8_t gcr[GCR_SECTOR_BYTES];
        // The ID in the sector headers is the one the bench put into 18/0.
        gcr_convert_sector_to_gcr(block, gcr, track, s, 'T', 'K', 0);
        for (unsigned int i = 0; i < GCR_SECTOR_BYTES; i++) {
            // Sectors start at even distances: with 6250 bytes and 17 sectors, sector 1 starts at
            // 367 and sector 16 at 5882. The modulo wraps a sector that runs over the track's end.
            data[(size * s / sectors + i) % size] = gcr[i];
        }
    }
}

struct sector_read_t {
    int rc;
    std::vector<uint8_t> data;
};

// Every sector of tracks 1-35 through the image layer.
std::vector<sector_read_t> read_35_tracks(disk_image_t *image)
{
    // The order is that of the file, so an index here is also the block number: 18/0 is 357 and
    // 35/16 is 682.
    std::vector<sector_read_t> out;
    for (unsigned int t = 1; t <= 35; t++) {
        for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            // Each read gets a zeroed buffer of its own, so no bytes of the sector before can pass
            // for the data of a failed read.
            sector_read_t r{0, std::vector<uint8_t>(256)};
            r.rc = diskimage_read_sector(image, r.data.data(), t, s);
            out.push_back(r);
        }
    }
    return out;
}

// A D64 with error bytes grows to a 40-track D64 with error bytes when the
// drive writes track 36: the old bytes stay the first 683 of the table
// behind track 40, the new blocks have none, and tracks 1-35 read as
// before, through the image layer and the virtual drive.
TEST(DriveImage, ExtendingAD64MovesItsErrorBytesBehindTrack40)
{
    // One byte for each block in file order, 1 meaning no error. 17/3 is block 16 * 21 + 3 = 339,
    // and block 400 is 20/5.
    std::vector<uint8_t> errors(683, 1);
    errors[0] = 5;                    // 1/0: 23
    errors[16 * 21 + 3] = 4;          // 17/3: 22
    errors[357 + 1] = 9;              // 18/1: 27
    errors[682] = 2;                  // 35/16: 20
    errors[400] = 0;                  // 0 is no error too, and stays 0
    for (int policy : {1, 2}) {
        SCOPED_TRACE(policy);
        image_bench_t b(DISK_IMAGE_TYPE_D64, DRIVE_TYPE_1541, 683);
        FILE *f = fopen(b.path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseek(f, 683 * 256, SEEK_SET), 0);
        ASSERT_EQ(fwrite(errors.data(), 1, errors.size(), f), errors.size());
        fclose(f);
        // The table went into the file behind the open image's back; closing and opening again
        // makes the image layer load it.
        ASSERT_EQ(diskimage_close(b.image), 0);
        ASSERT_EQ(diskimage_open(b.image), 0);
        const std::vector<uint8_t> before = read_bytes(b.path);
        const std::vector<sector_read_t> sectors = read_35_tracks(b.image);
        EXPECT_EQ(sectors[0].rc, 23);

        b.drive.extend_image_policy = policy;
        ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        // Track 36 is formatted after the attach, which fills the GCR buffer. Tracks 37-40 are
        // left alone, which is why 40 reads as zeros further down.
        format_track(b, 36, 1);
        drive_set_half_track(72, &b.drive);
        b.drive.gcr_dirty_track = 1;
        drive_gcr_flush(&b.drive);
        EXPECT_EQ(b.image->tracks, 40u);
        drive_image_detach_drive(&b.drive, b.image, 8);

        const std::vector<uint8_t> after = read_bytes(b.path);
        ASSERT_EQ(after.size(), 768u * 257u);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 683 * 256, after.begin()));
        std::vector<uint8_t> table = errors;
        // The 85 new blocks get 1, no error.
        table.resize(768, 1);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), after.begin() + 768 * 256));

        // Attached anew: 40 tracks with error bytes.
        ASSERT_EQ(diskimage_close(b.image), 0);
        ASSERT_EQ(diskimage_open(b.image), 0);
        ASSERT_EQ(b.image->tracks, 40u);
        const std::vector<sector_read_t> again = read_35_tracks(b.image);
        for (size_t i = 0; i < sectors.size(); i++) {
            ASSERT_EQ(again[i].rc, sectors[i].rc) << "block " << i;
            ASSERT_TRUE(again[i].data == sectors[i].data) << "block " << i;
        }
        uint8_t got[256];
        uint8_t want[256];
        for (unsigned int s = 0; s < 17; s++) {
            ASSERT_EQ(diskimage_read_sector(b.image, got, 36, s), 0);
            fill_block(want, 36, s, 1);
            EXPECT_EQ(memcmp(got, want, 256), 0) << "36/" << s;
            ASSERT_EQ(diskimage_read_sector(b.image, got, 40, s), 0);
            EXPECT_EQ(std::count(got, got + 256, 0), 256) << "40/" << s;
        }

        // The virtual drive reads the blocks of tracks 1-35 with their errors.
        vdrive_t *vd = lib_new_array<vdrive_t>(1);
        vdrive_device_setup(vd, 8);
        EXPECT_EQ(vdrive_attach_image(b.image, 8, vd), 0);
        EXPECT_EQ(vd->num_tracks, 40u);
        // "#" opens a direct access buffer on channel 5, where each U1 below puts its sector.
        ASSERT_EQ(vdrive_iec_open(vd, reinterpret_cast<const uint8_t *>("#"), 1, 5, nullptr), 0);
        size_t i = 0;
        for (unsigned int t = 1; t <= 35; t++) {
            for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++, i++) {
                const std::string u1 = "U1 5 0 " + std::to_string(t) + " " + std::to_string(s);
                const int rc = vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(u1.data()),
                                                      static_cast<unsigned int>(u1.size()));
                // The status is cleared after each command, so one sector's error does not carry
                // over to the next.
                vdrive_command_set_error(vd, 0, 0, 0);
                ASSERT_EQ(rc, sectors[i].rc) << t << "/" << s;
                if (rc == 0) {
                    ASSERT_EQ(memcmp(vd->channels[5].buffer, sectors[i].data.data(), 256), 0) << t << "/" << s;
                }
            }
        }
        vdrive_detach_image(b.image, 8, vd);
        vdrive_device_shutdown(vd);
        lib_free(vd);
    }
}

// The host refuses the grown file (a size limit): the file stays as it
// was, 35 tracks with their error bytes, and the drive goes on with them.
TEST(DriveImage, AnExtensionTheHostRefusesLeavesTheFileAsItWas)
{
    image_bench_t b(DISK_IMAGE_TYPE_D64, DRIVE_TYPE_1541, 683);
    ASSERT_EQ(diskimage_close(b.image), 0);
    {
        FILE *f = fopen(b.path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseek(f, 683 * 256 + 7, SEEK_SET), 0);
        fputc(5, f);
        fclose(f);
    }
    ASSERT_EQ(diskimage_open(b.image), 0);
    const std::vector<uint8_t> before = read_bytes(b.path);
    b.drive.extend_image_policy = 2;
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    format_track(b, 36, 1);
    drive_set_half_track(72, &b.drive);
    b.drive.gcr_dirty_track = 1;
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // The limit of 176,531 bytes lies above the present 175,531 and below the 197,376 the grown
    // file needs, so the writing fails on the way.
    limit.rlim_cur = 683 * 257 + 1000;
    // SIGXFSZ would by default end the process; ignored, the write past the limit fails with an
    // error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    drive_gcr_flush(&b.drive);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(b.image->tracks, 35u);
    EXPECT_TRUE(read_bytes(b.path) == before);
    uint8_t got[256];
    EXPECT_EQ(diskimage_read_sector(b.image, got, 1, 7), 23);
    // 66 is the DOS's illegal track or sector: track 36 does not exist for the image.
    EXPECT_EQ(diskimage_read_sector(b.image, got, 36, 0), 66);
}

} // namespace
