// The internal drive (a virtual drive of unit 100 off the bus) that opens,
// creates and formats images, and the "VDRIVEIMAGE%i" snapshot markers of
// the units that have an image on their virtual drive.
#include <gtest/gtest.h>

#include <string>

#include "core/snapshot.h"
#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;

// The suite setup runs once per suite, and again for VdriveSnapshotTest, which inherits it. The
// folder belongs to the single test, so tests can reuse file names such as a.d64 without meeting
// each other's images.
class VdriveInternalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        diskimage_init();
        vdrive_init();
    }
    test_support::temp_dir tmp{"vdint"};
};

// Reads the name from the drive's BAM buffer, not from the image file. It ends at the first 0xA0
// pad byte or after 16 characters, so a full-length name needs no pad.
std::string disk_name(const vdrive_t *vd)
{
    std::string s;
    for (unsigned int i = 0; i < 16 && vd->bam[vd->bam_name_offset + i] != 0xA0; i++) {
        s.push_back(static_cast<char>(vd->bam[vd->bam_name_offset + i]));
    }
    return s;
}

TEST_F(VdriveInternalTest, CreatesAndFormatsImages)
{
    // Sizes are 256-byte sectors: 683 make 174848 bytes, 1366 make 349696 and 3200 make 819200.
    // Free blocks leave out the directory tracks: 683 - 19 = 664, twice that for the D71, and 3200
    // - 40 = 3160. A null text still formats the disk, with a blank name and ID.
    struct {
        const char *file;
        unsigned int type;
        const char *text;
        size_t size;
        int free_blocks;
        const char *name, *id;
    } cases[] = {
        {"a.d64", DISK_IMAGE_TYPE_D64, "GAMES,01", 174848, 664, "GAMES", "01"},
        {"b.d64", DISK_IMAGE_TYPE_D64, nullptr, 174848, 664, " ", "  "},
        {"c.d71", DISK_IMAGE_TYPE_D71, "TWO SIDES,71", 349696, 1328, "TWO SIDES", "71"},
        {"d.d81", DISK_IMAGE_TYPE_D81, "BIG,81", 819200, 3160, "BIG", "81"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = tmp.file(c.file);
        ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), c.text, c.type), 0);
        EXPECT_EQ(storage_test::read_file(path).size(), c.size);
        vdrive_t *vd = vdrive_internal_open_fsimage(path.c_str(), 0);
        ASSERT_NE(vd, nullptr);
        EXPECT_EQ(vd->unit, 100u);
        EXPECT_EQ(vdrive_bam_free_block_count(vd), c.free_blocks);
        EXPECT_EQ(disk_name(vd), c.name);
        // The two ID bytes have no terminator, so the length is given explicitly.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(vd->bam + vd->bam_id_offset), 2), c.id);
        // The internal drive serves files like any unit.
        EXPECT_EQ(save(vd, "FILE", pattern(500, 4)).close, 0);
        EXPECT_EQ(load(vd, "FILE"), pattern(500, 4));
        EXPECT_EQ(vdrive_internal_close_disk_image(vd), 0);
    }
    // No file can be made in a folder that is not there.
    EXPECT_EQ(vdrive_internal_create_format_disk_image(tmp.file("none/x.d64").c_str(), "X,01", DISK_IMAGE_TYPE_D64),
              -1);
}

// Returns the DOS error number of the command itself, so callers can compare with 26 without
// reading the error channel.
int cmd_text(vdrive_t *vd, const std::string &text)
{
    return vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(text.data()),
                                  static_cast<unsigned int>(text.size()));
}

TEST_F(VdriveInternalTest, OpenRefusesWhatIsNotAnImage)
{
    EXPECT_EQ(vdrive_internal_open_fsimage(tmp.file("missing.d64").c_str(), 1), nullptr);
    storage_test::write_file(tmp.file("short.d64"), pattern(1000, 1));
    EXPECT_EQ(vdrive_internal_open_fsimage(tmp.file("short.d64").c_str(), 1), nullptr);
    // Read-only: the image is served but not written.
    const std::string path = tmp.file("ro.d64");
    ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), "RO,01", DISK_IMAGE_TYPE_D64), 0);
    // Taken before the open and compared after the close, so a write made by the open, a refused
    // command or the close itself would show up.
    const bytes before = storage_test::read_file(path);
    vdrive_t *vd = vdrive_internal_open_fsimage(path.c_str(), 1);
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(save(vd, "FILE", pattern(10, 1)).open, 2);
    // 26 is the DOS code for write protect. Allocating track 1, sector 0 would change the BAM, and
    // N would format the disk.
    EXPECT_EQ(cmd_text(vd, "B-A 0 1 0"), 26);
    EXPECT_EQ(cmd_text(vd, "N:OTHER,02"), 26);
    EXPECT_EQ(vdrive_internal_close_disk_image(vd), 0);
    EXPECT_EQ(storage_test::read_file(path), before);
}

