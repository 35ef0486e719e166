// Printers on the real KERNAL and BASIC: unit 4 through the serial-bus
// traps into the text device, two print jobs in a row kept in one file,
// the MPS-803 on a character ROM of our own drawing page images, and the
// user-port printer fed through CIA2 with its BUSY answer on FLAG; and the
// ACIA, whose interrupt line never blocks RESTORE's NMI.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/resources.h"
#include "machine/c64.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::vector<uint8_t> &b)
{
    return std::string(b.begin(), b.end());
}

// Our MPS-803 character ROM: 512 characters of 7 rows, 6 columns from bit
// 7 down; character c's row r is a pattern of c and r.
std::vector<uint8_t> synthetic_mps803_rom(void)
{
    std::vector<uint8_t> rom(512 * 7);
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFC);
    }
    return rom;
}

// The pixel at (x, y) of a 1-bit bottom-up BMP: 1 for paper, 0 for a dot.
int bmp_pixel(const std::vector<uint8_t> &bmp, int x, int y)
{
    const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
    const int width = bmp[18] | bmp[19] << 8;
    const int height = bmp[22] | bmp[23] << 8;
    const int row_size = ((width + 7) / 8 + 3) & ~3;
    const size_t at = offset + static_cast<size_t>((height - 1 - y) * row_size + x / 8);
    return (bmp[at] >> (7 - x % 8)) & 1;
}

TEST(RealRomPrinter, UnitFourPrintsTwoJobsIntoTheTextDevice)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {"-device4", "1"}};
    realrom::append(&run.steps, realrom::command("OPEN4,4:PRINT#4,\"HELLO\":CLOSE4", {}));
    realrom::append(&run.steps, realrom::command("OPEN4,4:PRINT#4,\"WORLD\";:PRINT#4,1:CLOSE4", {}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(text_of(wd.get("print.dump")), "HELLO\rWORLD 1 \r");
    EXPECT_FALSE(r.screen.has("ERROR")) << r.screen.text();
}

TEST(RealRomPrinter, Mps803DrawsPagesFromItsCharacterRom)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    fs::create_directory(wd / "printer");
    wd.put("printer/mps803", synthetic_mps803_rom());
    const std::string dirs = realrom::rom_dir().string() + ":" + std::string(TELK_SOURCE_DIR) + "/data/C64:" +
                             (wd / "printer").string();
    realrom::run_t run{wd.path(), {"-directory", dirs, "-device4", "1", "-pr4drv", "mps803", "-pr4output",
                                   "graphics"}};
    realrom::append(&run.steps, realrom::command("OPEN4,4:PRINT#4,\"A\":CLOSE4", {}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    const std::vector<uint8_t> page = wd.get("print.dump01.bmp");
    ASSERT_GT(page.size(), 62u) << r.log;
    EXPECT_EQ(page[28], 1) << "a two-colour page has one bit per pixel";
    EXPECT_EQ(page[18] | page[19] << 8, 480);
    EXPECT_EQ(page[22] | page[23] << 8, 594);
    // "A" (65) of the first character set is the first cell of the line.
    const std::vector<uint8_t> rom = synthetic_mps803_rom();
    for (int row = 0; row < 7; row++) {
        for (int col = 0; col < 6; col++) {
            const int dot = (rom[65 * 7 + static_cast<size_t>(row)] >> (7 - col)) & 1;
            EXPECT_EQ(bmp_pixel(page, col, row), dot ? 0 : 1) << "row " << row << " column " << col;
        }
    }
    EXPECT_EQ(bmp_pixel(page, 6, 0), 1);
    EXPECT_FALSE(fs::exists(wd / "print.dump02.bmp"));
}

// PB is the data, PA2 the strobe: a rising PA2 prints the byte on the
// port and the printer's BUSY pulse sets FLAG (ICR bit 4) in CIA2.
TEST(RealRomPrinter, UserPortPrinterTakesBytesOnTheStrobe)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {"-pruser"}};
    realrom::append(&run.steps,
                    realrom::command("10 POKE56579,255:X=PEEK(56589):FORI=1TO3\r"
                                     "20 POKE56577,ASC(MID$(\"OK!\",I)):POKE56576,PEEK(56576)AND251\r"
                                     "30 POKE56576,PEEK(56576)OR4:NEXT:POKE828,PEEK(56589)AND16\rRUN",
                                     {}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(text_of(wd.get("print.dump")), "OK!");
    ASSERT_EQ(r.ram.size(), 0x10000u);
    EXPECT_EQ(r.ram[828], 16) << "BUSY pulses FLAG";
}

// An NMI handler of our own counts at $0340; RESTORE must reach it after
// the start-up and after every change of the ACIA's interrupt line.
TEST(RealRomAcia, RestoreStillGivesAnNmi)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {}};
    realrom::append(&run.steps, realrom::command("POKE828,238:POKE829,64:POKE830,3:POKE831,64:POKE832,0:"
                                                 "POKE792,60:POKE793,3",
                                                 {}));
    auto press = [](int count, std::vector<int> irq_values) {
        return std::vector<realrom::step_t>{
            {"RESTORE " + std::to_string(count), nullptr,
             [irq_values](realrom::machine_t &m) {
                 for (int v : irq_values) {
                     if (resources_set_int("Acia1Irq", v) < 0) {
                         m.note("Acia1Irq " + std::to_string(v) + " refused");
                     }
                 }
                 c64_restore_key(1);
             },
             0},
            {"NMI " + std::to_string(count), [count](realrom::machine_t &m) { return m.peek(0x0340) == count; },
             nullptr, 1}};
    };
    realrom::append(&run.steps, press(1, {}));
    realrom::append(&run.steps, press(2, {1}));
    realrom::append(&run.steps, press(3, {2, 0, 2}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(r.notes, "");
}

} // namespace
