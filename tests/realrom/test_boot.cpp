// The tier's own footing: the machine boots to BASIC's prompt on the real
// ROMs, text typed through -keybuf reaches BASIC, and screen and colour
// RAM read back as the real screen editor leaves them.
#include "realrom/realrom.h"

namespace {

TEST(RealRomBoot, PromptAndTypedCommand)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {"-keybuf", "PRINT 6*7\\0d"}};
    run.steps = {realrom::wait_text(" 42", 10), realrom::wait_prompt(5)};
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(r.screen.line(1), "    **** COMMODORE 64 BASIC V2 ****     ") << r;
    EXPECT_EQ(r.screen.line(3), " 64K RAM SYSTEM  38911 BASIC BYTES FREE ") << r;
    EXPECT_EQ(r.screen.row_of("READY."), 5) << r;
    EXPECT_EQ(r.screen.row_of("PRINT 6*7"), 6) << r;
    EXPECT_EQ(r.screen.row_of(" 42"), 7) << r;
    // The editor writes text in light blue.
    EXPECT_EQ(r.screen.colour_at(7, 1), 14);
    // Emulated time, not host time: the prompt comes within a few seconds.
    EXPECT_LT(r.seconds(), 8.0);
}

TEST(RealRomBoot, BoundPassedIsReported)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {}};
    run.steps = {realrom::wait_text("NOT ON THIS SCREEN", 4)};
    const realrom::result_t r = realrom::run(run);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failed_step, 0);
    EXPECT_NE(r.failure.find("NOT ON THIS SCREEN"), std::string::npos) << r;
    EXPECT_TRUE(r.screen.has("READY.")) << r;
}

} // namespace
