// The file-system drive against a true 1541 running its own DOS: the same
// BASIC sessions on a host directory (new files as P00 files, and as raw
// files) and on a D64 holding the same files. What the computer is shown
// must be the same: the error channel after each operation, what LOAD and
// INPUT# bring in, the "$" listing's lines. The two differ where a folder
// is no disk: the listing's header and BLOCKS FREE, and the order of its
// lines (a folder lists by name, a disk in the order the files were made).
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

// ALPHA: a BASIC line 10 PRINT"R:ALPHA" at $0801; BETA: four bytes for
// $C000; DATA: two lines of text.
const std::vector<uint8_t> alpha = {0x01, 0x08, 0x10, 0x08, 0x0A, 0x00, 0x99, 0x22, 0x52, 0x3A, 0x41,
                                    0x4C, 0x50, 0x48, 0x41, 0x22, 0x00, 0x00, 0x00};
const std::vector<uint8_t> beta = {0x00, 0xC0, 4, 5, 6, 7};
const std::vector<uint8_t> data = {'O', 'N', 'E', '\r', 'T', 'W', 'O', '\r'};

struct op_t {
    std::string what;
    std::string typed;          // at the prompt: a line, or NEW, program lines and RUN
    bool listing = false;       // the screen holds a "$" listing: its lines compared as a set
};

// A program: lines, then RUN. Line 100 prints the error channel after "R:".
std::string program(const std::vector<std::string> &lines)
{
    std::string p = "NEW\r";
    for (const std::string &l : lines) {
        p += l + "\r";
    }
    return p + "100 INPUT#15,E,E$,T,S:PRINT\"R:\"E;E$;T;S:RETURN\rRUN";
}

// The screen as the session compares it: its lines, trailing blanks cut;
// for a listing the header line and BLOCKS FREE go, the rest is sorted.
std::string seen_on(const realrom::screen_t &s, bool listing)
{
    std::vector<std::string> lines;
    for (int row = 0; row < 25; row++) {
        std::string line = s.line(row);
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) {
            continue;
        }
        if (listing && (line.rfind("0 \"", 0) == 0 || line.find("BLOCKS FREE.") != std::string::npos)) {
            continue;
        }
        lines.push_back(line);
    }
    if (listing) {
        std::sort(lines.begin(), lines.end());
    }
    std::string out;
    for (const std::string &l : lines) {
        out += l + "|";
    }
    return out;
}

enum class drive_t { fs_p00, fs_raw, dos1541 };

