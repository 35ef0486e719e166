// The CIA chip core on its own: a chip wired to recording hooks, clocked by
// a local clock with its own alarm context, as one CPU would drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/cia.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "support/temp_dir.h"

namespace {

enum class Ev { SetInt, StorePA, StorePB, StoreSDR, PulsePC, UndumpPA, UndumpPB, RestoreInt, Reset };

struct Event {
    Ev what;
    uint32_t clk;
    int value;
    bool operator==(const Event &o) const { return what == o.what && clk == o.clk && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const Event &e)
{
    return os << "{" << static_cast<int>(e.what) << ", " << e.clk << ", 0x" << std::hex << e.value << std::dec << "}";
}

struct Rig;
Rig *rig_of(cia_context_t *cia) { return static_cast<Rig *>(cia->context); }

struct Rig {
    uint32_t clk = 0;
    int rmw = 0;
    uint32_t opinfo = 0;
    uint8_t pa_in = 0xFF;   // what the pins of port A read
    uint8_t pb_in = 0xFF;
    alarm_context_t *actx = nullptr;
    interrupt_status_t *ist = nullptr;
    clkguard_t *guard = nullptr;
    cia_context_t *cia = nullptr;
    std::vector<Event> ev;
    bool line_up = false;

    static void h_undump_pa(cia_context_t *c, uint32_t k, uint8_t b) { rig_of(c)->ev.push_back({Ev::UndumpPA, k, b}); }
    static void h_undump_pb(cia_context_t *c, uint32_t k, uint8_t b) { rig_of(c)->ev.push_back({Ev::UndumpPB, k, b}); }
    static void h_store_pa(cia_context_t *c, uint32_t k, uint8_t b) { rig_of(c)->ev.push_back({Ev::StorePA, k, b}); }
    static void h_store_pb(cia_context_t *c, uint32_t k, uint8_t b) { rig_of(c)->ev.push_back({Ev::StorePB, k, b}); }
    static void h_store_sdr(cia_context_t *c, uint8_t b) { rig_of(c)->ev.push_back({Ev::StoreSDR, rig_of(c)->clk, b}); }
    static uint8_t h_read_pa(cia_context_t *c) { return rig_of(c)->pa_in; }
    static uint8_t h_read_pb(cia_context_t *c) { return rig_of(c)->pb_in; }
    static void h_nothing(cia_context_t *) {}
    // Like an interrupt source: a raise of a line already up changes nothing.
    static void h_set_int(cia_context_t *c, int kind, uint32_t k)
    {
        Rig *r = rig_of(c);
        if (kind != 0 && r->line_up) return;
        r->line_up = kind != 0;
        r->ev.push_back({Ev::SetInt, k, kind});
    }
    static void h_restore_int(cia_context_t *c, int kind)
    {
        rig_of(c)->line_up = kind != 0;
        rig_of(c)->ev.push_back({Ev::RestoreInt, 0, kind});
    }
    static void h_reset(cia_context_t *c) { rig_of(c)->ev.push_back({Ev::Reset, rig_of(c)->clk, 0}); }
    static void h_pulse_pc(cia_context_t *c, uint32_t k) { rig_of(c)->ev.push_back({Ev::PulsePC, k, 0}); }

    static constexpr cia_hooks_t hooks = {
        .undump_port_a = h_undump_pa,
        .undump_port_b = h_undump_pb,
        .store_port_a = h_store_pa,
        .store_port_b = h_store_pb,
        .store_sdr = h_store_sdr,
        .read_port_a = h_read_pa,
        .read_port_b = h_read_pb,
        .read_icr = h_nothing,
        .read_sdr = h_nothing,
        .set_int = h_set_int,
        .restore_int = h_restore_int,
        .reset = h_reset,
        .pulse_pc = h_pulse_pc,
        .pre_store = nullptr,
        .pre_read = nullptr,
        .pre_peek = nullptr,
    };

    static void warp(uint32_t sub, void *data)
    {
        auto *r = static_cast<Rig *>(data);
        alarm_context_time_warp(r->actx, sub, -1);
    }

    explicit Rig(int irq_kind = CIA_INT_IRQ, uint32_t start = 100)
    {
        clk = start;
        actx = alarm_context_new("TestCPU");
        ist = interrupt_status_new();
        interrupt_status_init(ist, &opinfo);
        guard = clkguard_new(&clk, 0xFFF00000u);
        // Like the machine: the guard's first subscriber moves the alarms,
        // and runs after the chips' own.
        clkguard_add_callback(guard, warp, this);

        cia = cia_context_new("CIA1", irq_kind, &hooks, &clk, &rmw, this);
        cia_init(cia, actx, ist, guard);
        cia_reset(cia);
        ev.clear();
    }

    ~Rig()
    {
        cia_shutdown(cia);
        clkguard_destroy(guard);
        interrupt_status_destroy(ist);
        alarm_context_destroy(actx);
    }

    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Cycle by cycle up to t, running each alarm in the cycle it is due.
    void run_to(uint32_t t)
    {
        while (clk < t) {
            clk++;
            while (alarm_context_dispatch_one(actx, clk)) {
            }
        }
    }
    // Up to cycle t for an access inside an instruction: the alarms of
    // cycle t itself have not run yet.
    void at(uint32_t t)
    {
        run_to(t - 1);
        clk = t;
    }
    // Straight to t, then the overdue alarms, late, as after a long instruction.
    void jump_to(uint32_t t)
    {
        clk = t;
        while (alarm_context_dispatch_one(actx, clk)) {
        }
    }

    uint8_t read(uint16_t a) { return cia_read(cia, a); }
    uint8_t peek(uint16_t a) { return cia_peek(cia, a); }
    void store(uint16_t a, uint8_t v) { cia_store(cia, a, v); }

    // Latch and counter while stopped (low byte, then high byte).
    void set_timer(uint16_t lo_reg, uint16_t value)
    {
        store(lo_reg, static_cast<uint8_t>(value));
        store(static_cast<uint16_t>(lo_reg + 1), static_cast<uint8_t>(value >> 8));
    }

