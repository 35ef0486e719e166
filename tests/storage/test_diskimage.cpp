// The disk image layer on sector images: recognition by exact length and
// header, the geometry tables, sector reads at the right file offsets with
// the error information mapped to DOS errors, bounds, read-only attach,
// failed writes (read-only, full disk, out of bounds), blank images, the
// real-drive and unknown back-ends, and the attach log line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/in_child.h"
#include "storage/diskimage.h"
#include "storage_test.h"

namespace {

using namespace storage_test;

// Each test gets its own fixture object and with it its own temporary directory, so the same file
// name can serve in several tests. Within one test, files are rewritten under one name, and the
// images that read them are scoped to end before the next rewrite.
class DiskImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"storage"};

    // A sparse file of zeros of this length.
    std::string zero_file(const std::string &name, long length)
    {
        // Opening with "wb" empties an existing file first, so a shorter length can follow a
        // longer one under the same name. EXPECT is used because ASSERT needs a function that
        // returns void.
        std::string p = tmp.file(name);
        FILE *f = fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(ftruncate(fileno(f), length), 0);
        fclose(f);
        return p;
    }

    // A D64 of 35 tracks whose every block starts with its block number
    // (two bytes, little endian) and ends with 0xEE; with error bytes when given.
    std::string numbered_d64(const std::string &name, const bytes &errors = {})
    {
        // 683 blocks are 17 tracks of 21 sectors, 7 of 19, 6 of 18 and 5 of 17: 357 + 133 + 108 +
        // 85.
        bytes d(683 * 256);
        for (unsigned int b = 0; b < 683; b++) {
            // Block 357 (0x165) starts with 0x65, 0x01, so a read from a wrong offset shows which
            // block it hit.
            d[b * 256] = static_cast<uint8_t>(b);
            d[b * 256 + 1] = static_cast<uint8_t>(b >> 8);
            d[b * 256 + 255] = 0xEE;
        }
        // With 683 error bytes the file grows from 174848 to 175531 bytes, the length recognised
        // as a D64 with error information. With none it stays a plain D64.
        d.insert(d.end(), errors.begin(), errors.end());
        std::string p = tmp.file(name);
        write_file(p, d);
        return p;
    }
};

using test_support::in_child;

// Writes past this many bytes of any file fail (EFBIG) in this process.
void limit_file_size(rlim_t bytes_max)
{
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write call
    // itself returns the error, which is what the tests want to see handled.
    signal(SIGXFSZ, SIG_IGN);
    // Lowering the hard limit as well is final for an ordinary process, so this is called only
    // inside in_child.
    struct rlimit rl = {bytes_max, bytes_max};
    setrlimit(RLIMIT_FSIZE, &rl);
}

