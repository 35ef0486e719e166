/*
 * realdevice.h - real drives on a real IEC bus through the host's
 * real-drive library, loaded at run time.
 */
#pragma once

#include <cstdint>

#include "storage/serial.h"

// 0, or -1 when the library cannot be loaded.
int realdevice_init(void);
int realdevice_enable(void);
void realdevice_disable(void);
// 1 while the driver is open.
int realdevice_is_enabled(void);
void realdevice_open(unsigned int device, uint8_t secondary);
void realdevice_close(unsigned int device, uint8_t secondary);
void realdevice_listen(unsigned int device, uint8_t secondary);
void realdevice_talk(unsigned int device, uint8_t secondary);
void realdevice_unlisten(serial_status_t status);
void realdevice_untalk(serial_status_t status);
// Status 0 when the byte went out, else 0x83.
void realdevice_write(uint8_t data, serial_status_t status);
// The byte read (0 when none moved); status 0x40 with EOI, 0x02 when no byte came.
uint8_t realdevice_read(serial_status_t status);
void realdevice_reset(void);
