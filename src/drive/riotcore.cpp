/*
 * riotcore.cpp - the MOS 6532 RIOT of the IEEE-488 dual drives.
 *
 * The interval timer counts at its prescaler down to 0, where the timer
 * flag is set; on the next cycle it shows 0xFF and from then on counts
 * down once per cycle, wrapping every 256 cycles without setting the flag
 * again, until it is written. Nothing runs per cycle: the count is
 * computed from the drive clock, and one alarm marks the run-out while the
 * timer interrupt is enabled.
 * Divided into: timer arithmetic, registers, interrupt lines, clock
 * overflow, life cycle, snapshot module.
 */
#include "drive/riotcore.h"

#include "core/lib.h"
#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"

namespace {

constexpr uint8_t SNAP_MAJOR = 0;
// 0.1 adds whether the timer has run out, so a restored timer that has
// does not run out a second time.
constexpr uint8_t SNAP_MINOR = 1;

constexpr int dividers[4] = {1, 8, 64, 1024};

inline uint32_t now(const riot_context_t *riot)
{
    return *riot->clk_ptr;
}

// Cycles from the timer's start to its run-out clock.
inline uint32_t run_out_span(const riot_context_t *riot)
{
    return static_cast<uint32_t>(riot->timer_value) * static_cast<uint32_t>(riot->timer_divider);
}

inline uint32_t run_out_clk(const riot_context_t *riot)
{
    return riot->timer_start_clk + run_out_span(riot);
}

inline bool has_run_out(const riot_context_t *riot, uint32_t c)
{
    return c - riot->timer_start_clk > run_out_span(riot);
}

inline uint8_t count_at(const riot_context_t *riot, uint32_t c)
{
    const uint32_t elapsed = c - riot->timer_start_clk;
    const uint32_t span = run_out_span(riot);
    if (elapsed <= span) {
        return static_cast<uint8_t>(riot->timer_value - static_cast<int>(elapsed / static_cast<uint32_t>(riot->timer_divider)));
    }
    return static_cast<uint8_t>(span - elapsed);
}

// Sets the run-out alarm when it lies ahead (or, with this_cycle, on this
// very cycle). A run-out that has passed has set its flag already, so a
// read that cleared the flag keeps it clear.
void arm_alarm(riot_context_t *riot, uint32_t c, bool this_cycle)
{
    if (riot->timer_irq_enable && !has_run_out(riot, c) && (this_cycle || run_out_clk(riot) != c)) {
        alarm_set(riot->timer_alarm, run_out_clk(riot));
    } else {
        alarm_unset(riot->timer_alarm);
    }
}

// A run-out due before this cycle whose alarm has not fired yet.
void run_overdue_alarm(riot_context_t *riot, uint32_t c)
{
    if (riot->timer_irq_enable && alarm_is_pending(riot->timer_alarm) && has_run_out(riot, c)) {
        riot_timer_alarm(c - run_out_clk(riot), riot);
    }
}

void store_port(riot_context_t *riot, unsigned int reg, uint8_t byte)
{
    switch (reg) {
        case 0: riot->dra = byte; break;
        case 1: riot->ddra = byte; break;
        case 2: riot->drb = byte; break;
        default: riot->ddrb = byte; break;
    }
    if (reg < 2) {
        const uint8_t value = static_cast<uint8_t>(riot->dra | ~riot->ddra);
        riot->store_pa(riot, value);
        riot->old_pa = value;
    } else {
        const uint8_t value = static_cast<uint8_t>(riot->drb | ~riot->ddrb);
        riot->store_pb(riot, value);
        riot->old_pb = value;
    }
}

void store_register(riot_context_t *riot, uint16_t addr, uint8_t byte)
{
    const uint32_t c = now(riot);
    if (!(addr & 0x04)) {
        store_port(riot, addr & 3, byte);
        return;
    }
    if (addr & 0x10) {
        riot->timer_divider = dividers[addr & 3];
        riot->timer_irq_enable = (addr >> 3) & 1;
        uint8_t flags = riot->irq_flags & static_cast<uint8_t>(~RIOT_IRQ_TIMER);
        if (byte == 0) {
            // Zero has run out already: 0xFF shows at once, counting each cycle.
            riot->timer_start_clk = c - 1;
            riot->timer_value = 0;
            riot->timer_divider = 1;
            if (riot->timer_irq_enable) {
                flags |= RIOT_IRQ_TIMER;
            }
            alarm_unset(riot->timer_alarm);
        } else {
            riot->timer_start_clk = c;
            riot->timer_value = byte - 1;
            if (riot->timer_irq_enable) {
                alarm_set(riot->timer_alarm, run_out_clk(riot));
            }
        }
        riot_set_irq_flags(riot, flags);
        if (!riot->timer_irq_enable) {
            alarm_unset(riot->timer_alarm);
        }
        return;
    }
    // Edge control takes the address bits; the data byte is not used.
    riot->edge_ctrl = static_cast<uint8_t>(addr & 3);
    riot_set_irq_flags(riot, riot->irq_flags);
}

} // namespace

