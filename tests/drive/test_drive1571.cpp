// The 1571's own wiring on its memory map, without a DOS: the CIA at
// $4000 with its shift register raising the drive CPU's interrupt, the
// WD1770 at $2000 that neither moves the GCR head nor finds an MFM disk,
// VIA1's speed, side and track-0 lines on both sides, a track changed on
// side 1 of a D71 written back when the head changes sides, and a D64
// whose side 1 a 1571 can neither read nor write back (nor a 1541 its
// track 41).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/iecdrive.h"
#include "drive/viacore.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "support/drive_core.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned int DNR = 1;   // unit 9

// A sector's bytes that say where they are.
void fill_block(uint8_t *b, unsigned int track, unsigned int sector)
{
    for (unsigned int i = 0; i < 256; i++) {
        b[i] = static_cast<uint8_t>(track * 3 + sector * 17 + i * 5);
    }
}

class Drive1571 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void SetUp() override
    {
        drive_set_sync_factor(985248);
        drv = drive_context[DNR];
        drive = drv->drive;
        drive->type = DRIVE_TYPE_1571;
        drive->side = 0;
        drive->current_half_track = 36;
        *drv->clk_ptr = 1000;
        drivecpu_set_frequency(drv, 1);
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1571, 0);
        iecdrive_reset(drv);
        via2d_reset(drv);
    }
    void TearDown() override
    {
        if (drive->image != nullptr) {
            drive_image_detach_drive(drive, image, 8 + DNR);
        }
        if (image != nullptr) {
            diskimage_close(image);
            diskimage_media_destroy(image);
            diskimage_image_destroy(image);
        }
        cia_disable(drv->cia1571);
        drive->type = DRIVE_TYPE_NONE;
    }

    uint8_t read(uint16_t addr) { return drivecpu_bank_read(0, addr, drv); }
    void store(uint16_t addr, uint8_t value) { drivecpu_bank_store(0, addr, value, drv); }
    // The drive clock moved on, its alarms run at their own clocks.
    void run(uint32_t cycles)
    {
        const uint32_t target = *drv->clk_ptr + cycles;
        while (alarm_context_next_pending_clk(drv->cpu->alarm_context) <= target) {
            *drv->clk_ptr = alarm_context_next_pending_clk(drv->cpu->alarm_context);
            while (alarm_context_dispatch_one(drv->cpu->alarm_context, *drv->clk_ptr)) {
            }
        }
        *drv->clk_ptr = target;
    }
    // A disk image of the given blocks, every sector filled by fill_block.
    void make_image(const char *name, size_t blocks, unsigned int map, unsigned int tracks)
    {
        path = dir.file(name);
        {
            std::vector<uint8_t> bytes(blocks * 256, 0);
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, path.c_str());
        ASSERT_EQ(diskimage_open(image), 0);
        ASSERT_EQ(image->tracks, tracks);
        uint8_t block[256];
        for (unsigned int t = 1; t <= tracks; t++) {
            for (unsigned int s = 0; s < diskimage_sector_per_track(map, t); s++) {
                fill_block(block, t, s);
                diskimage_write_sector(image, block, t, s);
            }
        }
    }
    std::vector<uint8_t> file_bytes(void) const
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    uint8_t *track_data(unsigned int track) { return drive->gcr->data + (track - 1) * GCR_TRACK_BYTES; }
    unsigned int track_size(unsigned int track) { return drive->gcr->track_size[track - 1]; }

    test_support::temp_dir dir{"drive1571"};
    std::string path;
    disk_image_t *image = nullptr;
    drive_context_t *drv = nullptr;
    drive_t *drive = nullptr;
};

TEST_F(Drive1571, MemoryMapRamMirrorAndChips)
{
    store(0x0123, 0x5A);
    EXPECT_EQ(read(0x0923), 0x5A);   // the 2 KB RAM again at $0800
    // The CIA answers throughout $4000-$7FFF; its timer A latch reads back
    // through the counter after a forced load.
    store(0x7C04, 0x34);
    store(0x7C05, 0x12);
    store(0x400E, 0x10);
    EXPECT_EQ(read(0x4004), 0x34);
    EXPECT_EQ(read(0x5FF5), 0x12);
    // The WD1770's sector register at $2002, mirrored up to $2FFF.
    store(0x2002, 0x07);
    EXPECT_EQ(read(0x2FFE), 0x07);
    // Port B without the parallel cable: its input pins read high.
    store(0x4003, 0x0F);
    store(0x4001, 0x05);
    EXPECT_EQ(read(0x4001), 0xF5);
}

TEST_F(Drive1571, TheCiasShiftRegisterSendsAByteAndInterruptsTheDriveCpu)
{
    const uint32_t before = drv->cpu->int_status->global_pending_int;
    EXPECT_EQ(before & IK_IRQ, 0u);
    store(0x400D, 0x88);            // SDR interrupt enabled
    store(0x4004, 0x03);            // timer A: an underflow every 4 cycles
    store(0x4005, 0x00);
    store(0x400E, 0x51);            // serial port out, force load, start
    store(0x400C, 0xA5);
    run(40);
    EXPECT_EQ(drv->cpu->int_status->global_pending_int & IK_IRQ, 0u) << "the byte is not out yet";
    run(200);
    EXPECT_NE(drv->cpu->int_status->global_pending_int & IK_IRQ, 0u);
    EXPECT_EQ(read(0x400D) & 0x88, 0x88);
    EXPECT_EQ(drv->cpu->int_status->global_pending_int & IK_IRQ, 0u) << "the ICR read releases the line";
}

