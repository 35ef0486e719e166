// The "$" listing of the virtual drive against the drive's own DOS on a
// true drive, byte for byte, for disks whose header has odd bytes in the
// disk name, the ID, the DOS type and the padding around them: the
// listing LOAD"$",8 puts into memory and the screen codes LIST shows of
// it, header line to "BLOCKS FREE.", on a 1541 (D64), a 1571 (D71) and a
// 1581 (D81).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "realrom/dos1581_mend.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

struct patch_t {
    size_t offset;              // in the header sector
    std::vector<uint8_t> bytes;
};

struct header_case_t {
    const char *what;
    const char *image;          // disk.d64, disk.d71 or disk.d81
    const char *model;          // the true drive's type
    std::vector<patch_t> patches;
    bool with_file = false;
};

bool is_d81(const header_case_t &c)
{
    return std::string(c.image).find(".d81") != std::string::npos;
}

// What LOAD"$",8 put at $0801 up to BASIC's end of program, as hex, and
// the screen lines LIST showed from the header line to "BLOCKS FREE.",
// each as the hex of its screen codes with its text.
struct listed_t {
    std::string memory;
    std::string screen;
};

listed_t list_directory(const realrom::workdir &wd, const header_case_t &c, bool true_drive)
{
    realrom::run_t run{wd.path(), {"-8", c.image}};
    if (true_drive) {
        run.defaults = {"-warp", "+sound", "-speed", "0"};
        run.args = {"-drive8type", c.model, "-8", c.image};
        std::ifstream in(realrom::rom_dir() / "dos1581", std::ios::binary);
        std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
        if (is_d81(c) && realrom::dos1581_mend(&rom)) {
            wd.put("dos1581", rom);
            run.args.insert(run.args.begin(), {"-dos1581", (wd / "dos1581").string()});
        }
    }
    if (true_drive && std::string(c.model) == "1571") {
        // Double-sided, as the virtual drive serves a D71.
        realrom::append(&run.steps, realrom::command("OPEN15,8,15,\"U0>M1\":CLOSE15", {}, 60));
    }
    realrom::append(&run.steps, realrom::command("LOAD\"$\",8", {"LOADING"}, 120));
    realrom::append(&run.steps, realrom::command("LIST", {"BLOCKS FREE."}));
    run.seconds = 200;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << r;
    listed_t out;
    if (r.ram.size() != 0x10000) {
        return out;
    }
    const size_t end = r.ram[0x2D] | (r.ram[0x2E] << 8);
    if (end > 0x0801 && end < 0xA000) {
        out.memory = realrom::hex_of(r.ram, 0x0801, end - 0x0801);
    }
    const int last = r.screen.row_of("BLOCKS FREE.");
    int first = last;
    while (first > 0 && r.screen.line(first).rfind("0 \"", 0) != 0) {
        first--;
    }
    for (int row = first; last >= 0 && row <= last; row++) {
        const std::vector<uint8_t> codes(r.screen.codes.begin() + row * 40, r.screen.codes.begin() + row * 40 + 40);
        out.screen += realrom::hex_of(codes) + " |" + r.screen.line(row) + "|\n";
    }
    return out;
}

TEST(RealRomDirHeader, TheVirtualDriveListsTheHeaderAsTheDriveDos)
{
    REALROM_REQUIRE_ROMS();
    if (realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    if (!fs::exists(realrom::rom_dir() / "dos1571") || !fs::exists(realrom::rom_dir() / "dos1581")) {
        GTEST_SKIP() << "dos1571 or dos1581 is missing from the ROM folder";
    }
    // Offsets in 18/0 (D64, D71) and 40/0 (D81); cc1541 writes the name
    // "header", ID "71", a shifted space and the DOS type "2A" ("3D").
    constexpr uint8_t A0 = 0xA0;
    const std::vector<header_case_t> cases = {
        {"DOS type 2A", "disk.d64", "1541", {}},
        {"DOS type A0 A0", "disk.d64", "1541", {{0xA5, {A0, A0}}}},
        {"DOS type A0 A0 with a file", "disk.d64", "1541", {{0xA5, {A0, A0}}}, true},
        {"DOS type X A0", "disk.d64", "1541", {{0xA5, {'X', A0}}}},
        {"DOS type A0 X", "disk.d64", "1541", {{0xA5, {A0, 'X'}}}},
        {"DOS type quote and shifted A", "disk.d64", "1541", {{0xA5, {0x22, 0xC1}}}},
        {"ID A0 A0", "disk.d64", "1541", {{0xA2, {A0, A0}}}},
        {"ID 7 A0, DOS type A0 A0", "disk.d64", "1541", {{0xA2, {'7', A0, A0, A0, A0}}}},
        {"Q between ID and DOS type A0 A0", "disk.d64", "1541", {{0xA4, {'Q', A0, A0}}}},
        {"odd padding", "disk.d64", "1541", {{0xA0, {'P', 'Q'}}, {0xA4, {'X'}}, {0xA7, {'W', 'X', 'Y', 'Z'}}}},
        {"A0 inside the name", "disk.d64", "1541", {{0x90, {'A', 'B', A0, 'C', 'D'}}}},
        {"a name of A0 only", "disk.d64", "1541", {{0x90, std::vector<uint8_t>(16, A0)}}},
        {"D71 DOS type A0 A0", "disk.d71", "1571", {{0xA5, {A0, A0}}}},
        {"D71 DOS type X A0", "disk.d71", "1571", {{0xA5, {'X', A0}}}},
        {"D81 DOS type A0 A0", "disk.d81", "1581", {{0x19, {A0, A0}}}},
        {"D81 DOS type X A0", "disk.d81", "1581", {{0x19, {'X', A0}}}},
        {"D81 odd padding", "disk.d81", "1581", {{0x14, {'P', 'Q'}}, {0x18, {'X'}}, {0x1B, {'Y', 'Z'}}}},
    };
    for (const header_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        realrom::workdir wd;
        wd.put("file.prg", {0x01, 0x08, 0x00, 0x00, 0x00});
        const std::string file = c.with_file ? "-f 'abc' -w file.prg " : "";
        const std::string id = is_d81(c) ? "71 3d" : "71 2a";
        ASSERT_EQ(realrom::shell(wd.path(), "cc1541 " + file + "-n 'header' -i '" + id + "' " + c.image), 0);
        std::vector<uint8_t> img = wd.get(c.image);
        const size_t header = is_d81(c) ? (39 * 40) * 256 : (17 * 21) * 256;
        ASSERT_GT(img.size(), header + 256);
        img[header + (is_d81(c) ? 0x18 : 0xA4)] = A0;
        if (std::string(c.image).find(".d71") != std::string::npos) {
            // Track 53 taken, as a 1571 formats it (cc1541 leaves it free).
            const size_t track53 = (683 + 357) * 256 + 3 * (53 - 36);
            std::fill(img.begin() + static_cast<long>(track53), img.begin() + static_cast<long>(track53 + 3), 0);
        }
        for (const patch_t &p : c.patches) {
            std::copy(p.bytes.begin(), p.bytes.end(), img.begin() + static_cast<long>(header + p.offset));
        }
        wd.put(c.image, img);
        const listed_t virt = list_directory(wd, c, false);
        const listed_t real = list_directory(wd, c, true);
        ASSERT_FALSE(real.memory.empty());
        EXPECT_EQ(virt.memory, real.memory);
        EXPECT_EQ(virt.screen, real.screen);
    }
}

} // namespace
