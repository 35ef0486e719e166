/*
 * interrupt.cpp - interrupt status records: sources, requests, the clock
 * bookkeeping of cycle stealing, and the snapshot data of the lines.
 *
 * The line operations themselves are inline in interrupt.h.
 */
#include "machine/interrupt.h"

#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "machine/interrupt_snapshot.h"
#include "machine/maincpu.h"

// Manages one CPU's interrupt record from allocation to snapshot restore. interrupt_status_init
// sets the source table and opcode pointer, and interrupt_status_reset zeroes the rest while
// keeping the sources. Requests set bits in global_pending_int, which the matching ack, clear or
// run function drops. Each cycle steal is logged and shifts the IRQ and NMI clocks, and
// interrupt_adjust_int_clk uses that log to date an interrupt raised before the last steal ended.
// Snapshot data is staged in a separate struct, then committed clocks first and lines second,
// before the chips restore their own bits.
interrupt_status_t *interrupt_status_new(void)
{
    return static_cast<interrupt_status_t *>(lib_malloc(sizeof(interrupt_status_t)));
}

// Must run before interrupt_status_reset or interrupt_status_add_source, since both read num_ints
// and the two table pointers set here. The opcode word stays the caller's;
// interrupt_status_destroy does not free it.
void interrupt_status_init(interrupt_status_t *cs, uint32_t *last_opcode_info_ptr)
{
    cs->num_ints = 0;
    cs->pending_int = nullptr;
    cs->int_name = nullptr;
    cs->last_opcode_info_ptr = last_opcode_info_ptr;
}

void interrupt_status_reset(interrupt_status_t *cs)
{
    for (uint32_t i = 0; i < cs->num_ints; i++) {
        cs->pending_int[i] = 0;
    }
    // The source tables and the opcode pointer must survive the memset below, or the chips' source
    // numbers would lose their meaning and the tables would leak.
    uint32_t num_ints = cs->num_ints;
    uint32_t *pending_int = cs->pending_int;
    char **int_name = cs->int_name;
    uint32_t *last_opcode_info_ptr = cs->last_opcode_info_ptr;

    // Every other field (counts, clocks, pending bits, steal data, trap
    // request, hooks, recount) goes back to 0.
    std::memset(static_cast<void *>(cs), 0, sizeof(*cs));

    cs->num_ints = num_ints;
    cs->pending_int = pending_int;
    cs->int_name = int_name;
    cs->last_opcode_info_ptr = last_opcode_info_ptr;
}

void interrupt_status_destroy(interrupt_status_t *cs)
{
    if (cs == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < cs->num_ints; i++) {
        lib_free(cs->int_name[i]);
    }
    lib_free(cs->int_name);
    lib_free(cs->pending_int);
    lib_free(cs);
}

// The new source number is the old count, so the first source gets 0 and the next 1. The realloc
// may move both tables, so no pointer into pending_int may be held across this call. The name is
// copied, and the copy belongs to the record.
int interrupt_status_add_source(interrupt_status_t *cs, const char *name)
{
    uint32_t n = cs->num_ints;
    cs->pending_int = static_cast<uint32_t *>(lib_realloc(cs->pending_int, (n + 1) * sizeof(uint32_t)));
    cs->int_name = static_cast<char **>(lib_realloc(cs->int_name, (n + 1) * sizeof(char *)));
    cs->pending_int[n] = 0;
    cs->int_name[n] = lib_strdup(name);
    cs->num_ints = n + 1;
    return static_cast<int>(n);
}

void interrupt_request_reset(interrupt_status_t *cs)
{
    if (cs == nullptr) {
        return;
    }
    cs->global_pending_int |= IK_RESET;
}

void interrupt_ack_reset(interrupt_status_t *cs)
{
    // The bit goes before the hook runs, so a reset requested inside the hook stays pending.
    cs->global_pending_int &= ~IK_RESET;
    if (cs->reset_trap_func != nullptr) {
        cs->reset_trap_func();
    }
}

