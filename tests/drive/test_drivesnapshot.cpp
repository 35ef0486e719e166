// A true 1541 of our own ROM (tests/fixtures/drive_snap.asm: VIA1 timer
// interrupts, the motor turning, bytes read from the disk, the head
// stepping) in a machine snapshot: a restored snapshot goes on exactly as
// the run that was not stopped, and a hostile drive module is refused
// with the drives as they were. The IEEE-488 drives with DOS ROMs of our
// own: an 8050 in the middle of a job, a 4040's D64 and a 2040's D67 that
// their controllers wrote to, and an 8250's two-sided D82.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "../machine/machine_env.h"
#include "core/archdep.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "drive/drivemodel.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/fdc.h"
#include "drive/riotcore.h"
#include "drive/viacore.h"
#include "machine/mem.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "storage/vdrive.h"

namespace {

namespace fs = std::filesystem;

struct drive_state_t {
    uint32_t clk = 0;
    maincpu_regs_t regs{};
    std::vector<uint8_t> ram;
    std::array<uint8_t, 32> vias{};
    int half_track = 0;
    unsigned int head_offset = 0;
    int type = 0;
    std::vector<unsigned int> track_sizes;
};

drive_state_t capture(void)
{
    drive_context_t *drv = drive_context[0];
    drive_state_t st;
    st.clk = *drv->clk_ptr;
    st.regs = drv->cpu->regs;
    st.ram.assign(drv->cpud->drive_ram, drv->cpud->drive_ram + 0x800);
    for (int i = 0; i < 16; i++) {
        // The timers' counters and the ports, without side effects that matter here.
        st.vias[i] = drv->via1d1541->regs[i];
        st.vias[16 + i] = drv->via2->regs[i];
    }
    st.half_track = drv->drive->current_half_track;
    st.head_offset = drv->drive->gcr_head_offset;
    st.type = drv->drive->type;
    st.track_sizes.assign(drv->drive->gcr->track_size, drv->drive->gcr->track_size + GCR_NUM_TRACKS);
    return st;
}

void expect_same(const drive_state_t &a, const drive_state_t &b)
{
    EXPECT_EQ(a.clk, b.clk);
    machine_env::expect_same_regs(a.regs, b.regs);
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_TRUE(a.vias == b.vias);
    EXPECT_EQ(a.half_track, b.half_track);
    EXPECT_EQ(a.head_offset, b.head_offset);
    EXPECT_EQ(a.type, b.type);
    EXPECT_TRUE(a.track_sizes == b.track_sizes);
}

// A D64 whose sectors each hold their own pattern, so the bytes the drive
// reads depend on where the head is.
void write_disk(const fs::path &path)
{
    std::vector<uint8_t> image(174848);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
}

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// The modules of a snapshot file in file order: name, header offset, size.
struct module_span_t {
    std::string name;
    size_t at = 0;
    size_t size = 0;
};

std::vector<module_span_t> modules_of(const std::vector<uint8_t> &file)
{
    std::vector<module_span_t> out;
    size_t at = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
    while (at + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        const uint8_t *h = file.data() + at;
        const size_t len = h[18] | h[19] << 8 | h[20] << 16 | static_cast<size_t>(h[21]) << 24;
        if (len < SNAPSHOT_MODULE_HEADER_SIZE || len > file.size() - at) {
            break;
        }
        out.push_back({std::string(reinterpret_cast<const char *>(h), strnlen(reinterpret_cast<const char *>(h), 16)),
                       at, len});
        at += len;
    }
    return out;
}

// The body of a module in a snapshot file: its offset, or 0 when missing.
size_t module_body(const std::vector<uint8_t> &file, const char *name)
{
    for (const module_span_t &m : modules_of(file)) {
        if (m.name == name) {
            return m.at + SNAPSHOT_MODULE_HEADER_SIZE;
        }
    }
    return 0;
}

void put_word(std::vector<uint8_t> &f, size_t at, uint16_t v)
{
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_dword(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

int read_drive_modules(const fs::path &path)
{
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.string().c_str(), &major, &minor, MACHINE_NAME);
    if (s == nullptr) {
        return -2;
    }
    const int rc = drive_snapshot_read_module(s);
    snapshot_close(s);
    return rc;
}

struct snap_machine_t {
    machine_env::rom_dir_t roms;
    fs::path disk = roms.dir / "disk.d64";
    fs::path snap = roms.dir / "drive.tsf";

    int boot(void)
    {
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "drive_snap.bin", roms.dir / "dos1541");
        write_disk(disk);
        if (machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8idle", "0"}) < 0) {
            return -1;
        }
        // Switched on once the drive core runs, as a settings file would.
        resources_set_int("DriveTrueEmulation", 1);
        return attach_disk_image(8, disk.string().c_str());
    }
};

TEST(DriveSnapshot, RestoredSnapshotGoesOnLikeTheRunThatWasNotStopped)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        ASSERT_EQ(m.boot(), 0);
        const uint32_t taken_at = 40 * 19656 + 777;
        const uint32_t later = 9 * 19656 + 4321;
        uint32_t end_clk = 0;
        drive_state_t straight;
        machine_env::run(taken_at, [&]() -> uint32_t {
            if (end_clk == 0) {
                EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
                end_clk = maincpu_clk + later;
                return end_clk;
            }
            drivecpu_run_all(maincpu_clk);
            straight = capture();
            return 0;
        });
        ASSERT_GT(straight.ram[0x12] | straight.ram[0x11], 0);   // bytes came from the disk
        ASSERT_GT(straight.ram[0x20] | straight.ram[0x21], 0);   // and timer interrupts

        // Another disk in the drive meanwhile: the snapshot's own comes back.
        std::vector<uint8_t> other(174848, 0x55);
        write_file(m.roms.dir / "other.d64", other);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "other.d64").string().c_str()), 0);
        bool restored = false;
        drive_state_t resumed;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(m.snap.string().c_str(), 0), 0);
                return end_clk;
            }
            drivecpu_run_all(maincpu_clk);
            resumed = capture();
            return 0;
        });
        ASSERT_TRUE(restored);
        expect_same(straight, resumed);
        // The drive's writes never reach the file that was attached.
        EXPECT_TRUE(read_file(m.roms.dir / "other.d64") == other);
    });
}

