/*
 * ciacore.cpp - the 6526 CIA chip core shared by every CIA of the system.
 *
 * Timers are advanced lazily to the clock of each access; alarms are set
 * only where an underflow must act on time (an interrupt to raise, a PB6
 * output, a serial bit, a cascaded timer B) and for the TOD tick. The file
 * runs: hook wrappers, timer bring-up and the timer alarms, interrupt
 * timing, register writes, register reads, time of day, the FLAG and serial
 * inputs, life cycle, clock overflow, and the snapshot module.
 */
#include "machine/cia.h"

#include <cstring>
#include <initializer_list>

#include "core/lib.h"

namespace {

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 3;
// Modules from 1.2 on hold the shift register and the interrupt line;
// from 1.3 on the TOD pin's prescaler and the next pulse.
constexpr int SNAP_VERSION_SHIFT_REG = 0x102;
constexpr int SNAP_VERSION_TOD_PIN = 0x103;

// An ICR read further back than this is not kept in a snapshot.
constexpr uint32_t SNAP_ICR_READ_WINDOW = 120;

// Control-register bits.
enum : uint8_t {
    CR_START = 0x01,
    CR_PBON = 0x02,
    CR_TOGGLE = 0x04,
    CR_ONESHOT = 0x08,
    CR_LOAD = 0x10,
    CR_INMODE = 0x20,       // A: count CNT; B: bits 6-5 select the input
    CR_SPMODE = 0x40,       // A: serial output; B: count timer-A underflows
    CR_ALARM = 0x80,        // B: TOD writes go to the alarm
    CR_TODIN = 0x80         // A: TOD pin at 50 Hz (a tenth is 5 pulses), else 60 Hz (6 pulses)
};

// Pin pulses per tenth.
constexpr uint8_t TOD_DIVIDER_50HZ = 5;
constexpr uint8_t TOD_DIVIDER_60HZ = 6;

inline uint32_t cia_clk(const cia_context_t *cia)
{
    return *cia->clk_ptr;
}

inline void hook_set_int(cia_context_t *cia, int kind, uint32_t clk) { cia->hooks->set_int(cia, kind, clk); }
inline void hook_store_port_a(cia_context_t *cia, uint32_t clk, uint8_t b) { cia->hooks->store_port_a(cia, clk, b); }
inline void hook_store_port_b(cia_context_t *cia, uint32_t clk, uint8_t b) { cia->hooks->store_port_b(cia, clk, b); }
inline void hook_store_sdr(cia_context_t *cia, uint8_t b) { cia->hooks->store_sdr(cia, b); }
inline uint8_t hook_read_port_a(cia_context_t *cia) { return cia->hooks->read_port_a(cia); }
inline uint8_t hook_read_port_b(cia_context_t *cia) { return cia->hooks->read_port_b(cia); }
inline void hook_read_icr(cia_context_t *cia) { cia->hooks->read_icr(cia); }
inline void hook_read_sdr(cia_context_t *cia) { cia->hooks->read_sdr(cia); }
inline void hook_pulse_pc(cia_context_t *cia, uint32_t clk) { cia->hooks->pulse_pc(cia, clk); }

inline void hook_pre_store(cia_context_t *cia)
{
    if (cia->hooks->pre_store != nullptr) {
        cia->hooks->pre_store();
    }
}

inline void hook_pre_read(cia_context_t *cia)
{
    if (cia->hooks->pre_read != nullptr) {
        cia->hooks->pre_read();
    }
}

inline void hook_pre_peek(cia_context_t *cia)
{
    if (cia->hooks->pre_peek != nullptr) {
        cia->hooks->pre_peek();
    }
}

inline uint8_t mask_of(const cia_context_t *cia)
{
    return cia->registers[CIA_ICR];
}

// The timer state bits selected by a control-register value.
inline uint16_t cra_bits(uint8_t value)
{
    uint16_t s = 0;
    if (value & CR_START) {
        s |= TIMER_START;
    }
    if (value & CR_ONESHOT) {
        s |= TIMER_ONESHOT;
    }
    if (value & CR_LOAD) {
        s |= TIMER_FORCE_LOAD;
    }
    // There is no CNT input: counting CNT pulses never counts.
    if (!(value & CR_INMODE)) {
        s |= TIMER_PHI2;
    }
    return s;
}

inline uint16_t crb_bits(uint8_t value)
{
    uint16_t s = cra_bits(value);
    // Counting timer-A underflows (bit 6, with or without bit 5) takes
    // its count pulses as STEPs from timer A's alarm instead.
    if (value & CR_SPMODE) {
        s &= static_cast<uint16_t>(~TIMER_PHI2);
    }
    return s;
}

inline void set_control_bits(cia_timer_t *t, uint16_t bits)
{
    t->state = static_cast<uint16_t>((t->state & ~TIMER_CONTROL_BITS) | bits);
}

inline void raise_now(cia_context_t *cia, uint32_t clk)
{
    cia->irq_flags |= CIA_IM_SET;
    hook_set_int(cia, cia->irq_kind, clk);
    cia->irq_asserted = 1;
}

// The line goes up one cycle after the underflow (or mask write) at clk,
// unless an ICR read got there first.
void check_interrupt(cia_context_t *cia, uint32_t clk)
{
    // An IRQ chip read in the cycle before misses the edge; an NMI chip does not.
    if (cia->icr_read_clk == clk - 1 && cia->irq_kind != CIA_INT_NMI) {
        return;
    }
    if (!(cia->irq_flags & mask_of(cia) & 0x7F)) {
        return;
    }
    if (cia->icr_read_clk == clk) {
        return;
    }
    raise_now(cia, clk + 1);
}

// What tells the two timers apart: where the chip keeps the timer and its
// toggle flip-flop, its interrupt bit and its underflow alarm.
struct timer_side_t {
    cia_timer_t *cia_context_t::*timer;
    int cia_context_t::*toggle;
    uint8_t irq_bit;
    alarm_t *cia_context_t::*alarm;
    void (*alarm_callback)(uint32_t offset, void *data);
    const char *alarm_suffix;
};

constexpr timer_side_t side_a = {&cia_context_t::timer_a, &cia_context_t::ta_toggle, CIA_IM_TA,
                                 &cia_context_t::ta_alarm, cia_timer_a_alarm, "_TA"};
constexpr timer_side_t side_b = {&cia_context_t::timer_b, &cia_context_t::tb_toggle, CIA_IM_TB,
                                 &cia_context_t::tb_alarm, cia_timer_b_alarm, "_TB"};

// A run only records what the underflows did; it never raises the line.
void run_timer(cia_context_t *cia, const timer_side_t &side, uint32_t clk)
{
    uint32_t n = cia_timer_run(cia->*side.timer, clk);
    if (n > 0) {
        cia->*side.toggle ^= static_cast<int>(n & 1);
        cia->irq_flags |= side.irq_bit;
    }
}

// Takes every armed underflow up to clk as its alarm would have, then
// counts the rest lazily.
void bring_timer_up(cia_context_t *cia, const timer_side_t &side, uint32_t clk)
{
    cia_timer_t *t = cia->*side.timer;
    bool last_at_clk = false;
    while (t->next_clk != CIA_TIMER_CLK_NONE && t->next_clk <= clk) {
        uint32_t u = t->next_clk;
        side.alarm_callback(cia_clk(cia) - u, cia);
        last_at_clk = (u == clk);
    }
    if (!last_at_clk) {
        run_timer(cia, side, clk);
    }
}

void update_timer_a(cia_context_t *cia, uint32_t clk)
{
    bring_timer_up(cia, side_a, clk);
}

// Timer B alone, for timer A's alarm (which has already brought A there).
void update_timer_b_only(cia_context_t *cia, uint32_t clk)
{
    bring_timer_up(cia, side_b, clk);
}

void update_timer_b(cia_context_t *cia, uint32_t clk)
{
    // A cascaded timer B can only be as current as the timer A feeding it.
    if ((cia->registers[CIA_CRB] & (CR_SPMODE | CR_START)) == (CR_SPMODE | CR_START)) {
        update_timer_a(cia, clk);
    }
    update_timer_b_only(cia, clk);
}

// PB6 and PB7 as timer outputs replace the port bits whatever DDRB says.
uint8_t pb_timer_outputs(cia_context_t *cia, uint8_t byte, uint32_t clk)
{
    uint8_t cra = cia->registers[CIA_CRA];
    uint8_t crb = cia->registers[CIA_CRB];
    if (cra & CR_PBON) {
        update_timer_a(cia, clk);
        int bit = (cra & CR_TOGGLE) ? cia->ta_toggle : ((cia->timer_a->state & TIMER_UNDERFLOW) != 0);
        byte = static_cast<uint8_t>((byte & 0xBF) | (bit ? 0x40 : 0));
    }
    if (crb & CR_PBON) {
        update_timer_b(cia, clk);
        int bit = (crb & CR_TOGGLE) ? cia->tb_toggle : ((cia->timer_b->state & TIMER_UNDERFLOW) != 0);
        byte = static_cast<uint8_t>((byte & 0x7F) | (bit ? 0x80 : 0));
    }
    return byte;
}

uint8_t from_bcd(uint8_t v)
{
    return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F));
}

