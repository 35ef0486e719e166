/*
 * tap.h - TAP tape images: the recorded pulse lengths of a cassette, with
 * decoders for the standard CBM format and one turbo format for
 * file-level access. The datasette plays the same state pulse by pulse.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "storage/tapeimage.h"

#define TAP_HDR_SIZE 20
#define TAP_HDR_MAGIC_OFFSET 0
#define TAP_HDR_VERSION 12
#define TAP_HDR_SYSTEM 13
#define TAP_HDR_LEN 16
#define TAP_PULSE_UNIT 8       // cycles of one pulse unit

typedef struct tap_s {
    char *file_name;
    FILE *fd;
    int size;                          // bytes of pulse data
    uint8_t version;
    uint8_t system;
    uint8_t name[12];
    int current_file_number;           // -1 before the first file
    int current_file_seek_position;    // leader of the current file; the datasette's position
    int current_file_data_pos;
    int current_file_size;
    uint8_t *current_file_data;
    int offset;                        // of the pulse data, 20
    tape_file_record_t *tap_file_record;
    // Datasette fields.
    int cycle_counter;                 // counter position in pulse units
    int cycle_counter_total;
    int counter;                       // displayed, 0..999
    int mode;
    int read_only;
    int has_changes;
} tap_t;

// Pulse class bounds in cycles, as the machine gives them.
typedef struct tap_pulse_bounds_s {
    int pulse_short_min;
    int pulse_short_max;
    int pulse_middle_min;
    int pulse_middle_max;
    int pulse_long_min;
    int pulse_long_max;
} tap_pulse_bounds_t;

void tap_init(const tap_pulse_bounds_t *bounds);
// *read_only 1 asks for read-only and reports it; NULL on failure.
tap_t *tap_open(const char *name, unsigned int *read_only);
int tap_close(tap_t *tap);
int tap_create(const char *name);
int tap_seek_start(tap_t *tap);
int tap_seek_to_file(tap_t *tap, unsigned int file_number);
int tap_seek_to_next_file(tap_t *tap, unsigned int allow_rewind);
tape_file_record_t *tap_get_current_file_record(tap_t *tap);
int tap_read(tap_t *tap, uint8_t *buf, size_t size);
void tap_get_header(tap_t *tap, uint8_t *name);
