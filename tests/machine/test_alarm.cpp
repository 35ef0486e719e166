// Alarm contexts: ordering and tie-break rules of the pending set, the
// 256-entry limit, time warp and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "machine/alarm.h"

namespace {

struct Fired {
    std::vector<std::pair<int, uint32_t>> calls;  // (alarm number, offset)
};

Fired *g_fired;

void record_cb(uint32_t offset, void *data)
{
    g_fired->calls.emplace_back(static_cast<int>(reinterpret_cast<intptr_t>(data)), offset);
}

class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = alarm_context_new("Test");
        g_fired = &fired;
    }
    void TearDown() override { alarm_context_destroy(ctx); }

    alarm_t *make(int n)
    {
        return alarm_new(ctx, ("A" + std::to_string(n)).c_str(), record_cb, reinterpret_cast<void *>(intptr_t{n}));
    }

    alarm_context_t *ctx = nullptr;
    Fired fired;
};

TEST_F(AlarmTest, NewContextAndAlarmAreEmpty)
{
    EXPECT_STREQ(ctx->name, "Test");
    EXPECT_EQ(ctx->num_pending, 0u);
    EXPECT_EQ(ctx->next_pending_clk, 0xFFFFFFFFu);
    EXPECT_EQ(ctx->next_pending_idx, -1);
    alarm_t *a = make(1);
    EXPECT_EQ(a->pending_idx, -1);
    EXPECT_EQ(ctx->alarms, a);
    alarm_t *b = make(2);
    EXPECT_EQ(ctx->alarms, b);   // newest first
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
}

TEST_F(AlarmTest, EqualClocksFirstSetStaysNextUntilSearchPicksHighestIndex)
{
    alarm_t *a = make(0), *b = make(1), *c = make(2), *d = make(3);
    alarm_set(a, 100);
    alarm_set(b, 100);
    alarm_set(c, 100);
    // Appending an equal clock does not take the place of the next alarm.
    EXPECT_EQ(ctx->next_pending_idx, 0);
    EXPECT_EQ(ctx->pending[0].alarm, a);

    // Unsetting the next alarm moves the last entry (c) into slot 0 and
    // searches: among equal clocks the highest index wins (b in slot 1).
    alarm_unset(a);
    EXPECT_EQ(ctx->num_pending, 2u);
    EXPECT_EQ(c->pending_idx, 0);
    EXPECT_EQ(ctx->next_pending_idx, 1);
    EXPECT_EQ(ctx->pending[1].alarm, b);
    EXPECT_EQ(ctx->next_pending_clk, 100u);

    // A strictly earlier alarm becomes the next one at once.
    alarm_set(d, 99);
    EXPECT_EQ(ctx->next_pending_idx, 2);
    EXPECT_EQ(ctx->next_pending_clk, 99u);
}

// The search for the next alarm, for odd and even counts and the earliest
// clock in any slot: the highest index among the earliest wins.
TEST_F(AlarmTest, SearchPicksHighestIndexOfEarliestForEveryCount)
{
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 9; i++) {
        alarms.push_back(make(i));
    }
    for (uint32_t n = 1; n <= 9; n++) {
        // Every pattern of early (5) and late (7) clocks over n slots.
        for (uint32_t bits = 0; bits < (1u << n); bits++) {
            for (uint32_t i = 0; i < n; i++) {
                alarm_set(alarms[i], (bits >> i) & 1 ? 5 : 7);
            }
            alarm_context_update_next_pending(ctx);
            int expect = -1;
            uint32_t best = 0xFFFFFFFFu;
            for (uint32_t i = 0; i < n; i++) {
                if (ctx->pending[i].clk <= best) {
                    best = ctx->pending[i].clk;
                    expect = static_cast<int>(i);
                }
            }
            ASSERT_EQ(ctx->next_pending_idx, expect) << "n=" << n << " bits=" << bits;
            ASSERT_EQ(ctx->next_pending_clk, best);
            for (uint32_t i = 0; i < n; i++) {
                alarm_unset(alarms[i]);
            }
        }
    }
    alarm_context_update_next_pending(ctx);
    EXPECT_EQ(ctx->next_pending_idx, -1);
    EXPECT_EQ(ctx->next_pending_clk, 0xFFFFFFFFu);
}

