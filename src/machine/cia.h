/*
 * cia.h - the 6526 Complex Interface Adapter, one core for every CIA.
 *
 * The core owns the register file, the two interval timers, the time of
 * day clock with alarm and read latch, the serial register and the
 * interrupt control register with its exact timing. What the chip is
 * wired to (its ports, its interrupt line, what must be brought up to date
 * before an access) is reached through the owner's hook table. The chip is
 * clocked by the clock of the CPU that owns it and uses that CPU's alarm
 * context, interrupt status and clock guard; the same code serves the
 * computer's two CIAs and the drives' CIAs.
 */
#pragma once

#include <cstdint>

#include "core/log.h"
#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/ciatimer.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"

// Register numbers (address & 15).
enum : uint8_t {
    CIA_PRA = 0,
    CIA_PRB = 1,
    CIA_DDRA = 2,
    CIA_DDRB = 3,
    CIA_TAL = 4,
    CIA_TAH = 5,
    CIA_TBL = 6,
    CIA_TBH = 7,
    CIA_TOD_TEN = 8,
    CIA_TOD_SEC = 9,
    CIA_TOD_MIN = 10,
    CIA_TOD_HR = 11,
    CIA_SDR = 12,
    CIA_ICR = 13,
    CIA_CRA = 14,
    CIA_CRB = 15
};

// Interrupt flags (irq_flags and the ICR).
enum : int {
    CIA_IM_TA = 0x01,
    CIA_IM_TB = 0x02,
    CIA_IM_TOD = 0x04,
    CIA_IM_SDR = 0x08,
    CIA_IM_FLG = 0x10,
    CIA_IM_SET = 0x80   // the interrupt was raised
};

// irq_kind: which line the chip drives (the values of IK_NMI / IK_IRQ).
enum : int {
    CIA_INT_NONE = 0,
    CIA_INT_NMI = 1,
    CIA_INT_IRQ = 2
};

// Cycles per TOD tenth of a chip without a TOD input (tod_input_hz 0).
#define CIA_TOD_TICKS_DEFAULT 100000u

struct cia_context_t;

// The owner's wiring of one chip, in this slot order. pre_store, pre_read
// and pre_peek may be nullptr; every other slot must be set.
struct cia_hooks_t {
    void (*undump_port_a)(cia_context_t *cia, uint32_t clk, uint8_t byte);  // snapshot restore
    void (*undump_port_b)(cia_context_t *cia, uint32_t clk, uint8_t byte);
    void (*store_port_a)(cia_context_t *cia, uint32_t clk, uint8_t byte);   // output changed
    void (*store_port_b)(cia_context_t *cia, uint32_t clk, uint8_t byte);   // PB6/PB7 included
    void (*store_sdr)(cia_context_t *cia, uint8_t byte);                    // byte shifted out
    uint8_t (*read_port_a)(cia_context_t *cia);                            // the pin values
    uint8_t (*read_port_b)(cia_context_t *cia);                            // before PB6/PB7
    void (*read_icr)(cia_context_t *cia);
    void (*read_sdr)(cia_context_t *cia);
    void (*set_int)(cia_context_t *cia, int kind, uint32_t clk);  // kind irq_kind raises, 0 releases
    void (*restore_int)(cia_context_t *cia, int kind);
    void (*reset)(cia_context_t *cia);
    void (*pulse_pc)(cia_context_t *cia, uint32_t clk);
    void (*pre_store)(void);
    void (*pre_read)(void);
    void (*pre_peek)(void);
};

// One chip. The owner allocates it zero-filled and fills the fields
// marked "owner" (see cia_context_defaults for the order of set-up).
struct cia_context_t {
    uint8_t registers[16];      // as last written; 8-11 the running TOD, 13 the mask
    alarm_t *ta_alarm;          // "%s_TA"
    alarm_t *tb_alarm;          // "%s_TB"
    alarm_t *tod_alarm;         // "%s_TOD"
    int irq_flags;              // CIA_IM_* flags
    uint8_t irq_asserted;       // the chip holds its line
    uint32_t icr_read_clk;      // clock of the last ICR read, 0 = none
    int ta_toggle;              // PB6 toggle flip-flop
    int tb_toggle;              // PB7 toggle flip-flop
    uint32_t tod_clk;           // clock of the next TOD tick
    int sr_bits;                // timer-A underflows until shift_reg is out
    int sdr_pending;            // a written SDR byte waits to be shifted out
    uint8_t shift_reg;
    uint8_t old_pa;             // last outputs handed to the store hooks
    uint8_t old_pb;
    uint8_t tod_stopped;        // hours written, tenths not yet
    uint8_t tod_latched;        // hours read, tenths not yet
    uint8_t tod_alarm_regs[4];  // tenths, seconds, minutes, hours
    uint8_t tod_latch[4];
    uint32_t tod_ticks;         // owner: cycles per tenth
    log_t log;
    cia_timer_t *timer_a;
    cia_timer_t *timer_b;
    uint32_t read_clk;          // clock of the last read
    uint32_t read_offset;       // further reads in that same clock
    uint8_t last_read;          // for the read-modify-write double store
    int irq_kind;               // owner: CIA_INT_IRQ or CIA_INT_NMI
    int int_num;                // source number in the CPU's interrupt status
    char *name;                 // owner: chip name, owned by the context
    uint32_t *clk_ptr;          // owner: the owning CPU's clock
    int *rmw_flag;              // owner: the owning CPU's read-modify-write flag
    int enabled;
    void *prv;                  // owner's private data, freed by cia_shutdown
    void *context;              // owner's context (a drive), or nullptr
    const cia_hooks_t *hooks;   // owner
    // The TOD pin. With a frequency on it (the computer's mains), a tenth
    // is 5 (CRA bit 7 set) or 6 pin pulses, and tod_clk is the next pulse;
    // without one (0), a tenth is tod_ticks cycles.
    uint32_t tod_input_hz;      // owner, through cia_set_tod_input
    uint32_t tod_cycles_per_second;  // owner: the owning CPU's clock rate
    uint8_t tod_prescaler;      // pin pulses counted towards the next tenth
    uint32_t tod_phase;         // fraction of a cycle (in 1/tod_input_hz) the next pulse lies late
};

