/*
 * iecbus.h - the IEC serial bus lines of the computer and the drives.
 */
#pragma once

#include <cstdint>

typedef struct iecbus_s {
    uint8_t drv_bus[16];     // lines driven by each unit
    uint8_t drv_data[16];
    uint8_t drv_port;
    uint8_t cpu_bus;         // lines driven by the computer
    uint8_t cpu_port;        // the computer's view, CLK at bit 6, DATA at bit 7
    int iec_fast_1541;
} iecbus_t;

enum { IECBUS_STATUS_TRUEDRIVE = 0, IECBUS_STATUS_DRIVETYPE = 1, IECBUS_STATUS_VIRTUALDEVICES = 3 };

extern iecbus_t iecbus;

void iecbus_init(void);
// Computer-side read at clock: CLK in at bit 6, DATA in at bit 7.
uint8_t iecbus_callback_read(uint32_t clock);
// Computer-side write of the inverted CIA2 port A output at clock.
void iecbus_callback_write(uint8_t data, uint32_t clock);
void iecbus_cpu_undump(uint8_t data);
void iecbus_status_set(unsigned int type, unsigned int unit, unsigned int enable);
