// A true 1541 holding a changed GCR track: the change reaches the D64 file
// whatever takes the track away or looks at the image next: the head
// stepping off it, the disk detached, another disk attached, true drive
// emulation switched off, a snapshot and the program's exit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../machine/machine_env.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/viacore.h"
#include "machine/c64.h"
#include "machine/machine.h"
#include "storage/attach.h"
#include "storage/gcr.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t D64_SIZE = 174848;
constexpr size_t TRACK18 = 17 * 21 * 256;   // tracks 1-17 hold 21 sectors each

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_blank(const fs::path &path)
{
    const std::vector<uint8_t> image(D64_SIZE, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
}

// Writes a sector of its own into the GCR track under unit 8's head (track
// 18, where a drive starts) as the DOS would, and marks the track changed.
std::vector<uint8_t> change_sector(unsigned int sector, uint8_t salt)
{
    drive_t *drive = drive_context[0]->drive;
    EXPECT_EQ(drive->current_half_track, 36);
    std::vector<uint8_t> block(256);
    for (unsigned int i = 0; i < 256; i++) {
        block[i] = static_cast<uint8_t>(i * 3 + salt);
    }
    EXPECT_EQ(gcr_write_sector(drive->gcr_track_start_ptr, drive->gcr_current_track_size, block.data(), 18, sector),
              0);
    drive->gcr_dirty_track = 1;
    return block;
}

bool in_file(const fs::path &path, unsigned int sector, const std::vector<uint8_t> &block)
{
    const std::vector<uint8_t> image = read_file(path);
    const size_t at = TRACK18 + sector * 256;
    return image.size() == D64_SIZE && memcmp(image.data() + at, block.data(), 256) == 0;
}

TEST(DriveWriteBack, EveryWayOffTheTrackWritesItBack)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        const fs::path disk = roms.dir / "disk.d64";
        const fs::path other = roms.dir / "other.d64";
        const fs::path snap = roms.dir / "drive.tsf";
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "drive_cpu.bin", roms.dir / "dos1541");
        write_blank(disk);
        write_blank(other);
        ASSERT_EQ(machine_env::boot(roms.dir.string(), {"-warp", "-truedrive"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        auto attach = [&](const fs::path &p) {
            ASSERT_EQ(attach_disk_image(8, p.string().c_str()), 0);
            drive_set_half_track(36, drive_context[0]->drive);
        };
        attach(disk);
        machine_env::run(19656, [&]() -> uint32_t {
            drive_context_t *drv = drive_context[0];
            // The head steps a half-track inward with the motor on.
            std::vector<uint8_t> b = change_sector(3, 0x11);
            via_store(drv->via2, VIA_DDRB, 0x6F);
            via_store(drv->via2, VIA_PRB, 0x04);
            via_store(drv->via2, VIA_PRB, 0x05);
            EXPECT_EQ(drv->drive->current_half_track, 37);
            EXPECT_TRUE(in_file(disk, 3, b)) << "head step";
            drive_set_half_track(36, drv->drive);

            b = change_sector(4, 0x22);
            attach_detach(8);
            EXPECT_TRUE(in_file(disk, 4, b)) << "detach";

            attach(disk);
            b = change_sector(5, 0x33);
            attach(other);
            EXPECT_TRUE(in_file(disk, 5, b)) << "another disk attached";
            EXPECT_FALSE(in_file(other, 5, b));

            attach(disk);
            b = change_sector(6, 0x44);
            resources_set_int("DriveTrueEmulation", 0);
            EXPECT_TRUE(in_file(disk, 6, b)) << "true drive emulation off";
            resources_set_int("DriveTrueEmulation", 1);

            b = change_sector(7, 0x55);
            EXPECT_EQ(c64_snapshot_write(snap.string().c_str(), 0, 0, 0), 0);
            EXPECT_TRUE(in_file(disk, 7, b)) << "snapshot";

            b = change_sector(8, 0x66);
            machine_shutdown();
            EXPECT_TRUE(in_file(disk, 8, b)) << "exit";
            return 0;
        });
    });
}

} // namespace
