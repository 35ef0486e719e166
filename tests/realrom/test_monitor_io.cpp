// The monitor on the real KERNAL: stopped at its interrupt entry, the I/O
// view and the memory display show CIA1's report without taking it (the
// KERNAL's handler then acknowledges it and BASIC comes up); with "sidefx"
// on the first display takes it.
#include <string>
#include <vector>

#include "realrom/realrom.h"

namespace {

// The bytes of $DC0D that the memory displays in the log showed, in order.
std::vector<std::string> icr_shown(const std::string &log)
{
    std::vector<std::string> bytes;
    const std::string head = ">C:dc0d ";
    for (size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) {
        bytes.push_back(log.substr(p + head.size(), 2));
    }
    return bytes;
}

} // namespace

TEST(RealRomMonitor, InterruptStopShowsTheCiaReportWithoutTakingIt)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    const std::string console = "m dc0d dc0d\nio\nm dc0d dc0d\nsfx on\nm dc0d dc0d\nm dc0d dc0d\ndel\nx\n";
    wd.put("console.txt", std::vector<uint8_t>(console.begin(), console.end()));
    // $FF48: the KERNAL's IRQ entry; the first interrupt is the timer's.
    realrom::run_t run{wd.path(), {"-initbreak", "0xff48"}};
    run.input = wd / "console.txt";
    run.steps = {realrom::wait_prompt(10)};
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("#1 (Break) .C:ff48   48         PHA")) << r;
    EXPECT_EQ(icr_shown(r.log), (std::vector<std::string>{"81", "81", "81", "00"})) << r.log;
    const size_t cia1 = r.log.find("CIA1:\n>C:dc00 ");
    ASSERT_NE(cia1, std::string::npos) << r.log;
    EXPECT_TRUE(r.screen.has("READY.")) << r;
}