void riot_context_defaults(riot_context_t *riot)
{
    riot->irq_line = 0;
    riot->log = -1;
    riot->read_clk = 0;
    riot->read_offset = 0;
    riot->last_read = 0;
    riot->edge_ctrl = 0;
    riot->irq_flags = 0;
    riot->timer_divider = 1;
}

void riot_init(riot_context_t *riot, alarm_context_t *alarms, clkguard_t *guard, unsigned int dnr)
{
    (void)dnr;
    if (riot->log == -1) {
        riot->log = log_open(riot->name);
    }
    char *name = lib_sprintf_alloc("%sT1", riot->name);
    riot->timer_alarm = alarm_new(alarms, name, riot_timer_alarm, riot);
    lib_free(name);
    if (guard != nullptr) {
        clkguard_add_callback(guard, riot_clock_overflow, riot);
    }
}

void riot_reset(riot_context_t *riot)
{
    riot->dra = riot->ddra = riot->drb = riot->ddrb = 0;
    riot->read_clk = 0;
    riot->read_offset = 0;
    alarm_unset(riot->timer_alarm);
    riot->old_pa = 0xFF;
    riot->old_pb = 0xFF;
    riot->edge_ctrl = 0;
    riot->irq_flags = 0;
    riot->irq_line = 0;
    riot->set_irq(riot, 0, now(riot));
    riot->timer_start_clk = now(riot);
    riot->timer_value = 255;
    riot->timer_irq_enable = 0;
    riot->timer_divider = 1;
    riot->reset(riot);
    riot->enabled = 1;
}

void riot_disable(riot_context_t *riot)
{
    alarm_unset(riot->timer_alarm);
    riot->enabled = 0;
}

void riot_shutdown(riot_context_t *riot)
{
    if (riot == nullptr) {
        return;
    }
    lib_free(riot->prv);
    lib_free(riot->name);
    lib_free(riot);
}

void riot_store(riot_context_t *riot, uint16_t addr, uint8_t byte)
{
    addr &= 0x1F;
    if (*riot->rmw_flag) {
        // A read-modify-write instruction writes the unmodified byte first,
        // one cycle before the result.
        *riot->rmw_flag = 0;
        (*riot->clk_ptr)--;
        store_register(riot, addr, riot->last_read);
        (*riot->clk_ptr)++;
    }
    store_register(riot, addr, byte);
}

uint8_t riot_read(riot_context_t *riot, uint16_t addr)
{
    addr &= 0x1F;
    const uint32_t c = now(riot);
    uint32_t r;
    if (c > riot->read_clk) {
        riot->read_clk = c;
        riot->read_offset = 0;
        r = c;
    } else {
        riot->read_offset++;
        r = riot->read_clk + static_cast<uint32_t>(riot->read_offset);
    }

    uint8_t result;
    if (!(addr & 0x04)) {
        switch (addr & 3) {
            case 0: result = riot->read_pa(riot); break;
            case 1: result = riot->ddra; break;
            case 2: result = riot->read_pb(riot); break;
            default: result = riot->ddrb; break;
        }
    } else if (!(addr & 0x01)) {
        // The timer: the read acknowledges the timer flag and sets the
        // timer interrupt enable from address bit 3.
        run_overdue_alarm(riot, c);
        riot_set_irq_flags(riot, riot->irq_flags & static_cast<uint8_t>(~RIOT_IRQ_TIMER));
        riot_update_timer(riot);
        riot->timer_irq_enable = (addr >> 3) & 1;
        arm_alarm(riot, c, false);
        result = count_at(riot, r);
    } else {
        // The flags: reading acknowledges the PA7 edge only.
        run_overdue_alarm(riot, c);
        result = riot->irq_flags;
        riot_set_irq_flags(riot, riot->irq_flags & static_cast<uint8_t>(~RIOT_IRQ_PA7));
    }
    riot->last_read = result;
    return result;
}

