// Attaching disk images to units 8 to 11: the result over the three takers,
// an image changed under an open write file, the read-only setting opening
// the image again, the device type of a unit with its fallback, and two
// real units sharing the real-device layer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/opencbmlib.h"
#include "storage/realdevice.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "serial_cpu_test.h"
#include "storage_test.h"
#include "support/frames_run.h"
#include "vdrive_test.h"

namespace {

using storage_test::bytes;
using storage_test::cc1541;
using storage_test::pattern;

// A taker that answers as told and counts what it saw.
struct taker_record_t {
    int answer = -1;
    int attached = 0;
    int detached = 0;
};
taker_record_t td_record, fam_record;
template <taker_record_t &record>
int taker_attach(disk_image_t *, unsigned int)
{
    record.attached++;
    return record.answer;
}
template <taker_record_t &record>
int taker_detach(disk_image_t *, unsigned int)
{
    record.detached++;
    return 0;
}
const attach_taker_t fake_true_drive = {taker_attach<td_record>, taker_detach<td_record>};
const attach_taker_t fake_families = {taker_attach<fam_record>, taker_detach<fam_record>};

class Attach : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        if (resources_get_type("FileSystemDevice8") < 0) {
            if (attach_resources_init() < 0) {
                resources_init("C64");
                ASSERT_EQ(attach_resources_init(), 0);
            }
            ASSERT_EQ(resources_set_defaults(), 0);
        }
        diskimage_init();
        vdrive_init();
        serial_device_init();
        td_record = fam_record = taker_record_t{};
        attach_set_takers(&fake_true_drive, &fake_families);
        attach_init();
    }
    void TearDown() override
    {
        attach_detach_all();
        for (int unit = 8; unit <= 11; unit++) {
            resources_set_int_fmt("FileSystemDevice%d", 1, unit);
            resources_set_int_fmt("AttachDevice%dReadonly", 0, unit);
        }
        attach_shutdown();
        attach_set_takers(nullptr, nullptr);
        realdevice_set_loader(nullptr);
        serial_device_init();
    }
    // A D64 written by cc1541 with the named files (each a pattern of its size).
    std::string make_d64(const std::string &name, const std::vector<std::pair<std::string, size_t>> &files = {})
    {
        std::string args = "-n telk -i tk";
        uint32_t seed = 1;
        for (const auto &f : files) {
            storage_test::write_file(tmp.file(f.first + ".bin"), pattern(f.second, seed++));
            args += " -f " + f.first + " -w " + f.first + ".bin";
        }
        EXPECT_EQ(cc1541(tmp, args + " " + name), 0) << "cc1541 missing? scripts/setup.sh installs it";
        return tmp.file(name);
    }
    // A D64 whose error information marks the BAM block unreadable: no DOS can use it.
    // A KM4 container of ten tracks: no directory track for the virtual drive.
    std::string make_dosless_km4(const std::string &name)
    {
        bytes image(64 + 10 * 21 * 256, 0);
        const uint8_t magic[4] = {0x43, 0x15, 0x41, 0x64};
        memcpy(image.data(), magic, 4);
        image[7] = 10;
        storage_test::write_file(tmp.file(name), image);
        return tmp.file(name);
    }
    std::string make_unreadable_bam_d64(const std::string &name)
    {
        bytes image(174848 + 683, 0);
        for (size_t i = 174848; i < image.size(); i++) {
            image[i] = 1;
        }
        image[174848 + 357] = 5;   // block 357 is track 18, sector 0
        storage_test::write_file(tmp.file(name), image);
        return tmp.file(name);
    }
    static vdrive_t *vd(unsigned int unit = 8) { return attach_get_vdrive(unit); }
    // A setting changed with the log it writes kept out of the output.
    static int quiet_set(const char *name, int value)
    {
        testing::internal::CaptureStdout();
        const int rc = resources_set_int(name, value);
        testing::internal::GetCapturedStdout();
        return rc;
    }

    test_support::temp_dir tmp{"attach"};
};

