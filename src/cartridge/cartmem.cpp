/*
 * cartmem.cpp - where the expansion port meets the memory map: the ROML
 * and ROMH bank memories and export RAM, the EXROM and GAME lines set by
 * the mode byte, the dispatch of ROML, ROMH, the open Ultimax areas and
 * I/O-1/I/O-2 to the active board, and the per-type switches run on
 * attach, detach, reset, freeze and every memory-map rebuild.
 *
 * ROML and ROMH reads are on the CPU's fetch path when code runs from a
 * cartridge: one switch on the active type and one array access. Boards
 * of their own add their cases to these switches; the types whose whole
 * behaviour is a mode byte or a bank number are handled inline here.
 */
#include "cartridge/cartridge.h"

#include <cstring>

#include "cartridge/boards.h"
#include "cartridge/expansions.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "storage/tpi.h"
#include "video/vicii.h"

namespace {

// cart_setup_from_buffer fills just as much of the bank memories as a type needs; the rest keeps
// its former contents until cart_memory_clear runs. For the Expert, roml_mem serves as writable
// memory.
uint8_t roml_mem[CART_ROM_SIZE];
uint8_t romh_mem[CART_ROM_SIZE];
uint8_t export_ram_mem[CART_EXPORT_RAM_SIZE];

constexpr unsigned int BANK_MASK = CART_ROM_BANKS - 1;
constexpr unsigned int BANK16_MASK = CART_ROM_BANKS / 2 - 1;

inline uint8_t open_bus(void)
{
    // On a C64, a CPU read that nothing answers picks up the byte the video chip fetched in the
    // first half of the cycle.
    return vicii_read_phi1();
}

// A bank memory at a bank, in banks of 8 KB or 16 KB.
template <unsigned int BANK_SIZE, unsigned int MASK>
inline uint8_t bank_at(const uint8_t *mem, int bank, uint16_t addr)
{
    // With 8 KB banks, bank 3 and address $9234 give 0x1234 + 3 * 0x2000 = 0x7234. The mask makes
    // a bank number past the end wrap instead of leaving the array, which holds as long as the
    // number of banks is a power of two.
    return mem[(addr & (BANK_SIZE - 1u)) + (static_cast<unsigned int>(bank) & MASK) * BANK_SIZE];
}

// The bank memories at the current bank, 8 KB banks.
inline uint8_t roml_at(uint16_t addr)
{
    return bank_at<0x2000u, BANK_MASK>(roml_mem, cart_memory.roml_bank, addr);
}

inline uint8_t romh_at(uint16_t addr)
{
    return bank_at<0x2000u, BANK_MASK>(romh_mem, cart_memory.romh_bank, addr);
}

// 16 KB banks (IDE64).
inline uint8_t roml16_at(uint16_t addr)
{
    // ROML addresses have bit 13 clear, so this reaches the lower 8 KB of a 16 KB bank. romh16_at
    // reaches the upper 8 KB, from $A000 as well as from $E000: bank 1 at $A123 is 0x2123 + 0x4000
    // = 0x6123.
    return bank_at<0x4000u, BANK16_MASK>(roml_mem, cart_memory.roml_bank, addr);
}

inline uint8_t romh16_at(uint16_t addr)
{
    return bank_at<0x4000u, BANK16_MASK>(romh_mem, cart_memory.romh_bank, addr);
}

// The export RAM of the Retro Replay and Super Snapshot V5: four 8 KB banks.
inline uint8_t &export_ram_bank_at(uint16_t addr)
{
    // Returns a reference so that reads and stores share one calculation. The bank is the board's
    // own cart_board_ram_bank, independent of the ROM bank: RAM bank 2 at $8010 is byte 0x4010.
    return export_ram_mem[(addr & 0x1FFFu) + static_cast<unsigned int>(cart_board_ram_bank & 3) * 0x2000u];
}

// The Warp Speed shows the last two pages of its ROML in I/O-1 and I/O-2.
inline uint8_t warpspeed_io_read(unsigned int rom_page, uint16_t addr)
{
    c64io_source = IO_SOURCE_WARPSPEED;
    // $DE10 gives byte 0x1E10 of ROML, the one that also appears at $9E10, whatever the
    // configuration lines say.
    return roml_mem[rom_page + (addr & 0xFFu)];
}

inline bool isepic_on(void)
{
    return isepic_enabled && isepic_switch;
}

void mode(uint8_t m)
{
    cart_config_changed(m, m, 0);
}

// n x 16 KB split: the first 8 KB of the buffer's i-th 16 KB go to ROML
// bank i, the second to ROMH bank i.
void split_16k(const uint8_t *buffer, int banks)
{
    for (int i = 0; i < banks; i++) {
        // Image bytes 0x4000-0x5FFF land in ROML bank 1 and 0x6000-0x7FFF in ROMH bank 1, so one
        // bank number selects both halves. The buffer must hold banks * 0x4000 bytes.
        memcpy(roml_mem + i * 0x2000, buffer + i * 0x4000, 0x2000);
        memcpy(romh_mem + i * 0x2000, buffer + i * 0x4000 + 0x2000, 0x2000);
    }
}

void copy_roml(const uint8_t *buffer, size_t size)
{
    memcpy(roml_mem, buffer, size);
}

void copy_romh(const uint8_t *buffer, size_t size)
{
    memcpy(romh_mem, buffer, size);
}

} // namespace

