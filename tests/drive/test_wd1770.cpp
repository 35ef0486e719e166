// The 1581's WD1770 on a D81 of our own and its CIA on the bus: sector
// mapping, the head's track against the track register, multi-sector reads,
// the write paths, write track, the type-I status with its track-0 bit, the
// busy period, the head's range, the disk-change line, the ATN acknowledge
// gate and the snapshot module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../support/temp_dir.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivesnapshot.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/wd1770.h"
#include "machine/cia.h"
#include "storage/diskimage.h"
#include "support/drive_core.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t D81_SIZE = 819200;

// Image sector (track 1-80, sector 0-39) holds its own track and sector
// in its first two bytes, then a pattern.
uint8_t pattern(unsigned int track, unsigned int sector, unsigned int i)
{
    return i == 0 ? static_cast<uint8_t>(track) : i == 1 ? static_cast<uint8_t>(sector)
                                                         : static_cast<uint8_t>(i * 3 + track + sector);
}

size_t offset_of(unsigned int track, unsigned int sector)
{
    return ((track - 1) * 40 + sector) * 256;
}

class Wd1770 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        path = tmp.path() / "disk.d81";
        std::vector<uint8_t> bytes(D81_SIZE);
        for (unsigned int t = 1; t <= 80; t++) {
            for (unsigned int s = 0; s < 40; s++) {
                for (unsigned int i = 0; i < 256; i++) {
                    bytes[offset_of(t, s) + i] = pattern(t, s, i);
                }
            }
        }
        write(bytes);
        drv = drive_context[0];
        drv->drive->type = DRIVE_TYPE_1581;
        *drv->clk_ptr = 1000;
        wd1770_reset(drv);
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        image->read_only = read_only;
        diskimage_media_create(image);
        diskimage_name_set(image, path.string().c_str());
        ASSERT_EQ(diskimage_open(image), 0);
        ASSERT_EQ(image->type, static_cast<unsigned int>(DISK_IMAGE_TYPE_D81));
        ASSERT_EQ(wd1770_attach_image(image, 8), 0);
    }
    void TearDown() override
    {
        wd1770_detach_image(image, 8);
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
        drv->drive->type = 0;
    }
    void write(const std::vector<uint8_t> &bytes) const
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> file(void) const
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    uint8_t status(void) { return wd1770_read(drv, 0); }
    // The head to `track` (as far as it goes), then the command for it.
    void cmd(uint8_t track, uint8_t sector, uint8_t command)
    {
        seek(track);
        wd1770_store(drv, 1, track);
        wd1770_store(drv, 2, sector);
        wd1770_store(drv, 0, command);
    }
    void seek(uint8_t track)
    {
        wd1770_store(drv, 3, track);
        wd1770_store(drv, 0, 0x18);
    }
    // Everything the data register gives while the status asks for it.
    std::vector<uint8_t> drain(void)
    {
        std::vector<uint8_t> out;
        while ((status() & 0x03) == 0x03 && out.size() < 8000) {
            out.push_back(wd1770_read(drv, 3));
        }
        return out;
    }

    test_support::temp_dir tmp{"wd1770"};
    fs::path path;
    drive_context_t *drv = nullptr;
    disk_image_t *image = nullptr;
    int read_only = 0;
};

TEST_F(Wd1770, ReadSectorMapsSideAndSectorOntoTwoImageSectors)
{
    wd1770_set_side(drv, 1);
    cmd(0, 3, 0x88);
    EXPECT_EQ(status() & 0x03, 0x03);
    const std::vector<uint8_t> got = drain();
    ASSERT_EQ(got.size(), 512u);
    // Track 0, side 1, sector 3: image track 1, sectors 24 and 25.
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 24);
    EXPECT_EQ(got[256], 1);
    EXPECT_EQ(got[257], 25);
    EXPECT_EQ(got[100], pattern(1, 24, 100));
    // Busy runs out 100 cycles after the command.
    EXPECT_EQ(status() & 0x01, 0x01);
    *drv->clk_ptr += 100;
    EXPECT_EQ(status() & 0x03, 0x00);
    wd1770_set_side(drv, 0);
}

TEST_F(Wd1770, MultiSectorReadRunsToSectorTenAndBadSectorsGiveNothing)
{
    cmd(5, 9, 0x98);
    const std::vector<uint8_t> got = drain();
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(got[1], 16);
    EXPECT_EQ(got[769], 19);
    for (uint8_t sector : {uint8_t{0}, uint8_t{11}}) {
        cmd(5, sector, 0x88);
        EXPECT_TRUE(drain().empty());
        EXPECT_EQ(status() & 0x10, 0x10) << int(sector);   // record not found
    }
    cmd(80, 1, 0x88);   // past the image's last track
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(status() & 0x10, 0x10);
}

