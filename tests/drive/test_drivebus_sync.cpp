// The computer's look at the serial bus and a drive running code of ours:
// a store to the drive's bus port (a 1541's VIA1, a 1581's CIA) shows on the
// lines that CIA2 reads from the main cycle at which the drive's CPU does
// the store, not before and not later; and the computer's store to CIA2
// reaches the drive's reads from the matching drive cycle.
#include <gtest/gtest.h>

#include <cstring>

#include "../machine/machine_env.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/viacore.h"

namespace {

// At $C000: VIA1 port B bits 1, 3, 4 as outputs, all lines released, a
// wait, then DATA pulled with STA $1800, whose fourth cycle writes.
const uint8_t store_program[] = {
    0x78,                     // sei
    0xA9, 0x1A,               // lda #$1a
    0x8D, 0x02, 0x18,         // sta $1802
    0xA9, 0x00,               // lda #$00
    0x8D, 0x00, 0x18,         // sta $1800
    0xA2, 0x40,               // ldx #$40
    0xCA,                     // dex
    0xD0, 0xFD,               // bne *-1
    0xA9, 0x02,               // lda #$02
    0x8D, 0x00, 0x18,         // $C012 sta $1800: DATA low
    0x4C, 0x15, 0xC0,         // jmp *
};
constexpr uint16_t STORE_PC = 0xC012;

// Counts in Y the rounds of a loop that waits for ATN with BIT $1800 (its
// fourth cycle reads the port), then waits for ATN to go and starts again.
const uint8_t atn_program[] = {
    0x78,                     // sei
    0xA9, 0x1A,               // lda #$1a
    0x8D, 0x02, 0x18,         // sta $1802
    0xA9, 0x00,               // lda #$00
    0x8D, 0x00, 0x18,         // sta $1800
    0xA0, 0x00,               // $C00B ldy #0
    0xC8,                     // $C00D iny
    0x2C, 0x00, 0x18,         // $C00E bit $1800
    0x10, 0xFA,               // bpl $C00D
    0x2C, 0x00, 0x18,         // $C013 bit $1800
    0x30, 0xFB,               // bmi $C013
    0x4C, 0x0B, 0xC0,         // jmp $C00B
};
constexpr uint16_t ATN_POLL_PC = 0xC00E;
constexpr uint32_t ATN_ROUND = 9;   // iny, bit, bpl taken

constexpr uint8_t ALL_RELEASED = 0x38;   // CIA2 port A as the glue hands it on
constexpr uint8_t ATN_ASSERTED = 0x30;

// The drives on the bus: a 1541 with the lines on VIA1's port B, a 1581
// (at 2 MHz) with them on its CIA's port B; the programs are written for the
// 1541's addresses and moved to the 1581's.
struct bus_case {
    unsigned int unit;
    int model;
    int mhz;
};
const bus_case cases[] = {
    {8, DRIVE_TYPE_1541, 1},   // units 8 and 9 have their own handler pair,
    {9, DRIVE_TYPE_1541, 1},   // the others the general one
    {11, DRIVE_TYPE_1541, 1},
    {8, DRIVE_TYPE_1581, 2},
    {10, DRIVE_TYPE_1581, 2},
};

// The drive core started (without ROMs: ours goes in by hand) and true drive
// emulation on for one drive on the unit, running the program.
drive_context_t *start_drive(const bus_case &c, const uint8_t *program, size_t size)
{
    const unsigned int unit = c.unit;
    resources_init("C64");
    drive_contexts_allocate();
    EXPECT_EQ(drive_resources_init(), 0);
    drive_setup_alarms_all();
    drive_init();
    EXPECT_EQ(resources_set_int("DriveTrueEmulation", 1), 0);
    drive_set_sync_factor(985248);
    drive_context_t *drv = drive_context[unit - 8];
    drive_t *drive = drv->drive;
    memset(drive->rom, 0xEA, DRIVE_ROM_SIZE);
    memcpy(drive->rom + 0x4000, program, size);
    if (c.model == DRIVE_TYPE_1581) {
        // Port B at $4001, its direction register at $4003.
        for (size_t i = 0; i + 2 < size; i++) {
            uint8_t *op = drive->rom + 0x4000 + i;
            if ((op[0] == 0x8D || op[0] == 0x2C) && op[2] == 0x18 && (op[1] == 0x00 || op[1] == 0x02)) {
                op[1] = op[1] == 0x00 ? 0x01 : 0x03;
                op[2] = 0x40;
            }
        }
    }
    drive->rom[0x7FFC] = 0x00;
    drive->rom[0x7FFD] = 0xC0;
    drive->type = c.model;
    drive->clock_frequency = c.mhz;
    drivecpu_set_frequency(drv, c.mhz);
    drivecpu_setup_for_model(drv, c.model, 0);
    drive->enable = 1;
    iecbus_init();
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, unit, 1);
    iecbus_callback_write(ALL_RELEASED, 0);
    return drv;
}

