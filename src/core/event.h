/*
 * event.h - event history: playing back recorded inputs at their cycles.
 *
 * Histories are only played back here ("-playback"); the recording entry
 * points the input components call never add a node.
 */
#pragma once

#include <cstdint>

struct snapshot_s;

enum {
    EVENT_LIST_END = 0,
    EVENT_KEYBOARD_MATRIX = 1,
    EVENT_KEYBOARD_RESTORE = 2,
    EVENT_JOYSTICK_VALUE = 3,
    EVENT_DATASETTE = 4,
    EVENT_INITIAL = 5,
    EVENT_ATTACHDISK = 6,
    EVENT_ATTACHTAPE = 7,
    EVENT_RESETCPU = 8,
    EVENT_TIMESTAMP = 9,
    EVENT_ATTACHIMAGE = 10,
    EVENT_OVERFLOW = 11
};

int event_register_settings(void);
int event_resources_init(void);             // same as event_register_settings
int event_register_options(void);
int event_cmdline_options_init(void);       // same as event_register_options
void event_init(void);
void event_shutdown(void);

int event_playback_start(void);
int event_playback_stop(void);
int event_playback_active(void);
int event_record_active(void);
void event_record(unsigned int type, void *data, unsigned int size);
void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only);
void event_reset_hook(void);
int event_snapshot_read_module(struct snapshot_s *s, int event_mode);
int event_snapshot_write_module(struct snapshot_s *s, int event_mode);
const char *event_snapshot_path(const char *snapshot_file);
