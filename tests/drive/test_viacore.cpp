// The 6522 VIA core: timers counted from clocks, interrupt flags, the
// handshake lines, PB7, the read-modify-write double store, clock overflow
// and the snapshot module.
#include <gtest/gtest.h>

#include <string>
#include <cstring>
#include <vector>

#include "core/lib.h"
#include "core/snapshot.h"
#include "drive/viacore.h"
#include "drive_chip_env.h"
#include "support/temp_dir.h"

namespace {

// One call of store_prb. The callback fills it by position, so the fields must keep the order
// value, old, reg, clk.
struct port_store_t {
    uint8_t value, old;
    uint16_t reg;
    uint32_t clk;
};

// One VIA wired to its own bench clock, with the callbacks writing down what the chip drives. As
// the chip holds pointers into the bench, it is not copied.
struct via_bench_t {
    bench_clock_t bench;
    via_context_t *via;
    std::vector<port_store_t> prb_stores;
    std::vector<int> ca2_levels;
    std::vector<int> cb2_levels;
    int irq = 0;
    uint32_t irq_clk = 0;
    // Counts changes from low to high, not calls of set_int.
    int irq_raises = 0;
    uint8_t pb_pins = 0xFF;
    uint8_t pa_pins = 0xFF;

    static via_bench_t *of(via_context_t *v) { return static_cast<via_bench_t *>(v->context); }

    // The name is also the snapshot module name, so two benches can exchange a module only if
    // their names match or one lists the other's as an old name.
    explicit via_bench_t(const char *module = "1541Drive0Via2")
    {
        via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
        via->clk_ptr = &bench.clk;
        via->rmw_flag = &bench.rmw;
        via->context = this;
        via->name = lib_strdup(module);
        via->module_name = lib_strdup(module);
        via_context_defaults(via);
        // The value the chip passes to set_int when it raises the line, which is why the tests
        // expect irq to be 2 and not 1.
        via->irq_kind = 2;
        via->undump_pra = [](via_context_t *, uint8_t) {};
        via->undump_prb = [](via_context_t *, uint8_t) {};
        via->undump_pcr = [](via_context_t *, uint8_t) {};
        via->undump_acr = [](via_context_t *, uint8_t) {};
        via->store_pra = [](via_context_t *, uint8_t, uint8_t, uint16_t) {};
        via->store_prb = [](via_context_t *v, uint8_t value, uint8_t old, uint16_t reg) {
            of(v)->prb_stores.push_back({value, old, reg, *v->clk_ptr});
        };
        // The core goes on with the value this returns, so it is handed back unchanged.
        via->store_pcr = [](via_context_t *, uint8_t value, uint16_t) { return value; };
        via->store_acr = [](via_context_t *, uint8_t) {};
        via->store_sr = [](via_context_t *, uint8_t) {};
        via->store_t2l = [](via_context_t *, uint8_t) {};
        via->read_pra = [](via_context_t *v, uint16_t) { return of(v)->pa_pins; };
        via->read_prb = [](via_context_t *v) { return of(v)->pb_pins; };
        via->set_int = [](via_context_t *v, int, int value, uint32_t clk) {
            via_bench_t *b = of(v);
            // Only a rise is recorded, with the clock the core names and not the bench's current
            // one. While the line is up further calls leave irq_clk alone, so a test must let the
            // line drop before it can time the next interrupt.
            if (value && !b->irq) {
                b->irq_raises++;
                b->irq_clk = clk;
            }
            b->irq = value;
        };
        // Sets the level only, so a restored interrupt does not count as a raise.
        via->restore_int = [](via_context_t *v, int, int value) { of(v)->irq = value ? 2 : 0; };
        via->set_ca2 = [](via_context_t *v, int level) { of(v)->ca2_levels.push_back(level); };
        via->set_cb2 = [](via_context_t *v, int level) { of(v)->cb2_levels.push_back(level); };
        via_init(via, bench.alarms, bench.ints, nullptr);
        via_reset(via);
    }
    ~via_bench_t() { via_shutdown(via); }
    via_bench_t(const via_bench_t &) = delete;
    via_bench_t &operator=(const via_bench_t &) = delete;