TEST(DriveSnapshot, HostileDriveModulesAreRefusedAndTheDrivesKeepTheirState)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        ASSERT_EQ(m.boot(), 0);
        machine_env::run(30 * 19656, [&]() -> uint32_t {
            EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        const std::vector<uint8_t> good = read_file(m.snap);
        const size_t drive = module_body(good, "DRIVE");
        const size_t gcr = module_body(good, "GCRIMAGE0");
        const size_t cpu = module_body(good, "DRIVECPU0");
        ASSERT_NE(drive, 0u);
        ASSERT_NE(gcr, 0u);
        ASSERT_NE(cpu, 0u);
        EXPECT_EQ(module_body(good, "IMAGE0"), 0u);   // the GCR tracks stand for the disk
        const size_t unit8 = drive + 4;
        const size_t sizes = gcr + 2 * GCR_NUM_TRACKS * GCR_TRACK_BYTES;
        const unsigned int half_track = good[unit8 + 14] | good[unit8 + 15] << 8;
        const size_t own_size = sizes + 4 * (half_track / 2 - 1);
        const unsigned int track_size = good[own_size] | good[own_size + 1] << 8;

        struct {
            const char *what;
            size_t at;
            int width;
            uint32_t value;
            int result;
        } cases[] = {
            {"half-track 0", unit8 + 14, 2, 0, -1},
            {"half-track 500", unit8 + 14, 2, 500, -1},
            {"head offset past its track", unit8 + 24, 4, track_size, -1},
            {"zone 5", unit8 + 38, 4, 5 * 4096, -1},
            {"model 1234", unit8 + 42, 4, 1234, -1},
            {"clock frequency 3", unit8 + 13, 1, 3, -1},
            {"a track of 9000 bytes", sizes + 4 * 3, 4, 9000, -1},
            {"a track of 1 byte", sizes + 4 * 3, 4, 1, -1},
            {"a track of 4999 bytes", sizes + 4 * 3, 4, 4999, -1},
            {"newer major version of DRIVE", drive - 6, 1, 2, -1},
            {"newer major version of GCRIMAGE0", gcr - 6, 1, 2, -1},
            {"newer major version of DRIVECPU0", cpu - 6, 1, 2, -1},
            {"a GCR byte in zone 4", gcr + GCR_NUM_TRACKS * GCR_TRACK_BYTES + 17 * GCR_TRACK_BYTES + 9, 1, 4, -1},
            {"an unused track slot", sizes + 4 * 3, 4, 0, 0},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(k.what);
            std::vector<uint8_t> bad = good;
            if (k.width == 1) {
                bad[k.at] = static_cast<uint8_t>(k.value);
            } else if (k.width == 2) {
                put_word(bad, k.at, static_cast<uint16_t>(k.value));
            } else {
                put_dword(bad, k.at, k.value);
            }
            const fs::path file = m.roms.dir / "bad.tsf";
            write_file(file, bad);
            const drive_state_t before = capture();
            EXPECT_EQ(read_drive_modules(file), k.result);
            if (k.result < 0) {
                expect_same(before, capture());
            }
        }
        // A short DRIVE module is refused as well.
        std::vector<uint8_t> cut = good;
        put_dword(cut, drive - 4, 22 + 30);
        write_file(m.roms.dir / "cut.tsf", cut);
        const drive_state_t before = capture();
        EXPECT_LT(read_drive_modules(m.roms.dir / "cut.tsf"), 0);
        expect_same(before, capture());
    });
}

// The drive state as bytes, to hand from one program to another.
std::vector<uint8_t> state_bytes(const drive_state_t &st)
{
    std::vector<uint8_t> out;
    for (uint32_t v : {st.clk, static_cast<uint32_t>(st.regs.pc), static_cast<uint32_t>(st.regs.a),
                       static_cast<uint32_t>(st.regs.x), static_cast<uint32_t>(st.regs.y), static_cast<uint32_t>(st.regs.sp),
                       static_cast<uint32_t>(maincpu_regs_get_status(&st.regs)), static_cast<uint32_t>(st.half_track),
                       st.head_offset}) {
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    out.insert(out.end(), st.ram.begin(), st.ram.end());
    out.insert(out.end(), st.vias.begin(), st.vias.end());
    return out;
}

// A 1571 in its fast mode on an NTSC machine, its snapshot read in a PAL
// program started afresh whose 1571 runs at 1 MHz: the drive's clock and
// the disk under the head go on at 2 MHz against the NTSC computer exactly
// as in the run that was not stopped, and putting the NTSC timing back
// resets nothing (the computer's RAM is the run's own).
TEST(DriveSnapshot, A1571At2MhzOnNtscGoesOnSoInAFreshPalProgram)
{
    machine_env::rom_dir_t roms;
    // Our 1541 ROM in the upper half of the 1571's 32 KB.
    std::vector<uint8_t> rom(0x4000, 0xEA);
    const std::vector<uint8_t> top = read_file(fs::path(TELK_FIXTURE_DIR) / "drive_snap.bin");
    ASSERT_EQ(top.size(), 0x4000u);
    rom.insert(rom.end(), top.begin(), top.end());
    write_file(roms.dir / "dos1571", rom);
    const fs::path disk = roms.dir / "disk.d64", snap = roms.dir / "drive.tsf", straight_file = roms.dir / "straight";
    write_disk(disk);
    const uint32_t taken_at = 30 * 17095 + 555;
    const uint32_t later = 7 * 17095 + 1234;
    const fs::path end_file = roms.dir / "end";

    machine_env::run_in_child([&] {
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-ntsc", "-truedrive", "-drive8type", "1571"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(attach_disk_image(8, disk.string().c_str()), 0);
        drive_context_t *drv = drive_context[0];
        ASSERT_EQ(drv->drive->type, DRIVE_TYPE_1571);
        drivecpu_set_frequency(drv, 2);
        uint32_t end_clk = 0, drive_clk_at_snapshot = 0;
        drive_state_t straight;
        machine_env::run(taken_at, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            if (end_clk == 0) {
                EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 0, 1, 0), 0);
                drive_clk_at_snapshot = *drv->clk_ptr;
                end_clk = maincpu_clk + later;
                return end_clk;
            }
            straight = capture();
            return 0;
        });
        // 2,000,000 drive cycles for each 1,022,727 of the NTSC computer.
        ASSERT_NEAR(static_cast<double>(straight.clk - drive_clk_at_snapshot), 2e6 / 1022727 * later, 8.0);
        ASSERT_GT(straight.ram[0x12] | straight.ram[0x11], 0);
        std::vector<uint8_t> handed = state_bytes(straight);
        handed.insert(handed.end(), c64mem_ram, c64mem_ram + 0x10000);   // the computer's RAM as well
        write_file(straight_file, handed);
        write_file(end_file, {static_cast<uint8_t>(end_clk), static_cast<uint8_t>(end_clk >> 8),
                              static_cast<uint8_t>(end_clk >> 16), static_cast<uint8_t>(end_clk >> 24)});
    });

    machine_env::run_in_child([&] {
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-pal", "-truedrive", "-drive8type", "1571"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        drive_context_t *drv = drive_context[0];
        ASSERT_EQ(drv->drive->clock_frequency, 1);
        const std::vector<uint8_t> e = read_file(end_file);
        ASSERT_EQ(e.size(), 4u);
        const uint32_t end_clk = e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24;
        bool restored = false;
        drive_state_t resumed;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(snap.string().c_str(), 0), 0);
                EXPECT_EQ(drv->drive->clock_frequency, 2);
                int video = 0;
                resources_get_int("MachineVideoStandard", &video);
                EXPECT_EQ(video, MACHINE_SYNC_NTSC);
                return end_clk;
            }
            drivecpu_run_all(maincpu_clk);
            resumed = capture();
            return 0;
        });
        ASSERT_TRUE(restored);
        const std::vector<uint8_t> handed = read_file(straight_file);
        const std::vector<uint8_t> drive_part = state_bytes(resumed);
        ASSERT_EQ(handed.size(), drive_part.size() + 0x10000);
        EXPECT_TRUE(std::equal(drive_part.begin(), drive_part.end(), handed.begin()));
        const uint32_t straight_clk = handed[0] | handed[1] << 8 | handed[2] << 16 | static_cast<uint32_t>(handed[3]) << 24;
        EXPECT_EQ(resumed.clk, straight_clk);
        // No reset came between: the computer's RAM is the run's own.
        EXPECT_TRUE(std::equal(c64mem_ram, c64mem_ram + 0x10000, handed.begin() + static_cast<long>(drive_part.size())));
    });
}

