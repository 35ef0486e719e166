/*
 * drivecpu.h - a drive's 6502: the computer's interpreter bound to the
 * drive's clock, page tables, alarms and interrupt lines, run lazily up to
 * the computer's clock.
 *
 * The drive catches up when something on the computer's side looks at a
 * shared bus, and once per frame. Main-CPU cycles become drive cycles
 * through per-drive tables in 32.32 fixed point, so a second of computer
 * time is a second of drive time whether it is run at once or in pieces.
 */
#pragma once

#include <cstdint>

#include "drive/drivetypes.h"
#include "machine/maincpu.h"

struct alarm_context_t;
struct clkguard_t;
struct interrupt_status_t;
struct monitor_interface_s;
struct mon_ioreg_list_s;

typedef struct drive_context_s drive_context_t;
typedef uint8_t (*drive_read_func_t)(drive_context_t *drv, uint16_t addr);
typedef void (*drive_store_func_t)(drive_context_t *drv, uint16_t addr, uint8_t value);

// Main-CPU cycles in the largest catch-up step.
#define DRIVECPU_CHUNK 4096
#define DRIVE_RAM_SIZE 0x2000

// A drive that has not run for this many main cycles skips the gap.
#define DRIVECPU_STALE_CYCLES 0x1000000u
#define DRIVECPU_STALE_MIN_CLK 934639u

struct drivecpu_memory_s {
    uint8_t drive_ram[DRIVE_RAM_SIZE];
    // Pages 0-255, and page 0 again for accesses that wrap past $FFFF.
    drive_read_func_t read_func[257];
    drive_store_func_t store_func[257];
    drive_read_func_t read_func_nowatch[257];
    drive_store_func_t store_func_nowatch[257];
    // Pages whose reads are plain memory: the byte of the page's address 0.
    // Instruction fetches read straight from there, so they always agree
    // with the page tables.
    uint8_t *fetch_page[257];
    // Pages whose stores are plain memory (the same bytes), else null.
    uint8_t *store_page[257];
    // What the CPU reads and writes directly: fetch_page and store_page,
    // or nothing while watchpoints want every access to be reported.
    uint8_t *read_direct[257];
    uint8_t *store_direct[257];
    int watching;   // the current tables are the watch pair
    // The monitor's look at chip pages without side effects; null where
    // the plain read has none.
    drive_read_func_t peek_func[257];
    // For each page with fetch_page: the first page past its run of pages
    // that lie one after another in memory.
    uint16_t fetch_end[257];
    // Drive cycles (whole and 32-bit fraction) for 0-4096 main cycles.
    uint32_t clk_whole[DRIVECPU_CHUNK + 1];
    uint32_t clk_frac[DRIVECPU_CHUNK + 1];
    // Drive cycles per main cycle in 32.32 fixed point: entry n of the
    // tables is n times this (a catch-up multiplies rather than reading
    // tables too large to stay in the cache).
    uint64_t clk_step;
};
typedef struct drivecpu_memory_s drivecpu_memory_t;

struct drivecpu_context_s {
    int rmw_flag;
    interrupt_status_t *int_status;
    alarm_context_t *alarm_context;
    clkguard_t *clk_guard;
    uint32_t last_clk;          // main clock the drive has run up to
    uint32_t last_exc_cycles;   // drive cycles run past the last stop clock
    uint32_t stop_clk;
    uint32_t cycle_accum;       // fraction of a drive cycle, 32 bits
    int running;                // 1 while the drive executes instructions
    const uint8_t *fetch_base;  // the byte of fetch_origin, or null
    uint32_t fetch_origin;
    int32_t fetch_limit;        // fetch straight while PC is below; -1 none
    uint32_t last_opcode_info;
    maincpu_regs_t regs;
    char *snap_module_name;     // "DRIVECPU%d"
    struct monitor_interface_s *monitor_interface;
    int monitor_space;          // the monitor's memory space of this drive
    char *identification_string;   // "DRIVE#%d"
    // Filled by the drive families: the model's memory map, and the reset
    // of the model's chips when the CPU takes its reset.
    void (*mem_init)(drive_context_t *drv, int model);
    void (*chips_reset)(drive_context_t *drv);
};
typedef struct drivecpu_context_s drivecpu_context_t;

