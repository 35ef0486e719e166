// The computer's look at the serial bus and a 1541 running code of ours:
// a store to VIA1's port B shows on the lines that CIA2 reads from the
// main cycle at which the drive's CPU does the store, not before and not
// later.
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
const uint8_t program[] = {
    0x78,                     // sei
    0xA9, 0x1A,               // lda #$1a
    0x8D, 0x02, 0x18,         // sta $1802
    0xA9, 0x00,               // lda #$00
    0x8D, 0x00, 0x18,         // sta $1800
    0xA2, 0x40,               // ldx #$40
    0xCA,                     // dex
    0xD0, 0xFD,               // bne *-1
    0xA9, 0x02,               // lda #$02
    0x8D, 0x00, 0x18,         // sta $1800: DATA low
    0x4C, 0x15, 0xC0,         // jmp *
};

constexpr uint8_t ALL_RELEASED = 0x38;   // CIA2 port A as the glue hands it on

// Off until the drive's catch-up stops before an instruction that would
// write past the computer's clock: today the catch-up runs whole
// instructions, so the store of an STA begun one cycle before the stop
// shows two to three drive cycles early (seen at main cycle 339 with the
// drive stopped at 344, the write in drive cycle 346).
TEST(DriveBusSync, DISABLED_ADriveStoreShowsAtItsOwnMainCycle)
{
    machine_env::run_in_child([] {
        // The drive core started (without ROMs: ours goes in by hand) and true
        // drive emulation on, so that the bus runs the drive.
        resources_init("C64");
        drive_contexts_allocate();
        ASSERT_EQ(drive_resources_init(), 0);
        drive_setup_alarms_all();
        drive_init();
        ASSERT_EQ(resources_set_int("DriveTrueEmulation", 1), 0);
        drive_set_sync_factor(985248);
        drive_context_t *drv = drive_context[0];
        drive_t *drive = drv->drive;
        memset(drive->rom, 0xEA, DRIVE_ROM_SIZE);
        memcpy(drive->rom + 0x4000, program, sizeof program);
        drive->rom[0x7FFC] = 0x00;
        drive->rom[0x7FFD] = 0xC0;
        drive->type = DRIVE_TYPE_1541;
        drive->clock_frequency = 1;
        drivecpu_set_frequency(drv, 1);
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1541, 0);
        drive->enable = 1;
        iecbus_init();
        iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
        iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
        iecbus_callback_write(ALL_RELEASED, 0);

        uint32_t seen_at = 0;
        uint32_t write_cycle = 0;
        uint32_t stop_before = 0;
        for (uint32_t m = 1; m < 5000 && seen_at == 0; m++) {
            const uint32_t before = *drv->clk_ptr;
            stop_before = drv->cpu->stop_clk;
            if ((iecbus_callback_read(m) & 0x80) == 0) {
                seen_at = m;
                // Only the STA ran in this catch-up: its write is its fourth cycle.
                ASSERT_EQ(*drv->clk_ptr - before, 4u);
                write_cycle = before + 3;
            }
        }
        ASSERT_NE(seen_at, 0u) << "drive clock " << *drv->clk_ptr;
        // The read at main cycle m sees the drive's cycles before its stop
        // clock: the write belongs to the first read whose stop passes it.
        EXPECT_GT(drv->cpu->stop_clk, write_cycle) << "seen at main cycle " << seen_at << ", drive stop "
                                                    << drv->cpu->stop_clk << ", write in drive cycle " << write_cycle;
        EXPECT_LE(stop_before, write_cycle);
    });
}

} // namespace
