// The GCR codec: the 4-to-5 code against a known vector and the drive's
// bit rules, whole sectors as the DOS formats them (with its simulated
// header errors), and finding and rewriting sectors in a circular track,
// also where a sector straddles the end of the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/gcr.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(Gcr, KnownVectorBothWays)
{
    const uint8_t in[4] = {0x08, 0x00, 0x00, 0x00};
    const uint8_t expected[5] = {0x52, 0x54, 0xA5, 0x29, 0x4A};
    uint8_t out[5];
    gcr_convert_4bytes_to_gcr(in, out);
    EXPECT_EQ(0, memcmp(out, expected, 5));
    uint8_t back[4];
    gcr_convert_gcr_to_4bytes(expected, back);
    EXPECT_EQ(0, memcmp(back, in, 4));
}

// Every byte value in every position round-trips, and the code keeps the
// drive's rules: never three 0 bits in a row, so the read clock holds.
TEST(Gcr, EveryByteRoundTripsWithoutThreeZeroBits)
{
    for (unsigned int v = 0; v < 256; v++) {
        SCOPED_TRACE(v);
        const uint8_t in[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                               static_cast<uint8_t>(v * 7), static_cast<uint8_t>(v ^ 0xA5)};
        uint8_t gcr[5];
        uint8_t back[4];
        gcr_convert_4bytes_to_gcr(in, gcr);
        gcr_convert_gcr_to_4bytes(gcr, back);
        ASSERT_EQ(0, memcmp(in, back, 4));
        int zeros = 0;
        for (unsigned int bit = 0; bit < 40; bit++) {
            zeros = (gcr[bit / 8] >> (7 - bit % 8)) & 1 ? 0 : zeros + 1;
            ASSERT_LT(zeros, 3) << "bit " << bit;
        }
    }
}

TEST(Gcr, CodesOutsideTheTableDecodeToZero)
{
    // 40 one bits: code 0x1F in all eight places.
    const uint8_t ones[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[4] = {1, 1, 1, 1};
    gcr_convert_gcr_to_4bytes(ones, out);
    EXPECT_EQ(0, out[0] | out[1] | out[2] | out[3]);
}

bytes data_block(uint8_t seed)
{
    bytes b(260);
    b[0] = 0x07;
    uint8_t sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        b[1 + i] = static_cast<uint8_t>(i * 3 + seed);
        sum ^= b[1 + i];
    }
    b[257] = sum;
    return b;
}

bytes decode_header(const uint8_t *gcr10)
{
    bytes h(8);
    gcr_convert_gcr_to_4bytes(gcr10, h.data());
    gcr_convert_gcr_to_4bytes(gcr10 + 5, h.data() + 4);
    return h;
}