// A 32 KB drive ROM of our own that only loops at $8000.
std::vector<uint8_t> looping_rom(void)
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0x80};
    std::copy(std::begin(loop), std::end(loop), rom.begin());
    for (size_t v = 0x7FFA; v < 0x8000; v += 2) {
        rom[v] = 0x00;
        rom[v + 1] = 0x80;
    }
    return rom;
}

// A 1581's D81 goes into the snapshot whole and comes back as a private
// temporary file (mode 0600, in the program's own temporary folder) that
// holds the same bytes, attached to the unit, while the file attached
// meanwhile stays as it was; the head on the 1581's last track (the top of
// its range) is taken back, not refused.
TEST(DriveSnapshot, A1581sD81ComesBackAsAPrivateTemporaryCopy)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        write_file(roms.dir / "dos1581", looping_rom());
        const fs::path disk = roms.dir / "disk.d81", snap = roms.dir / "d81.tsf";
        std::vector<uint8_t> d81(819200);
        for (size_t i = 0; i < d81.size(); i++) {
            d81[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8) ^ (i >> 16));
        }
        write_file(disk, d81);
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8type", "1581"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(attach_disk_image(8, disk.string().c_str()), 0);
        drive_context_t *drv = drive_context[0];
        ASSERT_EQ(drv->drive->type, DRIVE_TYPE_1581);
        int lowest = 0, highest = 0;
        drive_half_track_range(DRIVE_TYPE_1581, &lowest, &highest);
        machine_env::run(20000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            drive_set_half_track(highest, drv->drive);
            EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        const std::vector<uint8_t> file = read_file(snap);
        EXPECT_NE(module_body(file, "IMAGE0"), 0u);
        EXPECT_NE(module_body(file, "CIA1581D0"), 0u);
        EXPECT_EQ(module_body(file, "GCRIMAGE0"), 0u);

        std::vector<uint8_t> other(819200, 0x55);
        write_file(roms.dir / "other.d81", other);
        ASSERT_EQ(attach_disk_image(8, (roms.dir / "other.d81").string().c_str()), 0);
        drive_set_half_track(lowest, drv->drive);
        machine_env::run(50, [&]() -> uint32_t {
            EXPECT_EQ(c64_snapshot_read(snap.string().c_str(), 0), 0);
            return 0;
        });
        EXPECT_EQ(drv->drive->current_half_track, highest);
        const vdrive_t *vdrive = attach_get_vdrive(8);
        ASSERT_NE(vdrive, nullptr);
        ASSERT_NE(vdrive->image, nullptr);
        EXPECT_EQ(vdrive->image->type, static_cast<unsigned int>(DISK_IMAGE_TYPE_D81));
        const fs::path copy = diskimage_fsimage_name_get(vdrive->image);
        EXPECT_EQ(copy.parent_path(), fs::path(archdep_temp_directory()));
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(read_file(copy) == d81);
        EXPECT_TRUE(read_file(roms.dir / "other.d81") == other);
        EXPECT_TRUE(read_file(disk) == d81);
    });
}

// The head on the highest half-track a 1541 reaches is the drive's own
// state: its snapshot is read back.
TEST(DriveSnapshot, A1541sHeadOnItsLastHalfTrackIsTakenBack)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        ASSERT_EQ(m.boot(), 0);
        drive_t *drive = drive_context[0]->drive;
        int lowest = 0, highest = 0;
        drive_half_track_range(drive->type, &lowest, &highest);
        machine_env::run(20 * 19656, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            drive_set_half_track(highest, drive);
            EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        drive_set_half_track(36, drive);
        EXPECT_EQ(read_drive_modules(m.snap), 0);
        EXPECT_EQ(drive->current_half_track, highest);
    });
}

// A drive without a disk is saved as "NOIMAGE0": reading it takes out the
// disk put in meanwhile.
TEST(DriveSnapshot, ADriveSavedWithoutADiskHasNoneAfterTheRestore)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        ASSERT_EQ(m.boot(), 0);
        attach_detach(8);
        machine_env::run(5 * 19656, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        const std::vector<uint8_t> file = read_file(m.snap);
        EXPECT_NE(module_body(file, "NOIMAGE0"), 0u);
        EXPECT_EQ(module_body(file, "GCRIMAGE0"), 0u);
        ASSERT_EQ(attach_disk_image(8, m.disk.string().c_str()), 0);
        ASSERT_NE(drive_context[0]->drive->image, nullptr);
        EXPECT_EQ(read_drive_modules(m.snap), 0);
        EXPECT_EQ(drive_context[0]->drive->image, nullptr);
        const vdrive_t *vdrive = attach_get_vdrive(8);
        EXPECT_TRUE(vdrive == nullptr || vdrive->image == nullptr);
    });
}

