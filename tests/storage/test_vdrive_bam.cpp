// The virtual drive's BAM: the allocation order of a file's blocks, the
// continuation past full tracks, the free counts of every format after a
// format, which sectors a BAM write touches, and track ranges of a hostile
// 8050/8250 BAM that point outside their sector.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;

class VdriveBamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdrive"};
};

TEST_F(VdriveBamTest, FileBlocksFollowTheInterleaveFromTrack17)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(d.attach_rc, 0);
    unsigned int t = 0, s = 0;
    ASSERT_EQ(vdrive_bam_alloc_first_free_sector(d, d->bam, &t, &s), 0);
    std::vector<std::pair<unsigned int, unsigned int>> got{{t, s}};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(vdrive_bam_alloc_next_free_sector(d, d->bam, &t, &s), 0);
        got.emplace_back(t, s);
    }
    // 20 + 10 = 30 lies past the 21 sectors: 30 - 21 = 9, one less again = 8.
    const std::vector<std::pair<unsigned int, unsigned int>> want{{17, 0}, {17, 10}, {17, 20}, {17, 8}, {17, 18}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 5);

    // The first block of the next file starts where track 17 still has room;
    // once 17 is full the search alternates: 19, then 16.
    for (unsigned int sec = 0; sec < 21; sec++) {
        vdrive_bam_allocate_sector(d->image_format, d->bam, 17, sec);
    }
    ASSERT_EQ(vdrive_bam_alloc_first_free_sector(d, d->bam, &t, &s), 0);
    EXPECT_EQ(t, 19u);
    EXPECT_EQ(s, 0u);
}

TEST_F(VdriveBamTest, AFullTrackOneContinuesAboveTheDirectory)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    for (unsigned int t = 1; t <= 17; t++) {
        for (unsigned int s = 0; s < 21; s++) {
            vdrive_bam_allocate_sector(d->image_format, d->bam, t, s);
        }
    }
    unsigned int t = 1, s = 7;
    ASSERT_EQ(vdrive_bam_alloc_next_free_sector(d, d->bam, &t, &s), 0);
    EXPECT_EQ(t, 19u);
    EXPECT_EQ(s, 17u);   // one interleave on from the sector it left, as the 1541 DOS goes on
    // The directory track never gives a file block.
    t = 18;
    s = 0;
    EXPECT_EQ(vdrive_bam_alloc_next_free_sector(d, d->bam, &t, &s), -1);
}

TEST_F(VdriveBamTest, AFullDiskHasNoBlockLeft)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    unsigned int t = 0, s = 0;
    int taken = 0;
    if (vdrive_bam_alloc_first_free_sector(d, d->bam, &t, &s) == 0) {
        taken++;
        while (vdrive_bam_alloc_next_free_sector(d, d->bam, &t, &s) == 0) {
            taken++;
        }
    }
    EXPECT_EQ(taken, 664);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 0);
    EXPECT_EQ(vdrive_bam_alloc_first_free_sector(d, d->bam, &t, &s), -1);
}

