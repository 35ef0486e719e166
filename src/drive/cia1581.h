/*
 * cia1581.h - the 1581's CIA at $4000-$5FFF of its drive CPU.
 */
#pragma once

#include <cstdint>

typedef struct drive_context_s drive_context_t;

void cia1581d_setup_context(drive_context_t *drv);
void cia1581d_init(drive_context_t *drv);
uint8_t cia1581d_read(drive_context_t *drv, uint16_t addr);
uint8_t cia1581d_peek(drive_context_t *drv, uint16_t addr);
void cia1581d_store(drive_context_t *drv, uint16_t addr, uint8_t value);