// "DRIVEROM0" holds the ROM as its file has it, without the idle patches
// of the trap method; reading it puts the ROM back with the patches on.
TEST(DriveSnapshot, TheRomIsSavedAsLoadedAndComesBackPatched)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        const std::vector<uint8_t> dos = read_file(fs::path(TELK_FIXTURE_DIR) / "drive_snap.bin");
        ASSERT_EQ(dos.size(), 0x4000u);
        write_file(roms.dir / "dos1541", dos);
        const fs::path snap = roms.dir / "rom.tsf";
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8idle", "2"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        drive_t *drive = drive_context[0]->drive;
        ASSERT_EQ(drive->idling_method, 2);
        const uint16_t site = 0xEC9B;   // where the trap method patches the ROM
        ASSERT_EQ(drive->rom[site & 0x7FFF], 0x02);
        ASSERT_NE(dos[site - 0xC000], 0x02);
        std::vector<uint8_t> patched(drive->rom, drive->rom + DRIVE_ROM_SIZE);
        machine_env::run(5 * 19656, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 1, 0, 0), 0);
            return 0;
        });
        const std::vector<uint8_t> file = read_file(snap);
        const size_t body = module_body(file, "DRIVEROM0");
        ASSERT_NE(body, 0u);
        ASSERT_GE(file.size(), body + dos.size());
        EXPECT_TRUE(std::equal(dos.begin(), dos.end(), file.begin() + static_cast<long>(body)));

        memset(drive->rom, 0x00, DRIVE_ROM_SIZE);   // another ROM in the drive meanwhile
        EXPECT_EQ(read_drive_modules(snap), 0);
        EXPECT_TRUE(std::equal(patched.begin(), patched.end(), drive->rom));
    });
}

// ---- the IEEE-488 drives ----------------------------------------------------------

struct ieee_state_t {
    uint32_t clk = 0;
    maincpu_regs_t regs{};
    std::vector<uint8_t> ram;
    std::vector<uint8_t> riots;
    int fdc_state = 0;
    uint32_t fdc_due = 0;
    int half_track = 0;
    std::vector<uint8_t> bam;
};

ieee_state_t capture_ieee(void)
{
    drive_context_t *drv = drive_context[0];
    ieee_state_t st;
    st.clk = *drv->clk_ptr;
    st.regs = drv->cpu->regs;
    st.ram.assign(drv->cpud->drive_ram, drv->cpud->drive_ram + 0x1100);
    for (riot_context_t *r : {drv->riot1, drv->riot2}) {
        st.riots.insert(st.riots.end(), {r->dra, r->ddra, r->drb, r->ddrb, r->edge_ctrl, r->irq_flags,
                                         riot_timer_value(r), static_cast<uint8_t>(r->timer_irq_enable)});
    }
    st.fdc_state = fdc_state(0);
    st.fdc_due = fdc_alarm_clock(0);
    st.half_track = drv->drive->current_half_track;
    const vdrive_t *vdrive = attach_get_vdrive(8);
    st.bam.resize(256);
    if (vdrive == nullptr || vdrive->image == nullptr || diskimage_read_sector(vdrive->image, st.bam.data(), 39, 0) != 0) {
        st.bam.clear();
    }
    return st;
}

void expect_same_ieee(const ieee_state_t &a, const ieee_state_t &b)
{
    EXPECT_EQ(a.clk, b.clk);
    EXPECT_EQ(a.regs.pc, b.regs.pc);
    EXPECT_EQ(a.regs.a, b.regs.a);
    EXPECT_EQ(a.regs.sp, b.regs.sp);
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_TRUE(a.riots == b.riots);
    EXPECT_EQ(a.fdc_state, b.fdc_state);
    EXPECT_EQ(a.fdc_due, b.fdc_due);
    EXPECT_EQ(a.half_track, b.half_track);
    EXPECT_TRUE(a.bam == b.bam);
}

struct ieee_machine_t {
    machine_env::rom_dir_t roms;
    fs::path snap = roms.dir / "ieee.tsf";

    int boot(int model, const char *dos_fixture, const char *dos_name)
    {
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / dos_fixture, roms.dir / dos_name);
        return boot_with_rom_in_place(model);
    }
    int boot(int model, const std::vector<uint8_t> &dos, const char *dos_name)
    {
        write_file(roms.dir / dos_name, dos);
        return boot_with_rom_in_place(model);
    }
    int boot_with_rom_in_place(int model)
    {
        write_file(roms.dir / "ieee488.bin", std::vector<uint8_t>(0x1000, 0xEA));
        if (machine_env::boot(roms.dir, {"-warp", "-truedrive", "-cartieee488", (roms.dir / "ieee488.bin").string()}) < 0) {
            return -1;
        }
        resources_set_int("DriveTrueEmulation", 1);
        return resources_set_int("Drive8Type", model);
    }
};

TEST(DriveSnapshot, An8050RestoredInTheMiddleOfAJobGoesOnLikeTheRunThatWasNotStopped)
{
    machine_env::run_in_child([] {
        ieee_machine_t m;
        ASSERT_EQ(m.boot(DRIVE_TYPE_8050, "ieee_dos.bin", "dos1001"), 0);
        ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_8050);
        std::vector<uint8_t> d80(533248);
        for (size_t i = 0; i < d80.size(); i++) {
            d80[i] = static_cast<uint8_t>(i ^ (i >> 8));
        }
        write_file(m.roms.dir / "disk.d80", d80);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "disk.d80").string().c_str()), 0);
        // The read is done by then, the write still to come.
        const uint32_t taken_at = 25000;
        const uint32_t later = 40000;
        uint32_t end_clk = 0;
        ieee_state_t straight;
        machine_env::run(taken_at, [&]() -> uint32_t {
            if (end_clk == 0) {
                drivecpu_run_all(maincpu_clk);
                EXPECT_EQ(drive_context[0]->cpud->drive_ram[0x10], 1);
                EXPECT_EQ(drive_context[0]->cpud->drive_ram[0x14], 0);
                EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
                end_clk = maincpu_clk + later;
                return end_clk;
            }
            drivecpu_run_all(maincpu_clk);
            straight = capture_ieee();
            return 0;
        });
        ASSERT_EQ(straight.ram[0x14], 1);   // the write went through
        ASSERT_EQ(straight.bam.size(), 256u);
        EXPECT_EQ(straight.bam[0], 0xA5);

        const std::vector<uint8_t> snap = read_file(m.snap);
        for (const char *module : {"RIOT1D0", "RIOT2D0", "FDC0", "IMAGE0"}) {
            EXPECT_NE(module_body(snap, module), 0u) << module;
        }
        std::vector<uint8_t> other(533248, 0x55);
        write_file(m.roms.dir / "other.d80", other);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "other.d80").string().c_str()), 0);
        bool restored = false;
        ieee_state_t resumed;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(m.snap.string().c_str(), 0), 0);
                return end_clk;
            }
            drivecpu_run_all(maincpu_clk);
            resumed = capture_ieee();
            return 0;
        });
        ASSERT_TRUE(restored);
        expect_same_ieee(straight, resumed);
        EXPECT_TRUE(read_file(m.roms.dir / "other.d80") == other);
    });
}

