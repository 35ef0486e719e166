/*
 * parallel.h - the parallel cable between the user port and the drives,
 * and the drive expansions on it: the 6821-style port of the Dolphin DOS
 * cable and the Professional DOS ROM of the 1570/1571.
 */
#pragma once

#include <cstdint>

typedef struct drive_context_s drive_context_t;

// Cable types of "Drive%iParallelCable".
enum : int { PARALLEL_CABLE_NONE = 0, PARALLEL_CABLE_STANDARD = 1, PARALLEL_CABLE_DOLPHIN = 2 };

// The computer's side, called by CIA2's port B glue. Each runs the drives
// on the cable up to the main clock first, but the undump.
void parallel_cable_cpu_execute(void);
void parallel_cable_cpu_pulse(void);
uint8_t parallel_cable_cpu_read(void);
void parallel_cable_cpu_undump(uint8_t data);
void parallel_cable_cpu_write(uint8_t data);

void c64_parallel_cable_run_drives(void);
void c64_parallel_cable_cpu_write(uint8_t data);
// The computer's byte AND the bytes of the drives on the cable.
uint8_t c64_parallel_cable_cpu_read(void);
// The computer's strobe (CIA2's PC line) to every drive on the cable.
void c64_parallel_cable_cpu_pulse(void);
void c64_parallel_cable_cpu_undump(uint8_t data);

// The drive's side, without running anything. handshake 0 stores the
// drive's byte, 1 strobes CIA2's FLAG and stores, 2 strobes FLAG only.
void c64_parallel_cable_drive_write(uint8_t data, int handshake, unsigned int dnr);
// The cable's byte; a nonzero handshake strobes CIA2's FLAG first.
uint8_t c64_parallel_cable_drive_read(int handshake);

// The computer strobes the drive's port: line 0 CA1, 1 CA2, 2 CB1, 3 CB2.
void c64exp_pia_signal(drive_context_t *drv, int line);
// The drive's memory map again after a cable or Professional DOS change.
void c64exp_mem_refresh(unsigned int dnr);
// An 8 KB Professional DOS image (or 8 KB after a two-byte load address)
// along the system-file search; 0, or -1 with the ROM as it was. An empty
// name loads nothing.
int c64exp_profdos_rom_load(const char *name);
