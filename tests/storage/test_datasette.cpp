// The datasette on its own alarm context: gap values of the versions and
// of half-wave tapes, long gaps delivered in pieces, going back over a gap
// when rewinding in its middle, the counter and its reset, the motor's
// delayed stop, and recording of edge intervals, also while the motor runs.
#include <gtest/gtest.h>

#include <cstring>

#include "core/resources.h"
#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/clkguard.h"
#include "machine/maincpu.h"
#include "storage/datasette.h"
#include "storage/tap.h"
#include "storage/tape.h"
#include "tape_test.h"

namespace {

using namespace storage_test;
using namespace tape_test;

class Datasette : public ::testing::Test {
protected:
    test_support::temp_dir tmp{"datasette"};

    static void SetUpTestSuite()
    {
        if (maincpu_alarm_context == nullptr) {
            maincpu_alarm_context = alarm_context_new("MainCPU");
        }
        if (maincpu_clk_guard == nullptr) {
            maincpu_clk_guard = clkguard_new(&maincpu_clk, 0x7FFFFFFF);
        }
        static bool registered = false;
        if (!registered) {
            registered = true;
            resources_init("C64");
            datasette_resources_init();
        }
        datasette_init();
        static const tape_init_t params = {0xB2, 0x90, 0x93, 0x29F, 0, 0xC1, 0xAE, 0x277, 0xC6, nullptr,
                                           288, 432, 440, 584, 592, 800};
        tape_init(&params);
    }
    static void TearDownTestSuite() { tape_shutdown(); }
    void SetUp() override
    {
        // The deck at rest before the clock goes back: another test's CPU
        // port may have switched the motor on, and the start it set up would
        // fall due far into this test. With no tape in, it ends doing nothing.
        datasette_set_motor(0);
        advance(maincpu_clk + 40000);
        maincpu_clk = 1000;
        resources_set_int("DatasetteSpeedTuning", 1);
        resources_set_int("DatasetteZeroGapDelay", 20000);
    }
    void TearDown() override
    {
        // The motor stops with a tape in: each test starts with it off.
        datasette_set_motor(0);
        advance(maincpu_clk + 40000);
        tape_image_detach_internal(1);
    }

    // Runs the due alarms up to the clock.
    static void advance(uint32_t to)
    {
        while (alarm_context_next_pending_clk(maincpu_alarm_context) <= to) {
            maincpu_clk = alarm_context_next_pending_clk(maincpu_alarm_context);
            alarm_context_dispatch_one(maincpu_alarm_context, maincpu_clk);
        }
        maincpu_clk = to;
    }
    static tap_t *tap() { return static_cast<tap_t *>(tape_image_dev1->data); }

