// The 6532 RIOT core: the interval timer with its prescalers and run-out,
// the interrupt flags, the PA7 edge detector, the read-modify-write double
// store and the snapshot module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "core/snapshot.h"
#include "drive/riotcore.h"
#include "drive_chip_env.h"
#include "support/temp_dir.h"

namespace {

// Timer addresses: bit 2 and bit 4 set, bits 1-0 the divider, bit 3 the interrupt.
constexpr uint16_t TIMER_START = 0x14;
constexpr uint16_t TIMER_IRQ = 0x08;
// Bit 0 of the address picks what a read returns: 0x04 the timer, 0x05 the flags. EDGE_CTRL has
// the same number as TIMER_READ and is told apart only by being a store.
constexpr uint16_t TIMER_READ = 0x04;
constexpr uint16_t FLAGS_READ = 0x05;
constexpr uint16_t EDGE_CTRL = 0x04;   // store with bit 4 clear

struct riot_bench_t {
    bench_clock_t bench;
    riot_context_t *riot;
    int line = 0;
    std::vector<std::pair<uint8_t, uint32_t>> pa_stores;

    // The callbacks capture nothing, so they find their bench through the context pointer that the
    // constructor sets.
    static riot_bench_t *of(riot_context_t *r) { return static_cast<riot_bench_t *>(r->context); }

    riot_bench_t()
    {
        riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
        riot->clk_ptr = &bench.clk;
        riot->rmw_flag = &bench.rmw;
        riot->context = this;
        riot_context_defaults(riot);
        riot->name = lib_strdup("RIOT1D0");
        riot->undump_pa = [](riot_context_t *, uint8_t) {};
        riot->undump_pb = [](riot_context_t *, uint8_t) {};
        // The clock is taken through clk_ptr while the callback runs, so a store the core makes
        // with the clock set back is recorded with the earlier cycle.
        riot->store_pa = [](riot_context_t *r, uint8_t v) { of(r)->pa_stores.push_back({v, *r->clk_ptr}); };
        riot->store_pb = [](riot_context_t *, uint8_t) {};
        // Returns the data register whatever the direction bits say: after a store of 0x41 a read
        // gives 0x41.
        riot->read_pa = [](riot_context_t *r) { return r->dra; };
        riot->read_pb = [](riot_context_t *) { return static_cast<uint8_t>(0xFF); };
        riot->reset = [](riot_context_t *) {};
        riot->set_irq = [](riot_context_t *r, int value, uint32_t) { of(r)->line = value; };
        riot->restore_irq = [](riot_context_t *r, int value) { of(r)->line = value; };
        // Context and callbacks are in place before these two calls, so a callback made during
        // either of them finds a complete bench.
        riot_init(riot, bench.alarms, nullptr, 0);
        riot_reset(riot);
    }
    ~riot_bench_t() { riot_shutdown(riot); }
    riot_bench_t(const riot_bench_t &) = delete;
    riot_bench_t &operator=(const riot_bench_t &) = delete;

