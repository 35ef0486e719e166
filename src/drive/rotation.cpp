/*
 * rotation.cpp - the disk turning under a GCR drive's head.
 *
 * The bit position is kept in 32.32 fixed point: each drive cycle moves it
 * by the zone's bits per cycle. Only whole bytes are committed (the
 * rotation clock and the fraction move together), so where the disk is at
 * a given clock never depends on how often the drive looked at it.
 * Divided into: zones, the bit step, SYNC detection, attach quiet time,
 * clock overflow, snapshot values.
 */
#include "drive/rotation.h"

#include <bit>
#include <cstring>

namespace {

// Bits per second by zone at 1 MHz; a 2 MHz drive clock halves the bits per cycle.
constexpr uint32_t zone_rate[4] = {250000, 266667, 285714, 307692};

using rotation_t = rotation_record_t;
rotation_t *const rotation = rotation_records;
void (*byte_ready_hook)(drive_t *drive);
void (*timing_hook)(unsigned int dnr);

void timing_changed(unsigned int dnr)
{
    if (timing_hook != nullptr) {
        timing_hook(dnr % ROTATION_NUM_DRIVES);
    }
}

void raise_byte_ready(drive_t *drive)
{
    drive->byte_ready_edge = 1;
    drive->byte_ready_level = 1;
    if (byte_ready_hook != nullptr) {
        byte_ready_hook(drive);
    }
}

uint64_t bits_per_cycle(unsigned int zone, int mode_2mhz)
{
    const uint64_t cycles_per_second = mode_2mhz ? 2000000u : 1000000u;
    return (static_cast<uint64_t>(zone_rate[zone]) << 32) / cycles_per_second;
}

inline rotation_t &rec(const drive_t *drive)
{
    return rotation[static_cast<unsigned int>(drive->number) % ROTATION_NUM_DRIVES];
}

inline uint8_t byte_at(const drive_t *drive, unsigned int offset)
{
    return drive->gcr_track_start_ptr[offset];
}

int trailing_ones(uint8_t v)
{
    return std::countr_one(v);
}

int leading_ones(uint8_t v)
{
    return std::countl_one(v);
}

void latch_read(drive_t *drive)
{
    drive->gcr_read = byte_at(drive, drive->gcr_head_offset);
}

// Writes `bytes` times `value` from the head on and leaves the head behind them.
void write_bytes(drive_t *drive, uint64_t bytes, uint8_t value)
{
    const unsigned int size = drive->gcr_current_track_size;
    drive->gcr_dirty_track = 1;
    if (bytes >= size) {
        memset(drive->gcr_track_start_ptr, value, size);
        drive->gcr_head_offset = static_cast<unsigned int>((drive->gcr_head_offset + bytes) % size);
        return;
    }
    for (uint64_t i = 0; i < bytes; i++) {
        drive->gcr_track_start_ptr[drive->gcr_head_offset] = value;
        drive->gcr_head_offset = (drive->gcr_head_offset + 1) % size;
    }
}

} // namespace

rotation_record_t rotation_records[ROTATION_NUM_DRIVES];

void rotation_set_byte_ready_hook(void (*hook)(drive_t *drive))
{
    byte_ready_hook = hook;
}

void rotation_set_timing_hook(void (*hook)(unsigned int dnr))
{
    timing_hook = hook;
}

uint32_t rotation_next_byte_clk(const drive_t *drive)
{
    const rotation_t &r = rec(drive);
    if (r.bits_moved >= 8) {
        return r.last_clk;
    }
    // The first clock at which the bits since the last commit make a byte.
    const uint64_t need = (static_cast<uint64_t>(8 - r.bits_moved) << 32) - r.accum;
    return r.last_clk + static_cast<uint32_t>((need + r.bits_per_cycle - 1) / r.bits_per_cycle);
}

uint32_t rotation_last_clk(const drive_t *drive)
{
    return rec(drive).last_clk;
}