void interrupt_request_trap(interrupt_trap_func_t fn, void *data)
{
    interrupt_status_t *cs = maincpu_int_status;
    cs->trap_func = fn;
    cs->trap_data = data;
    cs->global_pending_int |= IK_TRAP;
}

void interrupt_run_trap(interrupt_status_t *cs, uint32_t pc)
{
    // Cleared before the call so that the trap function can request another trap. The pc is cut to
    // 16 bits: 0x10002 arrives as 0x0002.
    cs->global_pending_int &= ~IK_TRAP;
    if (cs->trap_func != nullptr) {
        cs->trap_func(static_cast<uint16_t>(pc & 0xFFFF), cs->trap_data);
    }
}

void interrupt_request_monitor(interrupt_status_t *cs)
{
    cs->global_pending_int |= IK_MONITOR;
}

void interrupt_clear_monitor(interrupt_status_t *cs)
{
    cs->global_pending_int &= ~IK_MONITOR;
}

void interrupt_request_dma(interrupt_status_t *cs)
{
    cs->global_pending_int |= IK_DMA;
}

void interrupt_ack_dma(interrupt_status_t *cs)
{
    cs->global_pending_int &= ~IK_DMA;
}

void interrupt_set_nmi_hook(interrupt_status_t *cs, interrupt_hook_func_t fn)
{
    cs->nmi_trap_func = fn;
}

void interrupt_set_reset_hook(interrupt_status_t *cs, interrupt_hook_func_t fn)
{
    cs->reset_trap_func = fn;
}

void interrupt_log_wrong_nirq(void)
{
    log_error(LOG_DEFAULT, "interrupt_set_irq(): wrong nirq!");
}

void interrupt_log_wrong_nnmi(void)
{
    log_error(LOG_DEFAULT, "interrupt_set_nmi(): wrong nnmi!");
}

// Shifts the stored clocks together with the CPU clock, forward for a positive direction and back
// for a negative one. Going back stops at 0: a clock of 500 with a delta of 600 becomes 0 instead
// of wrapping.
void interrupt_status_time_warp(interrupt_status_t *cs, uint32_t delta, int direction)
{
    if (direction == 0) {
        return;
    }
    uint32_t *clocks[] = {&cs->irq_clk, &cs->nmi_clk, &cs->last_stolen_cycles_clk};
    for (uint32_t *c : clocks) {
        if (direction > 0) {
            *c += delta;
        } else {
            *c = (*c > delta) ? *c - delta : 0;
        }
    }
}

// Cycles by which an interrupt counts as delayed after an opcode: a taken
// branch within its page recognises interrupts one cycle later.
static inline uint32_t interrupt_delay(const interrupt_status_t *cs)
{
    // Without an opcode word the delay is the ordinary 1.
    return (cs->last_opcode_info_ptr != nullptr && (*cs->last_opcode_info_ptr & OPINFO_DELAYS_INTERRUPT)) ? 2 : 1;
}

