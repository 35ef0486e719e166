/*
 * boards.cpp - the register logic of the cartridge boards: the bank-switched
 * and self-disabling ROM boards, the Action Replay family, Atomic Power,
 * Retro Replay, Final Cartridge I and III, KCS Power, Super Snapshot V4 and
 * V5, the Expert and Magic Formel.
 *
 * Every board turns its register stores into the mode byte of the glue or
 * into bank numbers; the windows in I/O-1 and I/O-2 show the last pages of
 * a ROM bank or of the export RAM.
 */
#include "cartridge/boards.h"

#include <cstring>

#include "cartridge/cartridge.h"
#include "core/resources.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/c64rom.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/vicii.h"

// Decodes CPU accesses to $DExx and $DFxx for the attached board and changes the cartridge mapping
// from them. The cart_board_io1 and cart_board_io2 functions switch on cart_state.type and pass
// the access to a board's helper, which ends in cart_config_changed, set_lines or the bank
// setters. Reads can switch banks or modes as stores do, so the peek functions answer without
// those effects. The latches are file-wide variables: cart_board_setup prepares them from the
// image on attach, cart_board_init_config puts a board in its starting mapping, and
// cart_board_detach undoes hooks, KERNAL and line claims.
int cart_board_ram_bank;
// Set by the store of $22 to the Atomic Power register and cleared by other values, by setup and
// by the start configuration.
int atomic_ram_at_a000;
// Cleared by bit 2 of a store to $DE00. After that the registers and windows are dead until reset,
// freeze or rr_config_init sets it again.
int rr_active;
// Picks the I/O page that shows the ROM or RAM window: 1 puts it in I/O-1 from $DE02 up, 0 in
// I/O-2. The two registers stay at $DE00 and $DE01 either way.
int rr_regs_in_io1;

