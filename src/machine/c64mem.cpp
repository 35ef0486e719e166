/*
 * c64mem.cpp - the C64 memory map: memory images, the per-page handler
 * tables of the 32 configurations with their fast-fetch rows, the switch
 * between them, the access functions other components use and the
 * monitor's view of memory.
 *
 * The tables are built from scratch at every machine reset; between
 * resets only the current row pointers move (configuration, VIC bank,
 * watchpoints). Snapshot modules are in c64memsnapshot.cpp, the CPU port
 * in c64cpuport.cpp.
 */
#include "machine/c64mem.h"

#include <cstring>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "core/log.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/c64cia.h"
#include "machine/c64io.h"
#include "video/vicii.h"
#include "monitor/monitor.h"
#include "sound/sid.h"

// Builds and serves the C64's 64K address space as rows of per-page function pointers.
// c64mem_initialize_memory lays RAM under every configuration, overlays ROM, I/O and cartridge
// handlers, lets the enabled expansions replace handlers, and then trims the fast-fetch limits to
// match. c64mem_switch_rows selects the row for c64mem_config and c64mem_vbank, or the watch rows,
// and refreshes the CPU's fetch cells. After that, c64mem_read and c64mem_store are one indexed
// call by the address's high byte. The monitor functions at the end read the same handlers or go
// straight to the memory images.
c64mem_page_tables_t c64mem_page_tables;
uint8_t c64mem_ram[C64_RAM_SIZE];
uint8_t c64mem_color_ram[C64_COLORRAM_SIZE];
uint8_t c64mem_chargen_rom[C64_CHARGEN_ROM_SIZE];
uint32_t c64mem_chargen_generation;
uint8_t c64mem_kernal_rom[C64_KERNAL_ROM_SIZE];
// The image that fetches through the KERNAL's base pointers read; loads through c64mem_kernal_read
// take c64mem_kernal_rom instead.
uint8_t c64mem_kernal_trap_rom[C64_KERNAL_ROM_SIZE];
uint8_t c64mem_basic_rom[C64_BASIC_ROM_SIZE];
// Both pointers are set back to the built-in arrays by c64mem_initialize_memory. The handlers here
// index the arrays directly, so redirecting a pointer does not change what the CPU reads.
uint8_t *c64mem_chargen_rom_ptr = c64mem_chargen_rom;
uint8_t *c64mem_color_ram_ptr = c64mem_color_ram;
int c64mem_config = 7;
int c64mem_vbank;