    void store(uint16_t reg, uint8_t v) { via_store(via, reg, v); }
    uint8_t read(uint16_t reg) { return via_read(via, reg); }
    // The order matters: the mode and the low latch must be in place before the store to T1CH,
    // which loads the counter and starts it. 1234 = 0x04D2 goes in as 0xD2, then 0x04. The ACR
    // store replaces the whole register, so PB7 output is switched off as well.
    void start_t1(uint16_t latch, bool free_run)
    {
        store(VIA_ACR, free_run ? 0x40 : 0x00);
        store(VIA_T1LL, static_cast<uint8_t>(latch & 0xFF));
        store(VIA_T1CH, static_cast<uint8_t>(latch >> 8));
    }
};

// From a start at c with latch 100 the counter is 0 at c + 100, underflows with the flag at c +
// 101 and holds 100 again at c + 102. The period is therefore n + 2, and the second flag is due at
// 101 + 102 = 203 cycles, in free-run mode only.
TEST(ViaTimer1, OneShotAndFreeRunTimesFromTheStore)
{
    const uint16_t n = 100;
    for (bool free_run : {false, true}) {
        SCOPED_TRACE(free_run ? "free-run" : "one-shot");
        via_bench_t b;
        b.start_t1(n, free_run);
        const uint32_t c = b.bench.clk;
        EXPECT_EQ(via_t1_value(b.via), n);
        b.bench.run_to(c + n);
        EXPECT_EQ(via_t1_value(b.via), 0);
        EXPECT_EQ(b.via->ifr & VIA_IM_T1, 0);
        b.bench.run_to(c + n + 1);
        EXPECT_EQ(via_t1_value(b.via), 0xFFFF);
        EXPECT_NE(b.via->ifr & VIA_IM_T1, 0);
        b.bench.run_to(c + n + 2);
        EXPECT_EQ(via_t1_value(b.via), n);   // reloaded in both modes
        // Writing a 1 bit clears that flag, so that a second time-out can be seen.
        b.store(VIA_IFR, VIA_IM_T1);
        b.bench.run_to(c + 2 * n + 2);
        EXPECT_EQ(b.via->ifr & VIA_IM_T1, 0);
        b.bench.run_to(c + 2 * n + 3);
        EXPECT_EQ((b.via->ifr & VIA_IM_T1) != 0, free_run);
    }
}

TEST(ViaTimer1, LatchZeroHasAPeriodOfTwo)
{
    via_bench_t b;
    b.store(VIA_IER, 0x80 | VIA_IM_T1);
    b.start_t1(0, true);
    int flags = 0;
    for (int i = 0; i < 40; i++) {
        b.bench.run(1);
        if (b.via->ifr & VIA_IM_T1) {
            flags++;
            // Without this the flag would stay up and be counted on every following cycle. The
            // flags come at cycles 1, 3, 5 and so on to 39, which makes 20.
            b.store(VIA_IFR, VIA_IM_T1);
        }
    }
    EXPECT_EQ(flags, 20);
}

TEST(ViaTimer1, LateFreeRunAlarmKeepsItsPeriodAndRaisesAtTheDueClock)
{
    via_bench_t b;
    b.store(VIA_IER, 0x80 | VIA_IM_T1);
    b.start_t1(50, true);
    // An underflow comes one cycle after zero, hence 50 + 1.
    const uint32_t due = b.bench.clk + 51;
    // The drive CPU is inside a long instruction: the alarm runs 5 cycles late.
    b.bench.clk = due + 5;
    // The clock was moved by hand, so the alarm runs only here, 5 cycles late. The core must
    // report the due clock and also count the next period from it: due + 52, not due + 57.
    b.bench.dispatch();
    EXPECT_EQ(b.irq_clk, due);
    // Also drops the line, without which the bench would not record the next raise.
    b.store(VIA_IFR, VIA_IM_T1);
    b.bench.run_to(due + 52 - 1);
    EXPECT_EQ(b.via->ifr & VIA_IM_T1, 0);
    b.bench.run_to(due + 52);
    EXPECT_NE(b.via->ifr & VIA_IM_T1, 0);
    EXPECT_EQ(b.irq_clk, due + 52);
}

// Timer 2 has no reload: 3 cycles after zero it reads 0xFFFD and counts on. The store to T2CH
// starts it and allows one flag.
TEST(ViaTimer2, CountsOnAndFlagsOncePerStart)
{
    via_bench_t b;
    const uint16_t n = 300;
    b.store(VIA_T2CL, n & 0xFF);
    b.store(VIA_T2CH, n >> 8);
    const uint32_t c = b.bench.clk;
    EXPECT_EQ(via_t2_value(b.via), n);
    b.bench.run_to(c + n);
    EXPECT_EQ(b.via->ifr & VIA_IM_T2, 0);
    b.bench.run_to(c + n + 1);
    EXPECT_EQ(via_t2_value(b.via), 0xFFFF);
    EXPECT_NE(b.via->ifr & VIA_IM_T2, 0);
    b.store(VIA_IFR, VIA_IM_T2);
    b.bench.run_to(c + n + 3);
    EXPECT_EQ(via_t2_value(b.via), 0xFFFD);
    // Three full turns of the 16-bit counter, none of which may set the flag again.
    b.bench.run(3 * 65536);
    EXPECT_EQ(b.via->ifr & VIA_IM_T2, 0);
}

TEST(ViaFlags, WhichAccessesClearWhichFlags)
{
    struct {
        const char *what;
        bool store;
        uint16_t reg;
        int flag;
        bool clears;
    } cases[] = {
        {"read T1 low", false, VIA_T1CL, VIA_IM_T1, true},
        {"read T1 high", false, VIA_T1CH, VIA_IM_T1, false},
        {"store T1 latch high", true, VIA_T1LH, VIA_IM_T1, true},
        {"read T2 low", false, VIA_T2CL, VIA_IM_T2, true},
        {"read T2 high", false, VIA_T2CH, VIA_IM_T2, false},
        {"read ORA", false, VIA_PRA, VIA_IM_CA1, true},
        {"read ORA without handshake", false, VIA_PRA_NHS, VIA_IM_CA1, false},
        {"read ORB", false, VIA_PRB, VIA_IM_CB1, true},
        {"store ORB", true, VIA_PRB, VIA_IM_CB1, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        via_bench_t b;
        b.start_t1(10, true);
        b.store(VIA_T2CL, 10);
        b.store(VIA_T2CH, 0);
        b.store(VIA_PCR, 0x11);   // CA1 and CB1 on rising edges
        // Both timers were started with 10 and flag after 11 cycles. Timer 1 is next due at cycle
        // 23, so it cannot set its flag again behind the access under test.
        b.bench.run(12);
        via_signal(b.via, VIA_SIG_CA1, 1);
        via_signal(b.via, VIA_SIG_CB1, 1);
        // 0x72 is T1 0x40, T2 0x20, CB1 0x10 and CA1 0x02. All four must be up first, or a flag
        // found clear would prove nothing.
        ASSERT_EQ(b.via->ifr & 0x72, 0x72);
        const uint32_t t1_before = via_t1_value(b.via);
        if (k.store) {
            b.store(k.reg, 0);
        } else {
            b.read(k.reg);
        }
        EXPECT_EQ((b.via->ifr & k.flag) == 0, k.clears);
        if (k.reg == VIA_T1LH) {
            EXPECT_EQ(via_t1_value(b.via), t1_before);   // not restarted
        }
    }
}

TEST(ViaFlags, EnableRegisterAndTheInterruptLine)
{
    via_bench_t b;
    b.store(VIA_PCR, 0x01);
    via_signal(b.via, VIA_SIG_CA1, 1);
    EXPECT_EQ(b.irq, 0);
    EXPECT_EQ(b.read(VIA_IFR), VIA_IM_CA1);   // bit 7 only when enabled too
    b.store(VIA_IER, 0x80 | VIA_IM_CA1 | VIA_IM_T2);
    EXPECT_EQ(b.irq, 2);                        // pending flag raises at once
    EXPECT_EQ(b.read(VIA_IFR), 0x80 | VIA_IM_CA1);
    EXPECT_EQ(b.read(VIA_IER), 0x80 | VIA_IM_CA1 | VIA_IM_T2);
    b.store(VIA_IER, VIA_IM_CA1);               // bit 7 clear: clears
    EXPECT_EQ(b.irq, 0);
    EXPECT_EQ(b.read(VIA_IER), 0x80 | VIA_IM_T2);
    // Read-modify-write on IFR (e.g. LSR $1C0D) clears what it read.
    b.store(VIA_IER, 0x80 | VIA_IM_CA1);
    // Reads 0x82, and shifted right that is 0x41, which does not contain the CA1 bit 0x02. The
    // flag goes only because the read-modify-write stores the 0x82 back first.
    const uint8_t seen = b.read(VIA_IFR);
    b.bench.rmw = 1;
    b.store(VIA_IFR, static_cast<uint8_t>(seen >> 1));
    EXPECT_EQ(b.via->ifr, 0);
    EXPECT_EQ(b.irq, 0);
}

// Reading PRA does two things that reading PRA_NHS does not: it clears the CA1 flag and, in
// handshake mode, pulls CA2 low. CA2 then stays low until the CA1 edge selected by PCR bit 0
// arrives.
TEST(ViaHandshake, Ca1PolarityAndCa2HandshakeOutput)
{
    via_bench_t b;
    b.store(VIA_PCR, 0x01);   // CA1 positive edge
    via_signal(b.via, VIA_SIG_CA1, 0);
    EXPECT_EQ(b.via->ifr & VIA_IM_CA1, 0);
    via_signal(b.via, VIA_SIG_CA1, 1);
    EXPECT_NE(b.via->ifr & VIA_IM_CA1, 0);
    b.read(VIA_PRA_NHS);
    EXPECT_NE(b.via->ifr & VIA_IM_CA1, 0);
    b.read(VIA_PRA);
    EXPECT_EQ(b.via->ifr & VIA_IM_CA1, 0);

    b.store(VIA_PCR, 0x08);   // CA2 handshake output, CA1 negative edge
    // Drops whatever level the PCR store reported, so that the list holds the handshake alone.
    b.ca2_levels.clear();
    b.read(VIA_PRA);
    ASSERT_EQ(b.ca2_levels, std::vector<int>{0});
    EXPECT_EQ(b.via->ca2_out, 0);
    via_signal(b.via, VIA_SIG_CA1, 1);   // wrong edge
    EXPECT_EQ(b.via->ca2_out, 0);
    via_signal(b.via, VIA_SIG_CA1, 0);
    EXPECT_EQ(b.via->ca2_out, 1);
    EXPECT_EQ(b.ca2_levels, (std::vector<int>{0, 1}));
    b.store(VIA_PCR, 0x0C);   // held low
    EXPECT_EQ(b.ca2_levels.back(), 0);
    // PCR bits 7 to 5 control CB2 as bits 3 to 1 control CA2: 111 holds the line high, 110 holds
    // it low.
    b.store(VIA_PCR, 0xE0);   // CB2 held high
    EXPECT_EQ(b.cb2_levels.back(), 1);
}

TEST(ViaPorts, ReadModifyWriteStoresTheOldValueACycleEarlier)
{
    via_bench_t b;
    b.store(VIA_DDRB, 0xFF);
    b.store(VIA_PRB, 0x10);
    b.read(VIA_PRB);
    b.prb_stores.clear();
    const uint32_t c = b.bench.clk;
    b.bench.rmw = 1;
    b.store(VIA_PRB, 0x20);
    ASSERT_EQ(b.prb_stores.size(), 2u);
    EXPECT_EQ(b.prb_stores[0].value, 0x10);
    EXPECT_EQ(b.prb_stores[0].clk, c - 1);
    EXPECT_EQ(b.prb_stores[1].value, 0x20);
    // The second store sees the value of the first as the old one, so the two form a chain.
    EXPECT_EQ(b.prb_stores[1].old, 0x10);
    EXPECT_EQ(b.prb_stores[1].clk, c);
    // The core takes the flag back itself; left at 1, it would double the next plain store as
    // well.
    EXPECT_EQ(b.bench.rmw, 0);
}

// With ACR bit 7 set, timer 1 replaces bit 7 in reads of port B, while the store callback still
// gets the output register. A latch of 20 times out after 21 cycles, between the looks at cycles
// 10 and 25.
TEST(ViaPorts, Pb7ShowsTheTimerInReadsOnly)
{
    via_bench_t b;
    b.store(VIA_DDRB, 0xFF);
    b.store(VIA_PRB, 0x7F);
    b.prb_stores.clear();
    b.store(VIA_ACR, 0x80);   // one-shot with PB7 output
    b.store(VIA_T1LL, 20);
    b.store(VIA_T1CH, 0);
    EXPECT_EQ(b.read(VIA_PRB) & 0x80, 0);   // low while counting
    b.bench.run(10);
    EXPECT_EQ(b.read(VIA_PRB) & 0x80, 0);
    b.bench.run(15);
    EXPECT_EQ(b.read(VIA_PRB) & 0x80, 0x80);   // high after the time-out
    b.bench.run(50);
    EXPECT_EQ(b.read(VIA_PRB) & 0x80, 0x80);   // one shot: stays high
    // Stored while reads show PB7 high, so a timer level leaking into the port store would be
    // caught below.
    b.store(VIA_PRB, 0x7F);
    for (const port_store_t &s : b.prb_stores) {
        EXPECT_EQ(s.value & 0x80, 0);
    }
    b.store(VIA_ACR, 0xC0);   // free-run: PB7 toggles every period
    // The low latch still holds 20, so this store restarts the timer with a period of 22 cycles.
    b.store(VIA_T1CH, 0);
    int high = 0;
    for (int i = 0; i < 22 * 10; i++) {
        b.bench.run(1);
        high += (b.read(VIA_PRB) & 0x80) ? 1 : 0;
    }
    // PB7 is high for about half of the ten periods, 110 of 220 cycles. One period of slack covers
    // where the toggling starts.
    EXPECT_NEAR(high, 110, 22);
}

struct ViaSnapshot : public ::testing::Test {
    test_support::temp_dir dir{"via"};
    std::string path() { return dir.file("via.tsf"); }
    // Gives -1 if the file cannot be created or closed, otherwise the module's own result.
    int save(via_bench_t &b)
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        int r = via_snapshot_write_module(b.via, s);
        return snapshot_close(s) < 0 ? -1 : r;
    }
    int load(via_bench_t &b)
    {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -1;
        }
        int r = via_snapshot_read_module(b.via, s);
        snapshot_close(s);
        return r;
    }
    // The name is a parameter here, so that a test can also write a module the chip does not look
    // for.
    void write_raw(const char *name, uint8_t major, uint8_t minor, const std::vector<uint8_t> &body)
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
        if (!body.empty()) {
            snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned>(body.size()));
        }
        snapshot_module_close(m);
        snapshot_close(s);
    }
};

