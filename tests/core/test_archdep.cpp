// The host layer: path folding and lookup, the program's own directory,
// default names, external programs, temporary files, the console, and the
// file and directory wrappers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/archdep.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "monitor/monitor.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Takes over a string the host layer allocated: it is copied first and then released with
// lib_free, so callers must not use or free the pointer afterwards. A null pointer becomes
// "(null)", which makes an unexpected null show up as a failed comparison instead of a crash.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    lib_free(s);
    return r;
}

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file exists.
std::string read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes on return, so the text is in the file before the
// next call looks at it. The parent directory must already exist, as nothing here reports a failed
// open.
void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// Returns the permission bits plus setuid, setgid and sticky, or 0 when stat fails. Comparing with
// 0600 therefore also fails for a missing file, but a test that some bits are clear would pass for
// one, so check existence first in that case.
unsigned int mode_of(const fs::path &p)
{
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// Each test runs in a fresh temporary directory as the current directory
// and leaves the host layer as it found it.
class ArchdepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_cwd = fs::current_path();
        ASSERT_TRUE(tmp.made());
        // Symbolic links are resolved because the tests build expected paths from dir and compare
        // them with paths derived from the current directory, which the system reports without
        // links.
        dir = fs::canonical(tmp.path());
        fs::current_path(dir);
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        const char *path = getenv("PATH");
        old_path = path != nullptr ? path : "";
        had_path = path != nullptr;
    }
    // Runs even when an ASSERT ends a test early, so the working directory and PATH do not leak
    // into the next test.
    void TearDown() override
    {
        archdep_shutdown();
        fs::current_path(old_cwd);
        if (had_path) {
            setenv("PATH", old_path.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

    // Restarts the host layer as if the program had been started under the name argv0. The
    // shutdown comes first so that one test can do this several times. The array ends in a null
    // pointer, as a real argv does, and is gone once this returns.
    void init_with_argv0(const char *argv0)
    {
        archdep_shutdown();
        char *argv[] = {const_cast<char *>(argv0), nullptr};
        int argc = 1;
        archdep_init(&argc, argv);
    }

    fs::path old_cwd;
    test_support::temp_dir tmp{"archdep"};
    fs::path dir;
    std::string old_path;
    // Tells an unset PATH from an empty one, which old_path alone cannot do.
    bool had_path = false;
};

TEST_F(ArchdepTest, FindpathFoldsNamesWithSlashWithoutLookingAtTheDisk)
{
    const std::string cwd = dir.string();
    struct {
        const char *name;
        std::string expected;
    } cases[] = {
        {"a/./b//c/../d", cwd + "/a/b/d"},
        {"../../../../../../../a", "/a"},            // never above the root
        {"a/..", cwd + "/a/.."},                      // a trailing ".." stays
        {"a/.", cwd + "/a/."},
        {"..x/.profile", cwd + "/..x/.profile"},      // merely dotted names are ordinary
        {"/usr//lib/./x/../y", "/usr/lib/y"},
        {"/../etc", "/etc"},
        {"./a", cwd + "/a"},
    };
    // The search list names a directory that must not appear in any result, and names such as
    // a/b/d do not exist in the fresh directory. A match therefore shows that neither the list nor
    // the disk was consulted.
    for (auto &c : cases) {
        EXPECT_EQ(take(findpath(c.name, "/should/not/be/used", IOUTIL_ACCESS_R_OK)), c.expected) << c.name;
    }
    // The name is 4102 characters long before any directory is put in front. The result must be
    // null, not a shortened path.
    std::string too_long = "a/" + std::string(4100, 'b');
    EXPECT_EQ(findpath(too_long.c_str(), nullptr, 0), nullptr);
}

TEST_F(ArchdepTest, FindpathTriesTheListInOrderWithTheAccessTest)
{
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    write_file(dir / "two" / "tool", "x");
    chmod((dir / "two" / "tool").c_str(), 0755);
    write_file(dir / "one" / "tool", "x");        // readable but not executable
    chmod((dir / "one" / "tool").c_str(), 0644);
    std::string one = (dir / "one").string();
    std::string two = (dir / "two").string();

    // The file in the first directory has no execute bit for anyone, so the search has to go on to
    // the second. With the read test below, the same file is accepted and the first directory
    // wins.
    EXPECT_EQ(take(findpath("tool", (one + ":" + two).c_str(), IOUTIL_ACCESS_X_OK)), two + "/tool");
    // The list element ends in a slash, and the result must still contain just one before the file
    // name.
    EXPECT_EQ(take(findpath("tool", (one + "/:" + two).c_str(), IOUTIL_ACCESS_R_OK)), one + "/tool");
    EXPECT_EQ(findpath("tool", one.c_str(), IOUTIL_ACCESS_X_OK), nullptr);
    EXPECT_EQ(findpath("tool", nullptr, IOUTIL_ACCESS_R_OK), nullptr);
    // Empty elements stand for the root directory.
    EXPECT_EQ(take(findpath("tmp", "::/nonexistent", IOUTIL_ACCESS_F_OK)), "/tmp");
    // Backslashes in a list element are directory separators.
    std::string back = one;
    // Only the last separator is changed, giving a form like /tmp/x\one. The expected result has
    // the ordinary slash back.
    back[back.rfind('/')] = '\\';
    EXPECT_EQ(take(findpath("tool", back.c_str(), IOUTIL_ACCESS_R_OK)), one + "/tool");
}

TEST_F(ArchdepTest, ProgramDirectoryComesFromPathOrTheRunningExecutable)
{
    fs::create_directories(dir / "bin");
    // An empty file is enough, since it is only looked up and never run. The execute bit set next
    // is what lets the PATH search accept it.
    write_file(dir / "bin" / "telkprog", "");
    chmod((dir / "bin" / "telkprog").c_str(), 0755);
    // The fallback directory is that of the test binary itself, which Linux exposes through
    // /proc/self/exe.
    const std::string exe_dir = fs::canonical("/proc/self/exe").parent_path().string();

    setenv("PATH", ("/nonexistent:" + (dir / "bin").string()).c_str(), 1);
    init_with_argv0("telkprog");
    EXPECT_STREQ(archdep_program_name(), "telkprog");
    EXPECT_EQ(std::string(archdep_program_directory()), (dir / "bin").string());

    // A name with a slash is resolved from the current directory instead of PATH, and bin/../bin
    // folds to bin.
    init_with_argv0("bin/../bin/telkprog");
    EXPECT_STREQ(archdep_program_name(), "telkprog");
    EXPECT_EQ(std::string(archdep_program_directory()), (dir / "bin").string());

    // Not along PATH, or no PATH at all: the directory of the executable.
    init_with_argv0("telk-not-anywhere");
    EXPECT_EQ(std::string(archdep_program_directory()), exe_dir);
    unsetenv("PATH");
    init_with_argv0("telkprog");
    EXPECT_EQ(std::string(archdep_program_directory()), exe_dir);
    init_with_argv0("");
    EXPECT_EQ(std::string(archdep_program_directory()), exe_dir);
}

TEST_F(ArchdepTest, DefaultSearchPathAndFileNames)
{
    init_with_argv0("/opt/telk/bin/telk");
    EXPECT_STREQ(archdep_default_system_path("C64"),
                 "/usr/local/lib/telk/C64:./.telk/C64:/opt/telk/bin/C64:"
                 "/usr/local/lib/telk/DRIVES:./.telk/DRIVES:/opt/telk/bin/DRIVES:"
                 "/usr/local/lib/telk/PRINTER:./.telk/PRINTER:/opt/telk/bin/PRINTER");
    EXPECT_STREQ(archdep_home_directory(), ".");
    EXPECT_EQ(take(archdep_default_settings_file_name()), "./.telk/telkrc");
    EXPECT_EQ(take(archdep_backup_file_name("x/telkrc")), "x/telkrc~");
    EXPECT_EQ(take(archdep_fliplist_default_name()), "./.telk/fliplist-C64.tfl");
    EXPECT_EQ(take(archdep_autostart_image_default_name()), "./.telk/autostart-C64.d64");

    // Asking for the default names above must not create anything. This check has to stay ahead of
    // the next call, which makes the directory.
    EXPECT_FALSE(fs::exists(dir / ".telk"));
    EXPECT_EQ(take(archdep_save_settings_file_name()), "./.telk/telkrc");
    EXPECT_TRUE(fs::is_directory(dir / ".telk"));
    // Group and others get no access. The directory check above is needed for this to mean
    // anything, because mode_of gives 0 for a missing path as well.
    EXPECT_EQ(mode_of(dir / ".telk") & 0077, 0u);
}

TEST_F(ArchdepTest, RelativeAndAbsolutePaths)
{
    EXPECT_EQ(archdep_is_relative_path("a/b"), 1);
    EXPECT_EQ(archdep_is_relative_path(""), 1);
    EXPECT_EQ(archdep_is_relative_path("/a"), 0);
    EXPECT_EQ(archdep_is_relative_path(nullptr), 0);
    char *out = nullptr;
    EXPECT_EQ(archdep_absolute_path(&out, "x/y"), 0);
    // Each result is a new string for the caller to free, so take releases the first before out is
    // used for the second.
    EXPECT_EQ(take(out), dir.string() + "/x/y");
    EXPECT_EQ(archdep_absolute_path(&out, "/x/y"), 0);
    EXPECT_EQ(take(out), "/x/y");
}

TEST_F(ArchdepTest, GzipNames)
{
    struct {
        const char *name;
        int expected;
    } cases[] = {
        {"a.gz", 1}, {"x.z", 1}, {"game.tgz", 1}, {"game.D6Z", 1}, {"A.GZ", 1}, {"x.Z", 1},
        {".z", 0}, {"a.zip", 0}, {"archive.gz2", 0}, {"gz", 0}, {"abz", 0}, {"a.b", 0},
    };
    // Case is ignored, and a three-character extension ending in z counts, as in game.D6Z. A bare
    // ".z" has no name before the suffix, "abz" has no dot, and "a.zip" does not end in z.
    for (auto &c : cases) {
        EXPECT_EQ(archdep_is_gzip_name(c.name), c.expected) << c.name;
    }
}

TEST_F(ArchdepTest, SpawnPassesArgumentsUnchangedWithoutAShell)
{
    // Text a shell would act on: substitutions, separators, redirections.
    const char *hostile = "$(touch pwned1); `touch pwned2` ; touch pwned3 | cat > pwned4 && echo *";
    std::vector<std::string> args = {"printf", "%s|%s\n", hostile, "two words"};
    std::vector<char *> argv;
    // The pointers refer into the strings of args, so that vector must stay alive and unchanged
    // until the spawn has returned. The null pointer added afterwards marks the end of the
    // arguments.
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // A non-null name on entry selects the output file. The test allocates the string and still
    // owns it after the call.
    char *out = lib_strdup((dir / "out.txt").c_str());
    EXPECT_EQ(archdep_spawn("printf", argv.data(), &out, nullptr), 0);
    EXPECT_EQ(read_file(out), std::string(hostile) + "|two words\n");
    lib_free(out);
    // A shell would have created these files in the current directory, which is dir.
    for (const char *f : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(fs::exists(dir / f)) << f;
    }
    EXPECT_EQ(mode_of(dir / "out.txt"), 0600u);
}

TEST_F(ArchdepTest, SpawnReportsHowTheChildEnded)
{
    struct {
        std::vector<std::string> args;
        int expected;
    } cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},                       // the test's own choice of program
        {{"sh", "-c", "kill -9 $$"}, -1},                  // ended by a signal
        {{"telk-no-such-program-anywhere"}, 255},          // the program could not start
    };
    // An exit status comes back unchanged, as with 7, while death by a signal gives -1. Here $$ is
    // the shell's own process number, and signal 9 cannot be caught, so that child always ends by
    // the signal.
    for (auto &c : cases) {
        std::vector<char *> argv;
        for (std::string &a : c.args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(archdep_spawn(c.args[0].c_str(), argv.data(), nullptr, nullptr), c.expected) << c.args.back();
    }
}

TEST_F(ArchdepTest, SpawnRedirectsStandardErrorAndMakesATemporaryOutputFile)
{
    std::vector<std::string> args = {"sh", "-c", "echo to-out; echo to-err >&2"};
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // A null name asks for a temporary output file. The call stores its name in out, and the test
    // then has to remove the file and free the string.
    char *out = nullptr;
    std::string err = (dir / "err.txt").string();
    EXPECT_EQ(archdep_spawn("sh", argv.data(), &out, err.c_str()), 0);
    ASSERT_NE(out, nullptr);
    fs::path out_path = out;
    EXPECT_EQ(read_file(out_path), "to-out\n");
    EXPECT_EQ(read_file(err), "to-err\n");
    EXPECT_EQ(out_path.parent_path(), fs::path(archdep_temp_directory()));
    EXPECT_EQ(mode_of(out_path), 0600u);
    unlink(out);
    lib_free(out);

    // A target that cannot be created ends the run like a program that
    // could not start, and nothing runs.
    char *bad = lib_strdup((dir / "missing-dir" / "out.txt").c_str());
    std::vector<std::string> touch = {"touch", (dir / "ran").string()};
    std::vector<char *> targv = {touch[0].data(), touch[1].data(), nullptr};
    EXPECT_EQ(archdep_spawn("touch", targv.data(), &bad, nullptr), 255);
    // Had touch run in spite of the failed redirection, it would have left this file behind.
    EXPECT_FALSE(fs::exists(dir / "ran"));
    lib_free(bad);
}

TEST_F(ArchdepTest, TemporaryFilesArePrivateUniqueAndRemovedAtShutdown)
{
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        // Only the name string is freed here. The file stays on disk, so later names have to
        // differ from it.
        names.push_back(take(archdep_temp_file_name()));
    }
    char *opened_name = nullptr;
    FILE *f = archdep_open_temp_file(&opened_name, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(opened_name, nullptr);
    EXPECT_EQ(fputs("data", f) >= 0, true);
    fclose(f);
    names.push_back(take(opened_name));

    fs::path tmpdir = archdep_temp_directory();
    EXPECT_NE(tmpdir, dir);                              // never the current directory
    EXPECT_EQ(mode_of(tmpdir), 0700u);
    for (size_t i = 0; i < names.size(); i++) {
        fs::path p = names[i];
        EXPECT_EQ(p.parent_path(), tmpdir) << p;
        EXPECT_TRUE(fs::exists(p)) << p;                // created, not merely named
        EXPECT_EQ(mode_of(p), 0600u) << p;
        // A result of 0 from rfind with start position 0 means that the file name begins with
        // "telk".
        EXPECT_EQ(p.filename().string().rfind("telk", 0), 0u) << p;
        EXPECT_EQ(p.extension(), ".tmp") << p;
        for (size_t j = 0; j < i; j++) {
            EXPECT_NE(names[i], names[j]);
        }
    }
    EXPECT_EQ(read_file(names.back()), "data");
    EXPECT_TRUE(fs::is_empty(dir));

    // Removes the directory together with the four files still in it. TearDown calls the shutdown
    // again, so a repeated call must be harmless.
    archdep_shutdown();
    EXPECT_FALSE(fs::exists(tmpdir));
}

TEST_F(ArchdepTest, ConsoleInputLoseLineEndsAndEndOfInputGivesEmptyText)
{
    // Four reads follow from three lines: a CR LF pair is dropped whole, the blank line gives
    // empty text, and the last line ends in a lone CR without a newline. The fourth read meets the
    // end of input, which looks the same as a blank line.
    write_file(dir / "input.txt", "first line\r\n\nlast\r");
    // Keeps a duplicate of the real standard input, because freopen closes the original
    // descriptor.
    FILE *saved = fdopen(dup(fileno(stdin)), "r");
    ASSERT_NE(freopen((dir / "input.txt").c_str(), "r", stdin), nullptr);
    console_t *console = archdep_console_open("monitor");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->console_xres, 80);
    EXPECT_EQ(console->console_yres, 25);
    EXPECT_EQ(take(archdep_console_in(console, "> ")), "first line");
    EXPECT_EQ(take(archdep_console_in(console, "> ")), "");
    EXPECT_EQ(take(archdep_console_in(console, "> ")), "last");
    EXPECT_EQ(take(archdep_console_in(console, "> ")), "");
    archdep_console_close(console);
    // Puts the real input back under the stream's descriptor. The end-of-file mark left by the
    // last read must also be cleared, or later reads from stdin could fail at once.
    dup2(fileno(saved), fileno(stdin));
    fclose(saved);
    clearerr(stdin);
}