namespace {

c64mem_page_tables_t &T = c64mem_page_tables;

// Owned by whoever registers them and null until then; c64mem_switch_rows writes them only when
// both are set.
uintptr_t *fetch_bias_cell;
int32_t *fetch_limit_cell;
int watchpoints_on;
log_t mem_log = LOG_ERR;
bool mem_log_opened;

// A negative limit turns fast fetching off for a page. Limits are signed 32-bit so that -1 and
// 0xFFFD fit in one type and compare correctly.
constexpr int NONE = -1;

// Fast-fetch limits per configuration over the areas $01-$0F, $10-$7F,
// $80-$9F, $A0-$BF, $C0-$CF, $D0-$DF and $E0-$FF (page $00 never fetches
// fast). A limit is the last address of the uniform block holding the
// area, minus 2, so a three-byte fetch below it stays inside the block.
struct limit_row_t {
    // Indexed by area_of_page, so the order of the seven columns and that function's result must
    // stay in step.
    int32_t area[7];
};
constexpr limit_row_t ALL_RAM = { { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } };
// RAM runs unbroken up to $CFFF, so every area below has the limit $CFFD; the character ROM and
// the block from $E000 are separate images and end their own runs.
constexpr limit_row_t CHAR_LOW = { { 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xDFFD, 0xFFFD } };
constexpr limit_row_t BASIC_CHAR = { { 0x9FFD, 0x9FFD, 0x9FFD, 0xBFFD, 0xCFFD, 0xDFFD, 0xFFFD } };
constexpr limit_row_t IO_LOW = { { 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, 0xCFFD, NONE, 0xFFFD } };
constexpr limit_row_t BASIC_IO = { { 0x9FFD, 0x9FFD, 0x9FFD, 0xBFFD, 0xCFFD, NONE, 0xFFFD } };
// Shared by configurations 10 and 26. In 26 cart_romh_read serves $A000-$BFFF without base memory,
// so that area has no fast fetch in either of them.
constexpr limit_row_t HIGH_CHAR = { { 0x9FFD, 0x9FFD, 0x9FFD, NONE, 0xCFFD, 0xDFFD, 0xFFFD } };
constexpr limit_row_t ROML_CHAR = { { 0x7FFD, 0x7FFD, NONE, NONE, 0xCFFD, 0xDFFD, 0xFFFD } };
constexpr limit_row_t HIGH_IO = { { 0x9FFD, 0x9FFD, 0x9FFD, NONE, 0xCFFD, NONE, 0xFFFD } };
constexpr limit_row_t ROML_IO = { { 0x7FFD, 0x7FFD, NONE, NONE, 0xCFFD, NONE, 0xFFFD } };
constexpr limit_row_t ULTIMAX = { { 0x0FFD, NONE, NONE, NONE, NONE, NONE, NONE } };

// These are upper bounds: enforce_fetch_invariant lowers a limit where a patch requires it but
// never raises one. A value that is too low only sends more fetches the slow way.
constexpr limit_row_t limit_rows[C64MEM_NUM_CONFIGS] = {
    ALL_RAM,    // 0
    CHAR_LOW,   // 1
    CHAR_LOW,   // 2
    BASIC_CHAR, // 3
    ALL_RAM,    // 4
    IO_LOW,     // 5
    IO_LOW,     // 6
    BASIC_IO,   // 7
    ALL_RAM,    // 8
    CHAR_LOW,   // 9
    HIGH_CHAR,  // 10
    ROML_CHAR,  // 11
    ALL_RAM,    // 12
    IO_LOW,     // 13
    HIGH_IO,    // 14
    ROML_IO,    // 15
    ULTIMAX, ULTIMAX, ULTIMAX, ULTIMAX, ULTIMAX, ULTIMAX, ULTIMAX, ULTIMAX,   // 16-23
    ALL_RAM,    // 24
    CHAR_LOW,   // 25
    HIGH_CHAR,  // 26
    ROML_CHAR,  // 27
    ALL_RAM,    // 28
    IO_LOW,     // 29
    HIGH_IO,    // 30
    ROML_IO     // 31
};
static_assert(sizeof(limit_rows) / sizeof(limit_rows[0]) == C64MEM_NUM_CONFIGS);

// Page $00 would fall into area 0 here, so c64mem_initialize_memory starts its loop at page 1 and
// sets page 0 to -1 itself.
int area_of_page(int page)
{
    if (page < 0x10) return 0;
    if (page < 0x80) return 1;
    if (page < 0xA0) return 2;
    if (page < 0xC0) return 3;
    if (page < 0xD0) return 4;
    if (page < 0xE0) return 5;
    return 6;
}

// What each configuration shows, as bit masks over the configuration number.
constexpr uint32_t CHARGEN_CONFIGS = 0x0E000E0E;   // 1-3, 9-11, 25-27
constexpr uint32_t IO_CONFIGS = 0xE000E0E0;        // 5-7, 13-15, 29-31
constexpr uint32_t ULTIMAX_CONFIGS = 0x00FF0000;   // 16-23
constexpr uint32_t BASIC_CONFIGS = 0x00008888;     // 3, 7, 11, 15
// Configurations 2, 3, 6, 7, 10, 11, 14, 15, 26, 27, 30 and 31. This mask also decides in
// c64mem_rom_trap_allowed whether KERNAL traps may run.
constexpr uint32_t KERNAL_CONFIGS = 0xCC00CCCC;
constexpr uint32_t ROML_CONFIGS = 0x88FF8800;      // 11, 15, 16-23, 27, 31
constexpr uint32_t ROMH_A000_CONFIGS = 0xCC000000; // 26, 27, 30, 31

// config must be 0-31, since shifting a 32-bit value further is undefined; callers either loop
// over the configurations or mask with 31. For example, bit 7 of 0xE000E0E0 is set, so
// configuration 7 shows I/O.
bool in(uint32_t mask, int config)
{
    return (mask >> config) & 1;
}

// RAM-like store of page p in VIC bank k: the pages the bank shows the
// VIC-II go through the chip so it catches up before the store.
store_func_t ram_store_for(int page, int bank)
{
    // The top two bits of a page number are its 16K bank. Page $79 gives $40, which matches bank 1
    // only; in the other three banks it gets the plain RAM store.
    if ((page & 0xC0) != bank * 0x40) {
        return c64mem_ram_store;
    }
    // Compares the page's place inside its bank, so $39, $79, $B9 and $F9 are the same case, each
    // in its own bank.
    if ((page & 0x3F) == 0x39) {
        return vicii_ram_store_page_39;
    }
    if ((page & 0x3F) == 0x3F) {
        return vicii_ram_store_page_3f;
    }
    return vicii_ram_store;
}

// For handlers that do not depend on which bank the VIC-II displays; RAM pages $01-$FE are filled
// bank by bank instead.
void set_store_all_banks(int config, int page, store_func_t f)
{
    for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
        T.store_tab[bank][config][page] = f;
    }
}

// Replaces every occurrence of from by to in the store tables of pages
// first..last.
void patch_store(int first, int last, store_func_t from, store_func_t to)
{
    // Matching on the current handler limits a patch to configurations where the page still has
    // that role: a page under I/O or a cartridge holds another pointer and is left alone. A page
    // that was already patched no longer matches either.
    for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
        for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
            for (int page = first; page <= last; page++) {
                if (T.store_tab[bank][cfg][page] == from) {
                    T.store_tab[bank][cfg][page] = to;
                }
            }
        }
    }
}

// Leaves base_tab and limit_tab as they are, so a patched page still points at the computer's RAM
// until enforce_fetch_invariant switches off its fast fetch.
void patch_read(int first, int last, read_func_t from, read_func_t to)
{
    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        for (int page = first; page <= last; page++) {
            if (T.read_tab[cfg][page] == from) {
                T.read_tab[cfg][page] = to;
            }
        }
    }
}

// Folds the five store handlers a RAM page can have, depending on page and VIC bank, into a single
// one. Missing one of them would leave some banks writing to the old memory.
void patch_ram_like_stores(int first, int last, store_func_t to)
{
    patch_store(first, last, vicii_ram_store_page_39, to);
    patch_store(first, last, vicii_ram_store_page_3f, to);
    patch_store(first, last, vicii_ram_store, to);
    patch_store(first, last, c64mem_ram_store_page_ff, to);
    patch_store(first, last, c64mem_ram_store, to);
}

