// A true 1581 running its own DOS on the real KERNAL: a blank D81
// formatted by the drive, listed, a program saved and loaded back, and the
// file the drive wrote read as the D81 format lays it out.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/c64.h"
#include "realrom/dos1581_mend.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t D81_BYTES = 80 * 40 * 256;

// The run's defaults without "+truedrive": the true drive.
std::vector<std::string> true_drive_defaults(void)
{
    return {"-warp", "+sound", "-speed", "0"};
}

// The DOS image for the run: the image beside the tests, mended in the
// test's own folder where it has the faulty copy loops.
std::string dos_image(const realrom::workdir &wd)
{
    const fs::path original = realrom::rom_dir() / "dos1581";
    std::ifstream in(original, std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
    if (!realrom::dos1581_mend(&rom)) {
        return original.string();
    }
    wd.put("dos1581", rom);
    return (wd / "dos1581").string();
}

// 10 PRINT"SAVED ON A 1581" as BASIC stores it at $0801.
std::vector<uint8_t> saved_program(void)
{
    std::vector<uint8_t> b = {0x01, 0x08, 0x18, 0x08, 0x0A, 0x00, 0x99, 0x22};
    for (char c : std::string("SAVED ON A 1581")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    b.insert(b.end(), {0x22, 0x00, 0x00, 0x00});
    return b;
}

// A 256-byte sector of a D81: tracks 1-80, sectors 0-39.
const uint8_t *sector(const std::vector<uint8_t> &d81, int track, int sector)
{
    return d81.data() + (static_cast<size_t>(track - 1) * 40 + static_cast<size_t>(sector)) * 256;
}

std::string padded(const uint8_t *bytes)
{
    std::string s;
    for (int i = 0; i < 16 && bytes[i] != 0xA0; i++) {
        s += static_cast<char>(bytes[i]);
    }
    return s;
}

// The BAM entry of a track: its free count and whether a sector is free.
const uint8_t *bam_entry(const std::vector<uint8_t> &d81, int track)
{
    return sector(d81, 40, track <= 40 ? 1 : 2) + 16 + 6 * ((track - 1) % 40);
}

bool sector_free(const std::vector<uint8_t> &d81, int track, int s)
{
    return (bam_entry(d81, track)[1 + s / 8] >> (s % 8)) & 1;
}

TEST(RealRomDrive1581, FormatsListsSavesAndLoadsABlankD81)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("blank.d81", std::vector<uint8_t>(D81_BYTES, 0));
    realrom::run_t run{wd.path(), {"-drive8type", "1581", "-dos1581", dos_image(wd), "-8", "blank.d81"}};
    run.defaults = true_drive_defaults();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15,\"N:FRESH,F1\":INPUT#15,E,E$:PRINTE;E$:CLOSE15\rRUN",
                                         {" 0 OK"}, 200));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"0 \"FRESH           \" F1 3D", "3160 BLOCKS FREE."}));
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"SAVED ON A 1581\"\rSAVE\"PROG\",8", {"SAVING PROG"}, 60));
    realrom::append(&s, realrom::command("NEW\rLOAD\"PROG\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("RUN", {"SAVED ON A 1581"}));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"1    \"PROG\"             PRG", "3159 BLOCKS FREE."}));
    run.steps = s;
    run.seconds = 400;
    run.host_seconds = 600;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;

    // The image file holds what the drive wrote: the header, both BAM
    // sectors and the directory on track 40, and the program's sector.
    const std::vector<uint8_t> d81 = wd.get("blank.d81");
    ASSERT_EQ(d81.size(), D81_BYTES);
    const uint8_t *header = sector(d81, 40, 0);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], 3);
    EXPECT_EQ(header[2], 'D');
    EXPECT_EQ(padded(header + 4), "FRESH");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header + 22), 2), "F1");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header + 25), 2), "3D");
    for (int side = 1; side <= 2; side++) {
        const uint8_t *bam = sector(d81, 40, side);
        EXPECT_EQ(bam[0], side == 1 ? 40 : 0) << "BAM " << side;
        EXPECT_EQ(bam[1], side == 1 ? 2 : 255) << "BAM " << side;
        EXPECT_EQ(bam[2], 'D') << "BAM " << side;
        EXPECT_EQ(bam[3], 0xBB) << "BAM " << side;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bam + 4), 2), "F1") << "BAM " << side;
    }
    int free_blocks = 0;
    for (int track = 1; track <= 80; track++) {
        int free_bits = 0;
        for (int s40 = 0; s40 < 40; s40++) {
            free_bits += sector_free(d81, track, s40) ? 1 : 0;
        }
        EXPECT_EQ(bam_entry(d81, track)[0], free_bits) << "track " << track;
        free_blocks += track == 40 ? 0 : bam_entry(d81, track)[0];
    }
    EXPECT_EQ(free_blocks, 3159);
    EXPECT_EQ(bam_entry(d81, 40)[0], 36);   // header, two BAM sectors, the directory

    const uint8_t *entry = sector(d81, 40, 3) + 2;
    EXPECT_EQ(entry[0], 0x82);   // a closed PRG
    EXPECT_EQ(padded(entry + 3), "PROG");
    EXPECT_EQ(entry[28] | (entry[29] << 8), 1);
    const int track = entry[1], first = entry[2];
    ASSERT_TRUE(track >= 1 && track <= 80 && track != 40 && first < 40) << track << "/" << first;
    EXPECT_FALSE(sector_free(d81, track, first));
    const uint8_t *data = sector(d81, track, first);
    EXPECT_EQ(data[0], 0);   // the last sector of the file
    const std::vector<uint8_t> prg = saved_program();
    ASSERT_EQ(data[1], prg.size() + 1);
    EXPECT_TRUE(std::equal(prg.begin(), prg.end(), data + 2));
}