    std::vector<Event> raises() const
    {
        std::vector<Event> out;
        for (const auto &e : ev) {
            if (e.what == Ev::SetInt && e.value != 0) out.push_back(e);
        }
        return out;
    }
};

// The timer-A example: latch and counter 0x10, IRQ enabled, CRA 0x11 at W.
TEST(Cia, TimerAUnderflowInterruptAndRearm)
{
    Rig r;
    const uint32_t W = 1000;
    r.set_timer(CIA_TAL, 0x0010);
    r.store(CIA_ICR, 0x81);
    r.at(W);
    r.store(CIA_CRA, 0x11);

    struct { uint32_t at; uint8_t lo; } reads[] = {{W, 0x10}, {W + 1, 0x10}, {W + 2, 0x10}, {W + 3, 0x0F}, {W + 17, 0x01}};
    for (const auto &rd : reads) {
        r.at(rd.at);
        EXPECT_EQ(r.read(CIA_TAL), rd.lo) << "W+" << rd.at - W;
    }
    r.at(W + 17);
    EXPECT_EQ(r.peek(CIA_ICR), 0x00);
    r.run_to(W + 18);
    EXPECT_EQ(r.peek(CIA_ICR), 0x81);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 19, CIA_INT_IRQ}}));
    EXPECT_EQ(r.cia->timer_a->next_clk, W + 35);
    EXPECT_TRUE(alarm_is_pending(r.cia->ta_alarm));

    // Fires at W+35 with the line still up: not armed again.
    r.run_to(W + 35);
    EXPECT_FALSE(alarm_is_pending(r.cia->ta_alarm));
    r.run_to(W + 60);
    EXPECT_EQ(r.raises().size(), 1u);

    // The ICR read returns the flags with bit 7, clears them, releases the
    // line and arms the timer again for its next underflow.
    r.at(W + 60);
    r.ev.clear();
    EXPECT_EQ(r.read(CIA_ICR), 0x81);
    EXPECT_EQ(r.ev, (std::vector<Event>{{Ev::SetInt, W + 61, 0}}));
    EXPECT_EQ(r.cia->timer_a->next_clk, W + 69);
    EXPECT_TRUE(alarm_is_pending(r.cia->ta_alarm));
    r.at(W + 61);
    EXPECT_EQ(r.read(CIA_ICR), 0x00);
    r.run_to(W + 69);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 70, CIA_INT_IRQ}}));
}

// An alarm dispatched late (a long instruction) gives the same interrupt clock.
TEST(Cia, LateAlarmKeepsUnderflowClock)
{
    Rig r;
    const uint32_t W = 500;
    r.set_timer(CIA_TAL, 0x0010);
    r.store(CIA_ICR, 0x81);
    r.at(W);
    r.store(CIA_CRA, 0x11);
    r.jump_to(W + 24);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 19, CIA_INT_IRQ}}));
}

// ICR reads close to an underflow at U, for IRQ and NMI chips and both timers.
TEST(Cia, IcrReadTimingAroundUnderflow)
{
    struct Case {
        int kind;
        bool timer_b;
        int read_at;        // relative to U
        uint8_t first;      // value of that read
        bool raised;        // line raised at U+1
        uint8_t next;       // ICR read at U+3
    } cases[] = {
        {CIA_INT_IRQ, false, -2, 0x00, true, 0x81},
        {CIA_INT_IRQ, false, -1, 0x00, false, 0x01},
        {CIA_INT_IRQ, false, 0, 0x01, false, 0x00},
        {CIA_INT_NMI, false, -2, 0x00, true, 0x81},
        {CIA_INT_NMI, false, -1, 0x00, true, 0x81},
        {CIA_INT_NMI, false, 0, 0x01, false, 0x00},
        {CIA_INT_IRQ, true, -2, 0x00, true, 0x82},
        {CIA_INT_IRQ, true, -1, 0x00, false, 0x00},
        {CIA_INT_IRQ, true, 0, 0x02, false, 0x00},
        {CIA_INT_NMI, true, -1, 0x00, false, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " timer " << (c.timer_b ? 'B' : 'A') << " read at U"
                                        << c.read_at);
        Rig r(c.kind);
        const uint32_t W = 300;
        const uint16_t lo = c.timer_b ? CIA_TBL : CIA_TAL;
        r.set_timer(lo, 0x0020);
        r.store(CIA_ICR, c.timer_b ? 0x82 : 0x81);
        r.at(W);
        r.store(c.timer_b ? CIA_CRB : CIA_CRA, 0x11);
        const uint32_t U = W + 0x20 + 2;
        const int toggle_before = c.timer_b ? r.cia->tb_toggle : r.cia->ta_toggle;

        r.at(static_cast<uint32_t>(static_cast<int>(U) + c.read_at));
        EXPECT_EQ(r.read(CIA_ICR), c.first);
        r.ev.clear();
        r.run_to(U + 2);
        if (c.raised) {
            EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, U + 1, c.kind}}));
        } else {
            EXPECT_TRUE(r.raises().empty());
        }
        r.at(U + 3);
        EXPECT_EQ(r.read(CIA_ICR), c.next);
        if (c.timer_b && c.read_at == -1) {
            EXPECT_EQ(r.cia->tb_toggle, toggle_before) << "a swallowed timer-B underflow leaves PB7 alone";
        }
    }
}

TEST(Cia, EnablingMaskWithFlagSetRaisesNextCycle)
{
    Rig r;
    r.set_timer(CIA_TAL, 0x0004);
    r.store(CIA_CRA, 0x11);
    r.run_to(r.clk + 40);
    EXPECT_EQ(r.peek(CIA_ICR), 0x01);  // counted without an interrupt
    EXPECT_TRUE(r.raises().empty());
    const uint32_t w = r.clk;
    r.store(CIA_ICR, 0x81);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, w + 1, CIA_INT_IRQ}}));
    EXPECT_EQ(r.peek(CIA_ICR), 0x81);

    // Clearing a mask bit keeps the others.
    r.store(CIA_ICR, 0x82);
    r.store(CIA_ICR, 0x01);
    EXPECT_EQ(r.cia->registers[CIA_ICR], 0x02);
}