// Finds how many CPU cycles still counted after the interrupt, using the steals logged for this
// instruction, and dates the interrupt relative to the end of the last steal. With one steal from
// 100 to 140 and an offset of 3, an interrupt at 110 gives cycles 3. With a delay of 1 the result
// is 140 - 1 - 1 = 138.
void interrupt_adjust_int_clk(const interrupt_status_t *cs, uint32_t clk, uint32_t *out)
{
    uint32_t n = cs->num_dma_per_opcode;
    uint32_t delay = interrupt_delay(cs);
    uint32_t cycles;

    if (n == 0) {
        cycles = 0;
    } else if (clk >= cs->dma_start_clk[n - 1] - 1) {
        cycles = cs->dma_offset[n - 1];
    } else {
        int found = -1;
        // Searches backwards for the latest steal that began no later than one cycle after clk.
        // The entry after it therefore starts beyond clk + 1, which keeps the gap below from
        // wrapping.
        for (int i = static_cast<int>(n) - 2; i >= 0; i--) {
            if (clk >= cs->dma_start_clk[i] - 1) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            uint32_t j = static_cast<uint32_t>(found) + 1;
            cycles = cs->dma_offset[found];
            uint32_t gap = cs->dma_start_clk[j] - clk - 1;
            // Between two steals the CPU may have run part of the offset already. With starts 100
            // and 150, offsets 5 and 2, and clk 147, the gap is 2, less than 5 - 2, so cycles
            // becomes 2 + 150 - 147 - 1 = 4.
            if (gap < cs->dma_offset[found] - cs->dma_offset[j]) {
                cycles = cs->dma_offset[j] + cs->dma_start_clk[j] - clk - 1;
            }
        } else {
            // Raised more than a cycle before the instruction's first steal.
            cycles = cs->dma_offset[0];
        }
    }

    // Enough cycles remained for the delay to have passed, so the clock is set back before the
    // steal's end; otherwise the interrupt counts from that end.
    if (cycles >= delay) {
        *out = cs->last_stolen_cycles_clk - delay - 1;
    } else {
        *out = cs->last_stolen_cycles_clk;
    }
}

// Logs the steal, advances the CPU clock by num and moves both interrupt clocks with it. The start
// plus sub must not lie after *cpu_clk, because the offset is unsigned.
void interrupt_steal_cycles(interrupt_status_t *cs, uint32_t *cpu_clk, uint32_t start_clk, uint32_t num, uint32_t sub)
{
    if (num == 0) {
        return;
    }
    uint32_t s = start_clk + sub;

    // Compared without sub: after a steal that ended at 140, a start_clk of 140 adds to the
    // running total, while another start begins a new one.
    if (start_clk == cs->last_stolen_cycles_clk) {
        cs->num_last_stolen_cycles += num;   // continues the previous steal
    } else {
        cs->num_last_stolen_cycles = num;
    }

    uint32_t k = cs->num_dma_per_opcode;
    // The record count is bounded: past the end the last entry keeps the
    // latest steal (no instruction gets near this in practice).
    uint32_t slot = (k < INTERRUPT_MAX_DMA_PER_OPCODE) ? k : INTERRUPT_MAX_DMA_PER_OPCODE - 1;
    // Has to be taken before *cpu_clk advances, since the offset is the clock at the time of the
    // steal.
    cs->dma_offset[slot] = *cpu_clk - s;
    cs->dma_start_clk[slot] = s;
    cs->num_dma_per_opcode = slot + 1;

    uint32_t delay = interrupt_delay(cs);
    int first = (k == 0);
    // Both corrections use the clocks as they were before the steal. They apply to the first
    // logged steal when it starts exactly the delay before the CPU clock and the interrupt is not
    // older than start_clk.
    uint32_t irq_sub = (start_clk <= cs->irq_clk && s == *cpu_clk - delay && first) ? 1 : 0;
    uint32_t nmi_sub = (start_clk <= cs->nmi_clk && s == *cpu_clk - delay && first) ? 1 : 0;

    *cpu_clk += num;
    cs->last_stolen_cycles_clk = s + num;

    // An older interrupt keeps its distance to the CPU clock, a later one moves to the steal's
    // end. For 40 cycles from 100 with the CPU at 101, an irq_clk of 90 becomes 130, and one of
    // 101 becomes 140, then 139 through irq_sub.
    cs->irq_clk = (s < cs->irq_clk) ? s + num : cs->irq_clk + num;
    cs->irq_clk -= irq_sub;
    cs->nmi_clk = (s < cs->nmi_clk) ? s + num : cs->nmi_clk + num;
    cs->nmi_clk -= nmi_sub;
}

void dma_steal_maincpu_cycles(uint32_t start_clk, uint32_t num, uint32_t sub)
{
    interrupt_steal_cycles(maincpu_int_status, &maincpu_clk, start_clk, num, sub);
}

