// A true 1571 running its own DOS on the real KERNAL: in 1541 mode on a
// D64 it lists and loads as the virtual drive does; in 1571 mode (the
// double-sided disk; the C64 has no fast serial line, so the DOS talks on
// the ordinary one) it reads and writes both sides of a D71 that cc1541
// made, and what it writes on side 1 reaches the D71 file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drivetypes.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

bool have_cc1541(void)
{
    return realrom::shell(fs::temp_directory_path(), "cc1541 -h") >= 0;
}

bool have_dos1571(void)
{
    return fs::exists(realrom::rom_dir() / "dos1571");
}

#define REQUIRE_1571_TOOLS()                                                     \
    do {                                                                         \
        REALROM_REQUIRE_ROMS();                                                  \
        if (!have_dos1571()) {                                                   \
            GTEST_SKIP() << "dos1571 is missing from the ROM folder";            \
        }                                                                        \
        if (!have_cc1541()) {                                                    \
            GTEST_SKIP() << "cc1541 is missing";                                 \
        }                                                                        \
    } while (0)

// A true 1571 on unit 8.
std::vector<std::string> true_1571(void)
{
    return {"-warp", "+sound", "-speed", "0", "-truedrive", "-drive8type", "1571"};
}

// 10 PRINT"<text>" as a program at $0801.
std::vector<uint8_t> printer(const std::string &text)
{
    std::vector<uint8_t> b = {0x01, 0x08, 0x00, 0x08, 0x0A, 0x00, 0x99, 0x22};
    for (char c : text) {
        b.push_back(static_cast<uint8_t>(c));
    }
    b.insert(b.end(), {0x22, 0x00, 0x00, 0x00});
    const size_t link = 0x0801 + b.size() - 2 - 2;
    b[2] = static_cast<uint8_t>(link);
    b[3] = static_cast<uint8_t>(link >> 8);
    return b;
}

// The screen lines from the one LIST shows "BLOCKS FREE." on, upwards to
// the header line, as text.
std::string listing_of(const realrom::machine_t &m)
{
    const realrom::screen_t s = m.screen();
    const int last = s.row_of("BLOCKS FREE.");
    if (last < 0) {
        return "no listing";
    }
    int first = last;
    while (first > 0 && s.line(first).rfind("0 \"", 0) != 0) {
        first--;
    }
    std::string text;
    for (int row = first; row <= last; row++) {
        text += s.line(row) + "|";
    }
    return text;
}

std::string noted(const std::string &notes, const std::string &label)
{
    const size_t at = notes.find(label + "=");
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = notes.find('\n', at);
    return notes.substr(at + label.size() + 1, end - at - label.size() - 1);
}

// LOAD"$",8 and LIST, the listing noted as "dir", and unit 8's model as
// "model".
std::vector<realrom::step_t> list_directory(double seconds)
{
    std::vector<realrom::step_t> s;
    s.push_back({"note the model", nullptr,
                 [](realrom::machine_t &m) { m.note("model=" + std::to_string(m.setting("Drive8Type"))); }, 0});
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, seconds));
    realrom::append(&s, realrom::command("LIST", {"BLOCKS FREE."}));
    s.push_back({"note the listing", nullptr, [](realrom::machine_t &m) { m.note("dir=" + listing_of(m)); }, 0});
    return s;
}