TEST_F(Wd1770, WriteSectorWritesItsImageSectorsAndNothingBeyondTen)
{
    const std::vector<uint8_t> before = file();
    cmd(2, 10, 0xB8);   // multi-sector from 10: one sector
    int stored = 0;
    while ((status() & 0x03) == 0x03 && stored < 2000) {
        wd1770_store(drv, 3, static_cast<uint8_t>(0xA0 + (stored & 0x0F)));
        stored++;
    }
    EXPECT_EQ(stored, 512);
    std::vector<uint8_t> after = file();
    EXPECT_EQ(after[offset_of(3, 18)], 0xA0);
    EXPECT_EQ(after[offset_of(3, 19) + 255], 0xAF);
    for (size_t i = 0; i < 512; i++) {
        after[offset_of(3, 18) + i] = before[offset_of(3, 18) + i];
    }
    EXPECT_TRUE(after == before);   // the two image sectors and nothing else

    cmd(2, 11, 0xB8);
    EXPECT_EQ(status() & 0x02, 0x00);   // no data request
    EXPECT_EQ(status() & 0x10, 0x10);
    wd1770_store(drv, 3, 0x55);
    EXPECT_EQ(file()[offset_of(3, 20)], before[offset_of(3, 20)]);
}

TEST_F(Wd1770, ACommandInTheMiddleOfAWriteDropsIt)
{
    const std::vector<uint8_t> before = file();
    cmd(4, 1, 0xA8);
    for (int i = 0; i < 100; i++) {
        wd1770_store(drv, 3, 0xEE);
    }
    wd1770_store(drv, 3, 10);
    wd1770_store(drv, 0, 0x18);   // seek to track 10
    for (int i = 0; i < 600; i++) {
        wd1770_store(drv, 3, 0xEE);
    }
    EXPECT_TRUE(file() == before);
}

TEST_F(Wd1770, WriteTrackWritesTheSectorsAfterItsDataMarks)
{
    const std::vector<uint8_t> before = file();
    wd1770_set_side(drv, 0);
    cmd(7, 1, 0xF8);
    std::vector<uint8_t> track(6800, 0x4E);
    for (int mark = 0; mark < 3; mark++) {
        const size_t at = 100 + static_cast<size_t>(mark) * 600;
        track[at] = 0xFB;
        for (size_t i = 1; i <= 512; i++) {
            track[at + i] = static_cast<uint8_t>(0x10 * (mark + 1));
        }
    }
    for (uint8_t b : track) {
        wd1770_store(drv, 3, b);
    }
    const std::vector<uint8_t> after = file();
    for (unsigned int s = 0; s < 6; s++) {
        EXPECT_EQ(after[offset_of(8, s)], 0x10 * (s / 2 + 1)) << s;
    }
    EXPECT_EQ(after[offset_of(8, 6)], before[offset_of(8, 6)]);   // sector 4 not written
}

TEST_F(Wd1770, AReadOnlyImageStopsAWriteAtOnce)
{
    TearDown();
    read_only = 1;
    SetUp();
    const std::vector<uint8_t> before = file();
    cmd(1, 1, 0xA8);
    EXPECT_EQ(status() & 0x43, 0x41);   // write protect, busy, no data request
    for (int i = 0; i < 512; i++) {
        wd1770_store(drv, 3, 0x11);
    }
    EXPECT_TRUE(file() == before);
}

TEST_F(Wd1770, TypeOneStatusHeadRangeAndTrackZero)
{
    wd1770_store(drv, 0, 0x08);   // restore, motor on
    EXPECT_EQ(drv->drive->current_half_track, 2);
    EXPECT_EQ(wd1770_read(drv, 1), 0);
    EXPECT_EQ(status() & 0x04, 0x04);   // on track 0
    wd1770_store(drv, 3, 200);
    wd1770_store(drv, 0, 0x18);         // seek past the last track
    EXPECT_EQ(wd1770_read(drv, 1), 79);
    EXPECT_EQ(status() & 0x04, 0x00);
    EXPECT_EQ(drv->drive->current_half_track, 160);
    wd1770_store(drv, 0, 0x58);         // step in at 79 stays
    EXPECT_EQ(wd1770_read(drv, 1), 79);
    *drv->clk_ptr += 100;
    EXPECT_EQ(status() & 0xA1, 0xA0);   // motor on, spun up, not busy
}

