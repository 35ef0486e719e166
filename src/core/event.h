/*
 * event.h - event history: playing back recorded inputs at their cycles.
 *
 * Histories are only played back here ("-playback"); the recording entry
 * points the input components call never add a node.
 */
#pragma once

#include <cstdint>

struct snapshot_s;

// One node of the history; the list always ends with a node of type 0.
typedef struct event_node_s {
    int type;
    uint32_t clock;          // main-CPU cycle at which the event applies
    uint32_t size;           // number of data bytes
    uint8_t *data;           // owned copy; NULL when size is 0
    struct event_node_s *next;
} event_node_t;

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

// Queues the start of playback as a CPU trap; -1 while playing.
int event_playback_start(void);
// The start of playback itself (run by the CPU at an instruction boundary).
void event_playback_start_trap(uint16_t addr, void *data);
int event_playback_stop(void);
int event_playback_active(void);
int event_record_active(void);
void event_record(unsigned int type, void *data, unsigned int size);
void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only);
void event_reset_hook(void);
int event_snapshot_read_module(struct snapshot_s *s, int event_mode);
// event_snapshot_read_module in two steps, for a machine snapshot refused
// after its "EVENT" module: _begin reads the history aside (0 or -1, the
// history as it was), _finish puts it in the place of the history once
// the whole snapshot is taken, _abandon drops it.
int event_snapshot_read_begin(struct snapshot_s *s, int event_mode);
void event_snapshot_read_finish(void);
void event_snapshot_read_abandon(void);
int event_snapshot_write_module(struct snapshot_s *s, int event_mode);
// "EventSnapshotDir" followed by the name; kept until the next call.
const char *event_snapshot_path(const char *snapshot_file);

// The history read last (NULL when none) and its total seconds (tests,
// the time display).
const event_node_t *event_history_first(void);
// The node playback acts on next (NULL without a history).
const event_node_t *event_playback_current(void);
unsigned int event_history_total_seconds(void);
