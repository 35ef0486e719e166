/*
 * fsdrive.h - the emulated-device layer: turns bus commands (OPEN with a
 * file name, CLOSE, secondary addresses, data bytes) into calls of the
 * operations a unit registered in the device table.
 */
#pragma once

#include <cstdint>

#include "storage/serial.h"

void fsdrive_open(unsigned int device, uint8_t secondary);
void fsdrive_close(unsigned int device, uint8_t secondary, serial_status_t status);
void fsdrive_listen_talk(unsigned int device, uint8_t secondary, serial_status_t status);
void fsdrive_unlisten(unsigned int device, uint8_t secondary, serial_status_t status);
void fsdrive_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_t status);
uint8_t fsdrive_read(unsigned int device, uint8_t secondary, serial_status_t status);
void fsdrive_reset(void);
void fsdrive_init(void);
