/*
 * drivemodel.cpp - model predicates, head positioning and the LED's duty
 * cycle of the true-emulated drives.
 */
#include "drive/drivemodel.h"

#include "storage/gcr.h"

// Tells the models with a job-code controller. The 1581 answers 0 although it has a floppy
// controller chip, since that one is handled separately.
int drive_type_has_fdc(int model)
{
    switch (model) {
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            return 1;
        default:
            return 0;
    }
}

int drive_type_is_dual(int model)
{
    return drive_type_has_fdc(model) && model != DRIVE_TYPE_1001;
}

int drive_type_is_ieee(int model)
{
    return model == DRIVE_TYPE_2031 || drive_type_has_fdc(model);
}

// busses is a mask of the DRIVE_BUS flags and the unit plays no part. With IEC and IEEE-488
// present (3), a 1541 gives 1 and a 1551 gives 0. No drive at all fits anywhere, an unknown model
// nowhere.
int drive_type_fits_bus(int model, unsigned int, unsigned int busses)
{
    switch (model) {
        case DRIVE_TYPE_NONE:
            return 1;
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2031:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            return (busses & DRIVE_BUS_IEEE488) ? 1 : 0;
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_1581:
            return (busses & DRIVE_BUS_IEC) ? 1 : 0;
        case DRIVE_TYPE_1551:
            return (busses & DRIVE_BUS_TCBM) ? 1 : 0;
        default:
            return 0;
    }
}

// The 2040, 3040 and 4040 are not among these, though they take D64 images: drive_set_half_track
// gives them no GCR track pointer.
int drive_type_is_gcr(int model)
{
    switch (model) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1551:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_2031:
            return 1;
        default:
            return 0;
    }
}

void drive_half_track_range(int model, int *lowest, int *highest)
{
    *lowest = 2;
    switch (model) {
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
            *highest = 140;   // 35 tracks a side, side 1 from half-track 72
            break;
        case DRIVE_TYPE_1581:
            *highest = 160;   // tracks 0-79
            break;
        case DRIVE_TYPE_8050:
            *highest = 154;   // 77 tracks
            break;
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_8250:
            *highest = 308;   // 154 tracks over both sides
            break;
        default:
            *highest = 84;    // 42 tracks, the most a GCR image holds
            break;
    }
}

// Does not write back a changed track; drive_gcr_flush finds its track through current_half_track
// and so has to be called first. Calling this with the present half-track is useful too: it picks
// up new track sizes after a disk change.
void drive_set_half_track(int n, drive_t *drive)
{
    int lowest, highest;
    drive_half_track_range(drive->type, &lowest, &highest);
    if (n < lowest) {
        n = lowest;
    } else if (n > highest) {
        n = highest;
    }
    drive->current_half_track = n;
    // Bits already shifted in came from the old position and must not mix with those of the new
    // track.
    drive->read_shift = 0;
    if (!drive_type_is_gcr(drive->type) || drive->gcr == nullptr) {
        return;   // only GCR heads read the GCR track slots
    }
    // Two half-tracks share a slot: 2 and 3 give slot 0, 84 gives 41 and 140 gives 69. The clamp
    // above keeps n at 2 or more, so this cannot go below 0.
    const unsigned int slot = static_cast<unsigned int>(n / 2 - 1);
    const unsigned int old_size = drive->gcr_current_track_size;
    const unsigned int new_size = drive->gcr->track_size[slot];
    drive->gcr_track_start_ptr = drive->gcr->data + slot * GCR_TRACK_BYTES;
    // Keeps the angle of the disk, not the byte number: offset 3846 of 7692 becomes 3125 on a
    // track of 6250. A size of 0 on either side has no angle to keep and starts at 0.
    drive->gcr_head_offset = old_size == 0 || new_size == 0
                                 ? 0
                                 : static_cast<unsigned int>(static_cast<uint64_t>(new_size)
                                                             * drive->gcr_head_offset / old_size);
    if (drive->gcr_head_offset >= new_size) {
        drive->gcr_head_offset = 0;
    }
    drive->gcr_current_track_size = new_size;
}

void drive_move_head(int step, drive_t *drive)
{
    const int target = drive->current_half_track + step;
    // Half-track 70 is the last track of side 0 and 72 the first of side 1. Refusing 71 stops a
    // step in from 70 and a step out from 72.
    if ((drive->type == DRIVE_TYPE_1571 || drive->type == DRIVE_TYPE_1571CR) && target == 71) {
        return;
    }
    drive_set_half_track(target, drive);
}

namespace {

// Books the time since the last change under the status that held during it, so it has to run
// before led_status is replaced.
void count_lit_time(drive_t *drive, uint32_t now)
{
    if (drive->led_status) {
        drive->led_active_ticks += now - drive->led_last_change_clk;
    }
    drive->led_last_change_clk = now;
}

} // namespace

void drive_led_set(drive_t *drive, int status)
{
    count_lit_time(drive, *drive->clk);
    drive->led_status = status;
}

unsigned int drive_led_pwm(drive_t *drive)
{
    const uint32_t now = *drive->clk;
    count_lit_time(drive, now);
    const uint32_t delta = now - drive->led_last_uiupdate_clk;
    drive->led_last_uiupdate_clk = now;
    // Two reports in the same cycle would divide by zero; the last value is repeated instead.
    if (delta == 0) {
        return static_cast<unsigned int>(drive->led_last_pwm);
    }
    // 5000 lit cycles out of 20000 give 250. The product is taken in 64 bits, as it outgrows 32
    // from about 4.3 million lit cycles.
    const unsigned int pwm = static_cast<unsigned int>(static_cast<uint64_t>(drive->led_active_ticks) * 1000 / delta);
    drive->led_active_ticks = 0;
    drive->led_last_pwm = static_cast<int>(pwm > 1000 ? 1000 : pwm);
    return static_cast<unsigned int>(drive->led_last_pwm);
}
