/*
 * cia1581.cpp - the 1581's CIA, on the computer's CIA core: the serial
 * bus on port B (with the 1581's own ATN acknowledge gate), the LED, the
 * disk side, the unit number switches and the disk-change line on port A.
 */
#include "drive/cia1581.h"

#include "drive/drive.h"
#include "drive/drivecia.h"
#include "drive/drivecpu.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/wd1770.h"
#include "machine/cia.h"

namespace {

inline drive_context_t *drive_of(cia_context_t *cia)
{
    return static_cast<drive_context_t *>(cia->context);
}

void store_pa(cia_context_t *cia, uint32_t, uint8_t byte)
{
    drive_context_t *drv = drive_of(cia);
    wd1770_set_side(drv, byte & 0x01);
    drive_led_set(drv->drive, (byte & 0x40) ? 1 : 0);
}

void store_pb(cia_context_t *cia, uint32_t, uint8_t byte)
{
    // The bus byte follows from the outputs; the core hands only changes.
    iecbus_drive_store(drive_of(cia), static_cast<uint8_t>(~byte));
}

// A restored port drives the side, the LED and the bus lines at once, as
// its stores do: the program the snapshot is read into has its own.
void undump_pa(cia_context_t *cia, uint32_t clk, uint8_t byte)
{
    store_pa(cia, clk, byte);
}

void undump_pb(cia_context_t *cia, uint32_t clk, uint8_t byte)
{
    store_pb(cia, clk, byte);
}

void nothing_sdr(cia_context_t *, uint8_t) {}

uint8_t read_pa(cia_context_t *cia)
{
    drive_context_t *drv = drive_of(cia);
    uint8_t in = static_cast<uint8_t>((drv->mynumber & 3) << 3);
    if (!wd1770_disk_change(drv)) {
        in |= 0x80;
    }
    const uint8_t ddra = cia->registers[CIA_DDRA];
    return static_cast<uint8_t>((in & ~ddra) | (cia->registers[CIA_PRA] & ddra));
}

uint8_t read_pb(cia_context_t *cia)
{
    drive_context_t *drv = drive_of(cia);
    const uint8_t lines = iecbus_drive_lines(drv);
    const uint8_t prb = cia->registers[CIA_PRB];
    uint8_t v = static_cast<uint8_t>(((lines & 0x85) | (prb & 0x1A)) ^ 0x85);
    if (!wd1770_write_protected(drv)) {
        v |= 0x40;
    }
    return v;
}

void nothing_read(cia_context_t *) {}

void reset(cia_context_t *cia)
{
    drive_led_set(drive_of(cia)->drive, 1);
}

void nothing_pulse(cia_context_t *, uint32_t) {}

const cia_hooks_t hooks_1581 = {
    undump_pa, undump_pb, store_pa, store_pb, nothing_sdr, read_pa, read_pb, nothing_read,
    nothing_read, drivecia_set_int, drivecia_restore_int, reset, nothing_pulse, nullptr, nullptr, nullptr,
};

} // namespace

void cia1581d_setup_context(drive_context_t *drv)
{
    drv->cia1581 = drivecia_new(drv, "CIA1581D", &hooks_1581);
}

void cia1581d_init(drive_context_t *drv)
{
    drivecia_init(drv, drv->cia1581);
}

uint8_t cia1581d_read(drive_context_t *drv, uint16_t addr)
{
    iecbus_drive_atn(drv);
    return cia_read(drv->cia1581, addr);
}

// No ATN edge is taken in and no register acts: the monitor's look.
uint8_t cia1581d_peek(drive_context_t *drv, uint16_t addr)
{
    return cia_peek(drv->cia1581, addr);
}

void cia1581d_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    iecbus_drive_atn(drv);
    cia_store(drv->cia1581, addr, value);
}
