/*
 * via1541.h - VIA1 (serial bus) and VIA2 (disk mechanics) of the 1541
 * family, as seen by the drive's memory map and the drive core.
 */
#pragma once

#include <cstdint>

#include "drive/drivetypes.h"

struct snapshot_s;
typedef struct drive_context_s drive_context_t;

void via1d1541_setup_context(drive_context_t *drv);
void via1d1541_init(drive_context_t *drv);
uint8_t via1d1541_read(drive_context_t *drv, uint16_t addr);
void via1d1541_store(drive_context_t *drv, uint16_t addr, uint8_t value);

uint8_t via2d_read(drive_context_t *drv, uint16_t addr);
// The monitor's look at the VIAs' registers, without side effects.
uint8_t via1d1541_peek(drive_context_t *drv, uint16_t addr);
uint8_t via2d_peek(drive_context_t *drv, uint16_t addr);
void via2d_store(drive_context_t *drv, uint16_t addr, uint8_t value);
