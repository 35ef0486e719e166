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

// Sets "MachineVideoStandard" to the standard a snapshot being read was
// taken with: the timing changes as through the setting, but without the
// reset, which would throw away the state the snapshot puts back.
// 0 / -1 as the setting.
int c64_set_video_standard_of_snapshot(int standard);