namespace {

// ---- line claims ------------------------------------------------------------

struct board_lines_t {
    int type;
    c64io_line_resource_t lines;
};

// cart_board_lines hands out pointers into this table, and a board that is not listed, such as
// EasyFlash, gets a null pointer and has nothing to release on detach.
const board_lines_t board_lines[] = {
    { CARTRIDGE_SIMONS_BASIC, { "Simon's Basic", 1, 1 } },
    { CARTRIDGE_SUPER_GAMES, { "Super Games", 1, 1 } },
    { CARTRIDGE_ZAXXON, { "Zaxxon", 1, 1 } },
    { CARTRIDGE_ROSS, { "Ross", 1, 1 } },
    { CARTRIDGE_STARDOS, { "StarDOS", 1, 1 } },
    { CARTRIDGE_COMAL80, { "Comal-80", 1, 1 } },
    { CARTRIDGE_WESTERMANN, { "Westermann", 1, 0 } },
    { CARTRIDGE_WARPSPEED, { "Warpspeed", 1, 0 } },
    { CARTRIDGE_STRUCTURED_BASIC, { "Structured Basic", 1, 0 } },
    { CARTRIDGE_MIKRO_ASSEMBLER, { "Mikro Assembler", 1, 0 } },
    { CARTRIDGE_DELA_EP64, { "Dela EP64", 1, 0 } },
    { CARTRIDGE_DELA_EP7x8, { "Dela EP7x8", 1, 0 } },
    { CARTRIDGE_DELA_EP256, { "Dela EP256", 1, 0 } },
    { CARTRIDGE_REX_EP256, { "REX EP256", 1, 0 } },
    { CARTRIDGE_EPYX_FASTLOAD, { "Epyx Fastload", 0, 0 } },
    { CARTRIDGE_REX, { "REX", 0, 0 } },
    { CARTRIDGE_ACTION_REPLAY, { "Action Replay", 1, 1 } },
    { CARTRIDGE_ACTION_REPLAY4, { "Action Replay 4", 1, 1 } },
    { CARTRIDGE_ACTION_REPLAY3, { "Action Replay III", 1, 1 } },
    { CARTRIDGE_ATOMIC_POWER, { "Action Power", 1, 1 } },
    { CARTRIDGE_RETRO_REPLAY, { "Retro Replay", 1, 1 } },
    { CARTRIDGE_FINAL_III, { "Final V3", 1, 0 } },
    { CARTRIDGE_FINAL_I, { "Final V1", 1, 0 } },
    { CARTRIDGE_KCS_POWER, { "KCS Power", 1, 1 } },
    { CARTRIDGE_SUPER_SNAPSHOT, { "Super Snapshot V4", 1, 1 } },
    { CARTRIDGE_SUPER_SNAPSHOT_V5, { "Super Snapshot V5", 1, 1 } },
    { CARTRIDGE_EXPERT, { "Expert", 1, 1 } },
    { CARTRIDGE_MAGIC_FORMEL, { "Magic Formel", 1, 1 } },
    { CARTRIDGE_IDE64, { "IDE64", 1, 1 } },
};

// ---- board state --------------------------------------------------------------

int ar_active;      // Action Replay, Action Replay 4 and III: not switched off

struct retro_replay_t {
    int bank;           // 0-7
    int allow_bank;     // windows use the RAM bank
    int freeze_lock;
    int written_once;   // $DE01 since reset
    uint8_t bit0;
} rr;

// One EPROM socket of the REX EP256: the bank where its contents start, counted without the first
// bank of the board, and how many 8 KB banks it holds.
struct rex_socket_t {
    int start;
    int banks;
};
rex_socket_t rex_sockets[8];

int stardos_count_on;    // reads of $DE61
int stardos_count_off;   // reads of $DFA1
// Own copy of the second 8 KB of the image, because the KERNAL is installed again at each start
// configuration, when the image buffer is not passed.
uint8_t stardos_kernal[0x2000];

// Moves by steps of one through stores to $DF01 and is read back there; a value of zero also
// changes what a store to $DF00 makes of the state.
uint8_t ss4_register = 0xFF;
// The mode byte last built for Super Snapshot V4. It is kept between stores because $DF01 changes
// single bits of it.
uint8_t ss4_state = 9;

// 1 maps the board as an 8 KB cartridge. 2 keeps it hidden until an NMI or a reset brings in
// Ultimax, and other values leave it hidden.
int expert_mode;
// Carries a reset taken in mode 2 over to expert_config_init, which uses it up.
int expert_reset_into_ultimax;

// Page of the export RAM shown in I/O-1, 0-31, so page * 256 + 255 reaches at most $1FFF.
int magicformel_page;

// Stands for a read that no board drives: the CPU sees the byte the video chip has on the bus.
// Unlike answer(), it leaves c64io_source alone.
inline uint8_t open_bus(void)
{
    return vicii_read_phi1();
}

// The offset counts from the start of the ROML image and the current bank is not added, so a
// caller passing a bare $1E00 or $1F00 page sees bank 0 whatever bank is selected.
inline uint8_t roml_byte(unsigned int offset)
{
    return cart_state.roml_banks[offset];
}

// The last pages of the current ROML bank (offset $1E00 or $1F00).
inline uint8_t roml_window(uint16_t addr, unsigned int page)
{
    // With bank 2, page $1F00 and address $DF10 the offset is $1F00 + $10 + $4000 = $5F10. The
    // mask keeps the bank within 0-63.
    return roml_byte(page + (addr & 0xFFu) + (static_cast<unsigned int>(cart_memory.roml_bank) & 63u) * 0x2000u);
}

// Records which device drove the bus before handing back the value, so it belongs on paths where
// the board really answers.
inline uint8_t answer(int source, uint8_t value)
{
    c64io_source = source;
    return value;
}

// Gives both views of the mapping the same mode with the store flag at 0, as needed for changes
// caused by reads, freezes and start configurations.
void mode(uint8_t m)
{
    cart_config_changed(m, m, 0);
}

// Same change as mode(), but flagged as coming from a CPU store.
void mode_store(uint8_t m)
{
    cart_config_changed(m, m, 1);
}

// Lines only, the bank numbers kept.
void set_lines(int exrom, int game)
{
    // A 1 means the line is pulled, so game = 1 with exrom = 0 is Ultimax and 0, 0 hides the
    // cartridge. Mind the argument order: EXROM comes first.
    c64io_port_lines.exrom = static_cast<uint8_t>(exrom);
    c64io_port_lines.game = static_cast<uint8_t>(game);
    c64mem_config_changed();
}

// Looks at the lines and not at a stored mode, so it also holds when set_lines made the change.
inline bool ultimax_now(void)
{
    return c64io_port_lines.game && !c64io_port_lines.exrom;
}

// ---- ROM boards -----------------------------------------------------------------

void dela_ep64_register(uint8_t v, int wflag)
{
    // Bit 7 hides the ROM, but the bank below is latched all the same. The bank goes after the
    // mode change because that change sets bank numbers too.
    const uint8_t m = (v & 0x80) ? CMODE_RAM : CMODE_8KGAME;
    cart_config_changed(m, m, wflag);
    // Bits 0-1 pick the EPROM and bits 4-5 the bank inside it. Combinations 4-11 become banks 1-8
    // and the rest fall back to bank 0: $21 gives 1 * 4 + 2 = 6, so bank 3, while $03 gives 12, so
    // bank 0.
    const int t = (v & 3) * 4 + ((v >> 4) & 3);
    cart_set_roml_bank(t >= 4 && t <= 11 ? t - 3 : 0);
}

void dela_ep7x8_store(uint8_t v)
{
    // With no bit low there is no bank to select, so the ROM is hidden and the bank number is left
    // to the mode change.
    if (v == 0xFF) {
        mode_store(CMODE_RAM);
        return;
    }
    mode_store(CMODE_8KGAME);
    int bank = 7;
    // A low bit selects its bank and the highest low bit wins: $BF gives 6, $F5 gives 3. Bit 0
    // needs no test, since the search ends at 0 when bits 1-7 are high.
    while (bank > 0 && (v & (1 << bank))) {
        bank--;
    }
    cart_set_roml_bank(bank);
}

void dela_ep256_store(uint8_t v)
{
    mode_store((v & 0x80) ? CMODE_RAM : CMODE_8KGAME);
    // Bits 4-5 select the EPROM inverted, bits 0-2 the bank in it, and the 1 added skips bank 0.
    // $32 gives 0 * 8 + 2 + 1 = 3, and $02 gives 3 * 8 + 2 + 1 = 27.
    cart_set_roml_bank(((((v >> 4) ^ 3) & 3) << 3 | (v & 7)) + 1);
}

void rex_ep256_store(uint16_t addr, uint8_t v)
{
    // Stores with bit 3 set or with a bank above 3 in the high nibble are ignored, which leaves
    // the former bank in place.
    if (addr != 0xDFA0 || (v & 8) || (v >> 4) > 3) {
        return;
    }
    const rex_socket_t &s = rex_sockets[v & 7];
    const int c = v >> 4;
    // The bank number wraps to the size of the socket's EPROM. With start 8, $21 to socket 1 gives
    // 8 + 2 + 1 = 11 for four banks, but 8 + 0 + 1 = 9 for two.
    const int within = s.banks == 4 ? c : s.banks == 2 ? (c & 1) : 0;
    cart_set_roml_bank(s.start + within + 1);
}

// ---- Action Replay family and Atomic Power ------------------------------------

// The family's control register: the mode byte the board makes of v,
// ignored while switched off; bit 2 switches it off.
void ar_family_store(uint8_t m, uint8_t v)
{
    if (!ar_active) {
        return;
    }
    // The mapping is changed before bit 2 is looked at, so the store that switches the board off
    // still takes effect itself. The first argument keeps the two mode bits without bank or RAM
    // bits.
    cart_config_changed(m & 3, m, 1);
    if (v & 4) {
        ar_active = 0;
    }
}

// Action Replay 4: GAME = NOT bit 1, EXROM off = NOT bit 3, bank bits 0 and 4.
uint8_t ar4_mode(uint8_t v)
{
    // $11 has bits 1 and 3 clear, so both mode bits are set, and its bits 0 and 4 make bank 1 | 2
    // = 3. $08 gives mode bits 1 and bank 0.
    return static_cast<uint8_t>(((v & 2) ? 0 : 1) | ((v & 8) ? 0 : 2) | ((v & 1) | ((v >> 3) & 2)) << CMODE_BANK_SHIFT);
}

// Action Replay III: never GAME, EXROM off = NOT bit 3, bank bit 0.
uint8_t ar3_mode(uint8_t v)
{
    return static_cast<uint8_t>(((v & 8) ? 0 : 2) | (v & 1) << CMODE_BANK_SHIFT);
}

// Takes the value as the mode byte itself, except for $22, which selects Ultimax and moves the RAM
// to $A000 through the flag. It does not consult ar_active, so bit 2 does not lock this board.
void atomic_store(uint8_t v)
{
    if (v == 0x22) {
        cart_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, 1);
        atomic_ram_at_a000 = 1;
    } else {
        cart_config_changed(v & 3, v, 1);
        atomic_ram_at_a000 = 0;
    }
}