const c64io_line_resource_t cart_generic_8kb_lines = { "Generic 8KB", 1, 0 };
const c64io_line_resource_t cart_generic_16kb_lines = { "Generic 16KB", 1, 1 };
c64io_line_resource_t cart_ultimax_lines = { "Generic Ultimax", 0, 1 };

cart_state_t cart_state = { CARTRIDGE_NONE, roml_mem, romh_mem, export_ram_mem };
cart_memory_t cart_memory = { 0, 0, 0, romh_mem, 0, 0 };

// ---- mode byte ----------------------------------------------------------------

void cart_config_changed(uint8_t mode_phi1, uint8_t mode_phi2, int wflag)
{
    // Pending video work is finished first, so that cycles already past are drawn with the old
    // lines and banks. For a store the offset includes maincpu_rmw_flag, because a
    // read-modify-write instruction writes twice.
    c64_handle_pending_video_alarms(wflag == 1 ? maincpu_rmw_flag + 1 : 0);
    // Bit 0 is GAME and bit 1 is EXROM inverted, with 1 in c64io_port_lines meaning active. Low
    // bits of 0 give the 8 KB setup, 1 the 16 KB one, 2 leaves both lines idle and 3 is Ultimax.
    c64io_port_lines.game = mode_phi2 & 1;
    c64io_port_lines.exrom = static_cast<uint8_t>(((mode_phi2 >> 1) & 1) ^ 1);
    // Two bits hold the bank, so a mode byte reaches banks 0 to 3 and overwrites both bank
    // numbers. A board with more banks has to set its bank after this call.
    const int bank = (mode_phi2 >> CMODE_BANK_SHIFT) & 3;
    cart_memory.romh_bank = bank;
    cart_memory.roml_bank = bank;
    cart_memory.export_ram = (mode_phi2 & CMODE_EXPORT_RAM) ? 1 : 0;
    c64mem_config_changed();
    if (mode_phi2 & CMODE_RELEASE_FREEZE) {
        cart_ack_nmi();
    }
    // The video chip's half of the cycle is judged by mode_phi1 and the CPU's half by the lines
    // just set from mode_phi2, except that CMODE_PHI2_RAM is looked up in mode_phi1. Magic Formel
    // uses the split: RAM for the video chip, Ultimax for the CPU.
    cart_memory.ultimax_phi1 = (mode_phi1 & 3) == 3;
    cart_memory.ultimax_phi2 = c64io_port_lines.game && !c64io_port_lines.exrom && !(mode_phi1 & CMODE_PHI2_RAM);
    c64_video_memory_changed();
}

void cart_set_roml_bank(int bank)
{
    cart_memory.roml_bank = bank & static_cast<int>(BANK_MASK);
}

void cart_set_romh_bank(int bank)
{
    // The VIC-II reads the ROMH bank memory at this bank unchecked.
    cart_memory.romh_bank = bank & static_cast<int>(BANK_MASK);
}

void cart_memory_clear(void)
{
    memset(roml_mem, 0, sizeof(roml_mem));
    memset(romh_mem, 0, sizeof(romh_mem));
}

// ---- ROML and ROMH --------------------------------------------------------

