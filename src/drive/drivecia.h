/*
 * drivecia.h - what the drives' CIAs (the 1571's and the 1581's) share:
 * their set-up on the drive CPU's clock, alarms and interrupt lines.
 */
#pragma once

#include <cstdint>

typedef struct drive_context_s drive_context_t;
struct cia_context_t;
struct cia_hooks_t;

// A CIA named "<prefix><drive number>" on the drive's clock, IRQ line.
cia_context_t *drivecia_new(drive_context_t *drv, const char *prefix, const cia_hooks_t *hooks);
// Once for the program's life: the chip's alarms and interrupt source.
void drivecia_init(drive_context_t *drv, cia_context_t *cia);

// The chip's interrupt hooks: its IRQ into the drive CPU.
void drivecia_set_int(cia_context_t *cia, int kind, uint32_t clk);
void drivecia_restore_int(cia_context_t *cia, int kind);
