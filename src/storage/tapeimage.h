/*
 * tapeimage.h - one handle for a tape image, TAP or T64, with file-level
 * navigation: seek to a file, read its bytes, describe the current file.
 */
#pragma once

#include <cstddef>
#include <cstdint>

enum { TAPE_TYPE_T64 = 0, TAPE_TYPE_TAP = 1 };

// Encodings of a tape file.
enum { TAPE_ENCODING_NONE = 0, TAPE_ENCODING_CBM = 1, TAPE_ENCODING_TURBO = 2 };

typedef struct tape_file_record_s {
    uint8_t name[17];          // PETSCII, padded as on tape, then a zero byte
    uint8_t type;              // T64: 1 for a used entry; TAP: the CBM header type, 1 for turbo
    uint8_t encoding;
    uint16_t start_addr;
    uint16_t end_addr;
} tape_file_record_t;

typedef struct tape_image_s {
    char *name;                // NULL: nothing open
    int read_only;
    int type;                  // TAPE_TYPE_*
    void *data;                // t64_t or tap_t
} tape_image_t;

tape_image_t *tape_internal_open_tape_image(const char *path, unsigned int read_only);
int tape_internal_close_tape_image(tape_image_t *tape_image);

// The handle's name must be set; tries T64 first, then TAP.
int tape_image_open(tape_image_t *tape_image);
int tape_image_close(tape_image_t *tape_image);
int tape_image_create(const char *name);
void tape_image_init(void);

// T64: the first 16 bytes of the tape name; TAP: the 12-byte magic.
void tape_internal_get_header(tape_image_t *tape_image, uint8_t *name);
tape_file_record_t *tape_get_current_file_record(tape_image_t *tape_image);
int tape_seek_start(tape_image_t *tape_image);
int tape_seek_to_file(tape_image_t *tape_image, unsigned int file_number);
int tape_seek_to_next_file(tape_image_t *tape_image, unsigned int allow_rewind);
// Bytes copied, 0 at the end of the file, -1 on error.
int tape_read(tape_image_t *tape_image, uint8_t *buf, size_t size);
