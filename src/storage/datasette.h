/*
 * datasette.h - the cassette drive: plays and records a TAP pulse by pulse
 * (flux changes to CIA1's FLAG line), forward and rewind, the motor, the
 * sense switch and the tape counter.
 */
#pragma once

#include <cstdint>

struct snapshot_s;
struct tap_s;

// Commands of datasette_control.
enum {
    DATASETTE_CONTROL_STOP = 0,
    DATASETTE_CONTROL_START = 1,
    DATASETTE_CONTROL_FORWARD = 2,
    DATASETTE_CONTROL_REWIND = 3,
    DATASETTE_CONTROL_RECORD = 4,
    DATASETTE_CONTROL_RESET = 5,
    DATASETTE_CONTROL_RESET_COUNTER = 6,
};

int datasette_resources_init(void);
int datasette_cmdline_options_init(void);
void datasette_init(void);
void datasette_set_tape_image(struct tap_s *image);
void datasette_control(int command);
void datasette_event_playback(unsigned int offset, void *data);
void datasette_set_motor(int flag);
void datasette_toggle_write_bit(int write_bit);
void datasette_machine_reset(void);
// Autostart sets this so that its reset leaves the tape where it is.
void datasette_set_ignore_reset(int flag);
int datasette_write_snapshot(struct snapshot_s *s);
int datasette_read_snapshot(struct snapshot_s *s);