// A read-modify-write instruction first writes back what it read, one
// cycle earlier; only output changes reach the port hook.
TEST(Cia, ReadModifyWriteDoubleStore)
{
    struct Case {
        uint8_t pins;       // what the read of PRA returns
        std::vector<Event> want;
    };
    const uint32_t W = 200;
    Case cases[] = {
        {0x33, {{Ev::StorePA, W - 1, 0x33}, {Ev::StorePA, W, 0x10}}},
        {0x0F, {{Ev::StorePA, W, 0x10}}},   // writing back the output it has: no hook
    };
    for (const auto &c : cases) {
        Rig r;
        r.store(CIA_DDRA, 0xFF);
        r.store(CIA_PRA, 0x0F);
        r.pa_in = c.pins;
        r.at(W - 3);
        EXPECT_EQ(r.read(CIA_PRA), c.pins);
        r.at(W);
        r.ev.clear();
        r.rmw = 1;
        r.store(CIA_PRA, 0x10);
        r.rmw = 0;
        EXPECT_EQ(r.ev, c.want);
        EXPECT_EQ(r.clk, W);
    }
}

// LSR $DC0D right after an ICR read in the cycle before an underflow: the
// flag is set without an interrupt, and the write-back of the value read
// (0x81) one cycle before the instruction's own write raises the line.
TEST(Cia, ReadModifyWriteOnIcrUsesEarlierCycle)
{
    Rig r;
    const uint32_t W = 400;
    r.set_timer(CIA_TAL, 0x0010);
    r.store(CIA_ICR, 0x81);
    r.at(W);
    r.store(CIA_CRA, 0x11);        // underflows at W+18, W+35, ...
    r.at(W + 34);
    EXPECT_EQ(r.read(CIA_ICR), 0x81);
    r.ev.clear();
    r.run_to(W + 35);
    EXPECT_EQ(r.peek(CIA_ICR), 0x01);
    EXPECT_TRUE(r.raises().empty());
    r.at(W + 37);                  // the final write of the read at W+34
    r.rmw = 1;
    r.store(CIA_ICR, 0x40);
    r.rmw = 0;
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 37, CIA_INT_IRQ}}));
    EXPECT_EQ(r.cia->registers[CIA_ICR], 0x01);
}

TEST(Cia, OneShotStopsAndStoppedTimerLoadsHighByte)
{
    Rig r;
    r.set_timer(CIA_TAL, 0x0005);
    const uint32_t W = r.clk + 10;
    r.at(W);
    r.store(CIA_CRA, 0x19);
    EXPECT_EQ(r.read(CIA_CRA) & 0x01, 0x01);
    r.run_to(W + 30);
    EXPECT_EQ(r.read(CIA_CRA), 0x08) << "bit 0 clear after the one-shot underflow";
    EXPECT_EQ(r.cia->registers[CIA_CRA], 0x09) << "the written register still holds it";
    EXPECT_EQ(r.peek(CIA_ICR), 0x01);
    EXPECT_EQ(r.read(CIA_TAL), 0x05);

    r.store(CIA_TAL, 0x34);
    EXPECT_EQ(r.read(CIA_TAL), 0x05) << "the low byte alone only goes to the latch";
    r.store(CIA_TAH, 0x12);
    r.at(r.clk + 1);
    EXPECT_EQ(r.read(CIA_TAH), 0x12);
    EXPECT_EQ(r.read(CIA_TAL), 0x34);
}

// Timer B counting timer-A underflows underflows one cycle after the
// timer-A underflow that finds its counter at 0.
TEST(Cia, CascadedTimerB)
{
    Rig r;
    r.set_timer(CIA_TAL, 0x0002);
    r.set_timer(CIA_TBL, 0x0003);
    r.store(CIA_ICR, 0x82);
    const uint32_t W = r.clk + 5;
    r.at(W);
    r.store(CIA_CRA, 0x11);      // timer A underflows at W+4, W+7, W+10, W+13, ...
    r.store(CIA_CRB, 0x51);      // count timer-A underflows, force load

    // Each pulse counts in the cycle after the one it arrives in.
    struct { uint32_t at; uint8_t count; } rows[] = {
        {W + 5, 3}, {W + 6, 2}, {W + 9, 1}, {W + 12, 0}, {W + 14, 3}, {W + 24, 0}, {W + 26, 3},
    };
    for (const auto &row : rows) {
        r.at(row.at);
        EXPECT_EQ(r.read(CIA_TBL), row.count) << "W+" << row.at - W;
    }
    r.run_to(W + 30);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 15, CIA_INT_IRQ}}));
    EXPECT_EQ(r.read(CIA_ICR), 0x83);
    r.ev.clear();
    r.run_to(W + 40);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, W + 39, CIA_INT_IRQ}}))
        << "the next underflow of either timer raises again";
}

