// System files: the search path of "Directory" and its expansion, the order
// of the search, the shipped folder beside the program, the size rules of
// the ROM loader and the explanation of a load that failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Creates or truncates the file; an empty vector leaves a file of 0 bytes, which the loader test
// uses. The parent directory must already exist, so tests call make_dir first.
void write_bytes(const fs::path &p, const std::vector<uint8_t> &data)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The i / 256 term makes neighbouring 256-byte pages differ: byte 0 is 0, while byte 256 is (1792
// + 1) & 0xFF = 1. Bytes two apart differ as well (byte 2 is 14), so data loaded from the wrong
// offset shows up at once.
std::vector<uint8_t> pattern_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return v;
}

// Takes ownership of a string handed out by sysfile_locate or sysfile_open: copies it, then
// releases it with lib_free. A null becomes "(null)", so a failed lookup gives a readable mismatch
// instead of building a std::string from null.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    lib_free(s);
    return r;
}

// Each test runs with a fresh temporary directory as its current directory and with the global
// state of archdep, resources and sysfile newly set up.
class SysfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the first assertion, because Google Test runs TearDown even when SetUp
        // stops early, and TearDown returns to this directory.
        old_cwd = fs::current_path();
        ASSERT_TRUE(tmp.made());
        // Canonical, since the tests compare whole path strings with ones built from the current
        // directory; a symbolic link in the temporary path would make them differ.
        dir = fs::canonical(tmp.path());
        fs::current_path(dir);

        // Nothing has to exist at this path. Only its folder matters: it appears in the expected
        // search paths as /opt/telk/bin/C64.
        char *argv[] = {const_cast<char *>("/opt/telk/bin/telk"), nullptr};
        int argc = 1;
        archdep_init(&argc, argv);
        resources_init("C64");
        sysfile_init("C64");
        ASSERT_EQ(sysfile_resources_init(), 0);
        // Comes after the registration above, so that "Directory" begins each test with its
        // factory value.
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        resources_shutdown();
        sysfile_shutdown();
        sysfile_settings_shutdown();
        archdep_shutdown();
        // The fixture's members are destroyed after TearDown, so the process has left the
        // temporary directory before tmp goes away.
        fs::current_path(old_cwd);
    }

    // May be called again for the same name to add another file, as existing directories are no
    // error. Without a file name the directory is only created.
    fs::path make_dir(const std::string &name, const char *file = nullptr)
    {
        fs::path p = dir / name;
        fs::create_directories(p);
        if (file != nullptr) {
            write_bytes(p / file, {1, 2, 3});
        }
        return p;
    }

    fs::path old_cwd;
    test_support::temp_dir tmp{"sysfile"};
    fs::path dir;
};

TEST_F(SysfileTest, DefaultPathComesFirstAndRelativeElementsBecomeAbsolute)
{
    ASSERT_EQ(resources_set_string("Directory", "$$:/roms:extra"), 0);
    const std::string cwd = dir.string();
    // "$$" expands in place to nine directories: C64, DRIVES and PRINTER, each under the system,
    // the user's and the program's folder. The "/./" is part of the exact text, as paths are not
    // normalised.
    const std::string expected =
        "/usr/local/lib/telk/C64:" + cwd + "/./.telk/C64:/opt/telk/bin/C64:"
        "/usr/local/lib/telk/DRIVES:" + cwd + "/./.telk/DRIVES:/opt/telk/bin/DRIVES:"
        "/usr/local/lib/telk/PRINTER:" + cwd + "/./.telk/PRINTER:/opt/telk/bin/PRINTER:"
        "/roms:" + cwd + "/extra";
    EXPECT_EQ(std::string(sysfile_search_path()), expected);

    // The factory value is the default path alone.
    ASSERT_EQ(resources_set_string("Directory", "$$"), 0);
    // Cutting at the colon before /roms drops both added elements and leaves no trailing
    // separator.
    EXPECT_EQ(std::string(sysfile_search_path()), expected.substr(0, expected.find(":/roms")));
}