    // Starts the timer; div is the divider index 0-3.
    void start(uint8_t count, unsigned int div, bool irq)
    {
        // Index 0 to 3 means divider 1, 8, 64 or 1024. For example start(10, 1, true) stores 10 at
        // 0x14 | 0x08 | 1 = 0x1D.
        riot_store(riot, static_cast<uint16_t>(TIMER_START | (irq ? TIMER_IRQ : 0) | div), count);
    }
    // This read has side effects: it acknowledges the timer flag, and address bit 3 sets the
    // interrupt enable anew. To look at the count without disturbing the chip, the tests use
    // riot_timer_value instead.
    uint8_t read_timer(bool irq) { return riot_read(riot, static_cast<uint16_t>(TIMER_READ | (irq ? TIMER_IRQ : 0))); }
};

// The count drops by one as the timer starts, so 10 reads 9 at cycle 0 and reaches zero after (10
// - 1) x 8 = 72 cycles. From there it falls once per cycle: 8 cycles later it is 0xF8. The flag
// stays up through the wrap because nothing here acknowledges it.
TEST(RiotTimer, DividerEightCountsDownRunsOutAndCountsEachCycle)
{
    riot_bench_t b;
    b.start(10, 1, true);
    const uint32_t s = b.bench.clk;
    struct {
        uint32_t at;
        uint8_t count;
        bool flag;
    } steps[] = {
        {0, 9, false},   {7, 9, false},   {8, 8, false},    {64, 1, false},  {71, 1, false},
        {72, 0, true},   {73, 0xFF, true}, {80, 0xF8, true}, {72 + 255, 1, true},
        {72 + 256, 0, true}, {72 + 257, 0xFF, true},
    };
    // One bench runs through all the rows, so their clocks must stay in ascending order.
    for (const auto &k : steps) {
        SCOPED_TRACE(k.at);
        b.bench.run_to(s + k.at);
        EXPECT_EQ(riot_timer_value(b.riot), k.count);
        EXPECT_EQ((b.riot->irq_flags & RIOT_IRQ_TIMER) != 0, k.flag);
        EXPECT_EQ(b.line, k.flag ? 1 : 0);
    }
}

TEST(RiotTimer, ReadsOftenOrRarelyAgreeAfterRunOutAtEveryDivider)
{
    for (unsigned int div = 0; div < 4; div++) {
        SCOPED_TRACE(div);
        riot_bench_t often;
        riot_bench_t rarely;
        often.start(3, div, false);
        rarely.start(3, div, false);
        // The latest run-out, at divider 1024, comes after (3 - 1) x 1024 = 2048 cycles, which
        // leaves about 4000 cycles of counting at one per cycle.
        const uint32_t end = often.bench.clk + 3 * 1024 + 3000;
        // 777 is odd, so the comparisons fall on changing phases of the dividers and of the
        // 256-cycle wrap. The value is compared with the other bench's clock too, so both benches
        // must start at the same clock.
        uint32_t next_rare = rarely.bench.clk + 777;
        while (often.bench.clk < end) {
            often.bench.run(1);
            const uint8_t v = often.read_timer(false);
            if (often.bench.clk == next_rare) {
                rarely.bench.run_to(next_rare);
                ASSERT_EQ(rarely.read_timer(false), v) << next_rare;
                next_rare += 777;
            }
        }
    }
}

// The immediate first decrement takes 0 to 0xFF, already past zero. So the flag is up at once and
// the next count follows after 1 cycle, not after 1024.
TEST(RiotTimer, StartWithZeroHasRunOutAlready)
{
    riot_bench_t b;
    b.start(0, 3, true);
    EXPECT_EQ(b.line, 1);
    EXPECT_EQ(riot_timer_value(b.riot), 0xFF);
    b.bench.run(1);
    EXPECT_EQ(riot_timer_value(b.riot), 0xFE);
}

TEST(RiotTimer, AReadAtOrAfterTheRunOutClearsTheFlagForGood)
{
    for (uint32_t late : {0u, 1u, 5u}) {
        SCOPED_TRACE(late);
        riot_bench_t b;
        b.start(2, 0, true);   // runs out 1 cycle after the start
        const uint32_t zero = b.bench.clk + 1;
        // A read inside a long instruction: the alarm may not have run yet.
        b.bench.clk = zero + late;
        // The read itself has to settle the run-out, even with the alarm still waiting. Address
        // bit 3 keeps the interrupt enabled, so a low line later on means the flag stayed clear
        // and was not just masked.
        b.read_timer(true);
        EXPECT_EQ(b.riot->irq_flags & RIOT_IRQ_TIMER, 0);
        // Long enough for a leftover alarm to be dispatched and for the counter to pass zero twice
        // more; neither may set the flag again.
        b.bench.run(600);
        EXPECT_EQ(b.riot->irq_flags & RIOT_IRQ_TIMER, 0);
        EXPECT_EQ(b.line, 0);
    }
}

TEST(RiotFlags, WhatClearsWhat)
{
    riot_bench_t b;
    riot_store(b.riot, EDGE_CTRL | 0x02, 0);   // PA7 negative edge, interrupt on
    b.start(1, 0, true);
    // A count of 1 reaches zero after (1 - 1) x 1 = 0 cycles, so the timer flag is certainly due
    // by now.
    b.bench.run(2);
    riot_signal(b.riot, 0, 0);
    ASSERT_EQ(b.riot->irq_flags, RIOT_IRQ_TIMER | RIOT_IRQ_PA7);
    // Reading the flags clears the edge flag only.
    EXPECT_EQ(riot_read(b.riot, FLAGS_READ), RIOT_IRQ_TIMER | RIOT_IRQ_PA7);
    EXPECT_EQ(b.riot->irq_flags, RIOT_IRQ_TIMER);
    EXPECT_EQ(b.line, 1);
    // Reading the timer clears the timer flag; the line drops unless PA7 holds it.
    riot_signal(b.riot, 0, 0);
    b.read_timer(true);
    // PA7 is flagged again although the level was already 0 before the second signal: riot_signal
    // takes the call as an edge towards the given level and does not compare it with the last one.
    EXPECT_EQ(b.riot->irq_flags, RIOT_IRQ_PA7);
    EXPECT_EQ(b.line, 1);
    riot_read(b.riot, FLAGS_READ);
    EXPECT_EQ(b.line, 0);
    // A timer read with address bit 3 clear turns the timer interrupt off.
    b.start(5, 1, true);
    // 5 at divider 8 would run out after 32 cycles, well inside the 5000. With the interrupt off
    // the timer flag itself stays clear, whereas the PA7 flag is set even while its interrupt is
    // off.
    b.read_timer(false);
    b.bench.run(5000);
    EXPECT_EQ(b.riot->irq_flags & RIOT_IRQ_TIMER, 0);
}

TEST(RiotFlags, Pa7EdgesAndTheirEnable)
{
    riot_bench_t b;
    riot_store(b.riot, EDGE_CTRL | 0x00, 0);   // negative edge, interrupt off
    riot_signal(b.riot, 0, 1);
    EXPECT_EQ(b.riot->irq_flags & RIOT_IRQ_PA7, 0);
    riot_signal(b.riot, 0, 0);
    EXPECT_NE(b.riot->irq_flags & RIOT_IRQ_PA7, 0);
    // The edge back does not take a short pulse away.
    riot_signal(b.riot, 0, 1);
    EXPECT_NE(b.riot->irq_flags & RIOT_IRQ_PA7, 0);
    EXPECT_EQ(b.line, 0);
    // Enabling the interrupt with the flag pending raises the line at once.
    riot_store(b.riot, EDGE_CTRL | 0x02, 0x00);
    EXPECT_EQ(b.line, 1);
    riot_read(b.riot, FLAGS_READ);
    EXPECT_EQ(b.line, 0);
    riot_store(b.riot, EDGE_CTRL | 0x03, 0);   // positive edges
    riot_signal(b.riot, 0, 0);
    EXPECT_EQ(b.line, 0);
    riot_signal(b.riot, 0, 1);
    EXPECT_EQ(b.line, 1);
}

TEST(RiotPorts, ReadModifyWriteStoresTheOldValueACycleEarlier)
{
    riot_bench_t b;
    riot_store(b.riot, 1, 0xFF);
    riot_store(b.riot, 0, 0x41);
    // Stands for the fetch of the read-modify-write instruction, which sees 0x41 before it stores.
    riot_read(b.riot, 0);
    b.pa_stores.clear();
    const uint32_t c = b.bench.clk;
    b.bench.rmw = 1;
    riot_store(b.riot, 0, 0x82);
    ASSERT_EQ(b.pa_stores.size(), 2u);
    // The callback reads the live clock, so the core must set it back by one cycle for the old
    // value and restore it before the new one.
    EXPECT_EQ(b.pa_stores[0], std::make_pair(uint8_t{0x41}, c - 1));
    EXPECT_EQ(b.pa_stores[1], std::make_pair(uint8_t{0x82}, c));
}

struct RiotSnapshot : public ::testing::Test {
    test_support::temp_dir dir{"riot"};
    std::string path() { return dir.file("riot.tsf"); }
    // A failed close counts as a failed save, even if the module itself was written.
    int save(riot_bench_t &b)
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        int r = riot_snapshot_write_module(b.riot, s);
        return snapshot_close(s) < 0 ? -1 : r;
    }
    // Gives -1 both for a file that cannot be opened and for a refused module. The file's own
    // version goes into major and minor and is not looked at.
    int load(riot_bench_t &b)
    {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -1;
        }
        int r = riot_snapshot_read_module(b.riot, s);
        snapshot_close(s);
        return r;
    }
    // Writes a module byte for byte, so that a test can offer contents the chip would not save.
    // The module name must equal the one given to the bench, or the reader would not find it.
    void write_raw(uint8_t major, uint8_t minor, const std::vector<uint8_t> &body)
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "RIOT1D0", major, minor);
        if (!body.empty()) {
            snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned>(body.size()));
        }
        snapshot_module_close(m);
        snapshot_close(s);
    }
};