std::map<std::string, std::string> run_session(const std::vector<op_t> &ops, drive_t drive, realrom::workdir &wd)
{
    realrom::run_t run{wd.path(), {"-device8", "1", "-fs8", "disk"}};
    fs::create_directory(wd / "disk");
    if (drive == drive_t::dos1541) {
        wd.put("alpha.prg", alpha);
        wd.put("beta.prg", beta);
        wd.put("data.seq", data);
        EXPECT_EQ(realrom::shell(wd.path(), "cc1541 -n 'same files' -i 'sf 2a' -f alpha -w alpha.prg -f beta -w "
                                            "beta.prg -f data -T SEQ -w data.seq disk.d64 >/dev/null"),
                  0);
        run.defaults = {"-warp", "+sound", "-speed", "0"};
        run.args = {"-drive8type", "1541", "-8", "disk.d64"};
    } else {
        wd.put("disk/ALPHA.P00", realrom::p00_file("ALPHA", alpha));
        wd.put("disk/BETA.P00", realrom::p00_file("BETA", beta));
        wd.put("disk/DATA.S00", realrom::p00_file("DATA", data));
        if (drive == drive_t::fs_raw) {
            fs::create_directory(wd / ".telk");
            const std::string rc = "[C64]\nFSDevice8SaveP00=0\n";
            wd.put(".telk/telkrc", std::vector<uint8_t>(rc.begin(), rc.end()));
        }
    }
    for (const op_t &op : ops) {
        realrom::append(&run.steps, realrom::command(op.typed, {}, 100));
        const std::string what = op.what;
        const bool listing = op.listing;
        run.steps.push_back({"note " + what, nullptr, [what, listing](realrom::machine_t &m) {
                                 m.note(what + "=" + seen_on(m.screen(), listing));
                             }, 0});
    }
    run.seconds = 300;
    run.host_seconds = 300;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << (drive == drive_t::dos1541 ? "the true 1541: " : "the file-system drive: ") << r;
    std::map<std::string, std::string> seen;
    std::istringstream notes(r.notes);
    for (std::string line; std::getline(notes, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            seen[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return seen;
}

// A raw host file has no type: the listing shows it as a program.
std::string types_unknown(std::string listed)
{
    for (size_t at = 0; (at = listed.find(" SEQ|", at)) != std::string::npos;) {
        listed.replace(at, 4, " PRG");
    }
    return listed;
}

void expect_same(const std::vector<op_t> &ops, const std::map<std::string, std::string> &fsd,
                 const std::map<std::string, std::string> &dos, bool raw)
{
    for (const op_t &op : ops) {
        if (raw && (op.what == "scratch" || op.what == "listing after")) {
            continue;   // a pattern scratches no raw host file: seen below
        }
        const auto f = fsd.find(op.what);
        const auto d = dos.find(op.what);
        ASSERT_TRUE(f != fsd.end() && d != dos.end()) << op.what;
        if (raw && op.listing) {
            EXPECT_EQ(types_unknown(f->second), types_unknown(d->second)) << op.what << " (raw first, the DOS second)";
        } else {
            EXPECT_EQ(f->second, d->second) << op.what << " (" << (raw ? "raw" : "P00") << " first, the DOS second)";
        }
    }
}

#define REQUIRE_CC1541()                                                               \
    do {                                                                               \
        REALROM_REQUIRE_ROMS();                                                        \
        if (realrom::shell(fs::temp_directory_path(), "cc1541 -h >/dev/null") < 0) {   \
            GTEST_SKIP() << "cc1541 is missing";                                       \
        }                                                                              \
    } while (0)

std::vector<op_t> file_ops(void)
{
    return {
        {"load star", "LOAD\"*\",8"},
        {"run alpha", "RUN"},
        {"load pattern", "LOAD\"B?TA\",8,1"},
        {"loaded at its address", "PRINT\"R:\"PEEK(49152);PEEK(49153);PEEK(49154);PEEK(49155)"},
        {"load relocated", "LOAD\"BE*\",8"},
        {"loaded at basic", "PRINT\"R:\"PEEK(2051);PEEK(2052);PEEK(45);PEEK(46)"},
        {"load missing", "LOAD\"NOSUCH\",8"},
        {"load listing of seq", "LOAD\"$:*=S\",8"},
        {"listing of seq", "LIST", true},
        {"open missing", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOSUCH,S,R\":GOSUB100:CLOSE2:CLOSE15"})},
        {"write", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOTES,S,W\":GOSUB100",
                           "20 PRINT#2,\"ONE\":PRINT#2,\"TWO\":CLOSE2:GOSUB100:CLOSE15:END"})},
        {"write again", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOTES,S,W\":GOSUB100:CLOSE2:CLOSE15:END"})},
        {"append", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOTES,A\":GOSUB100",
                            "20 PRINT#2,\"THREE\":CLOSE2:GOSUB100:CLOSE15:END"})},
        {"append missing", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOPE,A\":GOSUB100:CLOSE2:CLOSE15:END"})},
        {"read", program({"10 OPEN15,8,15:OPEN2,8,2,\"NOTES,S,R\":GOSUB100",
                          "20 FORI=1TO3:INPUT#2,A$:PRINT\"R:\"A$;ST:NEXT:CLOSE2:CLOSE15:END"})},
        {"read data", program({"10 OPEN15,8,15:OPEN2,8,2,\"D*,S,R\":GOSUB100",
                               "20 FORI=1TO2:INPUT#2,A$:PRINT\"R:\"A$;ST:NEXT:CLOSE2:CLOSE15:END"})},
        {"replace", program({"10 OPEN15,8,15:OPEN2,8,2,\"@0:NOTES,S,W\":GOSUB100",
                             "20 PRINT#2,\"NEW\":CLOSE2:GOSUB100",
                             "30 OPEN2,8,2,\"NOTES,S,R\":INPUT#2,A$:PRINT\"R:\"A$;ST:CLOSE2:CLOSE15:END"})},
        {"save", program({"10 OPEN15,8,15:SAVE\"PROG\",8:GOSUB100:CLOSE15:END"})},
        {"save again", program({"10 OPEN15,8,15:SAVE\"PROG\",8:GOSUB100:CLOSE15:END"})},
        {"save replace", program({"10 OPEN15,8,15:SAVE\"@0:PROG\",8:GOSUB100", "20 CLOSE15:END"})},
        {"save two", program({"10 OPEN15,8,15:SAVE\"PROG2\",8:GOSUB100:CLOSE15:END"})},
        {"load saved", "LOAD\"PROG\",8"},
        {"list saved", "LIST"},
        {"load listing", "LOAD\"$\",8"},
        {"listing", "LIST", true},
        {"load listing of drive 0", "LOAD\"$0\",8"},
        {"listing of drive 0", "LIST", true},
        {"load listing pattern", "LOAD\"$0:P*\",8"},
        {"listing pattern", "LIST", true},
        {"rename", program({"10 OPEN15,8,15,\"R0:LETTER=NOTES\":GOSUB100", "20 PRINT#15,\"R0:LETTER=DATA\":GOSUB100",
                            "30 PRINT#15,\"R0:X=NOSUCH\":GOSUB100",
                            "40 OPEN2,8,2,\"LETTER,S,R\":INPUT#2,A$:PRINT\"R:\"A$;ST:CLOSE2:CLOSE15:END"})},
        {"type mismatch", program({"10 OPEN15,8,15:OPEN2,8,2,\"ALPHA,S,R\":GOSUB100:CLOSE2",
                                   "20 OPEN2,8,2,\"DATA,P,R\":GOSUB100:CLOSE2:CLOSE15:END"})},
        {"load seq", "LOAD\"DATA\",8"},
        {"long name", program({"10 OPEN15,8,15:OPEN2,8,2,\"ABCDEFGHIJKLMNOPQRS,S,W\":GOSUB100",
                               "20 PRINT#2,\"LONG\":CLOSE2:GOSUB100",
                               "30 OPEN2,8,2,\"ABCDEFGHIJKLMNOP,S,R\":GOSUB100:INPUT#2,A$:PRINT\"R:\"A$;ST",
                               "40 CLOSE2:CLOSE15:END"})},
        {"rename with drives", program({"10 OPEN15,8,15,\"R0:NOTE=0:LETTER\":GOSUB100:CLOSE15:END"})},
        {"scratch", program({"10 OPEN15,8,15,\"S0:PR*\":GOSUB100", "20 PRINT#15,\"S0:ALPHA,BETA\":GOSUB100",
                             "30 PRINT#15,\"S:NOTE,0:AB*\":GOSUB100", "40 CLOSE15:END"})},
        {"drive in names", program({"10 OPEN15,8,15:OPEN2,8,2,\"0:DATA,S,R\":GOSUB100:INPUT#2,A$:PRINT\"R:\"A$:CLOSE2",
                                    "20 SAVE\"0:PROG3\",8:GOSUB100:SAVE\"@:PROG3\",8:GOSUB100",
                                    "30 SAVE\"@0:PROG4\",8:GOSUB100:CLOSE15:END"})},
        {"load with drive", "LOAD\"0:DATA,S\",8,1"},
        {"load star after", "LOAD\"*\",8,1"},
        {"star loaded", "PRINT\"R:\"PEEK(45);PEEK(46)"},
        {"past the end", program({"10 OPEN15,8,15:OPEN2,8,2,\"DATA,S,R\"",
                                  "20 FORI=1TO8:GET#2,A$:PRINT\"R:\"ASC(A$+CHR$(0));ST:NEXT:CLOSE2:CLOSE15:END"})},
        {"wildcard write", program({"10 OPEN15,8,15:OPEN2,8,2,\"NO*,S,W\":GOSUB100:CLOSE2",
                                    "20 PRINT#15,\"I0\":GOSUB100:CLOSE15:END"})},
        {"replace with another type", program({"10 OPEN15,8,15:OPEN2,8,2,\"@0:DATA,P,W\":GOSUB100",
                                               "20 PRINT#2,\"X\":CLOSE2:GOSUB100",
                                               "30 OPEN2,8,2,\"DATA\":INPUT#2,A$:PRINT\"R:\"A$:CLOSE2:CLOSE15:END"})},
        {"load listing after", "LOAD\"$\",8"},
        {"listing after", "LIST", true},
    };
}

