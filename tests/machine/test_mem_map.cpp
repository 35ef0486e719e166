/*
 * test_mem_map.cpp - the C64 memory map: what each of the 32 memory
 * configurations shows and where stores go, page 256, colour RAM, the VIC
 * bank's store rows, watchpoint rows and the monitor's banks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "cpu_lines.h"
#include "machine/c64mem.h"
#include "machine/c64cia.h"
#include "machine/c64io.h"
#include "video/vicii.h"
#include "monitor/monitor.h"
#include "sound/sid.h"

namespace {

// Fills each memory with its own tag byte, puts the machine into a configuration, and checks
// reads, stores and page-table entries against hand-written tables. Tests reach the machine
// through global state: the CPU port, the expansion lines, the VIC bank and the page tables.
// Fields set directly take effect only after c64mem_config_changed(), which moves the current rows
// to those of the new configuration. The fixture rebuilds the tables and refills the tags before
// each test, so a test may overwrite memory freely, but it has to undo a change of RAM expansion
// itself.
constexpr uint8_t TAG_RAM = 0x11;
constexpr uint8_t TAG_BASIC = 0xBA;
constexpr uint8_t TAG_KERNAL = 0xCE;
constexpr uint8_t TAG_CHAR = 0xC4;
constexpr uint8_t TAG_ROML = 0x81;
constexpr uint8_t TAG_ROMH = 0xA1;

// One read is enough to name its source because the six tags differ. Both KERNAL images get the
// same tag, so a test that must tell data reads from fetches has to change one of them first.
void fill_tags()
{
    memset(c64mem_ram, TAG_RAM, C64_RAM_SIZE);
    memset(c64mem_basic_rom, TAG_BASIC, C64_BASIC_ROM_SIZE);
    memset(c64mem_kernal_rom, TAG_KERNAL, C64_KERNAL_ROM_SIZE);
    memset(c64mem_kernal_trap_rom, TAG_KERNAL, C64_KERNAL_ROM_SIZE);
    memset(c64mem_chargen_rom, TAG_CHAR, C64_CHARGEN_ROM_SIZE);
    memset(cart_state.roml_banks, TAG_ROML, CART_ROM_BANK_SIZE);
    memset(cart_state.romh_banks, TAG_ROMH, CART_ROM_BANK_SIZE);
}

// All port lines outputs, so the data register alone picks LORAM, HIRAM
// and CHAREN; the expansion lines come from the configuration number.
void select_config(int config)
{
    c64mem_cpu_port.dir = 0x07;
    // The number's low three bits go to the port, bit 3 to EXROM and bit 4 to GAME. Configuration
    // 23 is binary 10111: data 7, exrom 0, game 1, which is Ultimax mode.
    c64mem_cpu_port.data = static_cast<uint8_t>(config & 7);
    c64io_port_lines.exrom = (config >> 3) & 1;
    c64io_port_lines.game = (config >> 4) & 1;
    // The assignments above bypass the port's store handler, so without this call the current rows
    // would still be those of the previous configuration.
    c64mem_config_changed();
}

// Each test starts in configuration 7 with VIC bank 0, no watchpoints and fresh tags. Tests that
// need another configuration call select_config() themselves.
class MemMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        mon_watch_flags.load = mon_watch_flags.store = 0;
        c64mem_set_vbank(0);
        c64mem_initialize_memory();
        fill_tags();
    }
    void TearDown() override
    {
        // While watching is on, the current rows are the watch tables whatever the configuration.
        // Left on, that would carry over into the next test, whose SetUp clears only the monitor's
        // flags.
        c64mem_toggle_watchpoints(0, nullptr);
        c64mem_set_vbank(0);
    }
};

// Areas $0000, $1000, $8000, $A000, $C000, $D000, $E000 as the processor
// reads them: R RAM, B BASIC, K KERNAL, C character ROM, I I/O, L ROML,
// H ROMH, O open (Ultimax), U I/O through the cartridge's Ultimax hooks.
const char *const config_map[32] = {
    "RRRRRRR", "RRRRRCR", "RRRRRCK", "RRRBRCK", "RRRRRRR", "RRRRRIR", "RRRRRIK", "RRRBRIK",
    "RRRRRRR", "RRRRRCR", "RRRRRCK", "RRLBRCK", "RRRRRRR", "RRRRRIR", "RRRRRIK", "RRLBRIK",
    "ROLOOUH", "ROLOOUH", "ROLOOUH", "ROLOOUH", "ROLOOUH", "ROLOOUH", "ROLOOUH", "ROLOOUH",
    "RRRRRRR", "RRRRRCR", "RRRHRCK", "RRLHRCK", "RRRRRRR", "RRRRRIR", "RRRHRIK", "RRLHRIK",
};
// The first area starts at $0002 because addresses 0 and 1 are the processor port and do not read
// back the RAM tag.
const uint16_t area_first[7] = { 0x0002, 0x1000, 0x8000, 0xA000, 0xC000, 0xD000, 0xE000 };
const uint16_t area_last[7] = { 0x0FFF, 0x7FFF, 0x9FFF, 0xBFFF, 0xCFFF, 0xDFFF, 0xFFFF };

// Gives the hook expected for an 'O' in config_map. Those letters stand only in columns 1, 3 and
// 4, so the default case means $C000-$CFFF.
read_func_t open_reader(int area)
{
    switch (area) {
    case 1: return cart_ultimax_1000_7fff_read;
    case 3: return cart_ultimax_a000_bfff_read;
    default: return cart_ultimax_c000_cfff_read;
    }
}

// Areas backed by memory are checked by the tag they read. Open areas and I/O have no tag, so
// there the handler in the current read row is compared instead.
TEST_F(MemMap, EveryConfigurationShowsItsMap)
{
    for (int cfg = 0; cfg < 32; cfg++) {
        select_config(cfg);
        ASSERT_EQ(c64mem_config, cfg);
        for (int area = 0; area < 7; area++) {
            const char kind = config_map[cfg][area];
            // Testing both ends of an area catches a boundary that is off by a page: $9FFF must
            // still be ROML in configuration 11 while $A000 is already BASIC.
            for (uint16_t addr : { area_first[area], area_last[area] }) {
                SCOPED_TRACE("config " + std::to_string(cfg) + " address " + std::to_string(addr));
                const read_func_t handler = c64mem_page_tables.cur_read[addr >> 8];
                switch (kind) {
                case 'R': EXPECT_EQ(c64mem_read(addr), TAG_RAM); break;
                case 'B': EXPECT_EQ(c64mem_read(addr), TAG_BASIC); break;
                case 'K': EXPECT_EQ(c64mem_read(addr), TAG_KERNAL); break;
                case 'C': EXPECT_EQ(c64mem_read(addr), TAG_CHAR); break;
                case 'L': EXPECT_EQ(c64mem_read(addr), TAG_ROML); break;
                case 'H': EXPECT_EQ(c64mem_read(addr), TAG_ROMH); break;
                case 'O': EXPECT_EQ(handler, open_reader(area)); break;
                case 'U': EXPECT_EQ(handler, cart_ultimax_d000_dfff_read); break;
                // The two ends of the I/O area belong to different chips: page $D0 is the VIC-II
                // and page $DF is I/O 2, so the address decides which handler is expected.
                case 'I': EXPECT_EQ(handler, addr == 0xD000 ? vicii_read : c64io_io2_read); break;
                }
            }
        }
    }
}

// The VIC-II, the SID and colour RAM cover four pages each and are checked at their first and last
// page; the CIAs and the two expansion areas have one page each.
TEST_F(MemMap, IoPagesReachTheirChips)
{
    select_config(7);
    const struct {
        int page;
        read_func_t read;
        store_func_t store;
    } pages[] = {
        { 0xD0, vicii_read, vicii_store }, { 0xD3, vicii_read, vicii_store },
        { 0xD4, sid_read, sid_store }, { 0xD7, sid_read, sid_store },
        { 0xD8, c64mem_colorram_read, c64mem_colorram_store }, { 0xDB, c64mem_colorram_read, c64mem_colorram_store },
        { 0xDC, cia1_read, cia1_store }, { 0xDD, cia2_read, cia2_store },
        { 0xDE, c64io_io1_read, c64io_io1_store }, { 0xDF, c64io_io2_read, c64io_io2_store },
    };
    for (const auto &p : pages) {
        EXPECT_EQ(c64mem_page_tables.cur_read[p.page], p.read) << p.page;
        EXPECT_EQ(c64mem_page_tables.cur_store[p.page], p.store) << p.page;
        // A null base tells the CPU there is no plain memory to fetch from, so an opcode fetch in
        // these pages has to go through the read handler.
        EXPECT_EQ(c64mem_page_tables.cur_base[p.page], nullptr) << p.page;
    }
}

// A store lands in the RAM below every ROM; Ultimax mode discards stores
// into its ROML, ROMH and open areas.
TEST_F(MemMap, StoresUnderRomLandInRam)
{
    for (int cfg = 0; cfg < 32; cfg++) {
        select_config(cfg);
        for (int area = 0; area < 7; area++) {
            const char kind = config_map[cfg][area];
            // Stores into these areas go to chips or cartridge hooks, so the RAM below says
            // nothing about them.
            if (kind == 'I' || kind == 'U') {
                continue;
            }
            // The offset keeps the first area out of page 0: $0002 + $0123 is $0125, an ordinary
            // RAM address away from the port.
            const uint16_t addr = static_cast<uint16_t>(area_first[area] + 0x123);
            SCOPED_TRACE("config " + std::to_string(cfg) + " address " + std::to_string(addr));
            // Earlier configurations have left 0x5C here. Without the reset, a store that Ultimax
            // mode should discard would look as if it had landed.
            c64mem_ram[addr] = TAG_RAM;
            c64mem_store(addr, 0x5C);
            // ROML and ROMH discard stores only in configurations 16 to 23. In configuration 11 a
            // store to $8123 goes through to the RAM under ROML.
            const bool ultimax_discards = kind == 'O' || (cfg >= 16 && cfg <= 23 && (kind == 'L' || kind == 'H'));
            EXPECT_EQ(c64mem_ram[addr], ultimax_discards ? TAG_RAM : 0x5C);
            // After the store, BASIC, KERNAL and character ROM still hide the RAM: in
            // configuration 7, $A123 holds 0x5C in RAM but reads 0xBA.
            const uint8_t seen = kind == 'B' ? TAG_BASIC : kind == 'K' ? TAG_KERNAL
                                 : kind == 'C' ? TAG_CHAR : kind == 'R' ? 0x5C : c64mem_read(addr);
            EXPECT_EQ(c64mem_read(addr), seen);
        }
    }
}

// A line counts as 1 when it is an input or is driven high, so the low bits are (data | ~dir) & 7,
// with exrom adding 8 and game adding 16. For dir 0x06 and data 0xF8 that is 1 + 8 + 16 = 25; bits
// of data above the low three do not count.
TEST_F(MemMap, ConfigurationNumberFromPortAndLines)
{
    const struct {
        uint8_t dir, data, exrom, game;
        int config;
    } cases[] = {
        { 0x00, 0x00, 0, 0, 7 },    // every line an input reads 1
        { 0x07, 0x00, 0, 0, 0 },
        { 0x07, 0x05, 0, 0, 5 },
        { 0x01, 0x00, 0, 0, 6 },    // only LORAM driven low
        { 0x2F, 0x37, 1, 0, 15 },
        { 0x2F, 0x37, 0, 1, 23 },
        { 0x2F, 0x33, 1, 1, 27 },
        { 0x06, 0xF8, 1, 1, 25 },   // LORAM an input: 1
    };
    for (const auto &c : cases) {
        c64mem_cpu_port.dir = c.dir;
        c64mem_cpu_port.data = c.data;
        c64io_port_lines.exrom = c.exrom;
        c64io_port_lines.game = c.game;
        c64mem_config_changed();
        EXPECT_EQ(c64mem_config, c.config) << int(c.dir) << " " << int(c.data);
    }
}

TEST_F(MemMap, AfterTheBuildTheMachineIsInConfiguration7)
{
    EXPECT_EQ(c64mem_config, 7);
    EXPECT_EQ(c64mem_zero_page_read(1), 0x1F);   // bits 6 and 7 uncharged, motor line low
    // This compares addresses, not contents: the current row is a pointer into the table, and a
    // configuration change moves the pointer.
    EXPECT_EQ(c64mem_page_tables.cur_read, c64mem_page_tables.read_tab[7]);
}

// Rows have 257 entries so that an indexed address may run past $FFFF without being wrapped before
// the page lookup. The extra entry must equal page 0 in every configuration and VIC bank.
TEST_F(MemMap, Page256RepeatsPage0)
{
    for (int cfg = 0; cfg < 32; cfg++) {
        EXPECT_EQ(c64mem_page_tables.read_tab[cfg][256], c64mem_zero_page_read);
        EXPECT_EQ(c64mem_page_tables.base_tab[cfg][256], c64mem_page_tables.base_tab[cfg][0]);
        // A limit of -1 is below any PC, so neither page 0 nor its repeat is ever fetched through
        // the base pointer.
        EXPECT_EQ(c64mem_page_tables.limit_tab[cfg][256], -1);
        EXPECT_EQ(c64mem_page_tables.limit_tab[cfg][0], -1);
        for (int bank = 0; bank < 4; bank++) {
            EXPECT_EQ(c64mem_page_tables.store_tab[bank][cfg][256], c64mem_zero_page_store);
        }
    }
    // $FFFF + $11 is $10010: its page is 256, and the handler gets the address cut to $0010, where
    // this byte lies.
    c64mem_ram[0x10] = 0x42;
    // $FFFF + 1 + $10 computed without wrap-around.
    EXPECT_EQ(c64mem_page_tables.cur_read[0x10010 >> 8](0x10010 & 0xFFFF), 0x42);
}

TEST_F(MemMap, ColourRamKeepsNibblesAndReadsTheBusAbove)
{
    select_config(7);
    c64mem_store(0xD800, 0xFF);
    c64mem_store(0xDBFF, 0x35);
    c64mem_store(0xD805, 0x0A);
    // Only the low nibble is kept: 0xFF is stored as 0x0F and 0x35 as 0x05. The index is the
    // address minus $D800, so $DBFF is cell 0x3FF.
    EXPECT_EQ(c64mem_color_ram[0], 0x0F);
    EXPECT_EQ(c64mem_color_ram[0x3FF], 0x05);
    EXPECT_EQ(c64mem_ram[0xD800], TAG_RAM);          // colour RAM is no RAM below I/O
    c64mem_ram[0x3FFF] = 0x9C;                       // what the VIC-II shows on the bus
    // The bus byte is sampled rather than assumed. If it is 0x9C, a cell holding 0x0F reads as
    // 0x9F: high nibble from the bus, low nibble from colour RAM.
    const uint8_t bus = vicii_read_phi1();
    EXPECT_EQ(c64mem_read(0xD800), 0x0F | (bus & 0xF0));
    EXPECT_EQ(c64mem_read(0xD805), 0x0A | (bus & 0xF0));
    EXPECT_EQ(c64mem_read(0xDC00 - 1), 0x05 | (bus & 0xF0));
}

// Stores into the 16K the VIC-II sees pass through the chip; the rest go
// straight to RAM, and page $FF keeps its own handler for the REU trigger.
TEST_F(MemMap, VicBankStoreRows)
{
    // Configuration 0 is used because it is RAM throughout, so no ROM or I/O handler hides the
    // bank's choice. Page 0 is left out since it has the zero-page handler.
    for (int bank = 0; bank < 4; bank++) {
        c64mem_set_vbank(bank);
        for (int page = 1; page < 0xFF; page++) {
            const store_func_t s = c64mem_page_tables.store_tab[bank][0][page];
            // A bank is 64 pages, so page >> 6 is the bank and page & 0x3F the page within it.
            // Page $79 is page $39 of bank 1 and gets the special handler only while bank 1 is
            // selected.
            const bool seen = (page >> 6) == bank;
            store_func_t expect = c64mem_ram_store;
            if (seen) {
                expect = (page & 0x3F) == 0x39 ? vicii_ram_store_page_39
                         : (page & 0x3F) == 0x3F ? vicii_ram_store_page_3f : vicii_ram_store;
            }
            EXPECT_EQ(s, expect) << bank << " " << page;
        }
        // In bank 3 this is also page $3F of the visible 16K, yet the $FF handler takes precedence
        // there too.
        EXPECT_EQ(c64mem_page_tables.store_tab[bank][0][0xFF], c64mem_ram_store_page_ff);
        EXPECT_EQ(c64mem_page_tables.cur_store, c64mem_page_tables.store_tab[bank][7]);
    }
}

TEST_F(MemMap, WatchRowsSurviveConfigurationAndBankChanges)
{
    c64mem_toggle_watchpoints(1, nullptr);
    EXPECT_EQ(c64mem_page_tables.cur_read, c64mem_page_tables.watch_read_tab);
    EXPECT_EQ(c64mem_page_tables.cur_store, c64mem_page_tables.watch_store_tab);
    // Both changes are made while watching is on. The current rows must stay on the watch tables,
    // yet the new bank and configuration have to be remembered.
    c64mem_set_vbank(2);
    select_config(5);
    EXPECT_EQ(c64mem_page_tables.cur_store, c64mem_page_tables.watch_store_tab);
    EXPECT_EQ(c64mem_page_tables.cur_read, c64mem_page_tables.watch_read_tab);
    // Through the watch rows the access still reaches the configuration's memory.
    c64mem_store(0xA000, 0x77);
    EXPECT_EQ(c64mem_ram[0xA000], 0x77);
    c64mem_toggle_watchpoints(0, nullptr);
    // Bank 2 and configuration 5 were chosen during the watch, so switching it off must lead to
    // their rows and not to those in use before it.
    EXPECT_EQ(c64mem_page_tables.cur_store, c64mem_page_tables.store_tab[2][5]);
    EXPECT_EQ(c64mem_page_tables.cur_read, c64mem_page_tables.read_tab[5]);
}

// The KERNAL shows when HIRAM is 1 outside Ultimax mode; in configuration 23, for example, ROMH
// lies at $E000 and a trap must not fire. $DFFF, one byte below the ROM, is refused throughout.
TEST_F(MemMap, RomTrapsOnlyWhereTheKernalIsVisible)
{
    for (int cfg = 0; cfg < 32; cfg++) {
        select_config(cfg);
        const bool kernal = config_map[cfg][6] == 'K';
        EXPECT_EQ(c64mem_rom_trap_allowed(0xE000), kernal ? 1 : 0) << cfg;
        EXPECT_EQ(c64mem_rom_trap_allowed(0xFFFF), kernal ? 1 : 0) << cfg;
        EXPECT_EQ(c64mem_rom_trap_allowed(0xDFFF), 0) << cfg;
    }
}

// The KERNAL exists twice: the image that data reads see and the execution copy that the CPU
// fetches from and that holds the trap opcodes. Each has its own store function, and neither may
// change the other.
TEST_F(MemMap, RomAndTrapRomAccess)
{
    c64mem_rom_store(0xA123, 1);
    c64mem_rom_store(0xD123, 2);
    c64mem_rom_store(0xE123, 3);
    c64mem_rom_store(0x9123, 4);       // no ROM there: ignored
    EXPECT_EQ(c64mem_basic_rom[0x0123], 1);
    EXPECT_EQ(c64mem_chargen_rom[0x0123], 2);
    EXPECT_EQ(c64mem_kernal_rom[0x0123], 3);
    EXPECT_EQ(c64mem_kernal_trap_rom[0x0123], TAG_KERNAL);  // data stores never touch the execution copy
    EXPECT_EQ(c64mem_ram[0x9123], TAG_RAM);
    EXPECT_EQ(c64mem_rom_read(0x9123), 0);
    c64mem_trap_rom_store(0xE200, 0x02);
    c64mem_trap_rom_store(0xD200, 0x02);
    EXPECT_EQ(c64mem_trap_rom_read(0xE200), 0x02);
    EXPECT_EQ(c64mem_trap_rom_read(0xD200), 0);
    EXPECT_EQ(c64mem_read(0xE200), TAG_KERNAL);               // data reads see the image
    EXPECT_EQ(c64mem_page_tables.cur_base[0xE2][0], 0x02);    // fetches see the trap
}

TEST_F(MemMap, MonitorBanks)
{
    select_config(7);
    // The store makes the RAM under BASIC differ from the untouched RAM tag, so the banks below
    // can be told apart at $A000.
    c64mem_store(0xA000, 0x42);
    EXPECT_EQ(c64mem_read(0xA000), TAG_BASIC);
    const int ram = c64mem_monitor_bank_from_name("ram");
    const int rom = c64mem_monitor_bank_from_name("rom");
    const int cpu = c64mem_monitor_bank_from_name("cpu");
    const int io = c64mem_monitor_bank_from_name("io");
    const int cart = c64mem_monitor_bank_from_name("cart");
    // Bank names are case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(c64mem_monitor_bank_from_name("default"), 1);
    EXPECT_EQ(c64mem_monitor_bank_from_name("RAM"), -1);
    EXPECT_EQ(c64mem_monitor_bank_read(ram, 0xA000, nullptr), 0x42);
    EXPECT_EQ(c64mem_monitor_bank_read(cpu, 0xA000, nullptr), TAG_BASIC);
    EXPECT_EQ(c64mem_monitor_bank_read(rom, 0xA000, nullptr), TAG_BASIC);
    // Where there is no ROM, the rom bank shows RAM, and a store there reaches RAM as well.
    EXPECT_EQ(c64mem_monitor_bank_read(rom, 0x9000, nullptr), TAG_RAM);
    // The io and cart banks show cartridge ROM although configuration 7 hides it from the
    // processor.
    EXPECT_EQ(c64mem_monitor_bank_read(io, 0x8000, nullptr), TAG_ROML);
    EXPECT_EQ(c64mem_monitor_bank_read(io, 0xE000, nullptr), TAG_KERNAL);
    EXPECT_EQ(c64mem_monitor_bank_read(cart, 0xA000, nullptr), TAG_ROMH);
    EXPECT_EQ(c64mem_monitor_bank_read(cart, 0xD000, nullptr), TAG_CHAR);
    c64mem_monitor_bank_store(rom, 0xE000, 0x99, nullptr);   // ignored under ROM
    c64mem_monitor_bank_store(rom, 0x2000, 0x98, nullptr);
    EXPECT_EQ(c64mem_ram[0xE000], TAG_RAM);
    EXPECT_EQ(c64mem_ram[0x2000], 0x98);
    c64mem_monitor_bank_store(io, 0xD800, 0x37, nullptr);
    EXPECT_EQ(c64mem_color_ram[0], 0x07);
    c64mem_monitor_bank_store(cart, 0xE000, 0x97, nullptr);
    EXPECT_EQ(c64mem_ram[0xE000], 0x97);
    const char **names = c64mem_monitor_bank_list();
    const char *expect[] = { "default", "cpu", "ram", "rom", "io", "cart" };
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(names[i], expect[i]);
    }
    // The list ends with a null pointer. A position in it is not a bank number: "default" comes
    // first but is bank 1.
    EXPECT_EQ(names[6], nullptr);
}

TEST_F(MemMap, BasicTextPointers)
{
    c64mem_set_basic_text(0x0801, 0x1234);
    uint16_t start = 0, end = 0;
    c64mem_get_basic_text(&start, &end);
    EXPECT_EQ(start, 0x0801);
    EXPECT_EQ(end, 0x1234);
    // Pointers are stored low byte first. The start goes to $2B and $AC; the end goes to $2D, $2F,
    // $31 and $AE, which leaves BASIC with no variables or arrays after the program.
    const uint8_t expect[][2] = { { 0x2B, 0x01 }, { 0x2C, 0x08 }, { 0x2D, 0x34 }, { 0x2E, 0x12 }, { 0x2F, 0x34 },
                                  { 0x30, 0x12 }, { 0x31, 0x34 }, { 0x32, 0x12 }, { 0xAC, 0x01 }, { 0xAD, 0x08 },
                                  { 0xAE, 0x34 }, { 0xAF, 0x12 } };
    for (const auto &e : expect) {
        EXPECT_EQ(c64mem_ram[e[0]], e[1]) << int(e[0]);
    }
    c64mem_get_basic_text(nullptr, &end);
    EXPECT_EQ(end, 0x1234);
}

TEST_F(MemMap, NoCartAndAllRamAccess)
{
    select_config(15);          // ROML visible at $8000
    EXPECT_EQ(c64mem_read(0x8000), TAG_ROML);
    // The cartridge is ignored for this one read only; the configuration stays 15.
    EXPECT_EQ(c64mem_read_no_cart(0x8000), TAG_RAM);   // configuration 7's view
    EXPECT_EQ(c64mem_read_no_cart(0xA000), TAG_BASIC);
    c64mem_store_all_ram(0xD000, 0x66);                // all RAM: no I/O
    EXPECT_EQ(c64mem_ram[0xD000], 0x66);
    // $1000 lies outside the I/O area, where the read gives 0xFF and not the RAM tag.
    EXPECT_EQ(c64mem_io_read(0x1000), 0xFF);
}

// The CPU pushes and pulls straight to the computer's RAM at $0100-$01FF;
// with the 256K expansions the page handlers of pages 0 and 1 and the
// zero-page handlers must use that same memory in every VIC bank.
TEST_F(MemMap, TheBig256KExpansionsLeavePages0And1ToTheComputersRam)
{
    for (int expansion = 0; expansion < 2; expansion++) {
        ASSERT_EQ(cpu_lines::only(expansion == 0 ? 2 : 1), 0);
        // The tables are built for the expansion that is active, so each switch needs a rebuild
        // before anything is checked.
        c64mem_initialize_memory();
        for (int bank = 0; bank < 4; bank++) {
            c64mem_set_vbank(bank);
            SCOPED_TRACE("expansion " + std::to_string(expansion) + " bank " + std::to_string(bank));
            // The value changes with the bank, so a byte left over from the previous round cannot
            // pass for a store that went elsewhere.
            c64mem_zero_page_store(0x42, static_cast<uint8_t>(0x30 + bank));
            EXPECT_EQ(c64mem_ram[0x42], 0x30 + bank);
            EXPECT_EQ(c64mem_zero_page_read(0x42), 0x30 + bank);
            c64mem_store(0x01F0, static_cast<uint8_t>(0x40 + bank));     // a handler store into the stack
            EXPECT_EQ(c64mem_ram[0x01F0], 0x40 + bank);
            c64mem_ram[0x01F1] = static_cast<uint8_t>(0x50 + bank);       // a push
            EXPECT_EQ(c64mem_read(0x01F1), 0x50 + bank);
            EXPECT_EQ(c64mem_page_tables.read_tab[7][1], c64mem_ram_read);
        }
        EXPECT_NE(c64mem_page_tables.read_tab[7][0x20], c64mem_ram_read);   // the rest is the expansion's
    }
    // The fixture does not switch expansions off. This must come before the rebuild, or later
    // tests would run on tables patched for the expansion.
    ASSERT_EQ(cpu_lines::only(-1), 0);
    c64mem_set_vbank(0);
    c64mem_initialize_memory();
}

} // namespace