uint8_t to_bcd(uint8_t v)
{
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

void tod_check_alarm(cia_context_t *cia)
{
    if (std::memcmp(cia->tod_alarm_regs, &cia->registers[CIA_TOD_TEN], 4) != 0) {
        return;
    }
    cia->irq_flags |= CIA_IM_TOD;
    if (mask_of(cia) & CIA_IM_TOD) {
        raise_now(cia, cia_clk(cia));
    }
}

// One tenth of a second: BCD counters with the 12-hour AM/PM clock.
void tod_advance(cia_context_t *cia)
{
    uint8_t *r = cia->registers;
    uint8_t t = static_cast<uint8_t>(from_bcd(r[CIA_TOD_TEN]) + 1);
    r[CIA_TOD_TEN] = static_cast<uint8_t>(t % 10);
    if (t <= 9) {
        return;
    }
    uint8_t s = static_cast<uint8_t>(from_bcd(r[CIA_TOD_SEC]) + 1);
    r[CIA_TOD_SEC] = to_bcd(static_cast<uint8_t>(s % 60));
    if (s <= 59) {
        return;
    }
    uint8_t m = static_cast<uint8_t>(from_bcd(r[CIA_TOD_MIN]) + 1);
    r[CIA_TOD_MIN] = to_bcd(static_cast<uint8_t>(m % 60));
    if (m <= 59) {
        return;
    }
    uint8_t h = r[CIA_TOD_HR] & 0x1F;
    uint8_t pm = r[CIA_TOD_HR] & 0x80;
    if (h == 0x11) {
        h = 0x12;
        pm ^= 0x80;
    } else if (h == 0x12) {
        h = 0x01;
    } else {
        h = static_cast<uint8_t>(h + 1);
        if (h == 0x0A) {
            h = 0x10;
        }
        h &= 0x1F;
    }
    r[CIA_TOD_HR] = static_cast<uint8_t>(h | pm);
}

bool tod_has_input(const cia_context_t *cia)
{
    return cia->tod_input_hz != 0 && cia->tod_cycles_per_second != 0;
}

uint8_t tod_divider(const cia_context_t *cia)
{
    return (cia->registers[CIA_CRA] & CR_TODIN) ? TOD_DIVIDER_50HZ : TOD_DIVIDER_60HZ;
}

// Cycles from one pin pulse to the next. The fraction the whole cycles
// leave out is carried in phase, so pulse k falls on cycle
// floor(k * cycles_per_second / hz) after the first and never drifts.
uint32_t tod_pulse_gap(const cia_context_t *cia, uint32_t *phase)
{
    const uint32_t hz = cia->tod_input_hz;
    uint32_t gap = cia->tod_cycles_per_second / hz;
    *phase += cia->tod_cycles_per_second % hz;
    if (*phase >= hz) {
        *phase -= hz;
        gap++;
    }
    return gap;
}

// The TOD counts from now: a chip without input ticks a tenth later, one
// with input starts a new prescaler count at the next pin pulse.
void tod_restart(cia_context_t *cia, uint32_t now)
{
    cia->tod_prescaler = 0;
    cia->tod_phase = 0;
    cia->tod_clk = now + (tod_has_input(cia) ? tod_pulse_gap(cia, &cia->tod_phase) : cia->tod_ticks);
    if (cia->tod_alarm != nullptr) {
        alarm_set(cia->tod_alarm, cia->tod_clk);
    }
}

// Cycles from now to the next tenth, as far as CRA says now.
uint32_t tod_cycles_to_tenth(const cia_context_t *cia, uint32_t now)
{
    uint32_t diff = cia->tod_clk - now;
    if (!tod_has_input(cia)) {
        return diff;
    }
    uint32_t phase = cia->tod_phase;
    for (int p = cia->tod_prescaler + 1; p < tod_divider(cia); p++) {
        diff += tod_pulse_gap(cia, &phase);
    }
    return diff;
}

void tod_store(cia_context_t *cia, uint8_t reg, uint8_t value)
{
    bool to_alarm = (cia->registers[CIA_CRB] & CR_ALARM) != 0;
    if (reg == CIA_TOD_HR) {
        value &= 0x9F;
        // Writing 12 flips AM/PM on the clock, not on the alarm.
        if ((value & 0x1F) == 0x12 && !to_alarm) {
            value ^= 0x80;
        }
    }
    if (to_alarm) {
        cia->tod_alarm_regs[reg - CIA_TOD_TEN] = value;
    } else {
        // Writing the hours stops the clock until the tenths are written.
        if (reg == CIA_TOD_TEN) {
            cia->tod_stopped = 0;
        } else if (reg == CIA_TOD_HR) {
            cia->tod_stopped = 1;
        }
        cia->registers[reg] = value;
    }
    if (!cia->tod_stopped) {
        tod_check_alarm(cia);
    }
}

// Reading the hours freezes the readout until the tenths are read.
uint8_t tod_read(cia_context_t *cia, uint8_t reg)
{
    if (!cia->tod_latched) {
        std::memcpy(cia->tod_latch, &cia->registers[CIA_TOD_TEN], 4);
    }
    if (reg == CIA_TOD_TEN) {
        cia->tod_latched = 0;
    } else if (reg == CIA_TOD_HR) {
        cia->tod_latched = 1;
    }
    return cia->tod_latch[reg - CIA_TOD_TEN];
}

// w: the handler's clock, one after the write's bus cycle; the timers are
// brought up to the bus cycle itself.
void store_register(cia_context_t *cia, uint8_t reg, uint8_t value)
{
    const uint32_t w = cia_clk(cia);
    cia_timer_t *ta = cia->timer_a;
    cia_timer_t *tb = cia->timer_b;

    switch (reg) {
    case CIA_PRA:
    case CIA_DDRA: {
        cia->registers[reg] = value;
        uint8_t out = static_cast<uint8_t>(cia->registers[CIA_PRA] | ~cia->registers[CIA_DDRA]);
        if (out != cia->old_pa) {
            hook_store_port_a(cia, w, out);
            cia->old_pa = out;
        }
        break;
    }
    case CIA_PRB:
    case CIA_DDRB: {
        cia->registers[reg] = value;
        uint8_t out = static_cast<uint8_t>(cia->registers[CIA_PRB] | ~cia->registers[CIA_DDRB]);
        out = pb_timer_outputs(cia, out, w - 1);
        if (out != cia->old_pb) {
            hook_store_port_b(cia, w, out);
            cia->old_pb = out;
        }
        if (reg == CIA_PRB) {
            hook_pulse_pc(cia, w - 1);
        }
        break;
    }
    case CIA_TAL:
    case CIA_TBL: {
        cia_timer_t *t = (reg == CIA_TAL) ? ta : tb;
        if (reg == CIA_TAL) {
            update_timer_a(cia, w - 1);
        } else {
            update_timer_b(cia, w - 1);
        }
        t->latch = static_cast<uint16_t>((t->latch & 0xFF00) | value);
        if (t->state & TIMER_LOAD) {
            t->count = static_cast<uint16_t>((t->count & 0xFF00) | value);
        }
        cia_timer_schedule(t);
        break;
    }
    case CIA_TAH:
    case CIA_TBH: {
        cia_timer_t *t = (reg == CIA_TAH) ? ta : tb;
        if (reg == CIA_TAH) {
            update_timer_a(cia, w - 1);
        } else {
            update_timer_b(cia, w - 1);
        }
        t->latch = static_cast<uint16_t>((t->latch & 0x00FF) | (value << 8));
        // A stopped timer takes the new latch at once.
        if ((t->state & TIMER_LOAD) || !(t->state & TIMER_START)) {
            t->count = t->latch;
        }
        cia_timer_schedule(t);
        break;
    }
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        tod_store(cia, reg, value);
        break;
    case CIA_SDR:
        cia->registers[CIA_SDR] = value;
        if (cia->registers[CIA_CRA] & CR_SPMODE) {
            cia->sdr_pending = 1;
            update_timer_a(cia, w - 1);
            cia_timer_schedule(ta);
        }
        break;
    case CIA_ICR: {
        update_timer_a(cia, w - 1);
        update_timer_b(cia, w - 1);
        uint8_t bits = value & 0x7F;
        if (value & 0x80) {
            cia->registers[CIA_ICR] |= bits;
        } else {
            cia->registers[CIA_ICR] &= static_cast<uint8_t>(~bits);
        }
        if (cia->irq_flags & mask_of(cia) & 0x7F) {
            check_interrupt(cia, w);
        }
        if (mask_of(cia) & CIA_IM_TA) {
            cia_timer_schedule(ta);
        }
        if (mask_of(cia) & CIA_IM_TB) {
            cia_timer_schedule(tb);
        }
        break;
    }
    case CIA_CRA:
        if ((value & CR_START) && !(cia->registers[CIA_CRA] & CR_START)) {
            cia->ta_toggle = 1;
        }
        update_timer_a(cia, w - 1);
        set_control_bits(ta, cra_bits(value));
        cia_timer_schedule(ta);
        cia->registers[CIA_CRA] = value & static_cast<uint8_t>(~CR_LOAD);
        break;
    case CIA_CRB:
        if ((value & CR_START) && !(cia->registers[CIA_CRB] & CR_START)) {
            cia->tb_toggle = 1;
        }
        update_timer_a(cia, w - 1);
        update_timer_b(cia, w - 1);
        if (value & CR_SPMODE) {
            // Timer A's alarm must run on every underflow to step timer B.
            cia_timer_schedule(ta);
        }
        set_control_bits(tb, crb_bits(value));
        cia_timer_schedule(tb);
        cia->registers[CIA_CRB] = value & static_cast<uint8_t>(~CR_LOAD);
        break;
    default:
        break;
    }
}

uint8_t read_register(cia_context_t *cia, uint8_t reg, uint32_t r)
{
    switch (reg) {
    case CIA_PRA:
        return hook_read_port_a(cia);
    case CIA_PRB: {
        uint8_t byte = hook_read_port_b(cia);
        hook_pulse_pc(cia, r);
        return pb_timer_outputs(cia, byte, r);
    }
    case CIA_TAL:
    case CIA_TAH:
        update_timer_a(cia, r);
        return static_cast<uint8_t>(reg == CIA_TAL ? cia->timer_a->count : cia->timer_a->count >> 8);
    case CIA_TBL:
    case CIA_TBH:
        update_timer_b(cia, r);
        return static_cast<uint8_t>(reg == CIA_TBL ? cia->timer_b->count : cia->timer_b->count >> 8);
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        return tod_read(cia, reg);
    case CIA_SDR:
        hook_read_sdr(cia);
        return cia->registers[CIA_SDR];
    case CIA_ICR: {
        // Set first: an underflow taken during the bring-up below is in
        // the value but raises nothing.
        cia->icr_read_clk = r;
        update_timer_a(cia, r);
        update_timer_b(cia, r);
        hook_read_icr(cia);
        cia_timer_schedule(cia->timer_a);
        cia_timer_schedule(cia->timer_b);
        uint8_t value = static_cast<uint8_t>(cia->irq_flags);
        cia->irq_flags = 0;
        hook_set_int(cia, CIA_INT_NONE, r + 1);
        cia->irq_asserted = 0;
        return value;
    }
    case CIA_CRA:
        update_timer_a(cia, r);
        return static_cast<uint8_t>((cia->registers[CIA_CRA] & 0xFE) | (cia->timer_a->state & TIMER_START));
    case CIA_CRB:
        update_timer_b(cia, r);
        return static_cast<uint8_t>((cia->registers[CIA_CRB] & 0xFE) | (cia->timer_b->state & TIMER_START));
    default:  // DDRA, DDRB
        return cia->registers[reg];
    }
}

}  // namespace