// Puts a chip into a state where little is at its reset value. PCR 0xEC holds CB2 high and CA2
// low. After 777 cycles both timers are in mid-count, as timer 1 is due after 1235 cycles and
// timer 2, started with 0x1234, after 4661.
void busy_via(via_bench_t &b)
{
    b.store(VIA_IER, 0x80 | VIA_IM_T1 | VIA_IM_T2);
    b.store(VIA_DDRA, 0x0F);
    b.store(VIA_PRA, 0x05);
    b.start_t1(1234, true);
    b.store(VIA_T2CL, 0x34);
    b.store(VIA_T2CH, 0x12);
    b.store(VIA_PCR, 0xEC);
    b.store(VIA_SR, 0x5A);
    b.bench.run(777);
}

// The 40 x 97 = 3880 cycles carry timer 1 over three time-outs, at cycles 1235, 2471 and 3707 from
// its start, so the restored alarm and the reload are checked along with the count.
TEST_F(ViaSnapshot, MidCountRoundTripContinuesIdentically)
{
    via_bench_t a;
    busy_via(a);
    ASSERT_EQ(save(a), 0);
    via_bench_t r;
    r.bench.clk = a.bench.clk;
    ASSERT_EQ(load(r), 0);
    for (int step = 0; step < 40; step++) {
        a.bench.run(97);
        r.bench.run(97);
        ASSERT_EQ(via_t1_value(r.via), via_t1_value(a.via)) << step;
        ASSERT_EQ(via_t2_value(r.via), via_t2_value(a.via)) << step;
        ASSERT_EQ(r.read(VIA_IFR), a.read(VIA_IFR)) << step;
        if (step % 5 == 0) {
            // Clears the timer 1 flag on both chips, so that later time-outs set it afresh.
            a.read(VIA_T1CL);
            r.read(VIA_T1CL);
        }
    }
    EXPECT_EQ(r.read(VIA_SR), 0x5A);
    EXPECT_EQ(r.read(VIA_PCR), 0xEC);
    EXPECT_EQ(r.via->ca2_out, 0);
    EXPECT_EQ(r.via->cb2_out, 1);
}