// The I/O-2 window of the Action Replay family and Atomic Power: the export
// RAM's or the ROM bank's last page; no answer from banks the board lacks.
uint8_t ar_io2_read(uint16_t addr, int source, int last_bank)
{
    // Export RAM is tested first, so it answers whatever the ROM bank number is.
    if (cart_memory.export_ram) {
        return answer(source, cart_state.export_ram[0x1F00 + (addr & 0xFF)]);
    }
    if (cart_memory.roml_bank > last_bank) {
        return open_bus();
    }
    return answer(source, roml_window(addr, 0x1F00));
}

// ---- Retro Replay -----------------------------------------------------------------

inline int rr_bank_of(uint8_t v)
{
    // Bit 7 is the high bit of the bank and bits 3-4 the low two: $98 gives 4 + 3 = 7.
    return ((v >> 7) & 1) * 4 + ((v >> 3) & 3);
}

// Keeps ROML, ROMH and the board RAM in step. The RAM has four banks, so ROM bank 6 goes with RAM
// bank 2.
void rr_set_bank(int bank)
{
    rr.bank = bank;
    cart_set_roml_bank(bank);
    cart_set_romh_bank(bank);
    cart_board_ram_bank = bank & 3;
}

// The RAM cell of a window at offset (from $1E00 or $1F00).
inline uint8_t *rr_window_ram(unsigned int offset)
{
    // Without allow_bank the windows stay on RAM bank 0 even when the mapped RAM bank moves.
    const unsigned int bank = rr.allow_bank ? static_cast<unsigned int>(rr.bank & 3) : 0u;
    return cart_state.export_ram + bank * 0x2000u + offset;
}

uint8_t rr_io1_read(uint16_t addr)
{
    if (!rr_active) {
        return open_bus();
    }
    if ((addr & 0xFF) < 2) {
        // Puts the bank back into the bit positions that rr_bank_of reads: bank 5 gives $80 | $08,
        // and rr_bank_of($88) is 5 again.
        const int v = ((rr.bank >> 2) & 1) << 7 | (rr.bank & 3) << 3 | rr.allow_bank << 1 | rr_regs_in_io1 << 6;
        return answer(IO_SOURCE_RR, static_cast<uint8_t>(v));
    }
    if (!rr_regs_in_io1) {
        return open_bus();
    }
    if (!cart_memory.export_ram) {
        // Masking $DE50 with $1FFF gives $1E50, the matching place in the last pages of an 8 KB
        // bank.
        return answer(IO_SOURCE_RR, roml_byte((addr & 0x1FFFu) + static_cast<unsigned int>(rr.bank) * 0x2000u));
    }
    return answer(IO_SOURCE_RR, *rr_window_ram(0x1E00 + (addr & 0xFFu)));
}

