// The virtual drive's channels through its device operations: files of 254
// and 255 bytes, SAVE over a name and "@" replacement, append, a busy
// channel, cyclic chains, a disk that fills up in the middle of a SAVE, "#"
// buffers, "$" read as a file, the error channel with its texts and the
// error code of each drive, name parsing, and the device table entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "storage/serial.h"
#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;

class VdriveIecTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdrive"};
};

// The first directory entry named name: a copy, with its slot found.
bool entry_of(vdrive_t *vd, const std::string &name, uint8_t out[32])
{
    vdrive_dir_find_first_slot(vd, reinterpret_cast<const uint8_t *>(name.data()), static_cast<int>(name.size()), 0);
    const uint8_t *e = vdrive_dir_find_next_slot(vd);
    if (e != nullptr) {
        memcpy(out, e, 32);
    }
    return e != nullptr;
}

// The blocks of a chain as read from the image (at most the disk's blocks).
std::vector<std::pair<int, int>> chain(vdrive_t *vd, unsigned int t, unsigned int s)
{
    std::vector<std::pair<int, int>> out;
    uint8_t buf[256];
    while (t != 0 && out.size() < 1000 && diskimage_read_sector(vd->image, buf, t, s) == 0) {
        out.emplace_back(t, s);
        t = buf[0];
        s = buf[1];
    }
    return out;
}

TEST_F(VdriveIecTest, FilesOf254And255BytesAndTheirLastByte)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    struct {
        size_t size;
        unsigned int blocks;
        int last_index;  // byte 1 of the last block
    } cases[] = {
        {1, 1, 2}, {254, 1, 255}, {255, 2, 2}, {508, 2, 255}, {5000, 20, 5000 - 19 * 254 + 1},
    };
    for (const auto &c : cases) {
        const std::string name = "F" + std::to_string(c.size);
        SCOPED_TRACE(name);
        const bytes data = pattern(c.size, static_cast<uint32_t>(c.size));
        const save_result_t r = save(d, name, data);
        ASSERT_EQ(r.open, 0);
        EXPECT_EQ(r.written, c.size);
        EXPECT_EQ(r.close, 0);
        uint8_t e[32];
        ASSERT_TRUE(entry_of(d, name, e));
        EXPECT_EQ(e[2], 0x82);
        EXPECT_EQ(e[30] | (e[31] << 8), static_cast<int>(c.blocks));
        const auto blocks = chain(d, e[3], e[4]);
        ASSERT_EQ(blocks.size(), c.blocks);
        uint8_t last[256];
        ASSERT_EQ(diskimage_read_sector(d->image, last, blocks.back().first, blocks.back().second), 0);
        EXPECT_EQ(last[0], 0);
        EXPECT_EQ(last[1], c.last_index);

        // The last byte comes with end of data; a read past it gives 199.
        ASSERT_EQ(open(d, name, 0), 0);
        int st = 0;
        EXPECT_EQ(read_all(d, 0, &st), data);
        EXPECT_EQ(st, 0x40);
        uint8_t b = 0;
        EXPECT_EQ(vdrive_iec_read(d, &b, 0), 0x40);
        EXPECT_EQ(b, 199);
        EXPECT_EQ(vdrive_iec_close(d, 0), 0);
    }
    unsigned int t = 0, s = 0;
    uint8_t *last = nullptr;
    vdrive_get_last_read(&t, &s, &last);
    uint8_t e[32];
    ASSERT_TRUE(entry_of(d, "F5000", e));
    EXPECT_EQ(t, e[3]);
    EXPECT_EQ(s, e[4]);
}

TEST_F(VdriveIecTest, SaveOverANameFailsAndAtReplacesIt)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "GAME", pattern(3000, 1)).close, 0);   // 12 blocks
    EXPECT_EQ(save(d, "GAME", pattern(10, 2)).open, 2);
    EXPECT_EQ(error_text(d), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(load(d, "GAME"), pattern(3000, 1));

    const bytes shorter = pattern(600, 3);  // 3 blocks
    const save_result_t r = save(d, "@0:GAME", shorter);
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(r.close, 0);
    EXPECT_EQ(load(d, "GAME"), shorter);
    // The old file's blocks are free again; one entry remains.
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 3);
    uint8_t e[32];
    ASSERT_TRUE(entry_of(d, "GAME", e));
    EXPECT_EQ(e[30], 3);
    EXPECT_EQ(e[28], 0);
    EXPECT_EQ(e[29], 0);
    EXPECT_EQ(vdrive_dir_find_next_slot(d), nullptr);
    ASSERT_EQ(vdrive_bam_read_bam(d), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 3);
    // "@" on a name that does not exist yet writes a new file.
    EXPECT_EQ(save(d, "@:NEW", {1, 2}).close, 0);
    EXPECT_EQ(load(d, "NEW"), (bytes{1, 2}));
}

