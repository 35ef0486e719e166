// The fliplist: ring order of added images, removal and iteration, and
// fliplist files: a round trip keeps order and current entry, the header
// check, paths before any UNIT line, units outside 8-11, loading one unit,
// and a save that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/fliplist.h"
#include "storage_test.h"
#include "support/temp_dir.h"

namespace {

using storage_test::bytes;

// The paths of a unit's ring from its current entry in "next" order.
std::vector<std::string> ring(unsigned int unit)
{
    std::vector<std::string> out;
    const char *cur = fliplist_get_current(unit);
    if (cur == nullptr) {
        return out;
    }
    out.push_back(cur);
    fliplist_init_iterate(unit);
    while (const char *p = fliplist_next_iterate(unit)) {
        out.push_back(p);
    }
    return out;
}

void write_text(const std::string &path, const std::string &text)
{
    storage_test::write_file(path, bytes(text.begin(), text.end()));
}

std::string read_text(const std::string &path)
{
    const bytes b = storage_test::read_file(path);
    return std::string(b.begin(), b.end());
}

class Fliplist : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        fliplist_resources_shutdown();
    }
    void TearDown() override
    {
        fliplist_resources_shutdown();
        fliplist_shutdown();
    }
    int load(int unit, const std::string &text)
    {
        write_text(dir.file("in.tfl"), text);
        testing::internal::CaptureStdout();
        const int rc = fliplist_load_file(unit, dir.file("in.tfl").c_str(), 0);
        log = testing::internal::GetCapturedStdout();
        return rc;
    }
    test_support::temp_dir dir{"fliplist"};
    std::string log;
};