TEST(Gcr, SectorLayoutAndSimulatedErrors)
{
    bytes block = data_block(1);
    uint8_t out[GCR_SECTOR_BYTES];
    gcr_convert_sector_to_gcr(block.data(), out, 18, 5, 0x41, 0x42, 0);
    for (unsigned int i : {0u, 4u, 24u, 28u}) {
        EXPECT_EQ(out[i], 0xFF) << i;
    }
    for (unsigned int i : {15u, 23u, 354u, 359u}) {
        EXPECT_EQ(out[i], 0x55) << i;
    }
    EXPECT_EQ(decode_header(out + 5), (bytes{0x08, 18 ^ 5 ^ 0x41 ^ 0x42, 5, 18, 0x42, 0x41, 0x0F, 0x0F}));
    uint8_t decoded[260];
    gcr_convert_gcr_to_sector(decoded, out + 29, out, GCR_SECTOR_BYTES);
    EXPECT_EQ(0, memcmp(decoded, block.data(), 260));

    struct {
        uint8_t code;
        bytes header;
    } cases[] = {
        {20, {0xFF, 18 ^ 5 ^ 0x41 ^ 0x42, 5, 18, 0x42, 0x41, 0x0F, 0x0F}},
        {27, {0x08, static_cast<uint8_t>(~(18 ^ 5 ^ 0x41 ^ 0x42)), 5, 18, 0x42, 0x41, 0x0F, 0x0F}},
        {29, {0x08, 18 ^ 5 ^ 0xBE ^ 0x42, 5, 18, 0x42, 0xBE, 0x0F, 0x0F}},
        {23, {0x08, 18 ^ 5 ^ 0x41 ^ 0x42, 5, 18, 0x42, 0x41, 0x0F, 0x0F}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        gcr_convert_sector_to_gcr(block.data(), out, 18, 5, 0x41, 0x42, c.code);
        EXPECT_EQ(decode_header(out + 5), c.header);
    }
}

// A track of gap bytes with sectors laid from start, rotated by shift so
// sectors can straddle the end of the buffer.
bytes make_track(unsigned int track, unsigned int sectors, unsigned int len, unsigned int shift)
{
    bytes linear(len, 0x55);
    for (unsigned int s = 0; s < sectors; s++) {
        bytes block = data_block(static_cast<uint8_t>(s));
        gcr_convert_sector_to_gcr(block.data(), linear.data() + s * GCR_SECTOR_BYTES, track, s, 'A', 'B', 0);
    }
    bytes t(len);
    for (unsigned int i = 0; i < len; i++) {
        t[(i + shift) % len] = linear[i];
    }
    return t;
}

TEST(Gcr, SectorsAreFoundAcrossTheEndOfTheTrack)
{
    const unsigned int len = 7000;
    // Shifts that put the sync, the header, the gap and the data block of
    // the last sector across the end.
    const unsigned int last = 18 * 360;   // start of the last of 19 sectors
    for (unsigned int shift : {0u, len - last - 2, len - last - 10, len - last - 20, len - last - 27,
                               len - last - 200, len - 1}) {
        SCOPED_TRACE(shift);
        bytes t = make_track(1, 19, len, shift);
        for (unsigned int s = 0; s < 19; s++) {
            uint8_t out[256];
            ASSERT_EQ(gcr_read_sector(t.data(), len, out, 1, s), 0) << s;
            bytes expected = data_block(static_cast<uint8_t>(s));
            ASSERT_EQ(0, memcmp(out, expected.data() + 1, 256)) << s;
        }
        uint8_t in[256];
        for (unsigned int i = 0; i < 256; i++) {
            in[i] = static_cast<uint8_t>(0xC3 ^ i);
        }
        ASSERT_EQ(gcr_write_sector(t.data(), len, in, 1, 18), 0);
        uint8_t out[256];
        ASSERT_EQ(gcr_read_sector(t.data(), len, out, 1, 18), 0);
        EXPECT_EQ(0, memcmp(out, in, 256));
        ASSERT_EQ(gcr_read_sector(t.data(), len, out, 1, 0), 0);
        EXPECT_EQ(out[0], data_block(0)[1]);
    }
}

TEST(Gcr, MissingSyncHeaderOrDataGivesNothing)
{
    uint8_t out[256];
    bytes gap(7000, 0x55);
    EXPECT_EQ(gcr_find_sector_header(1, 0, gap.data(), 7000), nullptr);
    bytes sync(7000, 0xFF);
    EXPECT_EQ(gcr_find_sector_header(1, 0, sync.data(), 7000), nullptr);
    EXPECT_EQ(gcr_find_sector_data(sync.data(), sync.data(), 7000), nullptr);

    bytes t = make_track(1, 3, 7000, 0);
    EXPECT_EQ(gcr_find_sector_header(1, 3, t.data(), 7000), nullptr);   // no such sector
    EXPECT_EQ(gcr_find_sector_header(2, 0, t.data(), 7000), nullptr);   // another track's
    EXPECT_EQ(gcr_read_sector(t.data(), 7000, out, 1, 3), -1);
    EXPECT_EQ(gcr_write_sector(t.data(), 7000, out, 1, 3), 20);

    // A header with no data sync within 500 bytes.
    bytes lone(7000, 0x55);
    memcpy(lone.data(), t.data(), 24);
    EXPECT_NE(gcr_find_sector_header(1, 0, lone.data(), 7000), nullptr);
    EXPECT_EQ(gcr_read_sector(lone.data(), 7000, out, 1, 0), -1);
    EXPECT_EQ(gcr_write_sector(lone.data(), 7000, out, 1, 0), 22);

    // Sector 1 has lost its data sync: the next sync is sector 2's header,
    // which a write must not overwrite. Nothing on the track changes.
    bytes lost = t;
    memset(lost.data() + 360 + 24, 0x55, 5);
    const bytes kept = lost;
    EXPECT_EQ(gcr_read_sector(lost.data(), 7000, out, 1, 1), -1);
    EXPECT_EQ(gcr_write_sector(lost.data(), 7000, out, 1, 1), 22);
    EXPECT_EQ(lost, kept);
    EXPECT_EQ(gcr_read_sector(lost.data(), 7000, out, 1, 2), 0);

    // A data block whose id is not 7.
    bytes bad = t;
    bytes block = data_block(0);
    block[0] = 0x08;
    gcr_convert_4bytes_to_gcr(block.data(), bad.data() + 29);
    EXPECT_EQ(gcr_read_sector(bad.data(), 7000, out, 1, 0), -1);
    EXPECT_EQ(gcr_read_sector(bad.data(), 7000, out, 1, 1), 0);
}

TEST(Gcr, ImageRecordHasItsSize)
{
    gcr_t *gcr = gcr_create_image();
    EXPECT_EQ(sizeof(gcr_t), 1110200u);
    EXPECT_EQ(gcr->track_size[69], 0u);
    EXPECT_EQ(gcr->data[69 * GCR_TRACK_BYTES + 7927], 0);
    gcr_destroy_image(gcr);
}

} // namespace
