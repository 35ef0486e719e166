/*
 * c64timing.h - the machine's timing record and the switch of the video
 * standard, which fixes every timing constant of the machine.
 */
#pragma once

#include "machine/machine.h"

// The one timing record, filled by c64_change_timing.
extern machine_timing_t machine_timing;

// code = standard (-1 PAL, -2 NTSC, -3 old NTSC) XOR (border mode << 12).
// Hands the timing to every component and ends with a hard reset request.
void c64_change_timing(int code);
int c64_get_cycles_per_second(void);
