// G64 images: the blank image read back sector by sector (through the file
// and through a whole gcr_t), the header checks of the probe and of the
// whole-image reader, track length words, zone maps, sector and track
// writes with their speed-zone rules, appending a track, and images whose
// half-track count is odd.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/util.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "storage_test.h"

namespace {

using namespace storage_test;

// Checks reading and writing of G64 disk images by patching bytes of a freshly created blank image
// and comparing results with the file on disk. Most tests copy blank_data, change a header or
// table entry, write the copy with variant() and open it as an image_t, with or without a gcr_t
// that receives the whole image. Offsets in the tests follow one layout: a 12-byte header, 84
// four-byte track offsets, 84 four-byte speed entries, then 42 records of 7930 bytes. That gives
// 12 + 336 + 336 = 684 and a file of 333744 bytes.
constexpr size_t blank_size = 684 + 42 * 7930;
// Track length in bytes, indexed by speed zone: zone 3 has the longest tracks, 7692 bytes.
constexpr unsigned int blank_length[4] = {6250, 6666, 7142, 7692};

uint32_t le32_at(const bytes &d, size_t offset)
{
    return util_get_le32(d.data() + offset);
}

void put_le32_at(bytes &d, size_t offset, uint32_t v)
{
    util_put_le32(d.data() + offset, v);
}

// Each test gets its own blank file and a copy of its bytes in memory. Changing a copy of
// blank_data leaves the file alone, so blank_data also serves as the reference after a test writes
// to the file.
class G64Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"storage"};
    std::string blank;
    bytes blank_data;

    void SetUp() override
    {
        blank = tmp.file("blank.g64");
        // A fatal failure here keeps the test body from running, so tests can rely on blank_data
        // being filled.
        ASSERT_EQ(diskimage_fsimage_create(blank.c_str(), DISK_IMAGE_TYPE_G64), 0);
        blank_data = read_file(blank);
    }

    // A variant of the blank image written to name.
    std::string variant(const std::string &name, const bytes &d)
    {
        std::string p = tmp.file(name);
        write_file(p, d);
        return p;
    }
};

TEST_F(G64Test, BlankImageLayout)
{
    const bytes &d = blank_data;
    ASSERT_EQ(d.size(), blank_size);
    // The length is given because the ninth byte is zero, where a string comparison would stop.
    // Byte 9 is 0x54, 84 half tracks, and bytes 10 and 11 are 0x1EF8, low byte first: 7928, the
    // largest track.
    EXPECT_EQ(0, memcmp(d.data(), "GCR-1541\0\x54\xF8\x1E", 12));
    for (unsigned int i = 0; i < 84; i++) {
        uint32_t offset = le32_at(d, 12 + 4 * i);
        uint32_t speed = le32_at(d, 12 + 4 * 84 + 4 * i);
        // Odd entries are the half tracks between whole ones and stay empty. Whole track t + 1
        // uses entry 2 * t, which is why other tests step the tables by 8 bytes per track.
        if (i % 2 == 1) {
            EXPECT_EQ(offset, 0u) << i;
            EXPECT_EQ(speed, 0u) << i;
            continue;
        }
        unsigned int t = i / 2;
        EXPECT_EQ(offset, 684 + t * 7930) << i;
        EXPECT_EQ(speed, diskimage_speed_map_1541(t)) << i;
        EXPECT_EQ(util_get_le16(d.data() + offset), blank_length[speed]) << i;
        // Sectors fill the slot from its start; sync after the last.
        unsigned int sectors = diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t + 1);
        EXPECT_EQ(d[offset + 2], 0xFF);
        // The 2 skips the length word. Track 1 has 21 sectors of 360 bytes, so byte 7559 ends the
        // last gap and byte 7560 starts the closing sync, which runs to the end of the 7928-byte
        // slot, past the 7692 bytes in use.
        EXPECT_EQ(d[offset + 2 + sectors * 360 - 1], 0x55);
        EXPECT_EQ(d[offset + 2 + sectors * 360], 0xFF);
        EXPECT_EQ(d[offset + 2 + 7927], 0xFF);
    }
}