/* ------------------------------------------------------------------------
 * Snapshot data.
 */

int interrupt_snapshot_write_clocks(interrupt_status_t *cs, snapshot_module_t *m)
{
    // The order must match interrupt_snapshot_stage_clocks. The first failed write ends the chain,
    // and the module is left open for the caller.
    if (snapshot_module_write_dword(m, cs->irq_clk) < 0
        || snapshot_module_write_dword(m, cs->nmi_clk) < 0
        || snapshot_module_write_dword(m, cs->num_last_stolen_cycles) < 0
        || snapshot_module_write_dword(m, cs->last_stolen_cycles_clk) < 0) {
        return -1;
    }
    return 0;
}

int interrupt_snapshot_write_lines(interrupt_status_t *cs, snapshot_module_t *m)
{
    // All pending bits are written, requests included; interrupt_snapshot_commit_lines filters
    // them when reading back.
    if (snapshot_module_write_dword(m, static_cast<uint32_t>(cs->nirq)) < 0
        || snapshot_module_write_dword(m, static_cast<uint32_t>(cs->nnmi)) < 0
        || snapshot_module_write_dword(m, cs->global_pending_int) < 0) {
        return -1;
    }
    return 0;
}

// Only the interrupt bits come from a snapshot; the request bits (reset,
// trap, monitor, DMA) belong to the running program.
static const uint32_t snapshot_pending_mask = IK_NMI | IK_IRQ | IK_IRQPEND;

int interrupt_snapshot_stage_clocks(snapshot_module_t *m, interrupt_snapshot_data_t *d)
{
    // A failure can leave d partly filled, so it must not be committed then.
    if (snapshot_module_read_dword(m, &d->irq_clk) < 0
        || snapshot_module_read_dword(m, &d->nmi_clk) < 0
        || snapshot_module_read_dword(m, &d->num_last_stolen_cycles) < 0
        || snapshot_module_read_dword(m, &d->last_stolen_cycles_clk) < 0) {
        return -1;
    }
    return 0;
}

int interrupt_snapshot_stage_lines(const interrupt_status_t *cs, snapshot_module_t *m, interrupt_snapshot_data_t *d)
{
    uint32_t nirq, nnmi, pending;
    d->have_lines = 0;
    // An older module ends before these fields; the chips then rebuild the
    // counts. A module that carries only some of them is treated the same,
    // so the chips never count on top of a stored count.
    if (snapshot_module_read_dword(m, &nirq) < 0
        || snapshot_module_read_dword(m, &nnmi) < 0
        || snapshot_module_read_dword(m, &pending) < 0) {
        return 0;
    }
    // Compared while still unsigned, so 0xFFFFFFFF is refused here instead of turning into a
    // negative count.
    if (nirq > cs->num_ints || nnmi > cs->num_ints) {
        log_error(LOG_DEFAULT, "Interrupt line counts in snapshot (IRQ %u, NMI %u) exceed the %u sources.",
                  nirq, nnmi, cs->num_ints);
        return -1;
    }
    d->nirq = static_cast<int>(nirq);
    d->nnmi = static_cast<int>(nnmi);
    d->global_pending_int = pending;
    d->have_lines = 1;
    return 0;
}

// Empties the lines and sets recount, so that each interrupt_restore_irq or interrupt_restore_nmi
// call counts its source. Must precede interrupt_snapshot_commit_lines, whose counts it would
// otherwise wipe.
void interrupt_snapshot_commit_clocks(interrupt_status_t *cs, const interrupt_snapshot_data_t *d)
{
    for (uint32_t i = 0; i < cs->num_ints; i++) {
        cs->pending_int[i] = 0;
    }
    cs->global_pending_int &= ~snapshot_pending_mask;
    cs->nnmi = 0;
    cs->nirq = 0;
    cs->irq_clk = d->irq_clk;
    cs->nmi_clk = d->nmi_clk;
    cs->num_last_stolen_cycles = d->num_last_stolen_cycles;
    cs->last_stolen_cycles_clk = d->last_stolen_cycles_clk;
    cs->recount = 1;
}

