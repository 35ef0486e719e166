// The computer's look at the serial bus and a drive running code of ours:
// a store to the drive's bus port (a 1541's VIA1, a 1581's CIA) shows on the
// lines that CIA2 reads from the main cycle at which the drive's CPU does
// the store, not before and not later; and the computer's store to CIA2
// reaches the drive's reads from the matching drive cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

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

// Main cycles are walked one at a time up to where the drive stops right
// before its poll (at poll_pc, reading in its fourth cycle, a round of
// round cycles); ATN is asserted a few main cycles later. Polls reading in
// cycles before the drive cycle of the store miss it: the loop counts its
// rounds in Y, which must have grown by that many.
void expect_polls_miss_until_the_store(drive_context_t *drv, uint16_t poll_pc, uint32_t round)
{
    uint32_t m = 1;
    unsigned int missed_seen = 0;
    unsigned int caught_seen = 0;
    for (uint32_t delay = 1; delay <= 10; delay++) {
        SCOPED_TRACE(delay);
        for (; drv->cpu->regs.pc != poll_pc && m < 100000; m++) {
            iecbus_callback_read(m);
        }
        ASSERT_EQ(drv->cpu->regs.pc, poll_pc);
        // Up to the last main cycle whose catch-up leaves the poll alone,
        // so that with a delay of 1 the poll runs in the store's catch-up.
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
        unsigned int missed = 0;
        for (uint32_t read = first_read; static_cast<int32_t>(read - lands) < 0; read += round) {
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
}

// The other way: the computer's store to CIA2 at main cycle m reaches a
// drive read in a cycle at or past the stop clock of the catch-up to m,
// also when that read belongs to an instruction the catch-up had to finish.
TEST(DriveBusSync, AComputerStoreShowsAtItsOwnDriveCycle)
{
    on_each_drive(atn_program, sizeof atn_program, [](drive_context_t *drv) {
        expect_polls_miss_until_the_store(drv, ATN_POLL_PC, ATN_ROUND);
    });
}

// Where the ATN edge goes on each model: a 1541's VIA1 CA1 (on the rising
// edge once PCR bit 0 is set), a 1581's CIA FLAG; both on the drive's IRQ.
struct atn_chip {
    uint16_t port_b, ddr_b;
    uint16_t flags;       // IFR / ICR
    uint16_t enable;      // IER / ICR
    uint8_t enable_on;    // its value enabling the ATN interrupt
    uint8_t atn_bit;      // the ATN flag
    uint16_t pcr;         // 0: none
    uint16_t acknowledge; // a read that clears the ATN flag
};
constexpr atn_chip via1_atn = {0x1800, 0x1802, 0x180D, 0x180E, 0x82, 0x02, 0x180C, 0x1801};
constexpr atn_chip cia_atn = {0x4001, 0x4003, 0x400D, 0x400D, 0x90, 0x10, 0, 0x400D};

const bus_case atn_cases[] = {
    {8, DRIVE_TYPE_1541, 1},
    {9, DRIVE_TYPE_1541, 1},
    {8, DRIVE_TYPE_1581, 2},
    {9, DRIVE_TYPE_1581, 2},
};

// A drive program written at $C000 for the model's chip, with the places
// the tests look at.
struct atn_program_t {
    std::vector<uint8_t> bytes;
    uint16_t poll_pc = 0;
    uint16_t sled_pc = 0;
    uint16_t handler_pc = 0;
    uint16_t pc() const { return static_cast<uint16_t>(0xC000 + bytes.size()); }
    void op(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
    void abs(uint8_t opcode, uint16_t addr)
    {
        op({opcode, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)});
    }
};

// Port B bits 1, 3, 4 as outputs, all lines released, CA1 on ATN asserted.
void atn_setup(atn_program_t &p, const atn_chip &chip)
{
    p.op({0x78});                       // sei
    p.op({0xA9, 0x1A});                 // lda #$1a
    p.abs(0x8D, chip.ddr_b);            // sta ddr
    p.op({0xA9, 0x00});                 // lda #$00
    p.abs(0x8D, chip.port_b);           // sta port
    if (chip.pcr != 0) {
        p.op({0xA9, 0x01});             // lda #$01
        p.abs(0x8D, chip.pcr);          // sta pcr
    }
}

// Counts in Y the rounds of a loop polling the ATN flag (LDA, its fourth
// cycle reads), clears it, waits for ATN to go and starts again.
constexpr uint32_t FLAG_ROUND = 11;   // iny, lda, and, beq taken
atn_program_t flag_poll_program(const atn_chip &chip)
{
    atn_program_t p;
    atn_setup(p, chip);
    const uint16_t start = p.pc();
    p.op({0xA0, 0x00});                 // ldy #0
    p.op({0xC8});                       // iny
    p.poll_pc = p.pc();
    p.abs(0xAD, chip.flags);            // lda flags
    p.op({0x29, chip.atn_bit});         // and #atn
    p.op({0xF0, 0xF8});                 // beq iny
    p.abs(0x8D, chip.flags);            // sta flags: a VIA clears the flag
    p.abs(0x2C, chip.port_b);           // bit port
    p.op({0x30, 0xFB});                 // bmi bit
    p.abs(0x4C, start);                 // jmp start
    return p;
}

// Waits with interrupts on in a run of INC abs (6 cycles each) that tells
// by the return address at which instruction the IRQ came; the handler
// keeps that address at $0400 and counts its entries at $0402.
constexpr unsigned int SLED_LENGTH = 40;
constexpr uint32_t SLED_STEP = 6;
atn_program_t irq_wait_program(const atn_chip &chip)
{
    atn_program_t p;
    atn_setup(p, chip);
    p.op({0xA9, chip.enable_on});       // lda #enable
    p.abs(0x8D, chip.enable);           // sta ier / icr
    p.op({0x58});                       // cli
    p.sled_pc = p.pc();
    for (unsigned int i = 0; i < SLED_LENGTH; i++) {
        p.abs(0xEE, 0x0300);            // inc $0300
    }
    p.abs(0x4C, p.sled_pc);             // jmp sled
    p.handler_pc = p.pc();
    p.op({0xBA});                       // tsx
    p.abs(0xBD, 0x0102);                // lda $0102,x: return address low
    p.abs(0x8D, 0x0400);
    p.abs(0xBD, 0x0103);                // lda $0103,x: high
    p.abs(0x8D, 0x0401);
    p.abs(0xAD, chip.acknowledge);      // the flag cleared
    p.abs(0xEE, 0x0402);                // inc $0402
    p.op({0x40});                       // rti
    return p;
}

template <class Body>
void on_each_atn_drive(atn_program_t (*make)(const atn_chip &), Body body)
{
    for (const bus_case &c : atn_cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << ", model " << c.model);
        const atn_program_t p = make(c.model == DRIVE_TYPE_1581 ? cia_atn : via1_atn);
        machine_env::run_in_child([&] {
            drive_context_t *drv = start_drive(c, p.bytes.data(), p.bytes.size());
            drv->drive->rom[0x7FFE] = static_cast<uint8_t>(p.handler_pc);
            drv->drive->rom[0x7FFF] = static_cast<uint8_t>(p.handler_pc >> 8);
            body(drv, p);
        });
    }
}

// The ATN edge is in the chip's flags for a read at or past the drive
// cycle of the computer's store, also in the last instruction of the
// store's catch-up.
TEST(DriveBusSync, TheAtnFlagIsSetAtTheStoresDriveCycle)
{
    on_each_atn_drive(flag_poll_program, [](drive_context_t *drv, const atn_program_t &p) {
        expect_polls_miss_until_the_store(drv, p.poll_pc, FLAG_ROUND);
    });
}

// The ATN interrupt counts as raised from the store's drive cycle: the CPU
// takes it at the first instruction boundary two cycles after it, which
// may be the very boundary the catch-up stopped at.
TEST(DriveBusSync, TheAtnInterruptCountsFromTheStoresDriveCycle)
{
    on_each_atn_drive(irq_wait_program, [](drive_context_t *drv, const atn_program_t &p) {
        const uint8_t *ram = drv->cpud->drive_ram;
        uint32_t m = 1;
        unsigned int at_the_stop = 0;
        for (uint32_t delay = 1; delay <= 10; delay++) {
            SCOPED_TRACE(delay);
            for (; drv->cpu->regs.pc != p.sled_pc && m < 100000; m++) {
                iecbus_callback_read(m);
            }
            ASSERT_EQ(drv->cpu->regs.pc, p.sled_pc);
            const uint32_t sled_clk = *drv->clk_ptr;
            const uint8_t entries = ram[0x402];
            m += delay - 1;
            iecbus_callback_write(ATN_ASSERTED, m);
            const uint32_t lands = drv->cpu->stop_clk;
            const uint32_t stopped = *drv->clk_ptr;
            for (const uint32_t end = m + 400; m < end && ram[0x402] == entries; m++) {
                iecbus_callback_read(m);
            }
            ASSERT_EQ(ram[0x402], static_cast<uint8_t>(entries + 1)) << "no IRQ";
            const uint16_t back = static_cast<uint16_t>(ram[0x400] | (ram[0x401] << 8));
            ASSERT_EQ((back - p.sled_pc) % 3, 0);
            ASSERT_LT((back - p.sled_pc) / 3u, SLED_LENGTH);
            const uint32_t taken = sled_clk + SLED_STEP * ((back - p.sled_pc) / 3u);
            uint32_t expected = sled_clk;
            while (static_cast<int32_t>(expected - (lands + 2)) < 0) {
                expected += SLED_STEP;
            }
            EXPECT_EQ(taken, expected) << "store lands at " << lands << ", the catch-up stopped at " << stopped;
            if (expected == stopped) {
                at_the_stop++;
            }
            iecbus_callback_write(ALL_RELEASED, m++);
        }
        // Taken at the catch-up's own stop: one instruction late if the
        // interrupt counted from there.
        EXPECT_GT(at_the_stop, 0u);
    });
}

} // namespace