void rr_io1_store(uint16_t addr, uint8_t v)
{
    if (!rr_active) {
        return;
    }
    switch (addr & 0xFF) {
    case 0:
        // The video chip never sees the Ultimax mapping.
        cart_config_changed(0, v, 1);
        // Must follow the mode change, which sets bank numbers itself; the bank here includes bit
        // 7 and has to win.
        rr_set_bank(rr_bank_of(v));
        if (v & 4) {
            // Comes last, so the value that disables the board has already set mapping and bank.
            rr_active = 0;
        }
        break;
    case 1:
        // The first store to $DE01 fixes bank, RAM banking, freeze lock and window place. Later
        // ones are ignored until rr_config_init clears the latch; cart_board_reset alone does not.
        if (rr.written_once) {
            break;
        }
        rr_set_bank(rr_bank_of(v));
        rr.allow_bank = (v >> 1) & 1;
        rr.freeze_lock = (v >> 2) & 1;
        rr_regs_in_io1 = (v >> 6) & 1;
        rr.bit0 = v & 1;
        rr.written_once = 1;
        break;
    default:
        // ROM shown in the window is not writable, so a store counts only while the export RAM is
        // mapped.
        if (rr_regs_in_io1 && cart_memory.export_ram) {
            *rr_window_ram(0x1E00 + (addr & 0xFFu)) = v;
        }
        break;
    }
}

uint8_t rr_io2_read(uint16_t addr)
{
    // Leaves I/O-2 free when the window has been moved to I/O-1, so the two pages do not show it
    // together.
    if (!rr_active || rr_regs_in_io1) {
        return open_bus();
    }
    if (!cart_memory.export_ram) {
        return answer(IO_SOURCE_RR, roml_byte(0x1F00u + (addr & 0xFFu) + static_cast<unsigned int>(rr.bank) * 0x2000u));
    }
    return answer(IO_SOURCE_RR, *rr_window_ram(0x1F00 + (addr & 0xFFu)));
}

void rr_io2_store(uint16_t addr, uint8_t v)
{
    if (rr_active && !rr_regs_in_io1 && cart_memory.export_ram) {
        *rr_window_ram(0x1F00 + (addr & 0xFFu)) = v;
    }
}

// Shared by attach and start configuration. It opens the $DE01 latch again, so software can choose
// the window and RAM settings anew.
void rr_config_init(void)
{
    rr_active = 1;
    mode(CMODE_8KGAME);
    rr_set_bank(0);
    rr.allow_bank = 0;
    rr.written_once = 0;
    rr.freeze_lock = 0;
    rr_regs_in_io1 = 0;
}

// ---- Final Cartridge III, Super Snapshot ------------------------------------

void fc3_io2_store(uint16_t addr, uint8_t v)
{
    if (addr != 0xDFFF) {
        return;
    }
    cart_set_roml_bank(v & 3);
    cart_set_romh_bank(v & 3);
    // Bits 5 and 4 are active low for GAME and EXROM: $00 pulls both lines, $10 pulls GAME alone,
    // which is Ultimax, and $30 releases both.
    const int game = (v & 0x20) ? 0 : 1;
    const int exrom = (v & 0x10) ? 0 : 1;
    set_lines(exrom, game);
    // set_lines changes the port lines without a mode byte, so the Ultimax flags of both phases
    // are kept in step here, ahead of the notice to the video side.
    cart_memory.ultimax_phi1 = game && !exrom;
    cart_memory.ultimax_phi2 = game && !exrom;
    c64_video_memory_changed();
    // This pattern is exactly the Ultimax choice above, so entering it by a store also raises the
    // NMI. If bit 6 is set too, the acknowledge runs after the trigger.
    if ((v & 0x30) == 0x10) {
        cart_trigger_nmi();
    }
    if (v & 0x40) {
        cart_ack_nmi();
    }
}

void ss4_io2_store(uint16_t addr, uint8_t v)
{
    if (addr == 0xDF00) {
        // Default for values that the switch does not override. The switch ignores bit 7 of the
        // value.
        ss4_state = static_cast<uint8_t>((ss4_register == 0 ? 32 : 0) | (v == 2 ? 1 : 9));
        switch (v & 0x7F) {
        case 0:
            ss4_state = 35;
            break;
        case 1:
        case 3:
            ss4_state = 0;
            break;
        case 6:
            ss4_state = 9;
            cart_ack_nmi();
            break;
        case 9:
            ss4_state = 6;
            break;
        default:
            break;
        }
    } else if (addr == 0xDF01) {
        // The cast makes the step wrap: from 0, a step down is $FF, which the plain int result of
        // -1 would not match.
        if (v == static_cast<uint8_t>(ss4_register - 1)) {
            ss4_register = v;
            // From register $FF and state 9, storing $FE gives state $2B. Storing $FF then steps
            // back up and clears bits 1 and 5, which returns the state to 9.
            ss4_state |= 0x23;
        } else if (v == static_cast<uint8_t>(ss4_register + 1)) {
            ss4_register = v;
            ss4_state &= 0xDD;
        }
    } else {
        return;
    }
    // Reached for both registers, even when a $DF01 store matched neither step; the unchanged
    // state is then applied again.
    cart_config_changed(ss4_state & 3, ss4_state, 1);
}

void ss5_io1_store(uint16_t addr, uint8_t v)
{
    if ((addr & 0xFF) > 1) {
        return;
    }
    if (v & 1) {
        cart_ack_nmi();
    }
    // Bits 2 and 4 of the value form the bank: $14 gives 1 | 2 = 3.
    const int b = ((v >> 2) & 1) | ((v >> 3) & 2);
    uint8_t state = (v & 1) ? 0 : 1;
    // Bit 3 set leaves the bank bits at zero, so the store selects bank 0.
    if (!(v & 8)) {
        state = static_cast<uint8_t>(state | b << CMODE_BANK_SHIFT);
    }
    // Bit 1 is active low. The RAM bank follows the bank bits only here, and otherwise keeps its
    // former value.
    if (!(v & 2)) {
        state |= 0x22;
        cart_board_ram_bank = b;
    }
    cart_config_changed(1, state, 1);
}

