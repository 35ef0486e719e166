// The virtual drive's directory: the "$" listing's exact bytes, entry lines
// with their splat and lock marks, wildcard patterns, the directory's
// extension on its track and its end, scratching, and cyclic chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;

// Google Test builds a new fixture object for every test, so each test has a temporary directory
// of its own and image names such as "a.d64" can repeat between tests. The two helpers build on
// each other: names() parses what listing() reads.
class VdriveDirTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the disk image code is set up before any
    // drive_t opens an image.
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdrive"};

    // Opens the listing on channel 0, reads it to the end and closes it, which frees channel 0 for
    // the next call. The checks are EXPECT and not ASSERT because a fatal assertion returns
    // without a value, which a function returning bytes cannot do. After a failure the bytes read
    // so far still go back to the caller.
    bytes listing(vdrive_t *vd, const std::string &name = "$")
    {
        EXPECT_EQ(open(vd, name, 0), 0);
        int st = 0;
        bytes b = read_all(vd, 0, &st);
        EXPECT_EQ(st, 0x40);
        EXPECT_EQ(vdrive_iec_close(vd, 0), 0);
        return b;
    }

    // Keeps the order of the listing, so a comparison with its result also checks the order of the
    // directory entries.
    std::vector<std::string> names(vdrive_t *vd, const std::string &name = "$")
    {
        std::vector<std::string> out;
        for (const listed_t &l : listing_entries(listing(vd, name))) {
            out.push_back(listed_name(l));
        }
        return out;
    }
};

TEST_F(VdriveDirTest, TheListingOfAnEmptyDisk)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // Words are stored low byte first: load address 0x0401, a link of 0x0101, line number 0. Then
    // come reverse on and the opening quote, 8 bytes in all.
    bytes want{0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, '"'};
    for (char c : std::string("TEST DISK       ")) {
        want.push_back(static_cast<uint8_t>(c));
    }
    for (char c : std::string("\" ID 2A")) {
        want.push_back(static_cast<uint8_t>(c));
    }
    want.push_back(0);
    // The free count takes the place of the line number: 664 is 0x0298, so 0x98 is stored before
    // 0x02.
    want.insert(want.end(), {0x01, 0x01, 664 & 0xFF, 664 >> 8});
    for (char c : std::string("BLOCKS FREE.             ")) {
        want.push_back(static_cast<uint8_t>(c));
    }
    // The first zero ends the text of the line; the other two are the empty link that ends the
    // program.
    want.insert(want.end(), {0x00, 0x00, 0x00});
    // Guards the expected bytes themselves: 8 + 16 + 7 + 1 for the header line, then 4 + 25 + 3
    // for the last one.
    ASSERT_EQ(want.size(), 64u);
    EXPECT_EQ(listing(d), want);
}

// The ID, the byte after it and the DOS type in the header line, as the
// drives' own DOS list them: shifted spaces become blanks, except one in
// the last place, which the 1541 and 1571 show as '1' (the 1581 does not).
TEST_F(VdriveDirTest, TheHeaderShowsIdAndDosTypeAsTheDriveDos)
{
    constexpr uint8_t A0 = 0xA0;
    struct {
        const char *image;
        unsigned int type;
        bytes id;            // the five bytes from the ID on
        const char *shown;
    } cases[] = {
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', A0, '2', 'A'}, "71 2A"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', A0, A0, A0}, "71  1"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', A0, 'X', A0}, "71 X1"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', A0, A0, 'X'}, "71  X"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', 'Q', A0, A0}, "71Q 1"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {A0, A0, A0, '2', 'A'}, "   2A"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {A0, A0, A0, A0, A0}, "    1"},
        {"a.d64", DISK_IMAGE_TYPE_D64, {'7', '1', A0, 0x22, 0xC1}, "71 \"\xC1"},
        {"a.d71", DISK_IMAGE_TYPE_D71, {'7', '1', A0, A0, A0}, "71  1"},
        {"a.d71", DISK_IMAGE_TYPE_D71, {'7', '1', A0, 'X', A0}, "71 X1"},
        {"a.d81", DISK_IMAGE_TYPE_D81, {'7', '1', A0, '3', 'D'}, "71 3D"},
        {"a.d81", DISK_IMAGE_TYPE_D81, {'7', '1', A0, A0, A0}, "71   "},
        {"a.d81", DISK_IMAGE_TYPE_D81, {'7', '1', A0, 'X', A0}, "71 X "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.image) + " shows " + c.shown);
        drive_t d(tmp.file(c.image), c.type);
        // The ID is changed in the drive's BAM in memory and not written to the image, so the
        // expected text appears only if the header line is built from that copy.
        std::copy(c.id.begin(), c.id.end(), d->bam + d->bam_id_offset);
        const bytes l = listing(d);
        // Must stop the test on failure, because the code below indexes up to byte 31. The name
        // ends at byte 23, the quote and blank are 24 and 25, the five shown bytes are 26 to 30.
        ASSERT_GE(l.size(), 32u);
        // Load address, link, line 0, reverse on, the quoted name, a blank.
        EXPECT_EQ(str(bytes(l.begin() + 24, l.begin() + 26)), "\" ");
        EXPECT_EQ(str(bytes(l.begin() + 26, l.begin() + 31)), c.shown);
        EXPECT_EQ(l[31], 0);
    }
}

