// The computer's two CIAs: the keyboard and control-port scan of CIA1,
// the light-pen line, the interrupt lines of both chips, CIA2's VIC bank,
// IEC lines and user-port joystick adapters, and a 6502 program on the
// test ROM kit that sees each chip's interrupt at its exact cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "core/resources.h"
#include "core/snapshot.h"
#include "drive/iecbus.h"
#include "machine/c64mem.h"
#include "machine_env.h"
#include "test_c64cia_env.h"
#include "support/temp_dir.h"

namespace {

using cia_env::GlueTest;

// ---- keyboard and control-port scan -------------------------------------------

TEST_F(GlueTest, KeyboardScanFollowsTheDrivenLinesKeysAndJoysticks)
{
    struct key_t {
        int row;
        int column;
    };
    struct scan_case_t {
        const char *what;
        uint8_t ddra, pra, ddrb, prb;
        std::initializer_list<key_t> keys;
        uint8_t joy1, joy2;
        uint8_t dc00, dc01;     // what the two ports read
    };
    const scan_case_t cases[] = {
        {"nothing held reads high whatever is driven", 0xFF, 0x00, 0x00, 0x00, {}, 0, 0, 0x00, 0xFF},
        {"row 1 driven low shows its column-4 key", 0xFF, 0xFD, 0x00, 0x00, {{1, 4}}, 0, 0, 0xFD, 0xEF},
        {"another row driven hides it", 0xFF, 0xFE, 0x00, 0x00, {{1, 4}}, 0, 0, 0xFE, 0xFF},
        {"a row that is an input drives nothing", 0x00, 0xFD, 0x00, 0x00, {{1, 4}}, 0, 0, 0xFF, 0xFF},
        {"the reverse scan: column 4 driven shows row 1", 0x00, 0x00, 0xFF, 0xEF, {{1, 4}}, 0, 0, 0xFD, 0xEF},
        {"keys of one row add up", 0xFF, 0xFD, 0x00, 0x00, {{1, 4}, {1, 2}}, 0, 0, 0xFD, 0xEB},
        {"keys of two driven rows add up", 0xFF, 0xF9, 0x00, 0x00, {{1, 4}, {2, 1}}, 0, 0, 0xF9, 0xED},
        {"no ghost key through a third key", 0xFF, 0xFD, 0x00, 0x00, {{1, 4}, {2, 4}, {2, 1}}, 0, 0, 0xFD, 0xEF},
        {"port B outputs read as driven", 0xFF, 0xFF, 0x80, 0x00, {{1, 4}}, 0, 0, 0xFF, 0x7F},
        {"joystick 2 up reads on port A", 0x00, 0x00, 0x00, 0x00, {}, 0, 0x01, 0xFE, 0xFF},
        {"joystick 2 pulls row 0 low for the scan", 0x00, 0x00, 0x00, 0x00, {{0, 1}}, 0, 0x01, 0xFE, 0xFD},
        {"joystick 1 fire reads on port B", 0x00, 0x00, 0x00, 0x00, {}, 0x10, 0, 0xFF, 0xEF},
        {"joystick 1 fire pulls column 4 low for the scan", 0x00, 0x00, 0x00, 0x00, {{3, 4}}, 0x10, 0, 0xF7, 0xEF},
        {"both joysticks and a driven row", 0xFF, 0xFD, 0x00, 0x00, {{1, 0}}, 0x08, 0x02, 0xFD, 0xF6},
    };
    for (const scan_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        keyboard_clear_matrix();
        for (const key_t &k : c.keys) {
            hold(k.row, k.column);
        }
        joystick_value[1] = c.joy1;
        joystick_value[2] = c.joy2;
        store(0xDC02, c.ddra);
        store(0xDC00, c.pra);
        store(0xDC03, c.ddrb);
        store(0xDC01, c.prb);
        EXPECT_EQ(read(0xDC00), c.dc00);
        EXPECT_EQ(read(0xDC01), c.dc01);
        // The registers repeat every 16 bytes of the page.
        EXPECT_EQ(read(0xDCF1), c.dc01);
    }
}

// ---- light pen ----------------------------------------------------------------------

TEST_F(GlueTest, LightPenFollowsPb4AndColumnFourRows)
{
    // PB4 as an output: its falling edge only (a high output first).
    store(0xDC01, 0x10);
    store(0xDC03, 0x10);
    EXPECT_TRUE(cia_env::light_pen.empty());
    store(0xDC01, 0x00);
    ASSERT_EQ(cia_env::light_pen.size(), 1u);
    EXPECT_EQ(cia_env::light_pen[0], maincpu_clk);
    store(0xDC01, 0x10);
    store(0xDC03, 0x00);
    EXPECT_EQ(cia_env::light_pen.size(), 1u);

    // A row driven low whose column-4 key is down, once per such row.
    hold(1, 4);     // (the key itself pulls the line once: the keyboard's side)
    cia_env::light_pen.clear();
    store(0xDC00, 0xFF);
    store(0xDC02, 0xFF);
    EXPECT_TRUE(cia_env::light_pen.empty());
    store(0xDC00, 0xFD);
    EXPECT_EQ(cia_env::light_pen.size(), 1u);
    EXPECT_EQ(read(0xDC01), 0xEF);
    hold(2, 4);
    cia_env::light_pen.clear();
    store(0xDC00, 0xF9);
    EXPECT_EQ(cia_env::light_pen.size(), 2u);
    // A row of column-4 keys not driven: nothing.
    cia_env::light_pen.clear();
    store(0xDC00, 0xF7);
    EXPECT_TRUE(cia_env::light_pen.empty());
}

TEST_F(GlueTest, ColumnFourKeyLatchedTriggersTheLightPenOnlyWhenNoneWasDown)
{
    struct step_t {
        int row;
        int pressed;
        size_t triggers;    // light-pen triggers so far
    };
    const step_t steps[] = {
        {1, 1, 1},   // Z down: the first column-4 key
        {2, 1, 1},   // C as well: the line was low already
        {1, 0, 1},
        {2, 0, 1},   // all up
        {7, 1, 2},   // SPACE: low again
        {0, 1, 2},   // F1 (row 0) while SPACE is down
    };
    for (const step_t &s : steps) {
        keyboard_set_key(s.row, 4, s.pressed);
        EXPECT_EQ(cia_env::light_pen.size(), s.triggers) << "row " << s.row;
    }
    // Another column never touches the line.
    keyboard_clear_matrix();
    keyboard_latch_matrix();
    cia_env::light_pen.clear();
    keyboard_set_key(3, 2, 1);
    EXPECT_TRUE(cia_env::light_pen.empty());
}

// ---- interrupt lines -----------------------------------------------------------------

TEST_F(GlueTest, Cia1DrivesTheIrqLineAndCia2TheNmiLine)
{
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "CIA1" : "CIA2");
        const uint16_t base = first ? 0xDC00 : 0xDD00;
        maincpu_int_status->global_pending_int = 0;
        store(base + 4, 0x10);
        store(base + 5, 0x00);
        store(base + 13, 0x81);
        store(base + 14, 0x11);
        const uint32_t w = maincpu_clk;
        run_to(w + 17);
        EXPECT_EQ(maincpu_int_status->global_pending_int & (IK_IRQ | IK_NMI), 0u);
        // The underflow at W + 18 raises the line with the clock W + 19.
        run_to(w + 18);
        if (first) {
            EXPECT_EQ(maincpu_int_status->global_pending_int & (IK_IRQ | IK_NMI), IK_IRQ);
            EXPECT_EQ(maincpu_int_status->irq_clk, w + 19);
        } else {
            EXPECT_EQ(maincpu_int_status->global_pending_int & (IK_IRQ | IK_NMI), IK_NMI);
            EXPECT_EQ(maincpu_int_status->nmi_clk, w + 19);
        }
        // The ICR read releases the line.
        EXPECT_EQ(read(base + 13), 0x81);
        EXPECT_EQ(maincpu_int_status->nirq + maincpu_int_status->nnmi, 0);
        store(base + 14, 0x00);
        store(base + 13, 0x7F);
    }
}

