/*
 * mem.h - the computer's memory as the main CPU sees it.
 *
 * Every CPU access goes through rows of handler functions indexed by the
 * high byte of the address (page 256 repeats page 0, so an address one past
 * $FFFF computed without wrap-around behaves like page 0). Beside them stand
 * the fast-fetch rows: per page a pointer to the memory that serves the page
 * and a limit below which the CPU may fetch opcodes straight from it.
 *
 * Fetch cell convention: the bias cell holds, as an integer, the base_tab
 * entry for the page of maincpu_fetch_pc (the byte of address
 * maincpu_fetch_pc & 0xFF00) less that address, so the byte at PC is at
 * bias + PC and the CPU finds it with one addition. (The sum is only formed
 * for a PC below the limit, so no pointer is ever formed outside the memory
 * it points into.)
 */
#pragma once

#include <cstdint>

typedef uint8_t (*read_func_t)(uint16_t addr);
typedef void (*store_func_t)(uint16_t addr, uint8_t value);

#define C64MEM_NUM_CONFIGS 32
#define C64MEM_NUM_VBANKS 4
#define C64MEM_NUM_PAGES 257

struct c64mem_page_tables_t {
    read_func_t read_tab[C64MEM_NUM_CONFIGS][C64MEM_NUM_PAGES];
    store_func_t store_tab[C64MEM_NUM_VBANKS][C64MEM_NUM_CONFIGS][C64MEM_NUM_PAGES];
    uint8_t *base_tab[C64MEM_NUM_CONFIGS][C64MEM_NUM_PAGES];   // byte of address page * 256, or null
    int32_t limit_tab[C64MEM_NUM_CONFIGS][C64MEM_NUM_PAGES];   // fast fetch while PC < limit; -1 off
    read_func_t watch_read_tab[C64MEM_NUM_PAGES];
    store_func_t watch_store_tab[C64MEM_NUM_PAGES];
    read_func_t *cur_read;       // rows the CPU uses now
    store_func_t *cur_store;
    uint8_t **cur_base;
    int32_t *cur_limit;
};

extern c64mem_page_tables_t c64mem_page_tables;
extern uint8_t c64mem_ram[0x10000];

// Page 0 handlers (the CPU port lives at $00/$01); only the low 8 bits count.
uint8_t c64mem_zero_page_read(uint16_t addr);
void c64mem_zero_page_store(uint16_t addr, uint8_t value);

// Through the current rows, exactly as the CPU would access, side effects included.
uint8_t c64mem_read(uint16_t addr);
void c64mem_store(uint16_t addr, uint8_t value);

// The CPU loop registers its fetch cells once; the memory map rewrites them
// for the page of maincpu_fetch_pc whenever the configuration changes.
void c64mem_register_cpu_fetch_cells(uintptr_t *bias_cell, int32_t *limit_cell);
// The bias cell's value for a page's base_tab entry (0 for none).
inline uintptr_t c64mem_fetch_bias(const uint8_t *base, int page)
{
    return base != nullptr ? reinterpret_cast<uintptr_t>(base) - static_cast<uintptr_t>(page << 8) : 0;
}
// 1 when the KERNAL is visible at addr (a trap opcode there may be honoured).
int c64mem_rom_trap_allowed(uint16_t addr);
// RAM := the power-up pattern.
void c64mem_powerup_pattern(void);
// Builds every table; run at each machine reset.
void c64mem_initialize_memory(void);

// The memory view of the monitor and its watchpoint switch.
const char **c64mem_monitor_bank_list(void);
int c64mem_monitor_bank_from_name(const char *name);
uint8_t c64mem_monitor_bank_read(int bank, uint16_t addr, void *context);
uint8_t c64mem_monitor_bank_peek(int bank, uint16_t addr, void *context);
void c64mem_monitor_bank_store(int bank, uint16_t addr, uint8_t value, void *context);
struct mon_ioreg_list_s *c64mem_ioreg_list_get(void *context);
void c64mem_toggle_watchpoints(int on, void *context);

// ROM traps: run by the CPU loop on the opcode $02 with the registers
// exported. -1: no trap there (a JAM); 0: served; else the unpatched bytes
// (opcode | operand low << 8 | operand high << 16).
int traps_handler(void);
