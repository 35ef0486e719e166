// Drive models: which bus and controller each has, where its head may go
// (whatever asks: the stepper, a controller, a snapshot), and the LED's
// duty cycle.
#include <gtest/gtest.h>

#include "drive/drivemodel.h"
#include "storage/gcr.h"

namespace {

TEST(DriveModel, PredicatesOfEveryModel)
{
    // The ieee column is not checked by itself, only together with iec when both buses are
    // offered. A 2031 fails on IEC alone and passes with both; the unknown model 1234 fits
    // neither.
    struct {
        int model;
        int fdc, dual, iec, ieee;
    } cases[] = {
        {DRIVE_TYPE_NONE, 0, 0, 1, 1},   {DRIVE_TYPE_1541, 0, 0, 1, 1},   {DRIVE_TYPE_1541II, 0, 0, 1, 1},
        {DRIVE_TYPE_1551, 0, 0, 0, 0},   {DRIVE_TYPE_1570, 0, 0, 1, 1},   {DRIVE_TYPE_1571, 0, 0, 1, 1},
        {DRIVE_TYPE_1571CR, 0, 0, 1, 1}, {DRIVE_TYPE_1581, 0, 0, 1, 1},   {DRIVE_TYPE_2031, 0, 0, 0, 1},
        {DRIVE_TYPE_2040, 1, 1, 0, 1},   {DRIVE_TYPE_3040, 1, 1, 0, 1},   {DRIVE_TYPE_4040, 1, 1, 0, 1},
        {DRIVE_TYPE_1001, 1, 0, 0, 1},   {DRIVE_TYPE_8050, 1, 1, 0, 1},   {DRIVE_TYPE_8250, 1, 1, 0, 1},
        {1234, 0, 0, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.model);
        EXPECT_EQ(drive_type_has_fdc(k.model), k.fdc);
        EXPECT_EQ(drive_type_is_dual(k.model), k.dual);
        EXPECT_EQ(drive_type_fits_bus(k.model, 8, DRIVE_BUS_IEC), k.iec);
        EXPECT_EQ(drive_type_fits_bus(k.model, 8, DRIVE_BUS_IEC | DRIVE_BUS_IEEE488), k.ieee || k.iec);
    }
}

struct head_bench_t {
    uint32_t clk = 0;
    gcr_t *gcr = gcr_create_image();
    drive_t drive{};
    explicit head_bench_t(int model)
    {
        for (unsigned int t = 0; t < GCR_NUM_TRACKS; t++) {
            // Each track's size differs by one byte, track 18 having 7017, so the size alone tells
            // which track the head is on.
            gcr->track_size[t] = t < 35 ? 7000u + t : 0u;   // side 1 of a 1571 without data
        }
        drive.type = model;
        drive.clk = &clk;
        drive.gcr = gcr;
        // This comes last because placing the head uses the model, for its range, and the GCR
        // tracks.
        drive_set_half_track(36, &drive);
    }
    ~head_bench_t() { gcr_destroy_image(gcr); }
    head_bench_t(const head_bench_t &) = delete;
    head_bench_t &operator=(const head_bench_t &) = delete;
};

TEST(DriveHead, EveryModelStaysInsideItsRange)
{
    // Requests beyond either end are clamped, not refused: on a 1541, -5 lands on 2 and 500 on 84.
    struct {
        int model;
        int asked, lands;
    } cases[] = {
        {DRIVE_TYPE_1541, 0, 2},    {DRIVE_TYPE_1541, -5, 2},   {DRIVE_TYPE_1541, 84, 84},
        {DRIVE_TYPE_1541, 85, 84},  {DRIVE_TYPE_1541, 500, 84}, {DRIVE_TYPE_1571, 140, 140},
        {DRIVE_TYPE_1571, 141, 140}, {DRIVE_TYPE_1581, 160, 160}, {DRIVE_TYPE_1581, 161, 160},
        {DRIVE_TYPE_8250, 308, 308}, {DRIVE_TYPE_8250, 400, 308}, {DRIVE_TYPE_8050, 200, 154},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " " << k.asked);
        head_bench_t b(k.model);
        drive_set_half_track(k.asked, &b.drive);
        EXPECT_EQ(b.drive.current_half_track, k.lands);
        if (drive_type_is_gcr(k.model)) {
            // Half-track 84 is track 42, which lies in slot 41.
            EXPECT_EQ(b.drive.gcr_track_start_ptr, b.gcr->data + (k.lands / 2 - 1) * GCR_TRACK_BYTES);
        } else {
            EXPECT_EQ(b.drive.gcr_track_start_ptr, nullptr);   // no GCR slots past the table
        }
    }
}

TEST(DriveHead, KeepsItsPlaceAcrossTracksAndSides)
{
    head_bench_t b(DRIVE_TYPE_1571);
    b.drive.gcr_head_offset = 3508;   // half of track 18's 7017 bytes
    drive_move_head(+2, &b.drive);
    EXPECT_EQ(b.drive.current_half_track, 38);
    // The offset is scaled by the two track sizes and rounded down: 7018 * 3508 / 7017 gives 3508,
    // still half way round.
    EXPECT_EQ(b.drive.gcr_head_offset, 7018u * 3508 / 7017);
    drive_set_half_track(70, &b.drive);
    // A step stops at 70, the last half-track of side 0, whereas drive_set_half_track may go
    // straight to side 1, as the next lines do.
    drive_move_head(+1, &b.drive);   // would leave side 0's tracks
    EXPECT_EQ(b.drive.current_half_track, 70);
    drive_set_half_track(110, &b.drive);   // side 1: no data there
    EXPECT_EQ(b.drive.gcr_current_track_size, 0u);
    EXPECT_EQ(b.drive.gcr_head_offset, 0u);
    drive_set_half_track(40, &b.drive);
    EXPECT_EQ(b.drive.gcr_current_track_size, 7019u);
    // The track of size 0 lost the head's place, so only the range is checked: the offset has to
    // lie inside the new track.
    EXPECT_LT(b.drive.gcr_head_offset, 7019u);
}

TEST(DriveLed, DutyCycleSinceTheLastReport)
{
    head_bench_t b(DRIVE_TYPE_1541);
    // This first report only starts the period to measure; its result is of no interest.
    drive_led_pwm(&b.drive);
    drive_led_set(&b.drive, 1);
    b.clk += 5000;
    drive_led_set(&b.drive, 0);
    b.clk += 5000;
    // The result is in thousandths: 5000 cycles lit out of 10,000 give 500. Each report also
    // starts the next period, so the dark 5000 cycles that follow give 0.
    EXPECT_EQ(drive_led_pwm(&b.drive), 500u);
    b.clk += 5000;
    EXPECT_EQ(drive_led_pwm(&b.drive), 0u);
    drive_led_set(&b.drive, 1);
    b.clk += 4000;
    EXPECT_EQ(drive_led_pwm(&b.drive), 1000u);   // on all along
}

} // namespace