TEST_F(VdriveIecTest, AppendAddsAfterTheLastByte)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    struct {
        size_t first, more;
    } cases[] = {
        {100, 50},   // stays in the last block
        {200, 300},  // crosses into new blocks
        {254, 1},    // the last block is full: the byte opens a new one
    };
    for (const auto &c : cases) {
        const std::string name = "LOG" + std::to_string(c.first);
        SCOPED_TRACE(name);
        const bytes a = pattern(c.first, 1);
        const bytes b = pattern(c.more, 2);
        ASSERT_EQ(save(d, name + ",S,W", a, 2).close, 0);
        const int free_before = vdrive_bam_free_block_count(d);
        ASSERT_EQ(open(d, name + ",S,A", 3), 0);
        // While appending, the file shows as open.
        uint8_t e[32];
        ASSERT_TRUE(entry_of(d, name, e));
        EXPECT_EQ(e[2], CBMDOS_FT_SEQ);
        for (uint8_t x : b) {
            ASSERT_EQ(vdrive_iec_write(d, x, 3), 0);
        }
        ASSERT_EQ(vdrive_iec_close(d, 3), 0);
        bytes whole = a;
        whole.insert(whole.end(), b.begin(), b.end());
        EXPECT_EQ(load(d, name + ",S"), whole);
        const unsigned int blocks = static_cast<unsigned int>((whole.size() + 253) / 254);
        ASSERT_TRUE(entry_of(d, name, e));
        EXPECT_EQ(e[2], 0x81);
        EXPECT_EQ(e[30] | (e[31] << 8), static_cast<int>(blocks));
        EXPECT_EQ(chain(d, e[3], e[4]).size(), blocks);
        EXPECT_EQ(free_before - vdrive_bam_free_block_count(d),
                  static_cast<int>(blocks - (c.first + 253) / 254));
    }
    EXPECT_EQ(open(d, "NOSUCH,S,A", 3), 2);
    EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");
}

TEST_F(VdriveIecTest, CyclicChainsEndInAnError)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "LOOP,S,W", pattern(1000, 1), 2).close, 0);
    uint8_t e[32];
    ASSERT_TRUE(entry_of(d, "LOOP", e));
    const auto blocks = chain(d, e[3], e[4]);
    ASSERT_EQ(blocks.size(), 4u);
    // The last block links back to the first.
    uint8_t buf[256];
    ASSERT_EQ(diskimage_read_sector(d->image, buf, blocks[3].first, blocks[3].second), 0);
    buf[0] = static_cast<uint8_t>(blocks[0].first);
    buf[1] = static_cast<uint8_t>(blocks[0].second);
    ASSERT_EQ(diskimage_write_sector(d->image, buf, blocks[3].first, blocks[3].second), 0);

    EXPECT_EQ(open(d, "LOOP,S,A", 3), 2);
    EXPECT_EQ(error_text(d).substr(0, 27), "66,ILLEGAL TRACK OR SECTOR,");
    EXPECT_EQ(d->channels[3].mode, BUFFER_NOT_IN_USE);

    // Reading stops at the first block met a second time: the four blocks
    // once, then 199 with end of data, and 66 names the block.
    char want[48];
    snprintf(want, sizeof want, "66,ILLEGAL TRACK OR SECTOR,%02d,%02d\r", blocks[0].first, blocks[0].second);
    for (const char *name : {"LOOP", "LOOP,S"}) {
        SCOPED_TRACE(name);
        int st = 0;
        const bytes got = load(d, name, name[4] == ',' ? 2 : 0, &st);
        EXPECT_EQ(st, 0x40);
        ASSERT_EQ(got.size(), 4u * 254u + 1);
        EXPECT_EQ(got.back(), 199);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, pattern(1000, 1).begin()));
        EXPECT_EQ(error_text(d), want);
    }

    // A block that links to itself.
    buf[0] = static_cast<uint8_t>(blocks[3].first);
    buf[1] = static_cast<uint8_t>(blocks[3].second);
    ASSERT_EQ(diskimage_write_sector(d->image, buf, blocks[3].first, blocks[3].second), 0);
    EXPECT_EQ(load(d, "LOOP").size(), 4u * 254u + 1);
    EXPECT_EQ(error_text(d).substr(0, 27), "66,ILLEGAL TRACK OR SECTOR,");
}