/* ------------------------------------------------------------------------- */
/* Timer alarms                                                              */

void cia_timer_a_alarm(uint32_t offset, void *data)
{
    auto *cia = static_cast<cia_context_t *>(data);
    cia_timer_t *ta = cia->timer_a;
    const uint32_t u = cia_clk(cia) - offset;
    const uint8_t cra = cia->registers[CIA_CRA];
    const uint8_t crb = cia->registers[CIA_CRB];

    run_timer(cia, side_a, u);
    alarm_unset(cia->ta_alarm);
    ta->next_clk = CIA_TIMER_CLK_NONE;

    // Stay armed only while an underflow has an effect on time; otherwise
    // later underflows are counted by the next run.
    if ((cra & (CR_START | CR_ONESHOT | CR_INMODE)) == CR_START) {
        bool irq_wanted = (mask_of(cia) & CIA_IM_TA) && !(cia->irq_flags & CIA_IM_SET);
        if (irq_wanted || (cra & CR_PBON) || (cra & CR_SPMODE) || (crb & CR_SPMODE)) {
            cia_timer_schedule(ta);
        }
    }

    if (cra & CR_SPMODE) {
        if (cia->sr_bits > 0) {
            cia->sr_bits--;
            if (cia->sr_bits == 0) {
                cia->irq_flags |= CIA_IM_SDR;
                hook_store_sdr(cia, cia->shift_reg);
            }
        }
        if (cia->sr_bits == 0 && cia->sdr_pending) {
            cia->shift_reg = cia->registers[CIA_SDR];
            cia->sdr_pending = 0;
            cia->sr_bits = 14;
        }
    }

    if ((crb & (CR_SPMODE | CR_START)) == (CR_SPMODE | CR_START)) {
        update_timer_b_only(cia, u);
        cia_timer_t *tb = cia->timer_b;
        if (tb->state & TIMER_START) {
            tb->state |= TIMER_STEP;
            cia_timer_schedule(tb);
        }
    }

    check_interrupt(cia, u);
}