TEST_F(VdriveInternalTest, CloseLeavesTheUnitsDrivesAlone)
{
    const std::string path = tmp.file("u.d64");
    ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), "U,01", DISK_IMAGE_TYPE_D64), 0);
    vdrive_t *vd = vdrive_internal_open_fsimage(path.c_str(), 0);
    ASSERT_NE(vd, nullptr);
    // The close acts only on a drive whose unit is 100. With 8 it returns 0 and does nothing, so
    // the number must be put back before the second close, which really frees the drive; vd is not
    // to be used after that.
    vd->unit = 8;
    EXPECT_EQ(vdrive_internal_close_disk_image(vd), 0);
    // Nothing was freed or detached: the drive still serves its disk.
    ASSERT_NE(vd->image, nullptr);
    EXPECT_EQ(save(vd, "STILL", pattern(10, 2)).close, 0);
    vd->unit = 100;
    EXPECT_EQ(vdrive_internal_close_disk_image(vd), 0);
}

// The log lines a call writes.
template <typename F>
std::string logged(F f)
{
    // The text is caught from stdout, and gtest allows one such capture at a time, so f must not
    // call logged itself. A result of f has to leave through a captured variable, as rc does
    // below.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST_F(VdriveInternalTest, SnapshotMarkersAreReadUpToTheFirstMissingUnit)
{
    const std::string path = tmp.file("m.tsf");
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Unit 8 has the version the reader knows, 9 a newer minor and 11 a newer major one. The gap
    // at 10 is what ends the reading.
    struct {
        const char *name;
        uint8_t major, minor;
    } modules[] = {{"VDRIVEIMAGE8", 1, 0}, {"VDRIVEIMAGE9", 1, 1}, {"VDRIVEIMAGE11", 2, 0}};
    for (const auto &m : modules) {
        snapshot_module_t *mod = snapshot_module_create(s, m.name, m.major, m.minor);
        ASSERT_NE(mod, nullptr);
        ASSERT_EQ(snapshot_module_close(mod), 0);
    }
    ASSERT_EQ(snapshot_close(s), 0);

    s = snapshot_open(path.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    int rc = -1;
    const std::string log = logged([&] { rc = vdrive_snapshot_read_module(s, 8); });
    EXPECT_EQ(rc, 0);
    // Unit 9's newer module is named; unit 10 is missing, so unit 11's is never read.
    EXPECT_NE(log.find("Snapshot module version (1.1) newer than 1.0."), std::string::npos) << log;
    EXPECT_EQ(log.find("(2.0)"), std::string::npos) << log;
    rc = -1;
    // Starting at 11 proves that this module does give a message when reached, so its absence from
    // the first log means it was not read. Resetting rc keeps the earlier 0 from passing for this
    // call's result.
    EXPECT_NE(logged([&] { rc = vdrive_snapshot_read_module(s, 11); }).find("(2.0) newer than 1.0."),
              std::string::npos);
    EXPECT_EQ(rc, 0);
    snapshot_close(s);
}

class VdriveSnapshotTest : public VdriveInternalTest {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on units that are not
    // ready.
    void SetUp() override { ASSERT_TRUE(units.ready); }
    units_t units;
};

// True only for a module of version 1.0; a missing module and one of another version both give
// false. The module is closed before the versions are compared, so both results leave it closed.
bool has_module(snapshot_t *s, const char *name)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return false;
    }
    snapshot_module_close(m);
    return major == 1 && minor == 0;
}

TEST_F(VdriveSnapshotTest, MarkersForTheUnitsWithAnImage)
{
    const std::string a = tmp.file("a.d64"), b = tmp.file("b.d64");
    ASSERT_EQ(vdrive_internal_create_format_disk_image(a.c_str(), "A,01", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(vdrive_internal_create_format_disk_image(b.c_str(), "B,02", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    ASSERT_EQ(attach_disk_image(10, b.c_str()), 0);
    // Units 8 and 10 have images. Writing from 8 marks both, passing over the empty 9, while
    // writing from 9 leaves unit 8 out.
    struct {
        unsigned int first_unit;
        bool unit8;
    } cases[] = {{8, true}, {9, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first_unit);
        // Both rounds use the same path, so the second also shows that creating a snapshot drops
        // the old content: a leftover VDRIVEIMAGE8 would fail it.
        const std::string path = tmp.file("s.tsf");
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(vdrive_snapshot_write_module(s, c.first_unit), 0);
        ASSERT_EQ(snapshot_close(s), 0);
        s = snapshot_open(path.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(has_module(s, "VDRIVEIMAGE8"), c.unit8);
        EXPECT_FALSE(has_module(s, "VDRIVEIMAGE9"));
        EXPECT_TRUE(has_module(s, "VDRIVEIMAGE10"));
        EXPECT_FALSE(has_module(s, "VDRIVEIMAGE11"));
        // Read back: unit 9's module is missing, which ends the reading without an error.
        int rc = -1;
        EXPECT_EQ(logged([&] { rc = vdrive_snapshot_read_module(s, c.first_unit); }).find("newer"),
                  std::string::npos);
        EXPECT_EQ(rc, 0);
        snapshot_close(s);
    }
}

} // namespace