TEST(RealRomFsdeviceVsDos, FilesThroughP00AndRawAsOnTheDos)
{
    REQUIRE_CC1541();
    const std::vector<op_t> ops = file_ops();
    realrom::workdir wd_p00, wd_raw, wd_dos;
    const auto p00 = run_session(ops, drive_t::fs_p00, wd_p00);
    const auto raw = run_session(ops, drive_t::fs_raw, wd_raw);
    const auto dos = run_session(ops, drive_t::dos1541, wd_dos);
    expect_same(ops, p00, dos, false);
    expect_same(ops, raw, dos, true);
    // Raw host files go by their whole names only, never by a pattern,
    // which could reach any file of the folder: PR* leaves PROG and PROG2,
    // the P00 files ALPHA and BETA go, NOTE goes by its name.
    const std::string scratched = raw.count("scratch") ? raw.at("scratch") : "";
    EXPECT_NE(scratched.find("RUN|R: 62 FILE NOT FOUND 0  0|R: 1 FILES SCRATCHED 2  0|R: 1 FILES SCRATCHED 1  0|"),
              std::string::npos) << scratched;
    EXPECT_FALSE(wd_raw.get("disk/prog").empty());
    EXPECT_FALSE(wd_raw.get("disk/prog2").empty());
    EXPECT_FALSE(fs::exists(wd_raw / "disk" / "note"));
    EXPECT_FALSE(fs::exists(wd_raw / "disk" / "ALPHA.P00"));
}

} // namespace

