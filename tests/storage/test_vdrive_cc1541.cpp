// Images made by an independent tool, Debian's cc1541, served by the
// virtual drive: every file loads byte-exact with its type and block count
// in the listing, the free count matches the blocks the files use (also on
// a 40-track SPEED DOS disk), and a file the drive saves leaves a BAM the
// tool writes its next file into without touching ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.h"
#include "storage/gcr.h"
#include "storage_test.h"
#include "vdrive_test.h"

namespace {

using namespace vdrive_test;
using storage_test::cc1541;

class VdriveCc1541Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { diskimage_init(); }
    test_support::temp_dir tmp{"vdrive"};
};

struct file_t {
    const char *name;
    const char *type;   // cc1541's -T
    size_t size;
};

TEST_F(VdriveCc1541Test, FilesLoadAsTheToolWroteThem)
{
    const file_t files[] = {
        {"one", "PRG", 1}, {"full", "PRG", 254}, {"over", "PRG", 255},
        {"data", "SEQ", 3000}, {"user", "USR", 600}, {"big", "PRG", 40000},
    };
    struct {
        const char *image;
        const char *options;
        unsigned int type;
        int empty_free;
        size_t extra;   // bytes of one more file that reaches the far tracks
    } cases[] = {
        {"disk.d64", "", DISK_IMAGE_TYPE_D64, 664, 0},
        {"speed.d64", "-4", DISK_IMAGE_TYPE_D64, 664 + 85, 140000},
        // The tool leaves the second side's count bytes (221-255 of 18/0) at
        // 0, so only the files are compared there.
        {"disk.d71", "", DISK_IMAGE_TYPE_D71, -1, 250000},
        {"disk.d81", "", DISK_IMAGE_TYPE_D81, 3160, 600000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        std::string args = std::string(c.options) + " -n 'telk disk' -i tk";
        std::vector<std::pair<std::string, bytes>> want;
        for (const file_t &f : files) {
            bytes data = pattern(f.size, static_cast<uint32_t>(f.size));
            storage_test::write_file(tmp.file(std::string(f.name) + ".bin"), data);
            args += std::string(" -T ") + f.type + " -f " + f.name + " -w " + f.name + ".bin";
            want.emplace_back(f.name, data);
        }
        if (c.extra > 0) {
            bytes data = pattern(c.extra, 99);
            storage_test::write_file(tmp.file("far.bin"), data);
            args += " -f far -w far.bin";
            want.emplace_back("far", data);
        }
        ASSERT_EQ(cc1541(tmp, args + " " + c.image), 0) << "cc1541 missing? scripts/setup.sh installs it";
        drive_t d(tmp.file(c.image), c.type, false);
        ASSERT_EQ(d.attach_rc, 0);

        const std::vector<listed_t> lines = listing_entries(load(d, "$"));
        ASSERT_EQ(lines.size(), want.size());
        int used = 0;
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(want[i].first);
            std::string upper = want[i].first;
            for (char &ch : upper) {
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            }
            EXPECT_EQ(listed_name(lines[i]), upper);
            const unsigned int blocks = static_cast<unsigned int>((want[i].second.size() + 253) / 254);
            EXPECT_EQ(lines[i].blocks, blocks);
            used += static_cast<int>(blocks);
            const char *type = i < std::size(files) ? files[i].type : "PRG";
            EXPECT_NE(lines[i].text.find(std::string(" ") + type), std::string::npos) << lines[i].text;
            int st = 0;
            EXPECT_EQ(load(d, upper, 2, &st), want[i].second);
            EXPECT_EQ(st, 0x40);
        }
        if (c.empty_free >= 0) {
            EXPECT_EQ(vdrive_bam_free_block_count(d), c.empty_free - used);
        }
        const bytes listing = load(d, "$");
        EXPECT_EQ(std::string(listing.begin() + 8, listing.begin() + 17), "TELK DISK");
        EXPECT_EQ(std::string(listing.begin() + 26, listing.begin() + 28), "TK");
    }
}

TEST_F(VdriveCc1541Test, TheToolWritesBesideAFileTheDriveSaved)
{
    for (const char *image : {"disk.d64", "disk.d71", "disk.d81"}) {
        SCOPED_TRACE(image);
        const bytes first = pattern(20000, 1);
        storage_test::write_file(tmp.file("first.bin"), first);
        ASSERT_EQ(cc1541(tmp, std::string("-n 'telk' -i tk -f first -w first.bin ") + image), 0);
        const bytes ours = pattern(std::string(image) == "disk.d71" ? 250000 : 30000, 2);
        {
            drive_t d(tmp.file(image), 0, false);
            ASSERT_EQ(d.attach_rc, 0);
            ASSERT_EQ(save(d, "OURS", ours).close, 0);
        }
        const bytes third = pattern(25000, 3);
        storage_test::write_file(tmp.file("third.bin"), third);
        ASSERT_EQ(cc1541(tmp, std::string("-f third -w third.bin ") + image), 0);
        drive_t d(tmp.file(image), 0, false);
        EXPECT_EQ(load(d, "FIRST"), first);
        EXPECT_EQ(load(d, "OURS"), ours);
        EXPECT_EQ(load(d, "THIRD"), third);
    }
}

