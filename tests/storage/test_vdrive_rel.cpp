// Relative files on the virtual drive: the structure a new file gets on
// each format (side sectors, the super side sector on 1581 and 8250),
// records written, positioned, read and grown across block, side-sector
// and group boundaries and read again after a reopen, the record errors,
// and images whose relative-file data cannot be trusted.
#include <gtest/gtest.h>

#include <string>

#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;
using storage_test::cc1541;

class VdriveRelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdrel"};
};

constexpr unsigned int CH = 2;

std::string rel(const std::string &name, unsigned int length)
{
    return name + ",L," + static_cast<char>(length);
}

int cmd(vdrive_t *vd, const std::string &text)
{
    return vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(text.data()),
                                  static_cast<unsigned int>(text.size()));
}

// "P" with the channel, record (from 1) and byte position (from 1).
int position(vdrive_t *vd, unsigned int record, unsigned int at = 1, unsigned int channel = CH)
{
    std::string c = "P";
    c += static_cast<char>(0x60 | channel);
    c += static_cast<char>(record & 0xFF);
    c += static_cast<char>(record >> 8);
    c += static_cast<char>(at);
    const int rc = cmd(vd, c);
    error_text(vd);
    return rc;
}

// A PRINT# of bytes: LISTEN, then the bytes; how many were taken.
size_t put(vdrive_t *vd, const std::string &data, unsigned int channel = CH)
{
    vdrive_iec_listen(vd, channel);
    size_t n = 0;
    for (char c : data) {
        if (vdrive_iec_write(vd, static_cast<uint8_t>(c), channel) != 0) {
            break;
        }
        n++;
    }
    return n;
}

void write_record(vdrive_t *vd, unsigned int record, const std::string &data)
{
    position(vd, record);
    ASSERT_EQ(put(vd, data), data.size()) << "record " << record;
}

// A record read from its position up to the byte that comes with end of data.
std::string read_record(vdrive_t *vd, unsigned int record, int *status = nullptr)
{
    position(vd, record);
    return str(read_all(vd, CH, status, 300));
}

std::string record_text(unsigned int record)
{
    return "REC" + std::to_string(record) + ":" + std::string(record % 37, static_cast<char>('A' + record % 26));
}

// The file's directory entry.
bytes entry_of(vdrive_t *vd, const std::string &name)
{
    vdrive_dir_find_first_slot(vd, reinterpret_cast<const uint8_t *>(name.data()), static_cast<int>(name.size()), 0);
    const uint8_t *e = vdrive_dir_find_next_slot(vd);
    return e != nullptr ? bytes(e, e + 32) : bytes();
}

bytes sector(vdrive_t *vd, unsigned int track, unsigned int sec)
{
    bytes b(256);
    EXPECT_EQ(diskimage_read_sector(vd->image, b.data(), track, sec), 0);
    return b;
}

void put_sector(vdrive_t *vd, const bytes &b, unsigned int track, unsigned int sec)
{
    ASSERT_EQ(diskimage_write_sector(vd->image, b.data(), track, sec), 0);
}

unsigned int blocks_of(const bytes &e)
{
    return e[30] | (e[31] << 8);
}

// The listing's line of a file: its blocks and type.
std::string listed(vdrive_t *vd, const std::string &name)
{
    const bytes listing = load(vd, "$");
    for (const listed_t &l : listing_entries(listing)) {
        if (listed_name(l) == name) {
            std::string type = l.text.substr(l.text.rfind('"') + 1);
            type.erase(0, type.find_first_not_of(' '));
            type.erase(type.find_last_not_of(' ') + 1);
            return std::to_string(l.blocks) + " " + type;
        }
    }
    return "";
}

