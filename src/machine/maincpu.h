/*
 * maincpu.h - the computer's 6510: its clock, registers and interpreter loop.
 *
 * The main CPU loop is the one loop of the emulation: chips, video, sound,
 * drives and the front end run inside it as alarm callbacks, memory-mapped
 * accesses, traps or the monitor. Chips see the bus clock convention: a read
 * handler runs while maincpu_clk stands at the read's cycle, a store handler
 * one cycle later; a handler may advance maincpu_clk (cycle stealing).
 */
#pragma once

#include <cstdint>

#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"

// Exported copy of the registers, valid while the loop has exported them
// (traps, monitor stops, the JAM dialog, ROM traps, DMA). Code running
// there may change them; the loop reads them back afterwards.
struct maincpu_regs_t {
    uint32_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t sp;
    uint8_t p;    // C, I, D, B, bit 5 and V as last written
    uint8_t n;    // bit 7 is the N flag
    uint8_t z;    // 0 exactly when the Z flag is set
};

// Status register bits.
enum : uint8_t {
    P_CARRY = 0x01,
    P_ZERO = 0x02,
    P_INTERRUPT = 0x04,
    P_DECIMAL = 0x08,
    P_BREAK = 0x10,
    P_UNUSED = 0x20,
    P_OVERFLOW = 0x40,
    P_SIGN = 0x80
};

// The full status byte of a register record.
inline uint8_t maincpu_regs_get_status(const maincpu_regs_t *r)
{
    return static_cast<uint8_t>(r->p | (r->n & P_SIGN) | (r->z == 0 ? P_ZERO : 0));
}

inline void maincpu_regs_set_status(maincpu_regs_t *r, uint8_t status)
{
    r->p = status & 0x7D;
    r->n = status;
    r->z = (status & P_ZERO) ? 0 : 1;
}

extern uint32_t maincpu_clk;            // main clock in CPU cycles; 6 after every reset
extern int maincpu_rmw_flag;            // 1 only during a read-modify-write store
extern uint32_t last_opcode_info;       // last opcode in bits 0-7 plus OPINFO_* bits
extern maincpu_regs_t maincpu_regs;
extern uint32_t maincpu_fetch_pc;       // PC published with the fetch cells
extern interrupt_status_t *maincpu_int_status;
extern alarm_context_t *maincpu_alarm_context;   // "MainCPU", created by machine_early_init
extern clkguard_t *maincpu_clk_guard;            // created by machine_early_init

struct monitor_interface_s;
// Allocated by maincpu_init, freed by the machine's shutdown.
extern struct monitor_interface_s *maincpu_monitor_interface;
// Fills the main CPU's monitor interface record and returns it.
struct monitor_interface_s *maincpu_monitor_interface_get(void);

// Initialises the interrupt status and allocates the monitor interface record.
void maincpu_init(void);
// Runs the computer; never returns.
void maincpu_main_loop(void);
void maincpu_mainloop(void);            // the same loop
// CPU side of a reset: interrupt status reset (a monitor request survives),
// clock := 6, then machine_reset.
void maincpu_reset(void);

void maincpu_int_status_alloc(void);
void maincpu_int_status_init(void);
void maincpu_int_status_free(void);

// Module "MAINCPU", written from and read into maincpu_regs.
int maincpu_snapshot_write_module(snapshot_t *s);
int maincpu_snapshot_read_module(snapshot_t *s);