TEST_F(DiskImageTest, FormatIsRecognisedByExactLength)
{
    // Accepted lengths are the block count times 256, or times 257 with one error byte per block:
    // 802 blocks give 205312 or 206114. The refused ones are a byte beside a valid length, or
    // empty.
    struct {
        long length;
        int type;   // -1: refused
        unsigned int tracks;
        bool errors;
    } cases[] = {
        {174848, DISK_IMAGE_TYPE_D64, 35, false},
        {175531, DISK_IMAGE_TYPE_D64, 35, true},
        {196608, DISK_IMAGE_TYPE_D64, 40, false},
        {197376, DISK_IMAGE_TYPE_D64, 40, true},
        {205312, DISK_IMAGE_TYPE_D64, 42, false},
        {206114, DISK_IMAGE_TYPE_D64, 42, true},
        {176640, DISK_IMAGE_TYPE_D67, 35, false},
        {349696, DISK_IMAGE_TYPE_D71, 70, false},
        {351062, DISK_IMAGE_TYPE_D71, 70, true},
        {819200, DISK_IMAGE_TYPE_D81, 80, false},
        {533248, DISK_IMAGE_TYPE_D80, 77, false},
        {1066496, DISK_IMAGE_TYPE_D82, 154, false},
        {174849, -1, 0, false},
        {174847, -1, 0, false},
        {175530, -1, 0, false},
        {0, -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // One neutral name for every length: the file's extension cannot help to choose the type.
        image_t img(zero_file("x.img", c.length));
        if (c.type < 0) {
            EXPECT_EQ(img.open_rc, -1);
            // A refused image must not leave a file handle behind in its media part.
            EXPECT_EQ(diskimage_fsimage_fd_get(img), nullptr);
            continue;
        }
        ASSERT_EQ(img.open_rc, 0);
        EXPECT_EQ(img->type, static_cast<unsigned int>(c.type));
        EXPECT_EQ(img->tracks, c.tracks);
        // The error table exists only when the length says that the file carries one; its absence
        // is a null pointer.
        EXPECT_EQ(img->media.fsimage->error_info != nullptr, c.errors);
        EXPECT_EQ(img->read_only, 0);
    }
}

TEST_F(DiskImageTest, TypeNames)
{
    struct {
        unsigned int type;
        const char *name;
    } cases[] = {{0, "KM4"}, {100, "G64"}, {1541, "D64"}, {1571, "D71"}, {1581, "D81"},
                 {2040, "D67"}, {8050, "D80"}, {8250, "D82"}};
    for (const auto &c : cases) {
        EXPECT_STREQ(diskimage_type_name(c.type), c.name);
    }
    // An unknown type yields null, not a substitute text, so a caller has to check before printing
    // the name.
    EXPECT_EQ(diskimage_type_name(1234), nullptr);
}

TEST_F(DiskImageTest, SectorsPerTrackAndSpeedZones)
{
    // The count is 0 for a track outside the format's table, track 0 included, and for types
    // without a table here. That covers 1581 too, even though its tracks take sectors 0 to 39 in
    // the BlockNumbers test. The limit is the format's, not an image's: 1541 goes on to track 42.
    // On a 1571, track 36 starts the second side with 21 sectors again.
    struct {
        unsigned int type, track, sectors;
    } cases[] = {
        {1541, 0, 0}, {1541, 1, 21}, {1541, 17, 21}, {1541, 18, 19}, {1541, 24, 19}, {1541, 25, 18},
        {1541, 30, 18}, {1541, 31, 17}, {1541, 42, 17}, {1541, 43, 0}, {0, 18, 19}, {100, 31, 17},
        {1571, 35, 17}, {1571, 36, 21}, {1571, 52, 21}, {1571, 53, 19}, {1571, 60, 18}, {1571, 66, 17},
        {1571, 70, 17}, {1571, 71, 0}, {2040, 18, 20}, {2040, 24, 20}, {2040, 25, 18}, {2040, 36, 0},
        {8050, 39, 29}, {8050, 40, 27}, {8050, 54, 25}, {8050, 65, 23}, {8050, 77, 23}, {8050, 78, 0},
        {8250, 1, 29}, {1581, 1, 0}, {1234, 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(diskimage_sector_per_track(c.type, c.track), c.sectors) << c.type << " track " << c.track;
    }
    // The zones' sums are the formats' block counts.
    struct {
        unsigned int type, tracks, blocks;
    } totals[] = {{1541, 35, 683}, {1541, 42, 802}, {1571, 70, 1366}, {2040, 35, 690}, {8050, 77, 2083}};
    // The sum catches a zone border that is off by one between the tracks sampled above. For 2040
    // it is 17 * 21 + 7 * 20 + 6 * 18 + 5 * 17 = 690.
    for (const auto &t : totals) {
        unsigned int n = 0;
        for (unsigned int track = 1; track <= t.tracks; track++) {
            n += diskimage_sector_per_track(t.type, track);
        }
        EXPECT_EQ(n, t.blocks) << t.type;
    }

    // The speed maps count tracks from 0, unlike diskimage_sector_per_track: index 17 is track 18,
    // the first in zone 2.
    const unsigned int zones_1541[42] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2,
                                         2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned int i = 0; i < 42; i++) {
        EXPECT_EQ(diskimage_speed_map_1541(i), zones_1541[i]) << i;
        // A 1571 side has 35 tracks, so index 35 is back in zone 3, where the 1541 map still gives
        // 0 for its track 36.
        if (i < 35) {
            EXPECT_EQ(diskimage_speed_map_1571(i), zones_1541[i]) << i;
            EXPECT_EQ(diskimage_speed_map_1571(i + 35), zones_1541[i]) << i + 35;
        }
    }
}

TEST_F(DiskImageTest, BlockNumbers)
{
    // The block is the sum of the sectors on the tracks before, plus the sector: 18/0 is 17 * 21 =
    // 357, and 53/0 of a D71 is side one's 683 plus 357. The image's own track count sets the
    // bound, so type 100 refuses track 36 with 35 tracks but gives 683 with 42. Sectors count from
    // 0, tracks from 1.
    struct {
        unsigned int type, tracks, track, sector;
        int block;
    } cases[] = {
        {1541, 35, 1, 0, 0}, {1541, 35, 18, 0, 357}, {1541, 35, 18, 18, 375}, {1541, 35, 18, 19, -1},
        {1541, 35, 35, 16, 682}, {1541, 35, 36, 0, -1}, {1541, 35, 0, 0, -1}, {1541, 40, 40, 16, 767},
        {1541, 42, 42, 16, 801}, {1541, 42, 43, 0, -1}, {0, 35, 35, 16, 682}, {0, 35, 36, 0, -1},
        {100, 35, 36, 0, -1}, {100, 42, 36, 0, 683},
        {1571, 70, 35, 16, 682}, {1571, 70, 36, 0, 683}, {1571, 70, 53, 0, 683 + 357}, {1571, 70, 70, 16, 1365},
        {1571, 70, 71, 0, -1}, {1571, 70, 36, 21, -1},
        {1581, 80, 1, 0, 0}, {1581, 80, 40, 0, 1560}, {1581, 80, 80, 39, 3199}, {1581, 80, 1, 40, -1},
        {1581, 80, 81, 0, -1}, {1581, 80, 0, 0, -1},
        {2040, 35, 18, 19, 376}, {2040, 35, 25, 0, 497}, {2040, 35, 35, 16, 689}, {2040, 35, 36, 0, -1},
        {8050, 77, 40, 0, 1131}, {8050, 77, 77, 22, 2082}, {8050, 77, 78, 0, -1}, {8050, 77, 1, 29, -1},
        {8250, 154, 78, 0, 2083}, {8250, 154, 154, 22, 4165}, {8250, 154, 155, 0, -1},
    };
    // No file is opened: type and track count are filled in by hand, and the number follows from
    // them alone.
    disk_image_t image = {};
    for (const auto &c : cases) {
        image.type = c.type;
        image.tracks = c.tracks;
        EXPECT_EQ(diskimage_block_number(&image, c.track, c.sector), c.block)
            << c.type << " " << c.track << "/" << c.sector;
    }
    // The image still carries the last case's type, 8250, which has no sector 99. A real drive
    // skips the geometry check, so the pair is accepted.
    image.device = DISK_IMAGE_DEVICE_REAL;
    EXPECT_EQ(diskimage_check_sector(&image, 99, 99), 0);
}

TEST_F(DiskImageTest, SectorsAreReadFromTheirBlocks)
{
    image_t img(numbered_d64("n.d64"));
    ASSERT_EQ(img.open_rc, 0);
    struct {
        unsigned int track, sector, block;
    } cases[] = {{1, 0, 0}, {1, 20, 20}, {2, 0, 21}, {18, 0, 357}, {18, 1, 358}, {25, 0, 490}, {35, 16, 682}};
    // The cases sit on zone borders, where a wrong sector count shows first: 25/0 is 357 + 7 * 19
    // = 490.
    for (const auto &c : cases) {
        uint8_t buf[256];
        ASSERT_EQ(diskimage_read_sector(img, buf, c.track, c.sector), 0);
        EXPECT_EQ(buf[0] | buf[1] << 8, static_cast<int>(c.block)) << c.track << "/" << c.sector;
        EXPECT_EQ(buf[255], 0xEE);
    }
    uint8_t buf[256];
    // 66 is the DOS error for an illegal track or sector. Track 18 has 19 sectors, so 18 is its
    // last valid one.
    EXPECT_EQ(diskimage_read_sector(img, buf, 18, 19), 66);
    EXPECT_EQ(diskimage_read_sector(img, buf, 0, 0), 66);
    EXPECT_EQ(diskimage_read_sector(img, buf, 36, 0), 66);
}

// Every error byte value of the image's error information, block b
// carrying value b.
TEST_F(DiskImageTest, ErrorBytesBecomeDosErrors)
{
    bytes errors(683, 0);
    for (unsigned int b = 0; b < 256; b++) {
        errors[b] = static_cast<uint8_t>(b);
    }
    image_t img(numbered_d64("e.d64", errors));
    ASSERT_EQ(img.open_rc, 0);
    // Values not listed here, such as 0, 1, 6 and 12, must read as 0, no error. The inner loop
    // below leaves `expected` at 0 for them.
    const struct {
        uint8_t value;
        int dos;
    } mapped[] = {{2, 20}, {3, 21}, {4, 22}, {5, 23}, {7, 25}, {8, 26}, {9, 27}, {10, 28}, {11, 29}, {15, 74}, {16, 24}};
    for (unsigned int b = 0; b < 256; b++) {
        int expected = 0;
        for (const auto &m : mapped) {
            if (m.value == b) {
                expected = m.dos;
            }
        }
        uint8_t buf[256] = {};
        // This short form holds because the first 357 blocks lie on tracks of 21 sectors: block
        // 255 is track 13, sector 3.
        unsigned int track = b / 21 + 1;
        unsigned int sector = b % 21;
        EXPECT_EQ(diskimage_read_sector(img, buf, track, sector), expected) << "error byte " << b;
        // The data comes with the error.
        EXPECT_EQ(buf[0] | buf[1] << 8, static_cast<int>(b));
    }
}

// Past a 35-track image's last track lie its error bytes: neither read nor
// written there.
TEST_F(DiskImageTest, TrackPastTheImageIsRefusedAndTheFileKept)
{
    // Block 683 would start at offset 174848, exactly on the first error byte. The 0x99 written
    // below differs from these 0x01 bytes, so a stray write would show in the file comparison.
    bytes errors(683, 0x01);
    std::string p = numbered_d64("e.d64", errors);
    bytes before = read_file(p);
    {
        image_t img(p);
        ASSERT_EQ(img.open_rc, 0);
        ASSERT_EQ(img->tracks, 35u);
        uint8_t buf[256];
        memset(buf, 0x99, sizeof buf);
        EXPECT_EQ(diskimage_read_sector(img, buf, 36, 0), 66);
        EXPECT_EQ(diskimage_write_sector(img, buf, 36, 0), -1);
        // Track 35 ends at sector 16, so sector 17 would also compute to block 683 if only the
        // track were checked.
        EXPECT_EQ(diskimage_write_sector(img, buf, 35, 17), -1);
    }
    EXPECT_EQ(read_file(p), before);
}

TEST_F(DiskImageTest, WrittenSectorsReadBackAndErrorBytesStay)
{
    bytes errors(683, 0);
    // Block 358 is track 18, sector 1, the sector written below.
    errors[358] = 5;
    std::string p = numbered_d64("w.d64", errors);
    {
        image_t img(p);
        ASSERT_EQ(img.open_rc, 0);
        uint8_t buf[256];
        for (unsigned int i = 0; i < 256; i++) {
            // The 256 bytes are all different, so a shifted or repeated part of the sector cannot
            // compare equal.
            buf[i] = static_cast<uint8_t>(i ^ 0x5A);
        }
        ASSERT_EQ(diskimage_write_sector(img, buf, 18, 1), 0);
        uint8_t back[256];
        // The read still reports 23: a plain sector write leaves the error table alone. Clearing
        // it takes diskimage_clear_data_block_error.
        EXPECT_EQ(diskimage_read_sector(img, back, 18, 1), 23);
        EXPECT_EQ(0, memcmp(buf, back, 256));
    }
    bytes after = read_file(p);
    ASSERT_EQ(after.size(), 683u * 257);
    // Byte 1 of this block was 1, the high byte of 358, so 0x5B can come only from the write. The
    // block before keeps its number, and the error byte behind the data is still 5.
    EXPECT_EQ(after[358 * 256 + 1], 1 ^ 0x5A);
    EXPECT_EQ(after[357 * 256], 357 & 0xFF);
    EXPECT_EQ(after[683 * 256 + 358], 5);
}

// A sector a drive wrote anew loses an error of its data block (22, 23),
// in the file's table as well; other errors, read-only images and images
// without error bytes are left alone.
TEST_F(DiskImageTest, DataBlockErrorsOfARewrittenSectorAreCleared)
{
    // Track 53 is track 18 of a D71's second side, so its block 1040 checks that the error table
    // is indexed across both sides.
    struct {
        long length;          // of the image without its error bytes
        unsigned int blocks;
        unsigned int track;   // of block `block`
        unsigned int block;
    } formats[] = {{683 * 256, 683, 18, 357}, {1366 * 256, 1366, 53, 683 + 357}};
    // Bytes 5 and 4 stand for errors 23 and 22 and become 1, which reads without error. The other
    // values must come through unchanged.
    struct {
        uint8_t byte;   // in the file
        uint8_t after;
        int read_error;
    } cases[] = {{5, 1, 0}, {4, 1, 0}, {3, 3, 21}, {9, 9, 27}, {2, 2, 20}, {1, 1, 0}};
    for (const auto &f : formats) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(f.blocks) + " blocks, error byte " + std::to_string(c.byte));
            bytes d(static_cast<size_t>(f.length), 0);
            bytes errors(f.blocks, 1);
            errors[f.block] = c.byte;
            errors[f.block + 1] = 5;   // the next sector keeps its error
            d.insert(d.end(), errors.begin(), errors.end());
            const std::string p = tmp.file("e.img");
            write_file(p, d);
            {
                image_t img(p);
                ASSERT_EQ(img.open_rc, 0);
                // The call returns 0 also when it has nothing to clear, as with byte 3.
                EXPECT_EQ(diskimage_clear_data_block_error(img, f.track, 0), 0);
                uint8_t buf[256];
                EXPECT_EQ(diskimage_read_sector(img, buf, f.track, 0), c.read_error);
                EXPECT_EQ(diskimage_read_sector(img, buf, f.track, 1), 23);
            }
            bytes after = read_file(p);
            ASSERT_EQ(after.size(), d.size());
            EXPECT_EQ(after[static_cast<size_t>(f.length) + f.block], c.after);
            // Putting the one expected change back lets a single comparison prove that no other
            // byte of the file moved, the neighbour's error included.
            after[static_cast<size_t>(f.length) + f.block] = c.byte;
            EXPECT_TRUE(after == d);
        }
    }
    // Read-only: refused, the file as it was.
    bytes errors(683, 1);
    errors[357] = 5;
    const std::string p = numbered_d64("ro.d64", errors);
    const bytes before = read_file(p);
    {
        image_t img(p, 1);
        ASSERT_EQ(img.open_rc, 0);
        // The refusal covers the table in memory as well: the read below still gives 23.
        EXPECT_EQ(diskimage_clear_data_block_error(img, 18, 0), -1);
        uint8_t buf[256];
        EXPECT_EQ(diskimage_read_sector(img, buf, 18, 0), 23);
    }
    EXPECT_TRUE(read_file(p) == before);
    image_t plain(numbered_d64("plain.d64"));
    ASSERT_EQ(plain.open_rc, 0);
    // Without error bytes there is nothing to clear, and that counts as success.
    EXPECT_EQ(diskimage_clear_data_block_error(plain, 18, 0), 0);
}