TEST_F(VdriveRelTest, ANewFileOnEachFormat)
{
    struct {
        const char *image;
        unsigned int type;
        bool super_side;
    } cases[] = {
        {"n.d64", DISK_IMAGE_TYPE_D64, false}, {"n.d71", DISK_IMAGE_TYPE_D71, false},
        {"n.d81", DISK_IMAGE_TYPE_D81, true},  {"n.d80", DISK_IMAGE_TYPE_D80, false},
        {"n.d82", DISK_IMAGE_TYPE_D82, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        drive_t d(tmp.file(c.image), c.type);
        const int free_before = vdrive_bam_free_block_count(d);
        ASSERT_EQ(open(d, rel("DATA", 50), CH), 0);
        EXPECT_EQ(error_text(d), "00, OK,00,00\r");
        EXPECT_EQ(vdrive_iec_close(d, CH), 0);

        const bytes e = entry_of(d, "DATA");
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e[2], 0x84);
        EXPECT_EQ(e[23], 50);
        const unsigned int blocks = c.super_side ? 3 : 2;
        EXPECT_EQ(blocks_of(e), blocks);
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_before - static_cast<int>(blocks));
        EXPECT_EQ(listed(d, "DATA"), std::to_string(blocks) + " REL");

        bytes side = sector(d, e[21], e[22]);
        if (c.super_side) {
            EXPECT_EQ(side[2], 0xFE);
            EXPECT_EQ(side[3], side[0]);
            EXPECT_EQ(side[4], side[1]);
            EXPECT_EQ(side[5], 0);
            side = sector(d, side[0], side[1]);
        }
        // One side sector: number 0, the record length, itself as its group, one data block.
        EXPECT_EQ(side[0], 0);
        EXPECT_EQ(side[1], 17);
        EXPECT_EQ(side[2], 0);
        EXPECT_EQ(side[3], 50);
        EXPECT_EQ(side[16], e[3]);
        EXPECT_EQ(side[17], e[4]);
        EXPECT_EQ(side[18], 0);
        // Five records of 50 bytes in the block: 0xFF at each start, zeros elsewhere.
        const bytes data = sector(d, e[3], e[4]);
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ((254 * 0 + data[1] - 1) / 50, 5);
        for (unsigned int i = 0; i < 254; i++) {
            ASSERT_EQ(data[2 + i], i % 50 == 0 ? 0xFF : 0) << i;
        }
        // A validate keeps the file and its blocks.
        EXPECT_EQ(cmd(d, "V"), 0);
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_before - static_cast<int>(blocks));
    }
}

TEST_F(VdriveRelTest, RecordsGrowAndSurviveAReopen)
{
    // 700 records of 50 bytes take 138 blocks: past one side sector (120).
    drive_t d(tmp.file("g.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, rel("FILE", 50), CH), 0);
    for (unsigned int r : {1u, 2u, 5u, 6u, 300u, 610u, 700u}) {
        write_record(d, r, record_text(r));
    }
    // Written past the end (record 700): the records in between are new.
    int st = 0;
    EXPECT_EQ(read_record(d, 650, &st), "\xFF");
    EXPECT_EQ(st, 0x40);
    EXPECT_EQ(read_record(d, 300), record_text(300));
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);

    const bytes e = entry_of(d, "FILE");
    // 254 * 138 >= 700 * 50: 138 data blocks and 2 side sectors.
    EXPECT_EQ(blocks_of(e), 140u);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 140);
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 664 - 140);

    // Reopened without a record length: the file's own.
    ASSERT_EQ(open(d, "FILE", CH), 0);
    for (unsigned int r : {1u, 2u, 5u, 6u, 300u, 610u, 700u}) {
        EXPECT_EQ(read_record(d, r, &st), record_text(r)) << r;
        EXPECT_EQ(st, 0x40);
    }
    EXPECT_EQ(read_record(d, 3), "\xFF");
    // Reading on runs into the next record, one record per end of data.
    position(d, 1);
    EXPECT_EQ(str(read_all(d, CH)), record_text(1));
    EXPECT_EQ(str(read_all(d, CH)), record_text(2));
    EXPECT_EQ(str(read_all(d, CH)), "\xFF");
    // Past the last record: a carriage return and 50.
    const unsigned int count = 138 * 254 / 50;
    EXPECT_EQ(position(d, count), 0);
    EXPECT_EQ(position(d, count + 1), CBMDOS_IPE_NOT_EMPTY_RECORD);
    uint8_t b = 0;
    EXPECT_EQ(vdrive_iec_read(d, &b, CH), 0x40);
    EXPECT_EQ(b, '\r');
    EXPECT_EQ(error_text(d), "50, RECORD NOT PRESENT,00,00\r");
    // A record length other than the file's is refused.
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    EXPECT_EQ(open(d, rel("FILE", 60), CH), 2);
    EXPECT_EQ(error_text(d), "50, RECORD NOT PRESENT,00,00\r");
    EXPECT_EQ(open(d, rel("FILE", 50), CH), 0);
    EXPECT_EQ(read_record(d, 610), record_text(610));
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
}