TEST_F(G64Test, BlankImageReadsBackSectorBySector)
{
    gcr_t *gcr = gcr_create_image();
    // The cast gives both list elements the same type, without which the loop's list type could
    // not be deduced. The null pass goes first, and gcr stays alive after the loop for the checks
    // on what the second open put in it.
    for (gcr_t *g : {static_cast<gcr_t *>(nullptr), gcr}) {
        SCOPED_TRACE(g != nullptr ? "gcr" : "file");
        image_t img(blank, 0, g);
        ASSERT_EQ(img.open_rc, 0);
        EXPECT_EQ(img->type, 100u);
        EXPECT_EQ(img->tracks, 42u);
        for (unsigned int t = 1; t <= 42; t++) {
            unsigned int sectors = diskimage_sector_per_track(DISK_IMAGE_TYPE_G64, t);
            for (unsigned int s = 0; s < sectors; s++) {
                uint8_t buf[256];
                // A nonzero fill makes a read that returns 0 without touching the buffer fail the
                // check for zeros.
                memset(buf, 0x11, sizeof buf);
                ASSERT_EQ(diskimage_read_sector(img, buf, t, s), 0) << t << "/" << s;
                for (uint8_t b : buf) {
                    ASSERT_EQ(b, 0) << t << "/" << s;
                }
            }
            uint8_t buf[256];
            // Sectors count from 0, so the sector count itself is the first number out of range.
            EXPECT_EQ(diskimage_read_sector(img, buf, t, sectors), -1) << t;
        }
        uint8_t buf[256];
        EXPECT_EQ(diskimage_read_sector(img, buf, 43, 0), -1);
        EXPECT_EQ(diskimage_read_sector(img, buf, 0, 0), -1);
    }
    // The whole-image reader fills sizes and zones.
    for (unsigned int t = 0; t < 42; t++) {
        unsigned int zone = diskimage_speed_map_1541(t);
        EXPECT_EQ(gcr->track_size[t], blank_length[zone]) << t;
        EXPECT_EQ(gcr->speed_zone[t * GCR_TRACK_BYTES], zone) << t;
        // Zones are kept per byte of the slot. Byte 7927 lies beyond every track's length, so this
        // shows that the fill covers the whole slot and not just the bytes in use.
        EXPECT_EQ(gcr->speed_zone[t * GCR_TRACK_BYTES + 7927], zone) << t;
    }
    gcr_destroy_image(gcr);
}