TEST_F(VdriveIecTest, DiskFullInTheMiddleOfASave)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // Leave 5 blocks free.
    ASSERT_EQ(save(d, "FILLER", pattern(659 * 254, 1)).close, 0);
    ASSERT_EQ(vdrive_bam_free_block_count(d), 5);
    const save_result_t r = save(d, "BIG", pattern(10 * 254, 2));
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(r.written, 5u * 254u);   // the fifth block has no successor
    EXPECT_EQ(r.close, 2);
    EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");
    EXPECT_EQ(vdrive_bam_free_block_count(d), 0);

    // The entry stays unclosed; its chain holds exactly the blocks the BAM took.
    uint8_t e[32];
    ASSERT_TRUE(entry_of(d, "BIG", e));
    EXPECT_EQ(e[2] & CBMDOS_FT_CLOSED, 0);
    const auto blocks = chain(d, e[3], e[4]);
    EXPECT_EQ(blocks.size(), 5u);
    EXPECT_EQ(e[30], 5);
    std::set<std::pair<int, int>> seen;
    ASSERT_TRUE(entry_of(d, "FILLER", e));
    for (const auto &b : chain(d, e[3], e[4])) {
        seen.insert(b);
    }
    for (const auto &b : blocks) {
        EXPECT_TRUE(seen.insert(b).second);
    }
    EXPECT_EQ(seen.size(), 664u);
    ASSERT_EQ(vdrive_bam_read_bam(d), 0);
    for (const auto &b : seen) {
        EXPECT_EQ(vdrive_bam_is_sector_free(d->image_format, d->bam, b.first, b.second), 0);
    }
    const std::vector<listed_t> lines = listing_entries(load(d, "$"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].text.find("*PRG"), std::string::npos);

    // "@" replacing a file on a full disk keeps the old file.
    EXPECT_EQ(save(d, "@:FILLER", pattern(10, 3)).close, 2);
    EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");
    EXPECT_EQ(load(d, "FILLER"), pattern(659 * 254, 1));
}

TEST_F(VdriveIecTest, AFailedWriteOnCloseIsReportedAndTheFileStaysOpen)
{
    const std::string path = tmp.file("a.d64");
    drive_t d(path, DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, "LOST", 1), 0);
    for (uint8_t x : pattern(100, 1)) {
        ASSERT_EQ(vdrive_iec_write(d, x, 1), 0);
    }
    // The image file turns read-only under the drive: every sector write fails.
    FILE *fd = diskimage_fsimage_fd_get(d->image);
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(freopen(path.c_str(), "rb", fd), fd);
    EXPECT_EQ(vdrive_iec_close(d, 1), 2);
    EXPECT_EQ(error_text(d).substr(0, 16), "25, WRITE ERROR,");
    EXPECT_EQ(d->channels[1].mode, BUFFER_NOT_IN_USE);
    ASSERT_EQ(freopen(path.c_str(), "r+b", fd), fd);
    // On the disk the entry stands as the open wrote it: unclosed.
    ASSERT_EQ(vdrive_bam_read_bam(d), 0);
    uint8_t e[32];
    ASSERT_TRUE(entry_of(d, "LOST", e));
    EXPECT_EQ(e[2], CBMDOS_FT_PRG);
}