TEST_F(AlarmTest, UnsetOnlyAlarmEmptiesContext)
{
    alarm_t *a = make(0);
    alarm_set(a, 5);
    alarm_unset(a);
    EXPECT_EQ(ctx->num_pending, 0u);
    EXPECT_EQ(ctx->next_pending_idx, -1);
    EXPECT_EQ(ctx->next_pending_clk, 0xFFFFFFFFu);
    EXPECT_EQ(a->pending_idx, -1);
    alarm_unset(a);   // not pending: nothing
    EXPECT_EQ(ctx->num_pending, 0u);
}

TEST_F(AlarmTest, UnsetOtherWhileNextSitsInLastSlotFollowsTheMove)
{
    alarm_t *a = make(0), *b = make(1), *c = make(2);
    alarm_set(a, 50);
    alarm_set(b, 60);
    alarm_set(c, 10);   // next, last slot
    ASSERT_EQ(ctx->next_pending_idx, 2);
    alarm_unset(a);
    EXPECT_EQ(c->pending_idx, 0);
    EXPECT_EQ(ctx->next_pending_idx, 0);
    EXPECT_EQ(ctx->next_pending_clk, 10u);
    EXPECT_EQ(ctx->pending[0].alarm, c);
}

TEST_F(AlarmTest, ResettingPendingAlarm)
{
    alarm_t *a = make(0), *b = make(1);
    alarm_set(a, 10);
    alarm_set(b, 20);
    // b is not the next one: only its clock changes.
    alarm_set(b, 30);
    EXPECT_EQ(ctx->pending[1].clk, 30u);
    EXPECT_EQ(ctx->next_pending_idx, 0);
    EXPECT_EQ(ctx->num_pending, 2u);
    // a is the next one and moves later: the next alarm is searched again.
    alarm_set(a, 40);
    EXPECT_EQ(ctx->next_pending_idx, 1);
    EXPECT_EQ(ctx->next_pending_clk, 30u);
    // b moves before everything.
    alarm_set(b, 5);
    EXPECT_EQ(ctx->next_pending_clk, 5u);
    EXPECT_EQ(ctx->num_pending, 2u);
}

TEST_F(AlarmTest, LimitOf256PendingAlarms)
{
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 257; i++) {
        alarms.push_back(make(i));
    }
    for (int i = 0; i < 256; i++) {
        alarm_set(alarms[i], 1000 + i);
    }
    ASSERT_EQ(ctx->num_pending, 256u);

    testing::internal::CaptureStdout();
    alarm_set(alarms[256], 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("alarm_set(): Too many alarms set!"), std::string::npos);
    EXPECT_EQ(alarms[256]->pending_idx, -1);
    EXPECT_EQ(ctx->num_pending, 256u);
    EXPECT_EQ(ctx->next_pending_clk, 1000u);

    // Re-setting one of the pending alarms still works.
    alarm_set(alarms[200], 3);
    EXPECT_EQ(ctx->next_pending_clk, 3u);
    EXPECT_EQ(ctx->next_pending_idx, 200);
}