uint8_t riot_peek(riot_context_t *riot, uint16_t addr)
{
    addr &= 0x1F;
    if (!(addr & 0x04)) {
        // The port hooks only look at the lines: reading them changes nothing.
        switch (addr & 3) {
            case 0: return riot->read_pa(riot);
            case 1: return riot->ddra;
            case 2: return riot->read_pb(riot);
            default: return riot->ddrb;
        }
    }
    const uint32_t c = now(riot);
    if (!(addr & 0x01)) {
        return count_at(riot, c);
    }
    // A run-out whose alarm is still to fire shows in the flags already.
    const bool overdue = riot->timer_irq_enable && alarm_is_pending(riot->timer_alarm) && has_run_out(riot, c);
    return static_cast<uint8_t>(riot->irq_flags | (overdue ? RIOT_IRQ_TIMER : 0));
}

void riot_signal(riot_context_t *riot, int line, int level)
{
    (void)line;
    // Only the selected edge sets the flag; an edge the other way leaves a
    // pending flag alone, so a short pulse is not lost.
    if ((level != 0) == ((riot->edge_ctrl & 1) != 0)) {
        riot_set_irq_flags(riot, riot->irq_flags | RIOT_IRQ_PA7);
    }
}

void riot_set_irq_flags(riot_context_t *riot, uint8_t flags)
{
    const bool active = (flags & RIOT_IRQ_TIMER) || ((flags & RIOT_IRQ_PA7) && (riot->edge_ctrl & 2));
    if (active && !riot->irq_line) {
        riot->set_irq(riot, 1, now(riot));
    } else if (!active && riot->irq_line) {
        riot->set_irq(riot, 0, now(riot));
    }
    riot->irq_flags = flags;
    riot->irq_line = active ? 1 : 0;
}

void riot_update_timer(riot_context_t *riot)
{
    const uint32_t c = now(riot);
    if (has_run_out(riot, c)) {
        riot->timer_start_clk = run_out_clk(riot);
        riot->timer_value = 0;
        riot->timer_divider = 1;
    }
    if (riot->timer_value == 0 && riot->timer_divider == 1) {
        // Whole turns of 256 cycles change nothing the count shows.
        riot->timer_start_clk += (c - riot->timer_start_clk) & ~0xFFu;
    }
}

uint8_t riot_timer_value(const riot_context_t *riot)
{
    return count_at(riot, now(riot));
}

void riot_timer_alarm(uint32_t offset, void *data)
{
    (void)offset;
    riot_context_t *riot = static_cast<riot_context_t *>(data);
    alarm_unset(riot->timer_alarm);
    riot_set_irq_flags(riot, riot->irq_flags | RIOT_IRQ_TIMER);
}

void riot_clock_overflow(uint32_t amount, void *data)
{
    riot_context_t *riot = static_cast<riot_context_t *>(data);
    if (!riot->enabled) {
        return;
    }
    // The clock is already lowered; bring the timer up to the old frame first.
    *riot->clk_ptr += amount;
    riot_update_timer(riot);
    *riot->clk_ptr -= amount;
    riot->timer_start_clk -= amount;
    riot->read_clk = amount < riot->read_clk ? riot->read_clk - amount : 0;
}

