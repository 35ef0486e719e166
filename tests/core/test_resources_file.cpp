// Settings file: load results, round trips, other machines' sections,
// backups, hostile files and failed saves that must leave the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/init.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

namespace {

// The registry writes these variables through the setters below. The tests read them directly to
// see what a load really applied.
int speed;
int drive;
// Both strings change through util_string_set on the pointer's address, and TearDown sets them
// back to null so no text carries over into the next test.
char *name_s;
char *path_s;

int set_speed(int v, void *)
{
    // Refusing before the assignment leaves the earlier value in place. With "Speed=9" and then
    // "Speed=-4" in a file, the load reports an invalid line and speed stays 9.
    if (v < 0) {
        return -1;
    }
    speed = v;
    return 0;
}

int set_drive(int v, void *)
{
    drive = v;
    return 0;
}

// One setter serves both strings: param is the address of the char pointer to change, given as the
// last field of each entry in the table below.
int set_text(const char *v, void *param)
{
    util_string_set(static_cast<char **>(param), v);
    return 0;
}

// The order of the entries is the order of the lines in a saved section, which several tests
// compare byte for byte. The second field is the value that resources_set_defaults restores, 100
// and 1541 here.
const resource_int_t ints[] = {
    {"Speed", 100, 0, 0, &speed, set_speed, nullptr},
    {"Drive8Type", 1541, 0, 0, &drive, set_drive, nullptr},
    RESOURCE_INT_LIST_END
};

const resource_string_t strings[] = {
    {"Name", "default", 0, nullptr, &name_s, set_text, &name_s},
    {"Path", "", 0, nullptr, &path_s, set_text, &path_s},
    RESOURCE_STRING_LIST_END
};

// A file that cannot be opened gives an empty string, just like an empty file, so tests that care
// about the difference also call exists().
std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes a std::string so that zero bytes reach the file too. The stream closes on return, so the
// text can be read back at once.
void write_file(const std::string &name, const std::string &text)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string &name)
{
    struct stat st;
    // lstat looks at the name itself, so a symbolic link counts as existing whatever it points at.
    return lstat(name.c_str(), &st) == 0;
}

class SettingsFile : public testing::Test {
protected:
    test_support::temp_dir tmp{"rc"};
    std::string dir;
    std::string rc;

    void SetUp() override
    {
        log_reset_destination_for_tests();
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        rc = dir + "/telkrc";
        // The machine name chooses the section: all loads and saves of this fixture work on
        // "[C64]". Registration has to follow the init, and the defaults come last because they
        // reach the variables through the registered entries.
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        // The registry holds the addresses of name_s and path_s, so it is shut down before the
        // strings are cleared.
        resources_shutdown();
        util_string_set(&name_s, nullptr);
        util_string_set(&path_s, nullptr);
    }

    // Loads quietly; returns the result and keeps the log lines.
    int load(const std::string &file, std::string *log = nullptr)
    {
        // The log goes to stdout. The capture is ended even when the caller wants no log, since
        // googletest allows only one stdout capture at a time.
        testing::internal::CaptureStdout();
        int r = resources_load(file.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        if (log) {
            *log = out;
        }
        return r;
    }
    // Takes a plain pointer, unlike load(), so that a test can pass nullptr and reach the default
    // file name.
    int save(const char *file)
    {
        testing::internal::CaptureStdout();
        int r = resources_save(file);
        testing::internal::GetCapturedStdout();
        return r;
    }
};

} // namespace

TEST_F(SettingsFile, SavedValuesComeBackOnLoad)
{
    // The different ending shows up a value cut short: 5000 equal characters alone would make a
    // shortened string harder to tell apart in a failure message.
    std::string long_value(5000, 'x');
    long_value += "end";
    struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"empty", ""},
        {"blanks", "  two blanks  "},
        {"quotes", "\"quoted\""},
        {"one quote", "\""},
        {"equals", "a=b=c"},
        {"long", long_value},
        {"binary", "\x01\x80\xff\t"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(resources_set_int("Speed", 37), 0);
        ASSERT_EQ(resources_set_int("Drive8Type", -12), 0);
        ASSERT_EQ(resources_set_string("Name", c.text.c_str()), 0);
        ASSERT_EQ(save(rc.c_str()), 0) << c.name;
        // Without this reset the variables would still hold the saved values, and a load that did
        // nothing would pass.
        ASSERT_EQ(resources_set_defaults(), 0);
        ASSERT_EQ(load(rc), 0) << c.name;
        EXPECT_EQ(speed, 37);
        EXPECT_EQ(drive, -12);
        EXPECT_EQ(std::string(name_s), c.text) << c.name;
    }
}