uint8_t cart_roml_read(uint16_t addr)
{
    // The order is the priority: the MMC64 and the RAMCart hide the main cartridge, while dqbb
    // further down is reached just by the types that leave the switch through its default.
    if (mmc64_enabled) {
        return mmc64_roml_read(addr);
    }
    if (ramcart_enabled) {
        return ramcart_roml_read(addr);
    }
    switch (cart_state.type) {
    case CARTRIDGE_IDE64:
        return roml16_at(addr);
    // The read itself moves the bank: $8000-$8FFF selects ROMH bank 0 and $9000-$9FFF bank 1, so
    // what $A000 shows depends on the last ROML read.
    case CARTRIDGE_ZAXXON:
        // The half of the 4 KB ROM read selects the ROMH bank.
        cart_memory.romh_bank = (addr & 0x1000) ? 1 : 0;
        return roml_at(addr);
    // Returning here means that neither dqbb nor the export RAM can replace the ROM, even with
    // export_ram set.
    case CARTRIDGE_ACTION_REPLAY4:
        return roml_at(addr);
    case CARTRIDGE_RETRO_REPLAY:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        if (cart_memory.export_ram) {
            return export_ram_bank_at(addr);
        }
        return roml_at(addr);
    case CARTRIDGE_EXPERT:
        return roml_mem[addr & 0x1FFF];
    case CARTRIDGE_MAGIC_FORMEL:
        return c64mem_read_no_cart(addr);
    case CARTRIDGE_EASYFLASH:
        return easyflash_roml_read(addr);
    default:
        break;
    }
    if (dqbb_enabled) {
        return dqbb_roml_read(addr);
    }
    if (cart_memory.export_ram) {
        return export_ram_mem[addr & 0x1FFF];
    }
    return roml_at(addr);
}

void cart_roml_store(uint16_t addr, uint8_t value)
{
    if (ramcart_enabled) {
        ramcart_roml_store(addr, value);
        return;
    }
    switch (cart_state.type) {
    case CARTRIDGE_RETRO_REPLAY:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        if (cart_memory.export_ram) {
            export_ram_bank_at(addr) = value;
        }
        // Leaving here also keeps the store out of the unbanked path below, which would write to
        // RAM bank 0 as well. With ROM showing, the byte is dropped.
        return;
    case CARTRIDGE_EXPERT:
        roml_mem[addr & 0x1FFF] = value;
        return;
    case CARTRIDGE_MAGIC_FORMEL:
        c64mem_store_no_cart(addr, value);
        return;
    case CARTRIDGE_EASYFLASH:
        easyflash_roml_store(addr, value);
        return;
    default:
        break;
    }
    if (cart_memory.export_ram) {
        export_ram_mem[addr & 0x1FFF] = value;
    }
}

uint8_t cart_romh_read(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_OCEAN:
        // Ocean's ROMH window reads the ROML memory. cart_io1_store sets both banks alike, so
        // $A000 then shows the same 8 KB as $8000.
        return bank_at<0x2000u, BANK_MASK>(roml_mem, cart_memory.romh_bank, addr);
    case CARTRIDGE_IDE64:
        return romh16_at(addr);
    case CARTRIDGE_ATOMIC_POWER:
        return atomic_ram_at_a000 ? export_ram_mem[addr & 0x1FFF] : romh_at(addr);
    case CARTRIDGE_EXPERT:
        return roml_mem[addr & 0x1FFF];
    case CARTRIDGE_EASYFLASH:
        return easyflash_romh_read(addr);
    default:
        break;
    }
    // ISEPIC wins over dqbb, and both are reached just by the types without a return above.
    if (isepic_on()) {
        return isepic_romh_read(addr);
    }
    if (dqbb_enabled) {
        return dqbb_romh_read(addr);
    }
    return romh_at(addr);
}

void cart_romh_store(uint16_t addr, uint8_t value)
{
    // For Magic Formel the store goes to the export RAM, which cart_romh_read does not return for
    // this board. There is no early exit, so a switched-on ISEPIC gets the byte too.
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        export_ram_mem[addr & 0x1FFF] = value;
    } else if (cart_state.type == CARTRIDGE_EASYFLASH) {
        easyflash_romh_store(addr, value);
    }
    if (isepic_on()) {
        isepic_romh_store(addr, value);
    }
}

void cart_roml_area_store(uint16_t addr, uint8_t value)
{
    // Where cartridge ROM covers these addresses, a C64 still lets writes through to the RAM
    // underneath, so without dqbb the store goes there.
    if (dqbb_enabled) {
        dqbb_roml_store(addr, value);
    } else {
        c64mem_store_all_ram(addr, value);
    }
}