// An append that runs out of room leaves the file as it was: closed over
// its old chain with its old block count, the added blocks free again, so a
// later validate keeps it.
TEST_F(VdriveCc1541Test, AnAppendOnAFullDiskKeepsTheFileAsItWas)
{
    for (int free_blocks : {0, 2}) {
        SCOPED_TRACE(free_blocks);
        const bytes log = pattern(300, 1);
        storage_test::write_file(tmp.file("log.bin"), log);
        storage_test::write_file(tmp.file("fill.bin"), pattern(static_cast<size_t>(662 - free_blocks) * 254, 2));
        std::remove(tmp.file("full.d64").c_str());
        ASSERT_EQ(cc1541(tmp, "-T SEQ -f log -w log.bin -f fill -w fill.bin full.d64"), 0);
        drive_t d(tmp.file("full.d64"), DISK_IMAGE_TYPE_D64, false);
        ASSERT_EQ(d.attach_rc, 0);
        ASSERT_EQ(vdrive_bam_free_block_count(d), free_blocks);
        uint8_t before[256];
        ASSERT_EQ(diskimage_read_sector(d->image, before, 18, 1), 0);

        ASSERT_EQ(open(d, "LOG,S,A", 3), 0);
        size_t taken = 0;
        for (uint8_t x : pattern(1000, 3)) {
            if (vdrive_iec_write(d, x, 3) != 0) {
                break;
            }
            taken++;
        }
        EXPECT_EQ(taken, 208u + 254u * static_cast<unsigned int>(free_blocks));
        EXPECT_EQ(vdrive_iec_close(d, 3), 2);
        EXPECT_EQ(error_text(d), "72, DISK FULL,00,00\r");

        uint8_t after[256];
        ASSERT_EQ(diskimage_read_sector(d->image, after, 18, 1), 0);
        EXPECT_EQ(memcmp(before, after, 256), 0);   // closed, two blocks
        EXPECT_EQ(load(d, "LOG,S"), log);
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_blocks);
        ASSERT_EQ(vdrive_bam_read_bam(d), 0);
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_blocks);
        EXPECT_EQ(vdrive_command_validate(d), 0);
        EXPECT_EQ(load(d, "LOG,S"), log);
        EXPECT_EQ(vdrive_bam_free_block_count(d), free_blocks);
    }
}

