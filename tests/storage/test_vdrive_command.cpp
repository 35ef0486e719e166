// The virtual drive's command channel: format, validate (unclosed and
// cross-linked files), block allocation and direct block access on "#"
// buffers, user commands, memory read, scratch, rename, copy, initialise,
// and the commands' texts on the error channel.
#include <gtest/gtest.h>

#include <string>

#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;

class VdriveCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdcmd"};
};

int cmd(vdrive_t *vd, const std::string &text)
{
    return vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(text.data()),
                                  static_cast<unsigned int>(text.size()));
}

// The text on the error channel after a command.
std::string run(vdrive_t *vd, const std::string &text)
{
    cmd(vd, text);
    return error_text(vd);
}

// Where a file's entry lives: its directory sector and slot.
bool locate(vdrive_t *vd, const std::string &name, unsigned int *track, unsigned int *sector, int *slot)
{
    vdrive_dir_find_first_slot(vd, reinterpret_cast<const uint8_t *>(name.data()), static_cast<int>(name.size()), 0);
    if (vdrive_dir_find_next_slot(vd) == nullptr) {
        return false;
    }
    *track = static_cast<unsigned int>(vd->dir_buffer_track);
    *sector = static_cast<unsigned int>(vd->dir_buffer_sector);
    *slot = vd->slot;
    return true;
}

// Changes a file's entry on the disk.
void patch_entry(vdrive_t *vd, const std::string &name, int offset, uint8_t value)
{
    unsigned int t, s;
    int slot;
    ASSERT_TRUE(locate(vd, name, &t, &s, &slot));
    uint8_t buf[256];
    ASSERT_EQ(diskimage_read_sector(vd->image, buf, t, s), 0);
    buf[32 * slot + offset] = value;
    ASSERT_EQ(diskimage_write_sector(vd->image, buf, t, s), 0);
}

bool exists(vdrive_t *vd, const std::string &name)
{
    unsigned int t, s;
    int slot;
    return locate(vd, name, &t, &s, &slot);
}

TEST_F(VdriveCommandTest, FormatGivesAnEmptyDiskWithNameAndId)
{
    const std::string path = tmp.file("n.d64");
    ASSERT_EQ(diskimage_fsimage_create(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
    drive_t d(path, DISK_IMAGE_TYPE_D64, false);
    EXPECT_EQ(cmd(d, "N:GAMES,01"), 0);
    EXPECT_EQ(error_text(d), "00, OK,00,00\r");
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->bam + d->bam_name_offset), 5), "GAMES");
    EXPECT_EQ(d->bam[d->bam_name_offset + 5], 0xA0);
    EXPECT_EQ(d->bam[d->bam_id_offset], '0');
    EXPECT_EQ(d->bam[d->bam_id_offset + 1], '1');
    // The directory is empty and the disk takes files.
    EXPECT_EQ(save(d, "F", pattern(600, 1)).close, 0);
    EXPECT_EQ(load(d, "F"), pattern(600, 1));

    // A name without an ID: two blanks; a bare "," names the disk " ".
    EXPECT_EQ(cmd(d, "N:X"), 0);
    EXPECT_FALSE(exists(d, "F"));
    EXPECT_EQ(d->bam[d->bam_id_offset], ' ');
    EXPECT_EQ(d->bam[d->bam_id_offset + 1], ' ');
    EXPECT_EQ(cmd(d, "N:,7"), 0);
    EXPECT_EQ(d->bam[d->bam_name_offset], ' ');
    EXPECT_EQ(d->bam[d->bam_id_offset], '7');
    EXPECT_EQ(d->bam[d->bam_id_offset + 1], ' ');
    EXPECT_EQ(cmd(d, "N:"), 30);
    EXPECT_EQ(cmd(d, "N"), 30);
}

