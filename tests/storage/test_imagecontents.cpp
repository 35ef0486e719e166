// Directory listings of disk and tape images read without attaching them:
// a fresh disk, a disk the cc1541 tool wrote, a directory chain that links
// back on itself, the type text of each entry kind, the listing lines, and
// the file lists of T64 and TAP tapes (an entry ending below its start has
// no blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/lib.h"
#include "storage/imagecontents.h"
#include "storage_test.h"
#include "tape_test.h"
#include "vdrive_test.h"

namespace {

using namespace storage_test;
using namespace tape_test;

// GoogleTest builds a new fixture object for each test, so each test gets its own temp_dir member
// and can reuse file names such as disk.d64.
class ImageContents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"contents"};

    // A formatted D64 whose directory blocks the callback may rewrite.
    std::string disk(void (*fill)(vdrive_t *) = nullptr)
    {
        // The path is fixed, so a second call within one test works on the same file; copy or
        // finish with the first image before asking for another.
        const std::string p = tmp.file("disk.d64");
        vdrive_test::drive_t d(p, DISK_IMAGE_TYPE_D64);
        // ASSERT_EQ cannot be used here because it returns without a value and this helper returns
        // a string; after a failed attach the test is marked failed but carries on.
        EXPECT_EQ(d.attach_rc, 0);
        if (fill != nullptr) {
            fill(d);
        }
        return p;
    }
};

// Takes ownership of s: the text is copied before lib_free releases it. A null result becomes
// "(null)", so a comparison fails readably instead of crashing.
std::string text(char *s)
{
    std::string out = s != nullptr ? s : "(null)";
    lib_free(s);
    return out;
}

// Copies up to the first zero byte, so the field must be terminated; 0xA0 padding is kept.
std::string name_of(const uint8_t *name)
{
    return std::string(reinterpret_cast<const char *>(name));
}

// Fills one 32-byte directory slot. Bytes 0 and 1 are left alone because in a block's first slot
// they hold the link to the next block. The name must not exceed 16 characters, or it runs past
// its field.
void put_entry(uint8_t *entry, uint8_t type, const char *name, unsigned int blocks)
{
    entry[2] = type;
    entry[3] = 17;
    memset(entry + 5, 0xA0, 16);
    memcpy(entry + 5, name, strlen(name));
    // The block count is stored low byte first: 300 becomes 0x2C, 0x01.
    entry[30] = static_cast<uint8_t>(blocks);
    entry[31] = static_cast<uint8_t>(blocks >> 8);
}

TEST_F(ImageContents, FreshDiskHasNoFilesAndAllBlocksFree)
{
    image_contents_t *c = imagecontents_disk_read(disk().c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->file_list, nullptr);
    // A 35-track D64 has 683 sectors, and the 19 on directory track 18 are not counted as free.
    EXPECT_EQ(c->blocks_free, 664);
    // Nine letters and seven pad bytes make 16; the 17th byte compared is the terminating zero.
    const uint8_t want_name[17] = "TEST DISK\xA0\xA0\xA0\xA0\xA0\xA0\xA0";
    EXPECT_EQ(memcmp(c->name, want_name, 17), 0);
    // The literal is split because "\xA02A" would be read as one long hex escape.
    EXPECT_EQ(name_of(c->id), "ID\xA0" "2A");
    // With 1 as the second argument the capitals come out in lower case, and the 0xA0 padding
    // shows as spaces.
    EXPECT_EQ(text(imagecontents_to_string(c, 1)), "0 \"test disk       \" id 2a");
    imagecontents_destroy(c);

    EXPECT_EQ(imagecontents_disk_read(tmp.file("missing.d64").c_str()), nullptr);
    write_file(tmp.file("junk.d64"), pattern(1000, 1));
    EXPECT_EQ(imagecontents_disk_read(tmp.file("junk.d64").c_str()), nullptr);
}

