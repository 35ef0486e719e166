/*
 * c64.h - the computer's own side of the machine: its chip contexts, the
 * power-up state, snapshots, the per-frame hook, the emulator
 * identification area and the small queries other components make.
 *
 * The generic lifecycle (registration, initialisation, reset, shutdown)
 * is machine.h; the timing record is c64timing.h.
 */
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct cia_context_t;
struct tpi_context_s;
struct video_canvas_s;
struct screenshot_s;
struct image_contents_s;
struct trap_s;

// The chip contexts, created once by c64_setup_chip_contexts.
typedef struct machine_context_s {
    struct cia_context_t *cia1;
    struct cia_context_t *cia2;
    struct tpi_context_s *tpi;
} machine_context_t;
extern machine_context_t machine_context;

// The KERNAL's serial-bus routines the serial layer traps (last row empty).
extern const struct trap_s c64_serial_traps[];

int c64_init(void);
void c64_reset(void);
void c64_powerup(void);
void c64_shutdown(void);

// The machine's per-frame hook, given to frame pacing.
void c64_vsync_hook(void);

// Whole-machine snapshot files; 0 / -1. Writing goes to a temporary file
// that replaces an earlier file of that name only when it is complete.
int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode);
int c64_snapshot_read(const char *name, int event_mode);
int c64_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode);
int c64_read_snapshot(const char *name, int event_mode);

// Emulator identification area at $DFA0-$DFFF ("EmuID").
extern int emuid_enabled;
uint8_t emuid_read(uint16_t offset);
void emuid_reset_for_tests(void);

void c64_monitor_get_line_cycle(unsigned int *line, unsigned int *cycle, int *half_cycle);
// Lets the video chip run its due alarms before a DMA-style access.
void c64_handle_pending_video_alarms(int num_write_cycles);
void c64_restore_key(int pressed);
int c64_has_restore_key(void);
int c64_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas);
void c64_video_memory_changed(void);
int c64_keymap_count(void);
struct image_contents_s *c64_bus_read_directory(int unit);
int c64_tape_program_header_type(void);

// The tune player's play time in seconds after that many frames.
uint64_t c64_tune_play_seconds(uint64_t frames);