// Only the virtual drive takes it, and it does though the BAM block reads
// with an error: the error is kept for the commands that need the BAM.
TEST_F(Attach, ADiskWhoseBamDoesNotReadIsAttached)
{
    td_record = fam_record = taker_record_t{};
    td_record.answer = -1;
    fam_record.answer = -1;
    const std::string bad = make_unreadable_bam_d64("bad.d64");
    testing::internal::CaptureStdout();
    EXPECT_EQ(attach_disk_image(8, bad.c_str()), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(attach_get_image_name(8), nullptr);
    EXPECT_EQ(attach_get_image_name(8), bad);
    EXPECT_EQ(vd()->bam_error, 23);
    attach_detach(8);
}

TEST_F(Attach, AttachedWhenAnyTakerTakesTheImage)
{
    struct row_t {
        int true_drive, families;
        bool dos_readable;
        int expected;
    };
    const row_t rows[] = {
        {-1, -1, true, 0},    // only the virtual drive: true drive emulation off
        {-1, -1, false, -1},  // nobody
        {0, -1, false, 0},    // only the true drive
        {-1, 0, false, 0},    // only another drive family
        {0, 0, true, 0},
    };
    const std::string good = make_d64("good.d64", {{"prog", 300}});
    const std::string bad = make_dosless_km4("bad.km4");
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << r.true_drive << " " << r.families << " " << r.dos_readable);
        td_record = fam_record = taker_record_t{};
        td_record.answer = r.true_drive;
        fam_record.answer = r.families;
        const std::string &name = r.dos_readable ? good : bad;
        testing::internal::CaptureStdout();
        EXPECT_EQ(attach_disk_image(8, name.c_str()), r.expected);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(td_record.attached, 1);
        EXPECT_EQ(fam_record.attached, 1);
        if (r.expected == 0) {
            ASSERT_NE(attach_get_image_name(8), nullptr);
            EXPECT_EQ(attach_get_image_name(8), name);
            EXPECT_EQ(serial_device_get(8)->in_use, 1);
            EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
            attach_detach(8);
            EXPECT_EQ(td_record.detached, 1);
            EXPECT_EQ(fam_record.detached, 1);
        } else {
            // Refused by all: the image is let go again and the unit has none.
            EXPECT_EQ(attach_get_image_name(8), nullptr);
            EXPECT_EQ(vd()->image, nullptr);
        }
        EXPECT_EQ(attach_get_image_name(8), nullptr);
    }
}

TEST_F(Attach, LoadsAndSavesOnTheAttachedImage)
{
    const std::string path = make_d64("disk.d64", {{"prog", 700}});
    ASSERT_EQ(attach_disk_image(9, path.c_str()), 0);
    EXPECT_EQ(vdrive_test::load(vd(9), "PROG"), pattern(700, 1));

    const bytes data = pattern(1000, 9);
    const vdrive_test::save_result_t r = vdrive_test::save(vd(9), "NEW", data);
    EXPECT_EQ(r.close, 0);
    EXPECT_EQ(r.written, data.size());
    attach_detach(9);
    ASSERT_EQ(attach_disk_image(9, path.c_str()), 0);
    EXPECT_EQ(vdrive_test::load(vd(9), "NEW"), data);
    uint8_t id[2] = {};
    EXPECT_EQ(attach_get_disk_id(9, id), 0);
    EXPECT_EQ(id[0], 0x54);   // cc1541 wrote "tk" in PETSCII
    EXPECT_EQ(id[1], 0x4B);

    // A recorded detach and attach played back.
    attach_event_playback(9, "");
    EXPECT_EQ(attach_get_image_name(9), nullptr);
    attach_event_playback(9, path.c_str());
    EXPECT_EQ(vdrive_test::load(vd(9), "NEW"), data);
}