// ---- Expert -----------------------------------------------------------------------

void expert_apply_mode(void)
{
    // Mode 2 counts as hidden here, since its Ultimax mapping comes from the NMI hook or after a
    // reset.
    mode(expert_mode == 1 ? CMODE_8KGAME : CMODE_RAM);
}

// The NMI the CPU takes (RESTORE) maps the RAM in Ultimax.
void expert_nmi_hook(void)
{
    if (cart_state.type == CARTRIDGE_EXPERT && expert_mode == 2) {
        mode(CMODE_ULTIMAX);
    }
}

// The mapping is not changed here; the flag makes the next expert_config_init start in Ultimax.
void expert_reset_hook(void)
{
    if (cart_state.type == CARTRIDGE_EXPERT && expert_mode == 2) {
        expert_reset_into_ultimax = 1;
    }
}

void expert_config_init(void)
{
    // The hooks are set only if the CPU's interrupt status exists already; a later start
    // configuration tries again.
    if (maincpu_int_status != nullptr) {
        interrupt_set_nmi_hook(maincpu_int_status, expert_nmi_hook);
        interrupt_set_reset_hook(maincpu_int_status, expert_reset_hook);
    }
    if (expert_reset_into_ultimax) {
        // Cleared on use, so a later start configuration without a reset in mode 2 gets the plain
        // mapping.
        expert_reset_into_ultimax = 0;
        mode(CMODE_ULTIMAX);
    } else {
        expert_apply_mode();
    }
}

// Both reads and stores in I/O-1 end the Ultimax mapping in mode 2, which hides the board until
// the next NMI or reset.
void expert_io1_access(void)
{
    if (expert_mode == 2) {
        mode(CMODE_RAM);
    }
}

// ---- StarDOS ------------------------------------------------------------------------

void stardos_install_kernal(void)
{
    c64rom_load_kernal(nullptr, stardos_kernal);
}

void stardos_restore_kernal(void)
{
    // The supplied mark is dropped before the KERNAL named in the resources is loaded, so the
    // board's image no longer stands in for it.
    c64rom_clear_kernal_supplied();
    const char *name = nullptr;
    if (resources_get_string("KernalName", &name) == 0 && name != nullptr) {
        c64rom_load_kernal(name, nullptr);
    }
}

} // namespace

// ---- claims and life cycle ----------------------------------------------------

const c64io_line_resource_t *cart_board_lines(int type)
{
    for (const board_lines_t &b : board_lines) {
        if (b.type == type) {
            return &b.lines;
        }
    }
    return nullptr;
}

// The buffer must hold the whole image: for StarDOS the KERNAL is copied from $2000-$3FFF. The
// start mappings of most boards are left to cart_board_init_config.
void cart_board_setup(int type, const uint8_t *buffer)
{
    cart_board_ram_bank = 0;
    atomic_ram_at_a000 = 0;
    ar_active = 1;
    switch (type) {
    case CARTRIDGE_STARDOS:
        memcpy(stardos_kernal, buffer + 0x2000, sizeof(stardos_kernal));
        stardos_install_kernal();
        break;
    case CARTRIDGE_SUPER_SNAPSHOT:
        ss4_register = 0xFF;
        ss4_state = 9;
        break;
    case CARTRIDGE_EXPERT:
        // Drops a reset noted for an earlier attach, so a newly attached Expert starts in the
        // mapping of its mode.
        expert_reset_into_ultimax = 0;
        expert_config_init();
        break;
    case CARTRIDGE_DELA_EP64:
        dela_ep64_register(0, 0);
        break;
    case CARTRIDGE_RETRO_REPLAY:
        rr_config_init();
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_page = 0;
        break;
    case CARTRIDGE_EASYFLASH:
        easyflash_setup(buffer);
        break;
    case CARTRIDGE_IDE64:
        ide64_setup(buffer);
        break;
    default:
        break;
    }
}

void cart_board_init_config(int type)
{
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
        ar_active = 1;
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_ACTION_REPLAY4:
    case CARTRIDGE_ACTION_REPLAY3:
        ar_active = 1;
        // Both mode bits are zero and the bank is 1, so these two boards start from their second
        // ROM bank.
        mode(1 << CMODE_BANK_SHIFT);
        break;
    case CARTRIDGE_ATOMIC_POWER:
        atomic_ram_at_a000 = 0;
        mode(CMODE_8KGAME);
        break;
    case CARTRIDGE_RETRO_REPLAY:
        rr_config_init();
        break;
    case CARTRIDGE_DELA_EP64:
        dela_ep64_register(0, 0);
        break;
    case CARTRIDGE_STARDOS:
        stardos_count_on = 0;
        stardos_count_off = 0;
        stardos_install_kernal();
        mode(CMODE_RAM);
        break;
    case CARTRIDGE_EXPERT:
        expert_config_init();
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        magicformel_page = 0;
        break;
    default:
        break;
    }
}

// Lifts the switch-off of both board families but leaves the mapping alone; cart_board_init_config
// sets that.
void cart_board_reset(void)
{
    ar_active = 1;
    rr_active = 1;
}

int cart_board_freeze_allowed(int type)
{
    // Bit 2 of the first store to $DE01 can lock out freezing on Retro Replay. The other boards
    // have no such lock here.
    return type != CARTRIDGE_RETRO_REPLAY || !rr.freeze_lock;
}