void cia_timer_b_alarm(uint32_t offset, void *data)
{
    auto *cia = static_cast<cia_context_t *>(data);
    cia_timer_t *tb = cia->timer_b;
    const uint32_t u = cia_clk(cia) - offset;

    uint32_t n = cia_timer_run(tb, u);
    // An ICR read in the cycle before the underflow swallows it whole.
    if (n > 0 && cia->icr_read_clk != u - 1) {
        cia->tb_toggle ^= static_cast<int>(n & 1);
        cia->irq_flags |= CIA_IM_TB;
    }
    alarm_unset(cia->tb_alarm);
    tb->next_clk = CIA_TIMER_CLK_NONE;

    if ((cia->registers[CIA_CRB] & (CR_START | CR_ONESHOT | CR_INMODE | CR_SPMODE)) == CR_START
        && (mask_of(cia) & CIA_IM_TB)) {
        cia_timer_schedule(tb);
    }

    check_interrupt(cia, u);
}

void cia_tod_alarm(uint32_t offset, void *data)
{
    (void)offset;
    auto *cia = static_cast<cia_context_t *>(data);

    if (tod_has_input(cia)) {
        // A pin pulse; the next one counts from this one's cycle, not from
        // when the alarm ran.
        cia->tod_clk += tod_pulse_gap(cia, &cia->tod_phase);
        alarm_set(cia->tod_alarm, cia->tod_clk);
        cia->tod_prescaler++;
        // A divider lowered under a count already past it ticks at once.
        if (cia->tod_prescaler < tod_divider(cia)) {
            return;
        }
        cia->tod_prescaler = 0;
    } else {
        cia->tod_clk = cia_clk(cia) + cia->tod_ticks;
        alarm_set(cia->tod_alarm, cia->tod_clk);
    }
    if (cia->tod_stopped) {
        return;
    }
    tod_advance(cia);
    tod_check_alarm(cia);
}

