/*
 * datasette.cpp - the cassette deck: plays a TAP as flux changes on CIA1's
 * FLAG line in emulated time, winds forward and back at a speed that
 * depends on the tape on each reel, records the cassette-write line's
 * edges as TAP bytes, and keeps the three-digit counter.
 *
 * One alarm drives the deck. Gaps over 100,000 cycles are delivered in
 * pieces so that a stop, a reversal or a motor change takes effect within
 * one piece.
 */
#include "storage/datasette.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/event.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/c64glue.h"
#include "machine/clkguard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "storage/tap.h"

namespace {

// Moves the tape by one self-renewing alarm: each run of datasette_read_bit signals the gap that
// has just ended, fetches the next one from the buffered image and sets the alarm for its end. The
// keys (control_internal) and the motor line (datasette_set_motor) only change mode, motor and
// alarm, and the next run acts on them. Recording bypasses the alarm, as
// datasette_toggle_write_bit writes to the file on each edge. Both paths share the image's file
// position and cycle counter, and the buffer has to be emptied whenever that position or the file
// changes behind its back.
constexpr int MAX_GAP = 100000;              // cycles delivered at once
constexpr unsigned int TAP_BUFFER_LENGTH = 100000;
// Used twice: from motor on to the first pulse, and from motor off until the tape really stops.
constexpr uint32_t MOTOR_DELAY = 32000;
constexpr uint32_t WIND_START_DELAY = 1000;
// Up to 2046 cycles, time / 8 is at most 255 and fits the byte.
constexpr int SHORT_GAP_LIMIT = 2047;        // recorded in one byte below this
constexpr uint32_t MIN_RECORDED_GAP = 8;     // a shorter edge would be a zero byte
constexpr uint32_t MAX_LONG_GAP = 0xFFFFFF;
constexpr double PLAY_SPEED = 0.0476;        // metres per second
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;

log_t datasette_log = LOG_ERR;
alarm_t *datasette_alarm;
// This flag and the clock below mirror the alarm's state, so they can be tested and saved in a
// snapshot. Change the alarm through set_alarm and unset_alarm to keep them in step.
int datasette_alarm_pending;
uint32_t datasette_alarm_clk;

tap_t *current_image;
// Stays 1 while a switched-off motor runs on, until motor_stop_clk is reached.
int datasette_motor;
// 0 means that no stop is due.
uint32_t motor_stop_clk;
// 0 means that no edge has been seen yet, so the next one only starts the timing.
uint32_t last_write_clk;
// The part of the current gap not yet scheduled. A gap of 250,000 goes out as 100,000, 100,000 and
// 50,000, with 150,000, 50,000 and 0 left here after each.
uint32_t long_gap_pending;
// The part already scheduled, 100,000, 200,000 and 250,000 in the same example; a reversal needs
// it to know how far to go back.
uint32_t long_gap_elapsed;
// 1 forward, -1 back, 0 after a reset, so that the first movement does not count as a reversal.
int last_direction;
int counter_offset;
// 1 while fullwave_gap still has to be handed out a second time.
int fullwave;
uint32_t fullwave_gap;
int ignore_reset;

uint8_t tap_buffer[TAP_BUFFER_LENGTH];
// The byte here is the one at the image's current_file_seek_position, so both have to move
// together.
long next_tap;       // buffer position
long last_tap;       // filled length

double cycles_per_second = 985248.0;

int reset_datasette_with_maincpu;
int datasette_zero_gap_delay;
int datasette_speed_tuning;

int set_reset_with_cpu(int val, void *)
{
    reset_datasette_with_maincpu = val;
    return 0;
}

int set_zero_gap_delay(int val, void *)
{
    datasette_zero_gap_delay = val;
    return 0;
}

int set_speed_tuning(int val, void *)
{
    datasette_speed_tuning = val;
    return 0;
}

const resource_int_t resources_int[] = {
    {"DatasetteResetWithCPU", 1, RES_EVENT_SAME, 0, &reset_datasette_with_maincpu, set_reset_with_cpu, nullptr},
    {"DatasetteZeroGapDelay", 20000, RES_EVENT_SAME, 0, &datasette_zero_gap_delay, set_zero_gap_delay, nullptr},
    {"DatasetteSpeedTuning", 1, RES_EVENT_SAME, 0, &datasette_speed_tuning, set_speed_tuning, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-dsresetwithcpu", SET_RESOURCE, 0, nullptr, nullptr, "DatasetteResetWithCPU", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_AUTO_DATASETTE_RESET, nullptr, nullptr},
    {"+dsresetwithcpu", SET_RESOURCE, 0, nullptr, nullptr, "DatasetteResetWithCPU", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_AUTO_DATASETTE_RESET, nullptr, nullptr},
    {"-dszerogapdelay", SET_RESOURCE, 1, nullptr, nullptr, "DatasetteZeroGapDelay", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_VALUE, IDCLS_SET_ZERO_TAP_DELAY, nullptr, nullptr},
    {"-dsspeedtuning", SET_RESOURCE, 1, nullptr, nullptr, "DatasetteSpeedTuning", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_VALUE, IDCLS_SET_CYCLES_ADDED_GAP_TAP, nullptr, nullptr},
    CMDLINE_LIST_END
};

// Without datasette_init (a bare CPU loop) there is no alarm: the deck
// then only follows its lines.
void set_alarm(uint32_t clk)
{
    if (datasette_alarm == nullptr) {
        return;
    }
    alarm_set(datasette_alarm, clk);
    datasette_alarm_clk = clk;
    datasette_alarm_pending = 1;
}

void unset_alarm(void)
{
    if (datasette_alarm == nullptr) {
        return;
    }
    alarm_unset(datasette_alarm);
    datasette_alarm_pending = 0;
}

// Makes the next read in either direction refill from the file at the image's position.
void empty_buffer(void)
{
    next_tap = 0;
    last_tap = 0;
}

int counter_value(void)
{
    // The cycle counter runs in units of 8 cycles, so t is the playing time in seconds.
    double t = current_image->cycle_counter / (cycles_per_second * 0.125);
    // The square root slows the count as the tape advances. It gives 0 at t = 0 and 21 after 60
    // seconds.
    return static_cast<int>(0.525 * (sqrt(t * 1193.0354789591731 + 709839.4196788392) - 842.51968503937));
}

void update_ui_counter(void)
{
    if (current_image == nullptr) {
        return;
    }
    // The second modulo keeps the result within 0-999 when the difference is negative: 5 - 990 =
    // -985 becomes 15.
    current_image->counter = ((counter_value() - counter_offset) % 1000 + 1000) % 1000;
    ui_show_tape_counter(current_image->counter);
}

void reset_counter(void)
{
    if (current_image == nullptr) {
        return;
    }
    // The tape stays where it is; only the offset taken off later readings changes.
    counter_offset = (counter_value() % 1000 + 1000) % 1000;
    update_ui_counter();
}

// Cycles of the record starting at buffer position pos (the bytes after a
// zero byte are read from the file when the buffer ends before them).
uint32_t record_value(long pos, int *length)
{
    uint8_t b = tap_buffer[pos];
    *length = 1;
    // A plain byte counts units of 8 cycles: 48 with a tuning of 1 gives 385.
    if (b != 0) {
        return 8u * b + static_cast<uint32_t>(datasette_speed_tuning);
    }
    // In version 0 a zero byte carries no length, so the configured delay stands in for it.
    if (current_image->version == 0) {
        return static_cast<uint32_t>(datasette_zero_gap_delay + datasette_speed_tuning);
    }
    *length = 4;
    uint8_t c[3];
    if (pos + 3 < last_tap) {
        memcpy(c, tap_buffer + pos + 1, 3);
    } else {
        // next_tap matches the file position, so the difference from pos locates the record in the
        // file. Moving the stream here does not disturb buffered reading, since each refill seeks
        // first.
        long file_pos = current_image->offset + current_image->current_file_seek_position + (pos - next_tap) + 1;
        if (fseek(current_image->fd, file_pos, SEEK_SET) != 0 || fread(c, 1, 3, current_image->fd) != 3) {
            return 0;
        }
    }
    // Low byte first: 0x10, 0x27, 0x00 is 10,000 cycles. The tuning is not added to long records.
    uint32_t gap = static_cast<uint32_t>(c[0] | (c[1] << 8) | (c[2] << 16));
    // Callers take 0 as the end of the tape, so a stored length of zero is replaced by the
    // configured delay.
    return gap != 0 ? gap : static_cast<uint32_t>(datasette_zero_gap_delay);
}

uint32_t read_gap_forward(void)
{
    // Refilling below four bytes keeps a long record, a zero and three length bytes, whole in the
    // buffer unless the file itself ends.
    if (last_tap - next_tap < 4) {
        if (fseek(current_image->fd, current_image->current_file_seek_position + current_image->offset, SEEK_SET)
            != 0) {
            log_error(datasette_log, "Cannot read in tap-file.");
            return 0;
        }
        last_tap = static_cast<long>(fread(tap_buffer, 1, TAP_BUFFER_LENGTH, current_image->fd));
        next_tap = 0;
        if (last_tap == 0) {
            return 0;
        }
    }
    if (next_tap >= last_tap) {
        return 0;
    }
    int length;
    if (tap_buffer[next_tap] == 0 && current_image->version != 0 && next_tap + 3 >= last_tap) {
        return 0;   // a long record cut off by the end of the file
    }
    uint32_t gap = record_value(next_tap, &length);
    next_tap += length;
    current_image->current_file_seek_position += length;
    return gap;
}

uint32_t read_gap_backward(void)
{
    // Refills with the bytes that lie before the position, so the buffer ends where the tape
    // stands: at 250,000 it holds 150,000 to 249,999 and next_tap is 100,000.
    if (next_tap < 4) {
        long pos = current_image->current_file_seek_position;
        next_tap = pos < static_cast<long>(TAP_BUFFER_LENGTH) ? pos : static_cast<long>(TAP_BUFFER_LENGTH);
        if (fseek(current_image->fd, pos - next_tap + current_image->offset, SEEK_SET) != 0) {
            log_error(datasette_log, "Cannot read in tap-file.");
            empty_buffer();
            return 0;
        }
        last_tap = static_cast<long>(fread(tap_buffer, 1, static_cast<size_t>(next_tap), current_image->fd));
        if (last_tap != next_tap) {
            log_error(datasette_log, "Cannot read in tap-file.");
            empty_buffer();
            return 0;
        }
    }
    // Nothing lies before the position: the start of the tape.
    if (next_tap == 0) {
        return 0;
    }
    long start = next_tap;
    long rec = start - 1;
    // A long record ending here would have its zero byte four back. If that byte is not zero, or
    // the version has no long records, the last byte is a record of its own.
    if (current_image->version != 0 && (start < 4 || tap_buffer[start - 4] == 0)) {
        // The last record may be a long one, or the position may lie inside
        // one: three non-zero bytes in a row before the byte 4 back end a
        // record for sure, and the records are walked from there.
        long q = start >= 4 ? start - 4 : 0;
        int run = 0;
        while (q > 0 && run < 3) {
            q--;
            run = tap_buffer[q] != 0 ? run + 1 : 0;
        }
        // For 30 30 30 00 10 27 00 (hex) with start 7, the three bytes of 30 end the search at q =
        // 0, the walk begins at 3 and finds a four-byte record there. Without such a run it begins
        // at the start of the buffer.
        long r = run == 3 ? q + 3 : 0;
        rec = r;
        while (r < start) {
            rec = r;
            r += tap_buffer[r] != 0 ? 1 : 4;
        }
    }
    int length;
    uint32_t gap = record_value(rec, &length);
    // Position and next_tap change only after record_value, which needs the two to match when it
    // reads from the file.
    current_image->current_file_seek_position -= static_cast<int>(start - rec);
    next_tap = rec;
    return gap;
}

// The next gap in cycles in the direction (1 forward, -1 back); 0 at
// either end of the tape.
uint32_t read_gap(int direction)
{
    if (current_image->system == 2) {
        if (current_image->version == 1) {
            // Each stored gap is returned twice in this format, the second time from fullwave_gap
            // without moving the tape.
            if (fullwave) {
                fullwave = 0;
                return fullwave_gap;
            }
            fullwave_gap = direction > 0 ? read_gap_forward() : read_gap_backward();
            fullwave = 1;
            return fullwave_gap;
        }
        if (current_image->version != 2) {
            return 0;
        }
        // Here one record is returned as a single gap of twice its length.
        return 2 * (direction > 0 ? read_gap_forward() : read_gap_backward());
    }
    return direction > 0 ? read_gap_forward() : read_gap_backward();
}

void start_motor(void)
{
    if (current_image != nullptr) {
        // Recording writes at the stream's position, which reading ahead may have moved.
        fseek(current_image->fd, current_image->current_file_seek_position + current_image->offset, SEEK_SET);
    }
    // An alarm already set is kept, so a shorter delay chosen by the caller survives.
    if (!datasette_alarm_pending) {
        set_alarm(maincpu_clk + MOTOR_DELAY);
    }
}

double wind_speed(int position)
{
    // The more tape on the reel, the faster it winds. At position 0 this is about 0.51 metres per
    // second, nearly 11 times the playing speed.
    return 7.619047619047619
           * sqrt(7.59662236357528e-06 / cycles_per_second * 8 * position + 0.004519884031264507);
}

// A switched-off motor must still come to its stop when no pulse alarm
// follows (no tape, stop or record mode): otherwise it would run on.
void wait_for_motor_stop(void)
{
    if (motor_stop_clk > 0) {
        set_alarm(motor_stop_clk);
    }
}

void datasette_read_bit(uint32_t offset, void *)
{
    // Cleared first, so that a path returning early leaves the deck idle unless it sets a new
    // alarm.
    unset_alarm();
    // Until the stop time is reached, a switched-off motor goes on delivering pulses below.
    if (motor_stop_clk > 0 && maincpu_clk >= motor_stop_clk) {
        motor_stop_clk = 0;
        ui_show_tape_motor(0);
        datasette_motor = 0;
        return;
    }
    if (current_image == nullptr || !datasette_motor) {
        wait_for_motor_stop();
        return;
    }

    int direction;
    double speed;
    switch (current_image->mode) {
    case DATASETTE_CONTROL_START:
        direction = 1;
        speed = PLAY_SPEED;
        // The alarm may only have ended one piece of a long gap; the pulse belongs at the end of
        // the whole gap. Winding gives no pulses.
        if (long_gap_pending == 0) {
            c64_datasette_flag_pulse(0, 0);
        }
        break;
    case DATASETTE_CONTROL_FORWARD:
        direction = 1;
        speed = wind_speed(current_image->cycle_counter);
        break;
    case DATASETTE_CONTROL_REWIND:
        direction = -1;
        // When rewinding, the driving reel holds the tape still to be played, so the position is
        // counted from the end.
        speed = wind_speed(current_image->cycle_counter_total - current_image->cycle_counter);
        break;
    case DATASETTE_CONTROL_STOP:
    case DATASETTE_CONTROL_RECORD:
        wait_for_motor_stop();
        return;
    default:
        log_error(datasette_log, "Unknown datasette mode.");
        wait_for_motor_stop();
        return;
    }

    if (direction + last_direction == 0) {
        // Reversed: first go back over what has just passed of this gap.
        uint32_t gap = read_gap(direction);
        // Reading in the new direction returns the same gap again. If 100,000 of 250,000 had
        // passed forward, 100,000 becomes pending and 150,000 elapsed, so going back ends exactly
        // at the gap's beginning.
        long_gap_pending = long_gap_elapsed;
        long_gap_elapsed = gap > long_gap_elapsed ? gap - long_gap_elapsed : 0;
    }

    uint32_t gap;
    if (long_gap_pending != 0) {
        gap = long_gap_pending;
        long_gap_pending = 0;
    } else {
        gap = read_gap(direction);
        // At the end of the tape the elapsed part is kept, so that a later reversal can go back
        // over the last gap.
        if (gap != 0) {
            long_gap_elapsed = 0;
        }
    }
    if (gap == 0) {
        datasette_control(DATASETTE_CONTROL_STOP);
        return;
    }
    if (gap > static_cast<uint32_t>(MAX_GAP)) {
        long_gap_pending = gap - MAX_GAP;
        gap = MAX_GAP;
    }
    long_gap_elapsed += gap;
    // A full piece is exactly 12,500 units, so splitting a gap loses nothing to rounding and the
    // counter agrees with the total summed in datasette_set_tape_image.
    current_image->cycle_counter += direction * static_cast<int>(gap / 8);
    if (current_image->cycle_counter < 0) {
        current_image->cycle_counter = 0;
    }
    last_direction = direction;

    // When offset has used up the gap, the alarm is set for now; a negative delay could not be
    // converted to an unsigned clock.
    if (static_cast<double>(gap) - offset < 1) {
        set_alarm(maincpu_clk);
    } else {
        // The offset is taken off so that lateness does not add up. Winding shortens the delay by
        // the ratio of speeds: at 0.51 metres per second, 10,000 cycles pass in about 929.
        set_alarm(maincpu_clk + static_cast<uint32_t>((static_cast<double>(gap) - offset) * (PLAY_SPEED / speed)));
    }
    update_ui_counter();
}

void clk_overflow_callback(uint32_t sub, void *)
{
    // Clock values move down together with the main clock, except those at 0, where 0 means unset.
    if (last_write_clk > 0) {
        last_write_clk -= sub;
    }
    if (motor_stop_clk > 0) {
        motor_stop_clk -= sub;
    }
    if (datasette_alarm_pending) {
        datasette_alarm_clk -= sub;
    }
}

void internal_reset(void);

void press_play_keys(void)
{
    // Play and both wind keys look the same to the computer. The tape moves only if the motor is
    // on as well.
    c64_datasette_set_sense(1);
    last_write_clk = 0;
    if (datasette_motor) {
        start_motor();
    }
}

void control_internal(int command)
{
    if (current_image == nullptr) {
        return;
    }
    switch (command) {
    case DATASETTE_CONTROL_START:
        current_image->mode = DATASETTE_CONTROL_START;
        press_play_keys();
        break;
    case DATASETTE_CONTROL_FORWARD:
    case DATASETTE_CONTROL_REWIND:
        current_image->mode = command;
        // Set before press_play_keys, because start_motor leaves a pending alarm alone; otherwise
        // winding would begin after 32,000 cycles instead of 1,000.
        set_alarm(maincpu_clk + WIND_START_DELAY);
        press_play_keys();
        break;
    case DATASETTE_CONTROL_RECORD:
        // A read-only image refuses the key and the deck stays in its former mode.
        if (current_image->read_only) {
            break;
        }
        current_image->mode = DATASETTE_CONTROL_RECORD;
        c64_datasette_set_sense(1);
        last_write_clk = 0;
        // Writing starts at the tape's position, not where reading ahead left the stream.
        fseek(current_image->fd, current_image->current_file_seek_position + current_image->offset, SEEK_SET);
        break;
    case DATASETTE_CONTROL_RESET:
        // internal_reset comes back here with the stop command, which does not call it again, so
        // the recursion ends after one level.
        internal_reset();
        [[fallthrough]];
    case DATASETTE_CONTROL_STOP:
        current_image->mode = DATASETTE_CONTROL_STOP;
        c64_datasette_set_sense(0);
        last_write_clk = 0;
        break;
    case DATASETTE_CONTROL_RESET_COUNTER:
        reset_counter();
        break;
    default:
        break;
    }
    ui_show_tape_control(current_image->mode);
    // The buffer may hold bytes that a recording has replaced, so the next read starts afresh from
    // the file.
    empty_buffer();
}

void internal_reset(void)
{
    if (current_image == nullptr) {
        return;
    }
    int mode = current_image->mode;
    if (mode == DATASETTE_CONTROL_START || mode == DATASETTE_CONTROL_FORWARD || mode == DATASETTE_CONTROL_REWIND) {
        // Stops an alarm set for the old position from acting after the reset.
        unset_alarm();
    }
    control_internal(DATASETTE_CONTROL_STOP);
    // With ignore_reset set, the tape is not wound to its start.
    if (!ignore_reset) {
        tap_seek_start(current_image);
    }
    current_image->cycle_counter = 0;
    counter_offset = 0;
    long_gap_pending = 0;
    long_gap_elapsed = 0;
    last_direction = 0;
    // A stop the computer asked for completes now rather than being
    // forgotten with the motor left running.
    if (motor_stop_clk != 0) {
        motor_stop_clk = 0;
        datasette_motor = 0;
        ui_show_tape_motor(0);
    }
    update_ui_counter();
    // A half-delivered gap from before the reset must not be handed out at the new position.
    fullwave = 0;
}

// Writes n bytes at the stream's position; false (and the deck stopped)
// when the write fails.
bool write_bytes(const uint8_t *b, size_t n)
{
    if (fwrite(b, 1, n, current_image->fd) != n) {
        datasette_control(DATASETTE_CONTROL_STOP);
        return false;
    }
    current_image->current_file_seek_position += static_cast<int>(n);
    return true;
}

} // namespace

int datasette_resources_init(void)
{
    return resources_register_int(resources_int);
}

int datasette_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void datasette_init(void)
{
    datasette_log = log_open("Datasette");
    // The alarm lives in the machine's main context: a machine built anew
    // gets one of its own, and its datasette starts with the motor off and
    // nothing pending, whatever a previous one was doing.
    if (datasette_alarm == nullptr || datasette_alarm->context != maincpu_alarm_context) {
        datasette_alarm = alarm_new(maincpu_alarm_context, "Datasette", datasette_read_bit, nullptr);
        datasette_alarm_pending = 0;
        datasette_motor = 0;
        motor_stop_clk = 0;
        last_write_clk = 0;
        long_gap_pending = 0;
        long_gap_elapsed = 0;
        clkguard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
    }
    int cps = c64_get_cycles_per_second();
    if (cps == 0) {
        log_error(datasette_log, "Cannot get cycles per second for this machine.");
        cycles_per_second = 985248.0;
    } else {
        cycles_per_second = cps;
    }
}

void datasette_set_tape_image(tap_t *image)
{
    // The buffered bytes belong to the former image.
    empty_buffer();
    // The pointer is kept, not copied, so the image has to stay valid until another one or null is
    // set. It is assigned before the reset because internal_reset works on current_image.
    current_image = image;
    internal_reset();
    if (image != nullptr) {
        int total = 0;
        uint32_t gap;
        // Runs through the tape once to learn its length, which the rewind speed depends on. A gap
        // of 0 ends the scan.
        while ((gap = read_gap(1)) != 0) {
            total += static_cast<int>(gap / 8);
        }
        image->cycle_counter_total = total;
        // Undoes what the scan moved: position, buffer and the flag left set by its last read.
        image->current_file_seek_position = 0;
        empty_buffer();
        fullwave = 0;
    } else {
        // internal_reset returns at once without an image, so the sense line is released here.
        c64_datasette_set_sense(0);
    }
}

void datasette_control(int command)
{
    // During playback the commands come from the recording, so live ones, including the deck's own
    // stop at the end of the tape, are dropped.
    if (event_playback_active()) {
        return;
    }
    int32_t data = command;
    event_record(EVENT_DATASETTE, &data, sizeof data);
    control_internal(command);
}

void datasette_event_playback(unsigned int, void *data)
{
    int32_t command;
    memcpy(&command, data, sizeof command);
    // Goes past datasette_control, which would ignore the command during playback.
    control_internal(command);
}

void datasette_set_motor(int flag)
{
    if (flag) {
        // Cancels a pending stop, so switching off and on again within 32,000 cycles leaves the
        // tape running without a new start delay.
        motor_stop_clk = 0;
        if (!datasette_motor) {
            last_write_clk = 0;
            start_motor();
            ui_show_tape_motor(1);
            datasette_motor = 1;
        }
    } else if (datasette_motor && motor_stop_clk == 0) {
        // Only the first switch-off sets the time; repeating it does not postpone the stop.
        motor_stop_clk = maincpu_clk + MOTOR_DELAY;
        // A pending alarm is left alone, since its handler checks the stop time itself.
        if (!datasette_alarm_pending) {
            set_alarm(motor_stop_clk);
        }
    }
}

void datasette_toggle_write_bit(int write_bit)
{
    // Only changes to 1 count, so a recorded gap is the time from one such edge to the next.
    if (current_image == nullptr || write_bit != 1 || current_image->mode != DATASETTE_CONTROL_RECORD
        || !datasette_motor) {
        return;
    }
    if (last_write_clk == 0) {
        last_write_clk = maincpu_clk;
        return;
    }
    uint32_t time = maincpu_clk - last_write_clk;
    last_write_clk = maincpu_clk;
    // The edge is dropped, but timing has already restarted from it.
    if (time < MIN_RECORDED_GAP) {
        return;
    }

    uint32_t value;
    if (time < static_cast<uint32_t>(SHORT_GAP_LIMIT)) {
        // 384 cycles are stored as 48.
        uint8_t b = static_cast<uint8_t>(time / 8);
        if (!write_bytes(&b, 1)) {
            return;
        }
        value = time / 8;
    } else {
        uint8_t zero = 0;
        if (!write_bytes(&zero, 1)) {
            return;
        }
        // Only the zero byte is stored and the length is lost to the file, though the counter
        // still advances by the real time.
        if (current_image->version == 0) {
            value = time / 8;
        } else {
            // Limits the gap to what three bytes hold, about 17 seconds at 985,248 cycles per
            // second.
            if (time > MAX_LONG_GAP) {
                time = MAX_LONG_GAP;
            }
            uint8_t c[3] = {static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8),
                            static_cast<uint8_t>(time >> 16)};
            if (!write_bytes(c, 3)) {
                return;
            }
            value = time / 8;
        }
    }
    // The size and the total below grow only when recording passes the old end; overwriting
    // earlier tape leaves them as they are.
    if (current_image->size < current_image->current_file_seek_position) {
        current_image->size = current_image->current_file_seek_position;
    }
    current_image->cycle_counter += static_cast<int>(value);
    if (current_image->cycle_counter_total < current_image->cycle_counter) {
        current_image->cycle_counter_total = current_image->cycle_counter;
    }
    current_image->has_changes = 1;
    update_ui_counter();
}