TEST_F(VdriveRelTest, RecordBoundaries)
{
    drive_t d(tmp.file("b.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, rel("R", 50), CH), 0);
    // 51 bytes into a 50-byte record: the 51st is refused with 51.
    position(d, 1);
    EXPECT_EQ(put(d, std::string(51, 'X')), 50u);
    EXPECT_EQ(error_text(d), "51,OVERFLOW IN RECORD,00,00\r");
    EXPECT_EQ(read_record(d, 1), std::string(50, 'X'));
    EXPECT_EQ(read_record(d, 2), "\xFF");
    // After a record written to its end, the next PRINT# goes to the next record.
    position(d, 3);
    EXPECT_EQ(put(d, std::string(50, 'Y')), 50u);
    EXPECT_EQ(put(d, "NEXT"), 4u);
    EXPECT_EQ(read_record(d, 4), "NEXT");
    // A shorter record over a longer one: its rest becomes zeros.
    write_record(d, 3, "AB");
    position(d, 5);
    EXPECT_EQ(read_record(d, 3), "AB");
    // A byte position inside the record; one beyond it gives 51.
    EXPECT_EQ(position(d, 4, 3), 0);
    EXPECT_EQ(str(read_all(d, CH)), "XT");
    EXPECT_EQ(position(d, 4, 51), CBMDOS_IPE_OVERFLOW);
    // Record 6 straddles the first and second block (bytes 250-253 and 254 on).
    write_record(d, 6, std::string(50, 'S'));
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    ASSERT_EQ(open(d, "R", CH), 0);
    EXPECT_EQ(read_record(d, 6), std::string(50, 'S'));
    EXPECT_EQ(read_record(d, 1), std::string(50, 'X'));
    // A P command for a channel without a relative file.
    EXPECT_EQ(position(d, 1, 1, 3), CBMDOS_IPE_NO_CHANNEL);
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
}

TEST_F(VdriveRelTest, PositionPastTheEndThenAWriteGrowsTheFile)
{
    drive_t d(tmp.file("p.d64"), DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(d, rel("P", 50), CH), 0);
    EXPECT_EQ(position(d, 10), CBMDOS_IPE_NOT_EMPTY_RECORD);
    // The position alone does not grow the file.
    EXPECT_EQ(blocks_of(entry_of(d, "P")), 2u);
    EXPECT_EQ(put(d, "TEN"), 3u);
    EXPECT_EQ(error_text(d), "00, OK,00,00\r");
    EXPECT_EQ(blocks_of(entry_of(d, "P")), 3u);
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    ASSERT_EQ(open(d, "P", CH), 0);
    EXPECT_EQ(read_record(d, 10), "TEN");
    EXPECT_EQ(read_record(d, 9), "\xFF");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
}

// A program that takes the 50 of a "P" past the end as normal and writes:
// when the file cannot grow, the error channel says why, not 50.
TEST_F(VdriveRelTest, AWriteThatCannotGrowTheFileReplacesRecordNotPresent)
{
    struct {
        const char *image;
        unsigned int type;
        unsigned int record;
        bool fill;   // leave no block free first
        const char *error;
    } cases[] = {
        {"large.d71", DISK_IMAGE_TYPE_D71, 800, false, "52, FILE TOO LARGE,00,00\r"},
        {"full.d64", DISK_IMAGE_TYPE_D64, 3, true, "72, DISK FULL,00,00\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        drive_t d(tmp.file(c.image), c.type);
        ASSERT_EQ(open(d, rel("R", 254), CH), 0);
        if (c.fill) {
            ASSERT_EQ(save(d, "FILL", pattern(254 * static_cast<size_t>(vdrive_bam_free_block_count(d)), 3)).close,
                      0);
            ASSERT_EQ(vdrive_bam_free_block_count(d), 0);
        }
        std::string p = "P";
        p += static_cast<char>(0x60 | CH);
        p += static_cast<char>(c.record & 0xFF);
        p += static_cast<char>(c.record >> 8);
        p += static_cast<char>(1);
        EXPECT_EQ(cmd(d, p), CBMDOS_IPE_NOT_EMPTY_RECORD);
        EXPECT_EQ(put(d, "X"), 0u);
        EXPECT_EQ(error_text(d), c.error);
        EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    }
}

TEST_F(VdriveRelTest, GroupsOfSideSectorsOnA1581)
{
    // 254-byte records, one per block: record 730 needs 730 data blocks,
    // more than one group of six side sectors holds (720).
    drive_t d(tmp.file("big.d81"), DISK_IMAGE_TYPE_D81);
    ASSERT_EQ(open(d, rel("BIG", 254), CH), 0);
    for (unsigned int r : {1u, 720u, 721u, 730u}) {
        write_record(d, r, record_text(r));
    }
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    const bytes e = entry_of(d, "BIG");
    EXPECT_EQ(blocks_of(e), 730u + 7 + 1);
    const bytes super = sector(d, e[21], e[22]);
    EXPECT_EQ(super[2], 0xFE);
    EXPECT_NE(super[5], 0);   // the second group
    EXPECT_EQ(super[7], 0);
    const bytes second = sector(d, super[5], super[6]);
    EXPECT_EQ(second[2], 0);
    EXPECT_EQ(second[1], 17 + 2 * 9);
    EXPECT_EQ(cmd(d, "V"), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 3160 - 738);
    ASSERT_EQ(open(d, "BIG", CH), 0);
    for (unsigned int r : {1u, 720u, 721u, 730u}) {
        EXPECT_EQ(read_record(d, r), record_text(r)) << r;
    }
    EXPECT_EQ(read_record(d, 725), "\xFF");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
}

TEST_F(VdriveRelTest, GrowingStopsAtTheLargestFileOrAFullDisk)
{
    // The 1571's disk holds more than its largest relative file.
    drive_t d(tmp.file("l.d71"), DISK_IMAGE_TYPE_D71);
    const int free_before = vdrive_bam_free_block_count(d);
    ASSERT_EQ(open(d, rel("L", 254), CH), 0);
    position(d, 800);
    EXPECT_EQ(put(d, "X"), 0u);
    EXPECT_EQ(error_text(d), "52, FILE TOO LARGE,00,00\r");
    const bytes e = entry_of(d, "L");
    EXPECT_GE(blocks_of(e), 706u);
    EXPECT_LE(blocks_of(e), 707u);
    write_record(d, 600, "STILL");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), free_before - static_cast<int>(blocks_of(entry_of(d, "L"))));
    ASSERT_EQ(open(d, "L", CH), 0);
    EXPECT_EQ(read_record(d, 600), "STILL");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);

    // The rest of the disk: a new relative file finds no room and leaves no entry.
    ASSERT_EQ(save(d, "FILL", pattern(254 * static_cast<size_t>(vdrive_bam_free_block_count(d)), 3)).close, 0);
    EXPECT_EQ(vdrive_bam_free_block_count(d), 0);
    EXPECT_EQ(open(d, rel("NEW", 20), CH), 2);
    EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");
    EXPECT_TRUE(entry_of(d, "NEW").empty());
}

