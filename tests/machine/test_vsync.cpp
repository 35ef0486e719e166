// Frame pacing with an injected host clock and sleep: keeping up, fixed
// refresh rates, warp, other speeds, a late frame, a clock that jumps, the
// speed figures, and the stop requests polled once per frame.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "core/resources.h"
#include "frontend/ui.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "machine_env.h"
#include "platform/platform.h"

namespace {

constexpr double pal_rate = 985248.0 / 19656.0;
constexpr uint32_t pal_cycles_per_frame = 19656;

uint32_t host_now;
std::vector<uint32_t> sleeps;
int hook_calls;

uint32_t fake_ticks(void)
{
    return host_now;
}

void fake_sleep(uint32_t us)
{
    sleeps.push_back(us);
    host_now += us;
}

void count_hook(void)
{
    hook_calls++;
}

class VsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_guard = maincpu_clk_guard;
        maincpu_clk_guard = nullptr;
        static const vsync_host_t host = {fake_ticks, fake_sleep};
        vsync_set_host_for_tests(&host);
        host_now = 1000000;
        sleeps.clear();
        hook_calls = 0;
        maincpu_clk = 0;
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(vsync_resources_init(), 0);
        set("Speed", 100);
        set("RefreshRate", 0);
        set("WarpMode", 0);
        vsync_init(count_hook);
        vsync_set_machine_parameter(pal_rate, 985248);
    }
    void TearDown() override
    {
        vsync_set_host_for_tests(nullptr);
        maincpu_clk_guard = saved_guard;
        resources_shutdown();
    }
    static void set(const char *name, int value) { ASSERT_EQ(resources_set_int(name, value), 0) << name; }

    // One emulated frame that took the host work_us; the skip decision.
    int frame(uint32_t work_us)
    {
        host_now += work_us;
        maincpu_clk += pal_cycles_per_frame;
        last_skip = vsync_end_of_frame(nullptr, last_skip);
        return last_skip;
    }
    std::vector<int> frames(int n, uint32_t work_us)
    {
        std::vector<int> r;
        for (int i = 0; i < n; i++) {
            r.push_back(frame(work_us));
        }
        return r;
    }

    clkguard_t *saved_guard = nullptr;
    int last_skip = 0;
};

TEST_F(VsyncTest, HostThatKeepsUpDrawsEveryFrameAndSleepsTheRest)
{
    EXPECT_EQ(vsync_frame_ticks(), 19950);
    std::vector<int> skips = frames(150, 5000);
    EXPECT_EQ(skips, std::vector<int>(150, 0));
    EXPECT_EQ(hook_calls, 150);
    // The first frame takes the references; every later one sleeps out
    // its period.
    ASSERT_EQ(sleeps.size(), 149u);
    for (uint32_t s : sleeps) {
        EXPECT_EQ(s, 19950u - 5000u);
    }
    // Published every two seconds: full speed at the PAL frame rate (the
    // figures count the frame being finished against the time up to the
    // previous one, so they read a little high).
    float percent = 0;
    float rate = 0;
    int warp = -1;
    ui_get_displayed_speed(&percent, &rate, &warp);
    EXPECT_GE(percent, 99.0);
    EXPECT_LE(percent, 103.0);
    EXPECT_GE(rate, 49.5);
    EXPECT_LE(rate, 51.5);
    EXPECT_EQ(warp, 0);
}

TEST_F(VsyncTest, FixedRefreshRatesIgnoreTheHostSpeed)
{
    struct {
        int refresh;
        uint32_t work_us;
        std::vector<int> pattern;
    } cases[] = {
        {3, 1000, {1, 1, 0, 1, 1, 0, 1, 1, 0}},
        {3, 25000, {1, 1, 0, 1, 1, 0, 1, 1, 0}},   // lagging: still one in three
        {1, 40000, {0, 0, 0, 0, 0, 0, 0, 0, 0}},   // lagging: never skipped
        {2, 1000, {1, 0, 1, 0, 1, 0, 1, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refresh);
        set("RefreshRate", c.refresh);
        vsync_restart_speed_measurement();
        last_skip = 0;
        frame(1000);   // takes the references
        // Continue the pattern from a drawn frame.
        while (last_skip != 0) {
            frame(1000);
        }
        EXPECT_EQ(frames(9, c.work_us), c.pattern);
    }
    EXPECT_LT(resources_set_int("RefreshRate", -1), 0);
}

TEST_F(VsyncTest, AutomaticSkippingFollowsTheLag)
{
    frames(5, 1000);
    // A frame far behind (but under a second) skips the next one.
    EXPECT_EQ(frame(200000), 1);
    // Without a frame period (Speed 0) frames are drawn as often as a
    // display shows them: one in every 1/60 s of host time.
    set("Speed", 0);
    frame(1000);
    while (last_skip != 0) {
        frame(1000);
    }
    sleeps.clear();
    std::vector<int> expected(16, 1);
    expected.push_back(0);
    EXPECT_EQ(frames(17, 1000), expected);
    EXPECT_EQ(frames(17, 1000), expected);
    EXPECT_TRUE(sleeps.empty());
}

// In warp mode a frame is drawn once 1/60 s of host time has passed since
// the last drawn one, however many frames the emulation makes meanwhile;
// a host slower than that draws every frame.
TEST_F(VsyncTest, WarpNeverSleepsAndDrawsAsOftenAsADisplayShows)
{
    set("WarpMode", 1);
    testing::internal::CaptureStdout();
    frame(100);
    while (last_skip != 0) {
        frame(100);
    }
    sleeps.clear();
    // Frames of 100 us: 166 skipped (16,600 us), the 167th drawn.
    std::vector<int> expected(166, 1);
    expected.push_back(0);
    EXPECT_EQ(frames(167, 100), expected);
    EXPECT_EQ(frames(167, 100), expected);
    EXPECT_EQ(frames(5, 20000), std::vector<int>(5, 0));
    EXPECT_TRUE(sleeps.empty());
    // A slow host in warp mode gets no warning.
    frames(3, 1500000);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("too slow"), std::string::npos) << out;
}

