/*
 * fsdevice.h - the file-system drive: a host directory as a disk unit.
 */
#pragma once

int fsdevice_resources_init(void);
void fsdevice_resources_shutdown(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_init(void);
void fsdevice_shutdown(void);
// Registers the unit's file-system drive on the serial table: 0, or 1
// when the table refuses.
int fsdevice_attach(unsigned int unit, const char *name);
