/*
 * drivemodel.h - what the drive models are, where their heads may go and
 * how their LEDs are reported.
 */
#pragma once

#include "drive/drivetypes.h"

// Bus flags of drive_type_fits_bus.
enum : unsigned int { DRIVE_BUS_IEC = 1, DRIVE_BUS_IEEE488 = 2, DRIVE_BUS_TCBM = 4 };

int drive_type_has_fdc(int model);          // job-code controller and RIOTs
int drive_type_is_dual(int model);
// The 2031 and the models with a job-code controller.
int drive_type_is_ieee(int model);
int drive_type_fits_bus(int model, unsigned int unit, unsigned int busses);
// Models whose disk is a track of GCR bytes under a head (the GCR tables).
int drive_type_is_gcr(int model);
// The half-tracks the model's head can reach (snapshots are checked against
// the same range).
void drive_half_track_range(int model, int *lowest, int *highest);

// Puts the head on half-track n, clamped to the model's range; on a GCR
// model the head keeps its relative place on the new track.
void drive_set_half_track(int n, drive_t *drive);
// One half-track in (+1) or out (-1); a 1571 never steps from one side's
// tracks onto the other's.
void drive_move_head(int step, drive_t *drive);

// The LED goes on or off now (the lit time so far is counted first).
void drive_led_set(drive_t *drive, int status);
// LED share of the cycles since the last report, in thousandths.
unsigned int drive_led_pwm(drive_t *drive);
