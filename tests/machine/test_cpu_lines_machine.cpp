/*
 * test_cpu_lines_machine.cpp - a running machine with the PLUS256K: its
 * snapshot brings the expansion back with its RAM after it was switched
 * off.
 */
#include <gtest/gtest.h>

#include <string>

#include "cartridge/expansions.h"
#include "core/resources.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "machine_env.h"

namespace {

TEST(CpuLinesMachine, SnapshotBringsThePlus256kBackWithItsRam)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-plus256k"}), 0);
        ASSERT_EQ(plus256k_enabled, 1);
        const std::string file = (roms.dir / "plus256k.tsf").string();
        machine_env::run(3 * 19656, [&]() -> uint32_t {
            c64mem_ram[0x4000] = 0x00;
            c64mem_store(0x4000, 0x5E);              // into the expansion's bank 0
            EXPECT_EQ(c64mem_ram[0x4000], 0x00);
            EXPECT_EQ(c64_snapshot_write(file.c_str(), 0, 0, 0), 0);
            return 0;
        });
        ASSERT_EQ(resources_set_int("PLUS256K", 0), 0);
        EXPECT_EQ(c64mem_read(0x4000), 0x00);
        bool restored = false;
        int after = -1;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(file.c_str(), 0), 0);
                return maincpu_clk + 2 * 19656;     // and it runs on
            }
            after = c64mem_read(0x4000);
            return 0;
        });
        EXPECT_EQ(plus256k_enabled, 1);
        EXPECT_EQ(after, 0x5E);
    });
}

// The video chip shows the expansion's RAM in bank 0, while zero page and
// the stack stay in the computer's RAM: stores there read back.
TEST(CpuLinesMachine, ZeroPageAndStackReadBackWithThePlus256k)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-plus256k"}), 0);
        machine_env::run(3 * 19656, [&]() -> uint32_t {
            for (uint16_t addr : { 0x0080, 0x00FF, 0x0150, 0x01FF }) {
                const uint8_t value = static_cast<uint8_t>(addr ^ 0xA5);
                c64mem_store(addr, value);
                EXPECT_EQ(c64mem_read(addr), value) << addr;
            }
            return 0;
        });
    });
}

} // namespace