void datasette_machine_reset(void)
{
    if (reset_datasette_with_maincpu) {
        internal_reset();
    }
}

void datasette_set_ignore_reset(int flag)
{
    ignore_reset = flag;
}

int datasette_write_snapshot(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "DATASETTE", SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    uint32_t alarm_clk = datasette_alarm_pending ? datasette_alarm_clk : 0xFFFFFFFFu;
    // The order and widths here are the module's format and must match datasette_read_snapshot.
    // The chain stops at the first failed write.
    int bad = snapshot_module_write_byte(m, static_cast<uint8_t>(datasette_motor)) < 0
              || snapshot_module_write_dword(m, last_write_clk) < 0
              || snapshot_module_write_dword(m, motor_stop_clk) < 0
              || snapshot_module_write_byte(m, static_cast<uint8_t>(datasette_alarm_pending)) < 0
              || snapshot_module_write_dword(m, alarm_clk) < 0
              || snapshot_module_write_dword(m, long_gap_pending) < 0
              || snapshot_module_write_dword(m, long_gap_elapsed) < 0
              || snapshot_module_write_byte(m, static_cast<uint8_t>(static_cast<int8_t>(last_direction))) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(counter_offset)) < 0
              || snapshot_module_write_byte(m, static_cast<uint8_t>(reset_datasette_with_maincpu)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(datasette_zero_gap_delay)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(datasette_speed_tuning)) < 0
              || snapshot_module_write_byte(m, static_cast<uint8_t>(fullwave)) < 0
              || snapshot_module_write_dword(m, fullwave_gap) < 0;
    // Closing comes first in the condition, so the module is closed even after a failed write.
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    return 0;
}