// A job posted into the shared RAM by hand; the clock by which the
// controller has answered it.
uint32_t controller_job(unsigned int slot, uint8_t code, uint8_t track, uint8_t sector)
{
    uint8_t *shared = drive_context[0]->cpud->drive_ram + FDC_SHARED_OFFSET;
    shared[FDC_HEADERS + 8 * slot + 2] = track;
    shared[FDC_HEADERS + 8 * slot + 3] = sector;
    shared[FDC_JOB_FIRST + slot] = code;
    return maincpu_clk + FDC_JOB_PERIOD + 100;
}

TEST(DriveSnapshot, A4040sD64ComesBackToItsControllerWithWhatTheControllerWrote)
{
    machine_env::run_in_child([] {
        ieee_machine_t m;
        ASSERT_EQ(m.boot(DRIVE_TYPE_4040, "ieee_exec_dos.bin", "dos4040"), 0);
        ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_4040);
        write_disk(m.roms.dir / "disk.d64");
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "disk.d64").string().c_str()), 0);
        uint8_t *ram = drive_context[0]->cpud->drive_ram;
        uint8_t *shared = ram + FDC_SHARED_OFFSET;
        std::vector<uint8_t> written(256);
        for (int i = 0; i < 256; i++) {
            written[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC3 ^ i);
        }
        // The second drive's disk (unit 9) goes along as well.
        std::vector<uint8_t> second(174848, 0x3C);
        write_file(m.roms.dir / "second.d64", second);
        ASSERT_EQ(attach_disk_image(9, (m.roms.dir / "second.d64").string().c_str()), 0);
        int step = 0;
        // Our DOS is done with its start-up by then and idles.
        machine_env::run(400000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            switch (step++) {
                case 0:
                    EXPECT_EQ(ram[0x14], 1);
                    memcpy(shared + 0x100 * 5, written.data(), 256);   // buffer 4
                    return controller_job(4, 0x90, 7, 3);
                case 1:
                    EXPECT_EQ(shared[FDC_JOB_FIRST + 4], 1);
                    EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
                    return 0;
                default:
                    return 0;
            }
        });
        const std::vector<uint8_t> snap = read_file(m.snap);
        EXPECT_NE(module_body(snap, "GCRIMAGE0"), 0u);
        EXPECT_EQ(module_body(snap, "IMAGE0"), 0u);
        EXPECT_NE(module_body(snap, "GCRIMAGE1"), 0u);

        std::vector<uint8_t> other(174848, 0x55);
        write_file(m.roms.dir / "other.d64", other);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "other.d64").string().c_str()), 0);
        attach_detach(9);
        step = 0;
        machine_env::run(50, [&]() -> uint32_t {
            switch (step++) {
                case 0:
                    EXPECT_EQ(c64_snapshot_read(m.snap.string().c_str(), 0), 0);
                    return maincpu_clk + 10;
                case 1:
                    drivecpu_run_all(maincpu_clk);
                    memset(shared + 0x100 * 6, 0, 256);
                    memset(shared + 0x100 * 7, 0, 256);
                    controller_job(6, 0x81, 7, 3);   // drive 1
                    return controller_job(5, 0x80, 7, 3);
                default:
                    drivecpu_run_all(maincpu_clk);
                    return 0;
            }
        });
        EXPECT_EQ(shared[FDC_JOB_FIRST + 5], 1);
        EXPECT_TRUE(std::vector<uint8_t>(shared + 0x100 * 6, shared + 0x100 * 7) == written);
        EXPECT_EQ(shared[FDC_JOB_FIRST + 6], 1);
        EXPECT_TRUE(std::vector<uint8_t>(shared + 0x100 * 7, shared + 0x100 * 8) == std::vector<uint8_t>(256, 0x3C));
        for (unsigned int unit : {8u, 9u}) {
            const vdrive_t *vdrive = attach_get_vdrive(unit);
            ASSERT_NE(vdrive, nullptr);
            ASSERT_NE(vdrive->image, nullptr);
            EXPECT_EQ(vdrive->image->type, DISK_IMAGE_TYPE_G64) << unit;
        }
        EXPECT_TRUE(read_file(m.roms.dir / "other.d64") == other);
    });
}

// The sectors of a D80/D82 or D67 in file order, each marked with its own
// track and sector in its first two bytes.
struct sector_layout_t {
    std::vector<std::array<unsigned int, 2>> sectors;   // track, sector
    size_t offset(unsigned int track, unsigned int sector) const
    {
        for (size_t i = 0; i < sectors.size(); i++) {
            if (sectors[i][0] == track && sectors[i][1] == sector) {
                return i * 256;
            }
        }
        ADD_FAILURE() << "no sector " << track << "/" << sector;
        return 0;
    }
    std::vector<uint8_t> marked_disk(uint8_t salt) const
    {
        std::vector<uint8_t> disk(sectors.size() * 256);
        for (size_t i = 0; i < sectors.size(); i++) {
            for (size_t b = 0; b < 256; b++) {
                disk[i * 256 + b] = b == 0   ? static_cast<uint8_t>(sectors[i][0])
                                    : b == 1 ? static_cast<uint8_t>(sectors[i][1])
                                             : static_cast<uint8_t>(b * 5 + i + salt);
            }
        }
        return disk;
    }
};

// Zones as tracks and the sectors each holds: the 8050's on each side of
// a D82, the 2040's on a D67.
sector_layout_t layout_of(std::initializer_list<std::array<unsigned int, 2>> zones, unsigned int sides)
{
    sector_layout_t l;
    unsigned int track = 1;
    for (unsigned int side = 0; side < sides; side++) {
        for (const auto &z : zones) {
            for (unsigned int t = 0; t < z[0]; t++, track++) {
                for (unsigned int sector = 0; sector < z[1]; sector++) {
                    l.sectors.push_back({track, sector});
                }
            }
        }
    }
    return l;
}

std::vector<uint8_t> shared_buffer(unsigned int slot)
{
    const uint8_t *shared = drive_context[0]->cpud->drive_ram + FDC_SHARED_OFFSET;
    return std::vector<uint8_t>(shared + 0x100 * (slot + 1), shared + 0x100 * (slot + 2));
}

struct track_sector_t {
    uint8_t track, sector;
};

// Reads the snapshot back, then has the controller read each sector in
// turn into buffer 5: each must come back as `expected` holds it.
void read_back_after_restore(const fs::path &snap, const sector_layout_t &layout, const std::vector<uint8_t> &expected,
                             const std::vector<track_sector_t> &reads)
{
    size_t next = 0;
    machine_env::run(50, [&]() -> uint32_t {
        if (next == 0) {
            EXPECT_EQ(c64_snapshot_read(snap.string().c_str(), 0), 0);
        } else {
            drivecpu_run_all(maincpu_clk);
            const track_sector_t &r = reads[next - 1];
            SCOPED_TRACE(testing::Message() << int(r.track) << "/" << int(r.sector));
            EXPECT_EQ(drive_context[0]->cpud->drive_ram[FDC_SHARED_OFFSET + FDC_JOB_FIRST + 5], 1);
            const size_t at = layout.offset(r.track, r.sector);
            EXPECT_TRUE(shared_buffer(5) == std::vector<uint8_t>(expected.begin() + static_cast<long>(at),
                                                                 expected.begin() + static_cast<long>(at + 256)));
        }
        if (next == reads.size()) {
            return 0;
        }
        const track_sector_t &r = reads[next++];
        drivecpu_run_all(maincpu_clk);
        return controller_job(5, 0x80, r.track, r.sector);
    });
    EXPECT_EQ(next, reads.size());
}