/* ------------------------------------------------------------------------- */
/* Accesses                                                                  */

void cia_store(cia_context_t *cia, uint16_t addr, uint8_t value)
{
    uint8_t reg = addr & 0x0F;

    hook_pre_store(cia);
    if (cia->rmw_flag != nullptr && *cia->rmw_flag) {
        // The 6510 writes the unchanged value back one cycle before the new one.
        (*cia->clk_ptr)--;
        store_register(cia, reg, cia->last_read);
        (*cia->clk_ptr)++;
    }
    store_register(cia, reg, value);
}

uint8_t cia_read(cia_context_t *cia, uint16_t addr)
{
    const uint8_t reg = addr & 0x0F;
    return cia_read_steps(
        cia, [cia] { hook_pre_read(cia); }, [cia, reg](uint32_t r) { return read_register(cia, reg, r); });
}

uint8_t cia_peek(cia_context_t *cia, uint16_t addr)
{
    uint8_t reg = addr & 0x0F;
    uint32_t now = cia_clk(cia);

    hook_pre_peek(cia);
    switch (reg) {
    case CIA_PRB:
        return pb_timer_outputs(cia, hook_read_port_b(cia), now);
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        if (!cia->tod_latched) {
            std::memcpy(cia->tod_latch, &cia->registers[CIA_TOD_TEN], 4);
        }
        return cia->registers[reg];
    case CIA_ICR:
        update_timer_a(cia, now);
        update_timer_b(cia, now);
        cia_timer_schedule(cia->timer_a);
        cia_timer_schedule(cia->timer_b);
        return static_cast<uint8_t>(cia->irq_flags);
    default:
        return cia_read(cia, reg);
    }
}

void cia_set_flag(cia_context_t *cia)
{
    cia_set_flag_at(cia, cia_clk(cia));
}

void cia_set_flag_at(cia_context_t *cia, uint32_t clk)
{
    cia->irq_flags |= CIA_IM_FLG;
    if (mask_of(cia) & CIA_IM_FLG) {
        raise_now(cia, clk);
    }
}

void cia_set_sdr(cia_context_t *cia, uint8_t byte)
{
    // A chip shifting out does not listen.
    if (cia->registers[CIA_CRA] & CR_SPMODE) {
        return;
    }
    cia->registers[CIA_SDR] = byte;
    cia->irq_flags |= CIA_IM_SDR;
    if (mask_of(cia) & CIA_IM_SDR) {
        raise_now(cia, cia_clk(cia));
    }
}

/* ------------------------------------------------------------------------- */
/* Life cycle                                                                */