int datasette_read_snapshot(snapshot_t *s)
{
    snapshot_module_t *m;
    if (snapshot_module_open_checked(s, "DATASETTE", {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_NOT_ABOVE,
                                     datasette_log, &m, nullptr)
        != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    uint8_t motor = 0, pending = 0, direction = 0, reset_with_cpu = 0, wave = 0;
    uint32_t write_clk = 0, stop_clk = 0, alarm_clk = 0, gap_pending = 0, gap_elapsed = 0, offset = 0, zero_gap = 0,
             tuning = 0, wave_gap = 0;
    // Everything is read into locals and checked before the deck is touched, so a bad module
    // leaves the current state unchanged.
    int bad = snapshot_module_read_byte(m, &motor) < 0 || snapshot_module_read_dword(m, &write_clk) < 0
              || snapshot_module_read_dword(m, &stop_clk) < 0 || snapshot_module_read_byte(m, &pending) < 0
              || snapshot_module_read_dword(m, &alarm_clk) < 0 || snapshot_module_read_dword(m, &gap_pending) < 0
              || snapshot_module_read_dword(m, &gap_elapsed) < 0 || snapshot_module_read_byte(m, &direction) < 0
              || snapshot_module_read_dword(m, &offset) < 0 || snapshot_module_read_byte(m, &reset_with_cpu) < 0
              || snapshot_module_read_dword(m, &zero_gap) < 0 || snapshot_module_read_dword(m, &tuning) < 0
              || snapshot_module_read_byte(m, &wave) < 0 || snapshot_module_read_dword(m, &wave_gap) < 0;
    snapshot_module_close(m);
    // The direction was written as one signed byte: 0xFF is -1 again after this cast.
    int dir = static_cast<int8_t>(direction);
    if (bad || dir < -1 || dir > 1 || offset > 999) {
        if (!bad) {
            log_error(datasette_log, "Datasette state in the snapshot is out of range.");
        }
        return -1;
    }
    datasette_motor = motor != 0;
    last_write_clk = write_clk;
    motor_stop_clk = stop_clk;
    long_gap_pending = gap_pending;
    long_gap_elapsed = gap_elapsed;
    last_direction = dir;
    counter_offset = static_cast<int>(offset);
    // The settings go through the resource system rather than straight into the variables.
    resources_set_int("DatasetteResetWithCPU", reset_with_cpu);
    resources_set_int("DatasetteZeroGapDelay", static_cast<int>(zero_gap));
    resources_set_int("DatasetteSpeedTuning", static_cast<int>(tuning));
    fullwave = wave != 0;
    fullwave_gap = wave_gap;
    if (pending) {
        set_alarm(alarm_clk);
    } else {
        unset_alarm();
    }
    update_ui_counter();
    ui_show_tape_motor(datasette_motor);
    if (current_image != nullptr) {
        ui_show_tape_control(current_image->mode);
        if (current_image->mode > 0) {
            c64_datasette_set_sense(1);
        }
    }
    // The buffer is not part of the snapshot; reading resumes from the file at the image's
    // position.
    empty_buffer();
    return 0;
}