// The body on each drive of the table, each in a fresh process.
template <class Body>
void on_each_drive(const uint8_t *program, size_t size, Body body)
{
    for (const bus_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << ", model " << c.model);
        machine_env::run_in_child([&] { body(start_drive(c, program, size)); });
    }
}

// The computer's read at main cycle m sees the drive's cycles before the
// stop clock of the catch-up to m: a store belongs to the first read whose
// stop clock passes its write cycle, however far the drive has run ahead.
TEST(DriveBusSync, ADriveStoreShowsAtItsOwnMainCycle)
{
    on_each_drive(store_program, sizeof store_program, [](drive_context_t *drv) {
        uint32_t seen_at = 0;
        uint32_t write_cycle = 0;
        uint32_t stop_before = 0;
        uint32_t stop_seen = 0;
        for (uint32_t m = 1; m < 5000 && seen_at == 0; m++) {
            if (write_cycle == 0 && drv->cpu->regs.pc == STORE_PC) {
                write_cycle = *drv->clk_ptr + 3;   // the STA starts where the drive stopped
            }
            stop_before = drv->cpu->stop_clk;
            if ((iecbus_callback_read(m) & 0x80) == 0) {
                seen_at = m;
                stop_seen = drv->cpu->stop_clk;
            }
        }
        ASSERT_NE(write_cycle, 0u) << "the drive never stopped before its STA";
        ASSERT_NE(seen_at, 0u) << "drive clock " << *drv->clk_ptr;
        EXPECT_GT(stop_seen, write_cycle) << "seen at main cycle " << seen_at << ", drive stop " << stop_seen
                                          << ", write in drive cycle " << write_cycle;
        EXPECT_LE(stop_before, write_cycle) << "seen late, at main cycle " << seen_at;
    });
}

// The other way: the computer's store to CIA2 at main cycle m reaches a
// drive read in a cycle at or past the stop clock of the catch-up to m,
// also when that read belongs to an instruction the catch-up had to finish.
TEST(DriveBusSync, AComputerStoreShowsAtItsOwnDriveCycle)
{
    on_each_drive(atn_program, sizeof atn_program, [](drive_context_t *drv) {
        uint32_t m = 1;
        unsigned int missed_seen = 0;
        unsigned int caught_seen = 0;
        // Each case asserts ATN a few main cycles after the drive stopped
        // right before its BIT, then releases it again.
        for (uint32_t delay = 1; delay <= 10; delay++) {
            SCOPED_TRACE(delay);
            for (; drv->cpu->regs.pc != ATN_POLL_PC && m < 100000; m++) {
                iecbus_callback_read(m);
            }
            ASSERT_EQ(drv->cpu->regs.pc, ATN_POLL_PC);
            // Up to the last main cycle whose catch-up leaves the BIT alone,
            // so that with a delay of 1 the BIT runs in the store's catch-up.
            for (;;) {
                const drivecpu_context_t *cpu = drv->cpu;
                const uint32_t frac = cpu->cycle_accum + drv->cpud->clk_frac[1];
                const uint32_t next_stop = cpu->stop_clk + drv->cpud->clk_whole[1] + (frac < cpu->cycle_accum);
                if (static_cast<int32_t>(next_stop - *drv->clk_ptr) > 0) {
                    break;
                }
                iecbus_callback_read(m++);
            }
            m--;
            const uint32_t first_read = *drv->clk_ptr + 3;
            const uint8_t rounds_before = drv->cpu->regs.y;
            m += delay;
            iecbus_callback_write(ATN_ASSERTED, m);
            const uint32_t lands = drv->cpu->stop_clk;
            // Reads in cycles before the drive cycle of the store miss it.
            unsigned int missed = 0;
            for (uint32_t read = first_read; static_cast<int32_t>(read - lands) < 0; read += ATN_ROUND) {
                missed++;
            }
            for (const uint32_t end = m + 40; m < end; m++) {
                iecbus_callback_read(m);
            }
            EXPECT_EQ(static_cast<uint8_t>(drv->cpu->regs.y - rounds_before), missed)
                << "first read in drive cycle " << first_read << ", store lands at " << lands;
            (missed == 0 ? caught_seen : missed_seen)++;
            iecbus_callback_write(ALL_RELEASED, ++m);
        }
        // Both sides of the boundary came up.
        EXPECT_GT(missed_seen, 0u);
        EXPECT_GT(caught_seen, 0u);
    });
}

} // namespace
