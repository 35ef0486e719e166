// Clock guard: limit check, amount with and without a base, subscriber order.
#include <gtest/gtest.h>

#include <vector>

#include "machine/alarm.h"
#include "machine/clkguard.h"

namespace {

struct Call {
    int id;
    uint32_t sub;
    // Needed to compare whole vectors of calls with EXPECT_EQ.
    bool operator==(const Call &o) const { return id == o.id && sub == o.sub; }
};

// Points to a vector local to the running test. It must be set before a guard that has record() as
// a subscriber overflows.
std::vector<Call> *g_calls;

void record(uint32_t sub, void *data)
{
    // The data pointer is never followed; it carries the subscriber's number as an integer.
    g_calls->push_back({static_cast<int>(reinterpret_cast<intptr_t>(data)), sub});
}

TEST(ClkGuard, RefusesSmallLimits)
{
    uint32_t clk = 0;
    EXPECT_EQ(clkguard_new(&clk, 0x2FFFFC), nullptr);
    clkguard_t *g = clkguard_new(&clk, 0x2FFFFD);
    ASSERT_NE(g, nullptr);
    clkguard_t before = *g;
    // A refused limit returns -1 and leaves the guard's old limit in force. The smallest accepted
    // limit, 0x2FFFFD, is three times 0xFFFFF.
    EXPECT_EQ(clkguard_init(g, &clk, 100), -1);
    EXPECT_EQ(g->clk_max, before.clk_max);
    clkguard_destroy(g);
}

TEST(ClkGuard, AmountPerVideoStandard)
{
    uint32_t clk = 0;
    clkguard_t *g = clkguard_new(&clk, 0xFFF00000u);
    struct {
        uint32_t base;
        uint32_t amount;
        uint32_t clk_after_limit;
    } cases[] = {
        {0, 0xFFE00001u, 0xFFFFFu},                           // no base: limit - 0xFFFFF exactly
        {19656, 4292850744u, 0xFFF00000u - 4292850744u},      // PAL frames
        {17095, 4292862210u, 0xFFF00000u - 4292862210u},      // NTSC frames
        {16768, 4292859520u, 0xFFF00000u - 4292859520u},      // old NTSC frames
    };
    for (const auto &c : cases) {
        clkguard_set_base(g, c.base);
        // With a base, the amount is the largest multiple of it that does not exceed limit -
        // 0xFFFFF. For 19656 that is 218399 frames, or 4292850744 cycles.
        EXPECT_EQ(clkguard_amount_to_subtract(g), c.amount) << c.base;
        // One cycle below the limit nothing may happen; the limit itself already triggers the
        // pull-back.
        clk = 0xFFF00000u - 1;
        EXPECT_EQ(clkguard_check_overflow(g), 0u);
        EXPECT_EQ(clk, 0xFFF00000u - 1);
        clk = 0xFFF00000u;
        EXPECT_EQ(clkguard_check_overflow(g), c.amount);
        EXPECT_EQ(clk, c.clk_after_limit);
        if (c.base != 0) {
            // A whole number of frames keeps the position within the frame.
            EXPECT_EQ(clk % c.base, 0xFFF00000u % c.base);
        }
    }
    // The PAL case in plain numbers: 1048575 cycles are always kept, plus the 19401 left over by
    // rounding down to whole frames.
    EXPECT_EQ(1067976u, 0xFFF00000u - 4292850744u);
    clkguard_destroy(g);
}

TEST(ClkGuard, SubscribersRunNewestFirstWithSameAmount)
{
    std::vector<Call> calls;
    g_calls = &calls;
    uint32_t clk = 0xFFFFFFF0u;
    clkguard_t *g = clkguard_new(&clk, 0xFFF00000u);
    clkguard_add_callback(g, record, reinterpret_cast<void *>(intptr_t{1}));
    clkguard_add_callback(g, record, reinterpret_cast<void *>(intptr_t{2}));
    clkguard_add_callback(g, record, reinterpret_cast<void *>(intptr_t{3}));
    // The clock is well past the limit here, yet the amount is the same as at the limit, because
    // it depends on the limit and base alone.
    EXPECT_EQ(clkguard_check_overflow(g), 0xFFE00001u);
    std::vector<Call> expect = {{3, 0xFFE00001u}, {2, 0xFFE00001u}, {1, 0xFFE00001u}};
    EXPECT_EQ(calls, expect);
    clkguard_destroy(g);
}

// The machine's subscriber moves alarms back: an alarm due in n cycles is
// still due in n cycles after the pull-back.
void warp_alarms(uint32_t sub, void *data)
{
    // The negative direction moves the alarms to earlier clocks, matching the clock that the guard
    // pulls back.
    alarm_context_time_warp(static_cast<alarm_context_t *>(data), sub, -1);
}

void nop_cb(uint32_t, void *) {}

TEST(ClkGuard, AlarmDistanceSurvivesPullBack)
{
    uint32_t clk = 0xFFF00000u + 5;
    alarm_context_t *ctx = alarm_context_new("MainCPU");
    alarm_t *a = alarm_new(ctx, "A", nop_cb, nullptr);
    alarm_set(a, clk + 1234);
    clkguard_t *g = clkguard_new(&clk, 0xFFF00000u);
    clkguard_set_base(g, 19656);
    clkguard_add_callback(g, warp_alarms, ctx);
    ASSERT_NE(clkguard_check_overflow(g), 0u);
    // The clock goes from 0xFFF00005 to 1067981, and the alarm has to end at 1069215. An alarm
    // left unwarped would be billions of cycles away.
    EXPECT_EQ(ctx->next_pending_clk - clk, 1234u);
    clkguard_destroy(g);
    alarm_context_destroy(ctx);
}

}  // namespace
