/*
 * standin_mem.cpp - Stand-in for the computer's memory map and ROM traps
 * until the real page tables are built: every configuration is 64 KB of
 * flat RAM (page 0 without fast fetch, as in the real tables), the monitor
 * sees RAM in every bank, and no trap is registered (an opcode $02 is a
 * JAM). Deleted by the commit that lands the real memory map.
 */
#include "machine/mem.h"

#include <cstddef>

#include "machine/maincpu.h"

c64mem_page_tables_t c64mem_page_tables;
uint8_t c64mem_ram[0x10000];

namespace {

uint8_t **fetch_base_cell;
int32_t *fetch_limit_cell;

uint8_t ram_read(uint16_t addr)
{
    return c64mem_ram[addr];
}

void ram_store(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr] = value;
}

void build_tables(void)
{
    c64mem_page_tables_t &t = c64mem_page_tables;
    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        for (int page = 0; page < C64MEM_NUM_PAGES; page++) {
            int p = page & 0xFF;
            t.read_tab[cfg][page] = ram_read;
            for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
                t.store_tab[bank][cfg][page] = ram_store;
            }
            t.base_tab[cfg][page] = c64mem_ram + p * 256;
            t.limit_tab[cfg][page] = (p == 0 || page == 256) ? -1 : 0xFFFD;
        }
    }
    for (int page = 0; page < C64MEM_NUM_PAGES; page++) {
        t.watch_read_tab[page] = ram_read;
        t.watch_store_tab[page] = ram_store;
    }
    t.cur_read = t.read_tab[7];
    t.cur_store = t.store_tab[0][7];
    t.cur_base = t.base_tab[7];
    t.cur_limit = t.limit_tab[7];
}

// The tables are usable from the start, before the first reset builds them.
const int tables_built = (build_tables(), 1);

const char *bank_names[] = {"default", "cpu", "ram", "rom", "io", "cart", nullptr};

} // namespace

uint8_t c64mem_zero_page_read(uint16_t addr)
{
    return c64mem_ram[addr & 0xFF];
}

void c64mem_zero_page_store(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr & 0xFF] = value;
}

uint8_t c64mem_read(uint16_t addr)
{
    return c64mem_page_tables.cur_read[addr >> 8](addr);
}

void c64mem_store(uint16_t addr, uint8_t value)
{
    c64mem_page_tables.cur_store[addr >> 8](addr, value);
}

void c64mem_register_cpu_fetch_cells(uint8_t **base_cell, int32_t *limit_cell)
{
    fetch_base_cell = base_cell;
    fetch_limit_cell = limit_cell;
}

int c64mem_rom_trap_allowed(uint16_t addr)
{
    (void)addr;
    return 0;
}

void c64mem_powerup_pattern(void)
{
    for (size_t i = 0; i < sizeof c64mem_ram; i++) {
        c64mem_ram[i] = 0;
    }
}

void c64mem_initialize_memory(void)
{
    (void)tables_built;
    build_tables();
    if (fetch_base_cell != nullptr && fetch_limit_cell != nullptr) {
        int page = static_cast<int>((maincpu_fetch_pc >> 8) & 0xFF);
        *fetch_base_cell = c64mem_page_tables.cur_base[page];
        *fetch_limit_cell = c64mem_page_tables.cur_limit[page];
    }
}

const char **c64mem_monitor_bank_list(void)
{
    return bank_names;
}

int c64mem_monitor_bank_from_name(const char *name)
{
    (void)name;
    return 1;
}

uint8_t c64mem_monitor_bank_read(int, uint16_t addr, void *)
{
    return c64mem_ram[addr];
}

uint8_t c64mem_monitor_bank_peek(int, uint16_t addr, void *)
{
    return c64mem_ram[addr];
}

void c64mem_monitor_bank_store(int, uint16_t addr, uint8_t value, void *)
{
    c64mem_ram[addr] = value;
}

struct mon_ioreg_list_s *c64mem_ioreg_list_get(void *)
{
    return nullptr;
}

void c64mem_toggle_watchpoints(int, void *)
{
}

int traps_handler(void)
{
    return -1;
}