TEST_F(VdriveRelTest, OpensThatAreRefused)
{
    const std::string path = tmp.file("ro.d64");
    {
        drive_t d(path, DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(save(d, "SEQF,S", pattern(10, 1)).close, 0);
        ASSERT_EQ(open(d, rel("OLD", 30), CH), 0);
        write_record(d, 2, "KEPT");
        EXPECT_EQ(vdrive_iec_close(d, CH), 0);
        // An existing file of another type, and a new file without a record length.
        EXPECT_EQ(open(d, rel("SEQF", 30), CH), 2);
        EXPECT_EQ(error_text(d), "64, FILE TYPE MISMATCH,00,00\r");
        EXPECT_EQ(open(d, "NONE,L", CH), 2);
        EXPECT_EQ(error_text(d), "62, FILE NOT FOUND,00,00\r");
        // A copy does not take a relative file, and leaves no partial destination.
        const int free_blocks = vdrive_bam_free_block_count(d);
        EXPECT_EQ(cmd(d, "C:NEW=SEQF,OLD"), CBMDOS_IPE_BAD_TYPE);
        EXPECT_TRUE(entry_of(d, "NEW").empty());
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_blocks);
    }
    drive_t d(path, DISK_IMAGE_TYPE_D64, false, 1);
    EXPECT_EQ(open(d, rel("NEW", 30), CH), 2);
    EXPECT_EQ(error_text(d), "26, WRITE PROTECT ON,00,00\r");
    // A write-protected disk still reads its records.
    ASSERT_EQ(open(d, "OLD", CH), 0);
    EXPECT_EQ(read_record(d, 2), "KEPT");
    EXPECT_NE(vdrive_iec_write(d, 'X', CH), 0);
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
}