TEST_F(VdriveDirTest, EntryLinesShowSizeNameTypeAndMarks)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // A block holds 254 data bytes after its two link bytes, so a multiple of 254 gives an exact
    // block count. The sizes 5, 20 and 120 cover one, two and three digits.
    ASSERT_EQ(save(d, "AB", pattern(5 * 254, 1)).close, 0);
    ASSERT_EQ(save(d, "SIXTEEN CHARS 16", pattern(20 * 254, 2)).close, 0);
    ASSERT_EQ(save(d, "BIG", pattern(120 * 254, 3)).close, 0);
    ASSERT_EQ(open(d, "OPEN,S,W", 2), 0);  // stays unclosed while written
    // Taken before the lock bit is set, so the same entry can be compared with and without its
    // "<".
    bytes l0 = listing(d);
    // A locked file: the lock bit set in its entry.
    vdrive_dir_find_first_slot(d, reinterpret_cast<const uint8_t *>("AB"), 2, 0);
    // The search leaves the block of the match in dir_buffer and its index in slot; the next two
    // statements change and write back that very entry.
    ASSERT_NE(vdrive_dir_find_next_slot(d), nullptr);
    // Entries are 32 bytes long with the type byte at offset 2, so slot 1 would have its type at
    // byte 34.
    d->dir_buffer[32 * d->slot + 2] |= CBMDOS_FT_LOCKED;
    ASSERT_EQ(vdrive_dir_write_buffer(d), 0);

    const std::vector<listed_t> lines = listing_entries(listing(d));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].blocks, 5u);
    // The padding that brings a name to 16 characters follows the closing quote. "AB" needs 14
    // blanks. "BIG" needs 13, and the 14th is the empty column where an unclosed file shows "*".
    const std::string b14(14, ' ');
    EXPECT_EQ(lines[0].text, "   \"AB\"" + b14 + " PRG< ");
    EXPECT_EQ(listing_entries(l0)[0].text, "   \"AB\"" + b14 + " PRG  ");
    EXPECT_EQ(lines[1].blocks, 20u);
    EXPECT_EQ(lines[1].text, "  \"SIXTEEN CHARS 16\" PRG   ");
    EXPECT_EQ(lines[2].blocks, 120u);
    EXPECT_EQ(lines[2].text, " \"BIG\"" + b14 + "PRG    ");
    EXPECT_EQ(lines[3].blocks, 0u);
    EXPECT_EQ(lines[3].text, "   \"OPEN\"" + std::string(12, ' ') + "*SEQ  ");
    // Fewer digits mean more blanks in front and fewer behind, so the width stays the same: 3 and
    // 2 around a one-digit count, 1 and 4 around a three-digit one, with the lock column counted
    // among those behind.
    for (const listed_t &l : lines) {
        EXPECT_EQ(l.text.size(), 27u);
    }
    vdrive_iec_close(d, 2);
}

TEST_F(VdriveDirTest, WildcardsSelectNames)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    for (const char *n : {"ABC", "ABD", "A", "AXC", "B", "ABCD"}) {
        ASSERT_EQ(save(d, n, {1, 2, 3}).close, 0) << n;
    }
    ASSERT_EQ(save(d, "SEQFILE,S,W", {4}, 2).close, 0);
    struct {
        const char *name;
        std::vector<std::string> want;
    } cases[] = {
        {"$", {"ABC", "ABD", "A", "AXC", "B", "ABCD", "SEQFILE"}},
        {"$A*", {"ABC", "ABD", "A", "AXC", "ABCD"}},
        {"$0:A?C", {"ABC", "AXC"}},
        {"$:ABC", {"ABC"}},
        {"$*,S", {"SEQFILE"}},
        {"$?", {"A", "B"}},
        {"$NONE", {}},
    };
    // "$A*" also finds "A", so "*" may stand for nothing, while "$?" finds just the one-character
    // names, so "?" needs exactly one character.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(d, c.name), c.want);
    }
    // Loading by pattern takes the first match.
    EXPECT_EQ(load(d, "AB*"), (bytes{1, 2, 3}));
    EXPECT_EQ(load(d, "?XC"), (bytes{1, 2, 3}));
}