void cart_romh_area_store(uint16_t addr, uint8_t value)
{
    if (dqbb_enabled) {
        dqbb_romh_store(addr, value);
    } else {
        c64mem_store_all_ram(addr, value);
    }
}

// ---- open Ultimax areas ---------------------------------------------------

namespace {

// What the open areas show when the board does not fill them itself.
uint8_t ultimax_open_read(uint16_t addr)
{
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        return c64mem_read_no_cart(addr);
    }
    return isepic_on() ? isepic_page_read(addr) : open_bus();
}

void ultimax_open_store(uint16_t addr, uint8_t value)
{
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        c64mem_store_no_cart(addr, value);
    }
    if (isepic_on()) {
        isepic_page_store(addr, value);
    }
}

} // namespace

uint8_t cart_ultimax_1000_7fff_read(uint16_t addr)
{
    if (cart_state.type == CARTRIDGE_IDE64) {
        return export_ram_mem[addr & 0x7FFF];
    }
    return ultimax_open_read(addr);
}

void cart_ultimax_1000_7fff_store(uint16_t addr, uint8_t value)
{
    if (cart_state.type == CARTRIDGE_IDE64) {
        export_ram_mem[addr & 0x7FFF] = value;
    }
    ultimax_open_store(addr, value);
}

// The same as $1000-$7FFF.
uint8_t cart_ultimax_c000_cfff_read(uint16_t addr)
{
    // For the IDE64 the index mask drops address bit 15, so $C123 and $4123 are the same RAM cell,
    // 0x4123.
    return cart_ultimax_1000_7fff_read(addr);
}

void cart_ultimax_c000_cfff_store(uint16_t addr, uint8_t value)
{
    cart_ultimax_1000_7fff_store(addr, value);
}

uint8_t cart_ultimax_a000_bfff_read(uint16_t addr)
{
    if (cart_state.type == CARTRIDGE_IDE64) {
        return romh16_at(addr);
    }
    if (cart_state.type == CARTRIDGE_ATOMIC_POWER) {
        // With its RAM switched out this board yields a fixed 0x55 and skips both ISEPIC and the
        // open bus.
        return atomic_ram_at_a000 ? export_ram_mem[addr & 0x1FFF] : 0x55;
    }
    return ultimax_open_read(addr);
}

void cart_ultimax_a000_bfff_store(uint16_t addr, uint8_t value)
{
    if (cart_state.type == CARTRIDGE_ATOMIC_POWER && atomic_ram_at_a000) {
        export_ram_mem[addr & 0x1FFF] = value;
    }
    ultimax_open_store(addr, value);
}

uint8_t cart_ultimax_d000_dfff_read(uint16_t addr)
{
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        return c64mem_read_no_cart(addr);
    }
    return c64mem_io_read(addr);
}

void cart_ultimax_d000_dfff_store(uint16_t addr, uint8_t value)
{
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        c64mem_store_no_cart(addr, value);
    }
    c64mem_io_store(addr, value);
}

// ---- I/O-1 and I/O-2 ------------------------------------------------------

uint8_t cart_io1_read(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_SIMONS_BASIC:
    case CARTRIDGE_GS:
        // The access alone is the switch: the address is ignored, ROMH goes away, and the CPU
        // still reads the open bus. For Simons' Basic a store to I/O-1 brings the 16 KB setup
        // back.
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_WARPSPEED:
        return warpspeed_io_read(0x1E00, addr);
    case CARTRIDGE_DINAMIC:
        // The low four address bits are the bank, so reading $DE05 selects bank 5. The lines are
        // not touched.
        cart_memory.roml_bank = addr & 15;
        break;
    default:
        return cart_board_io1_read(addr);
    }
    return open_bus();
}

uint8_t cart_io1_peek(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_SIMONS_BASIC:
    case CARTRIDGE_GS:
    case CARTRIDGE_DINAMIC:
        return open_bus();   // their reads switch the configuration and drive nothing
    case CARTRIDGE_WARPSPEED:
        return warpspeed_io_read(0x1E00, addr);
    default:
        return cart_board_io1_peek(addr);
    }
}

