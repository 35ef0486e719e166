/*
 * interrupt.h - a CPU's interrupt lines, requests and cycle-steal records.
 *
 * Chips raise and release the IRQ and NMI lines by source through the
 * inline line operations below; the rest of the system asks the CPU for a
 * reset, a trap, a monitor stop or DMA between instructions by setting
 * pending bits. The record also keeps the clocks the lines became active
 * and the cycles the video chip stole during the current instruction, so
 * the CPU loop takes interrupts with the 6510's two-cycle delay.
 */
#pragma once

#include <cstdint>

#include "core/snapshot.h"

// Pending bits of global_pending_int.
enum : uint32_t {
    IK_NONE = 0x00,
    IK_NMI = 0x01,      // NMI edge seen, not yet taken
    IK_IRQ = 0x02,      // IRQ line held by at least one source
    IK_RESET = 0x04,
    IK_TRAP = 0x08,
    IK_MONITOR = 0x10,
    IK_DMA = 0x20,
    IK_IRQPEND = 0x40   // IRQ latch: keeps a short IRQ pulse for the next check
};

// Bits of a CPU's last-opcode word above the opcode byte.
enum : uint32_t {
    OPINFO_DELAYS_INTERRUPT = 0x100,  // taken branch within its page
    OPINFO_DISABLES_IRQ = 0x200,      // SEI / PLP set I while it was clear
    OPINFO_ENABLES_IRQ = 0x400        // CLI / PLP cleared I while it was set
};

#define INTERRUPT_MAX_DMA_PER_OPCODE 10007

typedef void (*interrupt_trap_func_t)(uint16_t addr, void *data);
typedef void (*interrupt_hook_func_t)(void);

struct interrupt_status_t {
    uint32_t num_ints;
    uint32_t *pending_int;          // per source: bit 0 NMI held, bit 1 IRQ held
    char **int_name;
    int nirq;
    uint32_t irq_clk;
    int nnmi;
    uint32_t nmi_clk;
    uint32_t num_dma_per_opcode;
    uint32_t dma_offset[INTERRUPT_MAX_DMA_PER_OPCODE];     // CPU clock at steal minus its start
    uint32_t dma_start_clk[INTERRUPT_MAX_DMA_PER_OPCODE];
    interrupt_trap_func_t trap_func;
    void *trap_data;
    uint32_t *last_opcode_info_ptr;
    uint32_t num_last_stolen_cycles;
    uint32_t last_stolen_cycles_clk;
    uint32_t global_pending_int;
    interrupt_hook_func_t nmi_trap_func;
    interrupt_hook_func_t reset_trap_func;
    int recount;                    // 1 while chips rebuild line counts from a snapshot
};

enum : uint32_t { IS_NMI_BIT = 0x01, IS_IRQ_BIT = 0x02 };

// Life cycle.
interrupt_status_t *interrupt_status_new(void);
void interrupt_status_init(interrupt_status_t *cs, uint32_t *last_opcode_info_ptr);
void interrupt_status_reset(interrupt_status_t *cs);
void interrupt_status_destroy(interrupt_status_t *cs);
// Returns the new source number; sources are never removed.
int interrupt_status_add_source(interrupt_status_t *cs, const char *name);

// Requests served by the CPU loop between instructions.
void interrupt_request_reset(interrupt_status_t *cs);
void interrupt_ack_reset(interrupt_status_t *cs);
// Always on the main CPU; a second request before the first runs replaces it.
void interrupt_request_trap(interrupt_trap_func_t fn, void *data);
void interrupt_run_trap(interrupt_status_t *cs, uint32_t pc);
void interrupt_request_monitor(interrupt_status_t *cs);
void interrupt_clear_monitor(interrupt_status_t *cs);
void interrupt_request_dma(interrupt_status_t *cs);
void interrupt_ack_dma(interrupt_status_t *cs);
void interrupt_set_nmi_hook(interrupt_status_t *cs, interrupt_hook_func_t fn);
void interrupt_set_reset_hook(interrupt_status_t *cs, interrupt_hook_func_t fn);

