/*
 * boards.h - the register logic of the ROM, freezer and RAM boards, called
 * from the per-type switches of the cartridge memory glue and from the
 * loaders. Internal to the cartridge library.
 */
#pragma once

#include <cstdint>

struct c64io_line_resource_s;

// The lines a board claims under its display name, or NULL for the boards
// that claim nothing.
const struct c64io_line_resource_s *cart_board_lines(int type);

// Board state lost at attach; then the board's configuration at the
// memory-map rebuild, at a machine reset and in its freeze.
void cart_board_setup(int type, const uint8_t *buffer);
void cart_board_init_config(int type);
void cart_board_reset(void);
void cart_board_freeze(int type);
// 0 while the board refuses the freeze button (Retro Replay's freeze lock).
int cart_board_freeze_allowed(int type);
void cart_board_detach(int type);

// I/O-1 and I/O-2 of the boards the glue does not handle inline; a board
// that answers a read sets the I/O source, one that does not gives the
// open bus.
uint8_t cart_board_io1_read(uint16_t addr);
// What a read would answer, with no bank, mode or chip state changed.
uint8_t cart_board_io1_peek(uint16_t addr);
void cart_board_io1_store(uint16_t addr, uint8_t value);
uint8_t cart_board_io2_read(uint16_t addr);
uint8_t cart_board_io2_peek(uint16_t addr);
void cart_board_io2_store(uint16_t addr, uint8_t value);

// Read by the ROML and ROMH paths of the glue: the 8 KB export RAM bank of
// the Retro Replay and Super Snapshot V5 in ROML, and the Atomic Power's
// RAM at $A000.
extern int cart_board_ram_bank;
extern int atomic_ram_at_a000;

// REX EP256 sockets as its loader finds them: socket 0-7, first bank after
// the board's own, number of 8 KB banks.
void rexep256_clear_sockets(void);
void rexep256_set_socket(int socket, int start, int banks);

// Expert: "CartridgeMode" (0 off, 1 program, 2 on).
void expert_set_mode(int mode);

// EasyFlash: two flash chips over the ROML and ROMH bank memories, its bank
// and mode registers in I/O-1 and 256 bytes of RAM in I/O-2.
void easyflash_setup(const uint8_t *buffer);
void easyflash_io1_store(uint16_t addr, uint8_t value);
uint8_t easyflash_io2_read(uint16_t addr);
void easyflash_io2_store(uint16_t addr, uint8_t value);
uint8_t easyflash_roml_read(uint16_t addr);
void easyflash_roml_store(uint16_t addr, uint8_t value);
uint8_t easyflash_romh_read(uint16_t addr);
void easyflash_romh_store(uint16_t addr, uint8_t value);
// The CRT file the flash came from and its 32-byte name field, for the
// write-back.
void easyflash_crt_loaded(const char *filename, const uint8_t *name);
// Writes the flash back when "EasyFlashWriteCRT" is set and the program
// changed it, then frees the board's state.
void easyflash_detach(void);

// IDE64: its settings and options (registered with the cartridge's), the
// raw ROM loader that also opens the disk image, and its registers.
int ide64_register_resources(void);
int ide64_register_options(void);
void ide64_free_resources(void);
int ide64_load(const char *filename, uint8_t *buffer);
void ide64_setup(const uint8_t *buffer);
void ide64_config_init(void);
void ide64_detach(void);
// The start-up is over: an IDE64 attached during it opens its image now,
// with every option and setting read.
void ide64_machine_ready(void);
uint8_t ide64_io1_read(uint16_t addr);
// The task-file reads load no latch, the clock shifts no bit.
uint8_t ide64_io1_peek(uint16_t addr);
void ide64_io1_store(uint16_t addr, uint8_t value);
