// The virtual drive against the 1541's own DOS on a true drive: the same
// BASIC program, run once with each on a copy of one D64, must see the
// same error channel after every step, the same listing and the same file
// contents, and must leave the same BAM, directory blocks and files on the
// image. Ordinary files (",S,W", ",S,R", ",S,A", ",P,W", SAVE and LOAD,
// "@0:"), the DOS commands (scratch, rename, copy, initialise, validate),
// the syntax errors and a full directory. The true drive runs at warp;
// a full format (about a minute of the drive's time) is left out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "realrom/basic.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

// ---- the session -------------------------------------------------------------------

// What the program writes: the bytes read from a channel, each read
// followed by 0xFE and the status, from LOG_START up; where each step
// begins at STEP_TABLE (two bytes a step). $FB/$FC is where the log goes
// on. Strings stay below the table.
constexpr uint16_t LOG_START = 0x4000;
constexpr uint16_t STEP_TABLE = 0x3800;

// A reader at $CF00: CHKIN the file in $FD, CHRIN into ($FB) until the
// status is not 0, CLRCHN, then 0xFE and the status (or the CHKIN error).
// One TALK for a whole text, as fast as the KERNAL goes.
constexpr uint16_t READER = 0xCF00;
const std::vector<uint8_t> reader_code = {
    0xA6, 0xFD, 0x20, 0xC6, 0xFF, 0xB0, 0x11, 0x20, 0xCF, 0xFF, 0xA0, 0x00, 0x91, 0xFB, 0xE6, 0xFB,
    0xD0, 0x02, 0xE6, 0xFC, 0xA5, 0x90, 0xF0, 0xEF, 0x85, 0xFE, 0x20, 0xCC, 0xFF, 0xA0, 0x00, 0xA9,
    0xFE, 0x91, 0xFB, 0xC8, 0xA5, 0xFE, 0x91, 0xFB, 0x18, 0xA5, 0xFB, 0x69, 0x02, 0x85, 0xFB, 0x90,
    0x02, 0xE6, 0xFC, 0x60,
};

// One step: BASIC statements; the error channel is read after them unless
// `error_channel` is false.
struct step_t {
    std::string code;
    bool error_channel = true;
};

// What the steps call: GOSUB 60000 reads the error channel (file 15, open
// all along), GOSUB 60100 file 2, GOSUB 60200 the listing through file 2.
// A LOAD in a program starts it again from its first line with its
// variables: L carries the line to go on at, which one of the first lines
// jumps to.
std::vector<uint8_t> session_program(const std::vector<step_t> &steps)
{
    std::vector<std::pair<int, std::string>> lines;
    int number = 10;
    for (const step_t &s : steps) {
        if (s.code.find("L=NEXT") != std::string::npos) {
            const std::string next = std::to_string(number + 1);
            lines.push_back({static_cast<int>(lines.size()) + 1, "IFL=" + next + "THENL=0:GOTO" + next});
        }
        number += 10;
    }
    lines.push_back({9, "POKE251," + std::to_string(LOG_START & 0xFF) + ":POKE252," + std::to_string(LOG_START >> 8) +
                            ":OPEN15,8,15"});
    number = 10;
    for (const step_t &s : steps) {
        const int entry = STEP_TABLE + 2 * (number / 10 - 1);
        std::string code = "POKE" + std::to_string(entry) + ",PEEK(251):POKE" + std::to_string(entry + 1) +
                           ",PEEK(252):" + s.code;
        if (s.error_channel) {
            code += ":GOSUB60000";
        }
        // A step that loads names the line after it as L=NEXT.
        const size_t next = code.find("L=NEXT");
        if (next != std::string::npos) {
            code.replace(next, 6, "L=" + std::to_string(number + 1));
        }
        lines.push_back({number, code});
        lines.push_back({number + 1, "REM"});
        number += 10;
    }
    lines.push_back({number, "CLOSE15:PRINT\"SESSION OVER\":END"});
    const std::string sys = ":SYS" + std::to_string(READER) + ":RETURN";
    lines.push_back({60000, "POKE253,15" + sys});
    lines.push_back({60100, "POKE253,2" + sys});
    lines.push_back({60200, "OPEN2,8,0,\"$\":GOSUB60100:CLOSE2:RETURN"});
    return realrom::basic_program(lines);
}

