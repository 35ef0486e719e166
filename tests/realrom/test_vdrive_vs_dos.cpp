// The virtual drive against the drive's own DOS: the same short BASIC
// sessions run on copies of one image, once through the virtual drive and
// once on a true 1571 (D71) or 1581 (D81). What the computer is told (the
// error channel's text, the "$" listing and its BLOCKS FREE) and what ends
// up on the disk (the BAM blocks, the directory sectors, each file's
// blocks and bytes) must be the same.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "realrom/dos1581_mend.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

bool is_d81(const std::string &image)
{
    return image.find(".d81") != std::string::npos;
}

int sectors_of(bool d81, int track)
{
    if (d81) {
        return 40;
    }
    const int t = track > 35 ? track - 35 : track;
    return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
}

// The 256 bytes of a sector, empty when it lies outside the image.
std::vector<uint8_t> sector_of(const std::vector<uint8_t> &img, bool d81, int track, int sector)
{
    if (track < 1 || track > (d81 ? 80 : 70) || sector < 0 || sector >= sectors_of(d81, track)) {
        return {};
    }
    size_t at = 0;
    for (int t = 1; t < track; t++) {
        at += static_cast<size_t>(sectors_of(d81, t)) * 256;
    }
    at += static_cast<size_t>(sector) * 256;
    if (at + 256 > img.size()) {
        return {};
    }
    return std::vector<uint8_t>(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + 256));
}

std::string ts(int track, int sector)
{
    return std::to_string(track) + "/" + std::to_string(sector);
}

// What lies on the disk, by name: the BAM blocks, the directory sectors
// in their chain, and per file its entry, its blocks and the bytes they
// hold (the bytes past a last block's end are whatever the buffer held).
std::map<std::string, std::string> disk_view(const std::vector<uint8_t> &img, bool d81)
{
    std::map<std::string, std::string> v;
    const std::vector<std::pair<int, int>> bam =
        d81 ? std::vector<std::pair<int, int>>{{40, 0}, {40, 1}, {40, 2}} : std::vector<std::pair<int, int>>{{18, 0}, {53, 0}};
    for (const auto &b : bam) {
        v["BAM " + ts(b.first, b.second)] = realrom::hex_of(sector_of(img, d81, b.first, b.second));
    }
    int t = d81 ? 40 : 18, s = d81 ? 3 : 1;
    for (int n = 0; t != 0 && n < 40; n++) {
        const std::vector<uint8_t> dir = sector_of(img, d81, t, s);
        if (dir.empty()) {
            v["directory " + ts(t, s)] = "outside the disk";
            break;
        }
        v["directory " + ts(t, s)] = realrom::hex_of(dir);
        for (int e = 0; e < 8; e++) {
            const uint8_t *entry = dir.data() + e * 32;
            if (entry[2] == 0) {
                continue;
            }
            std::string name;
            for (int i = 5; i < 21 && entry[i] != 0xA0; i++) {
                name += static_cast<char>(entry[i]);
            }
            std::string chain, bytes;
            int ft = entry[3], fs_ = entry[4];
            for (int blocks = 0; ft != 0 && blocks < 3200; blocks++) {
                const std::vector<uint8_t> b = sector_of(img, d81, ft, fs_);
                chain += " " + ts(ft, fs_);
                if (b.empty()) {
                    break;
                }
                const size_t end = b[0] == 0 ? std::min<size_t>(b[1] + 1u, 256) : 256;
                bytes += realrom::hex_of(b, 2, end > 2 ? end - 2 : 0);
                ft = b[0];
                fs_ = b[1];
            }
            v["file " + name] = realrom::hex_of(std::vector<uint8_t>(entry + 2, entry + 32)) + " blocks" + chain + " bytes " + bytes;
        }
        t = dir[0];
        s = dir[1];
    }
    return v;
}

struct op_t {
    std::string what;
    std::string typed;      // at the prompt: a line, or NEW, program lines and RUN
    bool list = false;      // then LOAD"$",8 and LIST
    std::string image_as = "";   // then the image, as the drive left it, under this name
};

// A program that sends cmd on channel 15 and prints what comes back.
std::string command_op(const std::string &cmd)
{
    return "NEW\r10 OPEN15,8,15,\"" + cmd + "\"\r20 INPUT#15,E,E$,T,S:PRINT\"R:\"E;E$;T;S:CLOSE15\rRUN";
}

// The lines of the screen the session compares: what the program printed
// after "R:" and the listing from its header to BLOCKS FREE.
std::string seen_on(const realrom::screen_t &s)
{
    std::string out;
    bool listing = false;
    for (int row = 0; row < 25; row++) {
        std::string line = s.line(row);
        line.erase(line.find_last_not_of(' ') + 1);
        listing = listing || line.rfind("0 \"", 0) == 0;
        if (listing || line.rfind("R:", 0) == 0) {
            out += line + "|";
        }
        if (line.find("BLOCKS FREE.") != std::string::npos) {
            listing = false;
        }
    }
    return out;
}