cia_context_t *cia_context_new(const char *name, int irq_kind, const cia_hooks_t *hooks, uint32_t *clk_ptr,
                               int *rmw_flag, void *context)
{
    cia_context_t *cia = lib_new_array<cia_context_t>(1);
    cia->clk_ptr = clk_ptr;
    cia->rmw_flag = rmw_flag;
    cia->tod_ticks = CIA_TOD_TICKS_DEFAULT;
    cia->context = context;
    cia_context_defaults(cia);
    cia->irq_kind = irq_kind;
    cia->name = lib_strdup(name);
    cia->hooks = hooks;
    return cia;
}

void cia_context_defaults(cia_context_t *cia)
{
    cia->log = LOG_ERR;
    cia->read_clk = 0;
    cia->read_offset = 0;
    cia->last_read = 0;
}

void cia_set_tod_input(cia_context_t *cia, uint32_t hz, uint32_t cycles_per_second)
{
    cia->tod_input_hz = hz;
    cia->tod_cycles_per_second = cycles_per_second;
    if (cia->enabled) {
        tod_restart(cia, cia_clk(cia));
    }
}

void cia_init(cia_context_t *cia, alarm_context_t *alarm_context, interrupt_status_t *int_status,
              clkguard_t *clk_guard)
{
    cia->log = log_open(cia->name);
    // The alarms are made in the order timer A, timer B, TOD.
    for (const timer_side_t *side : {&side_a, &side_b}) {
        char *name = lib_sprintf_alloc("%s%s", cia->name, side->alarm_suffix);
        cia->*side->timer = lib_new_array<cia_timer_t>(1);
        cia->*side->alarm = alarm_new(alarm_context, name, side->alarm_callback, cia);
        cia_timer_init(cia->*side->timer, name, cia_clk(cia), cia->*side->alarm);
        lib_free(name);
    }
    char *tod_name = lib_sprintf_alloc("%s_TOD", cia->name);
    cia->tod_alarm = alarm_new(alarm_context, tod_name, cia_tod_alarm, cia);
    lib_free(tod_name);

    cia->int_num = int_status != nullptr ? interrupt_status_add_source(int_status, cia->name) : -1;
    if (clk_guard != nullptr) {
        clkguard_add_callback(clk_guard, cia_clk_overflow_callback, cia);
    }
}

void cia_reset(cia_context_t *cia)
{
    const uint32_t now = cia_clk(cia);

    cia->tod_ticks = CIA_TOD_TICKS_DEFAULT;
    std::memset(cia->registers, 0, sizeof cia->registers);
    cia->icr_read_clk = 0;
    cia->sr_bits = 0;
    cia->read_clk = 0;
    cia_timer_reset(cia->timer_a, now);
    cia_timer_reset(cia->timer_b, now);

    // TOD reads 1:00:00.0 AM and stands until the tenths are written.
    cia->registers[CIA_TOD_HR] = 0x01;
    cia->tod_stopped = 1;
    cia->tod_latched = 0;
    std::memset(cia->tod_alarm_regs, 0, sizeof cia->tod_alarm_regs);
    std::memset(cia->tod_latch, 0, sizeof cia->tod_latch);
    cia->sdr_pending = 0;
    tod_restart(cia, now);

    cia->irq_flags = 0;
    cia->irq_asserted = 0;
    hook_set_int(cia, CIA_INT_NONE, now);
    cia->old_pa = 0xFF;
    cia->old_pb = 0xFF;
    cia->hooks->reset(cia);
    cia->enabled = 1;
}

void cia_disable(cia_context_t *cia)
{
    if (cia->ta_alarm != nullptr) {
        alarm_unset(cia->ta_alarm);
        alarm_unset(cia->tb_alarm);
        alarm_unset(cia->tod_alarm);
    }
    cia->enabled = 0;
}

void cia_shutdown(cia_context_t *cia)
{
    if (cia == nullptr) {
        return;
    }
    lib_free(cia->prv);
    if (cia->timer_a != nullptr) {
        lib_free(cia->timer_a->name);
        lib_free(cia->timer_a);
    }
    if (cia->timer_b != nullptr) {
        lib_free(cia->timer_b->name);
        lib_free(cia->timer_b);
    }
    lib_free(cia->name);
    lib_free(cia);
}

void cia_clk_overflow_callback(uint32_t sub, void *data)
{
    auto *cia = static_cast<cia_context_t *>(data);
    if (!cia->enabled) {
        return;
    }
    // The CPU clock has already been pulled back; settle the timers at the
    // old clock before moving their bases.
    uint32_t old_clk = cia_clk(cia) + sub;
    update_timer_a(cia, old_clk);
    update_timer_b(cia, old_clk);
    cia_timer_clk_overflow(cia->timer_a, sub);
    cia_timer_clk_overflow(cia->timer_b, sub);
    cia->icr_read_clk = cia->icr_read_clk > sub ? cia->icr_read_clk - sub : 0;
    cia->read_clk = cia->read_clk > sub ? cia->read_clk - sub : 0;
    if (cia->tod_clk != 0) {
        cia->tod_clk -= sub;
    }
}

/* ------------------------------------------------------------------------- */
/* Snapshot                                                                  */

