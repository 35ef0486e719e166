/*
 * interrupt_snapshot.h - staged reading of an interrupt status from a CPU's
 * snapshot module (for the CPU modules only): read and check everything
 * first, then commit, so a bad module leaves the status as it was.
 */
#pragma once

#include <cstdint>

#include "core/snapshot.h"
#include "machine/interrupt.h"

struct interrupt_snapshot_data_t {
    uint32_t irq_clk;
    uint32_t nmi_clk;
    uint32_t num_last_stolen_cycles;
    uint32_t last_stolen_cycles_clk;
    int have_lines;        // the three line fields below were present
    int nirq;
    int nnmi;
    uint32_t global_pending_int;
};

// -1 when the module ends before the four clocks.
int interrupt_snapshot_stage_clocks(snapshot_module_t *m, interrupt_snapshot_data_t *d);
// 0 (have_lines 0 when the module ends first); -1 when a count exceeds the sources.
int interrupt_snapshot_stage_lines(const interrupt_status_t *cs, snapshot_module_t *m, interrupt_snapshot_data_t *d);
void interrupt_snapshot_commit_clocks(interrupt_status_t *cs, const interrupt_snapshot_data_t *d);
void interrupt_snapshot_commit_lines(interrupt_status_t *cs, const interrupt_snapshot_data_t *d);