void build_plus60k(void)
{
    // Starts at page $10, so $0000-$0FFF stays in the computer's own RAM for both reads and
    // stores.
    for (int page = 0x10; page <= 0xFF; page++) {
        patch_store(page, page, vicii_ram_store_page_39, plus60k_vicii_ram_store_page_39);
        patch_store(page, page, vicii_ram_store_page_3f, plus60k_vicii_ram_store_page_3f);
        patch_store(page, page, vicii_ram_store, plus60k_vicii_ram_store);
        patch_store(page, page, c64mem_ram_store_page_ff, plus60k_ram_store_page_ff);
    }
    // With base $D040 the registers lie inside page $D0, so that page is patched and $D1 becomes a
    // mirror. With another base, page $D0 keeps the plain VIC-II handlers and $D1 holds the
    // registers.
    const bool low_base = plus60k_base == 0xD040;
    if (low_base) {
        patch_store(0xD0, 0xD0, vicii_store, plus60k_d000_store);
        patch_store(0xD1, 0xD1, vicii_store, plus60k_mirror_store);
        patch_read(0xD0, 0xD0, vicii_read, plus60k_d000_read);
        patch_read(0xD1, 0xD1, vicii_read, plus60k_mirror_read);
    } else {
        patch_store(0xD1, 0xD1, vicii_store, plus60k_register_store);
        patch_read(0xD1, 0xD1, vicii_read, plus60k_register_read);
    }
    patch_store(0xD2, 0xD3, vicii_store, plus60k_mirror_store);
    patch_read(0xD2, 0xD3, vicii_read, plus60k_mirror_read);
    patch_store(0x10, 0xFF, c64mem_ram_store, plus60k_ram_store);
    patch_read(0x10, 0xFF, c64mem_ram_read, plus60k_ram_read);
}

// The 256K expansions leave pages $00 and $01 to the computer's RAM: the
// CPU's stack accesses go straight to that RAM, so page $01 handlers must
// see the same memory (the zero-page handlers do the same for page $00).
void build_plus256k(void)
{
    // The video chip shows the expansion's RAM, so page $01 stores are
    // plain stores into the computer's RAM, where page $01 is read.
    patch_ram_like_stores(0x01, 0x01, c64mem_ram_store);
    // Pages $02-$0F have handlers separate from those for $10 up. They are RAM in the Ultimax
    // configurations too, so this patch also applies there.
    patch_ram_like_stores(0x02, 0x0F, plus256k_low_ram_store);
    patch_ram_like_stores(0x10, 0xFF, plus256k_ram_store);
    // vicii_store is found only in rows that show I/O, so where $D100 is RAM or character ROM the
    // registers stay out of reach.
    patch_store(0xD1, 0xD1, vicii_store, plus256k_register_store);
    patch_store(0xD2, 0xD3, vicii_store, plus256k_mirror_store);
    patch_read(0x02, 0x0F, c64mem_ram_read, plus256k_low_ram_read);
    patch_read(0x10, 0xFF, c64mem_ram_read, plus256k_ram_read);
    patch_read(0xD1, 0xD1, vicii_read, plus256k_register_read);
    patch_read(0xD2, 0xD3, vicii_read, plus256k_mirror_read);
}

void build_c64_256k(void)
{
    patch_ram_like_stores(0x01, 0x01, c64mem_ram_store);
    // The four segments are the 16K quarters of the address space, $0000, $4000, $8000 and $C000;
    // the first one starts at page $02 because $00 and $01 stay in the computer's RAM.
    patch_ram_like_stores(0x02, 0x3F, c64_256k_seg0_store);
    patch_ram_like_stores(0x40, 0x7F, c64_256k_seg1_store);
    patch_ram_like_stores(0x80, 0xBF, c64_256k_seg2_store);
    patch_ram_like_stores(0xC0, 0xFF, c64_256k_seg3_store);
    patch_read(0x02, 0x3F, c64mem_ram_read, c64_256k_seg0_read);
    patch_read(0x40, 0x7F, c64mem_ram_read, c64_256k_seg1_read);
    patch_read(0x80, 0xBF, c64mem_ram_read, c64_256k_seg2_read);
    patch_read(0xC0, 0xFF, c64mem_ram_read, c64_256k_seg3_read);
}

// Writes handlers outright instead of matching old ones, so it has to run before the expansion
// patches; run later, it would overwrite them.
void build_expert(void)
{
    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        if (in(ROML_CONFIGS, cfg)) {
            for (int page = 0x80; page <= 0x9F; page++) {
                set_store_all_banks(cfg, page, cart_roml_store);
            }
        }
    }
    // Reads of $8000-$9FFF go to the cartridge in all of 8-15, also where the tables had RAM. The
    // RAM base and limit must go with them, or fast fetches would still execute the RAM below.
    for (int cfg = 8; cfg <= 15; cfg++) {
        for (int page = 0x80; page <= 0x9F; page++) {
            T.read_tab[cfg][page] = cart_roml_read;
            T.limit_tab[cfg][page] = -1;
            T.base_tab[cfg][page] = nullptr;
            set_store_all_banks(cfg, page, cart_roml_store);
        }
    }
    // Configurations 16-23 take $1000-$7FFF and $A000-$CFFF from 0-7, while ROML, $D000-$DFFF and
    // ROMH keep their Ultimax handlers. The limits are not copied and stay at -1, so these pages
    // still fetch through their handlers.
    for (int j = 0; j < 8; j++) {
        const int cfg = 16 + j;
        auto copy = [&](int first, int last, bool base) {
            for (int page = first; page <= last; page++) {
                T.read_tab[cfg][page] = T.read_tab[j][page];
                if (base) {
                    T.base_tab[cfg][page] = T.base_tab[j][page];
                }
                set_store_all_banks(cfg, page, T.store_tab[0][j][page]);
            }
        };
        copy(0x10, 0x7F, true);
        copy(0xA0, 0xBF, false);
        copy(0xC0, 0xCF, true);
    }
}

// Handlers whose bytes are exactly those of the page's base memory.
bool reads_base_memory(read_func_t f)
{
    // Expansion, I/O and cartridge readers are absent on purpose: their bytes may come from
    // elsewhere even while base_tab still points at RAM.
    return f == c64mem_ram_read || f == c64mem_chargen_read || f == c64mem_basic_read
           || f == c64mem_kernal_read;
}