TEST_F(ImageContents, DiskOfTheCc1541ToolAndChoosingByNumber)
{
    write_file(tmp.file("a.bin"), pattern(600, 1));
    write_file(tmp.file("b.bin"), pattern(30, 2));
    ASSERT_EQ(cc1541(tmp, "-n 'games' -i 64 -f first -w a.bin -T SEQ -f data -w b.bin games.d64"), 0)
        << "cc1541 missing? scripts/setup.sh installs it";
    image_contents_t *c = imagecontents_disk_read(tmp.file("games.d64").c_str());
    ASSERT_NE(c, nullptr);
    // A block carries 254 data bytes, so 600 bytes take 3 blocks and 30 bytes take 1.
    EXPECT_EQ(c->blocks_free, 664 - 3 - 1);
    const image_contents_file_list_t *f = c->file_list;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(imagecontents_file_to_string(f, 0)), "3     \"FIRST           \"  PRG ");
    ASSERT_NE(f->next, nullptr);
    EXPECT_EQ(f->next->prev, f);
    EXPECT_EQ(text(imagecontents_file_to_string(f->next, 1)), "1     \"data            \"  seq ");
    EXPECT_EQ(f->next->next, nullptr);
    imagecontents_destroy(c);

    const std::string path = tmp.file("games.d64");
    // Numbers count from 1, and the name comes back unconverted, with its 0xA0 padding up to 16
    // characters. The call also frees the contents passed in, so each call here reads the image
    // again.
    EXPECT_EQ(text(imagecontents_filename_by_number(imagecontents_disk_read(path.c_str()), 2)),
              "DATA\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0");
    // Out of range: NULL, and the contents are freed all the same (the leak
    // checker watches).
    EXPECT_EQ(imagecontents_filename_by_number(imagecontents_disk_read(path.c_str()), 0), nullptr);
    EXPECT_EQ(imagecontents_filename_by_number(imagecontents_disk_read(path.c_str()), 3), nullptr);
}

TEST_F(ImageContents, DirectoryChainLinkingBackIsListedOnce)
{
    const std::string p = disk([](vdrive_t *vd) {
        uint8_t a[256] = {}, b[256] = {};
        // The chain runs 18/1 to 18/4 and back to 18/1. A reader that followed links without
        // remembering visited blocks would never finish.
        a[0] = 18;
        a[1] = 4;
        put_entry(a, 0x82, "ONE", 1);
        put_entry(a + 32, 0x82, "TWO", 2);
        b[0] = 18;
        b[1] = 1;   // back to the first block
        put_entry(b, 0x82, "THREE", 3);
        // ASSERT_EQ is allowed in this lambda because it returns void, but a failure leaves only
        // the lambda, not the test.
        ASSERT_EQ(diskimage_write_sector(vd->image, a, 18, 1), 0);
        ASSERT_EQ(diskimage_write_sector(vd->image, b, 18, 4), 0);
    });
    image_contents_t *c = imagecontents_disk_read(p.c_str());
    ASSERT_NE(c, nullptr);
    std::vector<std::string> names;
    for (const image_contents_file_list_t *f = c->file_list; f != nullptr; f = f->next) {
        names.push_back(text(imagecontents_file_to_string(f, 1)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1     \"one             \"  prg ", "2     \"two             \"  prg ",
                                               "3     \"three           \"  prg "}));
    imagecontents_destroy(c);
}

