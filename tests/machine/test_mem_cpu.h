/*
 * test_mem_cpu.h - the 6510 core bound to the real memory map for the
 * memory-map, ROM and trap tests: the main CPU's registers and clock, a
 * private alarm context and interrupt status, the KERNAL traps, JAMs that
 * stop the run, and a stop at a given PC or when the PC stays on one
 * instruction (a JMP * loop).
 */
#pragma once

#include <cstdint>

#include "machine/6510core.h"
#include "machine/alarm.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"

struct mem_cpu_t {
    uint32_t stop_pc = 0xFFFFFFFF;   // leave before the instruction at this PC
    bool stop_on_loop = false;       // leave when the PC does not move
    uint32_t max_instructions = 10000000;
    uint32_t opinfo = 0;
    int jams = 0;
    uint32_t jam_pc = 0;
    uint32_t instructions = 0;
    uint32_t prev_pc = 0xFFFFFFFF;
    interrupt_status_t *ints = nullptr;
    alarm_context_t *alarms = nullptr;
    uint8_t *base = nullptr;
    int32_t limit = -1;
};

inline mem_cpu_t *mem_cpu_current;

struct mem_cpu_binding {
    mem_cpu_t &m = *mem_cpu_current;
    maincpu_regs_t &regs() { return maincpu_regs; }
    uint32_t &clk() { return maincpu_clk; }
    uint32_t &last_opcode_info() { return m.opinfo; }
    int &rmw_flag() { return maincpu_rmw_flag; }
    interrupt_status_t *int_status() { return m.ints; }
    alarm_context_t *alarm_context() { return m.alarms; }
    uint8_t read(uint32_t addr) { return c64mem_page_tables.cur_read[addr >> 8](static_cast<uint16_t>(addr)); }
    void store(uint32_t addr, uint8_t value)
    {
        c64mem_page_tables.cur_store[addr >> 8](static_cast<uint16_t>(addr), value);
    }
    uint8_t zp_read(uint32_t addr) { return c64mem_zero_page_read(static_cast<uint16_t>(addr)); }
    void zp_store(uint32_t addr, uint8_t value) { c64mem_zero_page_store(static_cast<uint16_t>(addr), value); }
    uint8_t stack_read(uint8_t sp) { return c64mem_ram[0x100 + sp]; }
    void stack_write(uint8_t sp, uint8_t value) { c64mem_ram[0x100 + sp] = value; }
    const uint8_t *fetch_base() { return m.base; }
    uint32_t fetch_origin() { return maincpu_fetch_pc & 0xFF00; }
    int32_t fetch_limit() { return m.limit; }
    void fetch_update(uint32_t pc)
    {
        maincpu_fetch_pc = pc;
        m.base = c64mem_page_tables.cur_base[pc >> 8];
        m.limit = m.base != nullptr ? c64mem_page_tables.cur_limit[pc >> 8] : -1;
    }
    int trap_opcode(uint32_t pc) { return c64mem_rom_trap_allowed(static_cast<uint16_t>(pc)) ? traps_handler() : -1; }
    int jam(uint32_t pc)
    {
        m.jams++;
        m.jam_pc = pc;
        m.stop_pc = pc;     // stay on the JAM and leave before it runs again
        return 0;
    }
    void reset() {}
    void powerup_pattern() {}
    int monitor_armed() { return 0; }
    void monitor_checks() {}
    void monitor_interrupt() {}
    void monitor_enter() {}
    bool stop(uint32_t pc)
    {
        if (pc == m.stop_pc || (m.stop_on_loop && pc == m.prev_pc) || m.instructions >= m.max_instructions) {
            return true;
        }
        m.prev_pc = pc;
        m.instructions++;
        return false;
    }
};

// Sets up the private alarm context and interrupt status.
inline void mem_cpu_open(mem_cpu_t *m)
{
    *m = mem_cpu_t{};
    m->ints = interrupt_status_new();
    interrupt_status_init(m->ints, &m->opinfo);
    m->alarms = alarm_context_new("MemCPU");
    mem_cpu_current = m;
}

inline void mem_cpu_close(mem_cpu_t *m)
{
    alarm_context_destroy(m->alarms);
    interrupt_status_destroy(m->ints);
    mem_cpu_current = nullptr;
}

// Runs from pc with SP $FF and the flags clear until a stop condition.
inline void mem_cpu_run(mem_cpu_t *m, uint32_t pc)
{
    maincpu_regs = {};
    maincpu_regs.pc = pc;
    maincpu_regs.sp = 0xFF;
    maincpu_regs.z = 1;
    m->prev_pc = 0xFFFFFFFF;
    m->instructions = 0;
    mem_cpu_current = m;
    mem_cpu_binding b;
    cpu6510_run(b);
}