// The timer runs out after (150 - 1) x 64 = 9536 cycles, so waits of 1000 and 12,800 cycles lie on
// either side of it.
TEST_F(RiotSnapshot, RoundTripsContinueIdentically)
{
    // Mid-count at divider 64, and after the run-out (which must not come again).
    for (uint32_t wait : {1000u, 200 * 64u}) {
        SCOPED_TRACE(wait);
        riot_bench_t a;
        riot_store(a.riot, 1, 0x0F);
        riot_store(a.riot, 0, 0x05);
        a.start(150, 2, true);
        a.bench.run(wait);
        a.read_timer(true);   // acknowledge a run-out that has happened
        ASSERT_EQ(save(a), 0);
        riot_bench_t r;
        r.bench.clk = a.bench.clk;
        ASSERT_EQ(load(r), 0);
        EXPECT_EQ(r.riot->dra, 0x05);
        // 300 x 61 = 18,300 cycles take the first case across its run-out and the second through
        // many wraps, where the flag must stay clear.
        for (int step = 0; step < 300; step++) {
            a.bench.run(61);
            r.bench.run(61);
            ASSERT_EQ(riot_timer_value(r.riot), riot_timer_value(a.riot)) << step;
            ASSERT_EQ(r.riot->irq_flags, a.riot->irq_flags) << step;
        }
    }
}

