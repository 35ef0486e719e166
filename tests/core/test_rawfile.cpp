// Host files of the file-system drive: names from the emulated machine stay
// inside their directory; reading, writing, seeking, renaming, removing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/rawfile.h"
#include "support/temp_dir.h"

namespace {

// Runs the host-file layer against a real tree: a drive directory with one file in it and another
// file one level above, out of reach for the emulated names. A test passes a name and the
// directory, works through the returned handle and gives it back with rawfile_close, which is also
// the moment a replacement takes effect. Results on disk are checked with plain host calls, so the
// layer is not used to confirm itself. SetUp builds the tree anew, so a test may rename, replace
// or delete freely.
class RawfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        top = tmp.path();
        dir = top + "/drive";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        put(top + "/outside", "SECRET");
        put(dir + "/inside", "HELLO WORLD");
    }
    // ASSERT_NE returns from the enclosing function, which therefore has to be void. Mode "wb"
    // also resets a file that already exists.
    static void put(const std::string &p, const char *text)
    {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    static bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }
    test_support::temp_dir tmp{"raw"};
    std::string top, dir;
};

TEST_F(RawfileTest, NamesStayInsideTheDirectory)
{
    // Only the whole names "." and ".." are refused, so "..x" and "x.." pass. A slash refuses a
    // name wherever it stands, even at the end as in "sub/".
    struct {
        const char *name;
        int safe;
    } cases[] = {
        {"inside", 1}, {"with space", 1}, {"..x", 1}, {"x..", 1}, {".hidden", 1},
        {"../outside", 0}, {"..", 0}, {".", 0}, {"/etc/passwd", 0}, {"a/b", 0}, {"", 0}, {"sub/", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawfile_name_is_safe(c.name), c.safe);
        if (!c.safe) {
            // The refusal must not depend on the command, so several are tried with the same name.
            for (unsigned int cmd = 0; cmd < 4; cmd++) {
                EXPECT_EQ(rawfile_open(c.name, dir.c_str(), cmd), nullptr);
            }
            EXPECT_EQ(rawfile_remove(c.name, dir.c_str()), 1u);
            // A name is checked on both sides of a rename: here as the target, on the next line as
            // the source.
            EXPECT_EQ(rawfile_rename("inside", c.name, dir.c_str()), 1u);
            EXPECT_EQ(rawfile_rename(c.name, "x", dir.c_str()), 1u);
        }
    }
    // Return codes alone would not show a side effect, so the disk is looked at too.
    EXPECT_TRUE(exists(top + "/outside"));
    EXPECT_TRUE(exists(dir + "/inside"));
    EXPECT_FALSE(exists(top + "/moved"));
    EXPECT_EQ(rawfile_rename("inside", "../moved", dir.c_str()), 1u);
    EXPECT_FALSE(exists(top + "/moved"));
}

TEST_F(RawfileTest, ReadSeekAndBytesLeft)
{
    rawfile_info_t *info = rawfile_open("inside", dir.c_str(), RAWFILE_READ);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "inside");
    EXPECT_EQ(std::string(info->path), dir);
    EXPECT_EQ(rawfile_bytes_left(info), 11u);
    char buf[16] = {};
    // The buffer starts zeroed, so the five bytes read are followed by a terminator. Of the 11
    // bytes, 6 are then left.
    EXPECT_EQ(rawfile_read(info, buf, 5), 5u);
    EXPECT_EQ(std::string(buf), "HELLO");
    EXPECT_EQ(rawfile_bytes_left(info), 6u);
    EXPECT_EQ(rawfile_bytes_left(info), 6u);  // asking does not move
    EXPECT_EQ(rawfile_seek(info, 6), 0);
    // Asking for 16 bytes at position 6 gives the 5 that remain: a short count marks the end and
    // is not an error.
    EXPECT_EQ(rawfile_read(info, buf, 16), 5u);
    EXPECT_EQ(std::string(buf, 5), "WORLD");
    EXPECT_EQ(rawfile_bytes_left(info), 0u);
    EXPECT_EQ(rawfile_seek(info, -1), -1);
    // The refused seek leaves the stream's error flag clear.
    EXPECT_EQ(rawfile_ferror(info), 0u);
    rawfile_close(info);
    rawfile_close(nullptr);

    EXPECT_EQ(rawfile_open("missing", dir.c_str(), RAWFILE_READ), nullptr);
    // The file exists; it is the unknown command that makes the open fail.
    EXPECT_EQ(rawfile_open("inside", dir.c_str(), 5), nullptr);
}

