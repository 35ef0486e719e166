// Disk work through the serial-bus traps on the real KERNAL and BASIC: the
// directory listed, programs of cc65 loaded and run, ",8" and ",8,1"
// loads, SAVE and VERIFY, a scratch through the command channel with the
// error channel read by INPUT#15, and a 200-block file; on a D64 written
// by cc1541 and on the file-system drive.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

struct disk_file_t {
    std::string name;               // the C64 name
    std::vector<uint8_t> bytes;     // with the load address
};

// A BASIC line 10 PRINT"BIG" at $0801, then filler up to exactly 200
// blocks of 254 bytes with the load address.
std::vector<uint8_t> big_program(void)
{
    std::vector<uint8_t> b = {0x01, 0x08, 0x0C, 0x08, 0x0A, 0x00, 0x99, 0x22, 'B', 'I', 'G', 0x22, 0x00, 0x00, 0x00};
    while (b.size() < 200 * 254) {
        b.push_back(static_cast<uint8_t>(b.size() * 7 + 3));
    }
    return b;
}

// 200 bytes for $CF00, above where the big file ends and below the I/O.
std::vector<uint8_t> data_file(void)
{
    std::vector<uint8_t> b = {0x00, 0xCF};
    for (int i = 0; i < 200; i++) {
        b.push_back(static_cast<uint8_t>(255 - i));
    }
    return b;
}