// Validate rebuilds the entries of the tracks the disk has and nothing
// else: a 35-track disk keeps what cc1541's hidden message put where a
// 40-track disk has its entries, and a 40-track disk gets those entries back.
TEST_F(VdriveCc1541Test, ValidateRewritesOnlyTheEntriesOfTheTracksTheDiskHas)
{
    const bytes data = pattern(3000, 1);
    storage_test::write_file(tmp.file("a.bin"), data);
    struct {
        const char *options;
        int free;
        bool spoil_far_tracks;   // zero the entries of tracks 36-40 first
    } cases[] = {
        {"-H 'THIS MESSAGE HIDES IN THE BAM SECTOR WHERE A FORTY TRACK DISK KEEPS ITS ENTRIES'", 664 - 12, false},
        {"-4", 664 + 85 - 12, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        std::remove(tmp.file("v.d64").c_str());
        ASSERT_EQ(cc1541(tmp, std::string(c.options) + " -f a -w a.bin v.d64"), 0);
        drive_t d(tmp.file("v.d64"), DISK_IMAGE_TYPE_D64, false);
        ASSERT_EQ(d.attach_rc, 0);
        uint8_t want[256];
        ASSERT_EQ(diskimage_read_sector(d->image, want, 18, 0), 0);
        if (c.spoil_far_tracks) {
            uint8_t spoilt[256];
            memcpy(spoilt, want, 256);
            memset(spoilt + 192, 0, 20);
            ASSERT_EQ(diskimage_write_sector(d->image, spoilt, 18, 0), 0);
        }
        EXPECT_EQ(vdrive_command_validate(d), 0);
        uint8_t got[256];
        ASSERT_EQ(diskimage_read_sector(d->image, got, 18, 0), 0);
        for (int i = 0; i < 256; i++) {
            EXPECT_EQ(got[i], want[i]) << "byte " << i;
        }
        EXPECT_EQ(vdrive_bam_free_block_count(d), c.free);
        EXPECT_EQ(load(d, "A"), data);
    }
}

// The GCR bytes of a track in a G64 file's contents and their count, or
// NULL when its offset table or length word points outside the file.
uint8_t *g64_track(bytes &g64, unsigned int track, unsigned int *len)
{
    const size_t entry = 12 + 8 * (track - 1);
    if (track == 0 || entry + 4 > g64.size()) {
        return nullptr;
    }
    const uint32_t offset = util_get_le32(g64.data() + entry);
    if (offset == 0 || offset + 2u > g64.size()) {
        return nullptr;
    }
    *len = util_get_le16(g64.data() + offset);
    return offset + 2u + *len <= g64.size() ? g64.data() + offset + 2 : nullptr;
}

// A G64 from cc1541 whose sector lost its data sync: a block write to it
// finds the next sector's header where its data should be. It fails with
// 22 and writes nothing, so the file in the next sector stays whole.
TEST_F(VdriveCc1541Test, AWriteToASectorWithoutItsDataSyncChangesNothing)
{
    // One block, so that the sector before it is free.
    const bytes data = pattern(200, 5);
    storage_test::write_file(tmp.file("a.bin"), data);
    ASSERT_EQ(cc1541(tmp, "-f a -w a.bin -g lost.g64 lost.d64"), 0);
    bytes g64 = storage_test::read_file(tmp.file("lost.g64"));
    unsigned int track = 0, first = 0;
    {
        drive_t d(tmp.file("lost.g64"), DISK_IMAGE_TYPE_G64, false);
        ASSERT_EQ(d.attach_rc, 0);
        ASSERT_EQ(load(d, "A"), data);
        vdrive_dir_find_first_slot(d, reinterpret_cast<const uint8_t *>("A"), 1, 0);
        const uint8_t *e = vdrive_dir_find_next_slot(d);
        ASSERT_NE(e, nullptr);
        track = e[3];
        first = e[4];
    }
    // The sector whose data block lies just before the file's first block.
    unsigned int len = 0;
    uint8_t *t = g64_track(g64, track, &len);
    ASSERT_NE(t, nullptr);
    const uint8_t *target = gcr_find_sector_header(track, first, t, len);
    ASSERT_NE(target, nullptr);
    int victim = -1;
    long best = 0;
    for (int s = 0; s < vdrive_get_max_sectors(VDRIVE_IMAGE_FORMAT_1541, track); s++) {
        const uint8_t *h = gcr_find_sector_header(track, static_cast<unsigned int>(s), t, len);
        ASSERT_NE(h, nullptr);
        const long before = (target - h + static_cast<long>(len)) % static_cast<long>(len);
        if (s != static_cast<int>(first) && (victim < 0 || before < best)) {
            victim = s;
            best = before;
        }
    }
    uint8_t *sync_end = gcr_find_sector_data(const_cast<uint8_t *>(
        gcr_find_sector_header(track, static_cast<unsigned int>(victim), t, len)), t, len);
    ASSERT_NE(sync_end, nullptr);
    for (uint8_t *p = sync_end - 1; p >= t && *p == 0xFF; p--) {
        *p = 0x55;
    }
    storage_test::write_file(tmp.file("lost.g64"), g64);

    drive_t d(tmp.file("lost.g64"), DISK_IMAGE_TYPE_G64, false);
    ASSERT_EQ(d.attach_rc, 0);
    ASSERT_EQ(open(d, "#", 5), 0);
    const std::string u2 = "U2 5 0 " + std::to_string(track) + " " + std::to_string(victim);
    EXPECT_EQ(vdrive_command_execute(d, reinterpret_cast<const uint8_t *>(u2.data()),
                                     static_cast<unsigned int>(u2.size())),
              22);
    EXPECT_EQ(error_text(d).substr(0, 3), "22,");
    EXPECT_EQ(storage_test::read_file(tmp.file("lost.g64")), g64);
    EXPECT_EQ(load(d, "A"), data);
}

// A disk whose BAM block does not read (an error byte on 18/0 of a D64, a
// G64 whose 18/0 header is gone) is attached: its directory and files read
// as before, while what needs the BAM answers the read error and nothing
// on the image changes.
TEST_F(VdriveCc1541Test, ADiskWhoseBamDoesNotReadIsAttachedReadOnlyInEffect)
{
    const bytes data = pattern(3000, 7);
    storage_test::write_file(tmp.file("a.bin"), data);
    ASSERT_EQ(cc1541(tmp, "-f a -w a.bin -g bam.g64 bam.d64"), 0);
    bytes d64 = storage_test::read_file(tmp.file("bam.d64"));
    ASSERT_EQ(d64.size(), 174848u);
    bytes errors(683, 1);
    errors[357] = 5;   // 23 READ ERROR on track 18, sector 0
    d64.insert(d64.end(), errors.begin(), errors.end());
    storage_test::write_file(tmp.file("bam.d64"), d64);

    bytes g64 = storage_test::read_file(tmp.file("bam.g64"));
    unsigned int len = 0;
    uint8_t *t = g64_track(g64, 18, &len);
    ASSERT_NE(t, nullptr);
    uint8_t *header_end = gcr_find_sector_header(18, 0, t, len);
    ASSERT_NE(header_end, nullptr);
    ASSERT_GE(header_end - t, 5);
    memset(header_end - 5, 0x55, 5);
    storage_test::write_file(tmp.file("bam.g64"), g64);

    struct {
        const char *image;
        unsigned int type;
        const char *code;
    } cases[] = {
        {"bam.d64", DISK_IMAGE_TYPE_D64, "23,"},
        {"bam.g64", DISK_IMAGE_TYPE_G64, "74,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        const bytes before = storage_test::read_file(tmp.file(c.image));
        drive_t d(tmp.file(c.image), c.type, false);
        EXPECT_EQ(d.attach_rc, 0);
        EXPECT_EQ(load(d, "A"), data);
        const std::vector<listed_t> lines = listing_entries(load(d, "$"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(listed_name(lines[0]), "A");

        EXPECT_EQ(save(d, "NEW", pattern(10, 1)).open, 2);
        EXPECT_EQ(error_text(d).substr(0, 3), c.code);
        EXPECT_EQ(save(d, "A,P,A", pattern(10, 1)).open, 2);
        EXPECT_EQ(error_text(d).substr(0, 3), c.code);
        for (const char *command : {"V", "B-A 0 1 0", "B-F 0 18 1", "S:A", "R:B=A", "C:B=A", "I"}) {
            SCOPED_TRACE(command);
            EXPECT_NE(vdrive_command_execute(d, reinterpret_cast<const uint8_t *>(command),
                                             static_cast<unsigned int>(strlen(command))),
                      0);
            EXPECT_EQ(error_text(d).substr(0, 3), c.code);
        }
        EXPECT_EQ(load(d, "A"), data);
        EXPECT_EQ(storage_test::read_file(tmp.file(c.image)), before);
    }
}

// A D64 with error bytes: a block the drive writes anew (a saved file's
// blocks, a U2) is sound from then on, as on the disk itself, so the file
// loads again, also once the disk is attached anew; a block it did not
// write keeps its error, and so does a block whose header is bad.
TEST_F(VdriveCc1541Test, ABlockWrittenAnewLosesItsDataBlockError)
{
    ASSERT_EQ(cc1541(tmp, "-n 'telk disk' -i tk e.d64"), 0);
    bytes d64 = storage_test::read_file(tmp.file("e.d64"));
    ASSERT_EQ(d64.size(), 174848u);
    constexpr size_t t17 = 16 * 21, t19 = 17 * 21 + 19;   // the blocks of 17/0 and 19/0
    bytes errors(683, 1);
    errors[t17] = 5;        // 23: the first block of a new file
    errors[t17 + 10] = 4;   // 22: its second block
    errors[t17 + 1] = 5;    // not written
    errors[t19] = 5;        // written by U2
    errors[t19 + 1] = 9;    // 27, a header error: written by U2, the error stays
    errors[t19 + 2] = 2;    // 20, the same
    d64.insert(d64.end(), errors.begin(), errors.end());
    storage_test::write_file(tmp.file("e.d64"), d64);

    const bytes data = pattern(300, 5);
    {
        drive_t d(tmp.file("e.d64"), DISK_IMAGE_TYPE_D64, false);
        ASSERT_EQ(d.attach_rc, 0);
        const save_result_t r = save(d, "NEW", data);
        EXPECT_EQ(r.close, 0);
        EXPECT_EQ(load(d, "NEW"), data);
        EXPECT_EQ(error_text(d).substr(0, 3), "00,");
        ASSERT_EQ(open(d, "#", 5), 0);
        for (const char *command : {"U2 5 0 19 0", "U2 5 0 19 1", "U2 5 0 19 2"}) {
            vdrive_command_execute(d, reinterpret_cast<const uint8_t *>(command),
                                   static_cast<unsigned int>(strlen(command)));
        }
        uint8_t buf[256];
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 17, 0), 0);
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 17, 10), 0);
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 17, 1), 23);
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 19, 0), 0);
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 19, 1), 27);
        EXPECT_EQ(diskimage_read_sector(d->image, buf, 19, 2), 20);
    }
    const bytes after = storage_test::read_file(tmp.file("e.d64"));
    ASSERT_EQ(after.size(), 683u * 257);
    bytes want = errors;
    want[t17] = want[t17 + 10] = want[t19] = 1;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), after.begin() + 683 * 256));
    drive_t again(tmp.file("e.d64"), DISK_IMAGE_TYPE_D64, false);
    ASSERT_EQ(again.attach_rc, 0);
    EXPECT_EQ(load(again, "NEW"), data);
}

} // namespace