TEST_F(AlarmTest, TimeWarp)
{
    alarm_t *a = make(0), *b = make(1);
    alarm_context_time_warp(ctx, 100, -1);   // nothing pending: stays "none"
    EXPECT_EQ(ctx->next_pending_clk, 0xFFFFFFFFu);

    alarm_set(a, 5000);
    alarm_set(b, 7000);
    alarm_context_time_warp(ctx, 1000, 0);
    EXPECT_EQ(ctx->next_pending_clk, 5000u);
    alarm_context_time_warp(ctx, 1000, -1);
    EXPECT_EQ(ctx->pending[0].clk, 4000u);
    EXPECT_EQ(ctx->pending[1].clk, 6000u);
    EXPECT_EQ(ctx->next_pending_clk, 4000u);
    EXPECT_EQ(ctx->next_pending_idx, 0);
    alarm_context_time_warp(ctx, 500, 1);
    EXPECT_EQ(ctx->pending[1].clk, 6500u);
    EXPECT_EQ(ctx->next_pending_clk, 4500u);
}

// Callbacks that re-arm themselves, run in the dispatch order the CPU loop
// uses: earliest first, each with its lateness.
struct Periodic {
    alarm_t *alarm;
    uint32_t period;
    std::vector<uint32_t> *log;
    int id;
};

void periodic_cb(uint32_t offset, void *data)
{
    auto *p = static_cast<Periodic *>(data);
    uint32_t when = p->alarm->context->next_pending_clk;
    p->log->push_back(static_cast<uint32_t>(p->id) << 24 | offset);
    alarm_set(p->alarm, when + p->period);
}

TEST_F(AlarmTest, DispatchRunsDueAlarmsEarliestFirstWithOffset)
{
    std::vector<uint32_t> log;
    Periodic p1{nullptr, 10, &log, 1}, p2{nullptr, 25, &log, 2};
    p1.alarm = alarm_new(ctx, "P1", periodic_cb, &p1);
    p2.alarm = alarm_new(ctx, "P2", periodic_cb, &p2);
    alarm_set(p1.alarm, 10);
    alarm_set(p2.alarm, 15);
    // Clock jumps to 33 at once: due are P1@10, P2@15, P1@20, P1@30.
    uint32_t clk = 33;
    while (alarm_context_dispatch_one(ctx, clk)) {
    }
    std::vector<uint32_t> expect = {1u << 24 | 23, 2u << 24 | 18, 1u << 24 | 13, 1u << 24 | 3};
    EXPECT_EQ(log, expect);
    EXPECT_EQ(ctx->next_pending_clk, 40u);
}

// Random operations against a straightforward model of the pending set.
TEST_F(AlarmTest, RandomOperationsKeepInvariants)
{
    std::mt19937 rng(1234);
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 40; i++) {
        alarms.push_back(make(i));
    }
    for (int step = 0; step < 20000; step++) {
        alarm_t *a = alarms[rng() % alarms.size()];
        if (rng() % 3 == 0) {
            alarm_unset(a);
        } else {
            alarm_set(a, rng() % 64);   // many equal clocks
        }
        uint32_t min_clk = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < ctx->num_pending; i++) {
            ASSERT_EQ(ctx->pending[i].alarm->pending_idx, static_cast<int>(i));
            min_clk = std::min(min_clk, ctx->pending[i].clk);
        }
        int pending = 0;
        for (alarm_t *x : alarms) {
            pending += x->pending_idx >= 0;
        }
        ASSERT_EQ(static_cast<uint32_t>(pending), ctx->num_pending);
        ASSERT_EQ(ctx->next_pending_clk, min_clk);
        if (ctx->num_pending > 0) {
            ASSERT_EQ(ctx->pending[ctx->next_pending_idx].clk, min_clk);
        } else {
            ASSERT_EQ(ctx->next_pending_idx, -1);
        }
    }
}

TEST_F(AlarmTest, DestroyUnlinksFromAnyPosition)
{
    alarm_t *a = make(0), *b = make(1), *c = make(2);
    alarm_set(b, 7);
    alarm_destroy(b);    // middle of the list, pending
    EXPECT_EQ(ctx->num_pending, 0u);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    alarm_destroy(c);    // head
    EXPECT_EQ(ctx->alarms, a);
    EXPECT_EQ(a->prev, nullptr);
    alarm_destroy(nullptr);
    // a is freed with the context (ASan checks for leaks).
}

}  // namespace
