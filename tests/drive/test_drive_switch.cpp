// A unit switched between drive models in a running session: the new
// model starts from its own wiring, not from what the old one left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../machine/machine_env.h"
#include "core/resources.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "storage/attach.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 32 KB 1581 ROM of our own: with V cleared it waits on BVS, counting
// in $10 each time V is found set. The 1581 has nothing on the CPU's SO
// pin, so V stays clear.
std::vector<uint8_t> v_watching_rom(void)
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const uint8_t code[] = {
        0x78,             // $8000 SEI
        0xA9, 0x00,       //       LDA #0
        0x85, 0x10,       //       STA $10
        0xB8,             // $8005 CLV
        0x70, 0x03,       // $8006 BVS $800B
        0x4C, 0x06, 0x80, //       JMP $8006
        0xE6, 0x10,       // $800B INC $10
        0x4C, 0x05, 0x80, //       JMP $8005
    };
    std::copy(std::begin(code), std::end(code), rom.begin());
    for (size_t v = 0x7FFA; v < 0x8000; v += 2) {
        rom[v] = 0x00;
        rom[v + 1] = 0x80;
    }
    return rom;
}

// A 1541 reading its disk (our drive_snap ROM: motor on, byte ready on)
// becomes a 1581 in the same session, as a user's model change does: the
// 1541's byte-ready line must not reach the 1581's V flag. (It did, and a
// true 1581 running its DOS then now and then took a wrong branch, such as
// serving a TALK as a LISTEN, which hung the computer's LOAD.)
TEST(DriveSwitch, A1581After1541ReadingSeesNoByteReadyOnV)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "drive_snap.bin", roms.dir / "dos1541");
        write_file(roms.dir / "dos1581", v_watching_rom());
        std::vector<uint8_t> d64(174848);
        for (size_t i = 0; i < d64.size(); i++) {
            d64[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
        }
        write_file(roms.dir / "disk.d64", d64);
        write_file(roms.dir / "disk.d81", std::vector<uint8_t>(819200, 0x00));
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-truedrive", "-drive8idle", "0"}), 0);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(attach_disk_image(8, (roms.dir / "disk.d64").string().c_str()), 0);
        drive_context_t *drv = drive_context[0];
        ASSERT_EQ(drv->drive->type, DRIVE_TYPE_1541);
        machine_env::run(500000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            return 0;
        });
        ASSERT_GT(drv->cpud->drive_ram[0x11] | drv->cpud->drive_ram[0x12], 0);   // the 1541 read bytes

        resources_set_int("DriveTrueEmulation", 0);
        attach_detach(8);
        resources_set_int("DriveTrueEmulation", 1);
        ASSERT_EQ(resources_set_int("Drive8Type", DRIVE_TYPE_1581), 0);
        ASSERT_EQ(drv->drive->type, DRIVE_TYPE_1581);
        ASSERT_EQ(attach_disk_image(8, (roms.dir / "disk.d81").string().c_str()), 0);
        uint8_t seen = 0xFF;
        machine_env::run(500000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            seen = drv->cpud->drive_ram[0x10];
            return 0;
        });
        EXPECT_EQ(drv->cpu->regs.pc & 0xF000, 0x8000u);   // the ROM's loop ran
        EXPECT_EQ(seen, 0);
    });
}

} // namespace