// Keeps every fast-fetch limit true to its handlers after the patches:
// a page fetches fast only when its handler reads its base memory, and a
// limit ends before the first page of its block that is served otherwise.
void enforce_fetch_invariant(void)
{
    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        // run_end[p]: the last page of the uniform block that starts at p.
        int run_end[0x100];
        run_end[0xFF] = 0xFF;
        // Runs downwards so that the end of the next page's block is known when a page joins it.
        // Page $FF has no successor in the scan and ends its own block.
        for (int page = 0xFE; page >= 1; page--) {
            const uintptr_t here = reinterpret_cast<uintptr_t>(T.base_tab[cfg][page]);
            const uintptr_t next = reinterpret_cast<uintptr_t>(T.base_tab[cfg][page + 1]);
            // Pages belong together only with the same handler and adjoining base memory. The
            // handler test also keeps two images apart that merely happen to lie next to each
            // other in memory.
            const bool joined = T.read_tab[cfg][page] == T.read_tab[cfg][page + 1]
                                && here != 0 && next == here + 256;
            run_end[page] = joined ? run_end[page + 1] : page;
        }
        for (int page = 1; page <= 0xFF; page++) {
            int32_t &limit = T.limit_tab[cfg][page];
            if (limit < 0) {
                continue;
            }
            if (T.base_tab[cfg][page] == nullptr || !reads_base_memory(T.read_tab[cfg][page])) {
                limit = -1;
                continue;
            }
            // Lowers the limit to three bytes before the next block. With the Expert cartridge in
            // configuration 8, the run from $10 ends at page $7F, so 0x80 * 256 - 3 = $7FFD
            // replaces the table's $FFFD.
            const int32_t block_limit = (run_end[page] + 1) * 256 - 3;
            if (limit > block_limit) {
                limit = block_limit;
            }
        }
    }
}

bool watch_rows_wanted(void)
{
    // Either this module's own switch or the monitor's load and store flags keep the watch rows in
    // place.
    return watchpoints_on || mon_watch_flags.load || mon_watch_flags.store;
}

} // namespace

int c64mem_log(void)
{
    // Opened on first use and only once; a separate flag means that a failed open is not tried
    // again on each call.
    if (!mem_log_opened) {
        mem_log = log_open("C64MEM");
        mem_log_opened = true;
    }
    return mem_log;
}

// Page handlers

uint8_t c64mem_ram_read(uint16_t addr)
{
    return c64mem_ram[addr];
}

void c64mem_ram_store(uint16_t addr, uint8_t value)
{
    c64mem_ram[addr] = value;
}

void c64mem_ram_store_page_ff(uint16_t addr, uint8_t value)
{
    // This handler is the same in all bank rows, so it tests the bank at run time. Page $FF is
    // page $3F of bank 3, and only then does the VIC-II have to hear of the store.
    if (c64mem_vbank == 3) {
        vicii_ram_store_page_3f(addr, value);
    } else {
        c64mem_ram[addr] = value;
    }
    // Comes after the store, so a transfer started here already finds the new byte in $FF00.
    if (addr == 0xFF00) {
        reu_dma(-1);     // an armed REU transfer starts at a write of $FF00
    }
}

uint8_t c64mem_chargen_read(uint16_t addr)
{
    return c64mem_chargen_rom[addr & 0xFFF];
}

uint8_t c64mem_basic_read(uint16_t addr)
{
    return c64mem_basic_rom[addr & 0x1FFF];
}

uint8_t c64mem_kernal_read(uint16_t addr)
{
    return c64mem_kernal_rom[addr & 0x1FFF];
}

uint8_t c64mem_colorram_read(uint16_t addr)
{
    // Only four bits are wired; the upper half is whatever the bus holds.
    return static_cast<uint8_t>(c64mem_color_ram[addr & 0x3FF] | (vicii_read_phi1() & 0xF0));
}

void c64mem_colorram_store(uint16_t addr, uint8_t value)
{
    // Keeping the upper half zero lets c64mem_colorram_read OR in the bus bits without masking the
    // stored value.
    c64mem_color_ram[addr & 0x3FF] = value & 0x0F;
}

uint8_t c64mem_watch_read(uint16_t addr)
{
    mon_watch_push_load(addr, e_comp_space);
    // Uses the configuration's own table and not cur_read, which points at the watch row at this
    // time and would call this function again without end.
    return T.read_tab[c64mem_config][addr >> 8](addr);
}

void c64mem_watch_store(uint16_t addr, uint8_t value)
{
    mon_watch_push_store(addr, e_comp_space);
    T.store_tab[c64mem_vbank][c64mem_config][addr >> 8](addr, value);
}

// Construction and switching

