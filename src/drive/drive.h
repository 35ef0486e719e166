/*
 * drive.h - true drive emulation of units 8 to 11: contexts, settings,
 * per-frame catch-up and snapshots.
 */
#pragma once

#include <cstdint>

struct snapshot_s;
struct monitor_interface_s;
struct disk_image_s;

#define DRIVE_NUM 4

struct drive_context_s;
typedef struct drive_context_s drive_context_t;

// The four drive contexts (units 8 to 11), created by drive_contexts_allocate.
extern drive_context_t *drive_context[DRIVE_NUM];

void drive_contexts_allocate(void);
int drive_resources_init(void);
void drive_resources_shutdown(void);
int drive_cmdline_options_init(void);
// Default model of unit 8 (the machine passes 1541).
int drive_type_resources_init(int default_type);
int drive_init(void);
void drive_shutdown(void);
void drive_reset_all(void);
void drive_setup_alarms_all(void);
void drive_frame_end(void);
void drive_gcr_flush_all(void);
// A disk image for the true drive of a unit 8-11: 0 taken, -1 not.
int drive_image_attach(struct disk_image_s *image, unsigned int unit);
int drive_image_detach(struct disk_image_s *image, unsigned int unit);
void drive_set_sync_factor(unsigned int sync_factor);
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms);
int drive_snapshot_read_module(struct snapshot_s *s);

// After a load the virtual drive made in the true drive's place: the disk
// ID, track and sector where the 1541 family's DOS keeps them ($12/$13,
// $16/$17, $18, $19, $22), and the sector's 256 bytes at $0400 with the
// head on its track.
void drive_store_disk_id(const uint8_t id[2], unsigned int track, unsigned int sector, drive_context_t *drv);
void drive_load_sector_into_ram(unsigned int track, unsigned int sector, const uint8_t *buffer, drive_context_t *drv);

// The busses drives can sit on now (DRIVE_BUS_* of drivemodel.h): the
// serial bus, and the IEEE-488 bus while its interface is in the port.
unsigned int drive_available_busses(void);
// 1 once the drive core has started (ROMs loaded).
int drive_core_initialised(void);
// 1 once ROM images are loaded as soon as their names are set.
int drive_core_rom_loading_enabled(void);
// 1 while a true drive runs for the unit (8-11).
int drive_unit_running(unsigned int unit);
// The drive's memory map again (a RAM expansion changed).
void drive_rebuild_memory_map(drive_context_t *drv);

void drivecpu_clock_overflow_all(uint32_t amount);
void drivecpu_run_all(uint32_t main_clk);
void drivecpu_jam(drive_context_t *drv);
struct monitor_interface_s *drivecpu_monitor_interface(unsigned int dnr);

// The computer's side of the IEC bus and of the fast serial line.
void c64_iec_init(void);
void c64_fastserial_init(void);

// Drive expansions (parallel cable, ProfDOS).
int c64exp_resources_init(void);
void c64exp_resources_shutdown(void);
int c64exp_cmdline_options_init(void);
void c64exp_init(drive_context_t *drv);
void c64exp_reset(drive_context_t *drv);
void c64exp_mem_init(drive_context_t *drv, unsigned int type);