struct outcome_t {
    bool done = false;
    std::string why;                  // the run's failure, for the message
    std::vector<std::string> steps;   // what each step read, as text
    std::vector<uint8_t> image;       // the D64 after the run
    std::string loaded;               // $C000-$C12B at the end, where SMALL loads
};

// A byte of the log as text: PETSCII letters, digits and signs as they
// stand, a return as "\r", anything else as {hex}.
std::string log_text(const std::vector<uint8_t> &bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        if (b == 0x0D) {
            out += "\\r";
        } else if (b >= 0x20 && b < 0x60) {
            out += static_cast<char>(b);
        } else {
            char h[8];
            snprintf(h, sizeof h, "{%02x}", b);
            out += h;
        }
    }
    return out;
}

outcome_t run_session(const fs::path &image, const std::vector<step_t> &steps, bool true_drive,
                      double seconds)
{
    realrom::workdir wd;
    std::error_code ec;
    fs::copy_file(image, wd / "disk.d64", ec);
    realrom::run_t run{wd.path(), {"-8", "disk.d64"}};
    if (true_drive) {
        run.defaults = {"-warp", "+sound", "-speed", "0"};
        run.args = {"-drive8type", "1541", "-8", "disk.d64"};
    }
    const std::vector<uint8_t> program = session_program(steps);
    realrom::step_t start = realrom::wait_prompt(10);
    start.what = "the prompt to start the session at";
    start.then = [program](realrom::machine_t &m) {
        const uint16_t end = static_cast<uint16_t>(0x0801 + program.size());
        for (size_t i = 0; i < program.size(); i++) {
            m.poke(static_cast<uint16_t>(0x0801 + i), program[i]);
        }
        for (size_t i = 0; i < reader_code.size(); i++) {
            m.poke(static_cast<uint16_t>(READER + i), reader_code[i]);
        }
        m.poke(0x2D, end & 0xFF);
        m.poke(0x2E, end >> 8);
        m.poke(0x37, STEP_TABLE & 0xFF);   // strings below the log
        m.poke(0x38, STEP_TABLE >> 8);
        m.type("RUN\r");
    };
    run.steps = {start, realrom::wait_text("SESSION OVER", seconds), realrom::wait_prompt(5)};
    run.seconds = seconds + 20;
    const realrom::result_t r = realrom::run(run);
    outcome_t out;
    out.done = r.done;
    if (!r.done) {
        std::ostringstream why;
        why << r;
        out.why = why.str();
    }
    if (r.ram.size() == 0x10000) {
        out.loaded = realrom::hex_of(r.ram, 0xC000, 300);
        auto at = [&r](size_t a) { return static_cast<size_t>(r.ram[a] | (r.ram[a + 1] << 8)); };
        const size_t end = std::min<size_t>(at(0xFB), 0xA000);
        for (size_t i = 0; i < steps.size(); i++) {
            const size_t from = at(STEP_TABLE + 2 * i);
            const size_t to = i + 1 < steps.size() ? at(STEP_TABLE + 2 * i + 2) : end;
            if (from < LOG_START || to < from || to > end) {
                out.steps.push_back("(no log)");
                continue;
            }
            out.steps.push_back(log_text(std::vector<uint8_t>(r.ram.begin() + static_cast<long>(from),
                                                              r.ram.begin() + static_cast<long>(to))));
        }
    }
    out.image = wd.get("disk.d64");
    return out;
}

// ---- the image --------------------------------------------------------------------

size_t d64_offset(unsigned int track, unsigned int sector)
{
    size_t blocks = 0;
    for (unsigned int t = 1; t < track; t++) {
        blocks += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    }
    return (blocks + sector) * 256;
}

const uint8_t *d64_block(const std::vector<uint8_t> &img, unsigned int track, unsigned int sector)
{
    const size_t at = d64_offset(track, sector);
    return track >= 1 && track <= 35 && at + 256 <= img.size() ? img.data() + at : nullptr;
}

std::string hex_block(const uint8_t *b, size_t from, size_t len)
{
    std::string s;
    char h[4];
    for (size_t i = from; i < from + len; i++) {
        snprintf(h, sizeof h, "%02x", b[i]);
        s += h;
    }
    return s;
}

