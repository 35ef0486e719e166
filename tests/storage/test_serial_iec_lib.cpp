// The IEC lib on units of the device table: the "$" listing read over the
// bus against the image's own directory, block reads and writes through
// the drive's U1/U2 against the image file, the drive's errors and absent
// units as failures, and a listing that never ends cut at its cap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/imagecontents.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "storage_test.h"
#include "support/temp_dir.h"

namespace {

using storage_test::bytes;
using storage_test::pattern;

class IecLib : public ::testing::Test {
protected:
    // A member of the fixture, so it lives until after TearDown, and attached images are let go
    // while their directory object still exists.
    test_support::temp_dir tmp{"ieclib"};
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        // Resources are registered once per process, and a negative type means that this has not
        // happened yet. If the first registration fails, the resource system is set up and the
        // registration tried again.
        if (resources_get_type("FileSystemDevice8") < 0) {
            if (attach_resources_init() < 0) {
                resources_init("C64");
                ASSERT_EQ(attach_resources_init(), 0);
            }
            // Runs only along with the registration, so a test that changes a resource must put it
            // back itself.
            ASSERT_EQ(resources_set_defaults(), 0);
        }
        diskimage_init();
        vdrive_init();
        serial_device_init();
        attach_init();
    }
    void TearDown() override
    {
        // Images go first, while the attach layer is still up.
        attach_detach_all();
        // Undone here and not in the test, since a failed ASSERT leaves the test early and would
        // pass read-only on to the next one.
        resources_set_int("AttachDevice8Readonly", 0);
        attach_shutdown();
        serial_device_init();
    }
    std::string make_d64(const std::string &name)
    {
        std::string args = "-n 'iec lib' -i 'tk 2a'";
        const char *files[] = {"first", "second prog", "x"};
        uint32_t seed = 7;
        // Grows ninefold per file: 100, 900 and 8100 bytes. At 254 data bytes a block that makes
        // 1, 4 and 32 blocks, the numbers the directory test subtracts.
        size_t size = 100;
        for (const char *f : files) {
            storage_test::write_file(tmp.file(std::string(f) + ".bin"), pattern(size, seed++));
            args += std::string(" -f '") + f + "' -w '" + f + ".bin'";
            size = size * 9;
        }
        // EXPECT because a fatal ASSERT can't be used in a function that returns a value. The path
        // comes back even if the tool failed, and the attach in the test then stops it.
        EXPECT_EQ(storage_test::cc1541(tmp, args + " " + name), 0) << "cc1541 missing?";
        return tmp.file(name);
    }
};

// Byte offset of a D64 block.
size_t d64_offset(unsigned int track, unsigned int sector)
{
    // Counts the blocks of all tracks before this one; tracks start at 1, sectors at 0, and
    // neither is checked.
    size_t block = 0;
    for (unsigned int t = 1; t < track; t++) {
        // Outer tracks hold more sectors. For track 20, sector 5: 17 * 21 + 2 * 19 = 395 blocks
        // before the track, plus 5 makes 400, so the offset is 102400.
        block += t < 18 ? 21 : t < 25 ? 19 : t < 31 ? 18 : 17;
    }
    return (block + sector) * 256;
}

TEST_F(IecLib, DirectoryOverTheBusIsTheImagesDirectory)
{
    const std::string path = make_d64("disk.d64");
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    image_contents_t *bus = imagecontents_read_from_bus(8);
    image_contents_t *disk = imagecontents_disk_read(path.c_str());
    ASSERT_NE(bus, nullptr);
    ASSERT_NE(disk, nullptr);
    // The names are compared as C strings, up to the terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bus->name)), std::string(reinterpret_cast<char *>(disk->name)));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bus->id)), std::string(reinterpret_cast<char *>(disk->id)));
    EXPECT_EQ(bus->blocks_free, disk->blocks_free);
    // Pins the number itself, 627, since two readers with the same mistake would still agree with
    // each other.
    EXPECT_EQ(bus->blocks_free, 664 - 1 - 4 - 32);
    int n = 0;
    const image_contents_file_list_t *b = bus->file_list;
    const image_contents_file_list_t *d = disk->file_list;
    // Walks both lists in step and stops at the shorter one. The null checks after the loop prove
    // equal length, and n rules out two empty lists.
    for (; b != nullptr && d != nullptr; b = b->next, d = d->next, n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b->name)),
                  std::string(reinterpret_cast<const char *>(d->name)));
        EXPECT_STREQ(b->type, d->type);
        EXPECT_EQ(b->size, d->size);
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(d, nullptr);
    char *line = imagecontents_file_to_string(bus->file_list->next, 1);
    // The second file has 900 bytes, hence 4 blocks; the name is padded to 16 characters inside
    // the quotes.
    EXPECT_STREQ(line, "4     \"second prog     \"  prg ");
    // The string belongs to the caller, as do both directory lists.
    lib_free(line);
    imagecontents_destroy(bus);
    imagecontents_destroy(disk);

    // No device on the unit: no listing, and nothing logged for it. Unit
    // 9 gets the virtual drive with no image: its factory file-system
    // drive lists a directory wherever an earlier test registered its own.
    int unit9 = ATTACH_DEVICE_FS;
    ASSERT_EQ(resources_get_int("FileSystemDevice9", &unit9), 0);
    ASSERT_EQ(resources_set_int("FileSystemDevice9", ATTACH_DEVICE_VIRT), 0);
    EXPECT_EQ(imagecontents_read_from_bus(9), nullptr);
    EXPECT_EQ(imagecontents_read_from_bus(12), nullptr);
    // Put back by hand, as the defaults are not loaded again for the next test.
    resources_set_int("FileSystemDevice9", unit9);
}