TEST_F(SettingsFile, SaveWritesTheSectionInRegistrationOrder)
{
    ASSERT_EQ(resources_set_string("Path", "/a b"), 0);
    ASSERT_EQ(save(rc.c_str()), 0);
    // Numbers are written bare and strings in quotes, and an empty line closes the section.
    EXPECT_EQ(read_file(rc), "[C64]\nSpeed=100\nDrive8Type=1541\nName=\"default\"\nPath=\"/a b\"\n\n");
}

TEST_F(SettingsFile, OtherMachinesSectionsStayInPlace)
{
    write_file(rc, "  # header line  \n[VIC20]\nSpeed=1\n\n[C64]\nSpeed=5\nGone=1\n[PET]\nSpeed=2\r\nx\n");
    // Nothing was loaded, so the C64 section is written from the registry alone: Speed=5 becomes
    // 100 and the unknown Gone=1 disappears. Lines outside it are kept, but lose blanks at both
    // ends and a trailing CR, as "Speed=2\r" shows.
    ASSERT_EQ(save(rc.c_str()), 0);
    EXPECT_EQ(read_file(rc),
              "# header line\n[VIC20]\nSpeed=1\n\n"
              "[C64]\nSpeed=100\nDrive8Type=1541\nName=\"default\"\nPath=\"\"\n\n"
              "[PET]\nSpeed=2\nx\n");
    // A file without this machine's section gets it at the end.
    write_file(rc, "[PET]\nSpeed=2\n");
    ASSERT_EQ(save(rc.c_str()), 0);
    EXPECT_EQ(read_file(rc), "[PET]\nSpeed=2\n[C64]\nSpeed=100\nDrive8Type=1541\nName=\"default\"\nPath=\"\"\n\n");
}

