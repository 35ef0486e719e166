// Host files of the file-system drive: names from the emulated machine stay
// inside their directory; reading, writing, seeking, renaming, removing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/rawfile.h"
#include "support/temp_dir.h"

namespace {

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
            for (unsigned int cmd = 0; cmd < 4; cmd++) {
                EXPECT_EQ(rawfile_open(c.name, dir.c_str(), cmd), nullptr);
            }
            EXPECT_EQ(rawfile_remove(c.name, dir.c_str()), 1u);
            EXPECT_EQ(rawfile_rename("inside", c.name, dir.c_str()), 1u);
            EXPECT_EQ(rawfile_rename(c.name, "x", dir.c_str()), 1u);
        }
    }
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
    EXPECT_EQ(rawfile_read(info, buf, 5), 5u);
    EXPECT_EQ(std::string(buf), "HELLO");
    EXPECT_EQ(rawfile_bytes_left(info), 6u);
    EXPECT_EQ(rawfile_bytes_left(info), 6u);  // asking does not move
    EXPECT_EQ(rawfile_seek(info, 6), 0);
    EXPECT_EQ(rawfile_read(info, buf, 16), 5u);
    EXPECT_EQ(std::string(buf, 5), "WORLD");
    EXPECT_EQ(rawfile_bytes_left(info), 0u);
    EXPECT_EQ(rawfile_seek(info, -1), -1);
    EXPECT_EQ(rawfile_ferror(info), 0u);
    rawfile_close(info);
    rawfile_close(nullptr);

    EXPECT_EQ(rawfile_open("missing", dir.c_str(), RAWFILE_READ), nullptr);
    EXPECT_EQ(rawfile_open("inside", dir.c_str(), 4), nullptr);
}

TEST_F(RawfileTest, WriteModes)
{
    struct {
        unsigned int command;
        const char *expected;
    } cases[] = {
        {RAWFILE_WRITE, "ab"},
        {RAWFILE_READ_WRITE, "ab"},
        {RAWFILE_APPEND, "HELLO WORLDab"},
    };
    for (const auto &c : cases) {
        put(dir + "/x", "HELLO WORLD");
        rawfile_info_t *info = rawfile_open("x", dir.c_str(), c.command);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(rawfile_write(info, "ab", 2), 2u);
        rawfile_close(info);
        FILE *f = fopen((dir + "/x").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[32] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        EXPECT_EQ(std::string(buf, n), c.expected) << c.command;
    }
}

TEST_F(RawfileTest, RenameAndRemove)
{
    EXPECT_EQ(rawfile_rename("inside", "renamed", dir.c_str()), 0u);
    EXPECT_TRUE(exists(dir + "/renamed"));
    EXPECT_EQ(rawfile_rename("inside", "again", dir.c_str()), 1u);
    EXPECT_EQ(rawfile_remove("renamed", dir.c_str()), 4u);
    EXPECT_FALSE(exists(dir + "/renamed"));
    EXPECT_EQ(rawfile_remove("renamed", dir.c_str()), 1u);
}

} // namespace