TEST_F(IecLib, SectorReadIsTheImagesBlockAndFailsOnADriveError)
{
    const std::string path = make_d64("disk.d64");
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    const bytes file = storage_test::read_file(path);
    // Picks the edges of the layout: the first block, the last sector of track 17 and the last
    // block of the image, 35/16, which is block 682 at offset 174592.
    const unsigned int blocks[][2] = {{18, 0}, {18, 1}, {1, 0}, {17, 20}, {35, 16}};
    for (const auto &ts : blocks) {
        SCOPED_TRACE(std::to_string(ts[0]) + "/" + std::to_string(ts[1]));
        uint8_t buf[256];
        // Refilled for each block, so bytes the read did not deliver stay visible as 0x55.
        memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(serial_iec_lib_read_sector(8, ts[0], ts[1], buf), 0);
        EXPECT_EQ(bytes(buf, buf + 256), bytes(file.begin() + d64_offset(ts[0], ts[1]),
                                               file.begin() + d64_offset(ts[0], ts[1]) + 256));
    }
    // An illegal block is the drive's error 66: -1 and the buffer untouched.
    uint8_t buf[256];
    memset(buf, 0x55, sizeof buf);
    // Track 36 lies just past a 35-track image, and track 18 has sectors 0 to 18, so 19 is the
    // first illegal one. Unit 9 has no disk image at all.
    EXPECT_EQ(serial_iec_lib_read_sector(8, 36, 0, buf), -1);
    EXPECT_EQ(serial_iec_lib_read_sector(8, 18, 19, buf), -1);
    EXPECT_EQ(serial_iec_lib_read_sector(9, 18, 0, buf), -1);
    EXPECT_EQ(bytes(buf, buf + 256), bytes(256, 0x55));
    // The failed commands left no channel open: a good read still works.
    EXPECT_EQ(serial_iec_lib_read_sector(8, 18, 0, buf), 0);
}

TEST_F(IecLib, SectorWriteWritesTheBlockOrFails)
{
    const std::string path = make_d64("disk.d64");
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    const bytes data = pattern(256, 99);
    // Outside the directory track, and read back through the drive before the file itself is
    // looked at.
    ASSERT_EQ(serial_iec_lib_write_sector(8, 20, 5, data.data()), 0);
    uint8_t back[256];
    ASSERT_EQ(serial_iec_lib_read_sector(8, 20, 5, back), 0);
    EXPECT_EQ(bytes(back, back + 256), data);
    // The file is read only after the detach, when the drive no longer holds it. This copy is also
    // the reference for the refused writes below.
    attach_detach(8);
    const bytes file = storage_test::read_file(path);
    EXPECT_EQ(bytes(file.begin() + d64_offset(20, 5), file.begin() + d64_offset(20, 5) + 256), data);

    // Refused writes report failure and leave the image alone.
    EXPECT_EQ(serial_iec_lib_write_sector(8, 20, 6, data.data()), -1);   // no disk
    // Set before the attach, so that the image is opened with it.
    ASSERT_EQ(resources_set_int("AttachDevice8Readonly", 1), 0);
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    EXPECT_EQ(serial_iec_lib_write_sector(8, 20, 6, data.data()), -1);
    EXPECT_EQ(serial_iec_lib_write_sector(8, 36, 0, data.data()), -1);
    attach_detach(8);
    // Compares the whole file, so a refused write that landed in some other block would show as
    // well.
    EXPECT_EQ(storage_test::read_file(path), file);
    EXPECT_EQ(serial_iec_lib_write_sector(12, 18, 0, data.data()), -1);
}

// A device whose channel 0 never ends.
int endless_read(struct vdrive_s *, uint8_t *byte, unsigned int)
{
    *byte = 0x20;
    // Status 0 with every byte: no end mark and no error, so the reader gets no reason from the
    // device to stop.
    return 0;
}
// Open, write and close succeed for the same reason: an error from one of them could end the
// listing before the cap does.
int endless_ok(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int, struct cbmdos_cmd_parse_s *)
{
    return 0;
}
int endless_write(struct vdrive_s *, uint8_t, unsigned int)
{
    return 0;
}
int endless_close(struct vdrive_s *, unsigned int)
{
    return 0;
}

TEST_F(IecLib, AListingThatNeverEndsIsCutAtItsCap)
{
    ASSERT_EQ(serial_device_attach(12, "endless", endless_read, endless_write, endless_ok, endless_close,
                                   nullptr, nullptr),
              0);
    uint8_t *buf = nullptr;
    // The result is the length read, so hitting the cap exactly shows a cut and not a failure.
    EXPECT_EQ(serial_iec_lib_directory(12, "$", &buf), SERIAL_IEC_LIB_DIRECTORY_MAX);
    ASSERT_NE(buf, nullptr);
    lib_free(buf);
    serial_device_detach(12);
    // buf still holds the freed pointer here. The failing call has to overwrite it with null, or a
    // caller that frees the buffer after an error would free it twice.
    EXPECT_EQ(serial_iec_lib_directory(12, "$", &buf), -1);
    EXPECT_EQ(buf, nullptr);
}

} // namespace