// PB6 from timer A: in pulse mode high only in the underflow cycle; in
// toggle mode flipping at each underflow, 1 after the start.
TEST(Cia, Pb6PulseAndToggle)
{
    struct Case {
        uint8_t cra;
        int bits[4];  // PB6 at W+4, W+5, W+6, W+9
    } cases[] = {
        {0x13, {0, 1, 0, 1}},
        {0x17, {1, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        Rig r;
        r.pb_in = 0x00;
        r.set_timer(CIA_TAL, 0x0003);  // underflows at W+5, W+9, ...
        const uint32_t W = r.clk + 3;
        r.at(W);
        r.store(CIA_CRA, c.cra);
        const uint32_t at[4] = {W + 4, W + 5, W + 6, W + 9};
        for (int i = 0; i < 4; i++) {
            r.at(at[i]);
            EXPECT_EQ((r.read(CIA_PRB) >> 6) & 1, c.bits[i]) << "cra 0x" << std::hex << int(c.cra) << " W+"
                                                             << std::dec << at[i] - W;
        }
    }

    // With PB6 on, the output bit comes from the timer even where DDRB is 0
    // (an input, which would read 1).
    Rig r;
    r.store(CIA_DDRB, 0x00);
    r.set_timer(CIA_TAL, 0x0100);
    r.store(CIA_CRA, 0x03);        // pulse mode, not in an underflow cycle
    r.ev.clear();
    const uint32_t w = r.clk;
    r.store(CIA_PRB, 0x00);
    EXPECT_EQ(r.ev, (std::vector<Event>{{Ev::StorePB, w, 0xBF}, {Ev::PulsePC, w - 1, 0}}));
}

TEST(Cia, SerialOutputShiftsWrittenByte)
{
    Rig r;
    r.set_timer(CIA_TAL, 0x0003);      // underflows at W+5 and then every 4
    const uint32_t W = r.clk + 2;
    r.at(W);
    r.store(CIA_CRA, 0x51);            // start, force load, serial output
    r.at(W + 1);
    r.store(CIA_SDR, 0xA5);
    r.run_to(W + 5);
    EXPECT_EQ(r.cia->sr_bits, 14) << "taken on the next underflow";
    EXPECT_EQ(r.cia->sdr_pending, 0);
    const uint32_t done = W + 5 + 14 * 4;
    r.run_to(done - 1);
    EXPECT_EQ(r.peek(CIA_ICR) & 0x08, 0);
    r.run_to(done);
    EXPECT_EQ(r.peek(CIA_ICR) & 0x08, 0x08);
    std::vector<Event> sdr;
    for (const auto &e : r.ev) {
        if (e.what == Ev::StoreSDR) sdr.push_back(e);
    }
    EXPECT_EQ(sdr, (std::vector<Event>{{Ev::StoreSDR, done, 0xA5}}));

    // Shifting out, the chip ignores bytes from outside.
    cia_set_sdr(r.cia, 0x5A);
    EXPECT_EQ(r.cia->registers[CIA_SDR], 0xA5);
}

// Several reads while the clock stands still are taken as consecutive cycles.
TEST(Cia, ReadsWithinOneClockAreConsecutiveCycles)
{
    Rig r;
    r.set_timer(CIA_TAL, 0x0100);
    r.store(CIA_CRA, 0x11);
    r.at(r.clk + 10);
    const uint8_t first = r.read(CIA_TAL);
    EXPECT_EQ(r.read(CIA_TAL), first - 1);
    EXPECT_EQ(r.read(CIA_TAL), first - 2);
    r.at(r.clk + 5);
    EXPECT_EQ(r.read(CIA_TAL), first - 5) << "a later clock is taken as it is";
}

/* Time of day ------------------------------------------------------------ */

// Runs n TOD ticks, each when its alarm is due.
void tod_ticks(Rig &r, int n)
{
    for (int i = 0; i < n; i++) {
        r.jump_to(r.cia->tod_clk);
    }
}

void tod_set(Rig &r, uint8_t hr, uint8_t min, uint8_t sec, uint8_t ten)
{
    r.store(CIA_TOD_HR, hr);
    r.store(CIA_TOD_MIN, min);
    r.store(CIA_TOD_SEC, sec);
    r.store(CIA_TOD_TEN, ten);
}

TEST(Cia, TodCountsInBcdWithAmPm)
{
    struct Case {
        uint8_t hr, min, sec, ten;   // as written
        uint8_t stored_hr;           // hours register after the write
        int ticks;
        uint8_t want[4];             // hr, min, sec, ten
    } cases[] = {
        {0x01, 0x00, 0x00, 0x00, 0x01, 1, {0x01, 0x00, 0x00, 0x01}},
        {0x01, 0x00, 0x00, 0x09, 0x01, 1, {0x01, 0x00, 0x01, 0x00}},
        {0x01, 0x00, 0x59, 0x09, 0x01, 1, {0x01, 0x01, 0x00, 0x00}},
        {0x01, 0x59, 0x59, 0x09, 0x01, 1, {0x02, 0x00, 0x00, 0x00}},
        {0x09, 0x59, 0x59, 0x09, 0x09, 1, {0x10, 0x00, 0x00, 0x00}},
        {0x11, 0x59, 0x59, 0x09, 0x11, 1, {0x92, 0x00, 0x00, 0x00}},  // 11 AM -> 12 PM
        {0x91, 0x59, 0x59, 0x09, 0x91, 1, {0x12, 0x00, 0x00, 0x00}},  // 11 PM -> 12 AM
        {0x92, 0x59, 0x59, 0x09, 0x12, 1, {0x01, 0x00, 0x00, 0x00}},  // writing 12 flips: 12 AM -> 1 AM
        {0x12, 0x59, 0x59, 0x09, 0x92, 1, {0x81, 0x00, 0x00, 0x00}},  // 12 PM -> 1 PM
        {0x7F, 0x00, 0x00, 0x00, 0x1F, 0, {0x1F, 0x00, 0x00, 0x00}},  // bits 5-6 of the hours are not kept
        {0x12, 0x59, 0x58, 0x05, 0x92, 615, {0x81, 0x01, 0x00, 0x00}},  // 12:59:58.5 PM + 61.5 s
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "start " << int(c.hr) << ":" << int(c.min) << ":"
                                        << int(c.sec) << "." << int(c.ten) << std::dec << " ticks " << c.ticks);
        Rig r;
        tod_set(r, c.hr, c.min, c.sec, c.ten);
        EXPECT_EQ(r.peek(CIA_TOD_HR), c.stored_hr);
        tod_ticks(r, c.ticks);
        uint8_t got[4] = {r.peek(CIA_TOD_HR), r.peek(CIA_TOD_MIN), r.peek(CIA_TOD_SEC), r.peek(CIA_TOD_TEN)};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(got[i], c.want[i]) << "register " << i;
        }
    }
}

TEST(Cia, TodAfterResetStandsUntilTenthsWritten)
{
    Rig r;
    EXPECT_EQ(r.read(CIA_TOD_HR), 0x01);
    EXPECT_EQ(r.read(CIA_TOD_MIN), 0x00);
    EXPECT_EQ(r.read(CIA_TOD_SEC), 0x00);
    EXPECT_EQ(r.read(CIA_TOD_TEN), 0x00);
    tod_ticks(r, 25);
    EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x00);
    EXPECT_EQ(r.peek(CIA_TOD_SEC), 0x00);
    r.store(CIA_TOD_TEN, 0x00);
    tod_ticks(r, 25);
    EXPECT_EQ(r.peek(CIA_TOD_SEC), 0x02);
    EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x05);

    // Writing the hours stops it again; the tenths start it.
    r.store(CIA_TOD_HR, 0x03);
    tod_ticks(r, 5);
    EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x05);
    r.store(CIA_TOD_TEN, 0x00);
    tod_ticks(r, 3);
    EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x03);
}