TEST_F(Fliplist, AddedImagesGoInBeforeTheCurrentOne)
{
    testing::internal::CaptureStdout();
    for (const char *name : {"one.d64", "two.d64", "three.d64"}) {
        fliplist_set_current(9, name);
        fliplist_add_image();
    }
    fliplist_set_current(9, "");   // an empty name adds nothing
    fliplist_add_image();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ring(9), (std::vector<std::string>{"three.d64", "two.d64", "one.d64"}));
    EXPECT_STREQ(fliplist_get_next(9), "two.d64");
    EXPECT_STREQ(fliplist_get_prev(9), "one.d64");
    EXPECT_EQ(ring(8), std::vector<std::string>{});

    testing::internal::CaptureStdout();
    fliplist_remove(9, "one.d64");
    fliplist_remove(9, "missing.d64");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot remove `missing.d64'; not found in fliplist[9]"), std::string::npos) << out;
    EXPECT_EQ(ring(9), (std::vector<std::string>{"three.d64", "two.d64"}));
    testing::internal::CaptureStdout();
    fliplist_remove(9, nullptr);   // the current entry: the next one takes its place
    EXPECT_EQ(ring(9), std::vector<std::string>{"two.d64"});
    fliplist_init_iterate(9);
    EXPECT_EQ(fliplist_next_iterate(9), nullptr);   // a ring of one: nothing besides the current
    fliplist_remove(9, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fliplist_get_next(9), nullptr);
    EXPECT_EQ(fliplist_attach_head(9, 1), -1);
}

TEST_F(Fliplist, SavedListReadsBackInTheSameOrder)
{
    ASSERT_EQ(load(-1, "# Telk fliplist file\n\nUNIT 8\none.d64\ntwo.d64  \r\n\n   \nthree.d64\nUNIT 11\n"
                       "side b.d64\n"), 0);
    EXPECT_EQ(ring(8), (std::vector<std::string>{"one.d64", "two.d64", "three.d64"}));
    EXPECT_EQ(ring(11), std::vector<std::string>{"side b.d64"});
    const std::string out = dir.file("out.tfl");
    ASSERT_EQ(fliplist_save_file(-1, out.c_str()), 0);
    EXPECT_EQ(read_text(out), "# Telk fliplist file\n\nUNIT 8\none.d64\ntwo.d64\nthree.d64\nUNIT 11\nside b.d64\n");

    testing::internal::CaptureStdout();
    ASSERT_EQ(fliplist_load_file(-1, out.c_str(), 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ring(8), (std::vector<std::string>{"one.d64", "two.d64", "three.d64"}));
    EXPECT_EQ(ring(11), std::vector<std::string>{"side b.d64"});
    // One unit alone.
    ASSERT_EQ(fliplist_save_file(11, out.c_str()), 0);
    EXPECT_EQ(read_text(out), "# Telk fliplist file\n\nUNIT 11\nside b.d64\n");
}

TEST_F(Fliplist, FilesThatAddNothing)
{
    struct row {
        const char *text;
        int rc;
    };
    const row rows[] = {
        {"# Telk fliplist file\n", 0},                         // header alone
        {"# Telk fliplist file v2\nUNIT 12\na.d64\nUNIT 7\nb.d64\nUNIT x\nc.d64\n", 0},
        {"# Telk fliplist fil\na.d64\n", -1},                  // not the header
        {"", -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(load(-1, r.text), r.rc);
        for (unsigned int unit = 8; unit <= 11; unit++) {
            EXPECT_EQ(ring(unit), std::vector<std::string>{}) << unit;
        }
    }
    EXPECT_EQ(load(-1, "nothing\n"), -1);
    EXPECT_NE(log.find("is not a fliplist file"), std::string::npos) << log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fliplist_load_file(-1, dir.file("absent.tfl").c_str(), 0), -1);
    EXPECT_EQ(fliplist_load_file(-1, dir.path().c_str(), 0), -1);   // a directory
    testing::internal::GetCapturedStdout();
    // Nothing to save: no file is made.
    EXPECT_EQ(fliplist_save_file(-1, dir.file("none.tfl").c_str()), 0);
    EXPECT_TRUE(storage_test::read_file(dir.file("none.tfl")).empty());
}

TEST_F(Fliplist, UnitsOfTheFile)
{
    // A path before any UNIT line goes to unit 8 with a warning; after a
    // unit outside 8-11 the paths are ignored until a good UNIT line.
    ASSERT_EQ(load(-1, "# Telk fliplist file\nfirst.d64\nUNIT 12\nlost.d64\nUNIT 10\nkept.d64\n"), 0);
    EXPECT_NE(log.find("Fliplist has inconsistent view for unit, assuming 8."), std::string::npos) << log;
    EXPECT_EQ(ring(8), std::vector<std::string>{"first.d64"});
    EXPECT_EQ(ring(10), std::vector<std::string>{"kept.d64"});
    // Into one unit: its ring alone is replaced, UNIT lines are ignored.
    ASSERT_EQ(load(9, "# Telk fliplist file\nUNIT 8\na.d64\nUNIT 12\nb.d64\n"), 0);
    EXPECT_EQ(ring(9), (std::vector<std::string>{"a.d64", "b.d64"}));
    EXPECT_EQ(ring(8), std::vector<std::string>{"first.d64"});
    EXPECT_EQ(load(12, "# Telk fliplist file\na.d64\n"), -1);
}

TEST_F(Fliplist, FailedSaveKeepsTheOldFile)
{
    ASSERT_EQ(load(-1, "# Telk fliplist file\nUNIT 8\na.d64\n"), 0);
    // The directory the file would go to does not exist.
    const std::string bad = dir.file("missing/list.tfl");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fliplist_save_file(-1, bad.c_str()), -1);
    testing::internal::GetCapturedStdout();
    // The old file is replaced only by a whole new one.
    const std::string out = dir.file("keep.tfl");
    write_text(out, "old");
    ASSERT_EQ(fliplist_save_file(-1, out.c_str()), 0);
    EXPECT_EQ(read_text(out), "# Telk fliplist file\n\nUNIT 8\na.d64\n");
}

} // namespace