// What the image holds as the DOS sees it, as lines that name where each
// thing is: the BAM sector and the directory blocks in rows of 32 bytes,
// then every file's blocks and its data.
std::vector<std::string> image_lines(const std::vector<uint8_t> &img)
{
    std::vector<std::string> out;
    const uint8_t *bam = d64_block(img, 18, 0);
    if (bam == nullptr) {
        return {"no image"};
    }
    for (size_t row = 0; row < 256; row += 32) {
        out.push_back("18/0 +" + std::to_string(row) + ": " + hex_block(bam, row, 32));
    }
    unsigned int t = 18, s = 1;
    std::vector<std::vector<uint8_t>> entries;
    for (int guard = 0; t != 0 && guard < 20; guard++) {
        const uint8_t *d = d64_block(img, t, s);
        if (d == nullptr) {
            out.push_back("directory link out of the image");
            break;
        }
        const std::string where = std::to_string(t) + "/" + std::to_string(s);
        for (size_t row = 0; row < 256; row += 32) {
            out.push_back("dir " + where + " +" + std::to_string(row) + ": " + hex_block(d, row, 32));
            if (d[row + 2] != 0) {
                entries.emplace_back(d + row, d + row + 32);
            }
        }
        t = d[0];
        s = d[1];
    }
    for (const std::vector<uint8_t> &e : entries) {
        std::string name;
        for (int i = 5; i < 21 && e[i] != 0xA0; i++) {
            name += static_cast<char>(e[i]);
        }
        std::string chain, data;
        unsigned int ft = e[3], fs_ = e[4];
        for (int guard = 0; ft != 0 && guard < 700; guard++) {
            const uint8_t *b = d64_block(img, ft, fs_);
            if (b == nullptr) {
                chain += " out";
                break;
            }
            chain += " " + std::to_string(ft) + "/" + std::to_string(fs_);
            const size_t last = b[0] == 0 ? b[1] : 255;
            if (last >= 2) {
                data += hex_block(b, 2, last - 1);
            }
            ft = b[0];
            fs_ = b[1];
        }
        out.push_back("file \"" + name + "\" blocks" + chain);
        out.push_back("file \"" + name + "\" data " + data);
    }
    return out;
}

// Every line where the two differ (at most `most`), for the message.
std::string differences(const std::vector<std::string> &virt, const std::vector<std::string> &real, size_t most = 40)
{
    std::string out;
    size_t shown = 0;
    const size_t n = std::max(virt.size(), real.size());
    for (size_t i = 0; i < n && shown < most; i++) {
        const std::string v = i < virt.size() ? virt[i] : "(none)";
        const std::string r = i < real.size() ? real[i] : "(none)";
        if (v != r) {
            out += "  virtual: " + v + "\n  1541 DOS: " + r + "\n";
            shown++;
        }
    }
    return out;
}

// Runs the steps both ways and compares what they read and what they
// left on the disk (without the BAM block unless `with_bam`).
void compare_with_the_dos(const fs::path &image, const std::vector<step_t> &steps, double seconds,
                          bool with_bam = true)
{
    const outcome_t real = run_session(image, steps, true, seconds);
    ASSERT_TRUE(real.done) << real.why;
    const outcome_t virt = run_session(image, steps, false, seconds);
    ASSERT_TRUE(virt.done) << virt.why;
    ASSERT_EQ(real.steps.size(), steps.size());
    ASSERT_EQ(virt.steps.size(), steps.size());
    for (size_t i = 0; i < steps.size(); i++) {
        EXPECT_EQ(virt.steps[i], real.steps[i]) << "step " << i + 1 << ": " << steps[i].code;
    }
    EXPECT_EQ(virt.loaded, real.loaded);
    auto lines = [with_bam](const std::vector<uint8_t> &img) {
        std::vector<std::string> out = image_lines(img);
        if (!with_bam) {
            out.erase(std::remove_if(out.begin(), out.end(), [](const std::string &l) { return l.rfind("18/0 ", 0) == 0; }),
                      out.end());
        }
        return out;
    };
    const std::string diff = differences(lines(virt.image), lines(real.image));
    EXPECT_TRUE(diff.empty()) << "the images differ:\n" << diff;
}

bool have_cc1541(void)
{
    return realrom::shell(fs::temp_directory_path(), "cc1541 -h") >= 0;
}

std::vector<uint8_t> bytes_of(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The KERNAL's SAVE of memory from..to-1 (BASIC's SAVE takes the program).
std::string save(const std::string &name, unsigned int from, unsigned int to)
{
    return "SYS57812\"" + name + "\",8:POKE193," + std::to_string(from & 0xFF) + ":POKE194," +
           std::to_string(from >> 8) + ":POKE174," + std::to_string(to & 0xFF) + ":POKE175," +
           std::to_string(to >> 8) + ":SYS62957";
}