TEST_F(ImageContents, TypeTextOfEachEntryKind)
{
    const std::string p = disk([](vdrive_t *vd) {
        uint8_t a[256] = {};
        // Track 0 in byte 0, left by the zeroed buffer, marks this as the last directory block.
        a[1] = 0xFF;
        put_entry(a, 0x82, "HELLO", 5);           // closed PRG
        // Bit 7 of the type byte means closed; without it the listing shows a star before the
        // type. Bit 6 means locked and adds the "<", as in 0xC4 below, whose low bits 4 select
        // REL.
        put_entry(a + 32, 0x01, "OPEN", 0);       // unclosed SEQ
        put_entry(a + 64, 0xC4, "LOCKED", 300);   // closed, locked REL
        put_entry(a + 96, 0x87, "ODD", 12);       // a type without a name
        // The slot at offset 128 is skipped on purpose: its type byte stays 0, and such a slot
        // must not appear in the list. 0x80 is listed because the byte is not zero, although its
        // type bits are.
        put_entry(a + 160, 0x80, "DELETED", 0);   // closed DEL: still listed
        ASSERT_EQ(diskimage_write_sector(vd->image, a, 18, 1), 0);
    });
    image_contents_t *c = imagecontents_disk_read(p.c_str());
    ASSERT_NE(c, nullptr);
    const char *want[] = {
        "5     \"HELLO           \"  PRG ",
        "0     \"OPEN            \" *SEQ ",
        "300   \"LOCKED          \"  REL<",
        "12    \"ODD             \"  ??? ",
        "0     \"DELETED         \"  DEL ",
    };
    const image_contents_file_list_t *f = c->file_list;
    for (const char *w : want) {
        ASSERT_NE(f, nullptr) << w;
        EXPECT_EQ(text(imagecontents_file_to_string(f, 0)), w);
        f = f->next;
    }
    EXPECT_EQ(f, nullptr);
    imagecontents_destroy(c);
}

TEST_F(ImageContents, TapeFileLists)
{
    // GAME holds 0x1FF = 511 bytes, three more than two blocks of 254 can carry, so it lists as 3
    // blocks.
    bytes t64 = t64_file({{1, 0x0801, pattern(0x0A00 - 0x0801, 1), "GAME"}, {1, 0x2000, pattern(4, 2), "BACKWARDS"},
                          {1, 0xC000, {}, "EMPTY"}},
                         3, 3);
    // The 64-byte T64 header is followed by 32-byte entries, with the end address at offsets 4 and
    // 5, low byte first.
    t64[64 + 32 + 4] = 0x00;   // the second entry ends at $1000, below its start
    t64[64 + 32 + 5] = 0x10;
    write_file(tmp.file("t.t64"), t64);
    image_contents_t *c = imagecontents_tape_read(tmp.file("t.t64").c_str());
    ASSERT_NE(c, nullptr);
    // Nine bytes include the terminating zero, so this also checks that no padding follows the
    // name.
    EXPECT_EQ(memcmp(c->name, "TESTTAPE", 9), 0);
    EXPECT_EQ(c->id[0], 0);
    // Tapes have no free-block count; -1 sets that apart from a full disk's 0.
    EXPECT_EQ(c->blocks_free, -1);
    const image_contents_file_list_t *f = c->file_list;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(imagecontents_file_to_string(f, 0)), "3     \"GAME            \"  PRG ");
    // Advancing inside the assertion ends the test on a short list before f is dereferenced.
    ASSERT_NE(f = f->next, nullptr);
    EXPECT_EQ(f->size, 0);
    ASSERT_NE(f = f->next, nullptr);
    // An entry without data still counts as one block, unlike the backward one before it.
    EXPECT_EQ(f->size, 1);
    EXPECT_EQ(f->next, nullptr);
    imagecontents_destroy(c);

    tap_writer w;
    w.cbm_program(0x0801, pattern(300, 3), "TAPEPROG");
    // Header type 4 is a sequential file. Its addresses span 192 bytes, yet the listing below
    // shows 0 blocks; the program's 300 bytes give 2.
    w.cbm_block(tap_writer::header_block(4, 0x033C, 0x03FC, "NOTES"), 1500);
    w.leader(50);
    write_file(tmp.file("t.tap"), w.file());
    c = imagecontents_tape_read(tmp.file("t.tap").c_str());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(f = c->file_list, nullptr);
    EXPECT_EQ(text(imagecontents_file_to_string(f, 0)), "2     \"TAPEPROG        \"  PRG ");
    ASSERT_NE(f = f->next, nullptr);
    EXPECT_EQ(text(imagecontents_file_to_string(f, 0)), "0     \"NOTES           \"  SEQ ");
    EXPECT_EQ(f->next, nullptr);
    imagecontents_destroy(c);

    write_file(tmp.file("plain.prg"), pattern(100, 4));
    EXPECT_EQ(imagecontents_tape_read(tmp.file("plain.prg").c_str()), nullptr);
}

} // namespace