// Time.
void interrupt_status_time_warp(interrupt_status_t *cs, uint32_t delta, int direction);
// Assertion clock for an interrupt raised at clk before the end of the last steal.
void interrupt_adjust_int_clk(const interrupt_status_t *cs, uint32_t clk, uint32_t *out);
// The video chip takes num cycles from the main CPU starting at start_clk (+ sub).
void dma_steal_maincpu_cycles(uint32_t start_clk, uint32_t num, uint32_t sub);
// Same bookkeeping for any CPU clock (the main CPU wrapper above uses it).
void interrupt_steal_cycles(interrupt_status_t *cs, uint32_t *cpu_clk, uint32_t start_clk, uint32_t num, uint32_t sub);

// Snapshot parts written inside a CPU's module after its registers.
int interrupt_snapshot_write_clocks(interrupt_status_t *cs, snapshot_module_t *m);
int interrupt_snapshot_write_lines(interrupt_status_t *cs, snapshot_module_t *m);
int interrupt_snapshot_read_clocks(interrupt_status_t *cs, snapshot_module_t *m);
// 0; or -1 when the line counts are out of range for the registered sources.
int interrupt_snapshot_read_lines(interrupt_status_t *cs, snapshot_module_t *m);

// Snapshot restore of one chip's line state.
void interrupt_restore_irq(interrupt_status_t *cs, int int_num, int value);
void interrupt_restore_nmi(interrupt_status_t *cs, int int_num, int value);

// Out-of-line error reports of the line operations.
void interrupt_log_wrong_nirq(void);
void interrupt_log_wrong_nnmi(void);

// Raises (value != 0) or releases the source's IRQ line at CPU clock cpu_clk.
inline void interrupt_set_irq(interrupt_status_t *cs, int int_num, int value, uint32_t cpu_clk)
{
    if (cs == nullptr || int_num < 0 || static_cast<uint32_t>(int_num) >= cs->num_ints) {
        return;
    }
    uint32_t &bits = cs->pending_int[int_num];
    if (value) {
        if (bits & IS_IRQ_BIT) {
            return;
        }
        cs->nirq++;
        cs->global_pending_int |= IK_IRQ | IK_IRQPEND;
        bits |= IS_IRQ_BIT;
        if (cpu_clk >= cs->last_stolen_cycles_clk) {
            cs->irq_clk = cpu_clk;
        } else {
            interrupt_adjust_int_clk(cs, cpu_clk, &cs->irq_clk);
        }
    } else {
        if (!(bits & IS_IRQ_BIT)) {
            return;
        }
        if (cs->nirq <= 0) {
            interrupt_log_wrong_nirq();
            return;
        }
        bits &= ~IS_IRQ_BIT;
        cs->nirq--;
        if (cs->nirq == 0) {
            // The latch IK_IRQPEND stays until the CPU's next check.
            cs->global_pending_int &= ~IK_IRQ;
        }
    }
}

// Raises or releases the source's NMI line; only the first source on a free
// line generates an NMI (edge).
inline void interrupt_set_nmi(interrupt_status_t *cs, int int_num, int value, uint32_t cpu_clk)
{
    if (cs == nullptr || int_num < 0 || static_cast<uint32_t>(int_num) >= cs->num_ints) {
        return;
    }
    uint32_t &bits = cs->pending_int[int_num];
    if (value) {
        if (bits & IS_NMI_BIT) {
            return;
        }
        if (cs->nnmi == 0 && !(cs->global_pending_int & IK_NMI)) {
            cs->global_pending_int |= IK_NMI;
            if (cpu_clk >= cs->last_stolen_cycles_clk) {
                cs->nmi_clk = cpu_clk;
            } else {
                interrupt_adjust_int_clk(cs, cpu_clk, &cs->nmi_clk);
            }
        }
        cs->nnmi++;
        bits |= IS_NMI_BIT;
    } else {
        if (!(bits & IS_NMI_BIT)) {
            return;
        }
        if (cs->nnmi <= 0) {
            interrupt_log_wrong_nnmi();
            return;
        }
        cs->nnmi--;
        bits &= ~IS_NMI_BIT;
    }
}

inline uint32_t interrupt_get_pending(const interrupt_status_t *cs)
{
    return cs->global_pending_int;
}