TEST_F(VdriveIecTest, ChannelsRefuseWhatTheirModeCannotDo)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "ONE", {1}).close, 0);
    ASSERT_EQ(open(d, "ONE", 2), 0);
    EXPECT_EQ(open(d, "ONE", 2), 2);
    EXPECT_EQ(error_text(d), "70,NO CHANNEL,00,00\r");
    EXPECT_EQ(vdrive_iec_write(d, 0, 2), 2);   // a read channel takes no bytes
    EXPECT_EQ(vdrive_iec_close(d, 2), 0);

    uint8_t b = 0;
    EXPECT_EQ(vdrive_iec_read(d, &b, 4), 2);
    EXPECT_EQ(error_text(d), "61, FILE NOT OPEN,00,00\r");
    EXPECT_EQ(vdrive_iec_write(d, 0, 4), 2);
    EXPECT_EQ(error_text(d), "61, FILE NOT OPEN,00,00\r");
    ASSERT_EQ(open(d, "$", 0), 0);
    EXPECT_EQ(vdrive_iec_write(d, 0, 0), 2);
    EXPECT_EQ(error_text(d), "60, WRITE FILE OPEN,00,00\r");
    vdrive_iec_close(d, 0);
    EXPECT_EQ(load(d, "NONE"), bytes{});
    EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");

    // A channel in a mode the drive does not know is an error there, not the end of the program.
    d->channels[5].mode = 9;
    EXPECT_EQ(vdrive_iec_write(d, 0, 5), 2);
    EXPECT_EQ(error_text(d), "61, FILE NOT OPEN,00,00\r");
    d->channels[5].mode = BUFFER_NOT_IN_USE;
}

TEST_F(VdriveIecTest, ParseErrorsOfAnOpenReachTheErrorChannel)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    struct {
        const char *name;
        const char *error;
    } cases[] = {
        {"FILE,", "31,SYNTAX ERROR,00,00\r"},
        {"FILE,A,X", "31,SYNTAX ERROR,00,00\r"},
        {"FILE,L,\x01", "51,OVERFLOW IN RECORD,00,00\r"},
        {"0:", "34,SYNTAX ERROR,00,00\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(d, c.name, 2), 2);
        EXPECT_EQ(error_text(d), c.error);
        EXPECT_EQ(d->channels[2].mode, BUFFER_NOT_IN_USE);
    }
}