// An 8250's D82 (both sides) goes into the snapshot whole, with what the
// controller wrote to it, and comes back as a private copy that the
// controller reads on either side.
TEST(DriveSnapshot, An8250sD82ComesBackWholeToItsController)
{
    machine_env::run_in_child([] {
        ieee_machine_t m;
        ASSERT_EQ(m.boot(DRIVE_TYPE_8250, "ieee_dos.bin", "dos1001"), 0);
        ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_8250);
        const sector_layout_t d82 = layout_of({{39, 29}, {14, 27}, {11, 25}, {13, 23}}, 2);
        ASSERT_EQ(d82.sectors.size() * 256, 1066496u);
        const fs::path disk = m.roms.dir / "disk.d82";
        write_file(disk, d82.marked_disk(0x11));
        ASSERT_EQ(attach_disk_image(8, disk.string().c_str()), 0);
        // Our DOS reads track 39 sector 0 and writes it back with $A5 in front.
        machine_env::run(80000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(drive_context[0]->cpud->drive_ram[0x14], 1);
            EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        std::vector<uint8_t> expected = d82.marked_disk(0x11);
        expected[d82.offset(39, 0)] = 0xA5;
        ASSERT_TRUE(read_file(disk) == expected);
        const std::vector<uint8_t> snap = read_file(m.snap);
        EXPECT_NE(module_body(snap, "IMAGE0"), 0u);
        EXPECT_EQ(module_body(snap, "GCRIMAGE0"), 0u);

        const std::vector<uint8_t> other(1066496, 0x55);
        write_file(m.roms.dir / "other.d82", other);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "other.d82").string().c_str()), 0);
        const std::vector<track_sector_t> reads = {{39, 0}, {1, 28}, {77, 22}, {78, 0}, {116, 28}, {117, 26}, {154, 22}};
        read_back_after_restore(m.snap, d82, expected, reads);
        const vdrive_t *vdrive = attach_get_vdrive(8);
        ASSERT_NE(vdrive, nullptr);
        ASSERT_NE(vdrive->image, nullptr);
        EXPECT_EQ(vdrive->image->type, static_cast<unsigned int>(DISK_IMAGE_TYPE_D82));
        const fs::path copy = diskimage_fsimage_name_get(vdrive->image);
        EXPECT_EQ(copy.parent_path(), fs::path(archdep_temp_directory()));
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(read_file(copy) == expected);
        EXPECT_TRUE(read_file(m.roms.dir / "other.d82") == other);
    });
}

// A 2040's D67 (the first DOS's format: 21, 20, 18 and 17 sectors a track)
// is kept as GCR data and comes back to the controller with every sector,
// those a D64 lacks among them, and what the controller wrote.
TEST(DriveSnapshot, A2040sD67ComesBackToItsControllerWithEverySector)
{
    machine_env::run_in_child([] {
        ieee_machine_t m;
        std::vector<uint8_t> dos(0x2000, 0xEA);   // $E000-$FFFF: a loop
        const uint8_t loop[] = {0x4C, 0x00, 0xE0};
        std::copy(std::begin(loop), std::end(loop), dos.begin());
        for (size_t v = 0x1FFA; v < 0x2000; v += 2) {
            dos[v] = 0x00;
            dos[v + 1] = 0xE0;
        }
        ASSERT_EQ(m.boot(DRIVE_TYPE_2040, dos, "dos2040"), 0);
        ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_2040);
        const sector_layout_t d67 = layout_of({{17, 21}, {7, 20}, {6, 18}, {5, 17}}, 1);
        ASSERT_EQ(d67.sectors.size() * 256, 176640u);
        const fs::path disk = m.roms.dir / "disk.d67";
        write_file(disk, d67.marked_disk(0x22));
        ASSERT_EQ(attach_disk_image(8, disk.string().c_str()), 0);
        std::vector<uint8_t> written(256);
        for (size_t i = 0; i < written.size(); i++) {
            written[i] = static_cast<uint8_t>(0x96 ^ i);
        }
        int step = 0;
        machine_env::run(200000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            switch (step++) {
                case 0:
                    EXPECT_EQ(fdc_state(0), 4);
                    memcpy(drive_context[0]->cpud->drive_ram + FDC_SHARED_OFFSET + 0x100 * 5, written.data(), 256);
                    return controller_job(4, 0x90, 18, 19);   // no such sector on a D64
                case 1:
                    EXPECT_EQ(drive_context[0]->cpud->drive_ram[FDC_SHARED_OFFSET + FDC_JOB_FIRST + 4], 1);
                    EXPECT_EQ(c64_snapshot_write(m.snap.string().c_str(), 0, 1, 0), 0);
                    return 0;
                default:
                    return 0;
            }
        });
        std::vector<uint8_t> expected = d67.marked_disk(0x22);
        std::copy(written.begin(), written.end(), expected.begin() + static_cast<long>(d67.offset(18, 19)));
        ASSERT_TRUE(read_file(disk) == expected);
        const std::vector<uint8_t> snap = read_file(m.snap);
        EXPECT_NE(module_body(snap, "GCRIMAGE0"), 0u);
        EXPECT_EQ(module_body(snap, "IMAGE0"), 0u);

        const std::vector<uint8_t> other(176640, 0x55);
        write_file(m.roms.dir / "other.d67", other);
        ASSERT_EQ(attach_disk_image(8, (m.roms.dir / "other.d67").string().c_str()), 0);
        const std::vector<track_sector_t> reads = {{18, 19}, {1, 20}, {17, 20}, {24, 19}, {25, 17}, {30, 17}, {35, 16}, {18, 0}};
        read_back_after_restore(m.snap, d67, expected, reads);
        const vdrive_t *vdrive = attach_get_vdrive(8);
        ASSERT_NE(vdrive, nullptr);
        ASSERT_NE(vdrive->image, nullptr);
        EXPECT_EQ(vdrive->image->type, static_cast<unsigned int>(DISK_IMAGE_TYPE_G64));
        EXPECT_TRUE(read_file(m.roms.dir / "other.d67") == other);
        EXPECT_TRUE(read_file(disk) == expected);
    });
}

} // namespace

