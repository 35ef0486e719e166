// Images made by an independent tool, Debian's cc1541, read through the
// disk image layer: the disk name and ID in the header sector, the
// directory entry, and the file's whole block chain compared with the host
// file (on a D71 and a D81 large enough to reach their far tracks), and the
// G64 it writes beside a D64 read sector by sector and written in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/diskimage.h"
#include "storage_test.h"

namespace {

using namespace storage_test;

struct entry_t {
    uint8_t type = 0;
    unsigned int track = 0, sector = 0;
    std::string name;
};

std::string petscii_field(const uint8_t *p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i] != 0xA0; i++) {
        s.push_back(static_cast<char>(p[i]));
    }
    return s;
}

// The first directory entry, starting at the header's link.
entry_t first_entry(disk_image_t *image, unsigned int header_track)
{
    uint8_t header[256];
    EXPECT_EQ(diskimage_read_sector(image, header, header_track, 0), 0);
    uint8_t dir[256];
    EXPECT_EQ(diskimage_read_sector(image, dir, header[0], header[1]), 0);
    entry_t e;
    e.type = dir[2];
    e.track = dir[3];
    e.sector = dir[4];
    e.name = petscii_field(dir + 5, 16);
    return e;
}

// A file's data along its block chain (bounded by the image's size).
bytes read_chain(disk_image_t *image, unsigned int track, unsigned int sector)
{
    bytes out;
    for (int guard = 0; guard < DISK_IMAGE_MAX_BLOCKS && track != 0; guard++) {
        uint8_t buf[256];
        if (diskimage_read_sector(image, buf, track, sector) != 0) {
            ADD_FAILURE() << "cannot read " << track << "/" << sector;
            break;
        }
        if (buf[0] == 0) {
            out.insert(out.end(), buf + 2, buf + buf[1] + 1);
        } else {
            out.insert(out.end(), buf + 2, buf + 256);
        }
        track = buf[0];
        sector = buf[1];
    }
    return out;
}

class Cc1541Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"storage"};
};

TEST_F(Cc1541Test, SectorImagesReadAsTheToolWroteThem)
{
    struct {
        const char *image;
        unsigned int type, tracks, header_track;
        size_t name_at, id_at, file_size;
    } cases[] = {
        {"disk.d64", DISK_IMAGE_TYPE_D64, 35, 18, 0x90, 0xA2, 3000},
        {"disk.d71", DISK_IMAGE_TYPE_D71, 70, 18, 0x90, 0xA2, 200000},   // past side one's 664 blocks
        {"disk.d81", DISK_IMAGE_TYPE_D81, 80, 40, 0x04, 0x16, 500000},   // both halves of the disk
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        bytes content = pattern(c.file_size, static_cast<uint32_t>(c.file_size));
        write_file(tmp.file("data.prg"), content);
        ASSERT_EQ(cc1541(tmp, std::string("-n 'telk test' -i tk -f data -w data.prg ") + c.image), 0)
            << "cc1541 missing? scripts/setup.sh installs it";
        image_t img(tmp.file(c.image));
        ASSERT_EQ(img.open_rc, 0);
        EXPECT_EQ(img->type, c.type);
        EXPECT_EQ(img->tracks, c.tracks);
        uint8_t header[256];
        ASSERT_EQ(diskimage_read_sector(img, header, c.header_track, 0), 0);
        EXPECT_EQ(petscii_field(header + c.name_at, 16), "TELK TEST");
        EXPECT_EQ(petscii_field(header + c.id_at, 2), "TK");
        entry_t e = first_entry(img, c.header_track);
        EXPECT_EQ(e.type, 0x82);
        EXPECT_EQ(e.name, "DATA");
        EXPECT_EQ(read_chain(img, e.track, e.sector), content);
    }
}

TEST_F(Cc1541Test, G64ReadsLikeItsD64AndTakesWrites)
{
    write_file(tmp.file("data.prg"), pattern(30000, 7));
    ASSERT_EQ(cc1541(tmp, "-n 'telk test' -i tk -f data -w data.prg -g disk.g64 disk.d64"), 0);
    image_t d64(tmp.file("disk.d64"));
    ASSERT_EQ(d64.open_rc, 0);
    {
        image_t g64(tmp.file("disk.g64"));
        ASSERT_EQ(g64.open_rc, 0);
        EXPECT_EQ(g64->type, DISK_IMAGE_TYPE_G64);
        ASSERT_EQ(g64->tracks, 35u);
        for (unsigned int t = 1; t <= 35; t++) {
            for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
                uint8_t a[256];
                uint8_t b[256];
                ASSERT_EQ(diskimage_read_sector(d64, a, t, s), 0);
                ASSERT_EQ(diskimage_read_sector(g64, b, t, s), 0) << t << "/" << s;
                ASSERT_EQ(0, memcmp(a, b, 256)) << t << "/" << s;
            }
        }
        // A write stays inside its track's slot: the next track still reads.
        uint8_t data[256];
        memset(data, 0x3C, sizeof data);
        ASSERT_EQ(diskimage_write_sector(g64, data, 17, 20), 0);
    }
    image_t g64(tmp.file("disk.g64"));
    uint8_t a[256];
    uint8_t b[256];
    ASSERT_EQ(diskimage_read_sector(g64, b, 17, 20), 0);
    EXPECT_EQ(b[0], 0x3C);
    for (unsigned int s = 0; s < 19; s++) {
        ASSERT_EQ(diskimage_read_sector(d64, a, 18, s), 0);
        ASSERT_EQ(diskimage_read_sector(g64, b, 18, s), 0) << s;
        EXPECT_EQ(0, memcmp(a, b, 256)) << s;
    }
}

} // namespace