TEST_F(VsyncTest, SpeedTwoHundredHalvesThePeriod)
{
    set("Speed", 200);
    EXPECT_EQ(vsync_frame_ticks(), 9975);
    frames(20, 2000);
    ASSERT_EQ(sleeps.size(), 19u);
    for (uint32_t s : sleeps) {
        EXPECT_EQ(s, 9975u - 2000u);
    }
}

TEST_F(VsyncTest, LateFrameWarnsOnceAndPacingStartsFromIt)
{
    frames(10, 5000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(frame(1500000), 1);
    uint32_t late_stamp = host_now;
    sleeps.clear();
    frames(20, 5000);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string warning = "Your machine is too slow for current settings!";
    size_t first = out.find(warning);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
    // The lost time is given up: the next frame ends one period after the
    // late frame's time stamp.
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(late_stamp + 5000 + sleeps[0], late_stamp + 19950);

    // With Speed 0 nothing is too slow.
    set("Speed", 0);
    testing::internal::CaptureStdout();
    frames(3, 1500000);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("too slow"), std::string::npos) << out;
}

TEST_F(VsyncTest, PausesKeepRealTimeAndALongOneIsNotCaughtUp)
{
    frames(10, 5000);
    sleeps.clear();
    // A pause (the monitor entered and left) in every frame: each frame
    // still sleeps out its period.
    for (int i = 0; i < 50; i++) {
        vsync_restart_speed_measurement();
        vsync_restart_speed_measurement();
        frame(5000);
    }
    ASSERT_EQ(sleeps.size(), 50u);
    for (uint32_t s : sleeps) {
        EXPECT_EQ(s, 19950u - 5000u);
    }
    // Ten seconds in a pause are given up: no frame runs unslept to catch
    // them up, and nothing is too slow.
    sleeps.clear();
    vsync_restart_speed_measurement();
    host_now += 10u * 1000000u;
    vsync_restart_speed_measurement();
    testing::internal::CaptureStdout();
    frames(6, 5000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("too slow"), std::string::npos) << out;
    ASSERT_EQ(sleeps.size(), 5u);
    for (uint32_t s : sleeps) {
        EXPECT_EQ(s, 19950u - 5000u);
    }
}

TEST_F(VsyncTest, ClockJumpDoesNotFreezeTheEmulation)
{
    frames(10, 5000);
    sleeps.clear();
    // The host clock goes back ten minutes: one sleep of at most two
    // periods, then pacing goes on as before.
    host_now -= 600u * 1000000u;
    frame(5000);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_LE(sleeps[0], 2u * 19950u);
    sleeps.clear();
    frames(5, 5000);
    ASSERT_EQ(sleeps.size(), 5u);
    for (size_t i = 1; i < sleeps.size(); i++) {
        EXPECT_EQ(sleeps[i], 19950u - 5000u);
    }
}

TEST(VsyncStop, StopRequestsArePolledAtTheFrame)
{
    static const vsync_host_t host = {fake_ticks, fake_sleep};
    // A stop signal ends the program with status -1 from the frame, a
    // closed window with status 0; either leaves through exit, so the
    // exit handler's shutdown runs.
    int signalled = machine_env::child_exit_status([] {
        vsync_set_host_for_tests(&host);
        archdep_signals_init(0);
        raise(SIGTERM);
        vsync_end_of_frame(nullptr, 0);
        _exit(3);
    });
    EXPECT_EQ(signalled, 255);
    int closed = machine_env::child_exit_status([] {
        vsync_set_host_for_tests(&host);
        platform_request_quit();
        vsync_end_of_frame(nullptr, 0);
        _exit(3);
    });
    EXPECT_EQ(closed, 0);
}

} // namespace