void cart_board_freeze(int type)
{
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
        // A program may have switched the board off. Without this the freezer's own register
        // stores would be ignored.
        ar_active = 1;
        mode(CMODE_ULTIMAX | CMODE_EXPORT_RAM);
        break;
    case CARTRIDGE_ACTION_REPLAY4:
    case CARTRIDGE_ACTION_REPLAY3:
        ar_active = 1;
        mode(CMODE_ULTIMAX);
        break;
    case CARTRIDGE_RETRO_REPLAY:
        rr_active = 1;
        mode(CMODE_ULTIMAX | CMODE_EXPORT_RAM);
        // Set after the mode change so that the freezer starts in bank 0 of both ROM and RAM.
        rr_set_bank(0);
        break;
    default:
        break;
    }
}

void cart_board_detach(int type)
{
    switch (type) {
    case CARTRIDGE_STARDOS:
        stardos_restore_kernal();
        break;
    case CARTRIDGE_EXPERT:
        if (maincpu_int_status != nullptr) {
            // The hooks point into this file's Expert code, so they are taken out when the board
            // goes.
            interrupt_set_nmi_hook(maincpu_int_status, nullptr);
            interrupt_set_reset_hook(maincpu_int_status, nullptr);
        }
        break;
    case CARTRIDGE_EASYFLASH:
        easyflash_detach();
        break;
    case CARTRIDGE_IDE64:
        ide64_detach();
        break;
    default:
        break;
    }
    const c64io_line_resource_t *lines = cart_board_lines(type);
    if (lines != nullptr) {
        c64io_line_resources_release(lines);
    }
}

int actionreplay_is_active(void)
{
    return cart_state.type == CARTRIDGE_ACTION_REPLAY && ar_active;
}

int actionreplay3_is_active(void)
{
    return cart_state.type == CARTRIDGE_ACTION_REPLAY3 && ar_active;
}

int actionreplay4_is_active(void)
{
    return cart_state.type == CARTRIDGE_ACTION_REPLAY4 && ar_active;
}

void rexep256_clear_sockets(void)
{
    for (rex_socket_t &s : rex_sockets) {
        // An empty socket leads to bank 31 + 0 + 1 = 32 whatever bank of it is asked for.
        s.start = 31;
        s.banks = 1;
    }
}

void rexep256_set_socket(int socket, int start, int banks)
{
    // Start is the bank number before the 1 that rex_ep256_store adds. The socket number wraps at
    // 8.
    rex_sockets[socket & 7] = { start, banks };
}

void expert_set_mode(int value)
{
    // The mode is kept even when another cartridge is attached, and expert_config_init applies it
    // later.
    expert_mode = value;
    if (cart_state.type == CARTRIDGE_EXPERT) {
        expert_apply_mode();
    }
}

// ---- I/O-1 and I/O-2 ----------------------------------------------------------

uint8_t cart_board_io1_read(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_STRUCTURED_BASIC:
        // The address alone decides on this board, so a read can share the store path with a dummy
        // value.
        cart_board_io1_store(addr, 0);
        return open_bus();
    case CARTRIDGE_ROSS:
        cart_set_roml_bank(1);
        cart_set_romh_bank(1);
        return open_bus();
    case CARTRIDGE_DELA_EP64: {
        // The read latches whatever floats on the bus into the register. The byte is fetched once,
        // so the CPU sees the same value the register took.
        const uint8_t v = open_bus();
        dela_ep64_register(v, 0);
        return v;
    }
    case CARTRIDGE_MIKRO_ASSEMBLER:
        return answer(IO_SOURCE_MIKRO_ASSEMBLER, roml_byte(0x1E00u + (addr & 0xFFu)));
    case CARTRIDGE_STARDOS:
        // The switch needs 256 reads of $DE61. The count then stays at 256, so further reads map
        // the ROM again, while the opposite count starts over.
        if (addr == 0xDE61 && ++stardos_count_on >= 256) {
            stardos_count_on = 256;
            stardos_count_off = 0;
            mode(CMODE_8KGAME);
        }
        return open_bus();
    case CARTRIDGE_RETRO_REPLAY:
        return rr_io1_read(addr);
    case CARTRIDGE_FINAL_III:
        return answer(IO_SOURCE_FINAL3, roml_window(addr, 0x1E00));
    case CARTRIDGE_FINAL_I:
        mode(CMODE_RAM | CMODE_RELEASE_FREEZE);
        return answer(IO_SOURCE_FINAL1, roml_byte(0x1E00u + (addr & 0xFFu)));
    case CARTRIDGE_KCS_POWER:
        // Address bit 1 becomes the EXROM-off bit of the mode byte: $DE00 gives mode 0 and $DE02
        // gives mode 2.
        mode(static_cast<uint8_t>(addr & 2));
        return answer(IO_SOURCE_KCS_POWER, roml_byte(0x1E00u + (addr & 0xFFu)));
    case CARTRIDGE_SUPER_SNAPSHOT:
        return answer(IO_SOURCE_SS4, cart_state.export_ram[0x1E00 + (addr & 0xFF)]);
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return answer(IO_SOURCE_SS5, roml_window(addr, 0x1E00));
    case CARTRIDGE_EXPERT:
        expert_io1_access();
        return open_bus();
    case CARTRIDGE_MAGIC_FORMEL:
        return answer(IO_SOURCE_MAGIC_FORMEL, cart_state.export_ram[magicformel_page * 256 + (addr & 0xFF)]);
    case CARTRIDGE_IDE64:
        return ide64_io1_read(addr);
    default:
        // The Action Replay family and Atomic Power do not answer here.
        return open_bus();
    }
}