// A disk of cc1541's with programs and data files to work on.
void make_work_disk(const realrom::workdir &wd)
{
    std::vector<uint8_t> small = {0x00, 0xC0};
    for (int i = 0; i < 300; i++) {
        small.push_back(static_cast<uint8_t>(i * 3 + 1));
    }
    wd.put("small.prg", small);
    wd.put("beta.seq", bytes_of("BETA LINE 1\rBETA LINE 2\r"));
    wd.put("one.prg", {0x01, 0x08, 0x00, 0x00, 0x00});
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'work disk' -i 'wd' -f 'small' -w small.prg "
                                        "-f 'alpha' -w one.prg -T SEQ -f 'apple' -w beta.seq "
                                        "-T USR -f 'azure' -w one.prg -T SEQ -f 'beta' -w beta.seq "
                                        "-f 'open file' -O -w beta.seq work.d64"),
              0);
}

// Sequential files written, read and appended to, a PRG file, SAVE with
// and without "@0:", LOAD, and the errors of OPEN: a file that is there
// (63), one that is not (62), one of another type (64), a pattern as the
// name of a new file (33).
TEST(RealRomVdriveDosFiles, FilesAsTheDriveDos)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    make_work_disk(wd);
    // One block free on track 17 (the one cc1541 left free last): the files
    // go on onto track 16, where the DOS starts one interleave on from the
    // sector it left.
    std::vector<uint8_t> img = wd.get("work.d64");
    uint8_t *track17 = img.data() + d64_offset(18, 0) + 4 * 17;
    const uint32_t bits = track17[1] | (track17[2] << 8) | (track17[3] << 16);
    ASSERT_NE(bits, 0u);
    uint32_t last = 1u << 20;
    while ((bits & last) == 0) {
        last >>= 1;
    }
    track17[0] = 1;
    track17[1] = static_cast<uint8_t>(last);
    track17[2] = static_cast<uint8_t>(last >> 8);
    track17[3] = static_cast<uint8_t>(last >> 16);
    wd.put("work.d64", img);
    const std::vector<step_t> steps = {
        {"PRINT#15,\"I0\""},
        {"REM"},
        // Two blocks: appending to a file of one block the 1541 counts one block too many.
        {"A$=\"\":FORI=1TO25:A$=A$+\"LINE\"+STR$(I)+CHR$(13):NEXT"},
        {"OPEN2,8,2,\"SEQ1,S,W\":PRINT#2,\"HELLO WORLD\":PRINT#2,A$;A$;:CLOSE2"},
        {"OPEN2,8,2,\"SEQ1,S,R\":GOSUB60100:CLOSE2"},
        {"OPEN2,8,2,\"SEQ1,S,A\":PRINT#2,\"MORE\":CLOSE2"},
        {"OPEN2,8,2,\"SEQ1,A\":PRINT#2,\"EVEN MORE\";:CLOSE2"},
        {"OPEN2,8,2,\"SEQ1,S,R\":GOSUB60100:CLOSE2"},
        {"B$=\"\":FORI=0TO254:B$=B$+CHR$(I):NEXT"},
        {"OPEN2,8,2,\"PRG1,P,W\":PRINT#2,B$;LEFT$(B$,45);:CLOSE2"},
        {"OPEN2,8,2,\"PRG1,P,R\":GOSUB60100:CLOSE2"},
        {"OPEN2,8,2,\"SEQ1,S,W\""},
        {"CLOSE2"},
        {"OPEN2,8,2,\"MISSING,S,R\":CLOSE2"},
        {"OPEN2,8,2,\"SMALL,S,R\":CLOSE2"},
        {"OPEN2,8,2,\"APPLE,P,A\":CLOSE2"},
        {"OPEN2,8,2,\"B?TA,S,W\":CLOSE2"},
        {"OPEN2,8,2,\"NEW*,S,W\":CLOSE2"},
        {save("SAVED", 0xA000, 0xA200)},
        {save("SAVED", 0xA200, 0xA300)},
        {save("@0:SAVED", 0xA300, 0xA500)},
        {"L=NEXT:LOAD\"SMALL\",8,1"},
        {"GOSUB60200", false},
    };
    compare_with_the_dos(wd / "work.d64", steps, 200);
}

