/*
 * standin_c64io.h - entry points of the expansion I/O dispatch, the two
 * CIAs and the machine's device glue that the memory map and the traps
 * call, until those components are built (their own headers then declare
 * them, and the stand-ins in standin_c64io.cpp go).
 */
#pragma once

#include <cstdint>

struct mon_ioreg_list_s;

// I/O-1 ($DE00-$DEFF) and I/O-2 ($DF00-$DFFF) dispatch.
uint8_t c64io_io1_read(uint16_t addr);
void c64io_io1_store(uint16_t addr, uint8_t value);
uint8_t c64io_io2_read(uint16_t addr);
void c64io_io2_store(uint16_t addr, uint8_t value);
// Source id of the device that drove the bus in the last read (0 none).
extern int c64io_source;
// Appends the enabled expansion devices to the monitor's I/O list.
void c64io_monitor_io_list(struct mon_ioreg_list_s **list);

// The computer's CIAs at $DC00 and $DD00.
uint8_t cia1_read(uint16_t addr);
void cia1_store(uint16_t addr, uint8_t value);
uint8_t cia1_peek(uint16_t addr);
uint8_t cia2_read(uint16_t addr);
void cia2_store(uint16_t addr, uint8_t value);
uint8_t cia2_peek(uint16_t addr);

// Machine glue: virtual devices on or off for the serial bus and drives.
void c64_bus_set_virtual_devices(int on);
// Lets the video chip run its due alarms before a DMA-style RAM access.
void c64_handle_pending_video_alarms(int num_write_cycles);
