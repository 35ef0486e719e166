/*
 * autostart.h - attach an image and start its first (or named) program.
 */
#pragma once

#include <cstdint>

enum { AUTOSTART_MODE_RUN = 0, AUTOSTART_MODE_LOAD = 1 };

int autostart_resources_init(void);
void autostart_resources_shutdown(void);
int autostart_cmdline_options_init(void);
int autostart_init(unsigned int min_cycles, int handle_drive_true_emulation,
                   int blnsw, int pnt, int pntr, int lnmx);
void autostart_shutdown(void);
void autostart_reset(void);
void autostart_advance(void);
// 0 or -1; mode AUTOSTART_MODE_RUN or AUTOSTART_MODE_LOAD.
int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode);
