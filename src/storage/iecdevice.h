/*
 * iecdevice.h - devices that answer on the serial bus's lines themselves.
 *
 * A unit (4, 5, 8 to 11) switched on with "IECDevice<n>" hears the
 * computer's ATN, CLK and DATA and answers bit by bit as a drive or
 * printer would, serving its bus commands and bytes from the unit's
 * device in the serial device table; the KERNAL traps step aside for it,
 * so the computer's own serial routines do the talking.
 */
#pragma once

#include <cstdint>

int iec_device_resources_init(void);
int iec_device_cmdline_options_init(void);
// Releases every line, hooks the clock guard and switches on the units
// whose setting is on.
void iec_device_init(void);
// Releases the lines of the active units and forgets where they were.
void iec_device_reset(void);
// 0, or -1 for a unit other than 4, 5, 8 to 11.
int iec_device_enable(unsigned int unit);
int iec_device_disable(unsigned int unit);
int iec_device_enabled(unsigned int unit);
void iec_device_set_machine_parameter(long cycles_per_sec);
// Runs every active unit's line state machine at clock; the bus layer
// calls it around each of the computer's accesses to the bus.
void iec_device_update(uint32_t clock);
// Moves the state machines' times back with the main clock.
void iec_device_clk_overflow(uint32_t sub, void *data);
