/*
 * test_cart_boot.cpp - a whole machine started with "-cartcrt": an
 * Ultimax cartridge of ours runs from its own reset vector while the
 * KERNAL holds nothing but JAM opcodes; and the program itself, on its
 * SDL display, shows the frame a cartridge draws.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cart_env.h"
#include "machine/keyboard.h"
#include "machine/machine_env.h"
#include "support/frames_run.h"

namespace {

std::vector<uint8_t> read_fixture(const char *name)
{
    const std::string data = test_support::read_file(std::filesystem::path(TELK_FIXTURE_DIR) / name);
    return std::vector<uint8_t>(data.begin(), data.end());
}

// A generic CRT with the 8 KB fixture ROM as its Ultimax chip at $E000.
cart_test::crt_builder ultimax_crt(const char *fixture)
{
    const std::vector<uint8_t> rom = read_fixture(fixture);
    EXPECT_EQ(rom.size(), 0x2000u);
    cart_test::crt_builder crt(0, 1, 0);
    crt.chip(0, 0xE000, 0x2000, 0);
    std::copy(rom.begin(), rom.end(), crt.bytes.end() - 0x2000);
    return crt;
}

TEST(CartBoot, UltimaxCartridgeRunsWithoutTheKernal)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        // A KERNAL that jams at once wherever the CPU enters it.
        std::filesystem::remove(roms.dir / "kernal");
        ASSERT_TRUE(cart_test::write_file((roms.dir / "kernal").string(), std::vector<uint8_t>(0x2000, 0x02)));

        const std::string game = (roms.dir / "game.crt").string();
        ASSERT_TRUE(cart_test::write_file(game, ultimax_crt("cart_ultimax.bin").bytes));

        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-cartcrt", game }), 0);
        EXPECT_EQ(cart_attached_type(), CARTRIDGE_CRT);
        EXPECT_EQ(cart_resolved_type(), CARTRIDGE_ULTIMAX);
        int type = -99;
        const char *file = nullptr;
        EXPECT_EQ(resources_get_int("CartridgeType", &type), 0);
        EXPECT_EQ(type, CARTRIDGE_CRT);
        EXPECT_EQ(resources_get_string("CartridgeFile", &file), 0);
        EXPECT_STREQ(file, game.c_str());

        uint32_t pc = 0;
        uint8_t first_count = 0;
        int checkpoints = 0;
        machine_env::run(20000, [&]() -> uint32_t {
            pc = maincpu_regs.pc;
            if (++checkpoints == 1) {
                first_count = c64mem_ram[0x02];
                return maincpu_clk + 20000;
            }
            return 0;
        });
        EXPECT_EQ(c64mem_ram[0x0400], 0xC3);
        EXPECT_NE(c64mem_ram[0x02], first_count);
        EXPECT_GE(pc, 0xE000u);
        EXPECT_EQ(c64io_port_lines.game, 1);
        EXPECT_EQ(c64io_port_lines.exrom, 0);
    });
}


// StarDOS brings its own KERNAL (the CRT's $E000 chip) in place of the
// machine's from the attach on, and the "KernalName" file is back after a
// detach; its ROML stays off until the 256th read of $DE61.
// The REU fetching into its own command register, driven by a cartridge
// program under "-reu": the program goes on past the transfer.
TEST(CartBoot, ReuFetchIntoItsCommandRegisterEnds)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        const std::string game = (roms.dir / "reu.crt").string();
        ASSERT_TRUE(cart_test::write_file(game, ultimax_crt("cart_reu_fixed.bin").bytes));
        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-reu", "-cartcrt", game }), 0);
        machine_env::run(20000, [] { return uint32_t{0}; });
        EXPECT_EQ(c64mem_ram[0x0400], 0xC3);
        EXPECT_EQ(reu_read_without_sideeffects(1), 0x11);
    });
}

TEST(CartBoot, StarDosReplacesTheKernalUntilDetached)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        const std::string kernal = test_support::read_file(roms.dir / "kernal");
        ASSERT_EQ(kernal.size(), 0x2000u);
        cart_test::crt_builder crt(CARTRIDGE_STARDOS);
        crt.chip(0, 0x8000, 0x2000, 0x10);
        crt.chip(0, 0xE000, 0x2000, 0xEE);
        const std::string file = (roms.dir / "stardos.crt").string();
        ASSERT_TRUE(cart_test::write_file(file, crt.bytes));

        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-cartcrt", file }), 0);
        ASSERT_EQ(cart_resolved_type(), CARTRIDGE_STARDOS);
        // Through the reset only; the CPU then stops.
        machine_env::run(100, [] { return 0u; });
        EXPECT_EQ(c64mem_read(0xE000), 0xEE);
        EXPECT_EQ(c64mem_read(0xFFFC), 0xEE);

        for (int i = 0; i < 255; i++) {
            c64mem_read(0xDE61);
        }
        EXPECT_EQ(c64io_port_lines.exrom, 0);
        EXPECT_NE(c64mem_read(0x8000), 0x10);
        c64mem_read(0xDE61);
        EXPECT_EQ(c64io_port_lines.exrom, 1);
        EXPECT_EQ(c64mem_read(0x8000), 0x10);
        // A reset keeps StarDOS's KERNAL (and switches its ROML off again).
        machine_env::run(100, [] { return 0u; });
        EXPECT_EQ(c64mem_read(0xE000), 0xEE);
        EXPECT_EQ(c64io_port_lines.exrom, 0);

        cart_detach();
        EXPECT_EQ(c64mem_read(0xE000), static_cast<uint8_t>(kernal[0]));
        EXPECT_EQ(c64mem_read(0xFFFC), static_cast<uint8_t>(kernal[0x1FFC]));
    });
}

TEST(CartBoot, ProgramStartsTheCartridgeOnItsDisplay)
{
    const test_support::temp_dir tmp("cart-e2e");
    ASSERT_TRUE(tmp.made());
    const std::filesystem::path dir = tmp.path();
    const std::string game = (dir / "game.crt").string();
    ASSERT_TRUE(cart_test::write_file(game, ultimax_crt("cart_ultimax.bin").bytes));
    // The settings a session with the cartridge attached saves.
    const std::string rc = (dir / "telkrc").string();
    const std::string settings = "[C64]\nCartridgeType=0\nCartridgeFile=\"" + game + "\"\n";
    ASSERT_TRUE(cart_test::write_file(rc, std::vector<uint8_t>(settings.begin(), settings.end())));

    const std::vector<std::vector<std::string>> starts = { { "-cartcrt", game }, { "-config", rc } };
    for (const std::vector<std::string> &options : starts) {
        SCOPED_TRACE(options[0]);
        const std::filesystem::path page_file = dir / "shown.pgm";
        const std::filesystem::path log = dir / "log.txt";
        const int status = test_support::run_frames(dir, 10, page_file, log, options);
        const std::string out = test_support::read_file(log);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;

        int w = 0;
        int h = 0;
        std::vector<uint8_t> page;
        ASSERT_TRUE(test_support::read_pgm(test_support::read_file(page_file), &w, &h, &page));
        ASSERT_EQ(page.size(), 320u * 240u);
        // Blanked by the cartridge: green (5) everywhere; the kit alone
        // would show its blue screen.
        size_t other = 0;
        for (uint8_t p : page) {
            other += p != 5;
        }
        EXPECT_EQ(other, 0u);
    }
}

} // namespace

namespace {

// The Expert switched on: the machine's reset and the RESTORE key's NMI
// map its RAM in Ultimax mode; the program's own I/O-1 access hides it.
TEST(CartBoot, ExpertTakesResetAndRestoreIntoItsRam)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        const std::vector<uint8_t> ram = read_fixture("cart_expert.bin");
        ASSERT_EQ(ram.size(), 0x2000u);
        cart_test::crt_builder crt(CARTRIDGE_EXPERT, 1, 0);
        crt.chip(0, 0x8000, 0x2000, 0);
        std::copy(ram.begin(), ram.end(), crt.bytes.end() - 0x2000);
        const std::string file = (roms.dir / "expert.crt").string();
        ASSERT_TRUE(cart_test::write_file(file, crt.bytes));

        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-cartcrt", file }), 0);
        EXPECT_EQ(cart_resolved_type(), CARTRIDGE_EXPERT);
        int checkpoints = 0;
        uint32_t pc = 0;
        machine_env::run(20000, [&]() -> uint32_t {
            switch (++checkpoints) {
            case 1:
                // The reset ran the cartridge's code, which hid it again.
                EXPECT_EQ(c64mem_ram[0x0343], 0x4C);
                EXPECT_EQ(c64io_port_lines.game, 0);
                EXPECT_EQ(c64io_port_lines.exrom, 0);
                EXPECT_EQ(maincpu_regs.pc, 0x0343u);
                c64mem_ram[0xFB] = 0;
                c64_keyboard_restore_nmi(1);
                return maincpu_clk + 2000;
            default:
                pc = maincpu_regs.pc;
                return 0;
            }
        });
        EXPECT_EQ(checkpoints, 2);
        EXPECT_EQ(c64mem_ram[0xFB], 1);
        EXPECT_EQ(c64io_port_lines.game, 0);
        EXPECT_EQ(pc, 0x0343u);
    });
}

// EasyFlash boots in Ultimax mode from its ROMH chip, and the CPU's own
// stores program the ROML chip, read-modify-write instructions with their
// first write of the byte read.
TEST(CartBoot, EasyFlashProgramsItsFlashFromItsOwnCode)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        const std::vector<uint8_t> rom = read_fixture("cart_easyflash.bin");
        ASSERT_EQ(rom.size(), 0x2000u);
        cart_test::crt_builder crt(CARTRIDGE_EASYFLASH, 1, 0);
        crt.chip(0, 0x8000, 0x2000, 0xFF);
        crt.bytes[crt.bytes.size() - 0x2000 + 0x555] = 0xA0;
        crt.chip(0, 0xE000, 0x2000, 0);
        std::copy(rom.begin(), rom.end(), crt.bytes.end() - 0x2000);
        const std::string file = (roms.dir / "easyflash.crt").string();
        ASSERT_TRUE(cart_test::write_file(file, crt.bytes));

        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-cartcrt", file }), 0);
        EXPECT_EQ(cart_resolved_type(), CARTRIDGE_EASYFLASH);
        machine_env::run(20000, []() -> uint32_t { return 0; });
        EXPECT_EQ(c64mem_ram[0x0400], 0x42);
        EXPECT_EQ(c64mem_ram[0x0401] & 0xBF, 0x20);   // DQ7 of $A1 inverted, DQ5 set
        EXPECT_EQ(c64mem_ram[0x0402], 0xA0);
        EXPECT_EQ(cart_state.roml_banks[0x100], 0x42);
        EXPECT_EQ(c64io_port_lines.game, 1);
        EXPECT_EQ(c64io_port_lines.exrom, 0);
    });
}

// "-cartide" before "-IDE64image": the image named on the command line is
// the one used, and no factory image is made beside it.
TEST(CartBoot, IdeImageOptionCountsWhateverItsPlace)
{
    for (bool named : { true, false }) {
        SCOPED_TRACE(named);
        machine_env::run_in_child([named] {
            machine_env::rom_dir_t roms;
            ASSERT_TRUE(roms.tmp.made());
            const std::filesystem::path work = roms.dir / "work";
            std::filesystem::create_directory(work);
            std::filesystem::current_path(work);
            const std::string rom = (roms.dir / "ide64.rom").string();
            ASSERT_TRUE(cart_test::write_file(rom, std::vector<uint8_t>(0x10000, 0xEA)));
            const std::string disk = (roms.dir / "disk.hdd").string();
            ASSERT_TRUE(cart_test::write_file(disk, std::vector<uint8_t>(512 * 16, 0)));
            std::vector<std::string> options = { "-cartide", rom };
            if (named) {
                options.insert(options.end(), { "-IDE64image", disk });
            }
            testing::internal::CaptureStdout();
            const int booted = machine_env::boot(roms.dir.string(), options);
            const std::string log = testing::internal::GetCapturedStdout();
            ASSERT_EQ(booted, 0) << log;
            EXPECT_EQ(cart_attached_type(), CARTRIDGE_IDE64);
            if (named) {
                EXPECT_NE(log.find("IDE64: Using imagefile `" + disk + "'."), std::string::npos) << log;
                EXPECT_FALSE(std::filesystem::exists(work / "ide.hdd"));
            } else {
                EXPECT_NE(log.find("IDE64: Using imagefile `ide.hdd'."), std::string::npos) << log;
                EXPECT_TRUE(std::filesystem::exists(work / "ide.hdd"));
            }
        });
    }
}

} // namespace
