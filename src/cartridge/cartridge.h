/*
 * cartridge.h - the cartridge of the expansion port: type numbers, the
 * settings and options, attach and detach of CRT files and raw images,
 * the freeze button, and the cartridge memory behind ROML, ROMH, the
 * Ultimax areas and I/O-1/I/O-2 as the memory map, the I/O dispatch, the
 * video chip and the machine see them.
 *
 * There is no table of boards: every per-board hook is a switch on the
 * active type (cartmem.cpp).
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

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
#define CART_ROM_BANKS 64
#define CART_ROM_SIZE (CART_ROM_BANK_SIZE * CART_ROM_BANKS)   // 512 KB each for ROML and ROMH
#define CART_EXPORT_RAM_SIZE 0x8000
#define CART_LOAD_BUFFER_SIZE 0x100000                        // 1 MB

// Mode byte of cart_config_changed: bits 0-1 the lines (0 8 KB, 1 16 KB,
// 2 off, 3 Ultimax), bit 2 (phi1 byte) the VIC-II does not see Ultimax,
// bits 3-4 the bank of ROML and ROMH, bit 5 export RAM, bit 6 acknowledge
// the cartridge NMI.
enum {
    CMODE_8KGAME = 0,
    CMODE_16KGAME = 1,
    CMODE_RAM = 2,
    CMODE_ULTIMAX = 3,
    CMODE_PHI2_RAM = 4,
    CMODE_BANK_SHIFT = 3,
    CMODE_EXPORT_RAM = 0x20,
    CMODE_RELEASE_FREEZE = 0x40,
    CMODE_DETACHED = CMODE_RAM | CMODE_PHI2_RAM,   // 6
};

// The attached cartridge as the memory map reads it: the active board
// type and the start of its ROML and ROMH bank memories and export RAM.
typedef struct cart_state_s {
    int type;               // CARTRIDGE_NONE when no board is active
    uint8_t *roml_banks;    // bank n of 8 KB at n * $2000 (64 banks)
    uint8_t *romh_banks;    // the same for ROMH
    uint8_t *export_ram;    // 32 KB, $FF at power-up
} cart_state_t;
extern cart_state_t cart_state;

// Banks, views and export RAM of the cartridge memory (the VIC-II reads
// the first four fields).
typedef struct cart_memory_s {
    int ultimax_phi1;       // non-zero: the chip's first phase sees Ultimax mode
    int ultimax_phi2;       // the same for the second phase
    int romh_bank;          // current ROMH bank
    uint8_t *romh_banks;    // bank k at k * $2000
    int roml_bank;          // current ROML bank
    int export_ram;         // non-zero: ROML reads and stores use export RAM
} cart_memory_t;
extern cart_memory_t cart_memory;

// ---- framework ----------------------------------------------------------

int cart_register_resources(void);
int cart_register_options(void);
void cart_free_resources(void);
// Creates the "Cartridge" alarm and NMI source; once, at machine start.
void cart_init(void);
// 0 attached (or nothing to do: type -1, or an empty name but for type 6),
// -1 failed with no cartridge attached.
int cart_attach(int type, const char *filename);
void cart_detach(void);
void cart_freeze(void);
void cart_trigger_nmi(void);
void cart_ack_nmi(void);
// Machine reset: boards that switched themselves off come back.
void cart_reset(void);

// Setters of "CartridgeType", "CartridgeFile", "CartridgeMode",
// "CartridgeReset".
int cart_set_type(int value, void *param);
int cart_set_file(const char *value, void *param);
int cart_set_mode(int value, void *param);
int cart_set_reset(int value, void *param);
int cart_option_attach(const char *arg, void *param);

// The type given to the last successful attach (0 for a CRT), -1 none;
// and that type with a CRT resolved to the file's hardware (or generic)
// type.
int cart_attached_type(void);
int cart_resolved_type(void);
// The attached file's name, or NULL.
const char *cart_attached_name(void);

// Raw image into buffer: at most size bytes after a two-byte load address
// (skipped when the file's length has bit 1 set and skip_address is set);
// a shorter file is refused, or repeated until size bytes are filled when
// repeat is set. 0 or -1.
int cart_load_raw_image(const char *filename, uint8_t *buffer, int size, int skip_address, int repeat);

// ---- CRT files ------------------------------------------------------------

// Reads a CRT file into buffer (CART_LOAD_BUFFER_SIZE bytes, zero-filled
// by the caller) and claims the board's lines; *hardware_type := the
// file's type, generic files resolved to -2, -3 or -6. Detaches the
// current cartridge once the header is read. 0 or -1.
int crt_attach(const char *filename, uint8_t *buffer, int *hardware_type);

// One CHIP packet of a CRT file being written.
typedef struct crt_chip_s {
    unsigned int bank;
    unsigned int load;       // $8000, $A000, ...
    const uint8_t *data;
    unsigned int size;
} crt_chip_t;

#define CRT_NAME_SIZE 32

// Writes a CRT file (header of the given type, EXROM and GAME bytes and
// 32-byte name field, then the packets as flash chips) to a temporary file
// beside filename, renamed over it only when every write and the close
// succeeded: 0, or -1 with filename left as it was.
int crt_write(const char *filename, int type, int exrom, int game, const uint8_t *name, const crt_chip_t *chips,
              int count);
// The Expert's 8 KB RAM as a CRT file; -1 unless the Expert is attached.
int expert_write_crt(const char *filename);
// EasyFlash's flash as a CRT file under the name it was loaded from, banks
// all $FF left out, ROML banks before ROMH banks; -1 without a name.
int easyflash_write_crt(void);

// ---- memory glue ------------------------------------------------------------

// The only normal way a board changes lines, banks and export RAM; wflag 1
// when the change comes from a CPU store.
void cart_config_changed(uint8_t mode_phi1, uint8_t mode_phi2, int wflag);
void cart_set_roml_bank(int bank);
void cart_set_romh_bank(int bank);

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

// I/O-1 and I/O-2 of the active board (called while one is active).
uint8_t cart_io1_read(uint16_t addr);
// The monitor's look at the pages: the answer of a read, no switch made.
uint8_t cart_io1_peek(uint16_t addr);
void cart_io1_store(uint16_t addr, uint8_t value);
uint8_t cart_io2_read(uint16_t addr);
uint8_t cart_io2_peek(uint16_t addr);
void cart_io2_store(uint16_t addr, uint8_t value);

// Line claims of the generic cartridges; the Ultimax one uses ROML only
// when its file had a $8000 chip.
struct c64io_line_resource_s;
extern const struct c64io_line_resource_s cart_generic_8kb_lines;
extern const struct c64io_line_resource_s cart_generic_16kb_lines;
extern struct c64io_line_resource_s cart_ultimax_lines;

// Per-type switches: memory-map rebuild, attach, detach, freeze alarm.
void cart_init_config(void);
void cart_setup_from_buffer(int type, const uint8_t *buffer);
void cart_detach_by_type(int type);
void cart_freeze_by_type(int type);
// Clears the ROML and ROMH bank memories (before a new cartridge loads).
void cart_memory_clear(void);
// Machine resets requested by the glue: only once the machine runs.
void cart_request_reset(void);

// Board state the I/O register list reads.
int actionreplay_is_active(void);
int actionreplay3_is_active(void);
int actionreplay4_is_active(void);
uint8_t ide64_get_kill_register(void);
// Where the IDE64's clock takes the time from (NULL: the host's clock).
void ide64_set_clock_source(time_t (*now)(void));
extern int rr_active;          // Retro Replay not switched off
extern int rr_regs_in_io1;     // 1: registers at $DE02-$DEFF, 0: at $DF00-$DFFF