TEST_F(ViaSnapshot, RefusedModulesLeaveTheChipAsItWas)
{
    via_bench_t a;
    busy_via(a);
    ASSERT_EQ(save(a), 0);
    // The whole module minus its last byte, an older major version, a missing module.
    std::vector<uint8_t> body(22, 0x55);
    // A whole module is 22 bytes, so 21 is one short. The major version is refused when it is
    // higher as well as when it is lower.
    struct {
        const char *what;
        const char *name;
        uint8_t major;
        size_t len;
    } cases[] = {
        {"truncated", "1541Drive0Via2", 1, 21},
        {"empty", "1541Drive0Via2", 1, 0},
        {"version 0.x", "1541Drive0Via2", 0, 22},
        {"version 2.x", "1541Drive0Via2", 2, 22},
        {"other name", "SomethingElse", 1, 22},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        via_bench_t b;
        // Gives the chip running timers and filled registers, so a module of 0x55 bytes applied
        // even in part would show.
        busy_via(b);
        write_raw(k.name, k.major, 0, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(k.len)));
        // A plain copy, so the register array can be compared byte for byte while the pointers
        // still lead to the live chip.
        const via_context_t before = *b.via;
        EXPECT_EQ(load(b), -1);
        EXPECT_EQ(memcmp(before.regs, b.via->regs, sizeof before.regs), 0);
        EXPECT_EQ(before.t1_zero_clk, b.via->t1_zero_clk);
        EXPECT_EQ(before.t2_base_clk, b.via->t2_base_clk);
        EXPECT_EQ(before.ifr, b.via->ifr);
        EXPECT_EQ(before.ier, b.via->ier);
        // The alarm must outlive a refused load, or timer 1 would keep its count but never flag.
        EXPECT_TRUE(alarm_is_pending(b.via->t1_alarm));
    }
}