uint8_t cart_board_io1_peek(uint16_t addr)
{
    switch (cart_state.type) {
    // Reads that only switch banks or modes: nothing drives the bus.
    case CARTRIDGE_STRUCTURED_BASIC:
    case CARTRIDGE_ROSS:
    case CARTRIDGE_DELA_EP64:
    case CARTRIDGE_STARDOS:
    case CARTRIDGE_EXPERT:
        return open_bus();
    case CARTRIDGE_FINAL_I:
        return answer(IO_SOURCE_FINAL1, roml_byte(0x1E00u + (addr & 0xFFu)));
    case CARTRIDGE_KCS_POWER:
        return answer(IO_SOURCE_KCS_POWER, roml_byte(0x1E00u + (addr & 0xFFu)));
    case CARTRIDGE_IDE64:
        return ide64_io1_peek(addr);
    default:
        // A board whose read gains a side effect needs its own case above, or peeking would
        // trigger it.
        return cart_board_io1_read(addr);   // the other boards' reads only look
    }
}

void cart_board_io1_store(uint16_t addr, uint8_t value)
{
    switch (cart_state.type) {
    case CARTRIDGE_COMAL80:
        // Other values are ignored, not masked: $82 selects bank 2 for ROML and ROMH, while $02
        // changes nothing.
        if (value >= 0x80 && value <= 0x83) {
            cart_set_roml_bank(value & 3);
            cart_set_romh_bank(value & 3);
        }
        break;
    case CARTRIDGE_STRUCTURED_BASIC:
        // Address bits 2-7 do not count, so $DE06 acts like $DE02 and selects bank 1. Addresses
        // ending in binary 11 hide the ROM.
        switch (addr & 0xFF03) {
        case 0xDE00:
        case 0xDE01:
            mode(CMODE_8KGAME);
            break;
        case 0xDE02:
            mode(1 << CMODE_BANK_SHIFT);
            break;
        default:
            mode(CMODE_RAM);
            break;
        }
        break;
    case CARTRIDGE_DELA_EP64:
        dela_ep64_register(value, 1);
        break;
    case CARTRIDGE_DELA_EP7x8:
        dela_ep7x8_store(value);
        break;
    case CARTRIDGE_DELA_EP256:
        dela_ep256_store(value);
        break;
    case CARTRIDGE_ACTION_REPLAY:
        // The value is the mode byte.
        ar_family_store(value, value);
        break;
    case CARTRIDGE_ACTION_REPLAY4:
        ar_family_store(ar4_mode(value), value);
        break;
    case CARTRIDGE_ACTION_REPLAY3:
        ar_family_store(ar3_mode(value), value);
        break;
    case CARTRIDGE_ATOMIC_POWER:
        atomic_store(value);
        break;
    case CARTRIDGE_RETRO_REPLAY:
        rr_io1_store(addr, value);
        break;
    case CARTRIDGE_FINAL_I:
        cart_config_changed(CMODE_RAM | CMODE_RELEASE_FREEZE, CMODE_RAM | CMODE_RELEASE_FREEZE, 1);
        break;
    case CARTRIDGE_KCS_POWER:
        mode_store(CMODE_16KGAME);
        break;
    case CARTRIDGE_SUPER_SNAPSHOT:
        cart_state.export_ram[0x1E00 + (addr & 0xFF)] = value;
        break;
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        ss5_io1_store(addr, value);
        break;
    case CARTRIDGE_EXPERT:
        expert_io1_access();
        break;
    case CARTRIDGE_MAGIC_FORMEL:
        cart_state.export_ram[magicformel_page * 256 + (addr & 0xFF)] = value;
        break;
    case CARTRIDGE_EASYFLASH:
        easyflash_io1_store(addr, value);
        break;
    case CARTRIDGE_IDE64:
        ide64_io1_store(addr, value);
        break;
    default:
        break;
    }
}

