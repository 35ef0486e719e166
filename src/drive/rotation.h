/*
 * rotation.h - the disk turning under a GCR drive's head.
 *
 * Moves the head over the current track at the bit rate of the selected
 * speed zone, latches the byte under the head (or writes the drive's write
 * byte), raises byte ready and finds SYNC marks. Nothing runs per cycle:
 * the drive CPU and VIA2 bring the disk up to the drive clock when they
 * look at it.
 */
#pragma once

#include <cstdint>

#include "drive/drivetypes.h"

#define ROTATION_NUM_DRIVES 4

// Cycles after an attach, and after an attach that followed a detach,
// during which the head reads nothing.
#define ROTATION_ATTACH_QUIET_CYCLES 1800000u
#define ROTATION_REATTACH_QUIET_CYCLES 1200000u

// mode 0: a 1 MHz drive clock, 1: 2 MHz. Clears the bit position.
void rotation_set_frequency(int mode, unsigned int dnr);
// Zone 0, read mode, rotation clock at the drive clock, no bits pending.
void rotation_reset(drive_t *drive);
void rotation_speed_zone_set(unsigned int zone, unsigned int dnr);
// A read/write mode change: the byte under way is finished in the old mode.
void rotation_mode_changed(unsigned int dnr);
void rotation_rotate_disk(drive_t *drive);

// Where a drive's disk is (the record rotation_rotate_disk keeps).
struct rotation_record_t {
    unsigned int zone;
    uint64_t bits_per_cycle;    // 32.32 fixed point
    uint32_t accum;             // fraction of a bit committed with last_clk
    int bits_moved;             // whole bits since the last latched byte
    int bits_in_current_byte;   // for the SYNC test
    int finish_byte;
    int last_mode;
    uint32_t last_clk;
    int mode_2mhz;
    // The write byte at the last byte boundary, which the write shift
    // register took then: the byte under way at a switch to read mode is
    // written with it whatever port A shows later. -1: none known yet.
    int shift_write;
};
extern rotation_record_t rotation_records[ROTATION_NUM_DRIVES];

// rotation_rotate_disk with its most common outcome inline: no whole byte
// since the last, only the bits counted for the SYNC test.
inline void rotation_turn(drive_t *drive)
{
    rotation_record_t &r = rotation_records[static_cast<unsigned int>(drive->number) % ROTATION_NUM_DRIVES];
    const uint64_t pos = static_cast<uint64_t>(r.accum) + static_cast<uint64_t>(*drive->clk - r.last_clk) * r.bits_per_cycle;
    const uint64_t total = static_cast<uint64_t>(r.bits_moved) + (pos >> 32);
    if (total < 8) {
        r.bits_in_current_byte = static_cast<int>(total);
        return;
    }
    rotation_rotate_disk(drive);
}
// 0 while a SYNC mark is under the head, 0x80 otherwise (VIA2 PB7, active low).
uint8_t rotation_sync_found(drive_t *drive);
// Before VIA2 port A is read: quiet after an attach, else the disk turns.
void rotation_read_prepare(drive_t *drive);
// The drive clock was pulled back by amount (already lowered).
void rotation_clock_overflow(drive_t *drive, uint32_t amount);

// Called with every byte that raises byte ready (VIA2's CA1 follows it).
void rotation_set_byte_ready_hook(void (*hook)(drive_t *drive));
// Called when the clocks of the coming bytes change (zone, drive clock
// frequency, reset, snapshot), with the drive index.
void rotation_set_timing_hook(void (*hook)(unsigned int dnr));
// The drive clock at which the next whole byte passes the head; in the
// past when bytes went by since the disk was last turned.
uint32_t rotation_next_byte_clk(const drive_t *drive);
// The drive clock the disk was last turned to with a whole byte.
uint32_t rotation_last_clk(const drive_t *drive);

// Bit position of one drive, as a snapshot keeps it.
struct rotation_snapshot_t {
    uint32_t zone_offset;       // zone x 4096
    int bits_moved;
    uint32_t accum;
    int finish_byte;
    int last_mode;
    uint32_t last_clk;
};
void rotation_snapshot_save(unsigned int dnr, rotation_snapshot_t *out);
// 0, or -1 when a value is outside what the drive can hold.
int rotation_snapshot_check(const rotation_snapshot_t *in);
// 0, or -1 (nothing changed) when a value is outside what the drive can hold.
int rotation_snapshot_restore(unsigned int dnr, const rotation_snapshot_t *in);
