/*
 * cia1571.h - the CIA of the 1570 and 1571 at $4000-$7FFF of their drive
 * CPU: the fast serial bus (its shift register) and the parallel cable.
 */
#pragma once

#include <cstdint>

typedef struct drive_context_s drive_context_t;

void cia1571d_setup_context(drive_context_t *drv);
void cia1571d_init(drive_context_t *drv);
uint8_t cia1571d_read(drive_context_t *drv, uint16_t addr);
uint8_t cia1571d_peek(drive_context_t *drv, uint16_t addr);
void cia1571d_store(drive_context_t *drv, uint16_t addr, uint8_t value);

// The computer's side of the fast serial line: a byte the drive's shift
// register sent, and the direction the drive set on VIA1 PA1 (1 out). The
// C64 has no fast serial line; these do nothing on it.
void c64_fastserial_send_byte(uint8_t byte, unsigned int dnr);
void c64_fastserial_set_direction(int output, unsigned int dnr);