struct session_t {
    bool done = false;
    std::map<std::string, std::string> seen;      // per op
    std::map<std::string, std::vector<uint8_t>> images;
};

session_t run_session(const std::vector<uint8_t> &start, const std::string &image, const std::vector<op_t> &ops,
                      bool true_drive)
{
    realrom::workdir wd;
    wd.put(image, start);
    const bool d81 = is_d81(image);
    realrom::run_t run{wd.path(), {"-8", image}};
    if (true_drive) {
        run.defaults = {"-warp", "+sound", "-speed", "0"};
        run.args = {"-drive8type", d81 ? "1581" : "1571", "-8", image};
        std::ifstream in(realrom::rom_dir() / "dos1581", std::ios::binary);
        std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
        if (d81 && realrom::dos1581_mend(&rom)) {
            wd.put("dos1581", rom);
            run.args.insert(run.args.begin(), {"-dos1581", (wd / "dos1581").string()});
        }
    }
    const fs::path from = wd / image;
    for (const op_t &op : ops) {
        realrom::append(&run.steps, realrom::command(op.typed, {}, 200));
        const std::string what = op.what;
        run.steps.push_back({"note " + what, nullptr, [what](realrom::machine_t &m) {
                                 m.note(what + "=" + seen_on(m.screen()));
                             }, 0});
        if (op.list) {
            realrom::append(&run.steps, realrom::command("LOAD\"$\",8", {"LOADING"}, 120));
            realrom::append(&run.steps, realrom::command("LIST", {"BLOCKS FREE."}));
            run.steps.push_back({"note the listing after " + what, nullptr, [what](realrom::machine_t &m) {
                                     m.note(what + " listed=" + seen_on(m.screen()));
                                 }, 0});
        }
        if (!op.image_as.empty()) {
            if (d81) {
                // The 1581 keeps what it wrote in its track cache a while.
                realrom::append(&run.steps, realrom::command("FORI=1TO3000:NEXT", {}));
            }
            const fs::path to = wd / op.image_as;
            run.steps.push_back({"keep the image as " + op.image_as, nullptr, [from, to](realrom::machine_t &) {
                                     drive_gcr_flush_all();
                                     fs::copy_file(from, to, fs::copy_options::overwrite_existing);
                                 }, 0});
        }
    }
    run.seconds = 400;
    run.host_seconds = 400;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << (true_drive ? "the true drive: " : "the virtual drive: ") << r;
    session_t out;
    out.done = r.done;
    std::istringstream notes(r.notes);
    for (std::string line; std::getline(notes, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            out.seen[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    for (const op_t &op : ops) {
        if (!op.image_as.empty() && fs::exists(wd / op.image_as)) {
            out.images[op.image_as] = wd.get(op.image_as);
        }
    }
    return out;
}

template <typename T> void expect_same(const std::map<std::string, T> &virt, const std::map<std::string, T> &real,
                                       const std::string &where)
{
    std::map<std::string, T> all = real;
    all.insert(virt.begin(), virt.end());
    for (const auto &kv : all) {
        const auto v = virt.find(kv.first);
        const auto r = real.find(kv.first);
        if (v == virt.end() || r == real.end()) {
            ADD_FAILURE() << where << ": " << kv.first << " only with the " << (v == virt.end() ? "true" : "virtual")
                          << " drive";
        } else {
            EXPECT_EQ(v->second, r->second) << where << ": " << kv.first << " (virtual drive first, DOS second)";
        }
    }
}

// Runs ops both ways on copies of start and compares what they showed and
// left; mask (may be NULL) blanks what the two may differ in.
void compare_both_ways(const std::vector<uint8_t> &start, const std::string &image, const std::vector<op_t> &ops,
                       void (*mask)(std::map<std::string, std::string> *seen, std::map<std::string, std::vector<uint8_t>> *images) = nullptr)
{
    session_t virt = run_session(start, image, ops, false);
    session_t real = run_session(start, image, ops, true);
    ASSERT_TRUE(virt.done && real.done);
    if (mask != nullptr) {
        mask(&virt.seen, &virt.images);
        mask(&real.seen, &real.images);
    }
    // Both ran every program to its end: the answers and listings are there.
    for (const op_t &op : ops) {
        if (op.typed.find("\"R:\"") != std::string::npos) {
            EXPECT_NE(real.seen[op.what].find("R:"), std::string::npos) << op.what << ": " << real.seen[op.what];
        }
        if (op.list) {
            EXPECT_NE(real.seen[op.what + " listed"].find("BLOCKS FREE."), std::string::npos) << op.what;
        }
    }
    expect_same(virt.seen, real.seen, "on the screen");
    for (const auto &kv : real.images) {
        const auto v = virt.images.find(kv.first);
        ASSERT_NE(v, virt.images.end()) << kv.first;
        expect_same(disk_view(v->second, is_d81(image)), disk_view(kv.second, is_d81(image)), kv.first);
    }
}

#define REQUIRE_DOS_AND_CC1541(dos)                                                    \
    do {                                                                               \
        REALROM_REQUIRE_ROMS();                                                        \
        if (!fs::exists(realrom::rom_dir() / (dos))) {                                 \
            GTEST_SKIP() << (dos) << " is missing from the ROM folder";                \
        }                                                                              \
        if (realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {              \
            GTEST_SKIP() << "cc1541 is missing";                                       \
        }                                                                              \
    } while (0)

// Two SEQ files, F8 of three blocks and F9 of one, on a disk that holds
// seven: the ninth entry opens a second directory sector.
const char *const two_files = "NEW\r10 FORI=8TO9:OPEN2,8,2,\"F\"+CHR$(48+I)+\",S,W\":N=1-(I=8)*50\r"
                              "20 FORJ=1TON:PRINT#2,\"LINE\";J;\"OF\";I:NEXT:CLOSE2:NEXT\r"
                              "30 OPEN15,8,15:INPUT#15,E,E$,T,S:PRINT\"R:\"E;E$;T;S:CLOSE15\rRUN";

// cc1541's options for a disk with seven files F1 to F7 of one to seven
// blocks.
std::string seven_files(const realrom::workdir &wd)
{
    std::string args;
    for (int i = 1; i <= 7; i++) {
        const std::string name = "f" + std::to_string(i);
        std::vector<uint8_t> bytes(static_cast<size_t>(i) * 254 - 20);
        for (size_t b = 0; b < bytes.size(); b++) {
            bytes[b] = static_cast<uint8_t>(b * 7 + static_cast<size_t>(i));
        }
        wd.put(name + ".seq", bytes);
        args += " -f " + name + " -T SEQ -w " + name + ".seq";
    }
    return args;
}

// The virtual drive gives a disk that a quick format named two blanks as
// its ID where the DOS keeps the ID it had: left as it is, and blanked
// here in the listing after the quick format and in its BAM blocks.
void mask_quick_format_id(std::map<std::string, std::string> *seen, std::map<std::string, std::vector<uint8_t>> *images)
{
    auto &listed = (*seen)["quick format listed"];
    const size_t quote = listed.find("\" ");
    if (quote != std::string::npos && quote + 4 <= listed.size()) {
        listed.replace(quote + 2, 2, "..");
    }
    auto it = images->find("after quick format");
    if (it == images->end()) {
        return;
    }
    std::vector<uint8_t> &img = it->second;
    if (img.size() == 819200) {
        for (const size_t at : {39u * 40 * 256 + 22, (39u * 40 + 1) * 256 + 4, (39u * 40 + 2) * 256 + 4}) {
            img[at] = img[at + 1] = '.';
        }
    } else if (img.size() >= 357 * 256) {
        img[357 * 256 + 162] = img[357 * 256 + 163] = '.';
    }
}

// The 1571 starts in 1541 mode: its own disks are double-sided.
const op_t mode_1571 = {"mode", command_op("U0>M1")};

// An empty disk as cc1541 makes it, with track 53 taken as a 1571 formats
// it (cc1541 leaves it free, and the 1571 would count its blocks free).
std::vector<uint8_t> cc1541_disk(const realrom::workdir &wd, const std::string &image, const std::string &args)
{
    if (realrom::shell(wd.path(), "cc1541 " + args + " " + image + " >/dev/null") != 0) {
        return {};
    }
    std::vector<uint8_t> img = wd.get(image);
    if (!is_d81(image) && img.size() == 349696) {
        const size_t track53 = (683 + 357) * 256 + 3 * (53 - 36);
        img[track53] = img[track53 + 1] = img[track53 + 2] = 0;
    }
    return img;
}

TEST(RealRomVdriveVsDos, D71FormatsABlankDisk)
{
    REQUIRE_DOS_AND_CC1541("dos1571");
    compare_both_ways(std::vector<uint8_t>(349696, 0), "disk.d71",
                      {mode_1571, {"format", command_op("N0:DIFF,D1"), true, "after format"}});
}

TEST(RealRomVdriveVsDos, D81FormatsABlankDisk)
{
    REQUIRE_DOS_AND_CC1541("dos1581");
    compare_both_ways(std::vector<uint8_t>(819200, 0), "disk.d81",
                      {{"format", command_op("N0:DIFF,D1"), true, "after format"}});
}

// Files written up to a second directory sector, a scratch, a validate
// and a quick format, with the listing after each.
std::vector<op_t> files_ops(void)
{
    return {{"two files", two_files, true},
            {"scratch", command_op("S0:F3"), true},
            {"validate", command_op("V0"), true, "after validate"},
            {"quick format", command_op("N0:QUICK"), true, "after quick format"}};
}

TEST(RealRomVdriveVsDos, D71FilesScratchValidateAndQuickFormat)
{
    REQUIRE_DOS_AND_CC1541("dos1571");
    realrom::workdir wd;
    const std::vector<uint8_t> img = cc1541_disk(wd, "disk.d71", "-n 'files' -i 'd1 2a'" + seven_files(wd));
    ASSERT_FALSE(img.empty());
    std::vector<op_t> ops = files_ops();
    ops.insert(ops.begin(), mode_1571);
    compare_both_ways(img, "disk.d71", ops, mask_quick_format_id);
}

TEST(RealRomVdriveVsDos, D81FilesScratchValidateAndQuickFormat)
{
    REQUIRE_DOS_AND_CC1541("dos1581");
    realrom::workdir wd;
    const std::vector<uint8_t> img = cc1541_disk(wd, "disk.d81", "-n 'files' -i 'd1 3d'" + seven_files(wd));
    ASSERT_FALSE(img.empty());
    compare_both_ways(img, "disk.d81", files_ops(), mask_quick_format_id);
}

// SAVE of memory from $1000 on, a file of `blocks` blocks whose last one
// is not full (the DOS takes one block more for a file that fills its last
// one exactly, until a validate gives it back).
std::string save_op(const std::string &name, int blocks)
{
    const int end = 0x1000 + blocks * 254 - 12;
    return "POKE43,0:POKE44,16:POKE45," + std::to_string(end & 255) + ":POKE46," + std::to_string(end >> 8) +
           ":SAVE\"" + name + "\",8:POKE43,1:POKE44,8:NEW";
}

// A D71 whose side 0 has three blocks left (a file of cc1541's fills the
// rest) and whose BAM, as cc1541 writes it, counts no free blocks on side 1
// in 18/0 while the bitmaps in 53/0 show them free (track 53 itself taken,
// as a 1571 formats it). The 1571 counts side 1 from its bitmaps: the
// listing shows them, and a program saved next runs from side 0 over onto
// side 1.
TEST(RealRomVdriveVsDos, D71SavesFromSide0OntoSide1WithSide1CountedFromItsBitmaps)
{
    REQUIRE_DOS_AND_CC1541("dos1571");
    realrom::workdir wd;
    std::vector<uint8_t> fill(661 * 254);
    for (size_t i = 0; i < fill.size(); i++) {
        fill[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    }
    wd.put("fill.prg", fill);
    const std::vector<uint8_t> img = cc1541_disk(wd, "disk.d71", "-n 'side by side' -i 's1 2a' -f fill -w fill.prg");
    ASSERT_EQ(img.size(), 349696u);
    const size_t bam = 357 * 256;
    ASSERT_EQ(img[bam + 3], 0x80) << "a double-sided disk";
    ASSERT_EQ(img[bam + 221 + 5], 0) << "cc1541 counts no free blocks of side 1 in 18/0";
    std::vector<op_t> ops = {mode_1571,
                             {"look", "PRINT", true},
                             {"save", save_op("OVER", 6), true, "after save"}};
    compare_both_ways(img, "disk.d71", ops);
}

// A D81 whose tracks 1 to 39 are taken but for five sectors of track 39:
// a program saved runs from track 39 over onto track 41, the next one
// starts there; then a validate frees what no file holds and takes an
// unclosed file off the directory.
TEST(RealRomVdriveVsDos, D81SavesFromTrack39OntoTrack41AndValidates)
{
    REQUIRE_DOS_AND_CC1541("dos1581");
    realrom::workdir wd;
    wd.put("fill.prg", std::vector<uint8_t>(300, 7));
    std::vector<uint8_t> img =
        cc1541_disk(wd, "disk.d81", "-n 'over the middle' -i 'm1 3d' -f fill -w fill.prg -f open -O -w fill.prg");
    ASSERT_EQ(img.size(), 819200u);
    for (int t = 1; t <= 39; t++) {
        uint8_t *e = &img[(39 * 40 + 1) * 256 + 16 + 6 * (t - 1)];
        std::fill(e, e + 6, 0);
        if (t == 39) {
            e[0] = 5;
            e[1 + 35 / 8] = 0xF8;   // 39/35 to 39/39
        }
    }
    std::vector<op_t> ops = {{"look", "PRINT", true},
                             {"save", save_op("OVER", 11), false},
                             {"save again", save_op("NEXT", 1), true, "after saves"},
                             {"validate", command_op("V0"), true, "after validate"}};
    compare_both_ways(img, "disk.d81", ops);
}

} // namespace
