// Disk images under a true drive's head: sector images as GCR tracks, a
// changed track written back without touching its neighbours, the write
// protect light barrier through a disk change, and the 40-track extension.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A block's bytes that say where they are.
void fill_block(uint8_t *b, unsigned int track, unsigned int sector, uint8_t salt = 0)
{
    for (unsigned int i = 0; i < 256; i++) {
        b[i] = static_cast<uint8_t>(track * 7 + sector * 13 + i + salt);
    }
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::vector<uint8_t> out(fs::file_size(path));
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr) {
        out.resize(fread(out.data(), 1, out.size(), f));
        fclose(f);
    }
    return out;
}

struct image_bench_t {
    test_support::temp_dir dir{"driveimage"};
    std::string path;
    disk_image_t *image = nullptr;
    uint32_t clk = 1000;
    drive_t drive{};

    explicit image_bench_t(unsigned int type = DISK_IMAGE_TYPE_D64, int model = DRIVE_TYPE_1541,
                           size_t extra_bytes = 0)
    {
        path = dir.file(type == DISK_IMAGE_TYPE_D71 ? "disk.d71" : type == DISK_IMAGE_TYPE_D67 ? "disk.d67" : "disk.d64");
        const size_t blocks = type == DISK_IMAGE_TYPE_D71 ? 1366 : type == DISK_IMAGE_TYPE_D67 ? 690 : 683;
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
        drive.current_half_track = 36;
        drive.extend_image_policy = 0;
    }
    ~image_bench_t()
    {
        if (drive.image != nullptr) {
            drive_image_detach_drive(&drive, image, 8);
        }
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        gcr_destroy_image(drive.gcr);
    }
    image_bench_t(const image_bench_t &) = delete;
    image_bench_t &operator=(const image_bench_t &) = delete;

    uint8_t *track(unsigned int t) { return drive.gcr->data + (t - 1) * GCR_TRACK_BYTES; }
    unsigned int size(unsigned int t) { return drive.gcr->track_size[t - 1]; }
};

TEST(DriveImage, EverySectorOfTheImageIsOnItsGcrTrack)
{
    image_bench_t b;
    ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
    EXPECT_EQ(b.drive.diskID1, 'T');
    EXPECT_EQ(b.drive.diskID2, 'K');
    const unsigned int sizes[4] = {6250, 6666, 7142, 7692};
    for (unsigned int t = 1; t <= 35; t++) {
        EXPECT_EQ(b.size(t), sizes[diskimage_speed_map_1541(t - 1)]) << t;
        for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            uint8_t got[256];
            uint8_t want[256];
            ASSERT_EQ(gcr_read_sector(b.track(t), b.size(t), got, t, s), 0) << t << "/" << s;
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
    ASSERT_EQ(gcr_write_sector(b.track(20), b.size(20), fresh, 20, 5), 0);
    drive_set_half_track(40, &b.drive);
    b.drive.gcr_dirty_track = 1;
    drive_gcr_flush(&b.drive);
    EXPECT_EQ(b.drive.gcr_dirty_track, 0);
    uint8_t got[256];
    uint8_t want[256];
    for (unsigned int s = 0; s < 19; s++) {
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
    b.clk += 2000000;
    EXPECT_EQ(drive_write_protect_sense(&b.drive), 0x10);   // a writable disk
    ASSERT_EQ(drive_image_detach_drive(&b.drive, b.image, 8), 0);
    const uint32_t detached = b.clk;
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
        if (k.reattach_now) {
            ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        }
        EXPECT_EQ(drive_write_protect_sense(&b.drive), k.sense) << k.after_detach;
    }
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
    b.clk += 2000000;
    EXPECT_EQ(drive_write_protect_sense(&b.drive), 0);
    uint8_t fresh[256];
    fill_block(fresh, 18, 2, 77);
    ASSERT_EQ(gcr_write_sector(b.track(18), b.size(18), fresh, 18, 2), 0);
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
    EXPECT_EQ(b.size(36), 7692u);
    uint8_t got[256];
    uint8_t want[256];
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
        EXPECT_EQ(fs::file_size(b.path), policy == 2 ? 768u * 256u : 683u * 256u);
    }
    // A track no D64 holds is not dropped without a word.
    {
        image_bench_t b;
        b.drive.extend_image_policy = 2;
        ASSERT_EQ(drive_image_attach_drive(&b.drive, b.image, 8), 0);
        drive_set_half_track(82, &b.drive);   // track 41
        b.drive.gcr_dirty_track = 1;
        testing::internal::CaptureStdout();
        drive_gcr_flush(&b.drive);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Error - Track 41 cannot be written back"), std::string::npos) << said;
        EXPECT_EQ(fs::file_size(b.path), 683u * 256u);
    }
    // A D64 with error bytes after its last track is not extended over them.
    image_bench_t errors(DISK_IMAGE_TYPE_D64, DRIVE_TYPE_1541, 683);
    errors.drive.extend_image_policy = 2;
    ASSERT_EQ(drive_image_attach_drive(&errors.drive, errors.image, 8), 0);
    drive_set_half_track(72, &errors.drive);
    errors.drive.gcr_dirty_track = 1;
    drive_gcr_flush(&errors.drive);
    EXPECT_EQ(fs::file_size(errors.path), 683u * 257u);
}

} // namespace