TEST_F(VdriveBamTest, FreeCountsOfEveryFormat)
{
    // A 40-track D64: a blank file of its size (the probe knows it by size).
    const std::string d64_40 = tmp.file("forty.d64");
    storage_test::write_file(d64_40, bytes(196608, 0));
    struct {
        const char *file;
        unsigned int type;
        bool blank;
        int free_blocks;
    } cases[] = {
        {"a.d64", DISK_IMAGE_TYPE_D64, true, 664},
        {"forty.d64", DISK_IMAGE_TYPE_D64, false, 664 + 5 * 17},  // tracks 36-40 counted from 192-211
        {"a.d71", DISK_IMAGE_TYPE_D71, true, 1328},               // tracks 18 and 53 skipped
        {"a.d81", DISK_IMAGE_TYPE_D81, true, 3160},
        {"a.d80", DISK_IMAGE_TYPE_D80, true, 2052},
        {"a.d82", DISK_IMAGE_TYPE_D82, true, 4133},
        {"a.d67", DISK_IMAGE_TYPE_D67, true, 690 - 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        drive_t d(tmp.file(c.file), c.type, c.blank);
        ASSERT_EQ(d.attach_rc, 0);
        if (!c.blank) {
            format(d);
        }
        EXPECT_EQ(vdrive_bam_free_block_count(d), c.free_blocks);
        // The BAM written by the format reads back the same.
        ASSERT_EQ(vdrive_bam_read_bam(d), 0);
        EXPECT_EQ(vdrive_bam_free_block_count(d), c.free_blocks);
    }
}

TEST_F(VdriveBamTest, The1571CountsItsSecondSideFromTheExtraBytes)
{
    drive_t d(tmp.file("a.d71"), DISK_IMAGE_TYPE_D71);
    EXPECT_EQ(d->bam[36 + 185], 21);   // track 36 (side two's first) counted in 18/0
    EXPECT_EQ(d->bam[53 + 185], 0);    // the second directory track: all taken
    ASSERT_EQ(vdrive_bam_allocate_sector(d->image_format, d->bam, 36, 16), 1);
    EXPECT_EQ(d->bam[36 + 185], 20);
    EXPECT_EQ(d->bam[256 + 2], 0x1E);  // sector 16 = bit 0 of the third bitmap byte
    EXPECT_EQ(vdrive_bam_allocate_sector(d->image_format, d->bam, 36, 16), 0);
    EXPECT_EQ(vdrive_bam_free_sector(d->image_format, d->bam, 36, 16), 1);
    EXPECT_EQ(vdrive_bam_free_sector(d->image_format, d->bam, 36, 16), 0);
    EXPECT_EQ(d->bam[256 + 2], 0x1F);
}

TEST_F(VdriveBamTest, An8050BamWriteTouchesItsThreeSectorsOnly)
{
    const std::string path = tmp.file("a.d80");
    drive_t d(path, DISK_IMAGE_TYPE_D80);
    const bytes before = storage_test::read_file(path);
    // Change every BAM buffer, also the two an 8050 does not use.
    for (int i = 0; i < 5; i++) {
        d->bam[256 * i + 200] ^= 0xFF;
    }
    ASSERT_EQ(vdrive_bam_write_bam(d), 0);
    const bytes after = storage_test::read_file(path);
    ASSERT_EQ(before.size(), after.size());
    std::vector<int> changed;
    for (size_t b = 0; b < before.size() / 256; b++) {
        if (memcmp(before.data() + 256 * b, after.data() + 256 * b, 256) != 0) {
            changed.push_back(static_cast<int>(b));
        }
    }
    const std::vector<int> want{diskimage_block_number(d.image->image, 38, 0),
                                diskimage_block_number(d.image->image, 38, 3),
                                diskimage_block_number(d.image->image, 39, 0)};
    EXPECT_EQ(changed, want);
}

TEST_F(VdriveBamTest, HostileTrackRangesOfAn8250BamStayInsideTheirSector)
{
    drive_t d(tmp.file("a.d82"), DISK_IMAGE_TYPE_D82);
    // The last BAM sector claims tracks 100-254: track 154's entry would lie
    // at 6 + 5 * 54 = 276, past the sector and the whole buffer.
    d->bam[4 * 256 + 4] = 100;
    d->bam[4 * 256 + 5] = 255;
    d->bam[3 * 256 + 4] = 200;  // and a sector that covers nothing
    const bytes bam(d->bam, d->bam + VDRIVE_BAM_SIZE);
    EXPECT_EQ(vdrive_bam_is_sector_free(d->image_format, d->bam, 154, 0), 0);
    EXPECT_EQ(vdrive_bam_free_sector(d->image_format, d->bam, 154, 0), 0);
    EXPECT_EQ(vdrive_bam_allocate_sector(d->image_format, d->bam, 154, 0), 0);
    // Track 140 still lies inside: 6 + 5 * 40 = 206.
    EXPECT_EQ(vdrive_bam_is_sector_free(d->image_format, d->bam, 140, 0), 0);
    EXPECT_EQ(vdrive_bam_free_sector(d->image_format, d->bam, 140, 0), 1);
    EXPECT_EQ(d->bam[4 * 256 + 206], 1);
    EXPECT_EQ(0, memcmp(bam.data(), d->bam, 4 * 256 + 206));
    // The free count reads each track's count byte where the ranges put it,
    // and nothing for a track whose entry would leave its sector.
    int want = 0;
    for (unsigned int t = 1; t <= 154; t++) {
        for (unsigned int n = 1; n <= 4 && t != 39; n++) {
            const uint8_t *b = d->bam + 256 * n;
            if (t >= b[4] && t < b[5]) {
                const unsigned int at = 6 + 5 * (t - b[4]);
                want += at + 5 <= 256 ? b[at] : 0;
                break;
            }
        }
    }
    EXPECT_EQ(vdrive_bam_free_block_count(d), want);
    EXPECT_EQ(want, 2050 + 23 * 29 + 3 * 23 + 1);   // tracks 1-100, 152-154's bytes seen as 101-103, track 140
}

TEST_F(VdriveBamTest, EmptyBamHeadersOfEachFormat)
{
    struct {
        const char *file;
        unsigned int type;
        unsigned int name_at, dos_type_at;
        const char *dos_type;
    } cases[] = {
        {"a.d64", DISK_IMAGE_TYPE_D64, 144, 165, "2A"},
        {"a.d71", DISK_IMAGE_TYPE_D71, 144, 165, "2A"},
        {"a.d81", DISK_IMAGE_TYPE_D81, 4, 25, "3D"},
        {"a.d80", DISK_IMAGE_TYPE_D80, 6, 27, "2C"},
        {"a.d67", DISK_IMAGE_TYPE_D67, 144, 164, "  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        drive_t d(tmp.file(c.file), c.type);
        vdrive_bam_create_empty_bam(d, "GAMES", reinterpret_cast<const uint8_t *>("01"));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->bam + c.name_at), 5), "GAMES");
        EXPECT_EQ(d->bam[c.name_at + 5], 0xA0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->bam + d->bam_id_offset), 2), "01");
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->bam + c.dos_type_at), 2), c.dos_type);
    }
}

} // namespace
