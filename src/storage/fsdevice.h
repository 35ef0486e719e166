/*
 * fsdevice.h - the file-system drive: a host directory as a disk unit.
 */
#pragma once

int fsdevice_resources_init(void);
void fsdevice_resources_shutdown(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_init(void);
void fsdevice_shutdown(void);