// The TOD pin of the computer's chips: the mains, its pulses on exact
// cycles; a tenth is 5 of them with CRA bit 7 set, else 6.
struct TodPinCase {
    const char *what;
    uint32_t hz, cps;
    uint8_t cra;
    uint32_t pulses;    // per tenth
};
constexpr TodPinCase tod_pin_cases[] = {
    {"PAL, CRA bit 7 set: 50 Hz", 50, 985248, 0x80, 5},
    {"PAL, CRA bit 7 clear: 5/6 speed", 50, 985248, 0x00, 6},
    {"NTSC, CRA bit 7 clear: 60 Hz", 60, 1022730, 0x00, 6},
    {"NTSC, CRA bit 7 set: 6/5 speed", 60, 1022730, 0x80, 5},
};

// Clock of tenth n of a pin started at base: pulse k falls on
// floor(k * cps / hz).
uint32_t tenth_clk(const TodPinCase &c, uint32_t base, uint64_t n)
{
    return base + static_cast<uint32_t>(n * c.pulses * c.cps / c.hz);
}

uint8_t tenths_at(Rig &r, uint32_t t)
{
    r.jump_to(t);
    return r.peek(CIA_TOD_TEN);
}

// A chip fed from its pin, started at 1:00:00.0 at base.
void start_tod_pin(Rig &r, const TodPinCase &c)
{
    cia_set_tod_input(r.cia, c.hz, c.cps);
    r.store(CIA_CRA, c.cra);
    tod_set(r, 0x01, 0x00, 0x00, 0x00);
}

TEST(Cia, TodPinTicksOnExactCyclesWithoutDrift)
{
    for (const TodPinCase &c : tod_pin_cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        const uint32_t base = r.clk;
        start_tod_pin(r, c);
        for (uint64_t n = 1; n <= 100; n++) {
            const uint32_t t = tenth_clk(c, base, n);
            ASSERT_EQ(tenths_at(r, t - 1), (n - 1) % 10) << "tenth " << n;
            ASSERT_EQ(tenths_at(r, t), n % 10) << "tenth " << n;
        }
        // An hour later still on its cycle.
        const uint32_t hour = tenth_clk(c, base, 36000);
        r.jump_to(hour - 1);
        EXPECT_EQ(r.peek(CIA_TOD_HR), 0x01);
        EXPECT_EQ(r.peek(CIA_TOD_MIN), 0x59);
        EXPECT_EQ(r.peek(CIA_TOD_SEC), 0x59);
        EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x09);
        r.jump_to(hour);
        EXPECT_EQ(r.peek(CIA_TOD_HR), 0x02);
        EXPECT_EQ(r.peek(CIA_TOD_TEN), 0x00);
    }
}

TEST(Cia, TodReadLatch)
{
    Rig r;
    tod_set(r, 0x04, 0x30, 0x15, 0x08);
    EXPECT_EQ(r.read(CIA_TOD_HR), 0x04);       // freezes the readout
    tod_ticks(r, 2);                            // 04:30:16.0
    EXPECT_EQ(r.read(CIA_TOD_MIN), 0x30);
    EXPECT_EQ(r.read(CIA_TOD_SEC), 0x15);
    EXPECT_EQ(r.peek(CIA_TOD_SEC), 0x16) << "peek shows the running clock";
    EXPECT_EQ(r.read(CIA_TOD_TEN), 0x08);      // still frozen, then released
    EXPECT_EQ(r.read(CIA_TOD_TEN), 0x00);
    EXPECT_EQ(r.read(CIA_TOD_SEC), 0x16);
    tod_ticks(r, 1);
    EXPECT_EQ(r.read(CIA_TOD_TEN), 0x01);
}

TEST(Cia, TodAlarm)
{
    Rig r;
    r.store(CIA_ICR, 0x84);
    r.store(CIA_CRB, 0x80);                     // TOD writes set the alarm
    tod_set(r, 0x12, 0x00, 0x00, 0x05);        // alarm 12:00:00.5; 12 does not flip here
    EXPECT_EQ(r.cia->tod_alarm_regs[3], 0x12);
    EXPECT_EQ(r.peek(CIA_TOD_HR), 0x01) << "the clock itself is untouched";
    r.store(CIA_CRB, 0x00);
    tod_set(r, 0x92, 0x00, 0x00, 0x00);        // 12:00:00.0 AM
    r.ev.clear();
    tod_ticks(r, 4);
    EXPECT_TRUE(r.raises().empty());
    tod_ticks(r, 1);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, r.cia->tod_clk - CIA_TOD_TICKS_DEFAULT, CIA_INT_IRQ}}));
    EXPECT_EQ(r.read(CIA_ICR), 0x84);

    // Writing the time equal to the alarm matches at once.
    r.ev.clear();
    r.store(CIA_TOD_HR, 0x92);
    r.store(CIA_TOD_TEN, 0x05);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, r.clk, CIA_INT_IRQ}}));
    EXPECT_EQ(r.peek(CIA_ICR), 0x84);
}

/* FLAG and serial input --------------------------------------------------- */

TEST(Cia, FlagAndSerialInputRaiseAtOnce)
{
    Rig r(CIA_INT_NMI);
    cia_set_flag(r.cia);
    EXPECT_TRUE(r.raises().empty());
    EXPECT_EQ(r.peek(CIA_ICR), 0x10);
    r.store(CIA_ICR, 0x98);
    r.read(CIA_ICR);
    r.ev.clear();
    cia_set_flag(r.cia);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, r.clk, CIA_INT_NMI}}));
    r.at(r.clk + 1);
    EXPECT_EQ(r.read(CIA_ICR), 0x90);
    r.ev.clear();
    cia_set_sdr(r.cia, 0x3C);
    EXPECT_EQ(r.raises(), (std::vector<Event>{{Ev::SetInt, r.clk, CIA_INT_NMI}}));
    EXPECT_EQ(r.read(CIA_SDR), 0x3C);
    EXPECT_EQ(r.read(CIA_ICR), 0x88);
}