// ---- a snapshot refused half way ---------------------------------------------------

enum class harm_t { cut_in_half, newer_major, missing };

// The file with one module harmed: its body cut to half (the modules behind
// it move up), its major version raised, or its name changed so that the
// reader does not find it.
std::vector<uint8_t> harmed(const std::vector<uint8_t> &file, const std::string &name, harm_t how)
{
    std::vector<uint8_t> out = file;
    for (const module_span_t &m : modules_of(file)) {
        if (m.name != name) {
            continue;
        }
        if (how == harm_t::newer_major) {
            out[m.at + 16] = static_cast<uint8_t>(out[m.at + 16] + 1);
        } else if (how == harm_t::missing) {
            out[m.at] = 'X';
        } else {
            const size_t keep = SNAPSHOT_MODULE_HEADER_SIZE + (m.size - SNAPSHOT_MODULE_HEADER_SIZE) / 2;
            out.erase(out.begin() + static_cast<long>(m.at + keep), out.begin() + static_cast<long>(m.at + m.size));
            put_dword(out, m.at + 18, static_cast<uint32_t>(keep));
        }
        return out;
    }
    ADD_FAILURE() << "no module " << name;
    return out;
}

// What of the machine a refused snapshot must leave as it was, beyond what
// the machine's own snapshot holds: the disk attached to unit 8 and the
// drive settings, of units 8 and 9 (which the modules do not carry for a
// unit that is off).
struct attached_t {
    std::string image;
    bool drive_has_image = false;
    int true_drive = 0;
    std::vector<int> settings;
    bool operator==(const attached_t &) const = default;
};

attached_t attached(void)
{
    attached_t a;
    const vdrive_t *vdrive = attach_get_vdrive(8);
    if (vdrive != nullptr && vdrive->image != nullptr) {
        a.image = diskimage_fsimage_name_get(vdrive->image);
    }
    a.drive_has_image = drive_context[0]->drive->image != nullptr;
    resources_get_int("DriveTrueEmulation", &a.true_drive);
    for (const char *name : {"Drive%dType", "Drive%dIdleMethod", "Drive%dExtendImagePolicy", "Drive%dParallelCable"}) {
        for (int unit = 8; unit <= 9; unit++) {
            char setting[40];
            snprintf(setting, sizeof setting, name, unit);
            resources_get_int(setting, &a.settings.emplace_back());
        }
    }
    return a;
}

// Every module of the machine as its own snapshot has it, with the disks
// and ROMs; `where` is a scratch file.
std::vector<uint8_t> machine_state(const fs::path &where)
{
    drivecpu_run_all(maincpu_clk);
    EXPECT_EQ(c64_snapshot_write(where.string().c_str(), 1, 1, 0), 0);
    return read_file(where);
}

void expect_same_modules(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after)
{
    const std::vector<module_span_t> a = modules_of(before), b = modules_of(after);
    auto names = [](const std::vector<module_span_t> &list) {
        std::string out;
        for (const module_span_t &m : list) {
            out += m.name + " ";
        }
        return out;
    };
    ASSERT_EQ(names(a), names(b));
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_TRUE(a[i].size == b[i].size
                    && std::equal(before.begin() + static_cast<long>(a[i].at),
                                  before.begin() + static_cast<long>(a[i].at + a[i].size),
                                  after.begin() + static_cast<long>(b[i].at)))
            << "module " << a[i].name << " differs at (offset:before/after)" << [&] {
                   std::string d;
                   for (size_t k = 0, shown = 0; k < a[i].size && k < b[i].size && shown < 8; k++) {
                       if (before[a[i].at + k] != after[b[i].at + k]) {
                           d += " " + std::to_string(k) + ":" + std::to_string(before[a[i].at + k]) + "/"
                                + std::to_string(after[b[i].at + k]);
                           shown++;
                       }
                   }
                   return d;
               }();
    }
}

struct refusal_t {
    const char *module;
    harm_t how;
};

// A snapshot taken, the machine and its drive run on (`meanwhile` runs on
// the way), then the snapshot with one module harmed is read: it is refused,
// and the computer, the drive and the disk in it are exactly as before the
// read, with the soft reset that follows a refused snapshot on its way.
// Before each read the computer's and the drive's RAM change, so that no
// part of the machine is the snapshot's already.
void expect_refusals_leave_the_machine(const fs::path &dir, std::initializer_list<refusal_t> refusals,
                                       const std::function<void()> &meanwhile = [] {})
{
    const fs::path snap = dir / "taken.tsf", bad = dir / "bad.tsf", state = dir / "state.tsf";
    machine_env::run(20 * 19656 + 333, [&, stage = 0]() mutable -> uint32_t {
        if (stage == 0) {
            stage = 1;
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 1, 1, 0), 0);
            return maincpu_clk + 7 * 19656 + 55;
        }
        if (stage == 1) {
            stage = 2;
            meanwhile();
            return maincpu_clk + 2000;
        }
        const std::vector<uint8_t> good = read_file(snap);
        for (const refusal_t &r : refusals) {
            SCOPED_TRACE(std::string(r.module) + (r.how == harm_t::cut_in_half ? " cut in half"
                                                  : r.how == harm_t::newer_major ? " of a newer major version"
                                                                                 : " missing"));
            for (uint8_t &b : std::span(c64mem_ram + 0x4000, 0x100)) {
                b = static_cast<uint8_t>(b ^ 0xA5);
            }
            drive_context[0]->cpud->drive_ram[0x300] ^= 0x5A;
            write_file(bad, harmed(good, r.module, r.how));
            const attached_t disk = attached();
            const std::vector<uint8_t> before = machine_state(state);
            EXPECT_EQ(c64_snapshot_read(bad.string().c_str(), 0), -1);
            EXPECT_TRUE(attached() == disk);
            // The reset a refused snapshot asks for, not taken yet.
            EXPECT_NE(maincpu_int_status->global_pending_int & IK_RESET, 0u);
            maincpu_int_status->global_pending_int &= ~static_cast<uint32_t>(IK_RESET);
            expect_same_modules(before, machine_state(state));
        }
        return 0;
    });
}

TEST(DriveSnapshot, ASnapshotRefusedHalfWayLeavesA1541AndTheComputerAsTheyWere)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        ASSERT_EQ(m.boot(), 0);
        expect_refusals_leave_the_machine(m.roms.dir, {
            {"DRIVE", harm_t::cut_in_half},
            {"DRIVE", harm_t::newer_major},
            {"DRIVECPU0", harm_t::cut_in_half},
            {"DRIVECPU0", harm_t::missing},
            {"1541VIA1D0", harm_t::cut_in_half},
            {"1541VIA1D0", harm_t::newer_major},
            {"1541VIA1D0", harm_t::missing},
            {"VIA2D0", harm_t::cut_in_half},
            {"VIA2D0", harm_t::missing},
            {"GCRIMAGE0", harm_t::cut_in_half},
            {"DRIVEROM0", harm_t::cut_in_half},
            // Modules after the drives: the snapshot's disk is not put in.
            {"VIC-II", harm_t::cut_in_half},
            {"JOYSTICK", harm_t::cut_in_half},
        });
    });
}