// Stepping out on track 0 keeps the head there: the track-0 bit stays on,
// the track register (updated) and the drive's half-track show track 0.
TEST_F(Wd1770, StepOutOnTrackZeroKeepsTheHeadThere)
{
    wd1770_store(drv, 3, 1);
    wd1770_store(drv, 0, 0x18);   // seek to track 1
    EXPECT_EQ(status() & 0x04, 0x00);
    for (int step = 0; step < 3; step++) {
        SCOPED_TRACE(step);
        wd1770_store(drv, 0, 0x78);   // step out, update the track register
        EXPECT_EQ(wd1770_read(drv, 1), 0);
        EXPECT_EQ(status() & 0x04, 0x04);
        EXPECT_EQ(drv->drive->current_half_track, 2);
    }
    wd1770_store(drv, 1, 0);
    wd1770_store(drv, 0, 0x68);   // without the update flag
    EXPECT_EQ(wd1770_read(drv, 1), 0);
    EXPECT_EQ(status() & 0x04, 0x04);
    EXPECT_EQ(drv->drive->current_half_track, 2);
    wd1770_store(drv, 0, 0x58);   // and in again: track 1
    EXPECT_EQ(wd1770_read(drv, 1), 1);
    EXPECT_EQ(status() & 0x04, 0x00);
    EXPECT_EQ(drv->drive->current_half_track, 4);
}

// A D81 has tracks 0-79: a write to a track past them finds no sector. It
// asks for no data, sets record-not-found and leaves the file as it was.
TEST_F(Wd1770, AWriteToATrackTheImageCannotHoldFindsNoSector)
{
    const std::vector<uint8_t> before = file();
    for (uint8_t track : {uint8_t{80}, uint8_t{81}, uint8_t{255}}) {
        for (uint8_t command : {uint8_t{0xA8}, uint8_t{0xB8}}) {
            SCOPED_TRACE(testing::Message() << "track " << int(track) << " command $" << std::hex << int(command));
            cmd(track, 1, command);
            EXPECT_EQ(status() & 0x12, 0x10);   // record not found, no data request
            for (int i = 0; i < 5120; i++) {
                wd1770_store(drv, 3, 0x66);
            }
            EXPECT_EQ(status() & 0x10, 0x10);
            EXPECT_TRUE(file() == before);
        }
    }
    // The last track is there.
    cmd(79, 1, 0xA8);
    EXPECT_EQ(status() & 0x13, 0x03);
}

// The controller reads and writes the track under the head. The track
// register only takes part in finding a sector's ID: one that differs from
// the head's track finds none (record-not-found, no data request, nothing
// written). Write track lays down the whole track under the head whatever
// the register holds.
TEST_F(Wd1770, TheHeadNotTheTrackRegisterPicksTheTrack)
{
    const std::vector<uint8_t> before = file();
    seek(10);
    wd1770_store(drv, 2, 1);
    struct {
        uint8_t track;         // the track register
        bool found;
    } const reads[] = {{10, true}, {5, false}, {11, false}, {0, false}};
    for (const auto &r : reads) {
        SCOPED_TRACE(testing::Message() << "register " << int(r.track));
        wd1770_store(drv, 1, r.track);
        wd1770_store(drv, 0, 0x88);   // read sector 1
        const std::vector<uint8_t> got = drain();
        EXPECT_EQ(status() & 0x10, r.found ? 0x00 : 0x10);
        ASSERT_EQ(got.size(), r.found ? 512u : 0u);
        if (r.found) {
            EXPECT_EQ(got[0], 11);   // image track 11: the head's track 10
            EXPECT_EQ(got[1], 0);
        }
        wd1770_store(drv, 0, 0xA8);   // write sector 1
        EXPECT_EQ(status() & 0x12, r.found ? 0x02 : 0x10);
        wd1770_store(drv, 0, 0xD0);   // and drop it
    }
    // A step without the update flag leaves the register behind the head.
    wd1770_store(drv, 1, 10);
    wd1770_store(drv, 0, 0x48);   // step in: head on 11, register 10
    wd1770_store(drv, 0, 0x88);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(status() & 0x10, 0x10);
    wd1770_store(drv, 0, 0xA8);
    for (int i = 0; i < 512; i++) {
        wd1770_store(drv, 3, 0x77);
    }
    EXPECT_TRUE(file() == before);

    // Write track on the head's track 11 with the register on 3.
    wd1770_store(drv, 1, 3);
    wd1770_store(drv, 0, 0xF8);
    std::vector<uint8_t> track(6800, 0x4E);
    track[100] = 0xFB;
    std::fill(track.begin() + 101, track.begin() + 613, 0x3C);
    for (uint8_t b : track) {
        wd1770_store(drv, 3, b);
    }
    const std::vector<uint8_t> after = file();
    EXPECT_EQ(after[offset_of(12, 0)], 0x3C);
    EXPECT_EQ(after[offset_of(12, 1) + 255], 0x3C);
    EXPECT_EQ(after[offset_of(4, 0)], before[offset_of(4, 0)]);
}