/* Clock guard ------------------------------------------------------------- */

// A pull-back of the clock changes nothing a program can see: a chip near
// the limit that gets pulled back runs exactly like one far below it.
TEST(Cia, ClockOverflowKeepsTiming)
{
    const uint32_t base_a = 1000;
    const uint32_t base_b = 0xFFEFFF00u;
    Rig a(CIA_INT_IRQ, base_a);
    Rig b(CIA_INT_IRQ, base_b);
    for (Rig *r : {&a, &b}) {
        r->set_timer(CIA_TAL, 0x0123);
        r->set_timer(CIA_TBL, 0x0002);
        r->store(CIA_ICR, 0x83);
        r->store(CIA_CRA, 0x11);
        r->store(CIA_CRB, 0x51);
    }
    a.run_to(base_a + 0x150);
    b.run_to(base_b + 0x150);
    const uint32_t sub = clkguard_check_overflow(b.guard);
    ASSERT_NE(sub, 0u);
    const uint32_t new_base_b = base_b - sub;
    EXPECT_EQ(b.clk - new_base_b, 0x150u);
    a.ev.clear();
    b.ev.clear();

    for (int i = 0; i < 40; i++) {
        a.run_to(a.clk + 37);
        b.run_to(b.clk + 37);
        ASSERT_EQ(a.read(CIA_TAL), b.read(CIA_TAL)) << i;
        ASSERT_EQ(a.read(CIA_TBL), b.read(CIA_TBL)) << i;
        if (i % 3 == 0) {
            ASSERT_EQ(a.read(CIA_ICR), b.read(CIA_ICR)) << i;
        }
    }
    EXPECT_EQ(a.cia->tod_clk - base_a, b.cia->tod_clk - new_base_b);
    ASSERT_EQ(a.ev.size(), b.ev.size());
    ASSERT_FALSE(a.raises().empty());
    for (size_t i = 0; i < a.ev.size(); i++) {
        EXPECT_EQ(a.ev[i].clk - base_a, b.ev[i].clk - new_base_b) << i;
        EXPECT_EQ(a.ev[i].value, b.ev[i].value) << i;
    }
}

/* Snapshot ------------------------------------------------------------------ */

std::string snap_path(const char *name)
{
    return testing::TempDir() + name;
}

int write_snapshot(Rig &r, const std::string &path)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) return -1;
    int rc = cia_snapshot_write_module(r.cia, s);
    if (snapshot_close(s) < 0) rc = -1;
    return rc;
}

int read_snapshot(Rig &r, const std::string &path)
{
    uint8_t major, minor;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) return -2;
    int rc = cia_snapshot_read_module(r.cia, s);
    snapshot_close(s);
    return rc;
}

// A module "CIA1" of the given version holding exactly these bytes.
void write_raw_module(const std::string &path, uint8_t major, uint8_t minor, const std::vector<uint8_t> &bytes)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "CIA1", major, minor);
    ASSERT_NE(m, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(snapshot_module_write_byte_array(m, bytes.data(), static_cast<unsigned>(bytes.size())), 0);
    }
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);
}

// The body of the one module in a snapshot file write_snapshot made.
std::vector<uint8_t> module_body(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    const size_t data = 37 + 22;   // file header, module header
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(std::min(data, bytes.size())));
    return bytes;
}

// Everything about a chip that a snapshot carries, for comparisons.
struct Seen {
    std::vector<uint8_t> regs;
    uint16_t ta_state, tb_state, ta_count, tb_count, ta_latch, tb_latch;
    int flags, ta_toggle, tb_toggle, sr_bits;
    uint32_t tod_clk, icr_read_clk;
    uint8_t tod_stopped, tod_latched, asserted;
    bool operator==(const Seen &) const = default;
};

Seen seen(const Rig &r)
{
    const cia_context_t *c = r.cia;
    Seen v{};
    v.regs.assign(c->registers, c->registers + 16);
    v.regs.insert(v.regs.end(), c->tod_latch, c->tod_latch + 4);
    v.regs.insert(v.regs.end(), c->tod_alarm_regs, c->tod_alarm_regs + 4);
    v.ta_state = c->timer_a->state;
    v.tb_state = c->timer_b->state;
    v.ta_count = c->timer_a->count;
    v.tb_count = c->timer_b->count;
    v.ta_latch = c->timer_a->latch;
    v.tb_latch = c->timer_b->latch;
    v.flags = c->irq_flags;
    v.ta_toggle = c->ta_toggle;
    v.tb_toggle = c->tb_toggle;
    v.sr_bits = c->sr_bits;
    v.tod_clk = c->tod_clk;
    v.icr_read_clk = c->icr_read_clk;
    v.tod_stopped = c->tod_stopped;
    v.tod_latched = c->tod_latched;
    v.asserted = c->irq_asserted;
    return v;
}

// Drives a chip through the same accesses and collects what it shows.
std::vector<int> exercise(Rig &r, int steps)
{
    std::vector<int> out;
    const uint16_t regs[] = {CIA_TAL, CIA_TAH, CIA_TBL, CIA_TBH, CIA_PRB, CIA_CRA, CIA_CRB,
                             CIA_TOD_SEC, CIA_TOD_TEN, CIA_TOD_HR};
    for (int i = 0; i < steps; i++) {
        r.run_to(r.clk + 7 + (i * 13) % 29);
        out.push_back(r.read(regs[i % 10]));
        if (i % 9 == 4) out.push_back(r.read(CIA_ICR));
        if (i % 50 == 25) tod_ticks(r, 1);
    }
    for (const auto &e : r.ev) {
        out.push_back(static_cast<int>(e.what));
        out.push_back(static_cast<int>(e.clk));
        out.push_back(e.value);
    }
    return out;
}