// The D81 of a 1581 stays attached, and no temporary copy of the
// snapshot's takes its place.
TEST(DriveSnapshot, ASnapshotRefusedHalfWayLeavesA1581AndTheComputerAsTheyWere)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        write_file(roms.dir / "dos1581", looping_rom());
        const fs::path disk = roms.dir / "disk.d81";
        write_file(disk, std::vector<uint8_t>(819200, 0x3C));
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8type", "1581"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(attach_disk_image(8, disk.string().c_str()), 0);
        expect_refusals_leave_the_machine(roms.dir, {
            {"DRIVE", harm_t::cut_in_half},
            {"DRIVECPU0", harm_t::cut_in_half},
            {"DRIVECPU0", harm_t::newer_major},
            {"CIA1581D0", harm_t::cut_in_half},
            {"CIA1581D0", harm_t::newer_major},
            {"CIA1581D0", harm_t::missing},
            {"WD1770D0", harm_t::cut_in_half},
            {"IMAGE0", harm_t::cut_in_half},
            {"DRIVEROM0", harm_t::cut_in_half},
            {"VIC-II", harm_t::cut_in_half},
            {"KEYBOARD", harm_t::cut_in_half},
        });
        EXPECT_TRUE(read_file(disk) == std::vector<uint8_t>(819200, 0x3C));
    });
}

// A 1541's snapshot refused on a machine whose unit 8 is a 1581 by now:
// the unit is a 1581 again afterwards, with its own state and disk.
TEST(DriveSnapshot, ASnapshotOfAnotherModelRefusedHalfWayLeavesTheDriveItsModel)
{
    machine_env::run_in_child([] {
        snap_machine_t m;
        write_file(m.roms.dir / "dos1581", looping_rom());
        ASSERT_EQ(m.boot(), 0);
        const fs::path d81 = m.roms.dir / "disk.d81";
        write_file(d81, std::vector<uint8_t>(819200, 0x3C));
        expect_refusals_leave_the_machine(m.roms.dir, {
            {"1541VIA1D0", harm_t::cut_in_half},
            {"VIA2D0", harm_t::missing},
            {"VIC-II", harm_t::cut_in_half},
        }, [&] {
            ASSERT_EQ(resources_set_int("Drive8Type", DRIVE_TYPE_1581), 0);
            ASSERT_EQ(attach_disk_image(8, d81.string().c_str()), 0);
            ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_1581);
        });
        ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_1581);
        // Refused right after the model changed: the reset the drive has
        // not taken yet is still to come.
        machine_env::run(1000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            interrupt_status_t *cs = drive_context[0]->cpu->int_status;
            cs->global_pending_int &= ~static_cast<uint32_t>(IK_RESET);
            EXPECT_EQ(resources_set_int("Drive8Type", DRIVE_TYPE_1541), 0);
            EXPECT_NE(cs->global_pending_int & IK_RESET, 0u);
            EXPECT_EQ(c64_snapshot_read((m.roms.dir / "bad.tsf").string().c_str(), 0), -1);
            EXPECT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_1541);
            EXPECT_NE(cs->global_pending_int & IK_RESET, 0u);
            return 0;
        });
    });
}

// Unit 8 switched off, or the true drives, since the snapshot was taken,
// and the unit's settings changed: the refused snapshot, which switched
// them on with its own settings, leaves the user's.
TEST(DriveSnapshot, ASnapshotRefusedHalfWayLeavesTheSettingsOfADriveSwitchedOff)
{
    for (const char *off : {"Drive8Type", "DriveTrueEmulation"}) {
        SCOPED_TRACE(off);
        machine_env::run_in_child([&] {
            snap_machine_t m;
            ASSERT_EQ(m.boot(), 0);
            expect_refusals_leave_the_machine(m.roms.dir, {
                {"1541VIA1D0", harm_t::cut_in_half},
                {"VIC-II", harm_t::cut_in_half},
            }, [&] {
                ASSERT_EQ(resources_set_int(off, 0), 0);
                ASSERT_EQ(resources_set_int("Drive8IdleMethod", 1), 0);
                ASSERT_EQ(resources_set_int("Drive8ExtendImagePolicy", 2), 0);
                ASSERT_EQ(resources_set_int("Drive8ParallelCable", 1), 0);
            });
        });
    }
}

// The host has no file descriptor left for unit 9's disk (a limit stands
// in for an exhausted process) once unit 8's is in, while the snapshot's
// two D81s are put back: the snapshot is refused, and unit 8 is left
// without a disk, as the user had it, unit 9 with the user's disk, and no
// temporary copy of the snapshot's remains.
TEST(DriveSnapshot, AHostFailureOnUnit9sDiskLeavesUnit8sDisk)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        write_file(roms.dir / "dos1581", looping_rom());
        const fs::path d81 = roms.dir / "disk.d81", other = roms.dir / "other.d81", snap = roms.dir / "d81.tsf";
        write_file(d81, std::vector<uint8_t>(819200, 0x3C));
        write_file(other, std::vector<uint8_t>(819200, 0x22));
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8type", "1581", "-drive9type", "1581"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(attach_disk_image(8, d81.string().c_str()), 0);
        ASSERT_EQ(attach_disk_image(9, d81.string().c_str()), 0);
        machine_env::run(5000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 0, 1, 0), 0);
            return 0;
        });
        const std::vector<uint8_t> file = read_file(snap);
        ASSERT_NE(module_body(file, "IMAGE0"), 0u);
        ASSERT_NE(module_body(file, "IMAGE1"), 0u);
        attach_detach(8);
        ASSERT_EQ(attach_disk_image(9, other.string().c_str()), 0);
        auto copies = [] { return std::distance(fs::directory_iterator(archdep_temp_directory()), {}); };
        const auto before = copies();

        // Room for the snapshot file and one more.
        const int first = dup(0), second = dup(0);
        ASSERT_GE(first, 0);
        ASSERT_GT(second, first);
        close(first);
        close(second);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit few = {static_cast<rlim_t>(second) + 1, limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
        EXPECT_EQ(c64_snapshot_read(snap.string().c_str(), 0), -1);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(attach_get_image_name(8), nullptr);
        const char *nine = attach_get_image_name(9);
        EXPECT_EQ(nine != nullptr ? std::string(nine) : std::string(), other.string());
        EXPECT_EQ(copies(), before);
    });
}