TEST_F(SysfileTest, SearchFollowsTheOrderOfThePath)
{
    fs::path first = make_dir("first", "rom.bin");
    fs::path second = make_dir("second", "rom.bin");
    // Present in the second directory only, so finding it proves that the search goes on after a
    // miss in the first.
    make_dir("second", "only-second.bin");

    ASSERT_EQ(resources_set_string("Directory", (first.string() + ":" + second.string()).c_str()), 0);
    EXPECT_EQ(take(sysfile_locate("rom.bin")), (first / "rom.bin").string());
    EXPECT_EQ(take(sysfile_locate("only-second.bin")), (second / "only-second.bin").string());
    EXPECT_EQ(sysfile_locate("nowhere.bin"), nullptr);

    ASSERT_EQ(resources_set_string("Directory", (second.string() + ":" + first.string()).c_str()), 0);
    EXPECT_EQ(take(sysfile_locate("rom.bin")), (second / "rom.bin").string());

    // The default directory ".telk/C64" under the current directory.
    make_dir(".telk/C64", "kernal");
    ASSERT_EQ(resources_set_string("Directory", "$$"), 0);
    EXPECT_EQ(take(sysfile_locate("kernal")), dir.string() + "/./.telk/C64/kernal");
}

TEST_F(SysfileTest, RelativeElementKeepsTheDirectoryCurrentWhenItWasSet)
{
    make_dir("here/roms", "rom.bin");
    fs::path elsewhere = make_dir("elsewhere/roms");
    fs::current_path(dir / "here");
    ASSERT_EQ(resources_set_string("Directory", "roms"), 0);
    // The new current directory has a roms folder too, but without rom.bin. Were "roms" resolved
    // at lookup time, the result would be null.
    fs::current_path(elsewhere.parent_path());
    EXPECT_EQ(take(sysfile_locate("rom.bin")), (dir / "here" / "roms" / "rom.bin").string());
}