TEST_F(Wd1770, DiskChangeForTheFirstCyclesAfterAttachAndOnlyD81OnUnits8To11)
{
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    *drv->clk_ptr += 1799999;
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    *drv->clk_ptr += 1;
    EXPECT_EQ(wd1770_disk_change(drv), 0);
    // Port A bit 7 of the CIA shows it, with the unit in bits 3-4.
    cia_reset(drv->cia1581);
    EXPECT_EQ(cia_read(drv->cia1581, CIA_PRA) & 0x98, 0x80);
    EXPECT_EQ(wd1770_attach_image(image, 12), -1);
    EXPECT_EQ(wd1770_attach_image(image, 7), -1);
}

// The 1581 holds DATA low for its acknowledge only while ATN is asserted
// and PB4 is set (the 1541 pulls it while the two differ); PB1 always holds it.
TEST_F(Wd1770, The1581AcknowledgesAtnOnlyWithPb4Set)
{
    iecbus_init();
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
    cia_reset(drv->cia1581);
    cia_store(drv->cia1581, CIA_DDRB, 0x1A);
    struct {
        bool atn;   // the computer asserts ATN
        uint8_t prb;
        bool data_released;
    } const cases[] = {
        {true, 0x00, true},  {true, 0x10, false},  {false, 0x10, true},
        {false, 0x00, true}, {true, 0x02, false},  {false, 0x12, false},
    };
    for (const auto &c : cases) {
        c64_iec_cpu_write(c.atn ? 0x30 : 0x38);
        cia_store(drv->cia1581, CIA_PRB, static_cast<uint8_t>(c.prb ^ 0x08));   // the core hands on changes only
        cia_store(drv->cia1581, CIA_PRB, c.prb);
        EXPECT_EQ((iecbus.cpu_port & 0x80) != 0, c.data_released) << "ATN " << c.atn << " PRB $" << std::hex
                                                                     << int(c.prb);
    }
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 0);
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 0);
}

// A D81 in a snapshot is every sector in file order after its type.
TEST_F(Wd1770, ImageModuleHoldsTheWholeD81)
{
    const std::string snap = (tmp.path() / "image.tsf").string();
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(drive_snapshot_write_image_module(s, 0, image), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "IMAGE0", &major, &minor);
    ASSERT_NE(m, nullptr);
    uint16_t type = 0;
    EXPECT_EQ(snapshot_module_read_word(m, &type), 0);
    EXPECT_EQ(type, 1581);
    std::vector<uint8_t> bytes(D81_SIZE);
    EXPECT_EQ(snapshot_module_read_byte_array(m, bytes.data(), static_cast<unsigned int>(D81_SIZE)), 0);
    EXPECT_TRUE(bytes == file());
    snapshot_module_close(m);
    snapshot_close(s);
}

// The controller's fields as its snapshot module lays them out.
struct wd_fields_t {
    uint8_t regs[4] = {0, 5, 9, 0};   // status, track, sector, data
    uint8_t command_type = 2;
    uint32_t busy_clk = 0;
    uint8_t busy = 0;
    uint32_t motor_clk = 0;
    uint8_t motor = 1, spun_up = 1, rnf = 0, head = 5, side = 0;
    uint32_t count = 99, index = 100;
    uint8_t wp = 0, index_counter = 3, pending = 0;
    uint32_t attach_clk = 0;
    unsigned int buffer_bytes = 6800;
};