TEST_F(DiskImageTest, Km4HeaderDecides)
{
    bytes header(64, 0);
    const uint8_t magic[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1, 0};
    memcpy(header.data(), magic, sizeof magic);
    bytes d = header;
    d.resize(64 + 683 * 256, 0);
    // The data starts after the 64-byte header, so block 21 lies at 64 + 21 * 256.
    d[64 + 21 * 256] = 0x77;   // track 2, sector 0
    write_file(tmp.file("a.km4"), d);
    {
        image_t img(tmp.file("a.km4"));
        ASSERT_EQ(img.open_rc, 0);
        EXPECT_EQ(img->type, 0u);
        EXPECT_EQ(img->tracks, 35u);
        uint8_t buf[256];
        ASSERT_EQ(diskimage_read_sector(img, buf, 2, 0), 0);
        EXPECT_EQ(buf[0], 0x77);
    }
    // Byte 7 is the track count, accepted up to 42 even though this file holds data for 35 tracks
    // only: the header decides, not the length. Bytes 0 and 3 belong to the signature and must
    // match, while byte 4 may vary.
    struct {
        unsigned int index;
        uint8_t value;
        int rc;
    } cases[] = {{7, 42, 0}, {7, 43, -1}, {0, 0x44, -1}, {3, 0x65, -1}, {4, 9, 0}};
    for (const auto &c : cases) {
        bytes v = d;
        v[c.index] = c.value;
        write_file(tmp.file("b.km4"), v);
        image_t img(tmp.file("b.km4"));
        EXPECT_EQ(img.open_rc, c.rc) << c.index << "=" << int(c.value);
    }
}

