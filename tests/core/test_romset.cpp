// ROM-set settings: factory values, refusals, and no side effects.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"

namespace {

class Romset : public testing::Test {
protected:
    void SetUp() override
    {
        log_reset_destination_for_tests();
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(romset_register_settings(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        resources_shutdown();
        romset_settings_shutdown();
    }
};

std::string text(const char *name)
{
    const char *s = nullptr;
    EXPECT_EQ(resources_get_string(name, &s), 0) << name;
    return s ? s : "(null)";
}

} // namespace

TEST_F(Romset, FactoryValues)
{
    int v = -1;
    EXPECT_EQ(resources_get_int("RomsetSourceFile", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(text("RomsetArchiveName"), "default");
    EXPECT_EQ(text("RomsetArchiveActive"), "");
    EXPECT_EQ(text("RomsetFileName"), "default");
}

TEST_F(Romset, SourceFileTakesOnlyZeroAndOne)
{
    struct {
        int value;
        int result;
        int after;
    } cases[] = {{0, 0, 0}, {2, -1, 0}, {1, 0, 1}, {-1, -1, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(resources_set_int("RomsetSourceFile", c.value), c.result) << c.value;
        int v = -1;
        resources_get_int("RomsetSourceFile", &v);
        EXPECT_EQ(v, c.after) << c.value;
    }
}

TEST_F(Romset, ActivatingAnArchiveEntryChangesNothingElse)
{
    ASSERT_EQ(resources_set_string("RomsetArchiveName", "mine"), 0);
    ASSERT_EQ(resources_set_string("RomsetArchiveActive", "somename"), 0);
    EXPECT_EQ(text("RomsetArchiveActive"), "somename");
    EXPECT_EQ(text("RomsetArchiveName"), "mine");
    EXPECT_EQ(text("RomsetFileName"), "default");
    int v = -1;
    resources_get_int("RomsetSourceFile", &v);
    EXPECT_EQ(v, 1);
}