TEST_F(VdriveIecTest, NameParsing)
{
    struct {
        const char *name;
        unsigned int secondary;
        int rc;
        const char *parsed;
        int readmode, filetype, recordlength;
    } cases[] = {
        {"GAME", 0, 0, "GAME", CBMDOS_FAM_READ, 0, 0},
        {"GAME", 1, 0, "GAME", CBMDOS_FAM_WRITE, CBMDOS_FT_PRG, 0},
        {"0:DATA,S,W", 2, 0, "DATA", CBMDOS_FAM_WRITE, CBMDOS_FT_SEQ, 0},
        {"@0:DATA,SEQ,WRITE", 5, 0, "DATA", CBMDOS_FAM_WRITE, CBMDOS_FT_SEQ, 0},
        {"DATA,W", 5, 0, "DATA", CBMDOS_FAM_WRITE, CBMDOS_FT_SEQ, 0},
        {"DATA,P,A", 2, 0, "DATA", CBMDOS_FAM_APPEND, CBMDOS_FT_PRG, 0},
        {"DATA,W", 0, 0, "DATA", CBMDOS_FAM_READ, 0, 0},          // secondary 0 always reads
        {"DATA,U,R", 1, 0, "DATA", CBMDOS_FAM_WRITE, CBMDOS_FT_USR, 0},
        {"REL,L,\x40", 3, 0, "REL", CBMDOS_FAM_READ, CBMDOS_FT_REL, 64},
        {"DATA,X", 2, 0, "DATA", CBMDOS_FAM_READ, 0, 0},          // unknown letters are ignored
        {"$", 0, 0, "", CBMDOS_FAM_READ, 0, 0},
        {"$0", 0, 0, "", CBMDOS_FAM_READ, 0, 0},
        {"$A*", 0, 0, "A*", CBMDOS_FAM_READ, 0, 0},
        {"$1:B*", 0, 0, "B*", CBMDOS_FAM_READ, 0, 0},
        {"", 0, CBMDOS_IPE_NO_NAME, nullptr, 0, 0, 0},
        {"DATA,", 2, CBMDOS_IPE_INVAL, nullptr, 0, 0, 0},
        {"DATA,A,Q", 2, CBMDOS_IPE_INVAL, nullptr, 0, 0, 0},
        {"REL,L,\xFF", 2, CBMDOS_IPE_OVERFLOW, nullptr, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cbmdos_cmd_parse_t p{};
        p.cmd = reinterpret_cast<const uint8_t *>(c.name);
        p.cmdlength = static_cast<unsigned int>(strlen(c.name));
        p.secondary = c.secondary;
        EXPECT_EQ(cbmdos_command_parse(&p), c.rc);
        if (c.rc == 0) {
            ASSERT_NE(p.parsecmd, nullptr);
            EXPECT_EQ(std::string(p.parsecmd, p.parselength), c.parsed);
            EXPECT_EQ(p.readmode, c.readmode);
            EXPECT_EQ(p.filetype, c.filetype);
            EXPECT_EQ(p.recordlength, c.recordlength);
        }
        lib_free(p.parsecmd);
    }
}

TEST_F(VdriveIecTest, TheErrorChannel)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // Power-on: the identification text, its last byte with end of data.
    int st = 0;
    EXPECT_EQ(str(read_all(d, 15, &st)), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    EXPECT_EQ(st, 0x40);
    // Read to its end, the channel shows 00 from then on.
    EXPECT_EQ(error_text(d), "00, OK,00,00\r");
    EXPECT_EQ(error_text(d), "00, OK,00,00\r");

    // A later error waits until the shown one was read to its end or cleared.
    EXPECT_EQ(load(d, "NONE"), bytes{});
    uint8_t b = 0;
    EXPECT_EQ(vdrive_iec_read(d, &b, 4), 2);       // 61, not shown over the unread 62
    EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(vdrive_iec_read(d, &b, 4), 2);
    EXPECT_EQ(error_text(d), "61, FILE NOT OPEN,00,00\r");
    vdrive_command_set_error(d, 70, 0, 0);
    EXPECT_EQ(vdrive_iec_close(d, 15), 0);          // closing 15 clears an unread error too
    EXPECT_EQ(error_text(d), "00, OK,00,00\r");

    // Each drive keeps its own: an error on one unit never hides another's.
    drive_t d9(tmp.file("b.d64"), DISK_IMAGE_TYPE_D64);
    error_text(d9);
    EXPECT_EQ(vdrive_iec_read(d, &b, 4), 2);
    EXPECT_EQ(load(d9, "NONE"), bytes{});
    EXPECT_EQ(error_text(d9), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(error_text(d), "61, FILE NOT OPEN,00,00\r");

    // Texts of codes without a table entry.
    EXPECT_STREQ(cbmdos_errortext(99), "UNKNOWN ERROR NUMBER");
    vdrive_command_set_error(d, 66, 40, 3);
    EXPECT_EQ(error_text(d), "66,ILLEGAL TRACK OR SECTOR,40,03\r");
}

TEST_F(VdriveIecTest, CommandChannelCollectsACommand)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    // An OPEN's name on channel 15 is written as a command; the flush runs it.
    EXPECT_EQ(open(d, "XYZ", 15), 0);
    EXPECT_EQ(d->channels[15].readmode, 1);
    EXPECT_EQ(d->channels[15].bufptr, 3);
    EXPECT_EQ(memcmp(d->channels[15].buffer, "XYZ", 3), 0);
    vdrive_iec_flush(d, 15);
    EXPECT_EQ(d->channels[15].readmode, 0);
    EXPECT_EQ(vdrive_iec_open(d, nullptr, 0, 15, nullptr), 0);
    EXPECT_EQ(vdrive_iec_open(d, nullptr, 0, 2, nullptr), 0x80);
    // More than 256 bytes of command do not fit.
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(vdrive_iec_write(d, 'A', 15), 0);
    }
    EXPECT_EQ(vdrive_iec_write(d, 'A', 15), 2);
}

TEST_F(VdriveIecTest, DirectAccessBuffersWrap)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, "#", 5), 0);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(vdrive_iec_write(d, static_cast<uint8_t>(i), 5), 0);
    }
    // Written from position 1, the 256th byte wraps to position 0.
    EXPECT_EQ(d->channels[5].buffer[0], 255);
    EXPECT_EQ(d->channels[5].buffer[1], 0);
    EXPECT_EQ(d->channels[5].buffer[2], 1);
    uint8_t b = 0;
    d->channels[5].bufptr = 254;
    EXPECT_EQ(vdrive_iec_read(d, &b, 5), 0);
    EXPECT_EQ(b, 253);
    EXPECT_EQ(vdrive_iec_read(d, &b, 5), 0x40);     // the buffer's last byte
    EXPECT_EQ(b, 254);
    EXPECT_EQ(vdrive_iec_read(d, &b, 5), 0);        // and round again from 1
    EXPECT_EQ(b, 0);
    EXPECT_EQ(vdrive_iec_close(d, 5), 0);
    EXPECT_EQ(d->channels[5].mode, BUFFER_NOT_IN_USE);
}