// ---- CIA2: VIC bank, IEC bus, user port ---------------------------------------------------

TEST_F(GlueTest, Cia2PortASelectsTheVicBankAndDrivesTheSerialBus)
{
    struct bank_case_t {
        uint8_t dd00;
        int bank;
        uint8_t reads;      // CLK in and DATA in follow the computer's own outputs on an empty bus
    };
    const bank_case_t cases[] = {
        {0x03, 0, 0xC3},
        {0x00, 3, 0xC0},    // $C000-$FFFF
        {0x01, 2, 0xC1},
        {0x12, 1, 0x92},    // CLK out pulls the CLK line
        {0x27, 0, 0x67},    // DATA out pulls the DATA line
    };
    store(0xDD02, 0x3F);
    for (const bank_case_t &c : cases) {
        store(0xDD00, c.dd00);
        EXPECT_EQ(cia2_current_vbank(), c.bank) << std::hex << int(c.dd00);
        EXPECT_EQ(c64mem_vbank, c.bank);
        // The bus keeps the computer's ATN, CLK and DATA outputs at bits 4, 6 and 7 (1 = released).
        const uint8_t out = static_cast<uint8_t>(~(c.dd00 | 0xC0));
        EXPECT_EQ(iecbus.cpu_bus, static_cast<uint8_t>(((out << 1) & 0x10) | ((out << 2) & 0xC0)));
        EXPECT_EQ(read(0xDD00), c.reads);
    }
    // The chip's reset leaves port A at $FF: bank 0.
    store(0xDD00, 0x00);
    cia_reset(machine_context.cia2);
    EXPECT_EQ(cia2_current_vbank(), 0);
    EXPECT_EQ(c64mem_vbank, 0);
}