void c64mem_initialize_memory(void)
{
    c64mem_chargen_rom_ptr = c64mem_chargen_rom;
    c64mem_color_ram_ptr = c64mem_color_ram;

    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        T.limit_tab[cfg][0] = -1;
        for (int page = 1; page <= 0xFF; page++) {
            T.limit_tab[cfg][page] = limit_rows[cfg].area[area_of_page(page)];
        }
        // Matches page $00, which entry $100 repeats in the tables below.
        T.limit_tab[cfg][0x100] = -1;
    }
    for (int page = 0; page < C64MEM_NUM_PAGES; page++) {
        T.watch_read_tab[page] = c64mem_watch_read;
        T.watch_store_tab[page] = c64mem_watch_store;
    }

    for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
        // Page $00 has its own handlers in every configuration. Its base is RAM, but the limit of
        // -1 keeps fetches from bypassing those handlers.
        T.read_tab[cfg][0] = c64mem_zero_page_read;
        set_store_all_banks(cfg, 0, c64mem_zero_page_store);
        T.base_tab[cfg][0] = c64mem_ram;
        // Stops at $FE because page $FF needs a handler that also watches for writes to $FF00.
        for (int page = 1; page <= 0xFE; page++) {
            T.read_tab[cfg][page] = c64mem_ram_read;
            T.base_tab[cfg][page] = c64mem_ram + page * 256;
            for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
                T.store_tab[bank][cfg][page] = ram_store_for(page, bank);
            }
        }
        T.read_tab[cfg][0xFF] = c64mem_ram_read;
        T.base_tab[cfg][0xFF] = c64mem_ram + 0xFF00;
        set_store_all_banks(cfg, 0xFF, c64mem_ram_store_page_ff);

        // The ROM overlays here and for BASIC and KERNAL replace only the reader and the base. The
        // store handlers remain those of RAM, so a write under the ROM lands in the RAM below it.
        if (in(CHARGEN_CONFIGS, cfg)) {
            for (int page = 0xD0; page <= 0xDF; page++) {
                T.read_tab[cfg][page] = c64mem_chargen_read;
                T.base_tab[cfg][page] = c64mem_chargen_rom + (page & 0x0F) * 256;
            }
        }
        if (in(BASIC_CONFIGS, cfg)) {
            for (int page = 0xA0; page <= 0xBF; page++) {
                T.read_tab[cfg][page] = c64mem_basic_read;
                T.base_tab[cfg][page] = c64mem_basic_rom + (page & 0x1F) * 256;
            }
        }
        if (in(IO_CONFIGS, cfg)) {
            struct io_page_t {
                int first, last;
                read_func_t read;
                store_func_t store;
            };
            static const io_page_t io_pages[] = {
                { 0xD0, 0xD3, vicii_read, vicii_store },
                { 0xD4, 0xD7, sid_read, sid_store },
                { 0xD8, 0xDB, c64mem_colorram_read, c64mem_colorram_store },
                { 0xDC, 0xDC, cia1_read, cia1_store },
                { 0xDD, 0xDD, cia2_read, cia2_store },
                { 0xDE, 0xDE, c64io_io1_read, c64io_io1_store },
                { 0xDF, 0xDF, c64io_io2_read, c64io_io2_store },
            };
            for (const io_page_t &io : io_pages) {
                for (int page = io.first; page <= io.last; page++) {
                    T.read_tab[cfg][page] = io.read;
                    set_store_all_banks(cfg, page, io.store);
                    // Register pages have no memory image to fetch from, so code running there
                    // goes through the read handler byte by byte.
                    T.base_tab[cfg][page] = nullptr;
                }
            }
        }
        if (in(ULTIMAX_CONFIGS, cfg)) {
            for (int page = 0xD0; page <= 0xDF; page++) {
                T.read_tab[cfg][page] = cart_ultimax_d000_dfff_read;
                set_store_all_banks(cfg, page, cart_ultimax_d000_dfff_store);
                T.base_tab[cfg][page] = nullptr;
            }
        }
        if (in(KERNAL_CONFIGS, cfg)) {
            for (int page = 0xE0; page <= 0xFF; page++) {
                T.read_tab[cfg][page] = c64mem_kernal_read;
                // Fetches through the base see the trap image, loads through the handler see the
                // plain one. A byte changed in only one image therefore differs between being
                // executed and being read.
                T.base_tab[cfg][page] = c64mem_kernal_trap_rom + (page & 0x1F) * 256;
            }
        }
        if (in(ROML_CONFIGS, cfg)) {
            for (int page = 0x80; page <= 0x9F; page++) {
                T.read_tab[cfg][page] = cart_roml_read;
                T.base_tab[cfg][page] = nullptr;
                // In configurations 16-23 the Ultimax table below replaces this store with
                // cart_roml_store.
                set_store_all_banks(cfg, page, cart_roml_area_store);
            }
        }
        const bool romh_a000 = in(ROMH_A000_CONFIGS, cfg);
        if (romh_a000 || in(ULTIMAX_CONFIGS, cfg)) {
            // ROMH appears at $A000 in 26, 27, 30 and 31 and at $E000 in Ultimax mode. The stores
            // for $E000 come from the Ultimax table further down.
            const int start = romh_a000 ? 0xA0 : 0xE0;
            for (int page = start; page < start + 0x20; page++) {
                T.read_tab[cfg][page] = cart_romh_read;
                T.base_tab[cfg][page] = nullptr;
                if (romh_a000) {
                    set_store_all_banks(cfg, page, cart_romh_area_store);
                }
            }
        }
        if (in(ULTIMAX_CONFIGS, cfg)) {
            struct ultimax_page_t {
                int first, last;
                read_func_t read;       // nullptr: keep
                store_func_t store;
            };
            static const ultimax_page_t ultimax_pages[] = {
                { 0x10, 0x7F, cart_ultimax_1000_7fff_read, cart_ultimax_1000_7fff_store },
                { 0x80, 0x9F, nullptr, cart_roml_store },
                { 0xA0, 0xBF, cart_ultimax_a000_bfff_read, cart_ultimax_a000_bfff_store },
                { 0xC0, 0xCF, cart_ultimax_c000_cfff_read, cart_ultimax_c000_cfff_store },
                { 0xE0, 0xFF, nullptr, cart_romh_store },
            };
            for (const ultimax_page_t &u : ultimax_pages) {
                for (int page = u.first; page <= u.last; page++) {
                    // Null keeps the ROML and ROMH readers installed just above, so this table has
                    // to come after those two blocks.
                    if (u.read != nullptr) {
                        T.read_tab[cfg][page] = u.read;
                    }
                    set_store_all_banks(cfg, page, u.store);
                    T.base_tab[cfg][page] = nullptr;
                }
            }
        }

        // Entry $100 repeats page $00, so an index that runs one past page $FF wraps to the bottom
        // of memory as a 16-bit address does.
        T.read_tab[cfg][0x100] = T.read_tab[cfg][0];
        T.base_tab[cfg][0x100] = T.base_tab[cfg][0];
        for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
            T.store_tab[bank][cfg][0x100] = T.store_tab[bank][cfg][0];
        }
    }

    // Gives the current rows valid pointers before the calls below; the final c64mem_switch_rows
    // chooses them again from c64mem_config.
    T.cur_read = T.read_tab[7];
    T.cur_store = T.store_tab[c64mem_vbank][7];
    T.cur_base = T.base_tab[7];
    T.cur_limit = T.limit_tab[7];

    if (cart_state.type == CARTRIDGE_EXPERT) {
        build_expert();
    }

    vicii_set_chargen_addr_options(0x7000, 0x1000);

    c64mem_pla_reset();
    c64io_port_lines.exrom = 0;
    c64io_port_lines.game = 0;
    c64mem_config_changed();

    cart_init_config();
    ramcart_init_config();

    // The patches look for the standard handlers, so those must be in place first. With several
    // expansions enabled the first one here keeps the pages it took, because the next one no
    // longer finds the old pointers there.
    if (plus60k_enabled) {
        build_plus60k();
    }
    if (plus256k_enabled) {
        build_plus256k();
    }
    if (c64_256k_enabled) {
        build_c64_256k();
    }
    if (mmc64_enabled) {
        for (int cfg = 0; cfg < C64MEM_NUM_CONFIGS; cfg++) {
            for (int page = 0x80; page <= 0x9F; page++) {
                // Picks the pages by their reader, so only configurations that show ROML at
                // $8000-$9FFF get the MMC64's store.
                if (T.read_tab[cfg][page] == cart_roml_read) {
                    set_store_all_banks(cfg, page, mmc64_roml_store);
                }
            }
        }
        mmc64_init_config();
    }
    dqbb_init_config();

    // Must follow the last step that changes a handler or a base. A patch made after it could
    // leave a fast fetch reading memory the page no longer shows.
    enforce_fetch_invariant();
    // The patches changed rows in place; the CPU's cells must follow them.
    c64mem_switch_rows();
}

