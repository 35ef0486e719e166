// The CIA timer pipeline against a plain one-cycle-at-a-time model.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/lib.h"
#include "machine/alarm.h"
#include "machine/ciatimer.h"

namespace {

// Reference model: the transition rules and the cycle step, written out
// bit by bit with no shortcuts.
uint16_t model_next(uint16_t i)
{
    // The rules test the old word and build the new one separately, so their order does not matter
    // and a bit moves by one pipeline stage per call.
    auto has = [i](uint16_t b) { return (i & b) != 0; };
    // Only start, one-shot and PHI2 carry over unchanged. Every other bit lasts one cycle unless a
    // rule below sets it again, so a force load or a cascade step acts once.
    uint16_t s = i & (TIMER_START | TIMER_ONESHOT | TIMER_PHI2);
    if (has(TIMER_START) && has(TIMER_PHI2)) s |= TIMER_COUNT_PIPE;
    // A step reaches COUNT in one transition, while PHI2 counting takes two because it passes
    // through COUNT_PIPE first.
    if (has(TIMER_COUNT_PIPE) || (has(TIMER_STEP) && has(TIMER_START))) s |= TIMER_COUNT;
    if (has(TIMER_COUNT)) s |= TIMER_COUNTED;
    if (has(TIMER_FORCE_LOAD)) s |= TIMER_LOAD_PIPE;
    if (has(TIMER_LOAD_PIPE)) s |= TIMER_LOAD;
    if (has(TIMER_ONESHOT)) s |= TIMER_ONESHOT_PIPE1;
    if (has(TIMER_ONESHOT_PIPE1)) s |= TIMER_ONESHOT_PIPE2;
    return s;
}

struct Model {
    uint16_t state = 0;
    uint16_t latch = 0xFFFF;
    uint16_t count = 0xFFFF;
    uint32_t clk = 0;

    // One cycle; true when the timer underflows at the new clock.
    bool step()
    {
        // The decrement obeys the COUNT bit left by the previous cycle, so it has to come before
        // the transition. Placed after it, every start would count one cycle early.
        if ((state & TIMER_COUNT) && count != 0) count--;
        state = model_next(state);
        clk++;
        bool uf = false;
        // A zero counter alone is no underflow; the new state must also have COUNT. Setting LOAD
        // here reloads in the same cycle, so with a nonzero latch the zero never shows after a
        // step.
        if (count == 0 && (state & TIMER_COUNT)) {
            state |= TIMER_UNDERFLOW | TIMER_LOAD;
            uf = true;
        }
        if (state & TIMER_LOAD) {
            count = latch;
            // Dropping COUNT skips the decrement of the next cycle, which makes the period latch +
            // 1. With latch 2 and a reload at clock n, the counter is 2 at n, 2 at n+1, 1 at n+2
            // and underflows at n+3.
            state &= ~TIMER_COUNT;
        }
        // The two pipe bits remember the one-shot bit of the last cycles, so a timer still stops
        // when one-shot was cleared just before the underflow. COUNT_PIPE goes together with
        // START, or COUNT would come back in the next cycle.
        if ((state & TIMER_UNDERFLOW) && (state & (TIMER_ONESHOT_PIPE1 | TIMER_ONESHOT_PIPE2))) {
            state &= ~(TIMER_START | TIMER_COUNT_PIPE);
        }
        return uf;
    }

    // The target is an absolute clock. A target at or before the present clock returns 0 and
    // changes nothing.
    uint64_t run(uint32_t to)
    {
        uint64_t n = 0;
        while (clk < to) n += step();
        return n;
    }