TEST_F(SysfileTest, NameWithSlashIsNotSearchedAlongThePath)
{
    fs::path roms = make_dir("roms", "rom.bin");
    make_dir("sub", "rom.bin");
    ASSERT_EQ(resources_set_string("Directory", roms.c_str()), 0);
    EXPECT_EQ(take(sysfile_locate("sub/rom.bin")), (dir / "sub" / "rom.bin").string());

    // The pointer starts out non-null, so the null check below shows that a failed sysfile_open
    // clears it. This array is not heap memory and must never reach take.
    char stale[] = "stale";
    char *path = stale;
    FILE *f = sysfile_open("roms/../sub/missing.bin", &path, "r");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(sysfile_open("", nullptr, "r"), nullptr);
    EXPECT_EQ(sysfile_open(nullptr, nullptr, "r"), nullptr);

    f = sysfile_open("rom.bin", &path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(take(path), (roms / "rom.bin").string());
    fclose(f);
}

TEST_F(SysfileTest, LoaderSizeRules)
{
    fs::path roms = make_dir("roms");
    ASSERT_EQ(resources_set_string("Directory", roms.c_str()), 0);
    struct {
        size_t file_size;
        int min;
        int max;
        int result;
        size_t dest_offset;   // where the file's data lands
        size_t file_offset;   // first byte of the file that is used
    } cases[] = {
        {8192, 8192, 8192, 8192, 0, 0},
        {8194, 8192, 8192, 8192, 0, 2},        // assumed start address dropped
        {4096, 4096, 8192, 4096, 4096, 0},     // short image at the top
        {8193, 8192, 8192, 8192, 0, 0},        // long file, end discarded
        {4095, 4096, 8192, -1, 0, 0},          // too short
        {0, 1, 16, -1, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file_size);
        std::vector<uint8_t> data = pattern_bytes(c.file_size);
        write_bytes(roms / "image", data);
        // The 16 bytes beyond the maximum are guards. With all bytes preset to 0xEE, the loops
        // below can tell untouched bytes from written ones.
        std::vector<uint8_t> dest(static_cast<size_t>(c.max) + 16, 0xEE);
        // The return value counts the bytes placed, not the file's size: 8194 bytes with a maximum
        // of 8192 return 8192, taken from offset 2. A 4096-byte file lands at 8192 - 4096 = 4096,
        // leaving the lower half untouched.
        int got = sysfile_load("image", dest.data(), c.min, c.max);
        EXPECT_EQ(got, c.result);
        if (c.result < 0) {
            continue;
        }
        for (size_t i = 0; i < c.dest_offset; i++) {
            ASSERT_EQ(dest[i], 0xEE) << "below the image at " << i;
        }
        for (size_t i = 0; i < static_cast<size_t>(c.result); i++) {
            ASSERT_EQ(dest[c.dest_offset + i], data[c.file_offset + i]) << "at " << i;
        }
        for (size_t i = static_cast<size_t>(c.max); i < dest.size(); i++) {
            ASSERT_EQ(dest[i], 0xEE) << "written past the maximum at " << i;
        }
    }
    uint8_t dest[16];
    EXPECT_EQ(sysfile_load("missing", dest, 16, 16), -1);
}

TEST_F(SysfileTest, ShippedFolderBesideTheProgramIsSearchedLast)
{
    // The program in dir/bin: its shipped data lives in dir/bin/C64.
    sysfile_shutdown();
    // SetUp already started both modules with another program path, so they are stopped and
    // started again. The resources stay registered, and TearDown shuts down this second start.
    archdep_shutdown();
    const std::string program = (dir / "bin" / "telk").string();
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    int argc = 1;
    archdep_init(&argc, argv);
    sysfile_init("C64");
    fs::path shipped = make_dir("bin/C64", "gp2x_sym.tkm");
    // A competing kernal in the shipped folder, so the lookup below shows which of the two places
    // wins.
    write_bytes(shipped / "kernal", {9});
    fs::path roms = make_dir("roms", "kernal");

    // A ROM directory without "$$": the path is only that directory, yet
    // the shipped key map is found; a file of the path comes first.
    ASSERT_EQ(resources_set_string("Directory", roms.c_str()), 0);
    // The shipped folder is missing from the path string, so finding the key map there is a
    // separate last step of the lookup.
    EXPECT_EQ(std::string(sysfile_search_path()), roms.string());
    EXPECT_EQ(take(sysfile_locate("gp2x_sym.tkm")), (shipped / "gp2x_sym.tkm").string());
    EXPECT_EQ(take(sysfile_locate("kernal")), (roms / "kernal").string());
    char *path = nullptr;
    FILE *f = sysfile_open("gp2x_sym.tkm", &path, "r");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(take(path), (shipped / "gp2x_sym.tkm").string());
    // A name with "/" is still a path of its own.
    EXPECT_EQ(sysfile_open("x/gp2x_sym.tkm", nullptr, "r"), nullptr);

    ASSERT_EQ(resources_set_string("Directory", "$$"), 0);
    EXPECT_EQ(take(sysfile_locate("gp2x_sym.tkm")), (shipped / "gp2x_sym.tkm").string());
}

TEST_F(SysfileTest, FailedLoadExplainsWhereTheFileWasLookedFor)
{
    fs::path empty = make_dir("empty");
    fs::path shortdir = make_dir("short");
    write_bytes(shortdir / "kernal", pattern_bytes(100));
    fs::path locked = make_dir("locked");
    // The size is right, so only the permissions can make this file unusable.
    write_bytes(locked / "kernal", pattern_bytes(8192));
    fs::permissions(locked / "kernal", fs::perms::none);
    // The child may run under another user id and must be able to pass through the temporary
    // directory; otherwise the other entries could not be reported as missing or too short.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(resources_set_string("Directory", (empty.string() + ":" + shortdir.string() + ":" +
                                                 locked.string()).c_str()), 0);

    // Explained by a child that is not root, for whom permissions count.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Output still buffered here would be copied by fork and written into the pipe by the child's
    // own flush, spoiling the exact comparison.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        // The group is changed first, because after setuid the process no longer has the right to
        // change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        sysfile_explain_load_failure("kernal", 8192, 8192);
        sysfile_explain_load_failure("roms/kernal", 4096, 8192);
        // _exit does not flush stdio buffers, so without this the text would never reach the pipe.
        fflush(stdout);
        _exit(0);
    }
    // While the parent holds a write end, read would never report the end of the output and the
    // loop would hang.
    close(fds[1]);
    std::string out;
    char buf[512];
    // Reads to the end before waitpid, so the child cannot block on a full pipe while the parent
    // waits for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string d = dir.string();
    // Equal limits print one size, different ones a range. The program's folder is listed last
    // although "Directory" does not name it, and the name with a slash gets no directory list.
    EXPECT_EQ(out, "`kernal' (8192 bytes) was looked for in these directories, in order:\n"
                   "  " + d + "/empty: not there\n"
                   "  " + d + "/short: 100 bytes, too short\n"
                   "  " + d + "/locked: permission denied\n"
                   "  /opt/telk/bin/C64: not there\n"
                   "Put `kernal' into one of them, or name the directory that holds it with "
                   "-directory '/your/roms:$$' (see README.md, \"ROM images\").\n"
                   "`roms/kernal' (4096 to 8192 bytes) is a path of its own, not looked for along the "
                   "search path: not there.\n"
                   "Name a file that is there, or give only its name and its directory with "
                   "-directory '/your/roms:$$' (see README.md, \"ROM images\").\n");
}

} // namespace