void cart_io1_store(uint16_t addr, uint8_t value)
{
    switch (cart_state.type) {
    case CARTRIDGE_SIMONS_BASIC:
    case CARTRIDGE_WARPSPEED:
        cart_config_changed(CMODE_16KGAME, CMODE_16KGAME, 1);
        break;
    case CARTRIDGE_OCEAN:
    case CARTRIDGE_FUNPLAY: {
        // Both banks at once, 16 KB lines, the VIC-II sees no Ultimax.
        const int bank = cart_state.type == CARTRIDGE_OCEAN ? (value & 0x3F) : (((value & 1) | (value >> 2)) & 15);
        // Ocean uses six bits of the value: 0x85 gives bank 5. Funplay merges bit 0 with the value
        // shifted right by two: 0x39 gives 1 | 0x0E = 15.
        cart_memory.roml_bank = bank;
        cart_memory.romh_bank = bank;
        // The lines and flags are set by hand because the mode byte has room for just two bank
        // bits. Since cart_config_changed is bypassed, the memory map and the video chip must be
        // told of the change here.
        c64io_port_lines.exrom = 1;
        c64io_port_lines.game = 1;
        cart_memory.ultimax_phi1 = 0;
        cart_memory.ultimax_phi2 = 0;
        c64mem_config_changed();
        c64_video_memory_changed();
        break;
    }
    case CARTRIDGE_GS:
        // The address, not the value, selects the bank.
        cart_memory.roml_bank = addr & 0x3F;
        c64io_port_lines.exrom = 1;
        c64io_port_lines.game = 0;
        break;
    case CARTRIDGE_MAGIC_DESK:
        cart_memory.roml_bank = value & 0x3F;
        c64io_port_lines.game = 0;
        // Bit 7 switches the ROM off: 0x83 stores bank 3 but drops EXROM, and with GAME idle as
        // well the computer's RAM appears at $8000. The map has to be rebuilt for this to take
        // effect.
        c64io_port_lines.exrom = (value & 0x80) ? 0 : 1;
        c64mem_config_changed();
        break;
    default:
        cart_board_io1_store(addr, value);
        break;
    }
}

uint8_t cart_io2_read(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_WESTERMANN:
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_REX:
        // A read at $DFC0-$DFFF switches the ROM in and one at $DF00-$DFBF switches it out; the
        // program sees the open bus in both cases.
        mode((addr & 0xFF) >= 0xC0 ? CMODE_8KGAME : CMODE_RAM);
        break;
    case CARTRIDGE_WARPSPEED:
        return warpspeed_io_read(0x1F00, addr);
    case CARTRIDGE_IEEE488:
        return tpi_read(addr);
    default:
        return cart_board_io2_read(addr);
    }
    return open_bus();
}

uint8_t cart_io2_peek(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_REX:
        return open_bus();
    case CARTRIDGE_WARPSPEED:
        return warpspeed_io_read(0x1F00, addr);
    case CARTRIDGE_IEEE488:
        return tpi_peek(addr);
    default:
        return cart_board_io2_peek(addr);
    }
}

void cart_io2_store(uint16_t addr, uint8_t value)
{
    switch (cart_state.type) {
    case CARTRIDGE_WARPSPEED:
        // The counterpart of the I/O-1 store: ROM off here, 16 KB back there. The two I/O pages
        // stay readable meanwhile, as cart_io1_read and cart_io2_read go by the type and not by
        // the lines.
        cart_config_changed(CMODE_RAM, CMODE_RAM, 1);
        break;
    case CARTRIDGE_IEEE488:
        tpi_store(addr, value);
        break;
    default:
        cart_board_io2_store(addr, value);
        break;
    }
}

// ---- per-type switches -------------------------------------------------------