TEST_F(VdriveDirTest, TheDirectoryGrowsOnItsTrackUntilItIsFull)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    uint8_t sector[256];
    // 144 is 18 directory blocks times 8 entries. Each file is one byte long and costs one data
    // block, so the directory fills up long before the disk does.
    for (int i = 0; i < 144; i++) {
        ASSERT_EQ(save(d, "F" + std::to_string(i), {static_cast<uint8_t>(i)}).close, 0) << i;
        if (i == 8) {
            // The 9th entry opened the second directory block: 18/1 + 3.
            ASSERT_EQ(diskimage_read_sector(d.image->image, sector, 18, 1), 0);
            EXPECT_EQ(sector[0], 18);
            EXPECT_EQ(sector[1], 4);
            ASSERT_EQ(diskimage_read_sector(d.image->image, sector, 18, 4), 0);
            EXPECT_EQ(sector[0], 0);
            EXPECT_EQ(sector[1], 0xFF);
            EXPECT_EQ(sector[2], 0x82);
        }
    }
    // The directory blocks taken on track 18 do not lower this count; just the 144 file blocks do.
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 144);
    // Track 18's 19 sectors: the header and 18 directory blocks of 8 entries.
    EXPECT_EQ(d->bam[4 * 18], 0);
    // 520 data blocks are still free here; the open fails because there is no room for another
    // entry.
    EXPECT_EQ(save(d, "F144", {1}).open, 2);
    EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");
    EXPECT_EQ(listing_entries(listing(d)).size(), 144u);
    // Entry 143 is 17 * 8 + 7, the last slot of the last directory block, so this search has to
    // walk the whole chain.
    EXPECT_EQ(load(d, "F143"), bytes{143});
}

TEST_F(VdriveDirTest, ScratchFreesTheBlocksAndTheEntry)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "KEEP", pattern(1000, 1)).close, 0);
    const int free_before = vdrive_bam_free_block_count(d);
    ASSERT_EQ(save(d, "GONE", pattern(3000, 2)).close, 0);
    vdrive_dir_find_first_slot(d, reinterpret_cast<const uint8_t *>("GONE"), 4, 0);
    const uint8_t *e = vdrive_dir_find_next_slot(d);
    ASSERT_NE(e, nullptr);
    vdrive_dir_remove_slot(d, e);
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before);
    EXPECT_EQ(names(d), std::vector<std::string>{"KEEP"});
    // The BAM reached the disk.
    ASSERT_EQ(vdrive_bam_read_bam(d), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before);
    // Its slot is reused by the next file.
    ASSERT_EQ(save(d, "NEW", {7}).close, 0);
    EXPECT_EQ(names(d), (std::vector<std::string>{"KEEP", "NEW"}));
}

TEST_F(VdriveDirTest, ACyclicDirectoryIsListedOnce)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // Ten entries put eight in 18/1 and two in 18/4, which leaves six free slots for the end of
    // the test.
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(save(d, "F" + std::to_string(i), {1}).close, 0);
    }
    struct {
        const char *what;
        uint8_t track, sector;  // the link of the last directory block 18/4
    } cases[] = {
        {"back to the first block", 18, 1},
        {"to itself", 18, 4},
        {"outside the disk", 99, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t sector[256];
        // Just the two link bytes are replaced; the entries in the block stay, so the count of 10
        // holds for every case.
        ASSERT_EQ(diskimage_read_sector(d.image->image, sector, 18, 4), 0);
        sector[0] = c.track;
        sector[1] = c.sector;
        ASSERT_EQ(diskimage_write_sector(d.image->image, sector, 18, 4), 0);
        EXPECT_EQ(listing_entries(listing(d)).size(), 10u);
        // A name that does not exist forces the search through the whole chain, so this would not
        // return if a circle were followed for ever.
        EXPECT_EQ(load(d, "NOT THERE"), bytes{});
        EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");
    }
    // A directory that runs in a circle fills its free slots but is never extended.
    uint8_t sector[256];
    ASSERT_EQ(diskimage_read_sector(d.image->image, sector, 18, 4), 0);
    sector[0] = 18;
    sector[1] = 4;
    ASSERT_EQ(diskimage_write_sector(d.image->image, sector, 18, 4), 0);
    // These six files take the free slots of 18/4, for 16 entries in all. The next one would need
    // a new block, and a chain without an end has no place to link it.
    for (int i = 10; i < 16; i++) {
        ASSERT_EQ(save(d, "G" + std::to_string(i), {1}).close, 0) << i;
    }
    EXPECT_EQ(save(d, "G16", {1}).open, 2);
    EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");
    EXPECT_EQ(listing_entries(listing(d)).size(), 16u);
}

