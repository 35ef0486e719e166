/*
 * iecbus.h - the IEC serial bus lines of the computer and the drives.
 */
#pragma once

#include <cstdint>

typedef struct drive_context_s drive_context_t;

// All bytes: 1 = released (high), 0 = pulled low.
typedef struct iecbus_s {
    uint8_t drv_bus[16];     // each unit's outputs: bit 7 DATA, bit 6 CLK
    uint8_t drv_data[16];    // each drive's port B outputs, inverted (bit 1 DATA, 3 CLK, 4 ATN ack)
    uint8_t drv_port;        // what the drives read: bit 0 DATA, bit 2 CLK, bit 7 ATN
    uint8_t cpu_bus;         // the computer's outputs: bit 4 ATN, bit 6 CLK, bit 7 DATA
    uint8_t cpu_port;        // the lines: the computer's outputs AND units 4-11
    int iec_fast_1541;
} iecbus_t;

enum {
    IECBUS_STATUS_TRUEDRIVE = 0,       // "DriveTrueEmulation"
    IECBUS_STATUS_DRIVETYPE = 1,       // a unit has a true drive on the IEC bus
    IECBUS_STATUS_IECDEVICE = 2,       // a unit has a line-level device
    IECBUS_STATUS_VIRTUALDEVICES = 3
};

extern iecbus_t iecbus;

void iecbus_init(void);
// Computer-side read at clock: CLK in at bit 6, DATA in at bit 7. The
// handler is chosen by who is on the bus.
extern uint8_t (*iecbus_read_handler)(uint32_t clock);
inline uint8_t iecbus_callback_read(uint32_t clock)
{
    return iecbus_read_handler(clock);
}
// Computer-side write of the inverted CIA2 port A output at clock.
void iecbus_callback_write(uint8_t data, uint32_t clock);
void iecbus_cpu_undump(uint8_t data);
void iecbus_status_set(unsigned int type, unsigned int unit, unsigned int enable);
// 1 while a running true drive answers for the unit on the bus.
int iecbus_unit_has_true_drive(unsigned int unit);

// The computer's CIA2 port A outputs (bit 3 ATN, 4 CLK, 5 DATA; 1 = released).
void c64_iec_cpu_write(uint8_t value);
// Recomputes the line levels from every party's outputs.
void c64_iec_update_ports(void);
// A drive's port B outputs, inverted (drive index 0-3).
void c64_iec_drive_write(uint8_t value, unsigned int dnr);
uint8_t c64_iec_drive_read(void);

// A drive chip's store to its bus port (port B outputs inverted, as for
// c64_iec_drive_write) at the drive's clock: one whose write cycle lies past
// the drive's stop clock reaches the lines when a catch-up passes it.
void iecbus_drive_store(const drive_context_t *drv, uint8_t value);
// Nonzero while a drive's store is kept back or the drives catch up to a
// computer's write.
extern unsigned int iecbus_kept;
uint8_t iecbus_drive_lines_kept(const drive_context_t *drv);
// The lines as the drive's chip reads them at the drive's clock (bit 0 DATA,
// bit 2 CLK, bit 7 ATN), the computer's write being caught up to included.
inline uint8_t iecbus_drive_lines(const drive_context_t *drv)
{
    return iecbus_kept != 0 ? iecbus_drive_lines_kept(drv) : iecbus.drv_port;
}
// Before a drive's bus chip (a 1541's VIA1, a 1581's CIA) is read or stored
// to: the computer's ATN edge reaches the chip from the drive cycle its
// store maps to, also inside the instruction a catch-up has to finish.
void iecbus_drive_atn_due(drive_context_t *drv);
inline void iecbus_drive_atn(drive_context_t *drv)
{
    if (iecbus_kept != 0) {
        iecbus_drive_atn_due(drv);
    }
}
// The unit's lines released and nothing kept back (a drive leaving the bus).
void iecbus_unit_release(unsigned int unit);
// The drive's clock was lowered by amount.
void iecbus_drive_clock_overflow(unsigned int dnr, uint32_t amount);