    std::string write_tap(const bytes &pulses, int version, uint8_t system = 0, const char *name = "d.tap")
    {
        tap_writer w;
        w.version = 1;
        w.pulses = pulses;
        bytes f = w.file("C64-TAPE-RAW", system);
        f[12] = static_cast<uint8_t>(version);
        std::string p = tmp.file(name);
        write_file(p, f);
        return p;
    }
    void attach(const bytes &pulses, int version, uint8_t system = 0)
    {
        ASSERT_EQ(tape_image_attach(1, write_tap(pulses, version, system).c_str()), 0);
    }
    // Records every new counter position until the deck stops or the clock.
    std::vector<int> positions_until(uint32_t end, uint32_t step = 500)
    {
        std::vector<int> seen = {tap()->cycle_counter};
        while (maincpu_clk < end && tap()->mode != DATASETTE_CONTROL_STOP) {
            advance(maincpu_clk + step);
            if (tap()->cycle_counter != seen.back()) {
                seen.push_back(tap()->cycle_counter);
            }
        }
        return seen;
    }
};

// 250,000 cycles as a version-1 long gap.
const bytes long_gap = {0x30, 0x00, 0x90, 0xD0, 0x03, 0x30, 0x30};

TEST_F(Datasette, TapeLengthFollowsTheGapRulesOfEachVersion)
{
    struct {
        const char *what;
        bytes pulses;
        int version;
        uint8_t system;
        int tuning;
        int units;
    } cases[] = {
        {"plain bytes", bytes(10, 0x30), 1, 0, 1, 10 * 48},
        {"speed tuning on every byte", bytes(10, 0x30), 1, 0, 9, 10 * 49},
        {"version 0 zero: delay + tuning", {0x30, 0x00, 0x30}, 0, 0, 9, 49 + 20009 / 8 + 49},
        {"version 1 zero, count 0: the delay alone", {0x30, 0x00, 0, 0, 0}, 1, 0, 9, 49 + 20000 / 8},
        {"version 1 zero with a count", long_gap, 1, 0, 1, 48 * 3 + 250000 / 8},
        {"system 2, version 1: every gap twice", bytes(10, 0x30), 1, 2, 1, 20 * 48},
        {"system 2, version 2: every gap doubled", bytes(10, 0x30), 2, 2, 1, 10 * (770 / 8)},
        {"system 2, version 0: no tape", bytes(10, 0x30), 0, 2, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resources_set_int("DatasetteSpeedTuning", c.tuning);
        attach(c.pulses, c.version, c.system);
        EXPECT_EQ(tap()->cycle_counter_total, c.units);
        EXPECT_EQ(tap()->current_file_seek_position, 0);
    }
}

TEST_F(Datasette, LongGapComesInPiecesAndPlayStartsAfterTheMotorDelay)
{
    attach(long_gap, 1);
    datasette_control(DATASETTE_CONTROL_START);
    uint32_t motor_on = maincpu_clk;
    datasette_set_motor(1);
    advance(motor_on + 32000 - 1);
    EXPECT_EQ(tap()->cycle_counter, 0);
    advance(motor_on + 32000);                  // first pulse; the next after 385 cycles
    EXPECT_EQ(tap()->cycle_counter, 48);
    uint32_t gap_start = motor_on + 32000 + 385;
    const struct {
        uint32_t at;
        int units;
    } pieces[] = {
        {gap_start - 1, 48}, {gap_start, 48 + 12500}, {gap_start + 99999, 48 + 12500},
        {gap_start + 100000, 48 + 25000}, {gap_start + 200000, 48 + 31250}, {gap_start + 250000, 48 + 31250 + 48},
    };
    for (const auto &p : pieces) {
        advance(p.at);
        EXPECT_EQ(tap()->cycle_counter, p.units) << p.at - gap_start;
    }
    advance(gap_start + 250000 + 385 * 2);      // the end of the tape stops the deck
    EXPECT_EQ(tap()->mode, DATASETTE_CONTROL_STOP);
}

TEST_F(Datasette, RewindingInTheMiddleOfAGapGoesBackOverWhatHasPassed)
{
    attach(long_gap, 1);
    datasette_control(DATASETTE_CONTROL_START);
    uint32_t gap_start = maincpu_clk + 32000 + 385;
    datasette_set_motor(1);
    advance(gap_start + 150000);                // 200,000 of the gap have been delivered
    ASSERT_EQ(tap()->cycle_counter, 48 + 25000);
    datasette_control(DATASETTE_CONTROL_REWIND);
    EXPECT_EQ(positions_until(maincpu_clk + 1000000), (std::vector<int>{48 + 25000, 48 + 12500, 48, 0}));
    EXPECT_EQ(tap()->current_file_seek_position, 0);
}

TEST_F(Datasette, MotorStopsOnlyAfterItsDelay)
{
    attach(bytes(2000, 0x30), 1);
    datasette_control(DATASETTE_CONTROL_START);
    uint32_t start = maincpu_clk + 32000;
    datasette_set_motor(1);
    // Off and on again within 32,000 cycles: the tape runs on without a pause.
    advance(start + 385 * 10 + 100);
    datasette_set_motor(0);
    advance(maincpu_clk + 31000);
    datasette_set_motor(1);
    advance(start + 385 * 200 + 100);
    EXPECT_EQ(tap()->cycle_counter, 201 * 48);

    // Off for good: the last pulse comes before the stop clock.
    datasette_set_motor(0);
    uint32_t stop = maincpu_clk + 32000;
    advance(stop + 5000);
    int at_stop = tap()->cycle_counter;
    EXPECT_EQ(at_stop, (201 + (32000 - 100) / 385 + 1) * 48);
    advance(stop + 50000);
    EXPECT_EQ(tap()->cycle_counter, at_stop);
}

TEST_F(Datasette, TapeStaysStillWhileTheComputerHasTheMotorOff)
{
    // The computer switches the motor on and soon off again while the deck
    // has no tape or stands in stop; a tape put in later, shortly or long
    // after, must not move on PLAY until the computer turns the motor on.
    const struct {
        const char *what;
        bool tape_first;
        uint32_t attach_after;
    } cases[] = {
        {"no tape, attached within the stop delay", false, 1000},
        {"no tape, attached after the stop delay", false, 40000},
        {"stop mode, tape changed within the stop delay", true, 1000},
        {"stop mode, tape changed after the stop delay", true, 40000},
    };
    // The computer drives the motor line through its CPU port (bit 5 as an
    // output, 0 = on), which the sense changes of attach and PLAY refresh.
    auto port_motor = [](bool on) {
        c64mem_cpu_port.dir |= 0x20;
        c64mem_cpu_port.data = static_cast<uint8_t>(on ? c64mem_cpu_port.data & ~0x20 : c64mem_cpu_port.data | 0x20);
        c64mem_pla_port_update(0);
    };
    port_motor(false);
    advance(maincpu_clk + 40000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tape_first) {
            attach(bytes(1000, 0x30), 1);
        }
        port_motor(true);
        advance(maincpu_clk + 100);
        port_motor(false);
        advance(maincpu_clk + c.attach_after);
        attach(bytes(1000, 0x30), 1);
        datasette_control(DATASETTE_CONTROL_START);
        advance(maincpu_clk + 200000);
        EXPECT_EQ(tap()->cycle_counter, 0);
        EXPECT_EQ(tap()->current_file_seek_position, 0);

        uint32_t start = maincpu_clk + 32000;
        port_motor(true);
        advance(start - 1);
        EXPECT_EQ(tap()->cycle_counter, 0);
        advance(start + 385 * 9);
        EXPECT_EQ(tap()->current_file_seek_position, 10);
        port_motor(false);
        advance(maincpu_clk + 40000);
        tape_image_detach_internal(1);
    }
}

TEST_F(Datasette, CounterWrapsBelowItsResetPoint)
{
    // 20 seconds of tape in long gaps.
    bytes pulses;
    for (int i = 0; i < 40; i++) {
        pulses.insert(pulses.end(), {0x00, 0x20, 0xA1, 0x07});   // 500,000 cycles
    }
    attach(pulses, 1);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_FORWARD);
    while (tap()->counter < 4 && maincpu_clk < 50000000) {
        advance(maincpu_clk + 20000);
    }
    ASSERT_EQ(tap()->counter, 4);
    datasette_control(DATASETTE_CONTROL_STOP);
    datasette_control(DATASETTE_CONTROL_RESET_COUNTER);
    EXPECT_EQ(tap()->counter, 0);
    datasette_control(DATASETTE_CONTROL_REWIND);
    while (tap()->counter != 998 && tap()->mode == DATASETTE_CONTROL_REWIND) {
        advance(maincpu_clk + 20000);
    }
    ASSERT_EQ(tap()->counter, 998);
    datasette_control(DATASETTE_CONTROL_FORWARD);
    std::vector<int> shown = {998};
    while (shown.size() < 4 && tap()->mode == DATASETTE_CONTROL_FORWARD) {
        advance(maincpu_clk + 20000);
        if (tap()->counter != shown.back()) {
            shown.push_back(tap()->counter);
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{998, 999, 0, 1}));
}