// A real N: on a blank image of each format leaves the free count its DOS
// shows on a new disk: all blocks but the directory track (and the 1571's
// second BAM track, the 8050's and 8250's BAM blocks on track 38).
TEST_F(VdriveCommandTest, FormatOfEachFormatKeepsItsSystemBlocks)
{
    struct {
        const char *file;
        unsigned int type;
        int free;
    } cases[] = {
        {"a.d64", DISK_IMAGE_TYPE_D64, 664}, {"a.d67", DISK_IMAGE_TYPE_D67, 670},
        {"a.d71", DISK_IMAGE_TYPE_D71, 1328}, {"a.d81", DISK_IMAGE_TYPE_D81, 3160},
        {"a.d80", DISK_IMAGE_TYPE_D80, 2052}, {"a.d82", DISK_IMAGE_TYPE_D82, 4133},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = tmp.file(c.file);
        ASSERT_EQ(diskimage_fsimage_create(path.c_str(), c.type), 0);
        drive_t d(path, c.type, false);
        EXPECT_EQ(cmd(d, "N:DISK,AB"), 0);
        EXPECT_EQ(vdrive_bam_free_block_count(d), c.free);
    }
}

TEST_F(VdriveCommandTest, ReadOnlyImageRefusesChangingCommands)
{
    const std::string path = tmp.file("ro.d64");
    {
        drive_t d(path, DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(save(d, "A", pattern(10, 1)).close, 0);
    }
    const bytes image = storage_test::read_file(path);
    drive_t ro(path, DISK_IMAGE_TYPE_D64, false, 1);
    uint8_t bam[VDRIVE_BAM_SIZE];
    memcpy(bam, ro->bam, sizeof bam);
    const int free_blocks = vdrive_bam_free_block_count(ro);
    for (const char *c : {"N:X,YY", "S:A", "R:B=A", "V", "B-A 0 1 0", "B-F 0 18 0", "C:COPY=A"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(run(ro, c), "26, WRITE PROTECT ON,00,00\r");
        // Nothing changes, not even the BAM in memory.
        EXPECT_EQ(memcmp(bam, ro->bam, sizeof bam), 0);
        EXPECT_EQ(vdrive_bam_free_block_count(ro), free_blocks);
    }
    EXPECT_TRUE(exists(ro, "A"));
    EXPECT_FALSE(exists(ro, "COPY"));
    EXPECT_EQ(storage_test::read_file(path), image);
}

TEST_F(VdriveCommandTest, ValidateRemovesAnUnclosedFileAndKeepsTheRest)
{
    drive_t d(tmp.file("v.d64"), DISK_IMAGE_TYPE_D64);
    const int empty = vdrive_bam_free_block_count(d);
    ASSERT_EQ(save(d, "KEEP", pattern(1000, 2)).close, 0);
    const int kept = vdrive_bam_free_block_count(d);
    ASSERT_EQ(save(d, "OPEN", pattern(2000, 3)).close, 0);
    patch_entry(d, "OPEN", 2, 0x82 & ~0x80);
    ASSERT_EQ(kept, empty - 4);
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_FALSE(exists(d, "OPEN"));
    EXPECT_EQ(vdrive_bam_free_block_count(d), kept);
    EXPECT_EQ(load(d, "KEEP"), pattern(1000, 2));
    // The BAM on the disk says the same.
    EXPECT_EQ(cmd(d, "I"), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), kept);
}

TEST_F(VdriveCommandTest, ValidateOfACrossLinkedFileRestoresTheBam)
{
    drive_t d(tmp.file("x.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "A", pattern(600, 2)).close, 0);
    ASSERT_EQ(save(d, "B", pattern(600, 3)).close, 0);
    unsigned int t, s;
    int slot;
    ASSERT_TRUE(locate(d, "A", &t, &s, &slot));
    const uint8_t a_track = d->dir_buffer[32 * slot + 3], a_sector = d->dir_buffer[32 * slot + 4];
    patch_entry(d, "B", 3, a_track);
    patch_entry(d, "B", 4, a_sector);
    // The BAM as it stood, with B's own blocks still marked taken.
    uint8_t before[VDRIVE_BAM_SIZE];
    memcpy(before, d->bam, sizeof before);
    EXPECT_EQ(cmd(d, "V"), 65);
    EXPECT_EQ(error_text(d).substr(0, 3), "65,");
    EXPECT_EQ(memcmp(before, d->bam, sizeof before), 0);
}

TEST_F(VdriveCommandTest, BlockAllocateAndFree)
{
    drive_t d(tmp.file("b.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(run(d, "B-A 0 1 0"), "00, OK,00,00\r");
    EXPECT_FALSE(vdrive_bam_is_sector_free(d->image_format, d->bam, 1, 0));
    // A taken block: 65 names the next free one above it, which stays free.
    EXPECT_EQ(cmd(d, "B-A 0 1 0"), 65);
    const std::string next = error_text(d);
    ASSERT_EQ(next.substr(0, 17), "65,NO BLOCK,01,01");
    EXPECT_TRUE(vdrive_bam_is_sector_free(d->image_format, d->bam, 1, 1));
    // The directory track is searched too; past the last block there is none.
    EXPECT_EQ(run(d, "B-A 0 18 0"), "65,NO BLOCK,18,02\r");
    ASSERT_EQ(cmd(d, "B-A 0 35 16"), 0);
    EXPECT_EQ(run(d, "B-A 0 35 16"), "65,NO BLOCK,00,00\r");
    EXPECT_EQ(cmd(d, "B-F:0,1,0"), 0);
    EXPECT_TRUE(vdrive_bam_is_sector_free(d->image_format, d->bam, 1, 0));

    // Blocks outside the disk touch nothing.
    uint8_t before[VDRIVE_BAM_SIZE];
    memcpy(before, d->bam, sizeof before);
    for (const char *c : {"B-A 0 36 0", "B-A 0 1 21", "B-F 0 0 0", "B-F 0 99 3", "B-A 0 1 99999"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cmd(d, c), 66);
    }
    // 66 names the block asked for.
    EXPECT_EQ(run(d, "B-A 0 36 0"), "66,ILLEGAL TRACK OR SECTOR,36,00\r");
    EXPECT_EQ(memcmp(before, d->bam, sizeof before), 0);
    EXPECT_EQ(cmd(d, "B-A 0 1 0 5X"), 30);
    EXPECT_EQ(cmd(d, "B-A 0 1 X"), 30);
    // The allocation reached the disk.
    EXPECT_EQ(cmd(d, "B-A 0 2 0"), 0);
    EXPECT_EQ(cmd(d, "I"), 0);
    EXPECT_FALSE(vdrive_bam_is_sector_free(d->image_format, d->bam, 2, 0));
}

TEST_F(VdriveCommandTest, BlockReadWriteOnADirectAccessBuffer)
{
    drive_t d(tmp.file("rw.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, "#", 5), 0);
    // B-W: byte 0 becomes the position - 1.
    ASSERT_EQ(cmd(d, "B-P 5 1"), 0);
    for (uint8_t b : {10, 20, 30}) {
        ASSERT_EQ(vdrive_iec_write(d, b, 5), 0);
    }
    EXPECT_EQ(cmd(d, "B-W 5 0 1 0"), 0);
    uint8_t block[256];
    ASSERT_EQ(diskimage_read_sector(d->image, block, 1, 0), 0);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 10);
    EXPECT_EQ(block[3], 30);
    // B-R: the block's first byte bounds what is read.
    EXPECT_EQ(cmd(d, "B-R 5 0 1 0"), 0);
    int st = 0;
    EXPECT_EQ(read_all(d, 5, &st), (bytes{10, 20, 30}));
    EXPECT_EQ(st, 0x40);
    // From a position past that byte the bytes run on round the block's end up to it.
    EXPECT_EQ(cmd(d, "B-P 5 255"), 0);
    EXPECT_EQ(read_all(d, 5, &st), (bytes{block[255], 3, 10, 20, 30}));
    EXPECT_EQ(st, 0x40);

    // U2 writes the buffer unchanged, U1 reads it all from position 0.
    block[0] = 0xEE;
    for (int i = 1; i < 256; i++) {
        block[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(diskimage_write_sector(d->image, block, 2, 3), 0);
    EXPECT_EQ(cmd(d, "U1:5 0 2 3"), 0);
    EXPECT_EQ(cmd(d, "U2 5 0 3 4"), 0);
    uint8_t copy[256];
    ASSERT_EQ(diskimage_read_sector(d->image, copy, 3, 4), 0);
    EXPECT_EQ(memcmp(block, copy, 256), 0);
    uint8_t b = 0;
    EXPECT_EQ(vdrive_iec_read(d, &b, 5), 0);
    EXPECT_EQ(b, 0xEE);
    // After a B-R, whose block ended early, U1 gives the whole block again.
    EXPECT_EQ(cmd(d, "B-R 5 0 1 0"), 0);
    EXPECT_EQ(cmd(d, "U1 5 0 2 3"), 0);
    EXPECT_EQ(read_all(d, 5, &st), bytes(block, block + 256));
    EXPECT_EQ(st, 0x40);

    // B-P takes the position modulo 256.
    EXPECT_EQ(cmd(d, "B-P 5 300"), 0);
    vdrive_iec_read(d, &b, 5);
    EXPECT_EQ(b, 44);

    // Channels that are not "#" buffers, or beyond 15.
    ASSERT_EQ(save(d, "F", pattern(5, 1)).close, 0);
    ASSERT_EQ(open(d, "F", 3), 0);
    for (const char *c : {"B-P 3 1", "B-R 3 0 1 0", "U1 16 0 1 0", "B-W 21 0 1 0", "B-P 260 0", "U2 7 0 1 0"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cmd(d, c), 70);
    }
    // Bad parameters are logged and ignored; a block off the disk cannot be read.
    EXPECT_EQ(cmd(d, "B-R"), 0);
    EXPECT_EQ(cmd(d, "U1 5 0 1 0 7X"), 0);
    for (const char *c : {"B-R 5 0 40 0", "U1 5 0 1 21", "U2 5 0 36 0", "B-W 5 0 0 0"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cmd(d, c), 66);
    }
}

TEST_F(VdriveCommandTest, UserAndUnknownCommands)
{
    drive_t d(tmp.file("u.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "F", pattern(5, 1)).close, 0);
    ASSERT_EQ(open(d, "F", 3), 0);
    EXPECT_EQ(run(d, "UJ"), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    EXPECT_EQ(d->channels[3].mode, BUFFER_NOT_IN_USE);
    EXPECT_EQ(d->channels[15].mode, BUFFER_COMMAND_CHANNEL);
    struct {
        std::string text;
        int code;
    } cases[] = {
        {"U:", 73}, {"UI", 73}, {"U9", 73}, {"UI+", 0}, {"U9-", 0}, {"U0", 0}, {"UX", 74}, {"U", 74},
        {"XYZ", 31}, {"B-Q 1", 31}, {"M-W", 30}, {"M-E", 30}, {"\r", 31}, {std::string(127, 'U') + "\r", 74}, {std::string(128, 'U') + "\r", 32},
        {std::string(129, 'I'), 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cmd(d, c.text), c.code);
        EXPECT_EQ(std::stoi(error_text(d).substr(0, 2)), c.code);
    }
    EXPECT_EQ(cmd(d, ""), 0);
}

TEST_F(VdriveCommandTest, MemoryReadGivesRomDefaultAboveRamZerosBelow)
{
    drive_t d(tmp.file("m.d64"), DISK_IMAGE_TYPE_D64);
    // This build has no drive ROM loaded: the reader fails and gives 0x55.
    // The bytes end with a carriage return.
    EXPECT_EQ(cmd(d, std::string("M-R\x00\xC0\x03", 6)), 4);
    EXPECT_EQ(error_text(d), std::string("\x55\x55\x55\r"));
    EXPECT_EQ(cmd(d, std::string("M-R\xFE\x7F\x02", 6)), 4);
    EXPECT_EQ(error_text(d), std::string("\x00\x00\r", 3));
    EXPECT_EQ(run(d, std::string("M-R\x00\x80\x02\r", 7)), std::string("\x55\x55\r"));
}

// How many bytes M-R gives, as the 1541's DOS counts them: one without a
// count byte, 256 for a count of 0, never past the end of the address's page.
TEST_F(VdriveCommandTest, MemoryReadCountsBytesAsTheDriveDos)
{
    drive_t d(tmp.file("m.d64"), DISK_IMAGE_TYPE_D64);
    const struct {
        std::string text;
        size_t bytes;
    } cases[] = {
        {std::string("M-R\x00\x01", 5), 1},        {std::string("M-R\x00\x01\r", 6), 1},
        {std::string("M-R\x00\x01\x00", 6), 256}, {std::string("M-R\x00\x01\x01\r", 7), 1},
        {std::string("M-R\x00\x01\x81", 6), 129}, {std::string("M-R\x00\x01\xFF", 6), 255},
        {std::string("M-R\x00\x01\r\r", 7), 13},  {std::string("M-R\xF0\x01\x20", 6), 16},
        {std::string("M-R\xF0\x01\x00", 6), 16},  {std::string("M-R\xFF\x01\x02", 6), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(cmd(d, c.text), 4);
        EXPECT_EQ(error_text(d), std::string(c.bytes, '\0') + "\r");
    }
}

TEST_F(VdriveCommandTest, ScratchCountsFilesInTheTrackField)
{
    drive_t d(tmp.file("s.d64"), DISK_IMAGE_TYPE_D64);
    const int empty = vdrive_bam_free_block_count(d);
    for (const char *n : {"A1", "A2", "A3"}) {
        ASSERT_EQ(save(d, n, pattern(700, 1)).close, 0);
    }
    ASSERT_EQ(save(d, "B", pattern(10, 1)).close, 0);
    EXPECT_EQ(run(d, "S:A*"), "01, FILES SCRATCHED,03,00\r");
    EXPECT_FALSE(exists(d, "A2"));
    EXPECT_TRUE(exists(d, "B"));
    EXPECT_EQ(vdrive_bam_free_block_count(d), empty - 1);
    EXPECT_EQ(run(d, "S0:B"), "01, FILES SCRATCHED,01,00\r");
    // A name that matches nothing is no error: the count is 0.
    EXPECT_EQ(run(d, "S:B"), "01, FILES SCRATCHED,00,00\r");
    EXPECT_EQ(vdrive_bam_free_block_count(d), empty);
    EXPECT_EQ(cmd(d, "S:"), 34);
}

TEST_F(VdriveCommandTest, ScratchPassesOverLockedFiles)
{
    drive_t d(tmp.file("sl.d64"), DISK_IMAGE_TYPE_D64);
    const int empty = vdrive_bam_free_block_count(d);
    for (const char *n : {"A1", "A2", "A3", "A4"}) {
        ASSERT_EQ(save(d, n, pattern(300, 2)).close, 0);
    }
    patch_entry(d, "A1", 2, 0xC2);
    patch_entry(d, "A3", 2, 0xC2);
    EXPECT_EQ(run(d, "S:A*,A3"), "01, FILES SCRATCHED,02,00\r");
    EXPECT_FALSE(exists(d, "A2"));
    EXPECT_FALSE(exists(d, "A4"));
    EXPECT_EQ(load(d, "A1"), pattern(300, 2));
    EXPECT_EQ(load(d, "A3"), pattern(300, 2));
    EXPECT_EQ(vdrive_bam_free_block_count(d), empty - 4);
    EXPECT_EQ(run(d, "S:A3=P"), "01, FILES SCRATCHED,00,00\r");
    EXPECT_EQ(load(d, "A3"), pattern(300, 2));

    // Of two entries with one name, the locked first one stays and the
    // other goes with its own blocks.
    ASSERT_EQ(save(d, "B", pattern(10, 3)).close, 0);
    ASSERT_EQ(save(d, "C", pattern(600, 4)).close, 0);
    patch_entry(d, "B", 2, 0xC2);
    patch_entry(d, "C", 5, 'B');
    EXPECT_EQ(run(d, "S:B"), "01, FILES SCRATCHED,01,00\r");
    EXPECT_EQ(load(d, "B"), pattern(10, 3));
    EXPECT_EQ(vdrive_bam_free_block_count(d), empty - 5);
    EXPECT_EQ(run(d, "S:B"), "01, FILES SCRATCHED,00,00\r");
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), empty - 5);
}

TEST_F(VdriveCommandTest, ScratchStopsWhenTheEntryCannotBeRemoved)
{
    const std::string path = tmp.file("sro.d64");
    {
        drive_t d(path, DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(save(d, "A", pattern(10, 1)).close, 0);
    }
    // The file is open read-only but the drive takes it as writable: every
    // sector write fails, so the entry stays and is found again each time.
    drive_t d(path, DISK_IMAGE_TYPE_D64, false, 1);
    d->image->read_only = 0;
    EXPECT_EQ(run(d, "S:A"), "25, WRITE ERROR,18,01\r");
    EXPECT_TRUE(exists(d, "A"));
    EXPECT_FALSE(vdrive_bam_is_sector_free(d->image_format, d->bam, 17, 0));
}

TEST_F(VdriveCommandTest, Rename)
{
    drive_t d(tmp.file("r.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "OLD", pattern(300, 4)).close, 0);
    ASSERT_EQ(save(d, "OTHER", pattern(3, 4)).close, 0);
    EXPECT_EQ(cmd(d, "R:NEW=OLD"), 0);
    EXPECT_FALSE(exists(d, "OLD"));
    EXPECT_EQ(load(d, "NEW"), pattern(300, 4));
    EXPECT_EQ(cmd(d, "R:OTHER=NEW"), 63);
    EXPECT_EQ(cmd(d, "R:X=MISSING"), 62);
    EXPECT_EQ(cmd(d, "R:NEW"), 30);
    EXPECT_EQ(cmd(d, "RNEW=OLD"), 30);
    // A type on the new name changes the type; the file stays closed.
    EXPECT_EQ(cmd(d, "R0:DATA,S=NEW"), 0);
    unsigned int t, s;
    int slot;
    ASSERT_TRUE(locate(d, "DATA", &t, &s, &slot));
    EXPECT_EQ(d->dir_buffer[32 * slot + 2], 0x81);
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_EQ(load(d, "DATA"), pattern(300, 4));
}

TEST_F(VdriveCommandTest, CopyConcatenatesSourcesAndScratchesAFailedCopy)
{
    drive_t d(tmp.file("c.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "A", pattern(300, 5)).close, 0);
    ASSERT_EQ(save(d, "B", pattern(400, 6)).close, 0);
    EXPECT_EQ(cmd(d, "C:AB=0:A,B"), 0);
    bytes both = pattern(300, 5);
    const bytes b = pattern(400, 6);
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(load(d, "AB"), both);
    EXPECT_EQ(cmd(d, "C0:ONE=A"), 0);
    EXPECT_EQ(load(d, "ONE"), pattern(300, 5));

    const int free_before = vdrive_bam_free_block_count(d);
    EXPECT_EQ(cmd(d, "C:X=A,MISSING"), 62);
    EXPECT_FALSE(exists(d, "X"));
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before);
    EXPECT_EQ(cmd(d, "C:A=B"), 63);
    EXPECT_EQ(load(d, "A"), pattern(300, 5));
    EXPECT_EQ(cmd(d, "C:Y"), 30);
    EXPECT_EQ(cmd(d, "CY=A"), 30);
}

TEST_F(VdriveCommandTest, CopyThatFillsTheDiskIsScratched)
{
    drive_t d(tmp.file("full.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "BIG", pattern(400 * 254, 7)).close, 0);
    const int free_before = vdrive_bam_free_block_count(d);
    EXPECT_EQ(cmd(d, "C:COPY=BIG"), 72);
    EXPECT_FALSE(exists(d, "COPY"));
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before);
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before);
}

TEST_F(VdriveCommandTest, InitialiseClosesChannelsAndRereadsTheBam)
{
    drive_t d(tmp.file("i.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "F", pattern(5, 1)).close, 0);
    ASSERT_EQ(open(d, "F", 3), 0);
    const int free_count = vdrive_bam_free_block_count(d);
    vdrive_bam_allocate_sector(d->image_format, d->bam, 1, 0);
    EXPECT_EQ(cmd(d, "I"), 0);
    EXPECT_EQ(d->channels[3].mode, BUFFER_NOT_IN_USE);
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_count);

    // Without a disk the disk commands are not ready.
    vdrive_detach_image(d->image, 8, d);
    for (const char *c : {"I", "V", "N:A,B", "S:F", "B-A 0 1 0"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cmd(d, c), 74);
    }
    EXPECT_EQ(cmd(d, "UJ"), 73);
}

} // namespace