void write_wd_module(snapshot_t *s, const wd_fields_t &f)
{
    snapshot_module_t *m = snapshot_module_create(s, "WD1770D0", 1, 0);
    ASSERT_NE(m, nullptr);
    for (uint8_t r : f.regs) {
        snapshot_module_write_byte(m, r);
    }
    snapshot_module_write_byte(m, f.command_type);
    snapshot_module_write_dword(m, f.busy_clk);
    snapshot_module_write_byte(m, f.busy);
    snapshot_module_write_dword(m, f.motor_clk);
    for (uint8_t b : {f.motor, f.spun_up, f.rnf, f.head, f.side}) {
        snapshot_module_write_byte(m, b);
    }
    snapshot_module_write_dword(m, f.count);
    snapshot_module_write_dword(m, f.index);
    for (uint8_t b : {f.wp, f.index_counter, f.pending}) {
        snapshot_module_write_byte(m, b);
    }
    snapshot_module_write_dword(m, f.attach_clk);
    const std::vector<uint8_t> buffer(f.buffer_bytes, 0x5A);
    snapshot_module_write_byte_array(m, buffer.data(), f.buffer_bytes);
    snapshot_module_close(m);
}

// A snapshot taken in the middle of a transfer gives the rest of it after
// a reset, and a restore that puts the disk back in is no disk change.
TEST_F(Wd1770, SnapshotKeepsATransferUnderWayAndTheDiskIn)
{
    wd1770_set_side(drv, 1);
    cmd(5, 9, 0x98);
    const std::vector<uint8_t> whole = drain();
    ASSERT_EQ(whole.size(), 1024u);
    *drv->clk_ptr += 1800000;
    EXPECT_EQ(wd1770_disk_change(drv), 0);
    cmd(5, 9, 0x98);
    for (int i = 0; i < 300; i++) {
        wd1770_read(drv, 3);
    }
    const std::string snap = (tmp.path() / "wd.tsf").string();
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(wd1770_snapshot_write_module(drv, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    wd1770_reset(drv);
    wd1770_set_side(drv, 0);
    wd1770_detach_image(image, 8);
    ASSERT_EQ(wd1770_attach_image(image, 8), 0);   // as the snapshot's disk goes in again
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 1), 0);
    EXPECT_EQ(wd1770_read(drv, 1), 0);   // a check changes nothing
    EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(wd1770_disk_change(drv), 0);
    EXPECT_EQ(wd1770_read(drv, 1), 5);
    EXPECT_EQ(wd1770_read(drv, 2), 9);
    const std::vector<uint8_t> rest = drain();
    EXPECT_TRUE(rest == std::vector<uint8_t>(whole.begin() + 300, whole.end()));
    wd1770_set_side(drv, 0);
}

// A module out of range or cut short is refused and changes nothing; a
// snapshot without the module keeps the controller with its disk in.
TEST_F(Wd1770, HostileSnapshotModulesAreRefused)
{
    struct {
        const char *what;
        void (*spoil)(wd_fields_t &);
    } const cases[] = {
        {"head on track 80", [](wd_fields_t &f) { f.head = 80; }},
        {"side 2", [](wd_fields_t &f) { f.side = 2; }},
        {"command type 4", [](wd_fields_t &f) { f.command_type = 4; }},
        {"a transfer past the buffer", [](wd_fields_t &f) { f.index = 6701; }},   // 6700 is the last that fits
        {"an index past the buffer", [](wd_fields_t &f) { f.index = 6801; f.count = 0xFFFFFFFFu; }},
        {"a count below -1", [](wd_fields_t &f) { f.count = 0xFFFFFFFEu; }},
        {"a pending read", [](wd_fields_t &f) { f.pending = 0x88; }},
        {"index counter 11", [](wd_fields_t &f) { f.index_counter = 11; }},
        {"the buffer cut short", [](wd_fields_t &f) { f.buffer_bytes = 6000; }},
    };
    const std::string snap = (tmp.path() / "bad.tsf").string();
    for (const auto &c : cases) {
        wd_fields_t f;
        c.spoil(f);
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        write_wd_module(s, f);
        ASSERT_EQ(snapshot_close(s), 0);
        wd1770_reset(drv);
        wd1770_store(drv, 1, 33);
        s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 1), -1) << c.what;
        EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 0), -1) << c.what;
        snapshot_close(s);
        EXPECT_EQ(wd1770_read(drv, 1), 33) << c.what;
        EXPECT_EQ(wd1770_read(drv, 3), 0) << c.what;   // no transfer came in
    }
    // The fields as they come are taken.
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    write_wd_module(s, wd_fields_t{});
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(wd1770_read(drv, 1), 5);
    EXPECT_EQ(drain().size(), 100u);

    s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    wd1770_detach_image(image, 8);
    ASSERT_EQ(wd1770_attach_image(image, 8), 0);
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(wd1770_snapshot_read_module(drv, s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(wd1770_disk_change(drv), 0);
}

} // namespace