TEST_F(Datasette, RecordingWritesEdgeIntervals)
{
    std::string p = tmp.file("rec.tap");
    ASSERT_EQ(tape_image_create(p.c_str()), 0);
    ASSERT_EQ(tape_image_attach(1, p.c_str()), 0);
    datasette_control(DATASETTE_CONTROL_RECORD);
    ASSERT_EQ(tap()->mode, DATASETTE_CONTROL_RECORD);
    datasette_set_motor(1);
    const uint32_t intervals[] = {400, 5, 7, 8, 2046, 2047, 300000, 0x2000000};
    datasette_toggle_write_bit(1);              // the first edge only starts the clock
    for (uint32_t d : intervals) {
        maincpu_clk += d;
        datasette_toggle_write_bit(0);          // falling edges are not timed
        datasette_toggle_write_bit(1);
    }
    tape_image_detach_internal(1);
    bytes f = read_file(p);
    const bytes expected_pulses = {50, 1, 255, 0, 0xFF, 0x07, 0, 0, 0xE0, 0x93, 0x04, 0, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(f.size(), 20 + expected_pulses.size());
    EXPECT_EQ(bytes(f.begin() + 20, f.end()), expected_pulses);
    EXPECT_EQ(f[16] | (f[17] << 8), static_cast<int>(expected_pulses.size()));   // the size field
}

TEST_F(Datasette, RecordingStartsAtTheTapePositionAfterPlaying)
{
    std::string p = write_tap(bytes(1000, 0x30), 1, 0, "over.tap");
    ASSERT_EQ(tape_image_attach(1, p.c_str()), 0);
    datasette_control(DATASETTE_CONTROL_START);
    datasette_set_motor(1);
    advance(maincpu_clk + 32000 + 385 * 9 + 100);   // ten pulses played, the buffer read far ahead
    ASSERT_EQ(tap()->current_file_seek_position, 10);
    datasette_control(DATASETTE_CONTROL_RECORD);
    datasette_toggle_write_bit(1);
    maincpu_clk += 800;
    datasette_toggle_write_bit(1);
    tape_image_detach_internal(1);
    bytes f = read_file(p);
    ASSERT_EQ(f.size(), 1020u);
    EXPECT_EQ(f[20 + 9], 0x30);
    EXPECT_EQ(f[20 + 10], 100);
    EXPECT_EQ(f[20 + 11], 0x30);
}

TEST_F(Datasette, ReadOnlyTapeIsNeverRecordedOn)
{
    attach(bytes(10, 0x30), 1);
    tap()->read_only = 1;   // as a tape that could only be opened for reading
    datasette_control(DATASETTE_CONTROL_RECORD);
    EXPECT_EQ(tap()->mode, DATASETTE_CONTROL_STOP);
}

} // namespace
