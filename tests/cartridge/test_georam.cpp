/*
 * test_georam.cpp - GEORAM: the page window and its two registers with
 * their wrap per size, the image file and the snapshot module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_env.h"
#include "core/snapshot.h"
#include "support/frames_run.h"

namespace {

using cart_test::CartTest;

// Drives the GEORAM through the bus alone: $DE00-$DEFF is the 256-byte window, $DFFE takes the
// page and $DFFF the 16 KB block. Every test starts with a 512 KB unit switched on.
class GeoramTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        // Resources are registered once per process, while SetUp runs again for each test.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(georam_register_resources(), 0);
            georam_init();
        }
        enable(512);
    }
    void TearDown() override
    {
        resources_set_int("GEORAM", 0);
        resources_set_string("GEORAMfilename", "");
        CartTest::TearDown();
    }
    static void enable(int kb)
    {
        // The unit is switched off first, so the size changes while it is disabled and the last
        // step starts it at the new size. A failed ASSERT leaves this helper but not the calling
        // test.
        ASSERT_EQ(resources_set_int("GEORAM", 0), 0);
        ASSERT_EQ(resources_set_int("GEORAMsize", kb), 0);
        ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
    }
    static void select(int block, int page)
    {
        c64io_io2_store(0xDFFF, static_cast<uint8_t>(block));
        c64io_io2_store(0xDFFE, static_cast<uint8_t>(page));
    }
};

TEST_F(GeoramTest, WindowShowsThePageChosenAndRegistersWrapPerSize)
{
    select(1, 2);
    c64io_io1_store(0xDE10, 0xAB);
    // Same page, other block: the byte must not show, so the block register takes part in the
    // address.
    select(0, 2);
    EXPECT_NE(c64io_io1_read(0xDE10), 0xAB);
    // 33 wraps to block 1 and 66 to page 2, the cell written above.
    select(1 + 32, 2 + 64);                          // 512 KB: 32 blocks of 64 pages
    EXPECT_EQ(c64io_io1_read(0xDE10), 0xAB);
    enable(64);                                      // 4 blocks
    select(2, 5);
    c64io_io1_store(0xDE00, 0x5D);
    // With 4 blocks, 6 wraps to 2, so the byte just stored shows again.
    select(6, 5);
    EXPECT_EQ(c64io_io1_read(0xDE00), 0x5D);
    c64io_io2_store(0xDF80, 0);                      // the lowest register address: the page
    EXPECT_NE(c64io_io1_read(0xDE00), 0x5D);
    georam_reset();
    EXPECT_NE(c64io_io1_read(0xDE00), 0x5D);
}

TEST_F(GeoramTest, ImageIsLoadedAndWrittenBackAndAWrongOneLeftAlone)
{
    std::vector<uint8_t> image(64 * 1024, 0);
    // 49152 + 16128 + 255 = 65535, the last byte of the 64 KB image, seen at $DEFF with block 3
    // and page 63.
    image[3 * 16384 + 63 * 256 + 0xFF] = 0x77;
    const std::string path = file("geo.img", image);
    ASSERT_EQ(resources_set_int("GEORAM", 0), 0);
    ASSERT_EQ(resources_set_int("GEORAMsize", 64), 0);
    ASSERT_EQ(resources_set_string("GEORAMfilename", path.c_str()), 0);
    ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
    select(3, 63);
    EXPECT_EQ(c64io_io1_read(0xDEFF), 0x77);
    c64io_io1_store(0xDEFE, 0x66);
    EXPECT_EQ(resources_set_int("GEORAMsize", 128), -1);   // written back, then the 64 KB image is refused
    EXPECT_EQ(georam_enabled, 0);
    image[3 * 16384 + 63 * 256 + 0xFE] = 0x66;
    const std::string back = test_support::read_file(path);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), image);
}

TEST_F(GeoramTest, SnapshotRoundTripAndRefusals)
{
    select(5, 7);
    c64io_io1_store(0xDE01, 0x3C);
    const std::string snap = tmp.file("geo.vsf");
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(georam_write_snapshot_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // A unit of another size takes over, so what is read after loading has to come from the
    // snapshot.
    enable(64);
    s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(georam_read_snapshot_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(c64io_io1_read(0xDE01), 0x3C);         // size, registers and RAM back

    struct row { uint8_t major; uint32_t kb; uint8_t block; size_t ram; int result; };
    // Refused are a newer major version, a size of 96 KB and a body shorter than its stated size.
    // The last row is good, though both registers lie out of range.
    for (const row &r : { row{1, 64, 0, 65536, -1}, row{0, 96, 0, 96 * 1024, -1}, row{0, 64, 0, 100, -1},
                          row{0, 64, 9, 65536, 0} }) {
        enable(128);
        select(5, 7);
        s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "GEORAM", r.major, 0);
        snapshot_module_write_dword(m, r.kb);
        snapshot_module_write_byte(m, 70);           // page 70: reduced to 6
        snapshot_module_write_byte(m, r.block);      // block 9 of a 64 KB unit: reduced to 1
        std::vector<uint8_t> body(r.ram, 0);
        if (r.ram >= 65536) {
            // Block 1, page 6 is where the stored registers 9 and 70 must point on a 64 KB unit.
            body[1 * 16384 + 6 * 256] = 0x99;
        }
        snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size()));
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
        s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(georam_read_snapshot_module(s), r.result) << r.kb;
        snapshot_close(s);
        int kb = 0;
        ASSERT_EQ(resources_get_int("GEORAMsize", &kb), 0);
        // A refused module leaves the 128 KB unit of this round as it was, still enabled.
        EXPECT_EQ(kb, r.result == 0 ? 64 : 128);
        EXPECT_EQ(georam_enabled, 1);
        if (r.result == 0) {
            EXPECT_EQ(c64io_io1_read(0xDE00), 0x99);
        }
    }
}

} // namespace