TEST_F(DiskImageTest, UnwritableFileAttachesReadOnly)
{
    std::string p = numbered_d64("ro.d64");
    // The ordinary user that the child turns into must still be able to enter the temporary
    // directory.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    bytes before = read_file(p);
    // Giving up root cannot be undone, so it happens in a child process. The group is changed
    // before the user, since without root setgid would be refused.
    in_child([&] {
        // Root may write any file: drop to an ordinary user first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return false;
        }
        // Read-only is not asked for here: the failed open for writing must fall back to it and
        // still recognise the type.
        image_t img(p);
        uint8_t buf[256] = {};
        testing::internal::CaptureStdout();
        int rc = diskimage_write_sector(img, buf, 1, 0);
        std::string out = testing::internal::GetCapturedStdout();
        return img.open_rc == 0 && img->read_only == 1 && img->type == DISK_IMAGE_TYPE_D64 && rc == -1
               && out.find("Attempt to write to read-only disk image.") != std::string::npos;
    });
    EXPECT_EQ(read_file(p), before);

    // Asked for read-only, a writable file stays unwritten too.
    ASSERT_EQ(chmod(p.c_str(), 0644), 0);
    image_t img(p, 1);
    ASSERT_EQ(img.open_rc, 0);
    uint8_t buf[256] = {};
    EXPECT_EQ(diskimage_write_sector(img, buf, 1, 0), -1);
    EXPECT_EQ(read_file(p), before);
}