void rotation_set_frequency(int mode, unsigned int dnr)
{
    rotation_t &r = rotation[dnr % ROTATION_NUM_DRIVES];
    r.mode_2mhz = mode ? 1 : 0;
    r.bits_per_cycle = bits_per_cycle(r.zone, r.mode_2mhz);
    r.accum = 0;
    r.bits_moved = 0;
    timing_changed(dnr);
}

void rotation_reset(drive_t *drive)
{
    rotation_t &r = rec(drive);
    r.zone = 0;
    r.bits_per_cycle = bits_per_cycle(0, r.mode_2mhz);
    r.finish_byte = 0;
    r.last_mode = DRIVE_MODE_READ;
    r.last_clk = *drive->clk;
    r.accum = 0;
    r.bits_moved = 0;
    r.bits_in_current_byte = 0;
    r.shift_write = -1;
    timing_changed(static_cast<unsigned int>(drive->number));
}

void rotation_speed_zone_set(unsigned int zone, unsigned int dnr)
{
    rotation_t &r = rotation[dnr % ROTATION_NUM_DRIVES];
    r.zone = zone & 3;
    r.bits_per_cycle = bits_per_cycle(r.zone, r.mode_2mhz);
    timing_changed(dnr);
}

void rotation_mode_changed(unsigned int dnr)
{
    rotation[dnr % ROTATION_NUM_DRIVES].finish_byte = 1;
}

void rotation_rotate_disk(drive_t *drive)
{
    rotation_t &r = rec(drive);
    const uint32_t now = *drive->clk;
    const uint64_t pos = static_cast<uint64_t>(r.accum) + static_cast<uint64_t>(now - r.last_clk) * r.bits_per_cycle;
    const uint64_t total = static_cast<uint64_t>(r.bits_moved) + (pos >> 32);
    r.bits_in_current_byte = total > 64 ? 64 : static_cast<int>(total);
    if (total < 8) {
        return;   // nothing committed: the next call measures from the same clock
    }
    r.accum = static_cast<uint32_t>(pos);
    r.last_clk = now;
    // Every store to port A turns the disk first, so the write byte now is
    // the one at the boundary just passed.
    const int at_boundary = drive->gcr_write_value;
    const int under_way = r.shift_write >= 0 ? r.shift_write : at_boundary;
    r.shift_write = at_boundary;

    const unsigned int size = drive->gcr_current_track_size;
    if (size == 0 || drive->gcr_track_start_ptr == nullptr) {
        // No data on this track: the head sees nothing, byte after byte.
        drive->gcr_read = 0;
        drive->gcr_head_offset = 0;
        r.finish_byte = 0;
        r.last_mode = drive->read_write_mode;
        r.bits_moved = static_cast<int>(total & 7);
        r.bits_in_current_byte = r.bits_moved;
        raise_byte_ready(drive);
        return;
    }

    uint64_t bits = total;
    if (r.finish_byte) {
        if (r.last_mode == DRIVE_MODE_READ) {
            drive->gcr_head_offset = (drive->gcr_head_offset + 1) % size;
            latch_read(drive);
        } else {
            write_bytes(drive, 1, static_cast<uint8_t>(under_way));
        }
        r.finish_byte = 0;
        bits -= 8;
        r.last_mode = drive->read_write_mode;
    }
    if (drive->read_write_mode == DRIVE_MODE_READ) {
        drive->gcr_head_offset = static_cast<unsigned int>((drive->gcr_head_offset + bits / 8) % size);
        latch_read(drive);
    } else {
        write_bytes(drive, bits / 8, drive->gcr_write_value);
    }
    r.bits_moved = static_cast<int>(bits & 7);
    r.bits_in_current_byte = r.bits_moved;
    if (rotation_sync_found(drive)) {
        raise_byte_ready(drive);
    }
}