TEST(Cia, SnapshotRoundTripMidCountWithPendingInterrupt)
{
    Rig a;
    a.store(CIA_DDRA, 0xF0);
    a.store(CIA_PRA, 0x5A);
    a.store(CIA_DDRB, 0x0F);
    a.store(CIA_PRB, 0xC3);
    a.pb_in = 0x00;
    a.set_timer(CIA_TAL, 0x0040);
    a.set_timer(CIA_TBL, 0x0300);
    a.store(CIA_ICR, 0x81);
    a.store(CIA_CRA, 0x17);         // continuous, PB6 toggle
    a.store(CIA_CRB, 0x19);         // one-shot
    tod_set(a, 0x07, 0x45, 0x30, 0x02);
    tod_ticks(a, 3);
    a.read(CIA_TOD_HR);             // latched readout
    a.run_to(a.clk + 500);
    a.read(CIA_ICR);
    // The next timer-A underflow raises the line; stop a few cycles after it.
    uint32_t u = a.cia->timer_a->next_clk;
    ASSERT_LT(u - a.clk, 70u);
    a.run_to(u + 3);
    ASSERT_EQ(a.cia->irq_asserted, 1);
    ASSERT_EQ(a.peek(CIA_ICR), 0x81);

    const std::string path = snap_path("cia_roundtrip.vsf");
    ASSERT_EQ(write_snapshot(a, path), 0);

    Rig b(CIA_INT_IRQ, a.clk);
    b.pb_in = a.pb_in;
    ASSERT_EQ(read_snapshot(b, path), 0);
    EXPECT_EQ(b.ev, (std::vector<Event>{{Ev::SetInt, a.clk, 0},
                                        {Ev::Reset, a.clk, 0},
                                        {Ev::UndumpPA, a.clk, 0x5F},
                                        {Ev::UndumpPB, a.clk, 0xF3},
                                        {Ev::RestoreInt, 0, CIA_INT_IRQ}}))
        << "a reset (with its release of the line) comes first";
    Seen sa = seen(a), sb = seen(b);
    EXPECT_TRUE(sa == sb);
    EXPECT_EQ(sb.icr_read_clk, sa.icr_read_clk);
    EXPECT_EQ(sb.ta_state, sa.ta_state);

    a.ev.clear();
    b.ev.clear();
    const std::vector<int> ra = exercise(a, 400), rb = exercise(b, 400);
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); i++) {
        ASSERT_EQ(ra[i], rb[i]) << "item " << i;
    }
    std::remove(path.c_str());
}

TEST(Cia, SnapshotRefusesDamagedModulesAndKeepsChip)
{
    Rig a;
    a.set_timer(CIA_TAL, 0x0040);
    a.store(CIA_CRA, 0x11);
    a.run_to(a.clk + 100);
    const std::string good = snap_path("cia_good.vsf");
    ASSERT_EQ(write_snapshot(a, good), 0);

    const std::vector<uint8_t> module = module_body(good);
    ASSERT_EQ(module.size(), 53u);
    // What a 1.2 writer wrote: the same bytes without the TOD pin's state.
    const std::vector<uint8_t> module12(module.begin(), module.begin() + 44);

    struct Case {
        const char *what;
        uint8_t major, minor;
        std::vector<uint8_t> body;
    };
    std::vector<Case> cases;
    auto patched = [&module12](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> m = module12;
        for (size_t i = 0; i < with.size(); i++) m[at + i] = with[i];
        return m;
    };
    cases.push_back({"timer A state word beyond the table", 1, 2, patched(37, {0xFF, 0xFF})});
    cases.push_back({"timer B state word with bit 13", 1, 2, patched(39, {0x00, 0x20})});
    cases.push_back({"truncated in the middle", 1, 2, std::vector<uint8_t>(module.begin(), module.begin() + 20)});
    cases.push_back({"1.2 without the line byte", 1, 2, std::vector<uint8_t>(module12.begin(), module12.end() - 1)});
    cases.push_back({"1.3 without the whole TOD pin state", 1, 3, std::vector<uint8_t>(module.begin(), module.end() - 1)});
    cases.push_back({"newer major version", 2, 0, module});
    cases.push_back({"empty", 1, 2, {}});

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = snap_path("cia_bad.vsf");
        write_raw_module(path, c.major, c.minor, c.body);
        Rig b(CIA_INT_IRQ, a.clk);
        b.set_timer(CIA_TBL, 0x1111);
        b.store(CIA_CRB, 0x01);
        b.run_to(b.clk + 10);
        b.ev.clear();
        Seen before = seen(b);
        EXPECT_EQ(read_snapshot(b, path), -1);
        EXPECT_TRUE(seen(b) == before);
        EXPECT_TRUE(b.ev.empty());
        std::remove(path.c_str());
    }

    // The unpatched module reads fine, and so does its 1.2 form.
    const std::string path = snap_path("cia_ok.vsf");
    for (const auto &[minor, body] : {std::pair{3, module}, std::pair{2, module12}}) {
        SCOPED_TRACE(minor);
        write_raw_module(path, 1, static_cast<uint8_t>(minor), body);
        Rig b(CIA_INT_IRQ, a.clk);
        EXPECT_EQ(read_snapshot(b, path), 0);
        EXPECT_TRUE(seen(b) == seen(a));
    }
    std::remove(path.c_str());
    std::remove(good.c_str());
}

// A 1.0 module holds no timer pipeline: a running timer goes on counting
// system cycles, and the interrupt line comes from bit 7 of the mask byte.
TEST(Cia, SnapshotVersion10DerivesRunningTimer)
{
    std::vector<uint8_t> body(37, 0);
    body[2] = 0xFF;                      // DDRA
    body[4] = 0x00; body[5] = 0x01;      // timer A counter 0x0100
    body[6] = 0x10; body[7] = 0x00;      // timer B counter 0x0010
    body[11] = 0x01;                     // hours
    body[13] = 0x81;                     // mask with bit 7: the line was up
    body[14] = 0x01;                     // CRA running
    body[15] = 0x41;                     // CRB counting timer-A underflows
    body[16] = 0x00; body[17] = 0x01;    // latch A
    body[18] = 0x10; body[19] = 0x00;    // latch B
    body[20] = 0x81;                     // flags
    const std::string path = snap_path("cia_v10.vsf");
    write_raw_module(path, 1, 0, body);

    Rig r;
    ASSERT_EQ(read_snapshot(r, path), 0);
    EXPECT_EQ(r.ev.back(), (Event{Ev::RestoreInt, 0, CIA_INT_IRQ}));
    EXPECT_EQ(r.cia->registers[CIA_ICR], 0x01);
    const uint32_t t0 = r.clk;
    r.at(t0 + 0x10);
    EXPECT_EQ(r.read(CIA_TAL), 0xF0);
    EXPECT_EQ(r.read(CIA_TAH), 0x00);
    r.at(t0 + 0x10 + 0x101 * 3);
    EXPECT_EQ(r.read(CIA_TBL), 0x0D) << "timer B took one step per timer-A underflow";
    std::remove(path.c_str());
}