TEST_F(Attach, AnotherImageCompletesTheFileBeingWritten)
{
    const std::string a = make_d64("a.d64");
    const std::string b = make_d64("b.d64");
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    const bytes data = pattern(2000, 3);
    ASSERT_EQ(vdrive_test::open(vd(), "LONG,S,W", 2), 0);
    for (uint8_t byte : data) {
        ASSERT_EQ(vdrive_iec_write(vd(), byte, 2), 0);
    }
    // No close: the disk is changed under the open file.
    ASSERT_EQ(attach_disk_image(8, b.c_str()), 0);
    EXPECT_EQ(vd()->channels[2].mode, BUFFER_NOT_IN_USE);
    EXPECT_TRUE(vdrive_test::load(vd(), "LONG,S", 3).empty());

    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    EXPECT_EQ(vdrive_test::load(vd(), "LONG,S", 3), data);
    EXPECT_EQ(vdrive_command_validate(vd()), 0);   // its blocks are in the BAM
}

// The disk the unit holds attached again (by another name for the same
// file too): what was saved on it is there, also in a compressed image,
// which reaches its file only when its handle closes.
TEST_F(Attach, TheSameImageAgainKeepsWhatWasSaved)
{
    const std::string plain = make_d64("disk.d64", {{"prog", 10}});
    const std::string packed = make_d64("packed.d64", {{"prog", 10}});
    ASSERT_EQ(system(("gzip -f '" + packed + "'").c_str()), 0) << "gzip is missing";
    // The log lines of attach and detach kept out of the output.
    auto attach = [](const std::string &name) {
        testing::internal::CaptureStdout();
        const int rc = attach_disk_image(8, name.c_str());
        testing::internal::GetCapturedStdout();
        return rc;
    };
    auto detach = [] {
        testing::internal::CaptureStdout();
        attach_detach(8);
        testing::internal::GetCapturedStdout();
    };
    struct {
        std::string attached, again;
    } cases[] = {{plain, plain}, {plain, tmp.path().string() + "/./disk.d64"}, {packed + ".gz", packed + ".gz"}};
    uint32_t seed = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.again);
        ASSERT_EQ(attach(c.attached), 0);
        const bytes data = pattern(600, seed++);
        const std::string name = "NEW" + std::to_string(seed);
        EXPECT_EQ(vdrive_test::save(vd(), name, data).close, 0);
        ASSERT_EQ(attach(c.again), 0);
        EXPECT_EQ(vdrive_test::load(vd(), name), data);
        detach();
        ASSERT_EQ(attach(c.attached), 0);
        EXPECT_EQ(vdrive_test::load(vd(), name), data);
    }
}