// Port A is read by its own short path (the serial loops): it still takes
// a cycle of the clock like every other register, so a timer read in the
// same clock after it is one cycle later.
TEST_F(GlueTest, Cia2PortAReadTakesOneOfTheConsecutiveCyclesOfItsClock)
{
    store(0xDD04, 0x00);
    store(0xDD05, 0x10);
    store(0xDD0E, 0x11);
    run_to(maincpu_clk + 20);
    const uint8_t t = cia2_read(0xDD04);
    struct read_case_t {
        std::vector<uint16_t> before;   // read in the same clock before the timer
        int later;                      // cycles the timer read lies past that clock
    };
    const read_case_t cases[] = {
        {{}, 0},
        {{0xDD00}, 1},
        {{0xDD00, 0xDD00}, 2},
        {{0xDD04, 0xDD00}, 2},
        {{0xDD00, 0xDD02, 0xDD00}, 3},
    };
    uint32_t ran = 0;
    for (const read_case_t &c : cases) {
        run_to(maincpu_clk + 10);
        ran += 10;
        for (uint16_t addr : c.before) {
            cia2_read(addr);
        }
        EXPECT_EQ(cia2_read(0xDD04), static_cast<uint8_t>(t - ran - c.later)) << c.before.size();
    }
}

TEST_F(GlueTest, Cia2SnapshotRestoresTheVicBank)
{
    const test_support::temp_dir tmp("c64cia");
    ASSERT_TRUE(tmp.made());
    const std::string file = tmp.file("cia2.snap");

    store(0xDD02, 0x03);
    store(0xDD00, 0x01);
    ASSERT_EQ(cia2_current_vbank(), 2);
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cia_snapshot_write_module(machine_context.cia2, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    cia_reset(machine_context.cia2);
    ASSERT_EQ(cia2_current_vbank(), 0);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cia_snapshot_read_module(machine_context.cia2, s), 0);
    snapshot_close(s);
    EXPECT_EQ(cia2_current_vbank(), 2);
    EXPECT_EQ(c64mem_vbank, 2);
}