TEST_F(DiskImageTest, FullDiskDuringASectorWriteIsAFailure)
{
    // A KM4 of its header alone: every sector write must grow the file.
    bytes header(64, 0);
    const uint8_t magic[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1, 0};
    memcpy(header.data(), magic, sizeof magic);
    std::string p = tmp.file("full.km4");
    // A D64 already holds its blocks, so writing a sector would not grow it and the size limit
    // would never be reached. A KM4 opens by its header even with no data behind it.
    write_file(p, header);
    in_child([&] {
        // The limit equals the header's length, so the first byte of block 0 is already too far.
        limit_file_size(64);
        image_t img(p);
        uint8_t buf[256] = {1, 2, 3};
        // The failure must come from the write call itself, not first at closing, and a second try
        // must not pass for a success.
        return img.open_rc == 0 && diskimage_write_sector(img, buf, 1, 0) == -1
               && diskimage_write_sector(img, buf, 1, 0) == -1;
    });
    EXPECT_EQ(read_file(p), header);
}

TEST_F(DiskImageTest, SpecialFilesAreRefusedWithoutBlocking)
{
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open
    // that waits would hang the test.
    std::string fifo = tmp.file("fifo.d64");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    {
        image_t img(fifo);
        EXPECT_EQ(img.open_rc, -1);
    }
    {
        image_t dir(tmp.path().string());
        EXPECT_EQ(dir.open_rc, -1);
        image_t missing(tmp.file("missing.d64"));
        EXPECT_EQ(missing.open_rc, -1);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot open file `" + tmp.file("missing.d64") + "'."), std::string::npos) << out;
}

TEST_F(DiskImageTest, OperationsWithoutAnOpenImage)
{
    disk_image_t *image = diskimage_image_new();
    diskimage_media_create(image);
    uint8_t buf[256] = {};
    // Type and tracks are set by hand so that 1/0 is a valid sector. The read then gets as far as
    // the absent file and gives 74, drive not ready, instead of 66.
    image->type = DISK_IMAGE_TYPE_D64;
    image->tracks = 35;
    EXPECT_EQ(diskimage_read_sector(image, buf, 1, 0), 74);
    EXPECT_EQ(diskimage_write_sector(image, buf, 1, 0), -1);
    EXPECT_EQ(diskimage_close(image), -1);
    EXPECT_EQ(diskimage_open(image), -1);   // no name
    diskimage_media_destroy(image);
    diskimage_image_destroy(image);
    // Destroying the media of a null image must be harmless.
    diskimage_media_destroy(nullptr);
}

TEST_F(DiskImageTest, BlankImagesOfEveryType)
{
    struct {
        unsigned int type;
        size_t size;
    } cases[] = {{1541, 174848}, {1571, 349696}, {1581, 819200}, {2040, 176640}, {8050, 533248},
                 {8250, 1066496}, {0, 174848 + 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::string p = tmp.file("blank.img");
        ASSERT_EQ(diskimage_fsimage_create(p.c_str(), c.type), 0);
        bytes d = read_file(p);
        ASSERT_EQ(d.size(), c.size);
        size_t start = 0;
        if (c.type == 0) {
            const uint8_t magic[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1, 0};
            EXPECT_EQ(0, memcmp(d.data(), magic, sizeof magic));
            // Only the first 10 bytes of the KM4 header are set; the rest of its 64 bytes must be
            // zero like the data.
            start = 10;
        }
        for (size_t i = start; i < d.size(); i++) {
            ASSERT_EQ(d[i], 0) << i;
        }
        image_t img(p);
        ASSERT_EQ(img.open_rc, 0);
        EXPECT_EQ(img->type, c.type);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(diskimage_fsimage_create(tmp.file("bad.img").c_str(), 1234), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Wrong image type.  Cannot create disk image."), std::string::npos);
    // The type has to be refused before a file is made, or an empty one would stay behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("bad.img")));
}

// A create that fails part-way leaves the old file as it was and no
// temporary file behind.
TEST_F(DiskImageTest, FailedCreateKeepsTheOldFile)
{
    std::string p = numbered_d64("keep.d64");
    bytes before = read_file(p);
    in_child([&] {
        // The limit lies below the 174848 bytes of a D64, so the create fails after part of the
        // data has been written.
        limit_file_size(100000);
        return diskimage_fsimage_create(p.c_str(), DISK_IMAGE_TYPE_D64) == -1;
    });
    EXPECT_EQ(read_file(p), before);
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        files++;
    }
    // The one entry is the old file itself; a leftover temporary file would make it two.
    EXPECT_EQ(files, 1u);
}

TEST_F(DiskImageTest, RealDriveNeverReportsAWriteItDidNotMake)
{
    disk_image_t *image = diskimage_image_new();
    image->device = DISK_IMAGE_DEVICE_REAL;
    diskimage_media_create(image);
    // A real drive has no file name: setting one has no effect, and open and close succeed without
    // it.
    diskimage_name_set(image, "ignored");
    EXPECT_EQ(diskimage_name_get(image), nullptr);
    EXPECT_EQ(diskimage_open(image), 0);
    uint8_t buf[256] = {};
    EXPECT_EQ(diskimage_write_sector(image, buf, 18, 0), -1);
    EXPECT_EQ(diskimage_close(image), 0);
    diskimage_media_destroy(image);
    diskimage_image_destroy(image);

    // This image has no media part at all, so the calls must turn the device down before they
    // touch any.
    disk_image_t raw = {};
    raw.device = DISK_IMAGE_DEVICE_RAW;
    testing::internal::CaptureStdout();
    EXPECT_EQ(diskimage_open(&raw), -1);
    EXPECT_EQ(diskimage_read_sector(&raw, buf, 1, 0), -1);
    EXPECT_EQ(diskimage_write_sector(&raw, buf, 1, 0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // The log texts are matched literally, so a change of their wording has to be made here as
    // well.
    EXPECT_NE(out.find("Unknown image device 2."), std::string::npos) << out;
    EXPECT_NE(out.find("Unknow image device 2."), std::string::npos) << out;
}

TEST_F(DiskImageTest, AttachAndDetachLogLines)
{
    std::string p = numbered_d64("log.d64");
    image_t img(p);
    ASSERT_EQ(img.open_rc, 0);
    log_t log = log_open("Test Attach");
    testing::internal::CaptureStdout();
    // The unit in the line is the argument, not something the image remembers: the same image is
    // logged as 8 and then as 9.
    diskimage_attach_log(img, log, 8);
    diskimage_detach_log(img, log, 9);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unit 8: D64 disk image attached: " + p + "."), std::string::npos) << out;
    EXPECT_NE(out.find("Unit 9: D64 disk image detached: " + p + "."), std::string::npos) << out;
}

} // namespace