// The drive record, the CPU, the memory record, the alarm context "DRIVE#%d",
// the interrupt status and the clock guard of one drive (dnr 0-3).
drive_context_t *drivecpu_context_new(unsigned int dnr, uint32_t *clk);
void drivecpu_context_destroy(drive_context_t *drv);

// 1: the drive CPU runs whole rounds of its busy-waits (BVC *, DEX/BNE and
// the like) at once where nothing could tell; 0: every instruction is run.
extern int drivecpu_skip_busy_waits;

// Runs the drive up to the main clock main_clk.
void drivecpu_run(drive_context_t *drv, uint32_t main_clk);
// The stop clock the catch-up to main_clk will end with, computed without
// running the drive (its current stop clock when there is nothing to run).
uint32_t drivecpu_stop_clock_at(const drive_context_t *drv, uint32_t main_clk);
// From now on the drive counts from the main clock main_clk.
void drivecpu_sync_to_now(drive_context_t *drv, uint32_t main_clk);
void drivecpu_skip_stale_cycles(drive_context_t *drv, uint32_t main_clk);
// A reset at the next instruction; the drive clock runs on.
void drivecpu_reset(drive_context_t *drv, uint32_t main_clk);
// The main clock was pulled back by amount (already lowered to main_clk).
void drivecpu_main_clock_overflow(drive_context_t *drv, uint32_t amount, uint32_t main_clk);
// Checks the drive's own clock guard; the subscribers move their clocks.
void drivecpu_check_clock_overflow(drive_context_t *drv);

// Main cycles per second of the computer: drive cycles per main cycle.
void drive_set_sync_factor(unsigned int cycles_per_second);
void drive_build_clock_tables(drive_context_t *drv);
void drivecpu_set_frequency(drive_context_t *drv, int mhz);

// Memory map. Missing functions leave that table as it is; base, when not
// null, is the byte of address (first << 8): the given functions are plain
// memory there, and the CPU reads (and stores, when a store is given)
// those bytes directly.
void drivemem_set_pages(drivecpu_memory_t *mem, unsigned int first, unsigned int end, drive_read_func_t read,
                        drive_store_func_t store, uint8_t *base);
// The monitor's look at pages whose reads act on a chip.
void drivemem_set_peek(drivecpu_memory_t *mem, unsigned int first, unsigned int end, drive_read_func_t peek);
uint8_t drivemem_read_open_bus(drive_context_t *drv, uint16_t addr);
void drivemem_store_ignore(drive_context_t *drv, uint16_t addr, uint8_t value);
uint8_t drivemem_read_rom(drive_context_t *drv, uint16_t addr);
uint8_t drivemem_read_ram(drive_context_t *drv, uint16_t addr);
void drivemem_store_ram(drive_context_t *drv, uint16_t addr, uint8_t value);
// Open bus everywhere, then the family's map for the model, then the
// current tables; the CPU is reset.
void drivecpu_setup_for_model(drive_context_t *drv, int model, uint32_t main_clk);
// The same map built again without a reset: the CPU goes on in it.
void drivemem_init(drive_context_t *drv, int model);
// The fetch cells for pc, from the page tables.
void drivecpu_refresh_fetch_bank(drive_context_t *drv);

// The monitor's access: what the drive CPU reads (peek: without a chip's
// side effects) and stores, the chip registers of the model, and the
// switch of the tables between plain and watch-reporting handlers.
uint8_t drivecpu_bank_read(int bank, uint16_t addr, void *context);
uint8_t drivecpu_bank_peek(int bank, uint16_t addr, void *context);
void drivecpu_bank_store(int bank, uint16_t addr, uint8_t value, void *context);
struct mon_ioreg_list_s *drivemem_ioreg_list(void *context);
void drivecpu_toggle_watchpoints(int on, void *context);
uint8_t drivemem_read_watch(drive_context_t *drv, uint16_t addr);
void drivemem_store_watch(drive_context_t *drv, uint16_t addr, uint8_t value);

// The ROM idle patches of the model and idling method (2: trap idle).
void drive_rom_apply_idle_patches(drive_t *drive);
// The model's name as the JAM question shows it.
const char *drivecpu_model_label(int model);