TEST_F(SettingsFile, SavingKeepsThePreviousVersionAsBackup)
{
    ASSERT_EQ(save(rc.c_str()), 0);
    std::string first = read_file(rc);
    // The first save had no earlier file to keep, so there must be no backup yet.
    EXPECT_FALSE(exists(rc + "~"));
    ASSERT_EQ(resources_set_int("Speed", 1), 0);
    ASSERT_EQ(save(rc.c_str()), 0);
    EXPECT_EQ(read_file(rc + "~"), first);
    std::string second = read_file(rc);
    ASSERT_EQ(resources_set_int("Speed", 2), 0);
    ASSERT_EQ(save(rc.c_str()), 0);
    // Only one generation is kept: the second version has replaced the first in the backup.
    EXPECT_EQ(read_file(rc + "~"), second);
    EXPECT_NE(read_file(rc).find("Speed=2\n"), std::string::npos);
    // No temporary files are left beside it.
    std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 2";
    // "ls -A" counts hidden names too but not "." and "..", so 2 means exactly the settings file
    // and its backup.
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST_F(SettingsFile, LoadResults)
{
    struct {
        const char *name;
        const char *text;   // nullptr: no file
        // 0 means all went well, -1 that there is no file, -3 that this machine's section is
        // missing and -2 that at least one line was invalid. An unknown name is only logged and
        // still gives 0.
        int expected;
        int speed;          // value after the load
        // Each `@' stands for the path of the settings file, which is known only at run time.
        const char *log;
    } cases[] = {
        {"missing file", nullptr, -1, 100, ""},
        {"no section", "[VIC20]\nSpeed=5\n", -3, 100, "Reading configuration file `@'.\n"},
        {"section name is case-sensitive", "[c64]\nSpeed=5\n", -3, 100, "Reading configuration file `@'.\n"},
        {"good", "\n [C64] \nSpeed=5\n\n", 0, 5, "Reading configuration file `@'.\n"},
        {"section ends at next header", "[C64]\nSpeed=5\n[PET]\nSpeed=6\n", 0, 5, "Reading configuration file `@'.\n"},
        {"blanks and CRs end a line in any order", "[C64] \r \nSpeed=5\r \r\n", 0, 5,
         "Reading configuration file `@'.\n"},
        {"blanks around = are part of the name", "[C64]\nSpeed = 7\nSpeed=8\n", 0, 8,
         "Reading configuration file `@'.\nUnknown resource `Speed '.\n@: Unknown resource specification at line 2.\n"},
        {"a number with trailing garbage is refused", "[C64]\nSpeed=9\nSpeed=50x\nSpeed=\n", -2, 9,
         "Reading configuration file `@'.\nCannot assign value to resource `Speed'.\n"
         "@: Invalid resource specification at line 3.\nCannot assign value to resource `Speed'.\n"
         "@: Invalid resource specification at line 4.\n"},
        {"invalid lines keep the valid values", "[C64]\nSpeed=9\nno equals sign\nDrive8Type=1571\nSpeed=-4\n", -2, 9,
         "Reading configuration file `@'.\n@: Invalid resource specification at line 3.\n"
         "Cannot assign value to resource `Speed'.\n@: Invalid resource specification at line 5.\n"},
    };
    for (const auto &c : cases) {
        // Every case starts from Speed=100, which is what the cases that load nothing expect to
        // find afterwards.
        ASSERT_EQ(resources_set_defaults(), 0);
        // Removes the previous case's file, so that a case with a null text really has none.
        unlink(rc.c_str());
        if (c.text) {
            write_file(rc, c.text);
        }
        std::string log;
        EXPECT_EQ(load(rc, &log), c.expected) << c.name;
        EXPECT_EQ(speed, c.speed) << c.name;
        std::string expected_log = c.log;
        // The search starts from the front after each replacement, so the loop ends only because
        // the path itself contains no `@'.
        for (size_t p; (p = expected_log.find('@')) != std::string::npos;) {
            expected_log.replace(p, 1, rc);
        }
        EXPECT_EQ(log, expected_log) << c.name;
    }
    // Reads what the last case left behind, so the case with Drive8Type=1571 has to stay last in
    // the table.
    EXPECT_EQ(drive, 1571);  // applied after the invalid line
}

TEST_F(SettingsFile, HostileFileKeepsTheValidSettings)
{
    std::string text = "[C64]\nSpeed=77\n";
    text += std::string(3u << 20, 'A') + "=1\n";               // a line longer than any item
    text += "Name=\"" + std::string(2u << 20, 'n') + "\"\n";    // a value longer than any item
    text += std::string("\x80\xfe\xff=3\n", 7);                 // binary name
    // The length is given because construction from a plain literal would stop at the zero byte:
    // Path=" is 6 bytes, a, zero and b are 3, the closing quote and the line feed 2, together 11.
    text += std::string("Path=\"a\0b\"\n", 11);                 // a zero byte inside a line
    text += "Path=\"x\ry\"\n";                                  // CR inside a value
    text += "Drive8Type=1581\n";
    write_file(rc, text);
    std::string log;
    EXPECT_EQ(load(rc, &log), -2);
    EXPECT_EQ(speed, 77);
    EXPECT_EQ(drive, 1581);
    EXPECT_STREQ(name_s, "default");
    // Neither damaged Path line may be applied in part, for example as "a" up to the zero byte.
    EXPECT_STREQ(path_s, "");
    EXPECT_NE(log.find("at line 3."), std::string::npos);
    EXPECT_NE(log.find("at line 4."), std::string::npos);
    EXPECT_NE(log.find("Unknown resource specification at line 5."), std::string::npos);
    EXPECT_NE(log.find("at line 6."), std::string::npos);
    EXPECT_NE(log.find("at line 7."), std::string::npos);
}

TEST_F(SettingsFile, LineBreakInAStoredValueCannotInjectALine)
{
    // The component changed its own variable behind the registry's back.
    util_string_set(&name_s, "x\"\nSpeed=1\n[C64]");
    ASSERT_EQ(save(rc.c_str()), 0);
    std::string text = read_file(rc);
    // Written as it stands, the value would close its quotes after x and put Speed=1 on a line of
    // its own, which the next load would take for a setting.
    EXPECT_EQ(text.find("Speed=1\n"), std::string::npos);
    EXPECT_EQ(resources_format_item("Name", "\n"), nullptr);
    util_string_set(&name_s, "ok");
    // A result of 0 rather than -2 shows that the save left no broken line in place of the refused
    // value.
    ASSERT_EQ(load(rc), 0);
    EXPECT_EQ(speed, 100);
}

TEST_F(SettingsFile, ItemsOneByOne)
{
    // Names are looked up without regard to case, and the item carries the registered spelling.
    // The second argument is the line ending to append. The caller frees the result with lib_free.
    char *item = resources_format_item("speed", "\r\n");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item, "Speed=100\r\n");
    lib_free(item);
    EXPECT_EQ(resources_format_item("NoSuch", "\n"), nullptr);
    util_string_set(&path_s, nullptr);
    item = resources_format_item("Path", "\n");
    // A null string is written without quotes, which keeps it distinct from an empty one, written
    // as Path="".
    EXPECT_STREQ(item, "Path=\n");
    lib_free(item);

    write_file(rc, "Speed=3\n\nNoSuch=1\nbad\n[C64]\n");
    FILE *f = fopen(rc.c_str(), "r");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    // One call handles one line: 1 for "Speed=3" and for the empty line, -2 for the unknown name,
    // -1 for "bad", and 0 at the section header and after it. These codes differ from those of
    // resources_load, where -2 means invalid lines.
    EXPECT_EQ(resources_read_item_from_file(f), 1);
    EXPECT_EQ(resources_read_item_from_file(f), 1);
    EXPECT_EQ(resources_read_item_from_file(f), -2);
    EXPECT_EQ(resources_read_item_from_file(f), -1);
    EXPECT_EQ(resources_read_item_from_file(f), 0);
    EXPECT_EQ(resources_read_item_from_file(f), 0);
    testing::internal::GetCapturedStdout();
    fclose(f);
    EXPECT_EQ(speed, 3);

    f = fopen(rc.c_str(), "w");
    EXPECT_EQ(resources_write_named_item_to_file(f, "Name"), 0);
    // The unknown name must add nothing to the file, which the comparison below confirms.
    EXPECT_EQ(resources_write_named_item_to_file(f, "NoSuch"), -1);
    fclose(f);
    EXPECT_EQ(read_file(rc), "Name=\"default\"\n");
}