void cart_init_config(void)
{
    // Sets lines and banks without touching the ROM contents, so it can run repeatedly. The modes
    // can differ from those in cart_setup_from_buffer: ROSS is attached with 8 KB lines and gets
    // the 16 KB ones here.
    switch (cart_state.type) {
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_SUPER_GAMES:
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_REX:
    case CARTRIDGE_GENERIC_8KB:
    case CARTRIDGE_STRUCTURED_BASIC:
    case CARTRIDGE_MIKRO_ASSEMBLER:
    case CARTRIDGE_IEEE488:
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_FINAL_III:
    case CARTRIDGE_SIMONS_BASIC:
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_WARPSPEED:
    case CARTRIDGE_GENERIC_16KB:
    case CARTRIDGE_FINAL_I:
    case CARTRIDGE_ZAXXON:
    case CARTRIDGE_COMAL80:
    case CARTRIDGE_ROSS:
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_OCEAN:
    case CARTRIDGE_FUNPLAY:
        mode(CMODE_16KGAME);
        // Bank 0 is chosen through the same store path a program uses. The mode has to come first,
        // since it overwrites both bank numbers.
        cart_io1_store(0xDE00, 0);
        break;
    case CARTRIDGE_GS:
    case CARTRIDGE_MAGIC_DESK:
        mode(CMODE_8KGAME);
        cart_io1_store(0xDE00, 0);
        break;
    case CARTRIDGE_DINAMIC:
        mode(CMODE_8KGAME);
        // Dinamic takes its bank from the address of a read, so bank 0 is selected by reading
        // $DE00 and the result is dropped.
        cart_io1_read(0xDE00);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        cart_config_changed(CMODE_RAM, CMODE_ULTIMAX, 0);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        cart_io1_store(0xDE00, 2);
        break;
    case CARTRIDGE_DELA_EP7x8:
    case CARTRIDGE_DELA_EP256:
    case CARTRIDGE_REX_EP256:
        mode(CMODE_8KGAME);
        cart_memory.roml_bank = 0;
        break;
    case CARTRIDGE_EASYFLASH:
        cart_io1_store(0xDE00, 0);
        cart_io1_store(0xDE02, 0);
        break;
    case CARTRIDGE_ULTIMAX:
        mode(CMODE_ULTIMAX);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT:
        // The bank bits start both ROML and ROMH at bank 1, the second 16 KB of the image as
        // split_16k laid it out.
        mode(CMODE_16KGAME | (1 << CMODE_BANK_SHIFT));
        break;
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_ACTION_REPLAY4:
    case CARTRIDGE_ACTION_REPLAY3:
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_STARDOS:
    case CARTRIDGE_EXPERT:
    case CARTRIDGE_DELA_EP64:
    case CARTRIDGE_RETRO_REPLAY:
        cart_board_init_config(cart_state.type);
        break;
    case CARTRIDGE_IDE64:
        ide64_config_init();
        break;
    default:
        mode(CMODE_RAM);
        break;
    }
    // Magic Formel needs both steps, and in this order: the split mode from the switch, then the
    // board's own configuration on top.
    if (cart_state.type == CARTRIDGE_MAGIC_FORMEL) {
        cart_board_init_config(cart_state.type);
    }
}

