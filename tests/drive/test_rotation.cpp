// The disk under the head: bit timing per zone, byte latching independent
// of how often the drive looks, SYNC marks, writing, the quiet time after
// an attach, clock overflow and the snapshot values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drive/rotation.h"

namespace {

// A drive with a made-up track and its own clock. The drive points into clk and track, so the
// bench stays in place and the track keeps its size. The clock starts above 0 because an
// attach_clk of 0 means that no attach is being waited out.
struct disk_bench_t {
    uint32_t clk = 5000;
    drive_t drive{};
    std::vector<uint8_t> track;

    explicit disk_bench_t(unsigned int dnr = 0, unsigned int size = 7692)
    {
        track.resize(size);
        for (unsigned int i = 0; i < size; i++) {
            // The mask keeps every second bit, so no two 1 bits touch, even across bytes: the
            // track starts 0x01, 0x10. A SYNC mark would hold back byte ready.
            track[i] = static_cast<uint8_t>((i * 37 + 11) & 0x55);   // never ten 1 bits in a row
        }
        drive.number = static_cast<int>(dnr);
        drive.clk = &clk;
        drive.gcr_track_start_ptr = track.data();
        drive.gcr_current_track_size = size;
        drive.read_write_mode = DRIVE_MODE_READ;
        drive.byte_ready_active = BRA_ROTATING;
        drive.gcr_write_value = 0x55;
        // The rotation state is kept per drive number, outside drive_t. Benches with the same
        // number share it, so each new bench resets it and a test sets its zone afterwards.
        rotation_set_frequency(0, dnr);
        rotation_reset(&drive);
    }
    // Advances and looks at the disk, as a V-flag instruction does.
    void poll(uint32_t cycles)
    {
        clk += cycles;
        rotation_rotate_disk(&drive);
    }
};

TEST(Rotation, ZoneThreeNeedsTwentySevenCyclesForTheFirstByte)
{
    disk_bench_t b;
    rotation_speed_zone_set(3, 0);
    b.poll(26);   // 26 x 307,692 / 1,000,000 = 7.99999 bits
    EXPECT_EQ(b.drive.gcr_head_offset, 0u);
    EXPECT_EQ(b.drive.byte_ready_edge, 0);
    b.poll(1);
    EXPECT_EQ(b.drive.gcr_head_offset, 1u);
    // The head moves on first and then latches the byte it has reached, so the first byte read is
    // track[1].
    EXPECT_EQ(b.drive.gcr_read, b.track[1]);
    EXPECT_EQ(b.drive.byte_ready_edge, 1);
}

TEST(Rotation, ByteRatesOfTheFourZones)
{
    const uint32_t cycles_per_byte[4] = {32, 30, 28, 26};
    for (unsigned int zone = 0; zone < 4; zone++) {
        SCOPED_TRACE(zone);
        disk_bench_t b;
        rotation_speed_zone_set(zone, 0);
        const uint32_t bytes = 5000;
        // One extra cycle carries the head over the last byte boundary, since zone 3's rounded
        // rate falls just short of 8 bits in 26 cycles. 5000 bytes stay below the track size, so
        // the offset does not wrap.
        b.poll(bytes * cycles_per_byte[zone] + 1);
        EXPECT_NEAR(static_cast<double>(b.drive.gcr_head_offset), bytes, 1.0);
    }
}

TEST(Rotation, WhereTheHeadIsDoesNotDependOnHowOftenItIsAsked)
{
    std::vector<std::vector<unsigned int>> offsets;
    // 21 is a multiple of 1, 3 and 7, so all three benches are sampled at the same clocks.
    for (uint32_t step : {1u, 3u, 7u}) {
        disk_bench_t b;
        rotation_speed_zone_set(3, 0);
        std::vector<unsigned int> seen;
        for (uint32_t t = step; t <= 21 * 4000; t += step) {
            b.poll(step);
            if (t % 21 == 0) {
                seen.push_back(b.drive.gcr_head_offset);
            }
        }
        offsets.push_back(seen);
    }
    EXPECT_EQ(offsets[0], offsets[1]);
    EXPECT_EQ(offsets[0], offsets[2]);
    // And a single look at the end finds the head where the others did.
    disk_bench_t once;
    rotation_speed_zone_set(3, 0);
    once.poll(21 * 4000);
    EXPECT_EQ(once.drive.gcr_head_offset, offsets[0].back());
}

TEST(Rotation, SyncMarksAcrossByteBoundaries)
{
    // SYNC takes at least ten 1 bits in a row, counted over the previous and the current byte. The
    // result is active low: 0 on a mark, 0x80 otherwise.
    struct {
        uint8_t prev, cur;
        bool sync;
    } cases[] = {
        {0x03, 0xFF, true},    // 2 + 8 ones
        {0x1F, 0xF8, true},    // 5 + 5 ones over the boundary
        {0x0F, 0xF0, false},   // 4 + 4
        {0x55, 0xFF, false},   // 1 + 8
        {0xFF, 0xFF, true},
    };
    for (const auto &k : cases) {
        disk_bench_t b;
        b.track[9] = k.prev;
        b.track[10] = k.cur;
        b.drive.gcr_head_offset = 10;
        EXPECT_EQ(rotation_sync_found(&b.drive), k.sync ? 0 : 0x80) << int(k.prev) << " " << int(k.cur);
    }
    // A byte latched on a SYNC mark raises no byte ready.
    disk_bench_t b;
    memset(b.track.data(), 0xFF, 8);
    b.poll(32 * 4 + 1);
    EXPECT_EQ(b.drive.gcr_head_offset, 4u);
    EXPECT_EQ(b.drive.byte_ready_edge, 0);
    b.drive.read_write_mode = DRIVE_MODE_WRITE;
    EXPECT_EQ(rotation_sync_found(&b.drive), 0x80);   // none while writing
}

TEST(Rotation, WritingStoresTheWriteByteOverEveryPassedByte)
{
    disk_bench_t b;
    b.poll(32 * 3 + 1);
    ASSERT_EQ(b.drive.gcr_head_offset, 3u);
    b.drive.read_write_mode = DRIVE_MODE_WRITE;
    // Must follow the change of mode, as the rotation code works from its own state for drive 0.
    rotation_mode_changed(0);
    b.drive.gcr_write_value = 0xA5;
    const std::vector<uint8_t> before = b.track;
    // Five bytes at zone 0's 32 cycles each move the head from 3 to 8.
    b.poll(32 * 5);
    EXPECT_EQ(b.drive.gcr_dirty_track, 1);
    for (unsigned int i = 0; i < 12; i++) {
        // The byte under way is finished in read mode; the next four are written.
        EXPECT_EQ(b.track[i], (i >= 4 && i <= 7) ? 0xA5 : before[i]) << i;
    }
}

TEST(Rotation, AnEmptyTrackGivesNoData)
{
    // The pointer is cleared by hand below because data() of an empty vector need not be null.
    // With size 0 the head has no offset to wrap to.
    disk_bench_t b(1, 0);
    b.drive.gcr_track_start_ptr = nullptr;
    b.poll(1000);
    EXPECT_EQ(b.drive.gcr_read, 0);
    EXPECT_EQ(rotation_sync_found(&b.drive), 0x80);
}

TEST(Rotation, HeadReadsNothingRightAfterAnAttach)
{
    disk_bench_t b;
    b.drive.attach_clk = b.clk;
    // The quiet time is 1,800,000 cycles, so 1,799,999 is its last cycle.
    for (uint32_t t : {1000u, 900000u, 1799999u}) {
        b.clk = b.drive.attach_clk + t;
        rotation_read_prepare(&b.drive);
        EXPECT_EQ(b.drive.gcr_read, 0) << t;
    }
    b.clk = b.drive.attach_clk + 1800000;
    // The first call after the quiet time ends it by clearing attach_clk; the head is checked only
    // after a second call at the same clock.
    rotation_read_prepare(&b.drive);
    EXPECT_EQ(b.drive.attach_clk, 0u);
    rotation_read_prepare(&b.drive);
    EXPECT_NE(b.drive.gcr_head_offset, 0u);   // turning again
}

TEST(Rotation, ClockOverflowKeepsTheHeadOnSchedule)
{
    // Two drive numbers, because two benches on one number would overwrite each other's rotation
    // state.
    disk_bench_t a(0);
    disk_bench_t moved(1);
    for (disk_bench_t *b : {&a, &moved}) {
        rotation_speed_zone_set(2, static_cast<unsigned int>(b->drive.number));
        b->poll(12345);
    }
    const uint32_t amount = 4000;
    moved.poll(17);   // the clock guard runs between looks
    a.poll(17);
    moved.clk -= amount;
    // The clock of the last look must move back by the same amount as clk, or it would lie 4000
    // cycles ahead and the next difference would wrap.
    rotation_clock_overflow(&moved.drive, amount);
    for (int i = 0; i < 50; i++) {
        a.poll(101);
        moved.poll(101);
        ASSERT_EQ(moved.drive.gcr_head_offset, a.drive.gcr_head_offset) << i;
    }
}

TEST(Rotation, SnapshotValuesAreCheckedBeforeUse)
{
    disk_bench_t b;
    rotation_speed_zone_set(1, 0);
    b.poll(1000);
    rotation_snapshot_t saved{};
    rotation_snapshot_save(0, &saved);
    EXPECT_EQ(saved.zone_offset, 4096u);
    rotation_snapshot_t bad = saved;
    // Zone offsets are multiples of 4096, one for each zone, so zone 1 saves 4096. 16384 is a
    // multiple too, but would be a fifth zone.
    for (uint32_t zone : {5000u, 16384u, 1u}) {
        bad.zone_offset = zone;
        EXPECT_EQ(rotation_snapshot_restore(0, &bad), -1) << zone;
    }
    bad = saved;
    bad.bits_moved = 99;
    EXPECT_EQ(rotation_snapshot_restore(0, &bad), -1);
    // Moves away from the saved zone, so that reading 4096 back shows the restore did it.
    rotation_speed_zone_set(3, 0);
    ASSERT_EQ(rotation_snapshot_restore(0, &saved), 0);
    rotation_snapshot_t again{};
    rotation_snapshot_save(0, &again);
    EXPECT_EQ(again.zone_offset, 4096u);
    EXPECT_EQ(again.last_clk, saved.last_clk);
}

} // namespace