TEST_F(RawfileTest, WriteModes)
{
    // A new file never takes an existing name; a replacement appears at close.
    struct {
        unsigned int command;
        bool opens;
        // The text of x after a flushed write, with the handle still open. Read-write overwrites
        // from the start, so "ab" turns HELLO into abLLO; append adds at the end; a replacement
        // still shows the old text.
        const char *before_close;
        const char *after_close;
    } cases[] = {
        {RAWFILE_WRITE, false, "HELLO WORLD", "HELLO WORLD"},
        {RAWFILE_READ_WRITE, true, "abLLO WORLD", "abLLO WORLD"},
        {RAWFILE_APPEND, true, "HELLO WORLDab", "HELLO WORLDab"},
        {RAWFILE_REPLACE, true, "HELLO WORLD", "ab"},
    };
    // Reads through a stream of its own, so it sees only what has reached the host file. A missing
    // file gives an empty string.
    auto contents = [this]() {
        FILE *f = fopen((dir + "/x").c_str(), "rb");
        char buf[32] = {};
        size_t n = f != nullptr ? fread(buf, 1, sizeof buf - 1, f) : 0;
        if (f != nullptr) {
            fclose(f);
        }
        return std::string(buf, n);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        put(dir + "/x", "HELLO WORLD");
        // Set explicitly so that the mode check below can tell whether a replacement keeps the
        // permissions of the file it replaces.
        chmod((dir + "/x").c_str(), 0640);
        rawfile_info_t *info = rawfile_open("x", dir.c_str(), c.command);
        ASSERT_EQ(info != nullptr, c.opens);
        if (info != nullptr) {
            EXPECT_EQ(rawfile_write(info, "ab", 2), 2u);
            // Unflushed, the two bytes could still sit in the stdio buffer and the check before
            // closing would prove nothing.
            fflush(info->fd);
            EXPECT_EQ(contents(), c.before_close);
            EXPECT_EQ(rawfile_close(info), 0);
        }
        EXPECT_EQ(contents(), c.after_close);
        struct stat st;
        ASSERT_EQ(stat((dir + "/x").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    // A new name is created; nothing of a replacement is left behind.
    rawfile_info_t *info = rawfile_open("new", dir.c_str(), RAWFILE_WRITE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(rawfile_close(info), 0);
    EXPECT_TRUE(exists(dir + "/new"));
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before the comparison. A leftover
    // working file would show up as a fourth name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inside", "new", "x"}));
    // A name as long as the host allows can be replaced too.
    const std::string longest(255, 'L');
    put(dir + "/" + longest, "OLD");
    info = rawfile_open(longest.c_str(), dir.c_str(), RAWFILE_REPLACE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(rawfile_close(info), 0);
    EXPECT_TRUE(exists(dir + "/" + longest));
}

TEST_F(RawfileTest, ReplacementThatFailsKeepsTheOldFile)
{
    rawfile_info_t *info = rawfile_open("inside", dir.c_str(), RAWFILE_REPLACE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(rawfile_write(info, "NEW", 3), 3u);
    // A read on the write-only stream sets its error flag, as a failed write would.
    char c;
    EXPECT_EQ(fread(&c, 1, 1, info->fd), 0u);
    // The close notices the error flag, returns -1 and gives up the replacement.
    EXPECT_EQ(rawfile_close(info), -1);
    FILE *f = fopen((dir + "/inside").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "HELLO WORLD");
    // One entry means the abandoned replacement left no file next to the old one.
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(RawfileTest, RenameAndRemove)
{
    EXPECT_EQ(rawfile_rename("inside", "renamed", dir.c_str()), 0u);
    EXPECT_TRUE(exists(dir + "/renamed"));
    // The source has already moved away; a missing source gives 1, the same code as a refused
    // name.
    EXPECT_EQ(rawfile_rename("inside", "again", dir.c_str()), 1u);
    put(dir + "/other", "O");
    // An existing target has its own code, 2, and both files stay.
    EXPECT_EQ(rawfile_rename("renamed", "other", dir.c_str()), 2u);  // never replaced
    EXPECT_TRUE(exists(dir + "/renamed"));
    // A successful remove returns 4, not 0; a name that is gone gives 1.
    EXPECT_EQ(rawfile_remove("renamed", dir.c_str()), 4u);
    EXPECT_FALSE(exists(dir + "/renamed"));
    EXPECT_EQ(rawfile_remove("renamed", dir.c_str()), 1u);
}

} // namespace