void c64mem_switch_rows(void)
{
    const int cfg = c64mem_config & 31;
    if (watch_rows_wanted()) {
        T.cur_read = T.watch_read_tab;
        T.cur_store = T.watch_store_tab;
    } else {
        T.cur_read = T.read_tab[cfg];
        T.cur_store = T.store_tab[c64mem_vbank][cfg];
    }
    // Base and limit follow the real configuration even while the watch rows are active, so
    // fetches through the base pointer do not pass c64mem_watch_read.
    T.cur_base = T.base_tab[cfg];
    T.cur_limit = T.limit_tab[cfg];
    if (fetch_bias_cell != nullptr && fetch_limit_cell != nullptr) {
        // Refreshes the cells for the page the CPU is fetching from. Otherwise a configuration
        // change made by running code would leave it executing from the old mapping until it left
        // the page.
        const int page = (maincpu_fetch_pc >> 8) & 0xFF;
        *fetch_bias_cell = c64mem_fetch_bias(T.base_tab[cfg][page], page);
        *fetch_limit_cell = T.limit_tab[cfg][page];
    }
}

void c64mem_set_vbank(int bank)
{
    c64mem_vbank = bank & 3;
    // The bank affects stores only. With the watch rows active nothing needs switching, because
    // c64mem_watch_store looks up c64mem_vbank on every call.
    if (!watch_rows_wanted()) {
        T.cur_store = T.store_tab[c64mem_vbank][c64mem_config & 31];
    }
    vicii_set_vbank(c64mem_vbank);
}

// Only keeps the addresses, so both cells must outlive their use here; they get their first values
// at the next c64mem_switch_rows.
void c64mem_register_cpu_fetch_cells(uintptr_t *bias_cell, int32_t *limit_cell)
{
    fetch_bias_cell = bias_cell;
    fetch_limit_cell = limit_cell;
}

void c64mem_toggle_watchpoints(int on, void *context)
{
    (void)context;
    watchpoints_on = on ? 1 : 0;
    if (on) {
        T.cur_read = T.watch_read_tab;
        T.cur_store = T.watch_store_tab;
    } else {
        T.cur_read = T.read_tab[c64mem_config & 31];
        T.cur_store = T.store_tab[c64mem_vbank][c64mem_config & 31];
    }
}

void c64mem_powerup_pattern(void)
{
    ram_init_pattern(c64mem_ram, C64_RAM_SIZE);
    // Null when the cartridge has no RAM to fill. Color RAM is not touched here.
    if (cart_state.export_ram != nullptr) {
        memset(cart_state.export_ram, 0xFF, CART_EXPORT_RAM_SIZE);
    }
}

// Access for other components

uint8_t c64mem_read(uint16_t addr)
{
    // Uses the current row, so a read by another component acts like one by the CPU: it can hit a
    // watchpoint or trigger a register's read effects.
    return T.cur_read[addr >> 8](addr);
}

void c64mem_store(uint16_t addr, uint8_t value)
{
    T.cur_store[addr >> 8](addr, value);
}

uint8_t c64mem_read_no_cart(uint16_t addr)
{
    // Keeping the low three bits drops the cartridge part of the configuration: 15 and 31 both
    // become 7, with RAM at $8000 and BASIC at $A000. Going through read_tab also bypasses the
    // watch rows.
    return T.read_tab[c64mem_config & 7][addr >> 8](addr);
}

void c64mem_store_no_cart(uint16_t addr, uint8_t value)
{
    T.store_tab[c64mem_vbank][c64mem_config & 7][addr >> 8](addr, value);
}

uint8_t c64mem_read_all_ram(uint16_t addr)
{
    // Row 0 shows no ROM or I/O, but page $00 still has its special handler and expansion patches
    // still apply.
    return T.read_tab[0][addr >> 8](addr);
}

void c64mem_store_all_ram(uint16_t addr, uint8_t value)
{
    // Goes through the bank's handler instead of writing the array, so the VIC-II catches up first
    // when the page is one it displays.
    T.store_tab[c64mem_vbank][0][addr >> 8](addr, value);
}

