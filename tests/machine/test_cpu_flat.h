/*
 * test_cpu_flat.h - the 6510 core bound to a flat 64 KB RAM, for the CPU
 * tests, the cpurun tool and the benchmark.
 *
 * All data accesses go through rows of handler functions, like the real
 * memory map. In trace mode every access (instruction fetches included) is
 * recorded as (clock, read/write, address, value, read-modify-write flag);
 * in fast mode instruction fetches read straight from RAM through the
 * fast-fetch cells (page 0 excepted, as in the real tables).
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/6510core.h"
#include "machine/alarm.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"

struct cpu_flat_access_t {
    uint32_t clk;
    char kind;        // 'R' or 'W'
    uint16_t addr;
    uint8_t value;
    int rmw;          // read-modify-write flag at a write
};

struct cpu_flat_t {
    uint8_t ram[0x10000];
    uint32_t clk;
    maincpu_regs_t regs;
    uint32_t last_opcode_info;
    int rmw_flag;
    interrupt_status_t *int_status;
    alarm_context_t *alarm_context;

    bool fast_fetch;            // fetch through the cells (else through handlers)
    bool trace;                 // record accesses
    std::vector<cpu_flat_access_t> accesses;

    // Fast-fetch cells.
    const uint8_t *fetch_base;
    uint32_t fetch_pc;
    int32_t fetch_limit;

    // Stop conditions, checked before each instruction.
    uint32_t stop_clk;          // leave when clk >= stop_clk (0: never)
    uint64_t stop_after;        // leave after this many instructions (0: never)
    bool stop_on_loop;          // leave when the PC stays on one instruction
    uint64_t instructions;
    uint32_t prev_pc;
    bool looped;

    // JAM and trap opcode handling.
    int jams;                   // JAMs seen
    int jam_answer;             // what the JAM "dialog" answers
    std::function<int(uint32_t pc)> trap;     // opcode $02 (empty: JAM)
    // Called before every handler access (addr, is_write); may steal cycles.
    std::function<void(uint32_t addr, bool is_write)> on_access;
    int resets;
};

// The one instance the handler functions work on.
inline cpu_flat_t *cpu_flat_current;

inline void cpu_flat_note(uint32_t addr, char kind, uint8_t value)
{
    cpu_flat_t *m = cpu_flat_current;
    if (m->trace) {
        m->accesses.push_back({m->clk, kind, static_cast<uint16_t>(addr), value, kind == 'W' ? m->rmw_flag : 0});
    }
}

inline uint8_t cpu_flat_read(uint16_t addr)
{
    cpu_flat_t *m = cpu_flat_current;
    if (m->on_access) {
        m->on_access(addr, false);
    }
    uint8_t v = m->ram[addr];
    cpu_flat_note(addr, 'R', v);
    return v;
}

inline void cpu_flat_store(uint16_t addr, uint8_t value)
{
    cpu_flat_t *m = cpu_flat_current;
    if (m->on_access) {
        m->on_access(addr, true);
    }
    cpu_flat_note(addr, 'W', value);
    m->ram[addr] = value;
}

// Handler rows (page 256 repeats page 0).
inline uint8_t (*cpu_flat_read_tab[257])(uint16_t);
inline void (*cpu_flat_store_tab[257])(uint16_t, uint8_t);

struct cpu_flat_binding {
    cpu_flat_t *m;

    maincpu_regs_t &regs() { return m->regs; }
    uint32_t &clk() { return m->clk; }
    uint32_t &last_opcode_info() { return m->last_opcode_info; }
    int &rmw_flag() { return m->rmw_flag; }
    interrupt_status_t *int_status() { return m->int_status; }
    alarm_context_t *alarm_context() { return m->alarm_context; }

    uint8_t read(uint32_t addr) { return cpu_flat_read_tab[addr >> 8](static_cast<uint16_t>(addr)); }
    void store(uint32_t addr, uint8_t v) { cpu_flat_store_tab[addr >> 8](static_cast<uint16_t>(addr), v); }
    uint8_t zp_read(uint32_t addr) { return cpu_flat_read_tab[0](static_cast<uint16_t>(addr & 0xFF)); }
    void zp_store(uint32_t addr, uint8_t v) { cpu_flat_store_tab[0](static_cast<uint16_t>(addr & 0xFF), v); }
    uint8_t stack_read(uint8_t sp) { return m->ram[0x100 + sp]; }
    void stack_write(uint8_t sp, uint8_t v) { m->ram[0x100 + sp] = v; }

    const uint8_t *fetch_base() { return m->fetch_base; }
    uint32_t fetch_origin() { return m->fetch_pc & 0xFF00; }
    int32_t fetch_limit() { return m->fetch_limit; }
    void fetch_update(uint32_t pc)
    {
        m->fetch_pc = pc;
        // Uniform RAM: one block up to $FFFF, page 0 never fast.
        if (m->fast_fetch && (pc >> 8) != 0) {
            m->fetch_base = m->ram + (pc & 0xFF00);
            m->fetch_limit = 0xFFFD;
        } else {
            m->fetch_base = nullptr;
            m->fetch_limit = -1;
        }
    }

    int trap_opcode(uint32_t pc) { return m->trap ? m->trap(pc) : -1; }
    int jam(uint32_t)
    {
        m->jams++;
        return m->jam_answer;
    }
    void reset()
    {
        m->resets++;
        interrupt_status_reset(m->int_status);
        m->clk = 6;
    }
    void powerup_pattern() { std::memset(m->ram, 0, sizeof m->ram); }
    int monitor_armed() { return 0; }
    void monitor_checks() {}
    void monitor_interrupt() {}
    void monitor_enter() {}

    bool stop(uint32_t pc)
    {
        if (m->stop_clk != 0 && m->clk >= m->stop_clk) {
            return true;
        }
        if (m->stop_after != 0 && m->instructions >= m->stop_after) {
            return true;
        }
        if (m->stop_on_loop && m->instructions > 0 && pc == m->prev_pc) {
            m->looped = true;
            return true;
        }
        m->prev_pc = pc;
        m->instructions++;
        return false;
    }
};

// Creates a machine with zeroed RAM, its own interrupt status and alarms.
inline cpu_flat_t *cpu_flat_new(void)
{
    auto *m = new cpu_flat_t();
    m->int_status = interrupt_status_new();
    interrupt_status_init(m->int_status, &m->last_opcode_info);
    m->alarm_context = alarm_context_new("FlatCPU");
    for (int i = 0; i < 257; i++) {
        cpu_flat_read_tab[i] = cpu_flat_read;
        cpu_flat_store_tab[i] = cpu_flat_store;
    }
    cpu_flat_current = m;
    return m;
}

inline void cpu_flat_free(cpu_flat_t *m)
{
    if (cpu_flat_current == m) {
        cpu_flat_current = nullptr;
    }
    alarm_context_destroy(m->alarm_context);
    interrupt_status_destroy(m->int_status);
    delete m;
}

// Runs the loop until a stop condition holds.
inline void cpu_flat_run(cpu_flat_t *m)
{
    cpu_flat_current = m;
    cpu_flat_binding b{m};
    cpu6510_run(b);
}

// Runs exactly n more instructions (interrupts taken count as part of the
// instruction that follows them).
inline void cpu_flat_step(cpu_flat_t *m, uint64_t n = 1)
{
    uint32_t saved_clk = m->stop_clk;
    bool saved_loop = m->stop_on_loop;
    m->stop_clk = 0;
    m->stop_on_loop = false;
    m->stop_after = m->instructions + n;
    cpu_flat_run(m);
    m->stop_after = 0;
    m->stop_clk = saved_clk;
    m->stop_on_loop = saved_loop;
}