int cia_snapshot_write_module(cia_context_t *cia, snapshot_t *s)
{
    const uint32_t now = cia_clk(cia);
    cia_timer_t *ta = cia->timer_a;
    cia_timer_t *tb = cia->timer_b;

    update_timer_a(cia, now);
    update_timer_b(cia, now);
    cia_timer_schedule(ta);
    cia_timer_schedule(tb);

    snapshot_module_t *m = snapshot_module_create(s, cia->name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }

    uint8_t bits = static_cast<uint8_t>((cia->ta_toggle ? 0x40 : 0) | (cia->tb_toggle ? 0x80 : 0)
                                        | ((ta->state & TIMER_UNDERFLOW) ? 0x04 : 0)
                                        | ((tb->state & TIMER_UNDERFLOW) ? 0x08 : 0));
    uint8_t icr_read = 0;
    if (cia->icr_read_clk != 0 && now - cia->icr_read_clk <= SNAP_ICR_READ_WINDOW) {
        icr_read = static_cast<uint8_t>(128 + (now - cia->icr_read_clk));
    }
    uint8_t tod_bits = static_cast<uint8_t>((cia->tod_stopped ? 0x02 : 0) | (cia->tod_latched ? 0x01 : 0));

    int err = 0;
    err |= snapshot_module_write_byte_array(m, cia->registers, 4);   // PRA, PRB, DDRA, DDRB
    err |= snapshot_module_write_word(m, ta->count);
    err |= snapshot_module_write_word(m, tb->count);
    err |= snapshot_module_write_byte_array(m, &cia->registers[CIA_TOD_TEN], 4);
    err |= snapshot_module_write_byte(m, cia->registers[CIA_SDR]);
    err |= snapshot_module_write_byte(m, cia->registers[CIA_ICR]);
    err |= snapshot_module_write_byte(m, cia->registers[CIA_CRA]);
    err |= snapshot_module_write_byte(m, cia->registers[CIA_CRB]);
    err |= snapshot_module_write_word(m, ta->latch);
    err |= snapshot_module_write_word(m, tb->latch);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(cia->irq_flags));
    err |= snapshot_module_write_byte(m, bits);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(cia->sr_bits));
    err |= snapshot_module_write_byte_array(m, cia->tod_alarm_regs, 4);
    err |= snapshot_module_write_byte(m, icr_read);
    err |= snapshot_module_write_byte(m, tod_bits);
    err |= snapshot_module_write_byte_array(m, cia->tod_latch, 4);
    // The next tenth: what a reader without the pin's state below needs.
    err |= snapshot_module_write_dword(m, tod_cycles_to_tenth(cia, now));
    err |= cia_timer_snapshot_write(ta, m);
    err |= cia_timer_snapshot_write(tb, m);
    err |= snapshot_module_write_byte(m, cia->shift_reg);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(cia->sdr_pending ? 1 : 0));
    err |= snapshot_module_write_byte(m, cia->irq_asserted);
    err |= snapshot_module_write_byte(m, cia->tod_prescaler);
    err |= snapshot_module_write_dword(m, cia->tod_clk - now);
    err |= snapshot_module_write_dword(m, cia->tod_phase);

    if (snapshot_module_close(m) < 0) {
        err = -1;
    }
    return err < 0 ? -1 : 0;
}