TEST_F(VdriveIecTest, DollarOnADataChannelReadsTheDirectoryBlocks)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(save(d, "AB", {1}).close, 0);
    uint8_t header[256], dir[256];
    ASSERT_EQ(diskimage_read_sector(d->image, header, 18, 0), 0);
    ASSERT_EQ(diskimage_read_sector(d->image, dir, 18, 1), 0);
    bytes want(header + 2, header + 256);
    want.insert(want.end(), dir + 2, dir + 256);
    int st = 0;
    EXPECT_EQ(load(d, "$", 2, &st), want);
    EXPECT_EQ(st, 0x40);
}

TEST_F(VdriveIecTest, WithoutAnImageOrOnAWriteProtectedOne)
{
    vdrive_t *vd = lib_new_array<vdrive_t>(1);
    vdrive_device_setup(vd, 8);
    error_text(vd);
    EXPECT_EQ(open(vd, "GAME", 0), 2);
    EXPECT_EQ(error_text(vd), "74,DRIVE NOT READY,18,00\r");
    EXPECT_EQ(open(vd, "#", 3), 0);   // a buffer needs no disk
    EXPECT_EQ(vdrive_iec_close(vd, 3), 0);
    vdrive_device_shutdown(vd);
    lib_free(vd);

    const std::string path = tmp.file("a.d64");
    {
        drive_t d(path, DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(save(d, "GAME", {1, 2}).close, 0);
    }
    drive_t ro(path, DISK_IMAGE_TYPE_D64, false, 1);
    ASSERT_EQ(ro.attach_rc, 0);
    error_text(ro);
    EXPECT_EQ(load(ro, "GAME"), (bytes{1, 2}));
    EXPECT_EQ(save(ro, "NEW", {1}).open, 2);
    EXPECT_EQ(error_text(ro), "26, WRITE PROTECT ON,00,00\r");
    EXPECT_EQ(open(ro, "GAME,P,A", 2), 2);
    EXPECT_EQ(error_text(ro), "26, WRITE PROTECT ON,00,00\r");
}

TEST_F(VdriveIecTest, DetachCompletesAFileBeingWritten)
{
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, "OPEN", 1), 0);
    for (uint8_t x : pattern(300, 1)) {
        ASSERT_EQ(vdrive_iec_write(d, x, 1), 0);
    }
    disk_image_t *image = d->image;
    vdrive_detach_image(image, 8, d);
    EXPECT_EQ(d->image, nullptr);
    EXPECT_EQ(d->channels[1].mode, BUFFER_NOT_IN_USE);
    ASSERT_EQ(vdrive_attach_image(image, 8, d), 0);
    EXPECT_EQ(load(d, "OPEN"), pattern(300, 1));
}

TEST_F(VdriveIecTest, TheDeviceTableReachesTheDrive)
{
    serial_device_init();
    ASSERT_EQ(vdrive_iec_attach(8, "CBM Disk Drive"), 0);
    serial_t *p = serial_device_get(8);
    EXPECT_STREQ(p->name, "CBM Disk Drive");
    drive_t d(tmp.file("a.d64"), DISK_IMAGE_TYPE_D64);
    const std::string name = "TEST";
    ASSERT_EQ(p->open(d, reinterpret_cast<const uint8_t *>(name.data()), 4, 1, nullptr), 0);
    ASSERT_EQ(p->write(d, 42, 1), 0);
    ASSERT_EQ(p->close(d, 1), 0);
    ASSERT_EQ(p->open(d, reinterpret_cast<const uint8_t *>(name.data()), 4, 0, nullptr), 0);
    uint8_t b = 0;
    EXPECT_EQ(p->read(d, &b, 0), 0x40);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(p->close(d, 0), 0);
    ASSERT_NE(p->flush, nullptr);
    ASSERT_NE(p->listen, nullptr);
    serial_device_detach(8);
}

} // namespace