TEST(RealRomTrueDrive1571, In1541ModeListsAndLoadsAD64AsTheVirtualDrive)
{
    REQUIRE_1571_TOOLS();
    realrom::workdir wd;
    wd.put("greet.prg", printer("1571 SAYS HI"));
    std::vector<uint8_t> data = {0x00, 0xC0};
    for (int i = 0; i < 3000; i++) {
        data.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
    }
    wd.put("data.prg", data);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'one side' -i '71 2a' -f 'greet' -w greet.prg -f 'data' "
                                        "-w data.prg disk.d64 >/dev/null"),
              0);

    realrom::run_t virt{wd.path(), {"-8", "disk.d64"}};
    virt.steps = list_directory(30);
    const realrom::result_t rv = realrom::run(virt);
    ASSERT_TRUE(rv.done) << rv;

    // With the RAM expansion at $4000 the 1571 has RAM at $4800-$5FFF
    // over its CIA's mirrors.
    realrom::run_t run{wd.path(), {"-drive8ram4000", "-8", "disk.d64"}};
    run.defaults = true_1571();
    std::vector<realrom::step_t> s = list_directory(120);
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15,\"M-W\"+CHR$(0)+CHR$(72)+CHR$(1)+CHR$(171)\r"
                                         "20 PRINT#15,\"M-R\"+CHR$(0)+CHR$(72):GET#15,A$:PRINT\"RAM\";ASC(A$+CHR$(0))\r"
                                         "30 CLOSE15\rRUN",
                                         {"RAM 171"}, 60));
    realrom::append(&s, realrom::command("LOAD\"*\",8,1", {"LOADING"}, 120));
    realrom::append(&s, realrom::command("RUN", {"1571 SAYS HI"}));
    realrom::append(&s, realrom::command("LOAD\"DATA\",8,1", {"LOADING"}, 120));
    s.push_back(realrom::note_ram("data", 0xC000, 3000));
    run.steps = s;
    run.seconds = 400;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("Drive 8: RESET.")) << r;
    EXPECT_EQ(noted(r.notes, "model"), "1571");
    EXPECT_NE(noted(rv.notes, "dir").find("BLOCKS FREE."), std::string::npos) << rv.notes;
    EXPECT_EQ(noted(r.notes, "dir"), noted(rv.notes, "dir"));
    EXPECT_TRUE(noted(r.notes, "data") == realrom::hex_of(data, 2)) << "the data file differs";
}

// The 256 bytes of a sector of a D71 (tracks 1-70, side 1 from 36).
std::vector<uint8_t> d71_sector(const std::vector<uint8_t> &image, int track, int sector)
{
    auto sectors = [](int t) {
        const int side_track = t > 35 ? t - 35 : t;
        return side_track <= 17 ? 21 : side_track <= 24 ? 19 : side_track <= 30 ? 18 : 17;
    };
    size_t offset = 0;
    for (int t = 1; t < track; t++) {
        offset += static_cast<size_t>(sectors(t)) * 256;
    }
    offset += static_cast<size_t>(sector) * 256;
    if (image.size() < 349696 || offset + 256 > image.size()) {
        return {};
    }
    const auto at = image.begin() + static_cast<long>(offset);
    return std::vector<uint8_t>(at, at + 256);
}

// The track of a file's first block, from the directory of a D71 (and its
// sector, when asked).
int first_track_of(const std::vector<uint8_t> &image, const std::string &name, int *sector = nullptr)
{
    for (int t = 18, s = 1; t != 0;) {
        const std::vector<uint8_t> dir = d71_sector(image, t, s);
        if (dir.empty()) {
            return -1;
        }
        for (int e = 0; e < 8; e++) {
            const uint8_t *entry = dir.data() + e * 32;
            std::string n;
            for (int i = 5; i < 21 && entry[i] != 0xA0; i++) {
                n += static_cast<char>(entry[i]);
            }
            if ((entry[2] & 7) != 0 && n == name) {
                if (sector != nullptr) {
                    *sector = entry[4];
                }
                return entry[3];
            }
        }
        t = dir[0];
        s = dir[1];
    }
    return -1;
}

