// Named logs: slots, prefixes and levels, the default logger before a
// destination exists, and the "LogFileName" destination.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "core/resources.h"

namespace {

// Drives named logs through the public calls and compares both the return value and the exact text
// that comes out. Log destination and settings are process-wide, so the fixture rebuilds them
// around each test. Entries are captured from standard output until log_init opens the file named
// by the setting, after which the file itself is read back.
enum Level { MESSAGE, WARNING, ERROR };

// The text goes in as an argument of "%s", so a percent sign in it is never taken as a conversion.
int write_entry(log_t log, Level level, const char *text)
{
    switch (level) {
    case WARNING:
        return log_warning(log, "%s", text);
    case ERROR:
        return log_error(log, "%s", text);
    default:
        return log_message(log, "%s", text);
    }
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        log_reset_destination_for_tests();
        // The registry must exist before the log can register its settings, and the factory values
        // can only be applied once they are registered.
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(log_register_settings(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        log_reset_destination_for_tests();
        resources_shutdown();
        log_settings_shutdown();
        if (!file.empty()) {
            unlink(file.c_str());
        }
    }
    // Kept in the fixture so that TearDown removes the file even when a failed ASSERT leaves the
    // test early. Empty means there is nothing to remove.
    std::string file;
};

} // namespace

TEST_F(LogTest, ClosedSlotIsTheNextOneGivenOut)
{
    log_t a = log_open("A");
    log_t b = log_open("B");
    log_t c = log_open("C");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(log_close(b), 0);
    EXPECT_EQ(log_close(b), -1);
    log_t d = log_open("D");
    // The number B gave up is handed out again before the range grows.
    EXPECT_EQ(d, b);
    // With no gap left, the new log is numbered after C.
    EXPECT_EQ(log_open("E"), c + 1);
    log_close(a);
    log_close(c);
    log_close(d);
    log_close(c + 1);
}

TEST_F(LogTest, EntriesWithoutADestinationGoLineByLineToStandardOutput)
{
    log_t vdrive = log_open("VDrive");
    log_t sound = log_open("Sound");
    log_t unnamed = log_open("");
    log_t closed = log_open("Gone");
    // Closed after the last open, so no later log takes over its number and the "closed slot" row
    // really meets a closed one.
    log_close(closed);
    // On standard output the prefix goes on lines that have text: "a\n\nb" gives a prefixed line,
    // a bare empty line and another prefixed line. Entries that are dropped return -1 and print
    // nothing.
    struct {
        const char *name;
        log_t log;
        Level level;
        const char *text;
        int result;
        const char *out;
    } cases[] = {
        {"named message", vdrive, MESSAGE, "ready", 0, "VDrive: ready\n"},
        {"each line carries the name", vdrive, MESSAGE, "a\nb", 0, "VDrive: a\nVDrive: b\n"},
        {"final newline gives an empty line", vdrive, MESSAGE, "a\n", 0, "VDrive: a\n\n"},
        {"empty line between", vdrive, MESSAGE, "a\n\nb", 0, "VDrive: a\n\nVDrive: b\n"},
        {"warning level text", sound, WARNING, "late", 0, "Sound: Warning - late\n"},
        {"error level text", sound, ERROR, "gone", 0, "Sound: Error - gone\n"},
        {"default log shows no level", LOG_DEFAULT, ERROR, "plain", 0, "plain\n"},
        {"empty name, no prefix", unnamed, WARNING, "bare", 0, "bare\n"},
        {"discarding log", LOG_ERR, ERROR, "lost", -1, ""},
        {"closed slot", closed, MESSAGE, "lost", -1, ""},
        {"slot never opened", 100000, MESSAGE, "lost", -1, ""},
        {"negative number", -7, MESSAGE, "lost", -1, ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        int r = write_entry(c.log, c.level, c.text);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    log_close(vdrive);
    log_close(sound);
    log_close(unnamed);
}

TEST_F(LogTest, FileDestinationTakesWholeEntriesAndAFailedOpenFallsBack)
{
    file = std::string(testing::TempDir()) + "/telk_log_dest.txt";
    log_t vdrive = log_open("VDrive");

    // Before log_init the name only waits for its use.
    ASSERT_EQ(resources_set_string("LogFileName", file.c_str()), 0);
    // Clears what an earlier run may have left, so the access check below shows that the early
    // entry created no file.
    unlink(file.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_message(vdrive, "early"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VDrive: early\n");
    EXPECT_NE(access(file.c_str(), F_OK), 0);

    ASSERT_EQ(log_init(), 0);
    // In the file an entry stays whole: name and level appear once, and the second line "b" has no
    // prefix, unlike on standard output.
    EXPECT_EQ(log_warning(vdrive, "a\nb"), 0);
    EXPECT_EQ(log_error(LOG_DEFAULT, "%d", 42), 0);
    EXPECT_EQ(log_message(LOG_ERR, "lost"), -1);
    // Unbuffered: the file holds every entry at once.
    EXPECT_EQ(read_file(file), "VDrive: Warning - a\nb\n42\n");

    // A destination that cannot be opened leaves entries on standard output.
    ASSERT_EQ(resources_set_string("LogFileName", "/nonexistent-dir/telk.log"), 0);
    // The new name is taken up only by this second log_init, which reports the failed open.
    EXPECT_EQ(log_init(), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_message(vdrive, "after"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VDrive: after\n");
    log_close(vdrive);
}