int riot_snapshot_write_module(riot_context_t *riot, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, riot->name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    const uint32_t c = now(riot);
    run_overdue_alarm(riot, c);
    riot_update_timer(riot);
    // Count 0 at divider 1 has run out, unless it reaches 0 on this very
    // cycle with its run-out still to come.
    const bool ran_out = riot->timer_value == 0 && riot->timer_divider == 1
                         && !(c == riot->timer_start_clk && alarm_is_pending(riot->timer_alarm));
    int err = 0;
    err |= snapshot_module_write_byte(m, riot->dra);
    err |= snapshot_module_write_byte(m, riot->ddra);
    err |= snapshot_module_write_byte(m, riot->drb);
    err |= snapshot_module_write_byte(m, riot->ddrb);
    err |= snapshot_module_write_byte(m, riot->edge_ctrl);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(riot->irq_flags | (riot->irq_line ? 1 : 0)));
    err |= snapshot_module_write_byte(m, count_at(riot, c));
    err |= snapshot_module_write_word(m, static_cast<uint16_t>(riot->timer_divider));
    err |= snapshot_module_write_word(m, static_cast<uint16_t>((c - riot->timer_start_clk)
                                                               % static_cast<uint32_t>(riot->timer_divider)));
    err |= snapshot_module_write_byte(m, riot->timer_irq_enable ? 1 : 0);
    err |= snapshot_module_write_byte(m, ran_out ? 1 : 0);
    if (snapshot_module_close(m) < 0 || err < 0) {
        return -1;
    }
    return 0;
}

int riot_snapshot_read_module(riot_context_t *riot, snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    snapshot_version_t found{};
    const int res = snapshot_module_open_checked(s, riot->name, {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_SAME_MAJOR,
                                                 riot->log, &m, &found);
    if (res == SNAPSHOT_MODULE_MISSING) {
        log_message(riot->log, "Could not find snapshot module %s", riot->name);
        return -1;
    }
    if (res != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    uint8_t dra = 0, ddra = 0, drb = 0, ddrb = 0, edge = 0, flags = 0, count = 0, enable = 0, ran_out = 0;
    uint16_t divider = 0, phase = 0;
    int err = 0;
    err |= snapshot_module_read_byte(m, &dra);
    err |= snapshot_module_read_byte(m, &ddra);
    err |= snapshot_module_read_byte(m, &drb);
    err |= snapshot_module_read_byte(m, &ddrb);
    err |= snapshot_module_read_byte(m, &edge);
    err |= snapshot_module_read_byte(m, &flags);
    err |= snapshot_module_read_byte(m, &count);
    err |= snapshot_module_read_word(m, &divider);
    err |= snapshot_module_read_word(m, &phase);
    err |= snapshot_module_read_byte(m, &enable);
    if (found.minor >= 1) {
        err |= snapshot_module_read_byte(m, &ran_out);
    }
    snapshot_module_close(m);
    if (err < 0) {
        log_error(riot->log, "Snapshot module %s is truncated.", riot->name);
        return -1;
    }
    if ((divider != 1 && divider != 8 && divider != 64 && divider != 1024) || phase >= divider
        || (ran_out && divider != 1) || edge > 3) {
        log_error(riot->log, "Snapshot module %s holds an impossible timer or edge state.", riot->name);
        return -1;
    }

    const uint32_t c = now(riot);
    alarm_unset(riot->timer_alarm);
    riot->dra = dra;
    riot->ddra = ddra;
    riot->old_pa = static_cast<uint8_t>(dra | ~ddra);
    riot->undump_pa(riot, riot->old_pa);
    riot->drb = drb;
    riot->ddrb = ddrb;
    riot->old_pb = static_cast<uint8_t>(drb | ~ddrb);
    riot->undump_pb(riot, riot->old_pb);
    riot->edge_ctrl = edge;
    riot->irq_line = 0;
    if (flags & 1) {
        riot->irq_line = 1;
        riot->restore_irq(riot, 1);
    }
    riot->irq_flags = flags & 0xC0;
    riot->timer_divider = divider;
    riot->timer_irq_enable = enable ? 1 : 0;
    if (ran_out) {
        // Started far enough back that the run-out lies behind this cycle.
        uint32_t back = static_cast<uint32_t>(-count) & 0xFF;
        riot->timer_value = 0;
        riot->timer_start_clk = c - (back != 0 ? back : 256);
    } else {
        riot->timer_value = count;
        riot->timer_start_clk = c - phase;
    }
    arm_alarm(riot, c, true);
    riot->read_clk = 0;
    riot->read_offset = 0;
    return 0;
}