TEST_F(ArchdepTest, DirectoryListingGivesSubdirectoriesFirstThenFilesSorted)
{
    // Created in reverse order, so a listing in creation order would fail. The directory z sorts
    // after both files by name, which shows that directories are grouped first.
    write_file(dir / "b", "");
    write_file(dir / "a", "");
    fs::create_directories(dir / "z");
    ioutil_dir_t *d = ioutil_opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> got;
    for (const char *name = ioutil_readdir(d); name != nullptr; name = ioutil_readdir(d)) {
        got.push_back(name);
    }
    ioutil_closedir(d);
    EXPECT_EQ(got, (std::vector<std::string>{".", "..", "z", "a", "b"}));
    EXPECT_EQ(ioutil_opendir((dir / "missing").c_str()), nullptr);
}

TEST_F(ArchdepTest, FileWrappersReportTheHostError)
{
    EXPECT_EQ(fopen((dir / "missing").c_str(), "r"), nullptr);
    // The error is checked straight after the failing call, since another library call in between
    // could change errno.
    EXPECT_EQ(ioutil_errno_is(IOUTIL_ERRNO_ENOENT), 1);
    EXPECT_EQ(ioutil_errno_is(IOUTIL_ERRNO_EEXIST), 0);
    EXPECT_EQ(ioutil_errno_is(99), 0);

    EXPECT_EQ(ioutil_mkdir("sub", 0700), 0);
    EXPECT_EQ(ioutil_mkdir("sub", 0700), -1);
    EXPECT_EQ(ioutil_errno_is(IOUTIL_ERRNO_EEXIST), 1);

    // Starting at 99 shows that the call really stores its results. After the failed lookup at the
    // end both must be 0, although isdir was 1 just before.
    unsigned int len = 99;
    unsigned int isdir = 99;
    write_file(dir / "five", "12345");
    EXPECT_EQ(ioutil_stat("five", &len, &isdir), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(isdir, 0u);
    EXPECT_EQ(ioutil_stat("sub", &len, &isdir), 0);
    EXPECT_EQ(isdir, 1u);
    EXPECT_EQ(ioutil_stat("missing", &len, &isdir), -1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(isdir, 0u);
}

TEST_F(ArchdepTest, CurrentDirectoryOfAnyDepth)
{
    // Deeper than the first buffer the lookup tries.
    fs::path deep = dir;
    // Twelve names of 60 characters with their slashes add 732 characters to the path, while each
    // single name stays well within usual file name limits.
    for (int i = 0; i < 12; i++) {
        deep /= std::string(60, static_cast<char>('a' + i));
    }
    fs::create_directories(deep);
    fs::current_path(deep);
    EXPECT_EQ(take(ioutil_getcwd_alloc()), deep.string());
    fs::current_path(dir);
    EXPECT_EQ(take(ioutil_getcwd_alloc()), dir.string());
}

// This is the type that a signal handler may portably write and the interrupted code may read.
volatile sig_atomic_t own_sigint_count;

void own_sigint_handler(int)
{
    own_sigint_count = own_sigint_count + 1;
}

TEST_F(ArchdepTest, MonitorTakesSigintWhileACommandRunsAndGivesItBack)
{
    // The test's own handler goes in first, so there is a known handler for the monitor to
    // displace and later give back. The action found before it is kept for the end of the test.
    struct sigaction own = {};
    own.sa_handler = own_sigint_handler;
    sigemptyset(&own.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
    own_sigint_count = 0;
    mon_abort_clear();

    archdep_monitor_sigint_install();
    // raise returns only after the handler has run, so the results can be checked at once. If the
    // monitor's handler lasted for one signal only, the second raise would not reach it.
    raise(SIGINT);
    raise(SIGINT);          // still the monitor's after the first one
    EXPECT_EQ(mon_abort_requested(), 1);
    EXPECT_EQ(own_sigint_count, 0);

    archdep_monitor_sigint_restore();
    // The flag is cleared before the next signal, so that a request seen afterwards could only
    // come from a monitor handler still in place.
    mon_abort_clear();
    raise(SIGINT);
    EXPECT_EQ(own_sigint_count, 1);
    EXPECT_EQ(mon_abort_requested(), 0);

    sigaction(SIGINT, &before, nullptr);
}

} // namespace