namespace {

// The answers of the file-system drive's own commands, run on the real
// ROMs: making, entering, leaving and removing a directory below the
// unit's folder, programs saved inside it under their P00 host names, and
// names that try to leave the folder.
TEST(RealRomFsdevice, DirectoriesAndNamesStayInsideTheFolder)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    fs::create_directory(wd / "disk");
    realrom::run_t run{wd.path(), {"-device8", "1", "-fs8", "disk", "-device11", "1", "-fs11", "disk"}};
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command(program({"10 OPEN15,8,15,\"MD:SUB\":GOSUB100",
                                                  "20 PRINT#15,\"MD:SUB\":GOSUB100",
                                                  "30 PRINT#15,\"CD:SUB\":GOSUB100",
                                                  "40 SAVE\"MY GAME-2\",8:GOSUB100:SAVE\"MY GAME 2\",8:GOSUB100",
                                                  "50 CLOSE15:END"}),
                                         {"R: 0 OK 0  0", "R: 63 FILE EXISTS 0  0"}));
    s.push_back({"note the first answers", nullptr,
                 [](realrom::machine_t &m) { m.note("first=" + seen_on(m.screen(), false)); }, 0});
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"READY."}));
    realrom::append(&s, realrom::command("LIST", {"BLOCKS FREE."}));
    s.push_back({"note the listing inside", nullptr,
                 [](realrom::machine_t &m) { m.note("inside=" + seen_on(m.screen(), false)); }, 0});
    realrom::append(&s, realrom::command(program({"10 OPEN15,8,15,\"CD\"+CHR$(95):GOSUB100",
                                                  "20 PRINT#15,\"CD:..\":GOSUB100:PRINT#15,\"RD:SUB\":GOSUB100",
                                                  "30 PRINT#15,\"S0:NOSUCH\":GOSUB100",
                                                  "40 OPEN2,8,2,\"../OUT,S,W\":GOSUB100:CLOSE2:CLOSE15",
                                                  "50 OPEN15,11,15:OPEN2,11,2,\"../OUT,S,W\":GOSUB100:CLOSE2:CLOSE15:END"}),
                                         {"R: 0 OK 0  0"}));
    s.push_back({"note the second answers", nullptr,
                 [](realrom::machine_t &m) { m.note("second=" + seen_on(m.screen(), false)); }, 0});
    run.steps = s;
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    // MD, MD of a name that exists, CD, two saves inside.
    EXPECT_NE(r.notes.find("RUN|R: 0 OK 0  0|R: 63 FILE EXISTS 0  0|R: 0 OK 0  0|R: 0 OK 0  0|R: 0 OK 0  0|READY.|"),
              std::string::npos) << r.notes;
    EXPECT_NE(r.notes.find("inside=LIST|0 \"DISK/SUB        \" TELK|1    \"MY GAME-2\"        PRG|"
                           "1    \"MY GAME 2\"        PRG|0 BLOCKS FREE.|"),
              std::string::npos) << r.notes;
    // CD back, CD above the folder, RD of a directory with files, a
    // scratch that found nothing, "../OUT" as a P00 file in the folder and
    // refused as a raw host name.
    EXPECT_NE(r.notes.find("RUN|R: 0 OK 0  0|R: 62 FILE NOT FOUND 0  0|R: 80 DIRECTORY NOT EMPTY 0  0|"
                           "R: 62 FILE NOT FOUND 0  0|R: 0 OK 0  0|R: 63 FILE EXISTS 0  0|READY.|"),
              std::string::npos) << r.notes;
    const std::vector<uint8_t> game = wd.get("disk/sub/MY_GAME2.P00");
    const std::vector<uint8_t> game2 = wd.get("disk/sub/MY_GAME2.P01");
    ASSERT_GE(game.size(), 28u);
    ASSERT_EQ(game.size(), game2.size());
    EXPECT_EQ(std::string(game.begin() + 8, game.begin() + 17), "MY GAME-2");
    EXPECT_EQ(std::string(game2.begin() + 8, game2.begin() + 17), "MY GAME 2");
    EXPECT_EQ(game[26] | game[27] << 8, 0x0801) << "the program's load address after the header";
    EXPECT_TRUE(fs::exists(wd / "disk" / "OUT.S00"));
    for (const auto &e : fs::directory_iterator(wd.path())) {
        EXPECT_EQ(e.path().filename().string().find("OUT"), std::string::npos) << e.path();
    }
}

} // namespace
