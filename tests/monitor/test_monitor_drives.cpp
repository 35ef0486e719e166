/*
 * test_monitor_drives.cpp - load, bload, save and bsave on units 8 to 11:
 * a virtual drive on a D64 written by cc1541 (read back from the image's
 * own blocks), a host directory as unit 8, and the failures: a missing
 * file, a unit without a disk or device, a full disk and a full host disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/resources.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/fsdevice.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "storage/storage_test.h"
#include "monitor_test.h"
#include "support/file_size_limit.h"

using namespace monitor_test;
using storage_test::bytes;

namespace {

// The D64's blocks read straight from the image file: a file's data by its
// directory entry, and the free blocks the BAM counts.
struct d64_t {
    bytes image;

    explicit d64_t(const std::string &path) : image(storage_test::read_file(path)) {}

    const uint8_t *block(unsigned int track, unsigned int sector) const
    {
        static constexpr unsigned int per_track[] = {0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
                                                     21, 21, 21, 21, 21, 19, 19, 19, 19, 19, 19, 19, 18,
                                                     18, 18, 18, 18, 18, 17, 17, 17, 17, 17};
        if (track < 1 || track > 35 || sector >= per_track[track]) {
            return nullptr;
        }
        size_t offset = 0;
        for (unsigned int t = 1; t < track; t++) {
            offset += per_track[t] * 256;
        }
        offset += sector * 256;
        return offset + 256 <= image.size() ? image.data() + offset : nullptr;
    }
    // The directory entry of a closed file of the name, or nullptr.
    const uint8_t *entry(const std::string &name, bool closed_only = true) const
    {
        const uint8_t *b = block(18, 1);
        for (int n = 0; b != nullptr && n < 19; n++) {
            for (int slot = 0; slot < 8; slot++) {
                const uint8_t *e = b + 32 * slot;
                std::string entry_name;
                for (int i = 5; i < 21 && e[i] != 0xA0; i++) {
                    entry_name += static_cast<char>(e[i]);
                }
                if (e[2] != 0 && entry_name == name && (!closed_only || (e[2] & 0x80) != 0)) {
                    return e;
                }
            }
            b = b[0] != 0 ? block(b[0], b[1]) : nullptr;
        }
        return nullptr;
    }
    bytes file(const std::string &name) const
    {
        bytes out;
        const uint8_t *e = entry(name);
        const uint8_t *b = e != nullptr ? block(e[3], e[4]) : nullptr;
        for (int n = 0; b != nullptr && n < 683; n++) {
            const unsigned int end = b[0] != 0 ? 255 : b[1];
            out.insert(out.end(), b + 2, b + end + 1);
            b = b[0] != 0 ? block(b[0], b[1]) : nullptr;
        }
        return out;
    }
    unsigned int blocks_free() const
    {
        const uint8_t *bam = block(18, 0);
        unsigned int n = 0;
        for (unsigned int t = 1; t <= 35; t++) {
            n += t == 18 ? 0 : bam[4 * t];
        }
        return n;
    }
};

class MonitorDrives : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        ASSERT_TRUE(dir.made());
        if (resources_get_type("FileSystemDevice8") < 0) {
            if (attach_resources_init() < 0) {
                resources_init("C64");
                ASSERT_EQ(attach_resources_init(), 0);
            }
            ASSERT_EQ(fsdevice_resources_init(), 0);
            ASSERT_EQ(resources_set_defaults(), 0);
        }
        host = dir.file("host");
        ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
        ASSERT_EQ(resources_set_string("FSDevice8Dir", host.c_str()), 0);
        ASSERT_EQ(resources_set_int("FSDevice8SaveP00", 0), 0);
        diskimage_init();
        vdrive_init();
        serial_device_init();
        fsdevice_init();
        attach_init();
    }
    void TearDown() override
    {
        attach_detach_all();
        attach_shutdown();
        fsdevice_shutdown();
        serial_device_init();
        MonitorTest::TearDown();
    }
    // A D64 by cc1541 attached to unit 8, with the named files.
    std::string attach_d64(const std::vector<std::pair<std::string, bytes>> &files)
    {
        std::string args = "-n telk -i tk";
        for (const auto &f : files) {
            storage_test::write_file(dir.file(f.first + ".bin"), f.second);
            args += " -f " + f.first + " -w " + f.first + ".bin";
        }
        EXPECT_EQ(storage_test::cc1541(dir, args + " disk.d64"), 0) << "cc1541 missing? scripts/setup.sh installs it";
        EXPECT_EQ(attach_disk_image(8, dir.file("disk.d64").c_str()), 0);
        return dir.file("disk.d64");
    }
    // Output of a line, with the logs of the drives kept out of it.
    std::string quiet(const char *line)
    {
        testing::internal::CaptureStdout();
        const std::string out = run(line);
        testing::internal::GetCapturedStdout();
        return out;
    }

    std::string host;
};

bytes program(unsigned int load_address, size_t length, uint32_t seed)
{
    bytes p = {static_cast<uint8_t>(load_address & 0xFF), static_cast<uint8_t>(load_address >> 8)};
    const bytes data = storage_test::pattern(length, seed);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

} // namespace

TEST_F(MonitorDrives, LoadAndSaveOnAD64)
{
    // 600 bytes: the file spans three blocks of the image.
    const bytes prog = program(0x1234, 600, 7);
    const std::string path = attach_d64({{"prog", prog}});

    EXPECT_EQ(quiet("load \"prog\" 8"), "Loading prog from 1234\nto 148B (258 bytes)\n");
    for (size_t i = 0; i < 600; i++) {
        ASSERT_EQ(ram[0x1234 + i], prog[2 + i]) << i;
    }
    // An address given places the data there; bload keeps the header too.
    EXPECT_EQ(quiet("load \"prog\" 8 4000"), "Loading prog from 4000\nto 4257 (258 bytes)\n");
    EXPECT_EQ(ram[0x4000], prog[2]);
    EXPECT_EQ(quiet("bload \"prog\" 8 5000"), "Loading prog from 5000\nto 5259 (25a bytes)\n");
    EXPECT_EQ(ram[0x5000], 0x34);
    EXPECT_EQ(ram[0x5001], 0x12);

    EXPECT_EQ(quiet("save \"copy\" 8 1234 148b"), "Saving file `copy'...\n");
    EXPECT_EQ(quiet("bsave \"raw\" 8 5000 5001"), "Saving file `raw'...\n");
    // A name the disk holds already stays as it was.
    EXPECT_EQ(quiet("save \"prog\" 8 2000 2001"), "Saving file `prog'...\nCannot open prog.\n");
    attach_detach(8);
    const d64_t d64(path);
    EXPECT_EQ(d64.file("COPY"), prog);
    EXPECT_EQ(d64.file("RAW"), (bytes{0x34, 0x12}));
    EXPECT_EQ(d64.file("PROG"), prog);
    EXPECT_EQ(d64.entry("COPY")[2], 0x82);   // a closed PRG
}

TEST_F(MonitorDrives, LoadAndSaveOnAHostDirectory)
{
    const bytes prog = program(0xC000, 40, 3);
    storage_test::write_file(host + "/prog", prog);

    EXPECT_EQ(quiet("load \"prog\" 8"), "Loading prog from C000\nto C027 (28 bytes)\n");
    for (size_t i = 0; i < 40; i++) {
        ASSERT_EQ(ram[0xC000 + i], prog[2 + i]) << i;
    }
    EXPECT_EQ(quiet("save \"out\" 8 c000 c027"), "Saving file `out'...\n");
    EXPECT_EQ(storage_test::read_file(host + "/out"), prog);
}

TEST_F(MonitorDrives, FilesThatCannotBeOpened)
{
    attach_d64({{"prog", program(0x0801, 10, 1)}});
    ASSERT_EQ(resources_set_int("FileSystemDevice9", ATTACH_DEVICE_VIRT), 0);
    serial_device_detach(10);
    struct row_t {
        const char *line, *expected;
    };
    const row_t rows[] = {
        {"load \"nothere\" 8", "Cannot open nothere.\n"},
        {"bload \"nothere\" 8 2000", "Cannot open nothere.\n"},
        {"load \"nothere\" 11", "Cannot open nothere.\n"},             // nothing in the host directory
        {"load \"prog\" 9", "Cannot open prog.\n"},                    // a virtual drive without a disk
        {"load \"prog\" 10", "Cannot open prog.\n"},                   // no device on the unit
        {"save \"new\" 9 1000 1001", "Saving file `new'...\nCannot open new.\n"},
        {"save \"new\" 10 1000 1001", "Saving file `new'...\nCannot open new.\n"},
    };
    ram[0x2000] = 0x5A;
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(quiet(r.line), r.expected);
    }
    EXPECT_EQ(ram[0x2000], 0x5A);
}

TEST_F(MonitorDrives, AFailedSaveLeavesNoPartOfTheFile)
{
    // 654 of the 664 blocks taken: 10 stay free, too few for 8 KB.
    const std::string path = attach_d64({{"big", storage_test::pattern(654 * 254, 5)}});
    ASSERT_EQ(d64_t(path).blocks_free(), 10u);
    EXPECT_EQ(quiet("save \"new\" 8 1000 2fff"), "Saving file `new'...\nSaving for `new' failed.\n");
    // A save that fits still goes through afterwards.
    EXPECT_EQ(quiet("save \"small\" 8 1000 10ff"), "Saving file `small'...\n");
    attach_detach(8);
    const d64_t d64(path);
    EXPECT_EQ(d64.entry("NEW", false), nullptr);
    EXPECT_EQ(d64.blocks_free(), 8u);
    EXPECT_EQ(d64.file("SMALL").size(), 258u);
}

TEST_F(MonitorDrives, AFailedSaveOnAHostDirectoryLeavesNoFile)
{
    test_support::file_size_limit limit(1000);
    ASSERT_TRUE(limit.set());
    EXPECT_EQ(quiet("save \"big\" 8 1000 2fff"), "Saving file `big'...\nSaving for `big' failed.\n");
    struct stat st;
    EXPECT_NE(stat((host + "/big").c_str(), &st), 0);
}
