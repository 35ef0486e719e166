// The monitor on a true 1541 running its own DOS: a breakpoint in drive 8's
// space stops the drive's CPU in the DOS's idle loop; the session shows the
// drive's registers, its RAM and ROM and its VIAs, resets it with "reset 8",
// and the computer comes up to BASIC after it.
#include <string>
#include <vector>

#include "realrom/realrom.h"

TEST(RealRomMonitor, ABreakpointInDrive8StopsTheDrivesDos)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    const std::string commands = "break 8:ebff\n";
    wd.put("commands.txt", std::vector<uint8_t>(commands.begin(), commands.end()));
    const std::string console = "r 8:\nm 8:fffc fffd\ndevice 8:\nio\nreset 8\ndel\nx\n";
    wd.put("console.txt", std::vector<uint8_t>(console.begin(), console.end()));
    realrom::run_t run{wd.path(), {"-moncommands", (wd / "commands.txt").string()}};
    run.defaults = {"-warp", "+sound", "-speed", "0"};
    run.input = wd / "console.txt";
    run.steps = {realrom::wait_prompt(30)};
    run.seconds = 60;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("#1 (Break) .8:ebff ")) << r.log;
    // The drive's PC, then its reset vector in the DOS ROM ($EAA0).
    EXPECT_TRUE(r.log_has(".;ebff ")) << r.log;
    EXPECT_TRUE(r.log_has(">8:fffc a0 ea")) << r.log;
    EXPECT_TRUE(r.log_has("VIA1:\n>8:1800 ")) << r.log;
    EXPECT_TRUE(r.log_has("VIA2:\n>8:1c00 ")) << r.log;
    // "reset 8" resets the drive once more, in the session.
    const size_t stop = r.log.find("(Break) .8:ebff");
    ASSERT_NE(stop, std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Drive 8: RESET.", stop), std::string::npos) << r.log;
    EXPECT_TRUE(r.screen.has("READY.")) << r;
}