TEST(RealRomTrueDrive1571, In1571ModeReadsAndWritesBothSidesOfAD71)
{
    REQUIRE_1571_TOOLS();
    realrom::workdir wd;
    std::vector<uint8_t> near = {0x00, 0x40};
    std::vector<uint8_t> far = {0x00, 0xC0};
    uint32_t seed = 0x1571;
    for (int i = 0; i < 3000; i++) {
        seed = seed * 1103515245u + 12345u;
        far.push_back(static_cast<uint8_t>(seed >> 16));
        if (i < 500) {
            near.push_back(static_cast<uint8_t>(seed >> 8));
        }
    }
    wd.put("near.prg", near);
    wd.put("far.prg", far);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'two sides' -i '71 2a' -f near -w near.prg -r 40 -f far "
                                        "-w far.prg disk.d71 >/dev/null"),
              0);
    const std::vector<uint8_t> before = wd.get("disk.d71");
    ASSERT_LE(first_track_of(before, "NEAR"), 35);
    ASSERT_GE(first_track_of(before, "FAR"), 40);

    realrom::run_t run{wd.path(), {"-8", "disk.d71"}};
    run.defaults = true_1571();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("OPEN15,8,15,\"U0>M1\":CLOSE15", {}, 60));
    s.push_back({"note the drive's clock", nullptr,
                 [](realrom::machine_t &m) {
                     m.note("mhz=" + std::to_string(drive_context[0]->drive->clock_frequency));
                 },
                 0});
    realrom::append(&s, list_directory(120));
    realrom::append(&s, realrom::command("LOAD\"NEAR\",8,1", {"LOADING"}, 120));
    s.push_back(realrom::note_ram("near", 0x4000, 500));
    realrom::append(&s, realrom::command("LOAD\"FAR\",8,1", {"LOADING"}, 120));
    s.push_back(realrom::note_ram("far", 0xC000, 3000));
    realrom::append(&s, realrom::command("NEW", {}));
    // A sector on side 1 written through a buffer, then the head back on
    // side 0's directory.
    realrom::append(&s, realrom::command("NEW\r10 OPEN15,8,15:OPEN2,8,2,\"#\":PRINT#2,\"SIDE ONE WRITE\";\r"
                                         "20 PRINT#15,\"U2:2,0,60,5\":INPUT#15,E,E$:PRINTE;E$:CLOSE2:CLOSE15\rRUN",
                                         {" 0 OK"}, 120));
    realrom::append(&s, list_directory(120));
    run.steps = s;
    run.seconds = 600;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(noted(r.notes, "model"), "1571");
    EXPECT_EQ(noted(r.notes, "mhz"), "2") << "1571 mode runs the drive at 2 MHz";
    // The free blocks of both sides, as cc1541 counts them.
    EXPECT_NE(noted(r.notes, "dir").find("1332 BLOCKS FREE."), std::string::npos) << r.notes.substr(0, 600);
    EXPECT_TRUE(noted(r.notes, "far") == realrom::hex_of(far, 2)) << "the file on side 1 differs";
    EXPECT_TRUE(noted(r.notes, "near") == realrom::hex_of(near, 2)) << "the file on side 0 differs";

    const std::vector<uint8_t> after = wd.get("disk.d71");
    const std::vector<uint8_t> written = d71_sector(after, 60, 5);
    const std::string text(written.begin(), written.end());
    EXPECT_NE(text.find("SIDE ONE WRITE"), std::string::npos);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d71 | grep -q '\"far\"'"), 0);
}

// The bytes of a file of a D71 (the load address first), by its chain;
// the tracks its blocks lie on go into tracks.
std::vector<uint8_t> d71_file(const std::vector<uint8_t> &image, const std::string &name, std::vector<int> *tracks)
{
    std::vector<uint8_t> bytes;
    int s = -1;
    int t = first_track_of(image, name, &s);
    for (int blocks = 0; t != 0 && blocks < 1400; blocks++) {
        const std::vector<uint8_t> b = d71_sector(image, t, s);
        if (b.empty()) {
            return {};
        }
        tracks->push_back(t);
        const int used = b[0] == 0 ? b[1] - 1 : 254;
        bytes.insert(bytes.end(), b.begin() + 2, b.begin() + 2 + used);
        t = b[0];
        s = b[1];
    }
    return bytes;
}

