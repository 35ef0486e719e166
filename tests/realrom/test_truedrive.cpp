// A true 1541 running its own DOS on the real KERNAL: autostart of a disk
// image, a blank image formatted by the drive that cc1541 then lists, and a
// fast loader of our own that reads the disk past the DOS.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine/c64.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

// 10 PRINT"TRUE DRIVE OK" as a program at $0801.
std::vector<uint8_t> greeting(void)
{
    std::vector<uint8_t> b = {0x01, 0x08, 0x16, 0x08, 0x0A, 0x00, 0x99, 0x22};
    for (char c : std::string("TRUE DRIVE OK")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    b.insert(b.end(), {0x22, 0x00, 0x00, 0x00});
    return b;
}

bool have_cc1541(void)
{
    return realrom::shell(fs::temp_directory_path(), "cc1541 -h") >= 0;
}

// The run's defaults without "+truedrive": the factory true drive.
std::vector<std::string> true_drive_defaults(void)
{
    return {"-warp", "+sound", "-speed", "0"};
}

TEST(RealRomTrueDrive, AutostartOfADiskImage)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("greet.prg", greeting());
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i '01' -f 'greet' -w greet.prg game.d64"), 0);
    realrom::run_t run{wd.path(), {"game.d64"}};
    run.defaults = true_drive_defaults();
    run.steps = {realrom::wait_text("TRUE DRIVE OK", 120)};
    run.seconds = 150;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("Drive 8: RESET.")) << r;
    EXPECT_TRUE(r.screen.has("LOAD\"*\",8,1")) << r;
}

TEST(RealRomTrueDrive, FormatsABlankImage)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("blank.d64", std::vector<uint8_t>(174848, 0));
    realrom::run_t run{wd.path(), {"-8", "blank.d64"}};
    run.defaults = true_drive_defaults();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15,\"N:FRESH,F1\":INPUT#15,E,E$:PRINTE;E$:CLOSE15\rRUN",
                                         {" 0 OK"}, 200));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"0 \"FRESH           \" F1 2A", "664 BLOCKS FREE."}));
    run.steps = s;
    run.seconds = 300;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    // The tracks the drive wrote reached the image file.
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 blank.d64 | grep -q '664 blocks free'"), 0);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 blank.d64 | grep -qi 'fresh'"), 0);
}

// A program saved and verified through the true 1541's DOS is on the disk
// as a file: the virtual drive of a later run loads it back, and cc1541
// lists it.
TEST(RealRomTrueDrive, SavedFileIsReadBackByTheVirtualDrive)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("greet.prg", greeting());
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i '01' -f 'greet' -w greet.prg disk.d64"), 0);
    realrom::run_t save{wd.path(), {"-8", "disk.d64"}};
    save.defaults = true_drive_defaults();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"KEPT BY THE DRIVE\"\rSAVE\"KEEP\",8", {"SAVING KEEP"}, 120));
    realrom::append(&s, realrom::command("VERIFY\"KEEP\",8", {"VERIFYING", "OK"}, 120));
    save.steps = s;
    save.seconds = 300;
    const realrom::result_t saved = realrom::run(save);
    ASSERT_TRUE(saved.done) << saved;
    EXPECT_TRUE(saved.log_has("Drive 8: RESET.")) << saved;

    realrom::run_t load{wd.path(), {"-8", "disk.d64"}};   // the virtual drive
    std::vector<realrom::step_t> l;
    realrom::append(&l, realrom::command("LOAD\"KEEP\",8", {"LOADING"}));
    realrom::append(&l, realrom::command("LIST", {"10 PRINT\"KEPT BY THE DRIVE\""}));
    realrom::append(&l, realrom::command("RUN", {"KEPT BY THE DRIVE"}));
    load.steps = l;
    const realrom::result_t loaded = realrom::run(load);
    ASSERT_TRUE(loaded.done) << loaded;
    EXPECT_FALSE(loaded.log_has("Drive 8: RESET.")) << loaded;
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d64 | grep -qi 'keep'"), 0);
}

