/*
 * c64glue.h - the computer's implementation of the machine hooks through
 * which the storage layer, the drive emulation, the printers and the video
 * layer reach the machine-specific side. Each hook only forwards.
 */
#pragma once

#include <cstdint>

#include "drive/drive.h"
#include "storage/diskimage.h"

struct video_canvas_s;

// Bus operations for the storage layer and the drive settings.
int c64_bus_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buffer);
unsigned int c64_bus_device_type(unsigned int unit);
void c64_bus_set_truedrive(int on);
void c64_bus_set_drive_type(unsigned int unit, unsigned int type);
void c64_bus_set_virtual_devices(int on);
void c64_bus_set_eof_callback(void (*func)(void));
void c64_bus_set_attention_callback(void (*func)(void));
void c64_bus_init(void);

// Datasette: read pulses on CIA1's FLAG input, the sense line on the port.
void c64_datasette_flag_pulse(int a, int b);
void c64_datasette_set_sense(int sense);

// Drive families: the IEC drives, the 1541's second VIA, the drive
// expansions and the IEEE-488 drives, in this order.
int c64_drive_resources_init(void);
void c64_drive_resources_shutdown(void);
int c64_drive_cmdline_options_init(void);
void c64_drive_init(drive_context_t *drv);
void c64_drive_shutdown(drive_context_t *drv);
void c64_drive_reset(drive_context_t *drv);
void c64_drive_mem_init(drive_context_t *drv, unsigned int model);
void c64_drive_setup_context(drive_context_t *drv);
void c64_drive_idling_method(unsigned int dnr);
void c64_drive_vsync_hook(void);
void c64_drive_rom_load(void);
void c64_drive_rom_setup_image(unsigned int dnr);
int c64_drive_rom_read(unsigned int model, uint16_t addr, uint8_t *data);
int c64_drive_rom_check_loaded(unsigned int model);
void c64_drive_rom_do_checksum(unsigned int dnr);
int c64_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int c64_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
int c64_drive_image_attach(disk_image_t *image, unsigned int unit);
int c64_drive_image_detach(disk_image_t *image, unsigned int unit);
void c64_drive_port_default(drive_context_t *drv);
void c64_drive_flush(void);
void c64_drive_init_stub(void);

// Printers.
int c64_printer_resources_init(void);
int c64_printer_cmdline_options_init(void);
void c64_printer_init(void);
void c64_printer_shutdown(void);
void c64_printer_setup_context(void);
void c64_printer_userport_busy(unsigned int strobe);

// Video.
void c64_video_init(void);
int c64_video_resources_init(void);
struct video_canvas_s *c64_get_canvas(int window);