std::string lower(std::string s)
{
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

int blocks(const std::vector<uint8_t> &b)
{
    return static_cast<int>((b.size() + 253) / 254);
}

// The line LIST shows for a file of the directory.
std::string dir_line(int blocks, const std::string &name)
{
    const std::string pad = blocks < 10 ? "   " : blocks < 100 ? "  " : blocks < 1000 ? " " : "";
    std::string quoted = "\"" + name + "\"";
    quoted.resize(18, ' ');
    return std::to_string(blocks) + " " + pad + quoted + " PRG";
}

// RUN typed at the prompt, for a program that does not come back to it at once.
realrom::step_t run_program(void)
{
    realrom::step_t st = realrom::wait_prompt(10);
    st.what = "the prompt for RUN";
    st.then = [](realrom::machine_t &m) { m.type("RUN\r"); };
    return st;
}

// The session every drive goes through; `header` and `free_line` are what
// the unit's directory shows above and below its files, `no_such_file`
// what the error channel says after scratching a file that is not there
// (the 1541's own DOS counts 0 files scratched); a true drive loads the
// 200-block file at the KERNAL's own pace, about two minutes.
std::vector<realrom::step_t> disk_session(const std::vector<disk_file_t> &files, const std::string &header,
                                          const std::string &free_line,
                                          const std::string &no_such_file = " 62 FILE NOT FOUND",
                                          double big_load_seconds = 30)
{
    using realrom::command;
    std::vector<realrom::step_t> s;
    realrom::append(&s, command("LOAD\"$\",8", {"SEARCHING FOR $", "LOADING"}));
    std::vector<std::string> listing = {header, free_line};
    for (const disk_file_t &f : files) {
        listing.push_back(dir_line(blocks(f.bytes), f.name));
    }
    realrom::append(&s, command("LIST", listing));
    // The cc65 sample writes its greeting through conio, in screen codes
    // of the mixed-case set; it waits for a key.
    realrom::append(&s, command("LOAD\"HELLO\",8", {"SEARCHING FOR HELLO", "LOADING"}));
    s.push_back(run_program());
    s.push_back(realrom::type_after("ELLO WORLD!", " ", 20));
    s.back().what = "the cc65 sample's greeting";
    realrom::append(&s, command("LOAD\"SIEVE\",8", {"LOADING"}));
    s.push_back(run_program());
    s.push_back(realrom::type_after(" TO QUIT, ANY OTHER KEY FOR LIST", "Q", 60));
    s.back().what = "the cc65 sieve's result";
    // A saved program, verified, scratched through the command channel.
    realrom::append(&s, command("NEW\r10 OPEN15,8,15,\"S:PROG\":INPUT#15,E,E$,T,S:PRINTE;E$;T;S:CLOSE15:END\r"
                                "20 OPEN15,8,15:INPUT#15,E,E$:PRINTE;E$:CLOSE15\rSAVE\"PROG\",8",
                                {"SAVING PROG"}));
    realrom::append(&s, command("VERIFY\"PROG\",8", {"SEARCHING FOR PROG", "VERIFYING", "OK"}));
    realrom::append(&s, command("SAVE\"PROG\",8", {"SAVING PROG"}));
    realrom::append(&s, command("RUN20", {" 63 FILE EXISTS"}));
    realrom::append(&s, command("RUN", {" 1 FILES SCRATCHED"}));
    realrom::append(&s, command("RUN", {no_such_file}));
    realrom::append(&s, command("LOAD\"PROG\",8", {"?FILE NOT FOUND  ERROR"}));
    // ",8" loads to the start of BASIC, ",8,1" where the file says.
    realrom::append(&s, command("LOAD\"DATA\",8", {"LOADING"}));
    s.push_back(realrom::note_ram("relocated", 0x0801, 200));
    realrom::append(&s, command("LOAD\"DATA\",8,1", {"LOADING"}));
    // Above $A000 BASIC's end leaves no room for a string: NEW first.
    realrom::append(&s, command("NEW", {}));
    realrom::append(&s, command("LOAD\"BIG\",8", {"LOADING"}, big_load_seconds));
    realrom::append(&s, command("LIST", {"10 PRINT\"BIG\""}));
    return s;
}

void check_session(const realrom::result_t &r, const std::vector<uint8_t> &big, const std::vector<uint8_t> &data)
{
    ASSERT_TRUE(r.done) << r;
    // BASIC rechains what a ",8" load put at its start: the first two
    // bytes are a line link then.
    EXPECT_NE(r.notes.find(realrom::hex_of(data, 4) + "\n"), std::string::npos) << r.notes;
    ASSERT_EQ(r.ram.size(), 0x10000u);
    const std::vector<uint8_t> at_cf00(r.ram.begin() + 0xCF00, r.ram.begin() + 0xCF00 + 200);
    EXPECT_EQ(realrom::hex_of(at_cf00), realrom::hex_of(data, 2));
    const size_t end = 0x0801 + big.size() - 2;
    const std::vector<uint8_t> loaded(r.ram.begin() + 0x0801, r.ram.begin() + static_cast<long>(end));
    const std::vector<uint8_t> want(big.begin() + 2, big.end());
    size_t first = 0;
    while (first < want.size() && loaded[first] == want[first]) {
        first++;
    }
    EXPECT_EQ(first, want.size()) << "the 200-block file in RAM differs from $" << std::hex << 0x0801 + first;
    // BASIC's end of program is where the load ended.
    EXPECT_EQ(r.ram[0x2D] | (r.ram[0x2E] << 8), static_cast<int>(end));
}


bool have_programs(void)
{
    return !realrom::cc65_program("hello.prg").empty() && !realrom::cc65_program("sieve.prg").empty();
}

std::vector<disk_file_t> session_files(void)
{
    return {{"HELLO", realrom::cc65_program("hello.prg")},
            {"SIEVE", realrom::cc65_program("sieve.prg")},
            {"BIG", big_program()},
            {"DATA", data_file()}};
}

// The session's files on disk.d64 in wd, written by cc1541; the blocks they
// take, or -1 when cc1541 failed.
int put_session_disk(const realrom::workdir &wd, const std::vector<disk_file_t> &files)
{
    std::string cmd = "cc1541 -n 'telk disk' -i 'tk 2a'";
    int used = 0;
    for (const disk_file_t &f : files) {
        wd.put(lower(f.name) + ".prg", f.bytes);
        cmd += " -f '" + lower(f.name) + "' -w '" + lower(f.name) + ".prg'";
        used += blocks(f.bytes);
    }
    return realrom::shell(wd.path(), cmd + " disk.d64") == 0 ? used : -1;
}

TEST(RealRomDisk, VirtualDriveOnCc1541Image)
{
    REALROM_REQUIRE_ROMS();
    if (!have_programs() || realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {
        GTEST_SKIP() << "cc65's samples or cc1541 are missing";
    }
    realrom::workdir wd;
    const std::vector<disk_file_t> files = session_files();
    const int used = put_session_disk(wd, files);
    ASSERT_GE(used, 0);
    realrom::run_t run{wd.path(), {"-8", "disk.d64"}};
    run.steps = disk_session(files, "0 \"TELK DISK       \" TK 2A",
                             std::to_string(664 - used) + " BLOCKS FREE.", " 1 FILES SCRATCHED 0  0");
    run.seconds = 240;
    const realrom::result_t r = realrom::run(run);
    check_session(r, files[2].bytes, files[3].bytes);
    // The scratched program's blocks are free again: the image holds what
    // cc1541 wrote and no more.
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d64 | grep -q '" + std::to_string(664 - used) +
                                            " blocks free'"),
              0);
}

