/*
 * machine.h - the emulated computer as one component: registration,
 * initialisation, reset, JAM handling and shutdown of all its parts.
 */
#pragma once

#include <cstdint>

// The timing of the current video standard.
typedef struct machine_timing_s {
    int cycles_per_line;
    int cycles_per_frame;
    int cycles_per_second;
    double refresh_rate;          // frames per second
    int lines_per_frame;
    int mains_frequency;          // Hz of the mains the standard's machines run on: the CIAs' TOD pin
} machine_timing_t;

enum { MACHINE_SYNC_PAL = -1, MACHINE_SYNC_NTSC = -2, MACHINE_SYNC_NTSCOLD = -3 };
enum { MACHINE_RESET_MODE_SOFT = 0, MACHINE_RESET_MODE_HARD = 1 };
enum { JAM_NONE = 0, JAM_RESET = 1, JAM_HARD_RESET = 2, JAM_MONITOR = 3 };

#define MACHINE_NAME "C64"

int c64_resources_init(void);
int c64_cmdline_options_init(void);
void c64_resources_shutdown(void);
void c64_setup_chip_contexts(void);
void machine_early_init(void);      // "MainCPU" alarm context and clock guard
int machine_init(void);
void machine_shutdown(void);        // the shutdown list, run by the exit handler

void machine_request_reset(int mode);
void machine_perform_reset(int mode);
void machine_reset(void);
void machine_reset_event_playback(uint32_t offset, void *data);
int machine_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Who answers the JAM question (0 reset, 1 hard reset, 2 monitor, else
// stay): the user interface's ui_jam_dialog unless another front end
// registers its own; NULL brings the user interface's back.
void machine_set_jam_question(int (*ask)(const char *text));
// Main clock guard callback: moves the pending alarms and the interrupt
// clocks back by amount.
void machine_clk_overflow_callback(uint32_t amount, void *data);

int c64_get_cycles_per_second(void);
int c64_autodetect_psid(const char *name);

// Power-up pattern of the RAM: "RAMInitStartValue", "RAMInitValueInvert",
// "RAMInitPatternInvert".
int ram_resources_init(void);
int ram_cmdline_options_init(void);
void ram_init_pattern(uint8_t *memory, unsigned int size);