    // Clock of the first underflow within `horizon` cycles, or none.
    uint32_t first_underflow(uint32_t horizon) const
    {
        // Stepping a copy leaves the caller's model where it is. The first clock tested is clk +
        // 1, so an underflow in the present cycle is not reported.
        Model m = *this;
        for (uint32_t i = 0; i < horizon; i++) {
            if (m.step()) return m.clk;
        }
        return CIA_TIMER_CLK_NONE;
    }
};

// Copies the model as it stands, so it must be called before the model runs on. Members not set
// here are zero.
cia_timer_t make_timer(const Model &m)
{
    cia_timer_t t{};
    t.state = m.state;
    t.latch = m.latch;
    t.count = m.count;
    t.clk = m.clk;
    t.next_clk = CIA_TIMER_CLK_NONE;
    return t;
}

void expect_same(const cia_timer_t &t, const Model &m, const char *what)
{
    EXPECT_EQ(t.clk, m.clk) << what;
    EXPECT_EQ(t.count, m.count) << what;
    EXPECT_EQ(t.state, m.state) << what << " state 0x" << std::hex << t.state << " vs 0x" << m.state;
}

TEST(CiaTimer, TransitionTableExamples)
{
    EXPECT_EQ(cia_timer_table_entry(0x0863), 0x0863);  // steady counting
    EXPECT_EQ(cia_timer_table_entry(0x0E23), 0x0063);  // the cycle after a reload
    // The 32-bit loop variable cannot wrap, even for a mask that fills all 16 bits.
    for (uint32_t s = 0; s <= TIMER_STATE_MASK; s++) {
        ASSERT_EQ(cia_timer_table_entry(static_cast<uint16_t>(s)), model_next(static_cast<uint16_t>(s))) << s;
    }
}

// A stopped timer with latch and counter 0x10 started with force load
// (control 0x11) at handler clock W: the chip has run it to W-1 first.
TEST(CiaTimer, StartWithForceLoadTiming)
{
    const uint32_t W = 1000;
    cia_timer_t t{};
    t.latch = t.count = 0x0010;
    t.clk = W - 1;
    t.state = TIMER_START | TIMER_FORCE_LOAD | TIMER_PHI2;
    t.next_clk = CIA_TIMER_CLK_NONE;

    // Both pipes fill at W. At W+1 the load and COUNT arrive together and the load cancels the
    // count, COUNT is back at W+2, and 16 decrements from there end at W+18.
    EXPECT_EQ(cia_timer_predict(&t), W + 18);

    // The rows run one after another on the same timer, so each underflow number covers only the
    // stretch since the row before. Later underflows are 17 cycles apart: W+18, W+35, W+52.
    struct { uint32_t clk; uint16_t count; uint32_t underflows; } rows[] = {
        {W, 0x10, 0}, {W + 1, 0x10, 0}, {W + 2, 0x10, 0}, {W + 3, 0x0F, 0},
        {W + 17, 0x01, 0}, {W + 18, 0x10, 1}, {W + 34, 0x01, 0}, {W + 35, 0x10, 1},
        {W + 52, 0x10, 1},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(cia_timer_run(&t, r.clk), r.underflows) << "at W+" << r.clk - W;
        EXPECT_EQ(t.count, r.count) << "at W+" << r.clk - W;
        // The underflow bit lasts a single cycle, so a row that expects an underflow has to stop
        // exactly on its clock.
        EXPECT_EQ((t.state & TIMER_UNDERFLOW) != 0, r.underflows == 1) << "at W+" << r.clk - W;
    }
}

TEST(CiaTimer, OneShotStopsAndPredictsNothing)
{
    cia_timer_t t{};
    t.latch = t.count = 5;
    t.clk = 100;
    t.state = TIMER_START | TIMER_ONESHOT | TIMER_FORCE_LOAD | TIMER_PHI2;
    t.next_clk = CIA_TIMER_CLK_NONE;

    // From clock 100 the load happens at 102, COUNT returns at 103 and five decrements give 108.
    uint32_t u = cia_timer_predict(&t);
    ASSERT_NE(u, CIA_TIMER_CLK_NONE);
    EXPECT_EQ(cia_timer_run(&t, u), 1u);
    EXPECT_EQ(t.count, 5);
    EXPECT_FALSE(t.state & TIMER_START);
    EXPECT_EQ(cia_timer_predict(&t), CIA_TIMER_CLK_NONE);
    // The counter was reloaded to 5 at the stop, so if any counting went on, this run would show
    // further underflows.
    EXPECT_EQ(cia_timer_run(&t, u + 200000), 0u);
    EXPECT_EQ(t.count, 5);
    EXPECT_FALSE(t.state & TIMER_UNDERFLOW);
}

// Long continuous runs: one underflow every latch + 1 cycles, the same
// state and counter as single steps, over stretches far beyond 65536.
TEST(CiaTimer, LongRunsMatchSingleSteps)
{
    const uint16_t latches[] = {0, 1, 2, 3, 255, 0x1234, 0xFFFF};
    const uint32_t lengths[] = {1, 2, 3, 1000, 65536, 65537, 300001};
    for (uint16_t latch : latches) {
        for (uint32_t len : lengths) {
            Model m;
            m.latch = m.count = latch;
            m.clk = 50;
            m.state = TIMER_START | TIMER_FORCE_LOAD | TIMER_PHI2;
            cia_timer_t t = make_timer(m);
            // For example, latch 3 and length 1000 run from clock 50 to 1050: the first underflow
            // is at 56, then one every 4 cycles, 249 in all.
            uint64_t want = m.run(m.clk + len);
            EXPECT_EQ(cia_timer_run(&t, t.clk + len), want) << "latch " << latch << " len " << len;
            expect_same(t, m, "long run");
        }
    }
}

// Every state word with a few counters and latches: a short run and the
// prediction agree with the model.
TEST(CiaTimer, EveryStateAgreesWithModel)
{
    const uint16_t counts[] = {0, 1, 2, 3, 17};
    const uint16_t latches[] = {0, 1, 5};
    const uint32_t runs[] = {1, 2, 5, 40};
    for (uint32_t s = 0; s <= TIMER_STATE_MASK; s++) {
        for (uint16_t c : counts) {
            for (uint16_t l : latches) {
                Model m;
                m.state = static_cast<uint16_t>(s);
                m.count = c;
                m.latch = l;
                m.clk = 1000;
                cia_timer_t t0 = make_timer(m);
                uint32_t p = cia_timer_predict(&t0);
                // The highest counter here is 17 and the pipeline adds only a few cycles, so 64
                // cycles are enough to tell a late underflow from none.
                ASSERT_EQ(p, m.first_underflow(64)) << "state 0x" << std::hex << s << " count " << c
                                                     << " latch " << l;
                for (uint32_t d : runs) {
                    Model mm = m;
                    // Each run length starts from a fresh copy at clock 1000, on the timer and on
                    // the model alike.
                    cia_timer_t t = t0;
                    uint64_t want = mm.run(mm.clk + d);
                    ASSERT_EQ(cia_timer_run(&t, t.clk + d), want) << "state 0x" << std::hex << s;
                    ASSERT_EQ(t.state, mm.state) << "state 0x" << std::hex << s << std::dec << " count " << c
                                                 << " latch " << l << " run " << d;
                    ASSERT_EQ(t.count, mm.count) << "state 0x" << std::hex << s;
                }
            }
        }
    }
}

// What the chip does to a timer, as random sequences: control writes,
// cascade steps, latch and counter writes, runs short and long, and the
// prediction checked against the model at every stop.
TEST(CiaTimer, RandomSequencesMatchModel)
{
    // The fixed seed repeats the same sequences on every run, so the seq and op numbers in a
    // failure message are enough to find the case again.
    std::mt19937 rng(0x6526);
    // Small values are favoured because the pipeline and the reload interact most closely when the
    // counter is near zero.
    auto pick_value = [&rng]() -> uint16_t {
        switch (rng() % 4) {
        case 0: return static_cast<uint16_t>(rng() % 4);
        case 1: return static_cast<uint16_t>(rng() % 64);
        case 2: return static_cast<uint16_t>(rng() % 2000);
        default: return static_cast<uint16_t>(rng());
        }
    };
    // The short ranges include 0, which lets two operations fall on the same clock.
    auto pick_run = [&rng]() -> uint32_t {
        switch (rng() % 10) {
        case 0: case 1: case 2: return rng() % 4;
        case 3: case 4: return rng() % 40;
        case 5: case 6: return rng() % 3000;
        case 7: case 8: return rng() % 70000;
        default: return rng() % 200000;
        }
    };

    for (int seq = 0; seq < 200; seq++) {
        Model m;
        m.clk = 10 + rng() % 1000;
        m.latch = pick_value();
        m.count = pick_value();
        cia_timer_t t = make_timer(m);
        uint64_t n_model = 0, n_timer = 0;

        for (int op = 0; op < 40; op++) {
            switch (rng() % 6) {
            case 0:
            case 1: {  // control write: start/stop, one-shot, force load, input
                uint16_t bits = 0;
                if (rng() % 4 != 0) bits |= TIMER_START;
                if (rng() % 4 == 0) bits |= TIMER_ONESHOT;
                if (rng() % 3 == 0) bits |= TIMER_FORCE_LOAD;
                if (rng() % 5 != 0) bits |= TIMER_PHI2;
                // Only the control bits are replaced. Pipeline bits already under way stay, as
                // they would when a write arrives in the middle of a count or load.
                m.state = static_cast<uint16_t>((m.state & ~TIMER_CONTROL_BITS) | bits);
                break;
            }
            case 2:  // a cascade pulse
                if (m.state & TIMER_START) m.state |= TIMER_STEP;
                break;
            case 3:
                m.latch = pick_value();
                if (rng() % 2) m.count = m.latch;
                break;
            default:
                break;
            }
            // The operation is applied to the model and copied over. The clock needs no copy,
            // since the checks at the end of each round keep both equal.
            t.state = m.state;
            t.latch = m.latch;
            t.count = m.count;

            uint32_t p = cia_timer_predict(&t);
            if (p != CIA_TIMER_CLK_NONE) {
                // The horizon ends exactly at the predicted clock, so an earlier underflow returns
                // another clock and a missing one returns none. A prediction equal to the present
                // clock fails too.
                ASSERT_EQ(m.first_underflow(p - m.clk), p) << "seq " << seq << " op " << op;
            } else {
                // Nothing predicted: the model settles and stops counting.
                Model settled = m;
                ASSERT_EQ(settled.first_underflow(100), CIA_TIMER_CLK_NONE) << "seq " << seq << " op " << op;
                settled.run(settled.clk + 100);
                // A large counter could run for 100 cycles without an underflow. Comparing it
                // across a second stretch, after the pipeline has drained, shows that it really
                // stands still.
                uint16_t c = settled.count;
                ASSERT_EQ(settled.first_underflow(100), CIA_TIMER_CLK_NONE);
                settled.run(settled.clk + 100);
                ASSERT_EQ(settled.count, c) << "seq " << seq << " op " << op;
            }

            // Sometimes stop exactly at the predicted underflow.
            uint32_t len = (p != CIA_TIMER_CLK_NONE && rng() % 3 == 0) ? p - m.clk : pick_run();
            n_model += m.run(m.clk + len);
            n_timer += cia_timer_run(&t, t.clk + len);
            ASSERT_EQ(n_timer, n_model) << "seq " << seq << " op " << op;
            ASSERT_EQ(t.clk, m.clk);
            ASSERT_EQ(t.count, m.count) << "seq " << seq << " op " << op;
            ASSERT_EQ(t.state, m.state) << "seq " << seq << " op " << op;
        }
    }
}

TEST(CiaTimer, RunNeverGoesBack)
{
    cia_timer_t t{};
    t.latch = t.count = 100;
    t.clk = 500;
    t.state = 0x0863;
    // Taken as an unsigned distance, 400 - 500 would be 4294967196 cycles, so the target has to be
    // compared with the clock first.
    EXPECT_EQ(cia_timer_run(&t, 400), 0u);
    EXPECT_EQ(t.clk, 500u);
    EXPECT_EQ(t.count, 100);
}

TEST(CiaTimer, ScheduleArmsAndDisarmsTheAlarm)
{
    alarm_context_t *ctx = alarm_context_new("Test");
    alarm_t *alarm = alarm_new(ctx, "T_TA", [](uint32_t, void *) {}, nullptr);
    cia_timer_t t{};
    cia_timer_init(&t, "T_TA", 200, alarm);
    EXPECT_STREQ(t.name, "T_TA");
    EXPECT_EQ(t.count, 0xFFFF);

    t.latch = t.count = 9;
    t.state = 0x0863;
    cia_timer_schedule(&t);
    // This state already has COUNT set, so the counter falls from the first cycle on and 9 reaches
    // zero at 200 + 9.
    EXPECT_EQ(t.next_clk, 209u);
    ASSERT_TRUE(alarm_is_pending(alarm));
    EXPECT_EQ(alarm_context_next_pending_clk(ctx), 209u);

    t.state = 0;  // stopped
    cia_timer_schedule(&t);
    EXPECT_EQ(t.next_clk, CIA_TIMER_CLK_NONE);
    EXPECT_FALSE(alarm_is_pending(alarm));

    t.state = 0x0863;
    cia_timer_schedule(&t);
    // Both clocks held by the timer move back by the same amount, 200 to 50 and 209 to 59, which
    // keeps the distance of 9.
    cia_timer_clk_overflow(&t, 150);
    EXPECT_EQ(t.clk, 50u);
    EXPECT_EQ(t.next_clk, 59u);
    cia_timer_reset(&t, 77);
    EXPECT_EQ(t.clk, 77u);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.latch, 0xFFFF);
    EXPECT_FALSE(alarm_is_pending(alarm));

    // The timer's name is released here, separately from the alarm context.
    lib_free(t.name);
    alarm_context_destroy(ctx);
}

}  // namespace