TEST_F(GlueTest, UserPortJoystickAdaptersReadThroughPortB)
{
    struct adapter_case_t {
        int type;
        uint8_t j3, j4;
        uint8_t dd01;
    };
    const adapter_case_t cases[] = {
        // Type 0: fire of port 3 on bit 4, of port 4 on bit 5, directions of the
        // selected port (port 3 after reset).
        {0, 0x01, 0x00, 0xFE},
        {0, 0x10, 0x10, 0xCF},
        {0, 0x00, 0x0F, 0xFF},
        // Type 1: port 3 on bits 0-3, port 4 on bits 4-7; fire also as up and down.
        {1, 0x04, 0x08, 0x7B},
        {1, 0x10, 0x00, 0xFC},
        {1, 0x00, 0x10, 0xCF},
        // Type 2: port 3 on bits 0-4.
        {2, 0x11, 0x0F, 0xEE},
        // Type 3: port 3 up, down, left, right, fire on bits 7 to 3.
        {3, 0x01, 0x00, 0x7F},
        {3, 0x18, 0x00, 0xE7},
        // Type 4: directions of both ports.
        {4, 0x02, 0x01, 0xED},
        // No such wiring.
        {7, 0x1F, 0x1F, 0xFF},
    };
    extra_joystick_enable = 1;
    store(0xDD03, 0x00);
    for (const adapter_case_t &c : cases) {
        extra_joystick_type = c.type;
        joystick_value[3] = c.j3;
        joystick_value[4] = c.j4;
        EXPECT_EQ(read(0xDD01), c.dd01) << "type " << c.type << " j3 " << int(c.j3) << " j4 " << int(c.j4);
    }

    // Type 0: PB7 as an output chooses port 4 (0) or port 3 (1).
    extra_joystick_type = 0;
    joystick_value[3] = 0x01;
    joystick_value[4] = 0x08;
    store(0xDD03, 0x80);
    store(0xDD01, 0x00);
    EXPECT_EQ(read(0xDD01) & 0x0F, 0x07);
    store(0xDD01, 0x80);
    EXPECT_EQ(read(0xDD01) & 0x0F, 0x0E);
    store(0xDD03, 0x00);

    // Without the adapter port B reads the parallel cable, not the ports.
    extra_joystick_enable = 0;
    joystick_value[3] = 0x1F;
    EXPECT_EQ(read(0xDD01), 0xFF);
}

TEST_F(GlueTest, TypeFourAdapterUsesPa2AndTheSerialRegisters)
{
    extra_joystick_enable = 1;
    extra_joystick_type = 4;
    store(0xDD02, 0x00);
    joystick_value[3] = 0x10;
    EXPECT_EQ(read(0xDD00) & 0x04, 0x00);
    joystick_value[3] = 0x00;
    EXPECT_EQ(read(0xDD00) & 0x04, 0x04);

    // Port 4's fire reaches CIA2's serial register when CIA1 has shifted
    // a byte out.
    EXPECT_EQ(read(0xDD0C), 0xFF);
    joystick_value[4] = 0x10;
    store(0xDC04, 0x02);
    store(0xDC05, 0x00);
    store(0xDC0E, 0x51);    // start, load, serial output
    store(0xDC0C, 0xA5);
    run_to(maincpu_clk + 200);
    EXPECT_NE(cia_peek(machine_context.cia1, CIA_ICR) & CIA_IM_SDR, 0);
    EXPECT_EQ(read(0xDD0C), 0x00);
}

// ---- on the whole machine -----------------------------------------------------------------------