TEST_F(VdriveRelTest, DamagedRelativeFilesAreRefused)
{
    // Each case spoils one thing of a two-side-sector file; the open is
    // refused and the drive goes on serving the disk.
    enum { ENTRY, SIDE0, SIDE1, LAST_BLOCK };
    struct {
        const char *what;
        int where;
        int offset;
        uint8_t value;
        const char *error;   // its code
    } cases[] = {
        {"record length 0", ENTRY, 23, 0, "51"},
        {"record length 1", ENTRY, 23, 1, "51"},
        {"record length 255", ENTRY, 23, 255, "51"},
        {"side sector outside the disk", ENTRY, 21, 99, "66"},
        {"chain back to the first side sector", SIDE1, 0, 0xFF, "66"},
        {"second side sector numbered 0", SIDE1, 2, 0, "66"},
        {"end marker even", SIDE1, 1, 40, "66"},
        {"end marker below the first entry", SIDE1, 1, 15, "66"},
        {"fake super side sector listing seven groups", SIDE0, 2, 0xFE, "66"},
        {"last data block outside the disk", LAST_BLOCK, 0, 99, "66"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drive_t d(tmp.file("h.d64"), DISK_IMAGE_TYPE_D64);
        ASSERT_EQ(open(d, rel("H", 50), CH), 0);
        write_record(d, 700, "LAST");
        EXPECT_EQ(vdrive_iec_close(d, CH), 0);
        ASSERT_EQ(save(d, "OTHER", pattern(300, 2)).close, 0);
        bytes e = entry_of(d, "H");
        bytes side0 = sector(d, e[21], e[22]);
        const unsigned int t1 = side0[0], s1 = side0[1];
        switch (c.where) {
        case ENTRY: {
            entry_of(d, "H");
            const unsigned int t = static_cast<unsigned int>(d->dir_buffer_track);
            const unsigned int s = static_cast<unsigned int>(d->dir_buffer_sector);
            bytes dir = sector(d, t, s);
            dir[32 * d->slot + c.offset] = c.value;
            put_sector(d, dir, t, s);
            break;
        }
        case SIDE0:
            side0[c.offset] = c.value;
            if (c.value == 0xFE) {
                // Seven groups, all naming the first side sector.
                for (int g = 0; g < 7; g++) {
                    side0[3 + 2 * g] = e[21];
                    side0[4 + 2 * g] = e[22];
                }
            }
            put_sector(d, side0, e[21], e[22]);
            break;
        case SIDE1: {
            bytes side1 = sector(d, t1, s1);
            if (c.offset == 0) {
                side1[0] = e[21];
                side1[1] = e[22];
            } else {
                side1[c.offset] = c.value;
            }
            put_sector(d, side1, t1, s1);
            break;
        }
        case LAST_BLOCK: {
            // The last entry's track: the record count comes from that block.
            bytes side1 = sector(d, t1, s1);
            side1[side1[1] - 1] = c.value;
            put_sector(d, side1, t1, s1);
            break;
        }
        }
        EXPECT_EQ(open(d, "H", CH), 2);
        EXPECT_EQ(error_text(d).substr(0, 2), c.error);
        EXPECT_EQ(d->channels[CH].mode, BUFFER_NOT_IN_USE);
        EXPECT_EQ(load(d, "OTHER"), pattern(300, 2));
    }
}

TEST_F(VdriveRelTest, ARelativeEntryWrittenByCc1541)
{
    // The tool marks a file REL without side sectors or a record length:
    // the drive refuses that file and serves the rest of the disk.
    const bytes data = pattern(600, 7);
    storage_test::write_file(tmp.file("rel.bin"), data);
    storage_test::write_file(tmp.file("prg.bin"), pattern(100, 8));
    ASSERT_EQ(cc1541(tmp, "-n disk -T REL -f relf -w rel.bin -f prog -w prg.bin t.d64"), 0);
    drive_t d(tmp.file("t.d64"), DISK_IMAGE_TYPE_D64, false);
    ASSERT_EQ(d.attach_rc, 0);
    EXPECT_EQ(listed(d, "RELF"), "3 REL");
    EXPECT_EQ(open(d, "RELF", CH), 2);
    EXPECT_EQ(error_text(d), "51,OVERFLOW IN RECORD,00,00\r");
    EXPECT_EQ(load(d, "PROG"), pattern(100, 8));
    // A relative file of our own beside the tool's files.
    ASSERT_EQ(open(d, rel("OURS", 100), CH), 0);
    write_record(d, 30, "THIRTY");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    ASSERT_EQ(open(d, "OURS", CH), 0);
    EXPECT_EQ(read_record(d, 30), "THIRTY");
    EXPECT_EQ(vdrive_iec_close(d, CH), 0);
    EXPECT_EQ(load(d, "PROG"), pattern(100, 8));
}

// The bus traffic of BASIC's OPEN, PRINT#, GET# and the command channel to unit 8.
uint8_t bus_status;
void collect(uint8_t st)
{
    bus_status |= st;
}

void bus_open(uint8_t channel, const std::string &name)
{
    serial_iec_bus_open(0x28, static_cast<uint8_t>(0xF0 | channel), collect);
    for (char c : name) {
        serial_iec_bus_write(0x28, static_cast<uint8_t>(0xF0 | channel), static_cast<uint8_t>(c), collect);
    }
    serial_iec_bus_unlisten(0x28, static_cast<uint8_t>(0xF0 | channel), collect);
}

void bus_print(uint8_t channel, const std::string &data)
{
    serial_iec_bus_listen(0x28, static_cast<uint8_t>(0x60 | channel), collect);
    for (char c : data) {
        serial_iec_bus_write(0x28, static_cast<uint8_t>(0x60 | channel), static_cast<uint8_t>(c), collect);
    }
    serial_iec_bus_unlisten(0x28, static_cast<uint8_t>(0x60 | channel), collect);
}

// Bytes read up to the one that comes with end of data.
std::string bus_get(uint8_t channel)
{
    std::string out;
    serial_iec_bus_talk(0x48, static_cast<uint8_t>(0x60 | channel), collect);
    for (int i = 0; i < 300; i++) {
        bus_status = 0;
        out.push_back(static_cast<char>(serial_iec_bus_read(0x48, static_cast<uint8_t>(0x60 | channel), collect)));
        if (bus_status & 0x40) {
            break;
        }
    }
    serial_iec_bus_untalk(0x48, static_cast<uint8_t>(0x60 | channel), collect);
    return out;
}

std::string p_command(uint8_t channel, unsigned int record)
{
    return std::string("P") + static_cast<char>(0x60 | channel) + static_cast<char>(record & 0xFF) +
           static_cast<char>(record >> 8) + '\x01';
}

TEST_F(VdriveRelTest, RecordsThroughTheSerialBus)
{
    units_t units;
    ASSERT_TRUE(units.ready);
    const std::string path = tmp.file("bus.d64");
    ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), "BUS,01", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    bus_open(15, "");
    bus_open(2, rel("DATA", 10));
    EXPECT_EQ(bus_get(15), "00, OK,00,00\r");
    // A PRINT# that fills its record leaves the next one for the next PRINT#.
    bus_print(2, "0123456789");
    bus_print(2, "ABCDEFGHIJ");
    bus_print(15, p_command(2, 3));
    bus_print(2, "XY");
    bus_print(15, p_command(2, 1));
    EXPECT_EQ(bus_get(2), "0123456789");
    EXPECT_EQ(bus_get(2), "ABCDEFGHIJ");
    EXPECT_EQ(bus_get(2), "XY");
    bus_print(15, p_command(2, 40));
    EXPECT_EQ(bus_get(15), "50, RECORD NOT PRESENT,00,00\r");
    bus_print(2, "FORTY");
    serial_iec_bus_close(0x28, 0xE2, collect);
    bus_open(3, "DATA");
    bus_print(15, p_command(3, 40));
    EXPECT_EQ(bus_get(3), "FORTY");
    bus_print(15, p_command(3, 39));
    EXPECT_EQ(bus_get(3), "\xFF");
    EXPECT_EQ(bus_get(15), "00, OK,00,00\r");
    // A PRINT# shorter than its record ends it as well: each PRINT# writes a record of its own.
    bus_print(15, p_command(3, 5));
    bus_print(3, "ONE\r");
    bus_print(3, "TWO\r");
    bus_print(15, p_command(3, 5));
    EXPECT_EQ(bus_get(3), "ONE\r");
    EXPECT_EQ(bus_get(3), "TWO\r");
    serial_iec_bus_close(0x28, 0xE3, collect);
}

} // namespace