TEST_F(Drive1571, Via1SelectsSpeedAndSideAndSeesTrackZeroOnBothSides)
{
    via_context_t *via1 = drv->via1d1541;
    drive_set_half_track(40, drive);
    store(0x1803, 0x26);            // PA1, PA2, PA5 out
    store(0x1801, 0x20);
    EXPECT_EQ(drive->clock_frequency, 2);
    store(0x1801, 0x24);
    EXPECT_EQ(drive->side, 1);
    EXPECT_EQ(drive->current_half_track, 110);
    store(0x1801, 0x00);
    EXPECT_EQ(drive->clock_frequency, 1);
    EXPECT_EQ(drive->side, 0);
    EXPECT_EQ(drive->current_half_track, 40);

    struct {
        int side, half_track, sensor;
    } cases[] = {{0, 2, 0}, {0, 4, 1}, {1, 72, 0}, {1, 74, 1}, {0, 70, 1}, {1, 140, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.half_track);
        store(0x1801, c.side ? 0x04 : 0x00);
        drive_set_half_track(c.half_track, drive);
        EXPECT_EQ(via_read(via1, VIA_PRA) & 0x01, c.sensor);
    }
    // The head stops at the sensor on either side.
    drive_set_half_track(72, drive);
    drive_move_head(-1, drive);
    EXPECT_EQ(drive->current_half_track, 72);
}

TEST_F(Drive1571, TheWd1770NeitherMovesTheHeadNorFindsAnMfmDisk)
{
    drive_set_half_track(36, drive);
    store(0x2000, 0x08);            // restore, motor on
    store(0x2003, 30);
    store(0x2000, 0x18);            // seek to 30
    EXPECT_EQ(drive->current_half_track, 36);
    store(0x2000, 0xC8);            // read address
    EXPECT_NE(read(0x2000) & 0x10, 0) << "record not found";
    EXPECT_EQ(read(0x2000) & 0x02, 0) << "no data to take";
}

TEST_F(Drive1571, ASide1TrackOfAD71IsWrittenBackWhenTheHeadChangesSides)
{
    make_image("disk.d71", 1366, DISK_IMAGE_TYPE_D71, 70);
    ASSERT_EQ(drive_image_attach_drive(drive, image, 8 + DNR), 0);
    store(0x1803, 0x04);
    store(0x1801, 0x04);            // side 1
    drive_set_half_track(2 * 60, drive);   // side 1's track 25: image track 60
    uint8_t block[256];
    for (unsigned int i = 0; i < 256; i++) {
        block[i] = static_cast<uint8_t>(0xC3 ^ i);
    }
    ASSERT_EQ(gcr_write_sector(track_data(60), track_size(60), block, 60, 4), 0);
    drive->gcr_dirty_track = 1;
    store(0x1801, 0x00);            // back to side 0: track 25
    EXPECT_EQ(drive->current_half_track, 50);
    EXPECT_EQ(drive->gcr_dirty_track, 0);
    const std::vector<uint8_t> bytes = file_bytes();
    // Track 60 starts after 35 side-0 tracks (683 blocks) and 24 side-1 ones.
    const size_t at = (683 + 17 * 21 + 7 * 19 + 4) * 256;
    ASSERT_GE(bytes.size(), at + 256);
    EXPECT_EQ(memcmp(bytes.data() + at, block, 256), 0);
    uint8_t neighbour[256];
    fill_block(neighbour, 60, 5);
    EXPECT_EQ(memcmp(bytes.data() + at + 256, neighbour, 256), 0);
}

TEST_F(Drive1571, ASingleSidedD64HasNothingOnSide1AndKeepsItsTracks)
{
    // 40 tracks: its tracks 36-40 are not side 1 of the disk.
    make_image("disk.d64", 768, DISK_IMAGE_TYPE_D64, 40);
    ASSERT_EQ(drive_image_attach_drive(drive, image, 8 + DNR), 0);
    const std::vector<uint8_t> before = file_bytes();
    uint8_t got[256];
    EXPECT_EQ(gcr_read_sector(track_data(35), track_size(35), got, 35, 3), 0);
    for (unsigned int slot = 36; slot <= 70; slot++) {
        const uint8_t *t = track_data(slot);
        EXPECT_TRUE(std::all_of(t, t + track_size(slot), [](uint8_t b) { return b == 0; })) << slot;
    }
    store(0x1803, 0x04);
    store(0x1801, 0x04);
    drive_set_half_track(72, drive);      // side 1's track 1
    uint8_t block[256] = {1, 2, 3};
    gcr_write_sector(track_data(36), track_size(36), block, 36, 0);
    drive->gcr_dirty_track = 1;
    store(0x1801, 0x00);
    EXPECT_EQ(drive->gcr_dirty_track, 0);
    EXPECT_TRUE(file_bytes() == before) << "side 1 went into the D64's own tracks";
}

// A 1541's head reaches tracks 41 and 42, which no D64 holds: what it
// writes there stays out of the file.
TEST_F(Drive1571, A1541sTrack41IsNotWrittenIntoAD64)
{
    drive->type = DRIVE_TYPE_1541;
    make_image("forty.d64", 768, DISK_IMAGE_TYPE_D64, 40);
    ASSERT_EQ(drive_image_attach_drive(drive, image, 8 + DNR), 0);
    const std::vector<uint8_t> before = file_bytes();
    drive_set_half_track(82, drive);
    ASSERT_EQ(drive->current_half_track, 82);
    drive->gcr_dirty_track = 1;
    drive_gcr_flush(drive);
    EXPECT_EQ(drive->gcr_dirty_track, 0);
    EXPECT_TRUE(file_bytes() == before);
}

} // namespace
