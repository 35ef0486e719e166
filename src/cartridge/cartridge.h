/*
 * cartridge.h - the cartridge framework as the memory map, the I/O
 * dispatch, the video chip and the machine see it: the ROML/ROMH and
 * Ultimax hooks the page tables install, the attached cartridge's state,
 * and the board flags the I/O register list reads.
 */
#pragma once

#include <cstdint>

// Cartridge type numbers: positive ones are the hardware types of the CRT
// format, negative ones this system's own for raw images and resolved
// generic files.
enum {
    CARTRIDGE_ACTION_REPLAY3 = -29,
    CARTRIDGE_IEEE488 = -11,
    CARTRIDGE_IDE64 = -7,
    CARTRIDGE_ULTIMAX = -6,
    CARTRIDGE_RETRO_REPLAY = -5,
    CARTRIDGE_SUPER_SNAPSHOT = -4,
    CARTRIDGE_GENERIC_8KB = -3,
    CARTRIDGE_GENERIC_16KB = -2,
    CARTRIDGE_NONE = -1,
    CARTRIDGE_CRT = 0,
    CARTRIDGE_ACTION_REPLAY = 1,
    CARTRIDGE_KCS_POWER = 2,
    CARTRIDGE_FINAL_III = 3,
    CARTRIDGE_SIMONS_BASIC = 4,
    CARTRIDGE_OCEAN = 5,
    CARTRIDGE_EXPERT = 6,
    CARTRIDGE_FUNPLAY = 7,
    CARTRIDGE_SUPER_GAMES = 8,
    CARTRIDGE_ATOMIC_POWER = 9,
    CARTRIDGE_EPYX_FASTLOAD = 10,
    CARTRIDGE_WESTERMANN = 11,
    CARTRIDGE_REX = 12,
    CARTRIDGE_FINAL_I = 13,
    CARTRIDGE_MAGIC_FORMEL = 14,
    CARTRIDGE_GS = 15,
    CARTRIDGE_WARPSPEED = 16,
    CARTRIDGE_DINAMIC = 17,
    CARTRIDGE_ZAXXON = 18,
    CARTRIDGE_MAGIC_DESK = 19,
    CARTRIDGE_SUPER_SNAPSHOT_V5 = 20,
    CARTRIDGE_COMAL80 = 21,
    CARTRIDGE_STRUCTURED_BASIC = 22,
    CARTRIDGE_ROSS = 23,
    CARTRIDGE_DELA_EP64 = 24,
    CARTRIDGE_DELA_EP7x8 = 25,
    CARTRIDGE_DELA_EP256 = 26,
    CARTRIDGE_REX_EP256 = 27,
    CARTRIDGE_MIKRO_ASSEMBLER = 28,
    CARTRIDGE_ACTION_REPLAY4 = 30,
    CARTRIDGE_STARDOS = 31,
    CARTRIDGE_EASYFLASH = 32,
};

#define CART_ROM_BANK_SIZE 0x2000
#define CART_EXPORT_RAM_SIZE 0x8000

// The attached cartridge as the memory map reads it.
typedef struct cart_state_s {
    int type;               // CARTRIDGE_NONE when nothing is attached
    uint8_t *roml_banks;    // ROML image, at least one 8 KB bank
    uint8_t *romh_banks;    // ROMH image, at least one 8 KB bank
    uint8_t *export_ram;    // 32 KB, $FF at power-up
} cart_state_t;
extern cart_state_t cart_state;

// What the VIC-II reads of the cartridge's memory.
typedef struct cart_memory_s {
    int ultimax_phi1;       // non-zero: the chip's first phase sees Ultimax mode
    int ultimax_phi2;       // the same for the second phase
    int romh_bank;          // current ROMH bank
    uint8_t *romh_banks;    // bank k at k * $2000
} cart_memory_t;
extern cart_memory_t cart_memory;

// Page handlers installed by the table build.
uint8_t cart_roml_read(uint16_t addr);
void cart_roml_store(uint16_t addr, uint8_t value);
void cart_roml_area_store(uint16_t addr, uint8_t value);   // below a mapped ROML window
uint8_t cart_romh_read(uint16_t addr);
void cart_romh_store(uint16_t addr, uint8_t value);        // Ultimax $E000-$FFFF
void cart_romh_area_store(uint16_t addr, uint8_t value);   // below ROMH at $A000
uint8_t cart_ultimax_1000_7fff_read(uint16_t addr);
void cart_ultimax_1000_7fff_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_a000_bfff_read(uint16_t addr);
void cart_ultimax_a000_bfff_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_c000_cfff_read(uint16_t addr);
void cart_ultimax_c000_cfff_store(uint16_t addr, uint8_t value);
uint8_t cart_ultimax_d000_dfff_read(uint16_t addr);
void cart_ultimax_d000_dfff_store(uint16_t addr, uint8_t value);

// I/O-1 and I/O-2 of the attached cartridge.
uint8_t cart_io1_read(uint16_t addr);
void cart_io1_store(uint16_t addr, uint8_t value);
uint8_t cart_io2_read(uint16_t addr);
void cart_io2_store(uint16_t addr, uint8_t value);

// Sets the cartridge's initial EXROM/GAME mode; run at every table build.
void cart_init_config(void);
void cart_detach(void);
void cart_reset(void);
void cart_init(void);
int cart_register_resources(void);
int cart_register_options(void);
void cart_free_resources(void);

// Board state the I/O register list reads.
int actionreplay_is_active(void);
int actionreplay3_is_active(void);
int actionreplay4_is_active(void);
uint8_t ide64_get_kill_register(void);
extern int rr_active;          // Retro Replay not switched off
extern int rr_regs_in_io1;     // 1: registers at $DE02-$DEFF, 0: at $DF00-$DFFF
