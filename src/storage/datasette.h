/*
 * datasette.h - the cassette drive: motor, sense and pulses to CIA1 FLAG.
 */
#pragma once

int datasette_resources_init(void);
int datasette_cmdline_options_init(void);
void datasette_init(void);
void datasette_machine_reset(void);
void datasette_set_motor(int flag);
void datasette_toggle_write_bit(int write_bit);
void datasette_event_playback(unsigned int offset, void *data);