// Mid-tenth, two pulses into it: a 1.3 module carries the pin's count and
// fraction, so the copy ticks on the same cycles; a 1.2 reader gets the next
// tenth from the old field, and a 1.2 module read here gives that tenth
// exactly and the pin's rate after it, also once saved again and read back
// (its next pulse is then up to a tenth away).
TEST(Cia, TodPinSnapshotMidTenthContinuesAndReadsBothWays)
{
    const TodPinCase &c = tod_pin_cases[1];
    Rig a;
    const uint32_t base = a.clk;
    start_tod_pin(a, c);
    a.jump_to(tenth_clk(c, base, 3) + 2 * (c.cps / c.hz) + 77);
    ASSERT_EQ(a.cia->tod_prescaler, 2);
    const std::string path = snap_path("cia_tod_pin.vsf");
    const std::string again = snap_path("cia_tod_pin_again.vsf");
    ASSERT_EQ(write_snapshot(a, path), 0);

    const std::vector<uint8_t> module = module_body(path);
    ASSERT_EQ(module.size(), 53u);
    const uint32_t to_tenth = module[33] | (module[34] << 8) | (module[35] << 16) | (uint32_t{module[36]} << 24);
    EXPECT_EQ(to_tenth, tenth_clk(c, base, 4) - a.clk);

    struct Reader {
        const char *what;
        uint8_t minor;
        size_t size;
        uint32_t slack;     // cycles a later tenth may lie off
    } readers[] = {{"1.3", 3, 53, 0}, {"1.2", 2, 44, 1}};
    for (const Reader &rd : readers) {
        SCOPED_TRACE(rd.what);
        write_raw_module(path, 1, rd.minor, std::vector<uint8_t>(module.begin(), module.begin() + rd.size));
        Rig b(CIA_INT_IRQ, a.clk);
        cia_set_tod_input(b.cia, c.hz, c.cps);
        ASSERT_EQ(read_snapshot(b, path), 0);
        // What it read saves (as 1.3) and loads again unchanged.
        ASSERT_EQ(write_snapshot(b, again), 0);
        Rig d(CIA_INT_IRQ, a.clk);
        cia_set_tod_input(d.cia, c.hz, c.cps);
        ASSERT_EQ(read_snapshot(d, again), 0);
        for (Rig *r : {&b, &d}) {
            SCOPED_TRACE(r == &b ? "read" : "saved and read again");
            const uint32_t next = tenth_clk(c, base, 4);
            EXPECT_EQ(tenths_at(*r, next - 1), 3);
            EXPECT_EQ(tenths_at(*r, next), 4);
            for (uint64_t n = 5; n <= 60; n++) {
                const uint32_t t = tenth_clk(c, base, n);
                ASSERT_EQ(tenths_at(*r, t - 1 - rd.slack), (n - 1) % 10) << "tenth " << n;
                ASSERT_EQ(tenths_at(*r, t + rd.slack), n % 10) << "tenth " << n;
            }
        }
    }
    std::remove(path.c_str());
    std::remove(again.c_str());
}

// The module's bytes where the file format puts them, for a chip whose
// every saved field has a known value.
TEST(Cia, SnapshotByteLayout)
{
    Rig a;
    a.store(CIA_DDRA, 0xF0);
    a.store(CIA_PRA, 0x5A);
    a.store(CIA_DDRB, 0x0F);
    a.store(CIA_PRB, 0xC3);
    a.set_timer(CIA_TAL, 0x1234);   // stopped: the counters load the latches
    a.set_timer(CIA_TBL, 0xABCD);
    a.store(CIA_CRB, 0x80);         // TOD writes go to the alarm
    tod_set(a, 0x11, 0x22, 0x33, 0x04);
    a.store(CIA_CRB, 0x00);
    tod_set(a, 0x08, 0x59, 0x41, 0x07);   // hours stop the clock, tenths start it
    a.store(CIA_SDR, 0x99);
    a.store(CIA_ICR, 0x82);         // mask: timer B
    a.store(CIA_CRA, 0x00);

    const test_support::temp_dir tmp("cia-layout");
    ASSERT_TRUE(tmp.made());
    const std::string path = tmp.file("layout.snap");
    ASSERT_EQ(write_snapshot(a, path), 0);
    const std::vector<uint8_t> m = module_body(path);
    ASSERT_GE(m.size(), 44u);
    const struct {
        size_t offset;
        std::vector<uint8_t> bytes;
        const char *field;
    } fields[] = {
        {0, {0x5A, 0xC3, 0xF0, 0x0F}, "PRA, PRB, DDRA, DDRB"},
        {4, {0x34, 0x12, 0xCD, 0xAB}, "counters A, B (little endian)"},
        {8, {0x07, 0x41, 0x59, 0x08}, "TOD tenths, seconds, minutes, hours"},
        {12, {0x99, 0x02, 0x00, 0x00}, "SDR, mask, CRA, CRB"},
        {16, {0x34, 0x12, 0xCD, 0xAB}, "latches A, B"},
        {20, {0x00, 0x00, 0x00}, "flags, toggles, shift bits"},
        {23, {0x04, 0x33, 0x22, 0x11}, "TOD alarm tenths, seconds, minutes, hours"},
        {27, {0x00, 0x00}, "ICR read clock, TOD running and not latched"},
        {41, {0x00, 0x00, 0x00}, "shift register, SDR pending, line"},
    };
    for (const auto &f : fields) {
        const std::vector<uint8_t> got(m.begin() + static_cast<long>(f.offset),
                                       m.begin() + static_cast<long>(f.offset + f.bytes.size()));
        EXPECT_EQ(got, f.bytes) << f.field << " at " << f.offset;
    }
}

}  // namespace
