/*
 * c64mem.h - the C64 memory map: the 6510's port at $00/$01 and its 32
 * memory configurations, RAM, colour RAM and the ROM images, the per-page
 * read/store tables with fast fetch, the VIC bank, watchpoint rows, the
 * monitor's banks and the "C64MEM"/"C64ROM" snapshot modules.
 *
 * The CPU's own binding (page tables, zero page, fetch cells) is mem.h;
 * this header adds what the rest of the machine uses.
 */
#pragma once

#include <cstdint>

#include "machine/mem.h"

struct snapshot_s;
struct mon_ioreg_list_s;

#define C64_RAM_SIZE 0x10000
#define C64_COLORRAM_SIZE 0x400
#define C64_CHARGEN_ROM_SIZE 0x1000
#define C64_KERNAL_ROM_SIZE 0x2000
#define C64_BASIC_ROM_SIZE 0x2000

// The 6510's on-chip port.
typedef struct c64mem_cpu_port_s {
    uint8_t dir;                // $00 as written; 1 = output
    uint8_t data;               // $01 as written
    uint8_t dir_read;           // what a read of $00 returns
    uint8_t data_read;          // what a read of $01 returns before the fading of bits 6 and 7
    uint8_t data_out;           // level each line last drove
    uint32_t fade_clk_bit6;     // main clock after which bit 6 has faded
    uint32_t fade_clk_bit7;
    uint8_t charged_bit6;       // 1 while bit 6 still reads as 1
    uint8_t charged_bit7;
    uint8_t fading_bit6;        // 0 none, 1 running, 2 running and one clock rebase passed
    uint8_t fading_bit7;
} c64mem_cpu_port_t;
extern c64mem_cpu_port_t c64mem_cpu_port;

// The expansion port's EXROM and GAME lines: 1 while asserted. Writers
// call c64mem_config_changed afterwards.
typedef struct c64io_port_lines_s {
    uint8_t exrom;
    uint8_t game;
} c64io_port_lines_t;
extern c64io_port_lines_t c64io_port_lines;

// Memory images.
extern uint8_t c64mem_color_ram[C64_COLORRAM_SIZE];       // low nibbles count
extern uint8_t c64mem_chargen_rom[C64_CHARGEN_ROM_SIZE];
// Counts changes to the character ROM's contents (loads, stores, snapshots):
// the video chip's line cache keeps lines built from it by this.
extern uint32_t c64mem_chargen_generation;
extern uint8_t c64mem_kernal_rom[C64_KERNAL_ROM_SIZE];    // what data reads see
extern uint8_t c64mem_kernal_trap_rom[C64_KERNAL_ROM_SIZE];  // what fetches see (trap opcodes)
extern uint8_t c64mem_basic_rom[C64_BASIC_ROM_SIZE];

// Published for the VIC-II at every table build.
extern uint8_t *c64mem_chargen_rom_ptr;
extern uint8_t *c64mem_color_ram_ptr;

// Current configuration (0-31) and VIC bank (0-3).
extern int c64mem_config;
extern int c64mem_vbank;

// CPU port and configuration

// Recomputes the configuration and the port read values, switches rows.
void c64mem_config_changed(void);
void c64mem_pla_port_update(int tape_sense);
void c64mem_pla_reset(void);
void c64mem_set_tape_sense(int sense);
void c64mem_set_exrom_from_tpi(int value);
// Registers the fading's clock-guard callback (once, at machine init).
void c64mem_port_fade_init(void);
void c64mem_port_fade_clk_overflow(uint32_t sub, void *data);
// Configuration number from the port and the lines.
int c64mem_compute_config(void);
// Table side of a configuration change: selects the rows of the current
// configuration and VIC bank and rewrites the CPU's fetch cells.
void c64mem_switch_rows(void);

// Tables

void c64mem_set_vbank(int bank);
void c64mem_toggle_watchpoints(int on, void *context);

// Page handlers (installed by the table build).
uint8_t c64mem_ram_read(uint16_t addr);
void c64mem_ram_store(uint16_t addr, uint8_t value);
void c64mem_ram_store_page_ff(uint16_t addr, uint8_t value);
uint8_t c64mem_chargen_read(uint16_t addr);
uint8_t c64mem_basic_read(uint16_t addr);
uint8_t c64mem_kernal_read(uint16_t addr);
uint8_t c64mem_colorram_read(uint16_t addr);
void c64mem_colorram_store(uint16_t addr, uint8_t value);
uint8_t c64mem_watch_read(uint16_t addr);
void c64mem_watch_store(uint16_t addr, uint8_t value);

// Access for other components.
uint8_t c64mem_read_no_cart(uint16_t addr);
void c64mem_store_no_cart(uint16_t addr, uint8_t value);
// The RAM an all-RAM configuration shows there: the computer's, or a
// CPU-line expansion's bank when one is on.
uint8_t c64mem_read_all_ram(uint16_t addr);
void c64mem_store_all_ram(uint16_t addr, uint8_t value);
uint8_t c64mem_io_read(uint16_t addr);                    // 255 outside $D000-$DFFF
void c64mem_io_store(uint16_t addr, uint8_t value);
uint8_t c64mem_rom_read(uint16_t addr);                   // BASIC, character ROM, KERNAL image; else 0
void c64mem_rom_store(uint16_t addr, uint8_t value);
uint8_t c64mem_trap_rom_read(uint16_t addr);              // KERNAL execution copy; else 0
void c64mem_trap_rom_store(uint16_t addr, uint8_t value);
void c64mem_get_basic_text(uint16_t *start, uint16_t *end);
void c64mem_set_basic_text(uint16_t start, uint16_t end);
void c64mem_get_screen_parameters(uint16_t *base, uint8_t *rows, uint8_t *columns, int *bank);
void c64mem_colorram_copy_out(uint8_t *buffer);
void c64mem_colorram_copy_in(const uint8_t *buffer);

// Monitor view.
const char **c64mem_monitor_bank_list(void);
int c64mem_monitor_bank_from_name(const char *name);
uint8_t c64mem_monitor_bank_read(int bank, uint16_t addr, void *context);
uint8_t c64mem_monitor_bank_peek(int bank, uint16_t addr, void *context);
void c64mem_monitor_bank_store(int bank, uint16_t addr, uint8_t value, void *context);
struct mon_ioreg_list_s *c64mem_ioreg_list_get(void *context);

// Snapshot modules "C64MEM" and (with save_roms) "C64ROM"; 0 / -1.
int c64mem_snapshot_write_module(struct snapshot_s *s, int save_roms);
int c64mem_snapshot_read_module(struct snapshot_s *s);

// Log "C64MEM", shared by the ROM loader and the snapshot modules.
int c64mem_log(void);