TEST_F(SettingsFile, DefaultAndConfigFileNamesAreUsedForBothLoadAndSave)
{
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    // The default name is relative, so the test works inside its own directory. The working
    // directory belongs to the whole process and is set back at the end.
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // Without a name the file is ".telk/telkrc", its directory made 0700.
    ASSERT_EQ(resources_set_int("Speed", 55), 0);
    EXPECT_EQ(save(nullptr), 0);
    struct stat st;
    ASSERT_EQ(stat(".telk", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(exists(".telk/telkrc"));
    ASSERT_EQ(resources_set_defaults(), 0);
    EXPECT_EQ(load(".telk/telkrc"), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    testing::internal::CaptureStdout();
    // Called directly because load() takes a std::string, which cannot be made from a null
    // pointer.
    EXPECT_EQ(resources_load(nullptr), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(speed, 55);

    // With "-config" both go to that file.
    resources_set_config_file_name("other.rc");
    ASSERT_EQ(resources_set_int("Speed", 66), 0);
    EXPECT_EQ(save(nullptr), 0);
    EXPECT_NE(read_file("other.rc").find("Speed=66\n"), std::string::npos);
    // The old value in the default file shows that the save went to the chosen file alone.
    EXPECT_NE(read_file(".telk/telkrc").find("Speed=55\n"), std::string::npos);
    ASSERT_EQ(resources_set_defaults(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_load(nullptr), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(speed, 66);
    // The chosen name is global state, so it is cleared for later code that relies on the default.
    resources_set_config_file_name(nullptr);

    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(SettingsFile, SymbolicLinkKeepsPointingAtTheSavedFile)
{
    std::string target = dir + "/real.rc";
    write_file(target, "[C64]\nSpeed=1\n");
    ASSERT_EQ(symlink(target.c_str(), rc.c_str()), 0);
    ASSERT_EQ(save(rc.c_str()), 0);
    struct stat st;
    // stat would follow the link and describe the target. Renaming a new file onto the link's own
    // name would leave a regular file here and the target unchanged.
    ASSERT_EQ(lstat(rc.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(target).find("Speed=100\n"), std::string::npos);
}

namespace {

// Runs a save in a child whose files may not grow beyond limit bytes, as
// on a full disk; returns the save's result.
int save_with_file_size_limit(const std::string &file, rlim_t limit)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // SIGXFSZ kills the process by default. Once ignored, a write past the limit fails with an
        // error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(98);
        }
        // An exit status holds 0 to 255, so the negative result travels with its sign turned: -4
        // leaves as 4 and becomes -4 again in the parent. _exit skips the exit handlers and
        // buffers inherited from the test program.
        _exit(-resources_save(file.c_str()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 99, which no save result can equal because those are 0 or
    // negative.
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 99;
}

} // namespace

TEST_F(SettingsFile, FailedSavesLeaveFileAndBackupIntact)
{
    const std::string old_text = "[PET]\nSpeed=2\n[C64]\nSpeed=5\n";
    const std::string old_backup = "[C64]\nSpeed=4\n";
    const std::string big(20000, 'b');
    // Makes the new contents differ from both old texts, so a save that wrongly went through would
    // show.
    ASSERT_EQ(resources_set_int("Speed", 12), 0);

    struct {
        const char *name;
        int expected;
        std::string path_value;
        std::function<int()> run;
    } cases[] = {
        // A long value goes past the stream's buffer and fails in the write,
        // a short one only when the buffer is flushed.
        {"disk full while writing", -4, big, [&] { return save_with_file_size_limit(rc, 100); }},
        {"disk full while flushing", -4, "short", [&] { return save_with_file_size_limit(rc, 30); }},
        {"directory in place of the backup", -5, "short", [&] {
             // The lambda swaps the backup for a directory, checks that the save left it there,
             // and then restores the backup, because the common checks after each case expect its
             // old text.
             unlink((rc + "~").c_str());
             mkdir((rc + "~").c_str(), 0700);
             int r = save(rc.c_str());
             struct stat st;
             EXPECT_TRUE(stat((rc + "~").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
             rmdir((rc + "~").c_str());
             write_file(rc + "~", old_backup);
             return r;
         }},
        {"directory in place of the file", -4, "short", [&] {
             std::string d = dir + "/sub";
             mkdir(d.c_str(), 0700);
             int r = save(d.c_str());
             // Removed again before the common check, which counts exactly two names in the
             // directory.
             rmdir(d.c_str());
             return r;
         }},
        {"missing directory", -4, "short", [&] { return save((dir + "/none/telkrc").c_str()); }},
    };
    for (auto &c : cases) {
        // Both files are written afresh, so that no case depends on what the one before it did.
        write_file(rc, old_text);
        write_file(rc + "~", old_backup);
        ASSERT_EQ(resources_set_string("Path", c.path_value.c_str()), 0);
        EXPECT_EQ(c.run(), c.expected) << c.name;
        EXPECT_EQ(read_file(rc), old_text) << c.name;
        EXPECT_EQ(read_file(rc + "~"), old_backup) << c.name;
        std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 2";
        EXPECT_EQ(system(cmd.c_str()), 0) << c.name << ": temporary file left behind";
    }
    // A limit above the size of the new file lets the save through.
    ASSERT_EQ(resources_set_string("Path", "short"), 0);
    // With this short Path the new file has 74 bytes: 14 for the PET section and 60 for the C64
    // one. That is above the 30 used for the flush case and far below 4096.
    EXPECT_EQ(save_with_file_size_limit(rc, 4096), 0);
    // The last failing case left old_text in the file, so that is what the successful save must
    // keep as the backup.
    EXPECT_EQ(read_file(rc + "~"), old_text);
}

namespace {

// Runs fn with permissions that bind: as the super-user in a child that
// gives up its rights first. Returns fn's result (0 or negative).
int as_unprivileged(const std::function<int()> &fn)
{
    // Permission bits do not hold back the super-user, so only that case needs a child. Any other
    // user runs fn in this process.
    if (geteuid() != 0) {
        return fn();
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(97);
        }
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(98);
        }
        // As in the size limit helper, the result is passed on as a positive exit status. 97 and
        // 98 come back as -97 and -98, which match no expected result.
        _exit(-fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 99;
}

} // namespace

TEST_F(SettingsFile, PermissionsThatForbidTheSaveLeaveTheFiles)
{
    const std::string old_text = "[C64]\nSpeed=5\n";
    const std::string old_backup = "[C64]\nSpeed=4\n";
    struct {
        const char *name;
        mode_t dir_mode;
        mode_t file_mode;
        mode_t backup_mode;
        // Renaming over a file needs write permission only on its directory. A read-only file or
        // backup in a 0700 directory is therefore refused (-6) only because the save looks at the
        // files' own modes.
        int expected;
    } cases[] = {
        {"read-only file", 0700, 0444, 0644, -6},
        {"read-only backup", 0700, 0644, 0444, -6},
        {"file that cannot be read", 0700, 0200, 0644, -3},
        {"unwritable directory", 0500, 0644, 0644, -4},
        {"all allowed", 0700, 0644, 0644, 0},
    };
    for (const auto &c : cases) {
        chmod(dir.c_str(), 0700);
        unlink(rc.c_str());
        unlink((rc + "~").c_str());
        write_file(rc, old_text);
        write_file(rc + "~", old_backup);
        if (geteuid() == 0) {
            // The files get the id that the child switches to, so the owner bits in the table
            // apply to it. With another owner, mode 0700 would shut the child out of the directory
            // in every case.
            ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(rc.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown((rc + "~").c_str(), 65534, 65534), 0);
        }
        // Modes are set after the files are written, the directory's last: an ordinary user could
        // neither write to a 0444 file nor create one in a 0500 directory.
        chmod(rc.c_str(), c.file_mode);
        chmod((rc + "~").c_str(), c.backup_mode);
        chmod(dir.c_str(), c.dir_mode);
        EXPECT_EQ(as_unprivileged([&] { return resources_save(rc.c_str()); }), c.expected) << c.name;
        // Access is opened again before the checks, since an ordinary user could not read back a
        // file with mode 0200.
        chmod(dir.c_str(), 0700);
        chmod(rc.c_str(), 0644);
        chmod((rc + "~").c_str(), 0644);
        if (c.expected < 0) {
            EXPECT_EQ(read_file(rc), old_text) << c.name;
            EXPECT_EQ(read_file(rc + "~"), old_backup) << c.name;
        } else {
            EXPECT_EQ(read_file(rc + "~"), old_text) << c.name;
            EXPECT_NE(read_file(rc).find("Speed=100\n"), std::string::npos) << c.name;
        }
        std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 2";
        EXPECT_EQ(system(cmd.c_str()), 0) << c.name << ": temporary file left behind";
    }
}

namespace {

// The names in the directory, sorted.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order. Sorted, "telkrc" comes before "telkrc.<pid>..." and
    // that before "telkrc~", which the comparisons below rely on.
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has any more.
pid_t dead_pid()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    // Until it is waited for, the ended child stays as a zombie and its process id still counts as
    // in use.
    waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST_F(SettingsFile, NextSaveRemovesWhatKilledSavesLeft)
{
    const std::string old_text = "[C64]\nSpeed=5\n";
    write_file(rc, old_text);
    // At 20000 characters the value takes the file well past the 1000 byte limit set below.
    ASSERT_EQ(resources_set_string("Path", std::string(20000, 'p').c_str()), 0);
    for (int i = 0; i < 3; i++) {
        // Killed half-way through writing, as by the file size limit's
        // signal: the temporary file stays beside the settings file.
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            // The default action is wanted here, unlike in save_with_file_size_limit: the signal
            // must end the process in the middle of the write, leaving it no chance to clean up.
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit rl = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &rl);
            if (freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(98);
            }
            resources_save(rc.c_str());
            // Reached only if the save survived the limit, in which case the signal check in the
            // parent fails.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        // Each save removed what the one killed before it left: only the
        // newest leftover is there, named after its dead process.
        std::vector<std::string> names = names_in(dir);
        // Two names also mean that there is no backup: the save was killed before it touched the
        // settings file.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "telkrc");
        EXPECT_EQ(names[1].rfind("telkrc." + std::to_string(pid) + ".", 0), 0u) << names[1];
    }
    EXPECT_EQ(read_file(rc), old_text);

    testing::internal::CaptureStdout();
    EXPECT_EQ(resources_save(rc.c_str()), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"telkrc", "telkrc~"}));
    EXPECT_NE(log.find("left by an interrupted save"), std::string::npos) << log;
    EXPECT_EQ(read_file(rc + "~"), old_text);
}

TEST_F(SettingsFile, LeftoversOfLiveSavesAndOtherFilesStay)
{
    const std::string dead = std::to_string(dead_pid());
    // This child only has to exist while the save runs, so that its process id belongs to a live
    // process. It sleeps until it is killed at the end.
    pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    struct {
        const char *what;
        // A name counts as a leftover when it is the settings file or its backup, a dot, a process
        // id, another dot and exactly six characters. Each of the rows that must stay breaks one
        // condition or has a live process behind it.
        std::string name;
        bool removed;
    } cases[] = {
        {"temporary file of a killed save", "telkrc." + dead + ".Ab12Cd", true},
        {"backup link of a killed save", "telkrc~." + dead + ".Xy34Zw", true},
        {"save still running", "telkrc." + std::to_string(live) + ".Ab12Cd", false},
        {"locked by a live process", "telkrc." + dead + ".Lock00", false},
        {"five characters", "telkrc." + dead + ".Ab12C", false},
        {"seven characters", "telkrc." + dead + ".Ab12Cde", false},
        {"no process id", "telkrc..Ab12Cd", false},
        {"not a number", "telkrc.x" + dead + ".Ab12Cd", false},
        {"another file's pattern", "other." + dead + ".Ab12Cd", false},
        {"the user's own copy", "telkrc.old", false},
    };
    for (auto &c : cases) {
        write_file(dir + "/" + c.name, "x");
    }
    // A symbolic link of the pattern is not followed or removed.
    const std::string link_name = "telkrc." + dead + ".Sym123";
    ASSERT_EQ(symlink("telkrc.old", (dir + "/" + link_name).c_str()), 0);
    // A flock lock belongs to the open file description, so it also conflicts with a second open
    // of the file in this same process. The descriptor must stay open until after the save,
    // because closing it gives up the lock.
    int lock_fd = open((dir + "/telkrc." + dead + ".Lock00").c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);

    EXPECT_EQ(save(rc.c_str()), 0);
    for (auto &c : cases) {
        EXPECT_EQ(exists(dir + "/" + c.name), !c.removed) << c.what;
    }
    EXPECT_TRUE(exists(dir + "/" + link_name));
    EXPECT_EQ(read_file(dir + "/telkrc.old"), "x");

    close(lock_fd);
    kill(live, SIGKILL);
    // Collects the killed child so that it does not remain as a zombie.
    waitpid(live, nullptr, 0);
}

// ---- settings that depend on each other --------------------------------------------

namespace {

// "Extra" (registered first, so saved first) can be switched on only while
// "Mode" is 0, and says so to the user when it refuses.
int mode;
int extra;

// Accepts any value without looking at extra, so only set_extra enforces the dependency, and only
// at the moment it is called.
int set_mode(int v, void *)
{
    mode = v;
    return 0;
}

int set_extra(int v, void *)
{
    // Switching off is allowed in every mode. Each refusal shows a message, so the number of
    // messages tells how many refusals reached the user.
    if (v != 0 && mode != 0) {
        ui_error("Extra needs mode 0");
        return -1;
    }
    extra = v;
    return 0;
}

// Mode defaults to 1, so after a reset a file with Extra=1 ahead of Mode=0 meets a refusal at its
// first line. That is the situation the test needs.
const resource_int_t dependent[] = {
    {"Extra", 0, 0, 0, &extra, set_extra, nullptr},
    {"Mode", 1, 0, 0, &mode, set_mode, nullptr},
    RESOURCE_INT_LIST_END
};

} // namespace

TEST_F(SettingsFile, SettingThatDependsOnALaterLineLoadsInAnyOrder)
{
    ASSERT_EQ(resources_register_int(dependent), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    // Mode has to be 0 before Extra is set, or set_extra would refuse right here.
    ASSERT_EQ(resources_set_int("Mode", 0), 0);
    ASSERT_EQ(resources_set_int("Extra", 1), 0);
    ASSERT_EQ(save(rc.c_str()), 0);
    const std::string saved = read_file(rc);
    // Confirms the premise: if the dependency were saved first, the "as saved" case would prove
    // nothing.
    ASSERT_LT(saved.find("Extra=1"), saved.find("Mode=0"));

    struct {
        const char *what;
        std::string text;
        int result, mode, extra;
        // With Extra=1 before Mode=0 the value is refused at first but accepted once the rest is
        // read, so no message may appear. If Mode ends as 1, the refusal is final and appears
        // once, not once per attempt. A later Extra=0 wins over the postponed 1.
        int messages;           // the setter's refusals the user sees
    } cases[] = {
        {"as saved", saved, 0, 0, 1, 0},
        {"dependency first", "[C64]\nMode=0\nExtra=1\n", 0, 0, 1, 0},
        {"a later line of the setting stands", "[C64]\nExtra=1\nSpeed=7\nMode=0\nExtra=0\n", -2, 0, 0, 0},
        {"refused for good", "[C64]\nExtra=1\nSpeed=7\nMode=1\n", -2, 1, 0, 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(resources_set_defaults(), 0);
        write_file(rc, c.text);
        testing::internal::CaptureStderr();
        std::string log;
        EXPECT_EQ(load(rc, &log), c.result) << c.what << log;
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(extra, c.extra) << c.what;
        // Speed=7 appears only in the two texts that end in -2, so the result also tells which
        // speed to expect.
        EXPECT_EQ(speed, c.result == 0 ? 100 : 7) << c.what;
        size_t count = 0;
        for (size_t at = shown.find("Extra needs mode 0"); at != std::string::npos;
             at = shown.find("Extra needs mode 0", at + 1)) {
            count++;
        }
        EXPECT_EQ(count, static_cast<size_t>(c.messages)) << c.what << shown;
        if (c.result == -2) {
            EXPECT_NE(log.find("Cannot assign value to resource `Extra'."), std::string::npos) << log;
            EXPECT_NE(log.find("Invalid resource specification at line 2."), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Invalid"), std::string::npos) << c.what << log;
        }
    }
}

// The whole program's settings in its own registration order: what a save
// with FastSID and every sound expansion on wrote comes back on load.
TEST(SettingsOfTheProgram, SavedSoundExpansionsComeBackWithFastSid)
{
    const test_support::temp_dir tmp("rcall");
    ASSERT_TRUE(tmp.made());
    const std::string rc = tmp.path() / "telkrc";
    test_support::in_child([&rc] {
        log_reset_destination_for_tests();
        if (init_register_all_settings() < 0 || resources_set_defaults() < 0) {
            return false;
        }
        const char *on[] = {"DIGIMAX", "SFXSoundExpander", "SFXSoundSampler"};
        bool ok = resources_set_int("SidEngine", 0) == 0;
        for (const char *name : on) {
            // After the first failure `ok &&' skips the remaining calls, so a later success cannot
            // hide it.
            ok = ok && resources_set_int(name, 1) == 0;
        }
        // The reset between save and load makes sure that the values checked below come from the
        // file.
        ok = ok && resources_save(rc.c_str()) == 0 && resources_set_defaults() == 0;
        testing::internal::CaptureStderr();
        ok = ok && resources_load(rc.c_str()) == 0;
        // Runs whether or not the load did, to end the capture started above.
        const std::string shown = testing::internal::GetCapturedStderr();
        // Starts at a value that neither check accepts, so a call that stored nothing could not
        // pass as 0.
        int value = -1;
        ok = ok && resources_get_int("SidEngine", &value) == 0 && value == 0;
        for (const char *name : on) {
            ok = ok && resources_get_int(name, &value) == 0 && value == 1;
        }
        // Right values are not enough: the load must also not have shown the user a refusal on the
        // way.
        return ok && shown.find("cannot be used") == std::string::npos;
    });
}