uint8_t cart_board_io2_read(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_EPYX_FASTLOAD:
        if (addr == 0xDF18) {
            mode(CMODE_8KGAME);
        } else if (addr == 0xDF38) {
            mode(CMODE_RAM);
        }
        return answer(IO_SOURCE_EPYX_FASTLOAD, roml_byte(0x1F00u + (addr & 0xFFu)));
    case CARTRIDGE_ROSS:
        // Releases both lines and keeps the bank, while a read in I/O-1 selects bank 1.
        set_lines(0, 0);
        return open_bus();
    case CARTRIDGE_REX_EP256:
        if (addr == 0xDFC0) {
            // Changes EXROM alone, with GAME passed through as it is: $DFC0 hides the ROM and
            // $DFE0 maps it.
            set_lines(0, c64io_port_lines.game);
        } else if (addr == 0xDFE0) {
            set_lines(1, c64io_port_lines.game);
        }
        return open_bus();
    case CARTRIDGE_MIKRO_ASSEMBLER:
        return answer(IO_SOURCE_MIKRO_ASSEMBLER, roml_byte(0x1F00u + (addr & 0xFFu)));
    case CARTRIDGE_STARDOS:
        if (addr == 0xDFA1 && ++stardos_count_off >= 256) {
            stardos_count_off = 256;
            stardos_count_on = 0;
            mode(CMODE_RAM);
        }
        return open_bus();
    case CARTRIDGE_ACTION_REPLAY:
        return ar_active ? ar_io2_read(addr, IO_SOURCE_ACTION_REPLAY, 3) : open_bus();
    case CARTRIDGE_ACTION_REPLAY4:
        return ar_active ? ar_io2_read(addr, IO_SOURCE_ACTION_REPLAY4, 3) : open_bus();
    case CARTRIDGE_ACTION_REPLAY3:
        // This board has ROM banks 0 and 1, where the other members of the family go up to 3.
        return ar_active ? ar_io2_read(addr, IO_SOURCE_ACTION_REPLAY, 1) : open_bus();
    case CARTRIDGE_ATOMIC_POWER:
        return ar_io2_read(addr, IO_SOURCE_ATOMIC_POWER, 3);
    case CARTRIDGE_RETRO_REPLAY:
        return rr_io2_read(addr);
    case CARTRIDGE_FINAL_III:
        if (cart_memory.roml_bank > 3) {
            return open_bus();
        }
        return answer(IO_SOURCE_FINAL3, roml_window(addr, 0x1F00));
    case CARTRIDGE_FINAL_I:
        mode(CMODE_16KGAME);
        return answer(IO_SOURCE_FINAL1, roml_byte(0x1F00u + (addr & 0xFFu)));
    case CARTRIDGE_KCS_POWER:
        // The upper half of the page brings in Ultimax and ends the freeze. The RAM answers in
        // both halves.
        if (addr & 0x80) {
            mode(CMODE_ULTIMAX | CMODE_RELEASE_FREEZE);
        }
        return answer(IO_SOURCE_KCS_POWER, cart_state.export_ram[0x1F00 + (addr & 0xFF)]);
    case CARTRIDGE_SUPER_SNAPSHOT:
        if (addr == 0xDF01) {
            return answer(IO_SOURCE_SS4, ss4_register);
        }
        return answer(IO_SOURCE_SS4, roml_window(addr, 0x1F00));
    case CARTRIDGE_EASYFLASH:
        return easyflash_io2_read(addr);
    default:
        // Magic Formel does not answer here.
        return open_bus();
    }
}

// Lists the boards whose I/O-2 reads switch the mapping or count accesses; the rest can go through
// the normal read.
uint8_t cart_board_io2_peek(uint16_t addr)
{
    switch (cart_state.type) {
    case CARTRIDGE_EPYX_FASTLOAD:
        return answer(IO_SOURCE_EPYX_FASTLOAD, roml_byte(0x1F00u + (addr & 0xFFu)));
    case CARTRIDGE_ROSS:
    case CARTRIDGE_REX_EP256:
    case CARTRIDGE_STARDOS:
        return open_bus();
    case CARTRIDGE_FINAL_I:
        return answer(IO_SOURCE_FINAL1, roml_byte(0x1F00u + (addr & 0xFFu)));
    case CARTRIDGE_KCS_POWER:
        return answer(IO_SOURCE_KCS_POWER, cart_state.export_ram[0x1F00 + (addr & 0xFF)]);
    default:
        return cart_board_io2_read(addr);
    }
}

void cart_board_io2_store(uint16_t addr, uint8_t value)
{
    switch (cart_state.type) {
    case CARTRIDGE_SUPER_GAMES: {
        uint8_t m = (value & 4) ? CMODE_8KGAME : CMODE_16KGAME;
        // $0C hides the ROM and has to be tested apart, as its bit 2 alone would give the 8 KB
        // mode. $05 gives that mode with bank 1.
        if (value == 0x0C) {
            m = CMODE_RAM;
        }
        mode_store(static_cast<uint8_t>(m | (value & 3) << CMODE_BANK_SHIFT));
        break;
    }
    case CARTRIDGE_REX_EP256:
        rex_ep256_store(addr, value);
        break;
    case CARTRIDGE_EASYFLASH:
        easyflash_io2_store(addr, value);
        break;
    case CARTRIDGE_ACTION_REPLAY:
        if (ar_active && cart_memory.export_ram) {
            cart_state.export_ram[0x1F00 + (addr & 0xFF)] = value;
        }
        break;
    case CARTRIDGE_ATOMIC_POWER:
        if (cart_memory.export_ram) {
            cart_state.export_ram[0x1F00 + (addr & 0xFF)] = value;
        }
        break;
    case CARTRIDGE_RETRO_REPLAY:
        rr_io2_store(addr, value);
        break;
    case CARTRIDGE_FINAL_III:
        fc3_io2_store(addr, value);
        break;
    case CARTRIDGE_FINAL_I:
        mode_store(CMODE_16KGAME);
        break;
    case CARTRIDGE_KCS_POWER:
        // While frozen in Ultimax a store must not change the mapping; it just reaches the RAM,
        // which is written in either case.
        if (!ultimax_now()) {
            mode_store(CMODE_16KGAME);
        }
        cart_state.export_ram[0x1F00 + (addr & 0xFF)] = value;
        break;
    case CARTRIDGE_SUPER_SNAPSHOT:
        ss4_io2_store(addr, value);
        break;
    case CARTRIDGE_MAGIC_FORMEL: {
        // The address carries the command and the value is ignored: $DF03 selects ROMH bank 3,
        // $DF11 hides the ROM, and $DF85 selects RAM page 5.
        const int low = addr & 0xFF;
        if (low <= 7) {
            cart_set_romh_bank(low & 7);
        } else if (low == 0x11) {
            mode_store(CMODE_RAM);
        } else if (low >= 0x80) {
            magicformel_page = low & 0x1F;
        }
        break;
    }
    default:
        break;
    }
}
