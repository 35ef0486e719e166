/*
 * ciatimer.h - the 6526's 16-bit interval timer as a cycle pipeline.
 *
 * The start delay, force load, the reload cycle, one-shot stop and
 * cascading are a state word that advances one step per cycle through a
 * transition table shared by every timer of every chip. Nothing ticks per
 * cycle: a timer remembers the clock it was advanced to, is run forward
 * when its chip needs it, and predicts its next underflow so that the chip
 * can arm an alarm where an underflow must act on time. What an underflow
 * does is the chip's business (ciacore.cpp).
 */
#pragma once

#include <cstdint>

#include "core/snapshot.h"
#include "machine/alarm.h"

// Bits of the state word; bits 0x2000 and above are never set.
enum : uint16_t {
    TIMER_START = 0x0001,           // started (control bit 0); a one-shot underflow clears it
    TIMER_COUNT_PIPE = 0x0002,      // count pipeline, first stage
    TIMER_STEP = 0x0004,            // one external count pulse (cascade); lives one cycle
    TIMER_ONESHOT = 0x0008,         // one-shot mode (control bit 3)
    TIMER_FORCE_LOAD = 0x0010,      // force-load strobe (control bit 4); lives one cycle
    TIMER_PHI2 = 0x0020,            // counts system cycles
    TIMER_COUNT = 0x0040,           // the counter decrements in the step out of this state
    TIMER_LOAD_PIPE = 0x0080,       // force load, second stage
    TIMER_ONESHOT_PIPE1 = 0x0100,   // one-shot mode, one cycle late
    TIMER_LOAD = 0x0200,            // the counter is loaded from the latch in this cycle
    TIMER_UNDERFLOW = 0x0400,       // underflowed in this cycle (never carried by the table)
    TIMER_COUNTED = 0x0800,         // decremented in the previous step
    TIMER_ONESHOT_PIPE2 = 0x1000    // one-shot mode, two cycles late
};

// The bits a control-register write replaces; the rest is pipeline.
#define TIMER_CONTROL_BITS (TIMER_START | TIMER_ONESHOT | TIMER_FORCE_LOAD | TIMER_PHI2)

// Every defined bit of the state word.
#define TIMER_STATE_MASK 0x1FFFu

// Size of the transition table (indexes are state words).
#define CIA_TIMER_TABLE_SIZE 0x4000u

// next_clk of a timer with no underflow ahead.
#define CIA_TIMER_CLK_NONE 0xFFFFFFFFu

struct cia_timer_t {
    char *name;         // the chip's alarm name "%s_TA" / "%s_TB"
    uint16_t state;     // TIMER_* bits
    uint16_t latch;
    uint16_t count;     // the counter
    uint32_t next_clk;  // predicted next underflow, CIA_TIMER_CLK_NONE when none
    uint32_t clk;       // state and count are advanced up to this clock
    alarm_t *alarm;     // the chip's alarm for this timer
};

// The successor of state word `state` in one cycle (before the counter's
// part of the step is applied).
uint16_t cia_timer_table_entry(uint16_t state);

// Copies the name; latch and counter 0xFFFF, stopped, nothing predicted.
void cia_timer_init(cia_timer_t *timer, const char *name, uint32_t clk, alarm_t *alarm);
// Latch and counter 0xFFFF, state 0, clock := clk, alarm unset.
void cia_timer_reset(cia_timer_t *timer, uint32_t clk);

// Advances the timer to clock clk (nothing when it already stands there or
// later) and returns the number of underflows passed. The chip applies them.
uint32_t cia_timer_run(cia_timer_t *timer, uint32_t clk);

// The clock of the next underflow after the timer's clock, or
// CIA_TIMER_CLK_NONE; the timer is not changed.
uint32_t cia_timer_predict(const cia_timer_t *timer);
// Stores the prediction in next_clk and sets or unsets the alarm to match.
// The chip calls it after every change of the timer.
void cia_timer_schedule(cia_timer_t *timer);

// The clock guard pulled the CPU clock back by sub.
void cia_timer_clk_overflow(cia_timer_t *timer, uint32_t sub);

// Snapshot part of a timer inside its chip's module: the state word.
int cia_timer_snapshot_write(const cia_timer_t *timer, snapshot_module_t *m);

// Reads (module version major * 256 + minor above 256) or derives (older
// modules: control_bits are the TIMER_CONTROL_BITS a control write would
// have set) the state word into *state. -1 when the word cannot be read or
// has bits outside TIMER_STATE_MASK; *state is then unchanged.
int cia_timer_snapshot_read_state(snapshot_module_t *m, int version, uint16_t control_bits, uint16_t *state);
// Puts restored values into the timer and schedules it.
void cia_timer_snapshot_restore(cia_timer_t *timer, uint32_t clk, uint16_t count, uint16_t latch, uint16_t state);
// Both of the above; the timer is untouched when the state is refused.
int cia_timer_snapshot_read(cia_timer_t *timer, uint32_t clk, uint16_t count, uint16_t latch,
                            uint16_t control_bits, snapshot_module_t *m, int version);