// With side 0 full, SAVE in 1571 mode writes its blocks and the BAM of
// side 1; VERIFY reads them back through the drive, and the D71 file holds
// them when the program ends.
TEST(RealRomTrueDrive1571, In1571ModeSavesOnSide1WhenSide0IsFull)
{
    REQUIRE_1571_TOOLS();
    realrom::workdir wd;
    std::vector<uint8_t> fill(664 * 254, 0x11);
    // A BASIC program of REM lines at $0801, so that BASIC's relinking
    // after the load leaves it as it is.
    std::vector<uint8_t> far = {0x01, 0x08};
    uint32_t seed = 0x71;
    for (int line = 0; line < 60; line++) {
        const size_t start = far.size();
        far.insert(far.end(), {0, 0, static_cast<uint8_t>(line), 0, 0x8F});
        for (int i = 0; i < 40; i++) {
            seed = seed * 1103515245u + 12345u;
            far.push_back(static_cast<uint8_t>('A' + (seed >> 16) % 26));
        }
        far.push_back(0);
        const size_t next = 0x0801 + far.size() - 2;
        far[start] = static_cast<uint8_t>(next);
        far[start + 1] = static_cast<uint8_t>(next >> 8);
    }
    far.insert(far.end(), {0, 0});
    wd.put("fill.prg", fill);
    wd.put("far.prg", far);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'full side' -i '71 2a' -f fill -w fill.prg -f far -w far.prg "
                                        "disk.d71 | grep -q '^671 blocks free'"),
              0);
    std::vector<int> tracks;
    ASSERT_EQ(d71_file(wd.get("disk.d71"), "FILL", &tracks).size(), fill.size());
    ASSERT_EQ(*std::max_element(tracks.begin(), tracks.end()), 35) << "side 0 is full";

    realrom::run_t run{wd.path(), {"-8", "disk.d71"}};
    run.defaults = true_1571();
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("OPEN15,8,15,\"U0>M1\":CLOSE15", {}, 60));
    realrom::append(&s, realrom::command("LOAD\"FAR\",8", {"LOADING"}, 120));
    realrom::append(&s, realrom::command("SAVE\"NEW\",8", {"SAVING NEW"}, 120));
    realrom::append(&s, realrom::command("VERIFY\"NEW\",8", {"VERIFYING", "OK"}, 120));
    run.steps = s;
    run.seconds = 400;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;

    const std::vector<uint8_t> after = wd.get("disk.d71");
    tracks.clear();
    const std::vector<uint8_t> saved = d71_file(after, "NEW", &tracks);
    EXPECT_TRUE(saved == far) << "the saved file differs";
    EXPECT_GE(*std::min_element(tracks.begin(), tracks.end()), 36);
    // cc1541 finds the file and the blocks it took in the BAM of side 1.
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d71 | grep -q '^11 *\"new\"'"), 0);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d71 | grep -q '^660 blocks free'"), 0);
}

// A snapshot taken while the 1571 in 1571 mode sends a file from side 1
// (its clock at 2 MHz, its CIA in the snapshot), read in a program started
// afresh: the load goes on to the same bytes.
TEST(RealRomTrueDrive1571, SnapshotMidLoadFromSide1GoesOnToTheSameBytes)
{
    REQUIRE_1571_TOOLS();
    realrom::workdir wd;
    std::vector<uint8_t> big = {0x00, 0x10};
    for (int i = 0; i < 60 * 254 - 2; i++) {
        big.push_back(static_cast<uint8_t>((i * 29) ^ (i >> 7)));
    }
    wd.put("big.prg", big);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'snap' -i '71 2a' -r 45 -f big -w big.prg disk.d71 >/dev/null"),
              0);
    ASSERT_GE(first_track_of(wd.get("disk.d71"), "BIG"), 45);
    realrom::run_t run{wd.path(), {"-8", "disk.d71"}};
    run.defaults = true_1571();
    realrom::check_snapshot_mid_load(run, realrom::command("OPEN15,8,15,\"U0>M1\":CLOSE15", {}, 60), big);
}

} // namespace
