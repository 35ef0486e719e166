/*
 * ieeedrive.h - the IEEE-488 drive family (2031, 2040, 3040, 4040, 1001,
 * 8050, 8250).
 */
#pragma once

#include <cstdint>

#include "drive/drive.h"
#include "storage/diskimage.h"

struct snapshot_s;

// A drive's hold on the IEEE-488 lines: its data byte (0xFF releases all
// eight) and, for each handshake line, nonzero to pull it low.
typedef struct drive_ieee_bus_ops_s {
    void (*set_bus)(uint8_t byte);
    void (*set_eoi)(uint8_t flag);
    void (*set_dav)(uint8_t flag);
    void (*set_ndac)(uint8_t flag);
    void (*set_nrfd)(uint8_t flag);
} drive_ieee_bus_ops_t;

int ieeedrive_resources_init(void);
void ieeedrive_resources_shutdown(void);
int ieeedrive_cmdline_options_init(void);
void ieeedrive_init(drive_context_t *drv);
void ieeedrive_shutdown(drive_context_t *drv);
void ieeedrive_reset(drive_context_t *drv);
void ieeedrive_mem_init(drive_context_t *drv, unsigned int type);
void ieeedrive_setup_context(drive_context_t *drv);
void ieeedrive_rom_load_all(void);
void ieeedrive_rom_copy_to_drive(unsigned int dnr);
// A byte of the model's DOS ROM at a CPU address: 0, or -1 for a model
// without one or an address below its ROM.
int ieeedrive_rom_read(unsigned int type, uint16_t addr, uint8_t *data);
int ieeedrive_rom_check_loaded(unsigned int type);
// The CPU address where the model's DOS ROM starts (it runs to $FFFF), 0 for
// a model without one.
uint16_t ieeedrive_rom_start(int model);
void ieeedrive_rom_checksum(unsigned int dnr);
int ieeedrive_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int ieeedrive_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
int ieeedrive_image_attach(disk_image_t *image, unsigned int unit);
int ieeedrive_image_detach(disk_image_t *image, unsigned int unit);
// The bus's ATN changed (state nonzero: held low); for every running drive.
void ieeedrive_atn_signal(int state, drive_context_t *drv);