std::vector<uint8_t> load_fixture(const char *name)
{
    std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(C64CiaMachine, InterruptsReachTheCpuAtTheirCycle)
{
    const std::vector<uint8_t> program = load_fixture("cia_irq_timing.bin");
    ASSERT_GT(program.size(), 100u);
    ASSERT_LT(program.size(), 0x800u);
    machine_env::run_in_child([&] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        bool started = false;
        machine_env::run(30000, [&]() -> uint32_t {
            if (!started) {
                started = true;
                memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                maincpu_regs.pc = 0xC000;
                return maincpu_clk + 100000;
            }
            return 0;
        });
        ASSERT_EQ(c64mem_ram[0xC811], 0xFF) << "the program did not finish";
        struct run_t {
            const char *what;
            uint16_t stopwatch;
            uint8_t icr;
            uint8_t handler;    // 1 IRQ, 2 NMI
        };
        // Timer start W; the line goes up at W + 259; the CPU takes the
        // interrupt at the first boundary two cycles after that (W + 262),
        // and the handler's first read is 10 cycles later: the stopwatch,
        // started 4 cycles before W, reads $FFFF - (276 - 2).
        const run_t expected[] = {
            {"CIA1: IRQ", 0xFEED, 0x81, 1},
            {"CIA2: NMI, I flag set", 0xFEED, 0x81, 2},
            // The ICR read at W + 257 suppresses the IRQ of that underflow;
            // the next one, 257 cycles later, raises it.
            {"CIA1 after an ICR read in the cycle before the underflow", 0xFDED, 0x81, 1},
            {"CIA2 after the same read: NMI at once", 0xFEED, 0x81, 2},
        };
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(expected[i].what);
            const uint8_t *r = &c64mem_ram[0xC800 + 4 * i];
            EXPECT_EQ(r[0] | (r[1] << 8), expected[i].stopwatch);
            EXPECT_EQ(r[2], expected[i].icr);
            EXPECT_EQ(r[3], expected[i].handler);
        }
        // The early read came before the underflow: nothing to report yet.
        EXPECT_EQ(c64mem_ram[0xC810], 0x00);
    });
}

// The TOD's rate on the whole machine: ten tenths of CIA1's TOD against
// CIA2's timers, for each CRA bit 7 on PAL, then again after switching to
// NTSC (which resets the machine). The stopwatch counts 256-cycle units,
// so each result lies within two units (and the polling loops) of the
// exact value: ten tenths are 5 or 6 mains pulses each, at 50 Hz on PAL
// and 60 Hz on NTSC.
TEST(C64CiaMachine, TodCountsTenthsFromTheMainsOfTheVideoStandard)
{
    const std::vector<uint8_t> program = load_fixture("cia_tod_rate.bin");
    ASSERT_GT(program.size(), 50u);
    ASSERT_LT(program.size(), 0xF0u);
    struct run_t {
        const char *what;
        int standard;
        uint8_t cra;
        double cycles;      // of ten tenths
    };
    const run_t runs[] = {
        {"PAL, 50 Hz divider", MACHINE_SYNC_PAL, 0x80, 985248.0},
        {"PAL, 60 Hz divider: 5/6 speed", MACHINE_SYNC_PAL, 0x00, 985248.0 * 6 / 5},
        {"NTSC, 60 Hz divider", MACHINE_SYNC_NTSC, 0x00, 1022730.0},
        {"NTSC, 50 Hz divider: 6/5 speed", MACHINE_SYNC_NTSC, 0x80, 1022730.0 * 5 / 6},
    };
    machine_env::run_in_child([&] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        size_t run = 0;
        bool loaded = false;
        uint32_t measured[std::size(runs)] = {};
        machine_env::run(30000, [&]() -> uint32_t {
            if (!loaded) {
                memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                c64mem_ram[0xC0F0] = runs[run].cra;
                maincpu_regs.pc = 0xC000;
                loaded = true;
                return maincpu_clk + 200000;
            }
            if (c64mem_ram[0xC0FC] != 0xFF) {
                return maincpu_clk + 200000;
            }
            const uint8_t *r = &c64mem_ram[0xC0F8];
            measured[run] = static_cast<uint32_t>((r[0] | (r[1] << 8)) - (r[2] | (r[3] << 8))) * 256;
            loaded = false;
            if (++run == std::size(runs)) {
                return 0;
            }
            if (runs[run].standard != runs[run - 1].standard) {
                // The hard reset is taken when this returns; the clock
                // starts again from the reset.
                EXPECT_EQ(resources_set_int("MachineVideoStandard", runs[run].standard), 0);
                return 300000;
            }
            return maincpu_clk + 1000;
        });
        ASSERT_EQ(run, std::size(runs)) << "the program did not finish every run";
        for (size_t i = 0; i < std::size(runs); i++) {
            SCOPED_TRACE(runs[i].what);
            EXPECT_NEAR(measured[i], runs[i].cycles, 2 * 256 + 40);
        }
    });
}

} // namespace
