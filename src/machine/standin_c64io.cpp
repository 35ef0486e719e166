/*
 * standin_c64io.cpp - expansion I/O, CIAs and device glue: stand-ins until
 * the I/O dispatch, the computer's CIAs and the machine glue are built.
 *
 * Nothing hangs on the expansion port: I/O-1 and I/O-2 reads give the
 * VIC-II's bus byte and stores are ignored. The CIAs are plain register
 * files without timers or ports.
 */
#include "machine/standin_c64io.h"

#include "machine/standin_vicii.h"

int c64io_source;

namespace {

uint8_t cia1_regs[16];
uint8_t cia2_regs[16];

} // namespace

uint8_t c64io_io1_read(uint16_t addr)
{
    (void)addr;
    return vicii_read_phi1();
}

void c64io_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

uint8_t c64io_io2_read(uint16_t addr)
{
    (void)addr;
    return vicii_read_phi1();
}

void c64io_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

void c64io_monitor_io_list(struct mon_ioreg_list_s **list)
{
    (void)list;
}

uint8_t cia1_read(uint16_t addr)
{
    return cia1_regs[addr & 15];
}

void cia1_store(uint16_t addr, uint8_t value)
{
    cia1_regs[addr & 15] = value;
}

uint8_t cia1_peek(uint16_t addr)
{
    return cia1_regs[addr & 15];
}

uint8_t cia2_read(uint16_t addr)
{
    return cia2_regs[addr & 15];
}

void cia2_store(uint16_t addr, uint8_t value)
{
    cia2_regs[addr & 15] = value;
}

uint8_t cia2_peek(uint16_t addr)
{
    return cia2_regs[addr & 15];
}

void c64_bus_set_virtual_devices(int on)
{
    (void)on;
}

void c64_handle_pending_video_alarms(int num_write_cycles)
{
    (void)num_write_cycles;
}