// With "AutostartHandleTrueDriveEmulation" the load goes through the
// virtual drive and the true drive comes back afterwards holding the
// disk's ID where its DOS keeps it.
TEST(RealRomTrueDrive, AutostartHandsTheLoadBackToTheDrive)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("greet.prg", greeting());
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i 'q7' -f 'greet' -w greet.prg game.d64"), 0);
    realrom::run_t run{wd.path(), {"-autostart-handle-tde", "game.d64"}};
    run.defaults = true_drive_defaults();
    std::vector<realrom::step_t> s = {realrom::wait_text("TRUE DRIVE OK", 60)};
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15,\"M-R\"+CHR$(18)+CHR$(0)+CHR$(2):GET#15,A$,B$\r"
                                         "20 PRINT\"ID\";ASC(A$+CHR$(0));ASC(B$+CHR$(0)):CLOSE15\rRUN",
                                         {"ID 81  55"}));
    run.steps = s;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("Turning true drive emulation off.")) << r;
    EXPECT_TRUE(r.log_has("Turning true drive emulation on.")) << r;
}

// M-R of the DOS ROM answers from the drive's own ROM image, also while
// the virtual drive serves the unit.
TEST(RealRomTrueDrive, MemoryReadOfTheDosRomThroughTheVirtualDrive)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    std::ifstream f(realrom::rom_dir() / "dos1541", std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(rom.size(), 16384u);
    realrom::workdir wd;
    wd.put("greet.prg", greeting());
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i '01' -f 'greet' -w greet.prg disk.d64"), 0);
    realrom::run_t run{wd.path(), {"-8", "disk.d64"}};
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15,\"M-R\"+CHR$(16)+CHR$(234):GET#15,A$\r"
                                         "20 PRINT\"ROM\";ASC(A$+CHR$(0)):CLOSE15\rRUN",
                                         {"ROM " + std::to_string(rom[0xEA10 - 0xC000])}));
    run.steps = s;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
}

// A fast loader of our own: drive code sent with M-W and started with M-E
// reads the disk through VIA2 with its own GCR loop and sends each sector
// two bits at a time on CLK and DATA; the computer's side reads $DD00 and
// stores a 100-block file at its load address, byte for byte.
TEST(RealRomTrueDrive, FastLoaderOfOurOwnLoadsA100BlockFile)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("loader.prg", realrom::fixture("fastload.bin"));
    // 2 + 25,398 bytes: exactly 100 blocks of 254, at $2000.
    std::vector<uint8_t> file = {0x00, 0x20};
    uint32_t seed = 0x1541;
    while (file.size() < 100 * 254) {
        seed = seed * 1103515245u + 12345u;
        file.push_back(static_cast<uint8_t>(seed >> 16));
    }
    wd.put("data.prg", file);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'fast' -i 'fl' -f 'loader' -w loader.prg -f 'data' -w data.prg "
                                        "fast.d64 >/dev/null"),
              0);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 fast.d64 | grep -q '^100 *\"data\"'"), 0);
    realrom::run_t run{wd.path(), {"fast.d64"}};
    run.defaults = true_drive_defaults();
    run.steps = {realrom::wait_text("LOADED", 150)};
    run.seconds = 180;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    ASSERT_EQ(r.ram.size(), 0x10000u);
    EXPECT_EQ(r.ram[0xFB] | (r.ram[0xFC] << 8), 0x2000 + static_cast<int>(file.size()) - 2);
    const auto at = std::mismatch(file.begin() + 2, file.end(), r.ram.begin() + 0x2000);
    const long right = at.first - (file.begin() + 2);
    EXPECT_EQ(right, static_cast<long>(file.size()) - 2) << "first wrong byte at $" << std::hex << 0x2000 + right;
}

// A program of 60 blocks that loads to $1000, its bytes a pattern of
// their place.
std::vector<uint8_t> big_program(void)
{
    std::vector<uint8_t> b = {0x00, 0x10};
    for (int i = 0; i < 60 * 254 - 2; i++) {
        b.push_back(static_cast<uint8_t>((i * 13) ^ (i >> 8)));
    }
    return b;
}

// A snapshot taken while the real 1541 DOS sends a file, read in a program
// started afresh that never loaded it: the load goes on from where it was
// and ends with the same bytes in memory as the load that was not stopped.
TEST(RealRomTrueDrive, SnapshotMidLoadGoesOnToTheSameBytes)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    const std::vector<uint8_t> prg = big_program();
    wd.put("big.prg", prg);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i '01' -f 'big' -w big.prg disk.d64"), 0);
    realrom::run_t run{wd.path(), {"-8", "disk.d64"}};
    run.defaults = true_drive_defaults();
    realrom::check_snapshot_mid_load(run, {}, prg);
}

} // namespace
