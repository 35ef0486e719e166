// Files the user names: the safe open refuses FIFOs, devices and
// directories at once with a message naming the file, and hands back a
// blocking stream; the bounded line reader splits or skips long lines and
// stops at the file's size limit, also on a file without end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ioutil.h"
#include "core/log.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_reset_destination_for_tests();
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
    }
    test_support::temp_dir tmp{"ioutil"};
    fs::path dir;
};

TEST_F(UserFileTest, OnlyARegularFileIsOpenedAndTheRefusalNamesTheFile)
{
    for (const special_file_t &s : special_files_make(dir.string())) {
        SCOPED_TRACE(s.kind);
        for (const char *mode : {"rb", "r+"}) {
            blocking_watchdog watchdog(s.kind, 5);
            testing::internal::CaptureStdout();
            errno = 0;
            FILE *f = ioutil_open_user_file(s.path.c_str(), mode);
            std::string log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(f, nullptr) << mode;
            if (f != nullptr) {
                fclose(f);
            }
            EXPECT_EQ(errno, std::string(s.kind) == "directory" ? EISDIR : EINVAL) << mode;
            EXPECT_EQ(log, "`" + s.path + "' is not a regular file.\n") << mode;
        }
    }
}

TEST_F(UserFileTest, RegularFileOpensBlockingAndOtherFailuresStayQuiet)
{
    const fs::path file = dir / "plain";
    std::ofstream(file) << "text\n";
    testing::internal::CaptureStdout();
    FILE *f = ioutil_open_user_file(file.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    // The non-blocking open must not leak into the reads of the stream.
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_ACCMODE, O_RDWR);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 4, f), 4u);
    EXPECT_STREQ(buf, "text");
    fclose(f);

    // A missing file is the caller's to report; a mode that could create or
    // truncate is not this helper's.
    errno = 0;
    EXPECT_EQ(ioutil_open_user_file((dir / "none").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ioutil_open_user_file(file.c_str(), "w"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fs::file_size(file), 5u);
}

// Reads text with the given buffer size, split flag and limit; gives each
// result, and each line in lines_out.
std::vector<int> read_all(const std::string &text, size_t size, int split, unsigned long limit,
                                  std::vector<std::string> &lines_out, std::string *log = nullptr)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, "mem.txt", limit);
    std::vector<int> steps;
    std::vector<char> buf(size);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; i++) {
        size_t len = 0;
        int r = ioutil_lines_read(&lines, buf.data(), size, split, &len);
        lines_out.emplace_back(buf.data(), len);
        steps.push_back(r);
        if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
            // A finished reader stays finished.
            EXPECT_EQ(ioutil_lines_read(&lines, buf.data(), size, split, &len), r);
            break;
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    if (log != nullptr) {
        *log = out;
    }
    fclose(f);
    return steps;
}

TEST(LineReader, LinesLongLinesAndTheSizeLimit)
{
    constexpr int OK = IOUTIL_LINE_OK, LONG = IOUTIL_LINE_TOO_LONG, END = IOUTIL_LINE_END,
                  OVER = IOUTIL_LINE_OVER_LIMIT;
    struct {
        const char *name;
        std::string text;
        size_t size;
        int split;
        unsigned long limit;
        std::vector<int> results;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain lines, CR and blanks kept, no end at the last", "a \r\n\nbc", 8, 0, 100,
         {OK, OK, OK, END}, {"a \r", "", "bc", ""}},
        {"long line skipped", "abcdefgh\nxy\n", 5, 0, 100, {LONG, OK, END}, {"abcd", "xy", ""}},
        {"long line split", "abcdefgh\nxy\n", 5, 1, 100, {OK, OK, OK, END}, {"abcd", "efgh", "xy", ""}},
        {"line exactly filling the buffer", "abcd\nx", 5, 1, 100, {OK, OK, END}, {"abcd", "x", ""}},
        {"file exactly at the limit", "ab\ncd\n", 8, 0, 6, {OK, OK, END}, {"ab", "cd", ""}},
        {"one byte over the limit", "ab\ncd\ne", 8, 0, 6, {OK, OK, OVER}, {"ab", "cd", ""}},
        {"over the limit inside a line", "ab\ncdefgh\n", 8, 0, 6, {OK, OVER}, {"ab", "cde"}},
        {"NUL bytes stay in the line", std::string("a\0b\n", 4), 8, 0, 100, {OK, END}, {std::string("a\0b", 3), ""}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        std::string log;
        EXPECT_EQ(read_all(c.text, c.size, c.split, c.limit, lines, &log), c.results);
        EXPECT_EQ(lines, c.lines);
        const bool over = !c.results.empty() && c.results.back() == OVER;
        EXPECT_EQ(log, over ? "`mem.txt' is larger than " + std::to_string(c.limit) + " bytes; the rest is not read.\n"
                            : std::string());
    }
}

TEST(LineReader, EndlessFileStopsAtTheLimit)
{
    // /dev/zero has no line end and no end: only the limit ends the read.
    blocking_watchdog watchdog("reading /dev/zero", 10);
    FILE *f = fopen("/dev/zero", "rb");
    ASSERT_NE(f, nullptr);
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, "/dev/zero", 1ul << 20);
    std::string line;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ioutil_lines_read_string(&lines, line, 4096), IOUTIL_LINE_OVER_LIMIT);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line.size(), 4096u);
    EXPECT_EQ(lines.consumed, (1ul << 20) + 1);
    EXPECT_EQ(log, "`/dev/zero' is larger than 1048576 bytes; the rest is not read.\n");
    fclose(f);
}

} // namespace