TEST_F(Attach, RefusedAttachKeepsTheUnitsImage)
{
    const std::string a = make_d64("a.d64", {{"prog", 10}});
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    ASSERT_EQ(vdrive_test::open(vd(), "PROG", 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(attach_disk_image(8, tmp.file("missing.d64").c_str()), -1);
    EXPECT_EQ(attach_disk_image(8, ""), -1);
    EXPECT_EQ(attach_disk_image(12, a.c_str()), -1);
    attach_detach(12);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No name, cannot attach floppy image."), std::string::npos);
    EXPECT_NE(out.find("Cannot detach unit 12."), std::string::npos);
    EXPECT_EQ(attach_get_image_name(8), a);
    EXPECT_EQ(vdrive_test::read_all(vd(), 0), pattern(10, 1));   // the open file is still there
    EXPECT_EQ(attach_get_vdrive(12), nullptr);
}

TEST_F(Attach, ReadonlySettingOpensTheImageAgain)
{
    const std::string a = make_d64("a.d64");
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    EXPECT_EQ(vd()->image->read_only, 0);

    testing::internal::CaptureStdout();
    ASSERT_EQ(resources_set_int("AttachDevice8Readonly", 1), 0);
    ASSERT_NE(vd()->image, nullptr);
    EXPECT_EQ(attach_get_image_name(8), a);
    EXPECT_EQ(vd()->image->read_only, 1);
    EXPECT_EQ(td_record.detached, 1);   // it really went and came back
    EXPECT_EQ(td_record.attached, 2);
    EXPECT_NE(vdrive_test::save(vd(), "NOPE", pattern(10, 1)).close, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(storage_test::read_file(a).size(), 174848u);
    ASSERT_EQ(resources_set_int("AttachDevice8Readonly", 0), 0);
    EXPECT_EQ(vd()->image->read_only, 0);
    EXPECT_EQ(vdrive_test::save(vd(), "YES", pattern(10, 1)).close, 0);
    EXPECT_EQ(vdrive_test::load(vd(), "YES"), pattern(10, 1));
    EXPECT_EQ(td_record.attached, 3);

    // Without an image the value is only kept for the next attach.
    attach_detach(8);
    ASSERT_EQ(resources_set_int("AttachDevice8Readonly", 1), 0);
    EXPECT_EQ(td_record.attached, 3);
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    EXPECT_EQ(vd()->image->read_only, 1);
}

TEST_F(Attach, DeviceTypeFollowsTheSetting)
{
    // Factory: the file-system drive; a virtual drive without image answers "not ready".
    int value = -1;
    ASSERT_EQ(resources_get_int("FileSystemDevice8", &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(resources_set_int("FileSystemDevice8", 0), 0);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    EXPECT_EQ(serial_device_type_get(8), static_cast<unsigned int>(SERIAL_DEVICE_VIRT));
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 3), -1);
    EXPECT_EQ(resources_set_int("FileSystemDevice8", -1), -1);
    ASSERT_EQ(resources_get_int("FileSystemDevice8", &value), 0);
    EXPECT_EQ(value, 0);

    // An attached image keeps the virtual drive until it goes; then the
    // unit's own device answers again.
    ASSERT_EQ(resources_set_int("FileSystemDevice8", 1), 0);
    const std::string a = make_d64("a.d64");
    ASSERT_EQ(attach_disk_image(8, a.c_str()), 0);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    ASSERT_EQ(resources_set_int("FileSystemDevice8", 0), 0);
    ASSERT_EQ(resources_set_int("FileSystemDevice8", 1), 0);
    EXPECT_NE(vd()->image, nullptr);
    attach_detach(8);
    EXPECT_EQ(serial_device_type_get(8), static_cast<unsigned int>(SERIAL_DEVICE_FS));

    // No real-drive library: the file-system drive in its place.
    static const opencbmlib_loader_t absent = {[](opencbmlib_t *) { return -1; }, [] {}};
    realdevice_set_loader(&absent);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_set_int("FileSystemDevice9", 2), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Falling back to fs device."), std::string::npos);
    ASSERT_EQ(resources_get_int("FileSystemDevice9", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(serial_device_type_get(9), static_cast<unsigned int>(SERIAL_DEVICE_FS));
}

TEST_F(Attach, OptionsSetTheUnitsSettings)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(attach_cmdline_options_init(), 0);
    std::vector<std::string> args = {"telk", "-device10", "0", "-attach10ro", "-attach11rw"};
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    int argc = static_cast<int>(argv.size());
    EXPECT_EQ(cmdline_parse(&argc, argv.data()), 0);
    int value = -1;
    ASSERT_EQ(resources_get_int("FileSystemDevice10", &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(resources_get_int("AttachDevice10Readonly", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_STREQ(serial_device_get(10)->name, "CBM Disk Drive");

    // The help names the three device types there are, by what they are.
    const cmdline_option_t *options = cmdline_get_options();
    const char *help = nullptr;
    for (int i = 0; i < cmdline_get_num_options(); i++) {
        if (strcmp(options[i].name, "-device8") == 0) {
            help = options[i].description;
        }
    }
    ASSERT_NE(help, nullptr);
    EXPECT_STREQ(help, "Set device type for device #8 (0: VIRTUAL DRIVE, 1: FILESYSTEM, 2: REAL DEVICE)");
    cmdline_shutdown();
}

// ---- real units --------------------------------------------------------------------------------------

struct fake_real_t {
    int loads, unloads, driver_opens, driver_closes;
    std::vector<std::string> calls;
};
fake_real_t fr;

int fr_driver_open(opencbm_handle_t *f, int)
{
    *f = 1;
    fr.driver_opens++;
    return 0;
}
void fr_driver_close(opencbm_handle_t)
{
    fr.driver_closes++;
}
const char *fr_name(int)
{
    return "fake cable";
}
int fr_listen(opencbm_handle_t, unsigned char d, unsigned char s)
{
    fr.calls.push_back("listen " + std::to_string(d) + " " + std::to_string(s));
    return 0;
}
int fr_dev_sa(opencbm_handle_t, unsigned char, unsigned char)
{
    return 0;
}
int fr_open(opencbm_handle_t, unsigned char, unsigned char, const void *, size_t)
{
    return 0;
}
int fr_raw(opencbm_handle_t, void *, size_t)
{
    return 1;
}
int fr_raw_write(opencbm_handle_t, const void *, size_t)
{
    return 1;
}
int fr_handle(opencbm_handle_t)
{
    return 0;
}
int fr_load(opencbmlib_t *lib)
{
    fr.loads++;
    *lib = {fr_driver_open, fr_driver_close, fr_name, fr_listen, fr_dev_sa, fr_open, fr_dev_sa,
            fr_raw, fr_raw_write, fr_handle, fr_handle, fr_handle, fr_handle};
    return 0;
}
void fr_unload(void)
{
    fr.unloads++;
}
const opencbmlib_loader_t fake_real = {fr_load, fr_unload};

void no_status(uint8_t) {}

TEST_F(Attach, RealLayerStaysOpenWhileAUnitUsesIt)
{
    fr = fake_real_t{};
    realdevice_set_loader(&fake_real);
    const std::string a = make_d64("a.d64");
    ASSERT_EQ(attach_disk_image(9, a.c_str()), 0);
    ASSERT_EQ(quiet_set("FileSystemDevice8", 2), 0);
    ASSERT_EQ(quiet_set("FileSystemDevice9", 2), 0);
    EXPECT_EQ(fr.driver_opens, 1);
    EXPECT_EQ(attach_get_image_name(9), nullptr);   // a real unit lets its image go
    EXPECT_EQ(serial_device_type_get(9), static_cast<unsigned int>(SERIAL_DEVICE_REAL));

    // Unit 9 goes back to the virtual drive: unit 8 still reaches the real bus.
    ASSERT_EQ(quiet_set("FileSystemDevice9", 0), 0);
    EXPECT_EQ(fr.driver_closes, 0);
    EXPECT_EQ(fr.unloads, 0);
    EXPECT_EQ(realdevice_is_enabled(), 1);
    EXPECT_STREQ(serial_device_get(9)->name, "CBM Disk Drive");
    serial_iec_bus_listen(0x28, 0x6F, no_status);
    EXPECT_EQ(fr.calls, std::vector<std::string>{"listen 8 15"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(attach_disk_image(8, a.c_str()), -1);   // a real unit takes no image
    testing::internal::GetCapturedStdout();

    // The last real unit leaves: the layer closes.
    ASSERT_EQ(quiet_set("FileSystemDevice8", 1), 0);
    EXPECT_EQ(fr.driver_closes, 1);
    EXPECT_EQ(fr.unloads, 1);
    EXPECT_EQ(realdevice_is_enabled(), 0);
}

// ---- end to end --------------------------------------------------------------------------------------

// A cc1541 disk served to the KERNAL's serial routines on the CPU.
class AttachOnCpu : public Attach {
protected:
    void SetUp() override
    {
        Attach::SetUp();
        cpu.open();
    }
    void TearDown() override
    {
        cpu.close();
        Attach::TearDown();
    }
    serial_cpu_test::kernal_cpu_t cpu;
};

TEST_F(AttachOnCpu, DirectoryLoadAndSaveThroughTheKernal)
{
    // The program file starts with its load address, $3000.
    bytes prg = pattern(900, 5);
    prg[0] = 0x00;
    prg[1] = 0x30;
    storage_test::write_file(tmp.file("hello.prg"), prg);
    ASSERT_EQ(cc1541(tmp, "-n 'my disk' -i 64 -f hello -w hello.prg -f notes -T SEQ -w hello.prg disk.d64"), 0);
    const std::string path = tmp.file("disk.d64");
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);

    // LOAD"$",8: the listing lands at $0401 as a BASIC program.
    cpu.run(serial_cpu_test::LOAD, "$");
    EXPECT_EQ(c64mem_ram[0x90], 0x40);
    const unsigned int end = cpu.load_end();
    ASSERT_GT(end, 0x0401u + 64);
    bytes listing = {0x01, 0x04};
    listing.insert(listing.end(), c64mem_ram + 0x0401, c64mem_ram + end);
    const std::string header(listing.begin() + 2, listing.begin() + 34);
    EXPECT_NE(header.find("\"MY DISK         \" 64"), std::string::npos) << header;
    const std::vector<vdrive_test::listed_t> entries = vdrive_test::listing_entries(listing);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(vdrive_test::listed_name(entries[0]), "HELLO");
    EXPECT_EQ(entries[0].blocks, 4u);
    EXPECT_NE(entries[1].text.find("SEQ"), std::string::npos);
    EXPECT_NE(std::string(listing.end() - 32, listing.end()).find("BLOCKS FREE."), std::string::npos);

    // LOAD"HELLO",8,1: the bus traffic of ",1" is the same; the file goes
    // to its own address.
    cpu.run(serial_cpu_test::LOAD, "HELLO");
    EXPECT_EQ(c64mem_ram[0x90], 0x40);
    EXPECT_EQ(cpu.load_end(), 0x3000u + 898);
    EXPECT_EQ(memcmp(c64mem_ram + 0x3000, prg.data() + 2, 898), 0);

    // SAVE"COPY",8 of the same memory gives the same file, on the image file itself.
    serial_cpu_test::kernal_cpu_t::save_range(0x3000, 0x3000 + 898);
    cpu.run(serial_cpu_test::SAVE, "COPY");
    EXPECT_EQ(c64mem_ram[0x90], 0);
    attach_detach(8);
    ASSERT_EQ(attach_disk_image(8, path.c_str()), 0);
    EXPECT_EQ(vdrive_test::load(vd(), "COPY"), prg);
    EXPECT_EQ(vdrive_command_validate(vd()), 0);

    // A missing file stops the load with the failure status.
    cpu.run(serial_cpu_test::LOAD, "NONE");
    EXPECT_EQ(c64mem_ram[0x90] & 0x02, 0x02);
}

// The program's options attach at start: "-8" with "-attach8ro", and a
// name that is no image reported without stopping the start.
TEST(AttachOptions, ProgramAttachesTheImagesItIsGiven)
{
    test_support::temp_dir tmp{"attach-options"};
    ASSERT_TRUE(tmp.made());
    ASSERT_EQ(cc1541(tmp, "-n telk disk.d64"), 0);
    const std::string disk = tmp.file("disk.d64");
    const std::string none = tmp.file("none.d64");
    const std::filesystem::path page = tmp.path() / "shown.pgm";
    const std::filesystem::path log = tmp.path() / "log.txt";
    const int status = test_support::run_frames(tmp.path(), 3, page, log,
                                                {"-attach9ro", "-9", disk, "-8", none, "-device10", "0"});
    const std::string out = test_support::read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_NE(out.find("D64 disk image recognised: " + disk + ", 35 tracks (read only)."), std::string::npos)
        << out;
    EXPECT_NE(out.find("Unit 9: D64 disk image attached: " + disk + "."), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot attach disk image `" + none + "' to unit 8."), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