TEST_F(G64Test, HeaderChecks)
{
    // Each case patches one byte of a valid header. The half-track counts 69 and 85 lie just
    // outside the accepted 70 to 84. A largest track of 7927 passes the plain open but not the
    // whole reader, so the two results have to be listed separately.
    struct {
        size_t offset;
        uint8_t value;
        int attach;        // without a gcr_t
        int attach_gcr;    // with one: the whole reader needs 84 half tracks
    } cases[] = {
        {8, 1, -1, -1},      // version
        {9, 70, 0, -1},
        {9, 69, -1, -1},
        {9, 85, -1, -1},
        {10, 0xF7, 0, -1},   // largest track 7927
        {11, 0x1F, -1, -1},  // largest track 8184
        {0, 'g', -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        bytes d = blank_data;
        d[c.offset] = c.value;
        std::string p = variant("h.g64", d);
        {
            image_t img(p);
            EXPECT_EQ(img.open_rc, c.attach);
            // Only the case with 70 half tracks gets here, and 70 / 2 gives 35 tracks.
            if (c.attach == 0 && c.offset == 9) {
                EXPECT_EQ(img->tracks, 35u);
            }
        }
        gcr_t *gcr = gcr_create_image();
        {
            image_t img(p, 0, gcr);
            EXPECT_EQ(img.open_rc, c.attach_gcr);
        }
        gcr_destroy_image(gcr);
    }
}

TEST_F(G64Test, TrackLengthWordOutsideItsRangeIsRefused)
{
    for (unsigned int len : {4999u, 7929u}) {
        SCOPED_TRACE(len);
        bytes d = blank_data;
        // Stores the length word low byte first: 4999 is 0x1387, so 0x87 and then 0x13.
        d[684] = static_cast<uint8_t>(len);
        d[685] = static_cast<uint8_t>(len >> 8);
        std::string p = variant("len.g64", d);
        testing::internal::CaptureStdout();
        {
            image_t img(p);
            // A plain open does not reject the bad length word. It shows up when track 1 is read,
            // and track 2 stays readable.
            ASSERT_EQ(img.open_rc, 0);
            uint8_t buf[256];
            EXPECT_EQ(diskimage_read_sector(img, buf, 1, 0), -1);
            EXPECT_EQ(diskimage_read_sector(img, buf, 2, 0), 0);
            unsigned int length = 0;
            uint8_t track[GCR_TRACK_BYTES];
            EXPECT_EQ(diskimage_g64_read_track(img, 1, track, &length), -1);
        }
        // The whole reader refuses the image and leaves the gcr_t as it was.
        gcr_t *gcr = gcr_create_image();
        // A marker value: if the reader stored anything for track 1 before refusing, 1234 would be
        // gone. The data check below works the same way, since a blank track starts with 0xFF.
        gcr->track_size[0] = 1234;
        {
            image_t img(p, 0, gcr);
            EXPECT_EQ(img.open_rc, -1);
        }
        EXPECT_EQ(gcr->track_size[0], 1234u);
        EXPECT_EQ(gcr->data[0], 0);
        gcr_destroy_image(gcr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Track field length " + std::to_string(len) + " is not supported."), std::string::npos);
    }
    // 5000 and 7928 are the ends of the range.
    for (unsigned int len : {5000u, 7928u}) {
        bytes d = blank_data;
        util_put_le16(d.data() + 684, static_cast<uint16_t>(len));
        image_t img(variant("ok.g64", d));
        unsigned int length = 0;
        uint8_t track[GCR_TRACK_BYTES];
        EXPECT_EQ(diskimage_g64_read_track(img, 1, track, &length), 0);
        EXPECT_EQ(length, len);
    }
}

TEST_F(G64Test, EmptyTrackAndZoneMap)
{
    bytes d = blank_data;
    put_le32_at(d, 12 + 8 * 2, 0);   // track 3 has no data
    // Track 1's zones from a map at the end of the file: 3, 2, 1, 0, ...
    put_le32_at(d, 12 + 336, static_cast<uint32_t>(d.size()));
    // The map packs four 2-bit zones into a byte, highest bits first: 0xE4 is 11 10 01 00, or 3,
    // 2, 1, 0. 7692 track bytes need 1923 map bytes.
    d.insert(d.end(), (7692 + 3) / 4, 0xE4);
    std::string p = variant("zones.g64", d);
    {
        image_t img(p);
        unsigned int length = 0;
        uint8_t track[GCR_TRACK_BYTES] = {};
        ASSERT_EQ(diskimage_g64_read_track(img, 3, track, &length), 0);
        // A track without data reads successfully as 6250 bytes with the slot full of 0xFF,
        // although track 3 is in zone 3. With no header in it, the sector read below fails.
        EXPECT_EQ(length, 6250u);
        EXPECT_EQ(track[0], 0xFF);
        EXPECT_EQ(track[7927], 0xFF);
        uint8_t buf[256];
        EXPECT_EQ(diskimage_read_sector(img, buf, 3, 0), -1);
    }
    gcr_t *gcr = gcr_create_image();
    {
        image_t img(p, 0, gcr);
        ASSERT_EQ(img.open_rc, 0);
    }
    const uint8_t expected[8] = {3, 2, 1, 0, 3, 2, 1, 0};
    EXPECT_EQ(0, memcmp(gcr->speed_zone, expected, 8));
    // The last byte in use: 7691 % 4 is 3, so it takes the fourth zone of the pattern, 0.
    EXPECT_EQ(gcr->speed_zone[7691], 0);
    EXPECT_EQ(gcr->track_size[2], 6250u);
    EXPECT_EQ(gcr->data[2 * GCR_TRACK_BYTES], 0xFF);
    gcr_destroy_image(gcr);
}

TEST_F(G64Test, SectorWritesReadBackWithAndWithoutGcr)
{
    uint8_t data[256];
    for (unsigned int i = 0; i < 256; i++) {
        // Multiplying by an odd number gives 256 different values, so a shifted or swapped byte
        // would show.
        data[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    {
        image_t img(blank);
        ASSERT_EQ(diskimage_write_sector(img, data, 18, 3), 0);
        uint8_t back[256];
        ASSERT_EQ(diskimage_read_sector(img, back, 18, 3), 0);
        EXPECT_EQ(0, memcmp(back, data, 256));
        // The two failures differ: a track outside the image gives -1, while a missing sector on a
        // valid track gives 20 from the header search.
        EXPECT_EQ(diskimage_write_sector(img, data, 43, 0), -1);
        EXPECT_EQ(diskimage_write_sector(img, data, 18, 19), 20);   // no such header on the track
    }
    // Only track 18's record changed.
    bytes after = read_file(blank);
    ASSERT_EQ(after.size(), blank_size);
    size_t t18 = 684 + 17 * 7930;
    EXPECT_EQ(0, memcmp(after.data(), blank_data.data(), t18));
    EXPECT_EQ(0, memcmp(after.data() + t18 + 7930, blank_data.data() + t18 + 7930, blank_size - t18 - 7930));

    gcr_t *gcr = gcr_create_image();
    {
        image_t img(blank, 0, gcr);
        ASSERT_EQ(img.open_rc, 0);
        uint8_t back[256];
        ASSERT_EQ(diskimage_read_sector(img, back, 18, 3), 0);
        EXPECT_EQ(0, memcmp(back, data, 256));
        // Makes this block differ from the one already stored at 18/3.
        data[0] ^= 0xFF;
        ASSERT_EQ(diskimage_write_sector(img, data, 1, 20), 0);
    }
    gcr_destroy_image(gcr);
    // Reopened without a gcr_t, so the data must have reached the file and not just the copy in
    // memory.
    image_t img(blank);
    uint8_t back[256];
    ASSERT_EQ(diskimage_read_sector(img, back, 1, 20), 0);
    EXPECT_EQ(0, memcmp(back, data, 256));
}

TEST_F(G64Test, TrackWriteSpeedZoneRules)
{
    gcr_t *gcr = gcr_create_image();
    image_t img(blank, 0, gcr);
    ASSERT_EQ(img.open_rc, 0);
    uint8_t *slot = gcr->data + 4 * GCR_TRACK_BYTES;   // track 5, zone 3
    // The flipped bit makes the written data distinguishable from what the file held before.
    slot[100] ^= 0x01;
    // A track in one zone: the zone goes into the speed table.
    memset(gcr->speed_zone + 4 * GCR_TRACK_BYTES, 2, GCR_TRACK_BYTES);
    ASSERT_EQ(diskimage_write_gcr_track(img, 5, 7692, gcr->speed_zone, slot), 0);
    bytes d = read_file(blank);
    EXPECT_EQ(le32_at(d, 12 + 336 + 8 * 4), 2u);
    EXPECT_EQ(d[684 + 4 * 7930 + 2 + 100], slot[100]);

    // Zones that change within the track: refused once the data is written.
    gcr->speed_zone[4 * GCR_TRACK_BYTES + 7000] = 1;
    slot[200] ^= 0x01;
    testing::internal::CaptureStdout();
    // The -1 does not mean an untouched file: byte 200 has changed on disk while the speed entry
    // keeps the 2 from the first write. Byte 7000 lies within the 7692 in use, so the zone change
    // counts.
    EXPECT_EQ(diskimage_write_gcr_track(img, 5, 7692, gcr->speed_zone, slot), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Saving different speed zones is not supported yet."), std::string::npos);
    d = read_file(blank);
    EXPECT_EQ(d[684 + 4 * 7930 + 2 + 200], slot[200]);
    EXPECT_EQ(le32_at(d, 12 + 336 + 8 * 4), 2u);
    gcr_destroy_image(gcr);
}

TEST_F(G64Test, ZoneMapEntryIsNotReplaced)
{
    bytes d = blank_data;
    put_le32_at(d, 12 + 336, static_cast<uint32_t>(d.size()));
    // 0xFF is zone 3 four times over, so the zones in memory are uniform. The refusal therefore
    // comes from the table entry being a map offset, not from mixed zones.
    d.insert(d.end(), (7692 + 3) / 4, 0xFF);
    std::string p = variant("map.g64", d);
    gcr_t *gcr = gcr_create_image();
    image_t img(p, 0, gcr);
    ASSERT_EQ(img.open_rc, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(diskimage_write_gcr_track(img, 1, 7692, gcr->speed_zone, gcr->data), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Adding new speed zones is not supported yet."), std::string::npos);
    // d.size() now includes the map, so its 1923 bytes are taken off again to get the offset
    // stored above.
    EXPECT_EQ(le32_at(read_file(p), 12 + 336), d.size() - (7692 + 3) / 4);
    gcr_destroy_image(gcr);
}

TEST_F(G64Test, TrackWithoutDataIsAppended)
{
    bytes d = blank_data;
    put_le32_at(d, 12 + 8 * 9, 0);   // track 10
    std::string p = variant("append.g64", d);
    image_t img(p);
    uint8_t track[GCR_TRACK_BYTES];
    memcpy(track, blank_data.data() + 684 + 9 * 7930 + 2, GCR_TRACK_BYTES);
    ASSERT_EQ(diskimage_write_gcr_track(img, 10, 7692, nullptr, track), 0);
    bytes after = read_file(p);
    ASSERT_EQ(after.size(), blank_size + 7930);
    // The new record starts at the old end of the file, and the offset entry now points there. The
    // record track 10 had before stays in place, unreferenced.
    EXPECT_EQ(le32_at(after, 12 + 8 * 9), blank_size);
    uint8_t buf[256];
    // Read through the same open image, so the new offset takes effect without reopening.
    EXPECT_EQ(diskimage_read_sector(img, buf, 10, 20), 0);
}

TEST_F(G64Test, TrackOutsideTheImageIsRefused)
{
    bytes d = blank_data;
    d[9] = 70;   // 35 tracks; the tables keep their 84-entry places
    std::string p = variant("t35.g64", d);
    image_t img(p);
    ASSERT_EQ(img.open_rc, 0);
    uint8_t track[GCR_TRACK_BYTES] = {};
    unsigned int length;
    EXPECT_EQ(diskimage_g64_read_track(img, 36, track, &length), -1);
    EXPECT_EQ(diskimage_g64_read_track(img, 0, track, &length), -1);
    EXPECT_EQ(diskimage_write_gcr_track(img, 36, 6250, nullptr, track), -1);
    EXPECT_EQ(diskimage_write_gcr_track(img, 0, 6250, nullptr, track), -1);
    // One byte more than a slot holds, on a track that does exist.
    EXPECT_EQ(diskimage_write_gcr_track(img, 1, 7929, nullptr, track), -1);
    EXPECT_EQ(read_file(p), d);

    // A track whose offset points into the tables is not written there.
    bytes inside = blank_data;
    // Offset 100 lies within the offset table, which spans bytes 12 to 347, so a write there would
    // overwrite other tracks' entries. The open still succeeds; the write is what gets refused.
    put_le32_at(inside, 12 + 8 * 1, 100);
    std::string q = variant("inside.g64", inside);
    image_t bad(q);
    ASSERT_EQ(bad.open_rc, 0);
    EXPECT_EQ(diskimage_write_gcr_track(bad, 2, 7142, nullptr, track), -1);
    EXPECT_EQ(read_file(q), inside);
}

// With 83 half tracks the speed table starts at 12 + 4 * 83: an entry
// computed from the full-track count would land on the offset table's last
// entry.
TEST_F(G64Test, OddHalfTrackCountKeepsTheOffsetTable)
{
    const unsigned int h = 83;
    bytes d(12);
    memcpy(d.data(), "GCR-1541", 8);
    d[9] = h;
    util_put_le16(d.data() + 10, 7928);
    // Two tables of 83 four-byte entries end at 12 + 664 = 676, so the records start 8 bytes
    // earlier than in the blank image.
    const uint32_t first = 12 + 8 * h;
    d.resize(first, 0);
    for (unsigned int t = 0; t < 42; t++) {
        put_le32_at(d, 12 + 8 * t, first + t * 7930);
        put_le32_at(d, 12 + 4 * h + 8 * t, diskimage_speed_map_1541(t));
    }
    d.insert(d.end(), blank_data.begin() + 684, blank_data.end());
    std::string p = variant("odd.g64", d);
    image_t img(p);
    ASSERT_EQ(img.open_rc, 0);
    // 83 / 2 rounds down to 41, although the even entries 0 to 82 have room for 42 tracks.
    EXPECT_EQ(img->tracks, 41u);
    uint8_t buf[256];
    ASSERT_EQ(diskimage_read_sector(img, buf, 1, 0), 0);

    gcr_t *zones = gcr_create_image();
    // Zone 1 differs from track 1's zone 3, so the write has to change the speed entry. The gcr_t
    // only supplies the zones here; the image was opened without it.
    memset(zones->speed_zone, 1, GCR_TRACK_BYTES);
    uint8_t track[GCR_TRACK_BYTES];
    memcpy(track, d.data() + first + 2, GCR_TRACK_BYTES);
    ASSERT_EQ(diskimage_write_gcr_track(img, 1, 7692, zones->speed_zone, track), 0);
    gcr_destroy_image(zones);

    bytes after = read_file(p);
    for (unsigned int i = 0; i < h; i++) {
        EXPECT_EQ(le32_at(after, 12 + 4 * i), le32_at(d, 12 + 4 * i)) << "offset entry " << i;
    }
    // The right place is 12 + 332 = 344. Reckoning from 41 full tracks would give 12 + 328 = 340,
    // the offset of track 42, which the loop above would catch.
    EXPECT_EQ(le32_at(after, 12 + 4 * h), 1u);
    ASSERT_EQ(diskimage_read_sector(img, buf, 1, 0), 0);
}

} // namespace
