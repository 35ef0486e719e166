/*
 * expansions.h - the RAM and I/O expansions of the expansion port as the
 * machine, the memory map and the I/O dispatch see them: settings,
 * life cycle, enabled flags and the handlers the page tables install.
 */
#pragma once

#include <cstdint>

struct snapshot_s;

// Enabled flags (the settings "REU", "GEORAM", "RAMCART", "Isepic",
// "DQBB", "MMC64", "PLUS60K", "PLUS256K", "C64_256K").
extern int reu_enabled;
extern int georam_enabled;
extern int ramcart_enabled;
extern int isepic_enabled;
extern int dqbb_enabled;
extern int mmc64_enabled;
extern int plus60k_enabled;
extern int plus60k_base;         // "PLUS60Kbase": $D100 or $D040
extern int plus256k_enabled;
extern int c64_256k_enabled;
extern int c64_256k_start;       // "C64_256Kbase", factory $DF80
extern int mmc64_clockport;      // $DE02 or $DF22

int reu_register_resources(void);
int georam_register_resources(void);
int ramcart_register_resources(void);
int isepic_register_resources(void);
int dqbb_register_resources(void);
int plus60k_register_resources(void);
int plus256k_register_resources(void);
int c64_256k_register_resources(void);
int mmc64_register_resources(void);
int easyflash_register_resources(void);

int reu_register_options(void);
int georam_register_options(void);
int ramcart_register_options(void);
int isepic_register_options(void);
int dqbb_register_options(void);
int plus60k_register_options(void);
int plus256k_register_options(void);
int c64_256k_register_options(void);
int mmc64_register_options(void);
int easyflash_register_options(void);

void reu_init(void);
void georam_init(void);
void ramcart_init(void);
void plus60k_init(void);
void plus256k_init(void);
void c64_256k_init(void);
void mmc64_init(void);

void reu_reset(void);
void georam_reset(void);
void ramcart_reset(void);
void plus60k_reset(void);
void plus256k_reset(void);
void c64_256k_reset(void);
void mmc64_reset(void);
void dqbb_reset(void);

void reu_shutdown(void);
void georam_shutdown(void);
void ramcart_shutdown(void);
void dqbb_shutdown(void);
void plus60k_shutdown(void);
void plus256k_shutdown(void);
void c64_256k_shutdown(void);
void mmc64_shutdown(void);

void reu_free_resources(void);
void georam_free_resources(void);
void ramcart_free_resources(void);
void plus60k_free_resources(void);
void plus256k_free_resources(void);
void c64_256k_free_resources(void);
void mmc64_free_resources(void);
void dqbb_free_resources(void);

// REU ("REU1764" snapshot module).
uint8_t reu_io2_read(uint16_t addr);
// The read of the monitor: the status is shown, not acknowledged.
uint8_t reu_io2_peek(uint16_t addr);
void reu_io2_store(uint16_t addr, uint8_t value);
// Register value by addr & $1F (monitor view, snapshot) and a register
// write that starts no transfer (snapshot restore).
uint8_t reu_read_without_sideeffects(uint16_t addr);
void reu_store_register(uint16_t reg, uint8_t value);
// trigger -1: a CPU store to $FF00; 0: arm for it; positive: start now.
void reu_dma(int trigger);
int reu_write_snapshot_module(struct snapshot_s *s);
// 0 also when the snapshot has no unit (it is then switched off); -1 for a
// module refused, which leaves the unit as it was.
int reu_read_snapshot_module(struct snapshot_s *s);

// GEORAM ("GEORAM" snapshot module).
uint8_t georam_io1_read(uint16_t addr);
void georam_io1_store(uint16_t addr, uint8_t value);
void georam_io2_store(uint16_t addr, uint8_t value);
int georam_write_snapshot_module(struct snapshot_s *s);
int georam_read_snapshot_module(struct snapshot_s *s);

// RAMCART ("RAMCART" snapshot module).
void ramcart_init_config(void);
int ramcart_write_snapshot_module(struct snapshot_s *s);
int ramcart_read_snapshot_module(struct snapshot_s *s);
uint8_t ramcart_roml_read(uint16_t addr);
void ramcart_roml_store(uint16_t addr, uint8_t value);
uint8_t ramcart_io1_read(uint16_t addr);
void ramcart_io1_store(uint16_t addr, uint8_t value);
uint8_t ramcart_io2_read(uint16_t addr);
void ramcart_io2_store(uint16_t addr, uint8_t value);