TEST_F(RiotSnapshot, RefusedModulesLeaveTheChipAsItWas)
{
    // dra ddra drb ddrb edge flags count divider(2) phase(2) enable ran-out
    const std::vector<uint8_t> good = {0, 0, 0, 0, 0, 0, 9, 8, 0, 3, 0, 1, 0};
    // Two-byte fields have the low byte first. The phase must be below the divider, so 0 to 7 for
    // divider 8. A timer that has run out counts every cycle, so the ran-out byte contradicts
    // divider 8. The truncated body lacks both the enable and the ran-out byte.
    struct {
        const char *what;
        uint8_t major, minor;
        std::vector<uint8_t> body;
    } cases[] = {
        {"divider 0", 0, 1, {0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0}},
        {"divider 3", 0, 1, {0, 0, 0, 0, 0, 0, 9, 3, 0, 0, 0, 1, 0}},
        {"phase past the divider", 0, 1, {0, 0, 0, 0, 0, 0, 9, 8, 0, 8, 0, 1, 0}},
        {"run out at divider 8", 0, 1, {0, 0, 0, 0, 0, 0, 9, 8, 0, 3, 0, 1, 1}},
        {"truncated", 0, 1, std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"version 1.0", 1, 0, good},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        riot_bench_t b;
        // Count, divider and port value all differ from those in the bodies, so a module applied
        // halfway would show.
        b.start(77, 3, true);
        riot_store(b.riot, 0, 0x12);
        write_raw(k.major, k.minor, k.body);
        // A plain copy of the struct: its pointers still lead to the live chip, so only value
        // fields are worth comparing.
        const riot_context_t before = *b.riot;
        EXPECT_EQ(load(b), -1);
        EXPECT_EQ(b.riot->timer_divider, before.timer_divider);
        EXPECT_EQ(b.riot->timer_value, before.timer_value);
        EXPECT_EQ(b.riot->timer_start_clk, before.timer_start_clk);
        EXPECT_EQ(b.riot->dra, before.dra);
        // A refused module must not cancel the running timer either, or its run-out would never
        // come.
        EXPECT_TRUE(alarm_is_pending(b.riot->timer_alarm));
    }
    // The same bytes with a good divider are taken; a 0.0 module without
    // the run-out byte too.
    riot_bench_t b;
    write_raw(0, 1, good);
    EXPECT_EQ(load(b), 0);
    EXPECT_EQ(riot_timer_value(b.riot), 9);
    write_raw(0, 0, std::vector<uint8_t>(good.begin(), good.end() - 1));
    EXPECT_EQ(load(b), 0);
}

} // namespace