void cart_setup_from_buffer(int type, const uint8_t *buffer)
{
    // Must be set before the switch: cart_io1_store, used below for the Super Snapshot V5, finds
    // the board through cart_state.type.
    cart_state.type = type;
    cart_memory.roml_bank = 0;
    cart_memory.romh_bank = 0;
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
        // The same image goes to both memories, so ROML and ROMH show the same 8 KB whenever their
        // bank numbers agree.
        copy_roml(buffer, 0x8000);
        copy_romh(buffer, 0x8000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_KCS_POWER:
        copy_roml(buffer, 0x2000);
        copy_romh(buffer + 0x2000, 0x2000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_FINAL_III:
        split_16k(buffer, 4);
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_SIMONS_BASIC:
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_WARPSPEED:
    case CARTRIDGE_GENERIC_16KB:
    case CARTRIDGE_FINAL_I:
        copy_roml(buffer, 0x2000);
        copy_romh(buffer + 0x2000, 0x2000);
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_OCEAN:
    case CARTRIDGE_FUNPLAY:
        copy_roml(buffer, CART_ROM_SIZE);
        copy_romh(buffer + 0x20000, 0x20000);
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_EXPERT:
        copy_roml(buffer, 0x2000);
        break;
    case CARTRIDGE_SUPER_GAMES:
        split_16k(buffer, 4);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_ATOMIC_POWER:
        copy_roml(buffer, 0x8000);
        copy_romh(buffer, 0x8000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_REX:
    case CARTRIDGE_GENERIC_8KB:
    case CARTRIDGE_MIKRO_ASSEMBLER:
    case CARTRIDGE_IEEE488:
        copy_roml(buffer, 0x2000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        copy_roml(buffer, 0x10000);
        copy_romh(buffer, 0x10000);
        cart_config_changed(CMODE_RAM, CMODE_ULTIMAX, 0);
        break;
    case CARTRIDGE_GS:
    case CARTRIDGE_DINAMIC:
        copy_roml(buffer, CART_ROM_SIZE);
        copy_romh(buffer + 0x20000, 0x20000);
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_MAGIC_DESK:
        copy_roml(buffer, CART_ROM_SIZE);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_ZAXXON:
        // The image is 8 KB of ROML followed by two 8 KB ROMH banks, which cart_roml_read then
        // switches between.
        copy_roml(buffer, 0x2000);
        copy_romh(buffer + 0x2000, 0x4000);
        mode(CMODE_16KGAME);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        split_16k(buffer, 4);
        cart_io1_store(0xDE00, 2);
        break;
    case CARTRIDGE_COMAL80:
        split_16k(buffer, 4);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_STRUCTURED_BASIC:
        copy_roml(buffer, 0x4000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_ROSS:
        split_16k(buffer, 2);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_DELA_EP7x8:
    case CARTRIDGE_DELA_EP256:
    case CARTRIDGE_REX_EP256:
        // Their loaders fill the ROML bank memory directly.
        mode(CMODE_8KGAME);
        cart_memory.roml_bank = 0;
        break;
    case CARTRIDGE_ACTION_REPLAY4:
        copy_roml(buffer, 0x8000);
        copy_romh(buffer, 0x8000);
        // The two line bits are 0, which is the 8 KB setup, and the bank is 1, so $8000 shows the
        // image from offset 0x2000.
        mode(1 << CMODE_BANK_SHIFT);
        break;
    case CARTRIDGE_STARDOS:
        copy_roml(buffer, 0x2000);
        mode(CMODE_RAM);
        break;
    case CARTRIDGE_ACTION_REPLAY3:
        copy_roml(buffer, 0x4000);
        copy_romh(buffer, 0x4000);
        mode(1 << CMODE_BANK_SHIFT);
        break;
    case CARTRIDGE_ULTIMAX:
        copy_roml(buffer, 0x2000);
        copy_romh(buffer + 0x2000, 0x2000);
        mode(CMODE_ULTIMAX);
        break;
    case CARTRIDGE_RETRO_REPLAY:
        copy_roml(buffer, 0x10000);
        copy_romh(buffer, 0x10000);
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT:
        split_16k(buffer, 2);
        mode(CMODE_16KGAME | (1 << CMODE_BANK_SHIFT));
        break;
    case CARTRIDGE_DELA_EP64:
    case CARTRIDGE_EASYFLASH:
    case CARTRIDGE_IDE64:
        // Their boards set themselves up.
        break;
    default:
        // An unknown type leaves nothing attached: the banks are 0, the board setup is skipped,
        // and the reset is still requested.
        cart_state.type = CARTRIDGE_NONE;
        break;
    }
    if (cart_state.type != CARTRIDGE_NONE) {
        cart_board_setup(type, buffer);
    }
    cart_request_reset();
}

void cart_detach_by_type(int type)
{
    switch (type) {
    case CARTRIDGE_GENERIC_8KB:
        c64io_line_resources_release(&cart_generic_8kb_lines);
        break;
    case CARTRIDGE_GENERIC_16KB:
        c64io_line_resources_release(&cart_generic_16kb_lines);
        break;
    case CARTRIDGE_ULTIMAX:
        c64io_line_resources_release(&cart_ultimax_lines);
        break;
    default:
        // The board lets go first, while cart_state.type and the bank memories are still as it
        // left them; the EasyFlash may write its flash back at this point.
        cart_board_detach(type);
        break;
    }
    cart_config_changed(CMODE_DETACHED, CMODE_DETACHED, 0);
    cart_state.type = CARTRIDGE_NONE;
    cart_request_reset();
}

void cart_freeze_by_type(int type)
{
    switch (type) {
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_FINAL_III:
    case CARTRIDGE_FINAL_I:
        // Ultimax puts ROMH at $E000-$FFFF, so the CPU takes its NMI vector at $FFFA from the
        // cartridge and lands in the freezer's code.
        mode(CMODE_ULTIMAX);
        break;
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
    case CARTRIDGE_SUPER_SNAPSHOT:
        // CMODE_EXPORT_RAM also brings the board's RAM into ROML, which gives the freezer's code
        // memory apart from that of the frozen program.
        mode(CMODE_ULTIMAX | CMODE_EXPORT_RAM);
        break;
    default:
        cart_board_freeze(type);
        break;
    }
    // ISEPIC is frozen in addition to the cartridge, whichever type is attached.
    if (isepic_on()) {
        isepic_freeze();
    }
}