// The same session through a true 1541 running its own DOS on the GCR of
// the cc1541 image; what it saved and scratched reaches the image file.
TEST(RealRomDisk, TrueDrive1541OnCc1541Image)
{
    REALROM_REQUIRE_ROMS();
    if (!have_programs() || realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {
        GTEST_SKIP() << "cc65's samples or cc1541 are missing";
    }
    realrom::workdir wd;
    const std::vector<disk_file_t> files = session_files();
    const int used = put_session_disk(wd, files);
    ASSERT_GE(used, 0);
    realrom::run_t run{wd.path(), {"-truedrive", "-drive8type", "1541", "-8", "disk.d64"}};
    run.steps = disk_session(files, "0 \"TELK DISK       \" TK 2A", std::to_string(664 - used) + " BLOCKS FREE.",
                             " 1 FILES SCRATCHED 0  0", 240);
    run.seconds = 600;
    const realrom::result_t r = realrom::run(run);
    check_session(r, files[2].bytes, files[3].bytes);
    EXPECT_TRUE(r.log_has("Drive 8: RESET.")) << r;
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d64 | grep -q '" + std::to_string(664 - used) +
                                            " blocks free'"),
              0);
}

// LOAD"*",8,1 through the true 1541 takes the disk's first program to the
// address it names, and the cc65 program runs.
TEST(RealRomDisk, TrueDrive1541LoadsTheFirstProgramWithStar)
{
    REALROM_REQUIRE_ROMS();
    if (!have_programs() || realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {
        GTEST_SKIP() << "cc65's samples or cc1541 are missing";
    }
    realrom::workdir wd;
    const std::vector<disk_file_t> files = session_files();
    ASSERT_GE(put_session_disk(wd, files), 0);
    realrom::run_t run{wd.path(), {"-truedrive", "-drive8type", "1541", "-8", "disk.d64"}};
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("LOAD\"*\",8,1", {"SEARCHING FOR *", "LOADING"}, 120));
    s.push_back(run_program());
    s.push_back(realrom::type_after("ELLO WORLD!", " ", 20));
    s.back().what = "the cc65 sample's greeting";
    run.steps = s;
    run.seconds = 200;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("Drive 8: RESET.")) << r;
}

TEST(RealRomDisk, FileSystemDrive)
{
    REALROM_REQUIRE_ROMS();
    if (!have_programs()) {
        GTEST_SKIP() << "cc65's samples are missing";
    }
    realrom::workdir wd;
    fs::create_directory(wd / "disk");
    const std::vector<disk_file_t> files = session_files();
    // The big file as a P00 file (its C64 name in the header): its
    // listing counts the blocks of the program, not of the host file.
    const std::vector<uint8_t> big_p00 = realrom::p00_file(files[2].name, files[2].bytes);
    for (const disk_file_t &f : files) {
        wd.put(f.name == "BIG" ? "disk/BIG.P00" : "disk/" + lower(f.name), f.name == "BIG" ? big_p00 : f.bytes);
    }
    realrom::run_t run{wd.path(), {"-device8", "1", "-fs8", "disk"}};
    run.steps = disk_session(files, "0 \"DISK/           \" TELK", "0 BLOCKS FREE.");
    run.seconds = 240;
    const realrom::result_t r = realrom::run(run);
    check_session(r, files[2].bytes, files[3].bytes);
    // The saved program was a P00 file, scratched again; the host files
    // are as they were.
    EXPECT_FALSE(fs::exists(wd / "disk" / "PROG.P00"));
    for (const disk_file_t &f : files) {
        if (f.name != "BIG") {
            EXPECT_TRUE(wd.get("disk/" + lower(f.name)) == f.bytes) << f.name;
        }
    }
    EXPECT_TRUE(wd.get("disk/BIG.P00") == big_p00);
}

} // namespace

// The session with unit 8 a line-level device: the traps step aside for
// it, the KERNAL's own serial routines talk to it on the lines, and the
// virtual drive behind it gives the same listing and files as through
// the traps.
TEST(RealRomDisk, LineLevelDeviceOnCc1541Image)
{
    REALROM_REQUIRE_ROMS();
    if (!have_programs() || realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {
        GTEST_SKIP() << "cc65's samples or cc1541 are missing";
    }
    realrom::workdir wd;
    const std::vector<disk_file_t> files = session_files();
    const int used = put_session_disk(wd, files);
    ASSERT_GE(used, 0);
    realrom::run_t run{wd.path(), {"-iecdevice8", "-8", "disk.d64"}};
    run.steps = disk_session(files, "0 \"TELK DISK       \" TK 2A",
                             std::to_string(664 - used) + " BLOCKS FREE.", " 1 FILES SCRATCHED 0  0", 240);
    run.seconds = 600;
    const realrom::result_t r = realrom::run(run);
    check_session(r, files[2].bytes, files[3].bytes);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 disk.d64 | grep -q '" + std::to_string(664 - used) +
                                            " blocks free'"),
              0);
}