namespace {

// Everything a module holds, read and checked before any of it is applied.
struct cia_snapshot_stage_t {
    uint8_t ports[4];
    uint16_t ta_count, tb_count;
    uint8_t tod[4];
    uint8_t sdr, mask, cra, crb;
    uint16_t ta_latch, tb_latch;
    uint8_t flags, toggles, sr_bits;
    uint8_t tod_alarm[4];
    uint8_t icr_read, tod_bits;
    uint8_t tod_latch[4];
    uint32_t tod_diff;
    uint16_t ta_state, tb_state;
    uint8_t shift_reg, sdr_pending, line;
    bool have_line;
    uint8_t tod_prescaler;
    uint32_t tod_pulse_diff, tod_phase;
    bool have_tod_pin;
};

int read_stage(cia_context_t *cia, snapshot_module_t *m, int version, cia_snapshot_stage_t *st)
{
    int err = 0;
    err |= snapshot_module_read_byte_array(m, st->ports, 4);
    err |= snapshot_module_read_word(m, &st->ta_count);
    err |= snapshot_module_read_word(m, &st->tb_count);
    err |= snapshot_module_read_byte_array(m, st->tod, 4);
    err |= snapshot_module_read_byte(m, &st->sdr);
    err |= snapshot_module_read_byte(m, &st->mask);
    err |= snapshot_module_read_byte(m, &st->cra);
    err |= snapshot_module_read_byte(m, &st->crb);
    err |= snapshot_module_read_word(m, &st->ta_latch);
    err |= snapshot_module_read_word(m, &st->tb_latch);
    err |= snapshot_module_read_byte(m, &st->flags);
    err |= snapshot_module_read_byte(m, &st->toggles);
    err |= snapshot_module_read_byte(m, &st->sr_bits);
    err |= snapshot_module_read_byte_array(m, st->tod_alarm, 4);
    err |= snapshot_module_read_byte(m, &st->icr_read);
    err |= snapshot_module_read_byte(m, &st->tod_bits);
    err |= snapshot_module_read_byte_array(m, st->tod_latch, 4);
    err |= snapshot_module_read_dword(m, &st->tod_diff);
    if (err < 0) {
        log_error(cia->log, "Snapshot module is truncated.");
        return -1;
    }
    if (cia_timer_snapshot_read_state(m, version, cra_bits(st->cra & ~CR_LOAD), &st->ta_state) < 0
        || cia_timer_snapshot_read_state(m, version, crb_bits(st->crb & ~CR_LOAD), &st->tb_state) < 0) {
        log_error(cia->log, "Snapshot module has a bad timer state.");
        return -1;
    }
    st->shift_reg = 0;
    st->sdr_pending = 0;
    if (version >= SNAP_VERSION_SHIFT_REG) {
        err |= snapshot_module_read_byte(m, &st->shift_reg);
        err |= snapshot_module_read_byte(m, &st->sdr_pending);
        err |= snapshot_module_read_byte(m, &st->line);
        if (err < 0) {
            log_error(cia->log, "Snapshot module is truncated.");
            return -1;
        }
        st->have_line = true;
        if (version >= SNAP_VERSION_TOD_PIN) {
            err |= snapshot_module_read_byte(m, &st->tod_prescaler);
            err |= snapshot_module_read_dword(m, &st->tod_pulse_diff);
            err |= snapshot_module_read_dword(m, &st->tod_phase);
            if (err < 0) {
                log_error(cia->log, "Snapshot module is truncated.");
                return -1;
            }
            st->have_tod_pin = true;
        }
    } else {
        // Older modules may end before the line byte.
        st->have_line = snapshot_module_read_byte(m, &st->line) >= 0;
    }
    return 0;
}

// Puts the next TOD event where the module says, never further than the
// chip's own rate allows.
void tod_restore(cia_context_t *cia, uint32_t now, const cia_snapshot_stage_t &st)
{
    cia->tod_prescaler = 0;
    cia->tod_phase = 0;
    if (!tod_has_input(cia)) {
        // The next tick is never more than one tenth away.
        cia->tod_clk = now + (st.tod_diff <= cia->tod_ticks ? st.tod_diff : cia->tod_ticks);
    } else {
        const uint32_t hz = cia->tod_input_hz;
        const uint32_t gap = cia->tod_cycles_per_second / hz;
        const uint8_t divider = tod_divider(cia);
        const uint32_t tenth = divider * (gap + 1);
        if (st.have_tod_pin) {
            cia->tod_prescaler = st.tod_prescaler < divider ? st.tod_prescaler : static_cast<uint8_t>(divider - 1);
            cia->tod_phase = st.tod_phase % hz;
            // Up to a tenth: after a 1.2 module the next pulse is the tenth.
            cia->tod_clk = now + (st.tod_pulse_diff <= tenth ? st.tod_pulse_diff : tenth);
        } else {
            // Only the next tenth is known: its pulse is the next one, and
            // the count goes on from there at the pin's rate.
            cia->tod_prescaler = static_cast<uint8_t>(divider - 1);
            cia->tod_clk = now + (st.tod_diff <= tenth ? st.tod_diff : tenth);
        }
    }
    alarm_set(cia->tod_alarm, cia->tod_clk);
}

}  // namespace

int cia_snapshot_read_module(cia_context_t *cia, snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    snapshot_version_t stored{};
    if (snapshot_module_open_checked(s, cia->name, {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_SAME_MAJOR, cia->log, &m,
                                     &stored)
        != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }

    cia_snapshot_stage_t st{};
    if (read_stage(cia, m, (stored.major << 8) | stored.minor, &st) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    // Commit.
    const uint32_t now = cia_clk(cia);
    cia_reset(cia);
    alarm_unset(cia->tod_alarm);

    std::memcpy(cia->registers, st.ports, 4);
    uint8_t pa = static_cast<uint8_t>(st.ports[CIA_PRA] | ~st.ports[CIA_DDRA]);
    uint8_t pb = static_cast<uint8_t>(st.ports[CIA_PRB] | ~st.ports[CIA_DDRB]);
    cia->hooks->undump_port_a(cia, now, pa);
    cia->hooks->undump_port_b(cia, now, pb);
    cia->old_pa = pa;
    cia->old_pb = pb;

    std::memcpy(&cia->registers[CIA_TOD_TEN], st.tod, 4);
    cia->registers[CIA_SDR] = st.sdr;
    cia->registers[CIA_ICR] = st.mask & 0x7F;
    cia->registers[CIA_CRA] = st.cra & static_cast<uint8_t>(~CR_LOAD);
    cia->registers[CIA_CRB] = st.crb & static_cast<uint8_t>(~CR_LOAD);
    cia->irq_flags = st.flags;
    cia->ta_toggle = (st.toggles >> 6) & 1;
    cia->tb_toggle = (st.toggles >> 7) & 1;
    cia->sr_bits = st.sr_bits;
    std::memcpy(cia->tod_alarm_regs, st.tod_alarm, 4);
    // A stored ICR read is 128 + how many cycles back it lies; below 128
    // the byte means nothing.
    cia->icr_read_clk = st.icr_read >= 128 ? now - st.icr_read + 128 : 0;
    cia->tod_latched = st.tod_bits & 0x01;
    cia->tod_stopped = (st.tod_bits >> 1) & 0x01;
    std::memcpy(cia->tod_latch, st.tod_latch, 4);
    tod_restore(cia, now, st);

    cia_timer_snapshot_restore(cia->timer_a, now, st.ta_count, st.ta_latch, st.ta_state);
    cia_timer_snapshot_restore(cia->timer_b, now, st.tb_count, st.tb_latch, st.tb_state);

    cia->shift_reg = st.shift_reg;
    cia->sdr_pending = st.sdr_pending ? 1 : 0;
    cia->irq_asserted = st.have_line ? (st.line ? 1 : 0) : ((st.mask >> 7) & 1);
    cia->hooks->restore_int(cia, cia->irq_asserted ? cia->irq_kind : CIA_INT_NONE);
    return 0;
}
