/*
 * cia1571.cpp - the CIA of the 1570 and 1571, on the computer's CIA core.
 *
 * Its serial port is the fast serial bus: SP on the bus's DATA line and CNT
 * on SRQ, through buffers whose direction VIA1 PA1 sets. A byte the drive
 * shifts out goes to the computer's fast serial side; a computer that has
 * none (the C64) never clocks a byte in, so the DOS sees a slow host and
 * talks on the ordinary serial lines. Port B is the parallel cable's; with
 * no cable its input pins read high.
 */
#include "drive/cia1571.h"

#include "drive/drive.h"
#include "drive/drivecia.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/parallel.h"
#include "machine/cia.h"

namespace {

inline drive_context_t *drive_of(cia_context_t *cia)
{
    return static_cast<drive_context_t *>(cia->context);
}

void nothing_port(cia_context_t *, uint32_t, uint8_t) {}

void send_sdr(cia_context_t *cia, uint8_t byte)
{
    c64_fastserial_send_byte(byte, static_cast<unsigned int>(drive_of(cia)->mynumber));
}

uint8_t read_pa(cia_context_t *cia)
{
    const uint8_t ddra = cia->registers[CIA_DDRA];
    return static_cast<uint8_t>((cia->registers[CIA_PRA] & ddra) | static_cast<uint8_t>(~ddra));
}

inline bool on_cable(cia_context_t *cia)
{
    return drive_of(cia)->drive->parallel_cable == PARALLEL_CABLE_STANDARD;
}

// With the standard cable port B is the cable's byte, and the PC line
// strobes the computer's FLAG after each access of port B.
void store_pb(cia_context_t *cia, uint32_t, uint8_t byte)
{
    if (on_cable(cia)) {
        c64_parallel_cable_drive_write(byte, 0, static_cast<unsigned int>(drive_of(cia)->mynumber));
    }
}

void pulse_pc(cia_context_t *cia, uint32_t)
{
    if (on_cable(cia)) {
        c64_parallel_cable_drive_write(0, 2, static_cast<unsigned int>(drive_of(cia)->mynumber));
    }
}

// The strobe of a read is the PC pulse that follows it, so the monitor's
// look strobes nothing.
uint8_t read_pb(cia_context_t *cia)
{
    const uint8_t ddrb = cia->registers[CIA_DDRB];
    const uint8_t in = on_cable(cia) ? c64_parallel_cable_drive_read(0) : 0xFF;
    return static_cast<uint8_t>((cia->registers[CIA_PRB] & ddrb) | (in & static_cast<uint8_t>(~ddrb)));
}

void nothing_read(cia_context_t *) {}

void nothing_reset(cia_context_t *) {}


const cia_hooks_t hooks_1571 = {
    nothing_port, store_pb, nothing_port, store_pb, send_sdr, read_pa,  read_pb, nothing_read,
    nothing_read, drivecia_set_int, drivecia_restore_int, nothing_reset, pulse_pc, nullptr, nullptr, nullptr,
};

} // namespace

void cia1571d_setup_context(drive_context_t *drv)
{
    drv->cia1571 = drivecia_new(drv, "CIA1571D", &hooks_1571);
}

void cia1571d_init(drive_context_t *drv)
{
    drivecia_init(drv, drv->cia1571);
}

uint8_t cia1571d_read(drive_context_t *drv, uint16_t addr)
{
    return cia_read(drv->cia1571, addr);
}

uint8_t cia1571d_peek(drive_context_t *drv, uint16_t addr)
{
    return cia_peek(drv->cia1571, addr);
}

void cia1571d_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    cia_store(drv->cia1571, addr, value);
}

void c64_fastserial_send_byte(uint8_t, unsigned int) {}

void c64_fastserial_set_direction(int, unsigned int) {}