// A snapshot taken while the 1581 sends a file, read in a program started
// afresh: the load goes on from where it was and ends with the bytes the
// load that was not stopped gave. The file is memory up to $3FFF whose
// last page holds a pattern, wiped before the load so that only the drive
// can bring it back.
TEST(RealRomDrive1581, SnapshotMidLoadGoesOnToTheSameBytes)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("disk.d81", std::vector<uint8_t>(D81_BYTES, 0));
    const std::string dos = dos_image(wd);
    std::string pattern;
    for (int i = 0x3F00; i < 0x4000; i++) {
        char b[3];
        snprintf(b, sizeof b, "%02x", (i * 7) & 255);
        pattern += b;
    }

    realrom::run_t first{wd.path(), {"-drive8type", "1581", "-dos1581", dos, "-8", "disk.d81"}};
    first.defaults = true_drive_defaults();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("OPEN15,8,15,\"N:SNAP,S1\":CLOSE15", {}, 200));
    realrom::append(&s, realrom::command("FORI=16128TO16383:POKEI,(IAND255)*7AND255:NEXT", {}));
    realrom::append(&s, realrom::command("POKE45,0:POKE46,64:SAVE\"BIG\",8:CLR", {"SAVING BIG"}, 120));
    realrom::append(&s, realrom::command("FORI=16128TO16383:POKEI,0:NEXT", {}));
    s.push_back(realrom::type_after("READY.", "LOAD\"BIG\",8,1\r", 60));
    s.push_back(realrom::in_trap_step(
        "half of the file sent",
        [](realrom::machine_t &m) { return m.screen().has("LOADING") && m.peek(0xAF) >= 0x20; },
        [] { return c64_write_snapshot("mid.tsf", 0, 1, 0) == 0 ? "saved\n" : "not saved\n"; }, 120));
    s.push_back({"the load's end", realrom::loaded, nullptr, 120});
    s.push_back(realrom::note_ram("last", 0x3F00, 256));
    first.steps = s;
    first.seconds = 600;
    first.host_seconds = 600;
    const realrom::result_t r1 = realrom::run(first);
    ASSERT_TRUE(r1.done) << r1;
    ASSERT_NE(r1.notes.find("saved\n"), std::string::npos) << r1;
    ASSERT_EQ(r1.notes.find("not saved"), std::string::npos) << r1;
    EXPECT_NE(r1.notes.find("last=" + pattern), std::string::npos) << r1;

    realrom::run_t second{wd.path(), {"-drive8type", "1581", "-dos1581", dos, "-8", "disk.d81"}};
    second.defaults = true_drive_defaults();
    second.steps.push_back(realrom::in_trap_step(
        "the prompt to restore at", [](realrom::machine_t &m) { return m.screen().has("READY."); },
        [] { return c64_read_snapshot("mid.tsf", 0) == 0 ? "read\n" : "not read\n"; }, 60));
    second.steps.push_back({"the restored screen", [](realrom::machine_t &m) { return m.step_frame >= 2; },
                            [](realrom::machine_t &m) {
                                m.note(realrom::loaded(m) ? "already loaded" : "mid-load");
                                m.note(m.peek(0x3F00) == 0 && m.peek(0x3F01) == 0 ? "last page wiped" : "last page there");
                            },
                            5});
    second.steps.push_back({"the load's end", realrom::loaded, nullptr, 120});
    second.steps.push_back(realrom::note_ram("last", 0x3F00, 256));
    second.seconds = 300;
    const realrom::result_t r2 = realrom::run(second);
    ASSERT_TRUE(r2.done) << r2;
    EXPECT_NE(r2.notes.find("read\n"), std::string::npos) << r2;
    EXPECT_EQ(r2.notes.find("not read"), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("mid-load"), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("last page wiped"), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("last=" + pattern), std::string::npos) << r2;
}

} // namespace