// ISEPIC: "IsepicSwitch" on while its freeze switch is pressed.
extern int isepic_switch;
void isepic_freeze(void);                           // its Ultimax configuration
uint8_t isepic_romh_read(uint16_t addr);
void isepic_romh_store(uint16_t addr, uint8_t value);
uint8_t isepic_page_read(uint16_t addr);            // open Ultimax areas
void isepic_page_store(uint16_t addr, uint8_t value);
uint8_t isepic_io1_read(uint16_t addr);
void isepic_io1_store(uint16_t addr, uint8_t value);
uint8_t isepic_io2_read(uint16_t addr);
void isepic_io2_store(uint16_t addr, uint8_t value);
int isepic_write_snapshot_module(struct snapshot_s *s);   // "ISEPIC"
int isepic_read_snapshot_module(struct snapshot_s *s);

// DQBB ("DQBB" snapshot module).
void dqbb_init_config(void);
int dqbb_write_snapshot_module(struct snapshot_s *s);
int dqbb_read_snapshot_module(struct snapshot_s *s);
void dqbb_io1_store(uint16_t addr, uint8_t value);
uint8_t dqbb_roml_read(uint16_t addr);
void dqbb_roml_store(uint16_t addr, uint8_t value);
uint8_t dqbb_romh_read(uint16_t addr);
void dqbb_romh_store(uint16_t addr, uint8_t value);

// MMC64.
void mmc64_init_config(void);
uint8_t mmc64_roml_read(uint16_t addr);
void mmc64_roml_store(uint16_t addr, uint8_t value);
uint8_t mmc64_spi_read(uint16_t addr);
// The byte the next read of a register gives, without taking it.
uint8_t mmc64_spi_peek(uint16_t addr);
void mmc64_spi_store(uint16_t addr, uint8_t value);
void mmc64_clockport_enable_store(uint8_t value);
// The clock port's enable bit (1 after reset): a device plugged into the
// port at mmc64_clockport answers only while it is set.
int mmc64_clockport_enabled(void);

// The modules "PLUS60K", "PLUS256K" and "C64_256K" of the unit that is on.
int cpulines_write_snapshot_module(struct snapshot_s *s);
// Switches the units as the snapshot has them (without a reset), before
// the computer's memory is restored: the memory map is rebuilt when the
// unit on changes. -1 for a refused module, which leaves the units as they were.
int cpulines_read_snapshot_module(struct snapshot_s *s);

// PLUS60K: a second 60 KB bank over $1000-$FFFF.
void plus60k_vicii_ram_store(uint16_t addr, uint8_t value);
void plus60k_vicii_ram_store_page_39(uint16_t addr, uint8_t value);
void plus60k_vicii_ram_store_page_3f(uint16_t addr, uint8_t value);
void plus60k_ram_store_page_ff(uint16_t addr, uint8_t value);
uint8_t plus60k_ram_read(uint16_t addr);
void plus60k_ram_store(uint16_t addr, uint8_t value);
uint8_t plus60k_register_read(uint16_t addr);
void plus60k_register_store(uint16_t addr, uint8_t value);
uint8_t plus60k_mirror_read(uint16_t addr);
void plus60k_mirror_store(uint16_t addr, uint8_t value);
uint8_t plus60k_d000_read(uint16_t addr);
void plus60k_d000_store(uint16_t addr, uint8_t value);

// PLUS256K.
uint8_t plus256k_low_ram_read(uint16_t addr);
void plus256k_low_ram_store(uint16_t addr, uint8_t value);
uint8_t plus256k_ram_read(uint16_t addr);
void plus256k_ram_store(uint16_t addr, uint8_t value);
uint8_t plus256k_register_read(uint16_t addr);
void plus256k_register_store(uint16_t addr, uint8_t value);
uint8_t plus256k_mirror_read(uint16_t addr);
void plus256k_mirror_store(uint16_t addr, uint8_t value);

// 256K: four 16 KB quarters and four registers.
uint8_t c64_256k_seg0_read(uint16_t addr);
uint8_t c64_256k_seg1_read(uint16_t addr);
uint8_t c64_256k_seg2_read(uint16_t addr);
uint8_t c64_256k_seg3_read(uint16_t addr);
void c64_256k_seg0_store(uint16_t addr, uint8_t value);
void c64_256k_seg1_store(uint16_t addr, uint8_t value);
void c64_256k_seg2_store(uint16_t addr, uint8_t value);
void c64_256k_seg3_store(uint16_t addr, uint8_t value);
uint8_t c64_256k_io_read(uint16_t reg);
void c64_256k_io_store(uint16_t reg, uint8_t value);
void c64_256k_cia_set_vbank(int bank);
// The block the video chip fetches from now.
int c64_256k_video_block(void);