// Rename, copy (one file, several into one), scratch (a pattern, several
// names, a type), validate, and the errors of the command channel.
TEST(RealRomVdriveDosFiles, CommandsAsTheDriveDos)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    make_work_disk(wd);
    const std::vector<step_t> steps = {
        {"PRINT#15,\"I0\""},
        {"PRINT#15,\"R0:RENAMED=BETA\""},
        {"PRINT#15,\"R0:SMALL=RENAMED\""},
        {"PRINT#15,\"R0:X=NOSUCH\""},
        {"PRINT#15,\"R0:NEW=B*\""},
        {"PRINT#15,\"R0:NEW?=APPLE\""},
        {"PRINT#15,\"C0:COPY1=RENAMED\""},
        {"PRINT#15,\"C0:CAT=RENAMED,SMALL\""},
        {"PRINT#15,\"C0:COPY1=APPLE\""},
        {"PRINT#15,\"C0:X=NOSUCH\""},
        {"PRINT#15,\"C0:NEW=A*\""},
        {"OPEN2,8,2,\"CAT,S,R\":GOSUB60100:CLOSE2"},
        {"PRINT#15,\"S0:A*\""},
        {"PRINT#15,\"S0:COPY1,CAT\""},
        {"PRINT#15,\"S0:*=S\""},
        {"PRINT#15,\"V0\""},
        {"GOSUB60200", false},
        {"PRINT#15,\"X\""},
        {"PRINT#15,\"\""},
        {"PRINT#15,\"R0:ABC\""},
        {"PRINT#15,\"C0:ABC\""},
        {"PRINT#15,\"S0\""},
        {"PRINT#15,\"I0\""},
    };
    compare_with_the_dos(wd / "work.d64", steps, 200);
}

// Scratch of a name that matches nothing (the count 0, no error), and of
// names that match a locked file: it stays, and is not counted.
TEST(RealRomVdriveDosFiles, ScratchAsTheDriveDos)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    make_work_disk(wd);
    // Lock APPLE (SEQ) in its directory entry.
    std::vector<uint8_t> img = wd.get("work.d64");
    uint8_t *dir = img.data() + d64_offset(18, 1);
    bool locked = false;
    for (size_t row = 0; row < 256; row += 32) {
        if (memcmp(dir + row + 5, "APPLE\xA0", 6) == 0) {
            dir[row + 2] |= 0x40;
            locked = true;
        }
    }
    ASSERT_TRUE(locked);
    wd.put("work.d64", img);
    const std::vector<step_t> steps = {
        {"PRINT#15,\"I0\""},
        {"PRINT#15,\"S0:NOSUCH\""},
        {"PRINT#15,\"S0:A*\""},
        {"PRINT#15,\"S0:APPLE\""},
        {"PRINT#15,\"S0:*=S\""},
        {"PRINT#15,\"S0:NEW\""},
        {save("NEW", 0xA000, 0xA100)},
        {"GOSUB60200", false},
    };
    compare_with_the_dos(wd / "work.d64", steps, 200);
}

// A disk with 143 files: the 144th fills the directory, the 145th finds
// no entry in it (72). The BAM is not compared after that: the 1541 keeps
// the block it took for the 145th file.
TEST(RealRomVdriveDosFiles, FullDirectoryAsTheDriveDos)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("one.prg", {0x01, 0x08, 0x00, 0x00, 0x00});
    wd.put("big.prg", std::vector<uint8_t>(519 * 254, 0x5A));
    std::string files = "-f 'big' -w big.prg";
    for (int i = 1; i <= 142; i++) {
        char name[8];
        snprintf(name, sizeof name, "f%03d", i);
        files += std::string(" -f '") + name + "' -w one.prg";
    }
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -m -n 'full disk' -i 'fd' " + files + " full.d64"), 0);
    const std::vector<step_t> steps = {
        {"PRINT#15,\"I0\""},
        {"OPEN2,8,2,\"F144,S,W\":PRINT#2,\"ONE BLOCK\":CLOSE2"},
        {"OPEN2,8,2,\"F145,S,W\""},
        {"CLOSE2"},
    };
    compare_with_the_dos(wd / "full.d64", steps, 200, false);
}

// The free blocks the BAM of an image counts (track 18 aside).
int bam_free(const std::vector<uint8_t> &img)
{
    const uint8_t *bam = d64_block(img, 18, 0);
    if (bam == nullptr) {
        return -1;
    }
    int n = 0;
    for (int t = 1; t <= 35; t++) {
        n += t == 18 ? 0 : bam[4 * t];
    }
    return n;
}