uint8_t rotation_sync_found(drive_t *drive)
{
    const unsigned int size = drive->gcr_current_track_size;
    if (drive->read_write_mode == DRIVE_MODE_WRITE || drive->attach_clk != 0 || size == 0
        || drive->gcr_track_start_ptr == nullptr) {
        return 0x80;
    }
    // The head is kept on the track, so only a restored state divides.
    const unsigned int off = drive->gcr_head_offset < size ? drive->gcr_head_offset : drive->gcr_head_offset % size;
    const uint8_t p = byte_at(drive, off == 0 ? size - 1 : off - 1);
    const uint8_t c = byte_at(drive, off);
    const uint8_t n = byte_at(drive, off + 1 < size ? off + 1 : 0);
    const int prev_ones = trailing_ones(p);
    if (prev_ones + leading_ones(c) >= 10) {
        return 0;
    }
    const int here = c == 0xFF ? prev_ones + 8 : trailing_ones(c);
    const int next = leading_ones(n);
    const int seen = rec(drive).bits_in_current_byte;
    return here + (next < seen ? next : seen) >= 10 ? 0 : 0x80;
}

void rotation_read_prepare(drive_t *drive)
{
    const uint32_t now = *drive->clk;
    if (drive->attach_clk != 0) {
        if (now - drive->attach_clk < ROTATION_ATTACH_QUIET_CYCLES) {
            drive->gcr_read = 0;
        } else {
            drive->attach_clk = 0;
        }
    } else if (drive->attach_detach_clk != 0) {
        if (now - drive->attach_detach_clk < ROTATION_REATTACH_QUIET_CYCLES) {
            drive->gcr_read = 0;
        } else {
            drive->attach_detach_clk = 0;
        }
    } else if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_turn(drive);
    }
}

void rotation_clock_overflow(drive_t *drive, uint32_t amount)
{
    rotation_t &r = rec(drive);
    if (drive->byte_ready_active == BRA_ROTATING) {
        // Measured in the frame the rotation clock is still in.
        *drive->clk += amount;
        rotation_rotate_disk(drive);
        *drive->clk -= amount;
    }
    // A last clock further back than the move (a disk that has not turned
    // for that long) starts from the lowered clock: nothing was pending.
    r.last_clk = r.last_clk >= amount ? r.last_clk - amount : *drive->clk;
    uint32_t *clocks[] = {&drive->attach_clk, &drive->detach_clk, &drive->attach_detach_clk};
    for (uint32_t *c : clocks) {
        if (*c != 0) {
            *c = *c > amount ? *c - amount : 1;
        }
    }
    drive->led_last_change_clk = drive->led_last_change_clk >= amount ? drive->led_last_change_clk - amount : 0;
    drive->led_last_uiupdate_clk
        = drive->led_last_uiupdate_clk >= amount ? drive->led_last_uiupdate_clk - amount : 0;
}

void rotation_snapshot_save(unsigned int dnr, rotation_snapshot_t *out)
{
    const rotation_t &r = rotation[dnr % ROTATION_NUM_DRIVES];
    out->zone_offset = r.zone * 4096u;
    out->bits_moved = r.bits_moved;
    out->accum = r.accum;
    out->finish_byte = r.finish_byte;
    out->last_mode = r.last_mode;
    out->last_clk = r.last_clk;
}

int rotation_snapshot_check(const rotation_snapshot_t *in)
{
    if (in->zone_offset % 4096u != 0 || in->zone_offset / 4096u > 3 || in->bits_moved < 0 || in->bits_moved > 15
        || (in->finish_byte != 0 && in->finish_byte != 1)
        || (in->last_mode != DRIVE_MODE_READ && in->last_mode != DRIVE_MODE_WRITE)) {
        return -1;
    }
    return 0;
}

int rotation_snapshot_restore(unsigned int dnr, const rotation_snapshot_t *in)
{
    if (rotation_snapshot_check(in) < 0) {
        return -1;
    }
    rotation_t &r = rotation[dnr % ROTATION_NUM_DRIVES];
    r.zone = in->zone_offset / 4096u;
    r.bits_per_cycle = bits_per_cycle(r.zone, r.mode_2mhz);
    r.bits_moved = in->bits_moved;
    r.bits_in_current_byte = in->bits_moved;
    r.accum = in->accum;
    r.finish_byte = in->finish_byte;
    r.last_mode = in->last_mode;
    r.last_clk = in->last_clk;
    r.shift_write = -1;
    timing_changed(dnr);
    return 0;
}