// Reaches the chips whatever the configuration shows, with the full effects of a read; io_peek is
// the counterpart for the monitor. Addresses outside $D000-$DFFF give $FF.
uint8_t c64mem_io_read(uint16_t addr)
{
    switch (addr >> 8) {
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        return vicii_read(addr);
    case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        return sid_read(addr);
    case 0xD8: case 0xD9: case 0xDA: case 0xDB:
        return c64mem_colorram_read(addr);
    case 0xDC:
        return cia1_read(addr);
    case 0xDD:
        return cia2_read(addr);
    case 0xDE:
        return c64io_io1_read(addr);
    case 0xDF:
        return c64io_io2_read(addr);
    default:
        return 0xFF;
    }
}

void c64mem_io_store(uint16_t addr, uint8_t value)
{
    switch (addr >> 8) {
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        vicii_store(addr, value);
        break;
    case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        sid_store(addr, value);
        break;
    case 0xD8: case 0xD9: case 0xDA: case 0xDB:
        c64mem_colorram_store(addr, value);
        break;
    case 0xDC:
        cia1_store(addr, value);
        break;
    case 0xDD:
        cia2_store(addr, value);
        break;
    case 0xDE:
        c64io_io1_store(addr, value);
        break;
    case 0xDF:
        c64io_io2_store(addr, value);
        break;
    default:
        break;
    }
}

// Ignores the configuration and returns 0 where no ROM image exists, for example at $C000.
uint8_t c64mem_rom_read(uint16_t addr)
{
    if (addr >= 0xA000 && addr <= 0xBFFF) {
        return c64mem_basic_rom[addr & 0x1FFF];
    }
    if (addr >= 0xD000 && addr <= 0xDFFF) {
        return c64mem_chargen_rom[addr & 0x0FFF];
    }
    if (addr >= 0xE000) {
        return c64mem_kernal_rom[addr & 0x1FFF];
    }
    return 0;
}

void c64mem_rom_store(uint16_t addr, uint8_t value)
{
    if (addr >= 0xA000 && addr <= 0xBFFF) {
        c64mem_basic_rom[addr & 0x1FFF] = value;
    } else if (addr >= 0xD000 && addr <= 0xDFFF) {
        c64mem_chargen_rom[addr & 0x0FFF] = value;
        // Only the character ROM has a change counter; stores to the BASIC and KERNAL images leave
        // no such trace.
        c64mem_chargen_generation++;
    } else if (addr >= 0xE000) {
        c64mem_kernal_rom[addr & 0x1FFF] = value;
    }
}

uint8_t c64mem_trap_rom_read(uint16_t addr)
{
    return addr >= 0xE000 ? c64mem_kernal_trap_rom[addr & 0x1FFF] : 0;
}

void c64mem_trap_rom_store(uint16_t addr, uint8_t value)
{
    if (addr >= 0xE000) {
        c64mem_kernal_trap_rom[addr & 0x1FFF] = value;
    }
}

int c64mem_rom_trap_allowed(uint16_t addr)
{
    // A trap may run only where the KERNAL is visible. With RAM or a cartridge at $E000, the same
    // address holds other code that must run as it is.
    return addr > 0xDFFF && in(KERNAL_CONFIGS, c64mem_config & 31) ? 1 : 0;
}

// Reads the BASIC pointers low byte first, straight from RAM: $01 in $2B and $08 in $2C give
// $0801. Either argument may be null if the caller does not need it.
void c64mem_get_basic_text(uint16_t *start, uint16_t *end)
{
    if (start != nullptr) {
        *start = static_cast<uint16_t>(c64mem_ram[0x2B] | (c64mem_ram[0x2C] << 8));
    }
    if (end != nullptr) {
        *end = static_cast<uint16_t>(c64mem_ram[0x2D] | (c64mem_ram[0x2E] << 8));
    }
}

void c64mem_set_basic_text(uint16_t start, uint16_t end)
{
    const uint8_t sl = start & 0xFF, sh = start >> 8, el = end & 0xFF, eh = end >> 8;
    // $AC/$AD and $AE/$AF are the KERNAL's load and save pointers; they are set along with BASIC's
    // own.
    c64mem_ram[0x2B] = c64mem_ram[0xAC] = sl;
    c64mem_ram[0x2C] = c64mem_ram[0xAD] = sh;
    // The starts of variables and arrays and the end of arrays all become the program's end, so
    // the program begins with no variables.
    c64mem_ram[0x2D] = c64mem_ram[0x2F] = c64mem_ram[0x31] = c64mem_ram[0xAE] = el;
    c64mem_ram[0x2E] = c64mem_ram[0x30] = c64mem_ram[0x32] = c64mem_ram[0xAF] = eh;
}

void c64mem_get_screen_parameters(uint16_t *base, uint8_t *rows, uint8_t *columns, int *bank)
{
    // The bank bits of CIA 2 are inverted: %11 selects bank 0. With $15 in $D018 the screen is
    // then at $10 * 64 = $0400. Peeking leaves the chips' state alone.
    const int vbank = (~cia2_peek(0xDD00)) & 3;
    *base = static_cast<uint16_t>(vbank * 0x4000 + (vicii_peek(0xD018) & 0xF0) * 64);
    *rows = 25;
    *columns = 40;
    *bank = 0;
}

void c64mem_colorram_copy_out(uint8_t *buffer)
{
    memcpy(buffer, c64mem_color_ram, C64_COLORRAM_SIZE);
}

void c64mem_colorram_copy_in(const uint8_t *buffer)
{
    // Bytes are taken unmasked, so the buffer must have its upper halves clear; otherwise those
    // bits would show in c64mem_colorram_read.
    memcpy(c64mem_color_ram, buffer, C64_COLORRAM_SIZE);
}