void interrupt_snapshot_commit_lines(interrupt_status_t *cs, const interrupt_snapshot_data_t *d)
{
    if (!d->have_lines) {
        return;
    }
    cs->nirq = d->nirq;
    cs->nnmi = d->nnmi;
    // With 0x10 pending now and 0x06 stored, the mask 0x43 yields 0x12: the running monitor
    // request stays, the stored IRQ is taken and the stored reset is dropped.
    cs->global_pending_int = (cs->global_pending_int & ~snapshot_pending_mask)
                             | (d->global_pending_int & snapshot_pending_mask);
    // The counts are now complete, so the chips' restores must set just their own bits.
    cs->recount = 0;
}

int interrupt_snapshot_read_clocks(interrupt_status_t *cs, snapshot_module_t *m)
{
    interrupt_snapshot_data_t d{};
    if (interrupt_snapshot_stage_clocks(m, &d) < 0) {
        return -1;
    }
    interrupt_snapshot_commit_clocks(cs, &d);
    return 0;
}

int interrupt_snapshot_read_lines(interrupt_status_t *cs, snapshot_module_t *m)
{
    interrupt_snapshot_data_t d{};
    if (interrupt_snapshot_stage_lines(cs, m, &d) < 0) {
        return -1;
    }
    interrupt_snapshot_commit_lines(cs, &d);
    return 0;
}

// Unlike interrupt_set_irq, this leaves irq_clk and the IK_IRQPEND latch alone, as both belong to
// the snapshot data.
void interrupt_restore_irq(interrupt_status_t *cs, int int_num, int value)
{
    if (cs == nullptr || int_num < 0 || static_cast<uint32_t>(int_num) >= cs->num_ints) {
        return;
    }
    uint32_t &bits = cs->pending_int[int_num];
    if (!cs->recount) {
        if (value) {
            bits |= IS_IRQ_BIT;
        } else {
            bits &= ~IS_IRQ_BIT;
        }
        return;
    }
    if (value) {
        // A repeated restore of the same source is counted once.
        if (!(bits & IS_IRQ_BIT)) {
            bits |= IS_IRQ_BIT;
            cs->nirq++;
            cs->global_pending_int |= IK_IRQ;
        }
    } else if ((bits & IS_IRQ_BIT) && cs->nirq > 0) {
        bits &= ~IS_IRQ_BIT;
        cs->nirq--;
        if (cs->nirq == 0) {
            cs->global_pending_int &= ~IK_IRQ;
        }
    }
}

void interrupt_restore_nmi(interrupt_status_t *cs, int int_num, int value)
{
    if (cs == nullptr || int_num < 0 || static_cast<uint32_t>(int_num) >= cs->num_ints) {
        return;
    }
    uint32_t &bits = cs->pending_int[int_num];
    if (!cs->recount) {
        if (value) {
            bits |= IS_NMI_BIT;
        } else {
            bits &= ~IS_NMI_BIT;
        }
        return;
    }
    if (value) {
        if (!(bits & IS_NMI_BIT)) {
            // As in interrupt_set_nmi, a second source on a held line makes no new edge.
            if (cs->nnmi == 0 && !(cs->global_pending_int & IK_NMI)) {
                cs->global_pending_int |= IK_NMI;
            }
            cs->nnmi++;
            bits |= IS_NMI_BIT;
        }
    } else if ((bits & IS_NMI_BIT) && cs->nnmi > 0) {
        cs->nnmi--;
        bits &= ~IS_NMI_BIT;
        // A seen edge outlasts the release, except when nmi_clk equals the present main CPU clock.
        if (cs->nmi_clk == maincpu_clk) {
            cs->global_pending_int &= ~IK_NMI;
        }
    }
}
