/*
 * iecdrive.h - the IEC drive family (1541, 1541-II, 1570, 1571, 1581) and
 * the second VIA of the 1541-type drives.
 */
#pragma once

#include <cstdint>

#include "drive/drive.h"
#include "storage/diskimage.h"

struct snapshot_s;

int iecdrive_resources_init(void);
void iecdrive_resources_shutdown(void);
int iecdrive_cmdline_options_init(void);
void iecdrive_init(drive_context_t *drv);
void iecdrive_shutdown(drive_context_t *drv);
void iecdrive_reset(drive_context_t *drv);
void iecdrive_mem_init(drive_context_t *drv, unsigned int type);
void iecdrive_setup_context(drive_context_t *drv);
void iecdrive_idle_method_reapply(unsigned int dnr);
void iecdrive_frame_end(void);
void iecdrive_rom_load_all(void);
void iecdrive_rom_copy_to_drive(unsigned int dnr);
int iecdrive_rom_read(unsigned int type, uint16_t addr, uint8_t *data);
int iecdrive_rom_check_loaded(unsigned int type);
void iecdrive_rom_checksum(unsigned int dnr);
int iecdrive_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int iecdrive_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
int iecdrive_image_attach(disk_image_t *image, unsigned int unit);
int iecdrive_image_detach(disk_image_t *image, unsigned int unit);
void iecdrive_bus_release(drive_context_t *drv);
// The drive's memory map again after a RAM expansion change.
void iecdrive_mem_refresh(unsigned int dnr);
// Head side of a 1570/1571 (0 or 1), keeping the head's track.
void iecdrive_set_side(struct drive_s *drive, int side);

void via2d_init(drive_context_t *drv);
void via2d_shutdown(drive_context_t *drv);
void via2d_reset(drive_context_t *drv);
// The model has the 1541's VIA2: the motor bit and the byte-ready line on
// the CPU's SO pin are its.
bool via2d_in_model(int model);
void via2d_setup_context(drive_context_t *drv);
int via2d_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int via2d_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