// Monitor view

namespace {

enum { BANK_CPU = 0, BANK_RAM = 1, BANK_ROM = 2, BANK_IO = 3, BANK_CART = 4 };

const char *bank_names[] = { "default", "cpu", "ram", "rom", "io", "cart", nullptr };
// Runs parallel to bank_names without its final null, so both need the same order. The name
// "default" selects RAM, not the CPU's view.
constexpr int bank_numbers[] = { BANK_RAM, BANK_CPU, BANK_RAM, BANK_ROM, BANK_IO, BANK_CART };

bool is_rom_range(uint16_t addr)
{
    return (addr >= 0xA000 && addr <= 0xBFFF) || addr >= 0xD000;
}

uint8_t io_peek(uint16_t addr)
{
    switch (addr >> 8) {
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        return vicii_peek(addr);
    case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        return sid_peek(addr);
    case 0xD8: case 0xD9: case 0xDA: case 0xDB:
        return c64mem_colorram_read(addr);
    case 0xDC:
        return cia1_peek(addr);
    case 0xDD:
        return cia2_peek(addr);
    case 0xDE:
        return c64io_io1_peek(addr);
    // Callers pass only $D000-$DFFF, which leaves page $DF for this case.
    default:
        return c64io_io2_peek(addr);
    }
}

// The CPU sees the chips at $D000-$DFFF in this configuration.
bool io_visible(void)
{
    const int cfg = c64mem_config & 31;
    // Ultimax counts as well, although its $D000-$DFFF pages go through cartridge handlers; a peek
    // there must avoid those too.
    return in(IO_CONFIGS, cfg) || in(ULTIMAX_CONFIGS, cfg);
}

uint8_t bank_read(int bank, uint16_t addr, bool peek)
{
    switch (bank) {
    case BANK_CPU:
        // Only the I/O area needs a different path for a peek; elsewhere both kinds of access read
        // through the current row.
        if (peek && addr >= 0xD000 && addr <= 0xDFFF && io_visible()) {
            return io_peek(addr);
        }
        return c64mem_read(addr);
    case BANK_ROM:
        return is_rom_range(addr) ? c64mem_rom_read(addr) : c64mem_ram[addr];
    case BANK_IO:
        if (addr >= 0xD000 && addr <= 0xDFFF) {
            return peek ? io_peek(addr) : c64mem_io_read(addr);
        }
        if (addr >= 0x8000 && addr <= 0x9FFF) {
            // The 13-bit index always shows the first 8K of the image, whichever bank the
            // cartridge has selected.
            return cart_state.roml_banks[addr & 0x1FFF];
        }
        if (addr >= 0xA000 && addr <= 0xBFFF) {
            return cart_state.romh_banks[addr & 0x1FFF];
        }
        if (addr >= 0xE000) {
            return c64mem_kernal_rom[addr & 0x1FFF];
        }
        return c64mem_ram[addr];
    case BANK_CART:
        if (addr >= 0x8000 && addr <= 0x9FFF) {
            return cart_state.roml_banks[addr & 0x1FFF];
        }
        if (addr >= 0xA000 && addr <= 0xBFFF) {
            return cart_state.romh_banks[addr & 0x1FFF];
        }
        if (addr >= 0xD000) {
            // Above $D000 the cartridge view shows the computer's character ROM and KERNAL images.
            return c64mem_rom_read(addr);
        }
        return c64mem_ram[addr];
    default:
        return c64mem_ram[addr];
    }
}

} // namespace

const char **c64mem_monitor_bank_list(void)
{
    return bank_names;
}

int c64mem_monitor_bank_from_name(const char *name)
{
    for (int i = 0; bank_names[i] != nullptr; i++) {
        // The comparison is case-sensitive, and name must not be null. Unknown names give -1.
        if (strcmp(name, bank_names[i]) == 0) {
            return bank_numbers[i];
        }
    }
    return -1;
}

uint8_t c64mem_monitor_bank_read(int bank, uint16_t addr, void *context)
{
    (void)context;
    return bank_read(bank, addr, false);
}

uint8_t c64mem_monitor_bank_peek(int bank, uint16_t addr, void *context)
{
    (void)context;
    return bank_read(bank, addr, true);
}

void c64mem_monitor_bank_store(int bank, uint16_t addr, uint8_t value, void *context)
{
    (void)context;
    switch (bank) {
    case BANK_CPU:
        c64mem_store(addr, value);
        return;
    case BANK_IO:
        // Outside $D000-$DFFF the I/O bank follows the ROM bank's rule: a store to $C000 reaches
        // RAM, one to $A000 or $E000 is dropped.
        if (addr >= 0xD000 && addr <= 0xDFFF) {
            c64mem_io_store(addr, value);
            return;
        }
        [[fallthrough]];
    case BANK_ROM:
        if (!is_rom_range(addr)) {
            c64mem_ram[addr] = value;
        }
        return;
    // The RAM and cartridge banks end here. A store to $8000 in the cartridge bank changes the RAM
    // at that address, while a read of the same bank shows the ROML image.
    default:
        c64mem_ram[addr] = value;
        return;
    }
}

mon_ioreg_list_t *c64mem_ioreg_list_get(void *context)
{
    (void)context;
    // Starts from an empty list on every call, so the expansion entries follow the devices enabled
    // at that moment.
    mon_ioreg_list_t *list = nullptr;
    mon_ioreg_add_list(&list, "VIC-II", 0xD000, 0xD02E);
    mon_ioreg_add_list(&list, "SID", 0xD400, 0xD41F);
    mon_ioreg_add_list(&list, "CIA1", 0xDC00, 0xDC0F);
    mon_ioreg_add_list(&list, "CIA2", 0xDD00, 0xDD0F);
    c64io_monitor_io_list(&list);
    return list;
}