TEST_F(VdriveDirTest, A1581DirectoryGrowsSectorBySector)
{
    drive_t d(tmp.file("a.d81"), DISK_IMAGE_TYPE_D81);
    for (int i = 0; i < 9; i++) {
        ASSERT_EQ(save(d, "F" + std::to_string(i), {1}).close, 0);
    }
    uint8_t sector[256];
    // The 1581's directory starts at 40/3, and its second block is the very next sector, where the
    // 1541 skips ahead by three.
    ASSERT_EQ(diskimage_read_sector(d.image->image, sector, 40, 3), 0);
    EXPECT_EQ(sector[0], 40);
    EXPECT_EQ(sector[1], 4);
    // The file blocks went next to the directory track.
    uint8_t e[32];
    vdrive_dir_find_first_slot(d, reinterpret_cast<const uint8_t *>("F0"), 2, 0);
    // Bytes 3 and 4 of an entry are the track and sector of the file's first block.
    memcpy(e, vdrive_dir_find_next_slot(d), 32);
    EXPECT_EQ(e[3], 39);
    EXPECT_EQ(e[4], 0);
}

TEST_F(VdriveDirTest, AListingTooLongForItsBufferFails)
{
    drive_t d(tmp.file("a.d81"), DISK_IMAGE_TYPE_D81);
    // A directory chain of 40 full sectors, 40/3 then 41/1-41/19 and
    // 42/0-42/19: 320 entries, more than the 10,240-byte listing holds.
    uint8_t sector[256] = {};
    // Block 0 goes to 40/3 and block i to track 41 + i / 20, sector i % 20. Each links to the
    // place of block i + 1: block 19 at 41/19 links to 42/0. Block 39 ends the chain with 0 and
    // 0xFF.
    for (int i = 0; i < 40; i++) {
        const unsigned int t = 41 + static_cast<unsigned int>(i) / 20;
        const unsigned int s = static_cast<unsigned int>(i) % 20;
        memset(sector, 0, sizeof sector);
        sector[0] = i == 39 ? 0 : static_cast<uint8_t>(41 + (i + 1) / 20);
        sector[1] = i == 39 ? 0xFF : static_cast<uint8_t>((i + 1) % 20);
        // Entry 0 shares its first two bytes with the block's link, so the loop writes from offset
        // 2 on. The name is filled with shifted spaces first and then gets its one letter.
        for (int k = 0; k < 8; k++) {
            uint8_t *entry = sector + 32 * k;
            entry[2] = 0x82;
            memset(entry + 5, 0xA0, 16);
            entry[5] = 'X';
        }
        ASSERT_EQ(diskimage_write_sector(d.image->image, sector, i == 0 ? 40 : t, i == 0 ? 3 : s), 0);
    }
    // Reads away the pending power-on message, which would otherwise hide the error of the open
    // below.
    error_text(d);
    // A listed entry takes 32 bytes: link, block count, 27 characters and a zero. 320 of them fill
    // 10,240 bytes exactly, which leaves no room for the header and the last line.
    EXPECT_EQ(open(d, "$", 0), 2);
    EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");
    // The failed open must give channel 0 back, or the open below would be refused.
    EXPECT_EQ(d->channels[0].mode, BUFFER_NOT_IN_USE);
    // A pattern that matches fewer lists fine.
    EXPECT_EQ(open(d, "$Y*", 0), 0);
    vdrive_iec_close(d, 0);
}

TEST_F(VdriveDirTest, EachDriveKeepsItsOwnEntryCopy)
{
    drive_t a(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    drive_t b(tmp.file("b.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(a, "ON A", {1}).close, 0);
    ASSERT_EQ(save(b, "ON B", {1}).close, 0);
    vdrive_dir_find_first_slot(a, reinterpret_cast<const uint8_t *>("*"), 1, 0);
    const uint8_t *ea = vdrive_dir_find_next_slot(a);
    vdrive_dir_find_first_slot(b, reinterpret_cast<const uint8_t *>("*"), 1, 0);
    // Both searches run before either result is looked at. If the drives shared one entry copy, ea
    // would now show "ON B".
    const uint8_t *eb = vdrive_dir_find_next_slot(b);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(memcmp(ea + 5, "ON A", 4), 0);
    EXPECT_EQ(memcmp(eb + 5, "ON B", 4), 0);
}

} // namespace