// What the 1541's DOS does itself around a full disk, on a true drive
// whose every job on drive 0 completes: a file whose data fills its last
// block needs one block more while it is written (the DOS takes the next
// block as the last one fills), so three blocks of data with three free
// give 72 and leave the file open; the 145th file finds no entry (72)
// with a block of the BAM taken for it; a name without a drive then goes
// to the second drive the DOS was written for, which it answers itself
// as not there (74 on the BAM's block), while "0:" and the initialise
// still find drive 0.
TEST(RealRomVdriveDosFiles, FullDiskOnTheTrueDrive)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("big.prg", std::vector<uint8_t>(661 * 254, 0x5A));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'full disk' -i 'fd' -f 'big' -w big.prg three.d64"), 0);
    const std::string free_count = "PRINT#15,\"M-R\"CHR$(250)CHR$(2)CHR$(3)";
    const std::vector<step_t> data = {
        {"PRINT#15,\"I0\""},
        {"A$=\"\":FORI=1TO254:A$=A$+CHR$(65+I-INT(I/26)*26):NEXT"},
        {"OPEN2,8,2,\"LESS,S,W\":PRINT#2,A$;A$;LEFT$(A$,253);:CLOSE2"},
        {"PRINT#15,\"S0:LESS\""},
        {"OPEN2,8,2,\"EXACT,S,W\":PRINT#2,A$;A$;A$;:CLOSE2"},
        {free_count},
    };
    const outcome_t d = run_session(wd / "three.d64", data, true, 200);
    ASSERT_TRUE(d.done) << d.why;
    const std::vector<std::string> data_reads = {
        "00, OK,00,00\\r{fe}@", "00, OK,00,00\\r{fe}@", "00, OK,00,00\\r{fe}@", "01, FILES SCRATCHED,01,00\\r{fe}@",
        "72, DISK FULL,00,00\\r{fe}@", "{00}{00}{00}\\r{fe}@",
    };
    ASSERT_EQ(d.steps.size(), data_reads.size());
    for (size_t i = 0; i < data_reads.size(); i++) {
        EXPECT_EQ(d.steps[i], data_reads[i]) << "step " << i + 1 << ": " << data[i].code;
    }
    // The BAM the DOS wrote back: the three blocks are the open file's.
    EXPECT_EQ(bam_free(d.image), 0);

    wd.put("one.prg", {0x01, 0x08, 0x00, 0x00, 0x00});
    std::string files = "-f 'big' -w big.prg";
    for (int i = 1; i <= 142; i++) {
        char name[8];
        snprintf(name, sizeof name, "f%03d", i);
        files += std::string(" -f '") + name + "' -w one.prg";
    }
    wd.put("big.prg", std::vector<uint8_t>(519 * 254, 0x5A));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -m -n 'full disk' -i 'fd' " + files + " full.d64"), 0);
    const std::vector<step_t> entries = {
        {"PRINT#15,\"I0\""},
        {"OPEN2,8,2,\"F144,S,W\":PRINT#2,\"ONE BLOCK\":CLOSE2"},
        {"OPEN2,8,2,\"F145,S,W\""},
        {"CLOSE2"},
        {"OPEN2,8,2,\"F146,S,W\":PRINT#2,\"X\":CLOSE2"},
        {"OPEN2,8,2,\"0:F146,S,W\":PRINT#2,\"X\":CLOSE2"},
        {"PRINT#15,\"I0\""},
        {free_count},
    };
    const outcome_t e = run_session(wd / "full.d64", entries, true, 200);
    ASSERT_TRUE(e.done) << e.why;
    const std::vector<std::string> entry_reads = {
        "00, OK,00,00\\r{fe}@", "00, OK,00,00\\r{fe}@", "72, DISK FULL,00,00\\r{fe}@", "00, OK,00,00\\r{fe}@",
        "74,DRIVE NOT READY,18,00\\r{fe}@", "72, DISK FULL,00,00\\r{fe}@", "00, OK,00,00\\r{fe}@", "{00}{00}{00}\\r{fe}@",
    };
    ASSERT_EQ(e.steps.size(), entry_reads.size());
    for (size_t i = 0; i < entry_reads.size(); i++) {
        EXPECT_EQ(e.steps[i], entry_reads[i]) << "step " << i + 1 << ": " << entries[i].code;
    }
    // Three free before F144: one for it, one for each open that found no entry.
    EXPECT_EQ(bam_free(e.image), 0);
}

} // namespace