// Set-up by the owner, once: cia_context_new with the chip's name, its
// interrupt kind (CIA_INT_IRQ or CIA_INT_NMI), its hooks and the owning
// CPU's clock and read-modify-write flag; the owner may then set prv and
// tod_ticks. Then cia_init at machine initialisation and cia_reset at every
// reset; cia_shutdown frees the record.
cia_context_t *cia_context_new(const char *name, int irq_kind, const cia_hooks_t *hooks, uint32_t *clk_ptr,
                               int *rmw_flag, void *context);
void cia_context_defaults(cia_context_t *cia);
// The frequency on the TOD pin (0: none, a tenth every tod_ticks cycles)
// and the owning CPU's cycles per second. Pulses then fall on the exact
// cycles of that frequency, without drift. A running chip counts from the
// current clock.
void cia_set_tod_input(cia_context_t *cia, uint32_t hz, uint32_t cycles_per_second);
// Allocates the timers, opens the log, creates the alarms, adds the
// interrupt source and subscribes to the clock guard.
void cia_init(cia_context_t *cia, alarm_context_t *alarm_context, interrupt_status_t *int_status,
              clkguard_t *clk_guard);
void cia_reset(cia_context_t *cia);
// Unsets the alarms of a chip the current model does not have.
void cia_disable(cia_context_t *cia);
// Frees prv, the timers, the name and the context; accepts nullptr and a
// context that was never initialised.
void cia_shutdown(cia_context_t *cia);

// A CPU write (only the low 4 address bits count), called one cycle after
// the write's bus cycle.
void cia_store(cia_context_t *cia, uint16_t addr, uint8_t value);
// A CPU read with its side effects, called in the read's bus cycle.
uint8_t cia_read(cia_context_t *cia, uint16_t addr);

// The steps of every CPU read: the owner's pre-read catch-up, the read's
// clock, the catch-up again, the register, remembered for a
// read-modify-write. Twice, because the first catch-up may steal cycles
// from the CPU (a bad line): the read's clock is taken after them, and the
// second brings the chips up to it. Several reads within one clock are
// taken as consecutive cycles. cia_read calls the hooks; an owner that
// reads one register in a hot loop calls its own functions directly.
template <typename PRE_READ, typename READ>
inline uint8_t cia_read_steps(cia_context_t *cia, PRE_READ pre_read, READ read)
{
    pre_read();
    uint32_t r;
    if (*cia->clk_ptr > cia->read_clk) {
        cia->read_clk = *cia->clk_ptr;
        cia->read_offset = 0;
        r = cia->read_clk;
    } else {
        cia->read_offset++;
        r = cia->read_clk + cia->read_offset;
    }
    pre_read();
    const uint8_t value = read(r);
    cia->last_read = value;
    return value;
}
// A read for the monitor and snapshots (fewer side effects).
uint8_t cia_peek(cia_context_t *cia, uint16_t addr);

// A falling edge on the FLAG input.
void cia_set_flag(cia_context_t *cia);
// The same edge as it reached the pin at clock clk (which may lie a few
// cycles back): the interrupt line counts as raised from then.
void cia_set_flag_at(cia_context_t *cia, uint32_t clk);
// A byte shifted in through the serial port from outside.
void cia_set_sdr(cia_context_t *cia, uint8_t byte);

// The chip's module, named after the chip. Reading refuses a damaged
// module with -1 and leaves the chip as it was.
int cia_snapshot_write_module(cia_context_t *cia, snapshot_t *s);
int cia_snapshot_read_module(cia_context_t *cia, snapshot_t *s);

// Alarm and clock-guard callbacks (data = the context); exported for the
// owners' tests and for drive code that shares the alarm context.
void cia_timer_a_alarm(uint32_t offset, void *data);
void cia_timer_b_alarm(uint32_t offset, void *data);
void cia_tod_alarm(uint32_t offset, void *data);
void cia_clk_overflow_callback(uint32_t sub, void *data);