TEST_F(ViaSnapshot, OlderModuleNameIsRead)
{
    via_bench_t a("OldVia");
    busy_via(a);
    ASSERT_EQ(save(a), 0);
    via_bench_t b("NewVia");
    // The chip also looks under this older name, so a module saved as OldVia is found although the
    // chip is called NewVia.
    b.via->module_name_old1 = lib_strdup("OldVia");
    b.bench.clk = a.bench.clk;
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(via_t1_value(b.via), via_t1_value(a.via));
}

TEST(ViaClock, OverflowKeepsCountersAndAlarms)
{
    via_bench_t a;
    via_bench_t moved;
    for (via_bench_t *b : {&a, &moved}) {
        b->store(VIA_IER, 0x80 | VIA_IM_T1);
        b->start_t1(4999, true);
        b->store(VIA_T2CL, 0x00);
        b->store(VIA_T2CH, 0x80);
        // Long enough without an access that T1's underflow clock lags far behind.
        b->bench.run(3000000);
    }
    // Spans many timer 1 periods of 4999 + 2 = 5001 cycles, yet is less than the 3,000,000 cycles
    // already run.
    const uint32_t amount = 2000000;
    // The bench and the chip must move by the same amount before anything runs or reads a counter,
    // since the counters are worked out from stored clocks and the current one.
    moved.bench.pull_back(amount);
    via_clock_overflow(amount, moved.via);
    for (int step = 0; step < 30; step++) {
        a.bench.run(1777);
        moved.bench.run(1777);
        ASSERT_EQ(via_t1_value(moved.via), via_t1_value(a.via)) << step;
        ASSERT_EQ(via_t2_value(moved.via), via_t2_value(a.via)) << step;
        ASSERT_EQ(moved.via->ifr, a.via->ifr) << step;
        // Reading T1CL also clears the timer 1 flag on both chips, so the next comparison of ifr
        // tests a new time-out and not an old flag.
        ASSERT_EQ(moved.read(VIA_T1CL), a.read(VIA_T1CL));
    }
}

} // namespace
