/*
 * snapshot.h - the snapshot file container.
 *
 * A file is a 37-byte header (magic "TELK Snapshot File" + 0x1A, version,
 * machine name) and named, versioned modules. Every write goes through a
 * module; reads never pass the end of the module they are in.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/log.h"

#define SNAPSHOT_MAGIC_STRING "TELK Snapshot File"
#define SNAPSHOT_MAGIC_LEN 19
#define SNAPSHOT_MACHINE_NAME_LEN 16
#define SNAPSHOT_MODULE_NAME_LEN 16
#define SNAPSHOT_MODULE_HEADER_SIZE 22
#define SNAPSHOT_MAJOR 1
#define SNAPSHOT_MINOR 0

typedef struct snapshot_s snapshot_t;
typedef struct snapshot_module_s snapshot_module_t;

snapshot_t *snapshot_create(const char *filename, uint8_t major, uint8_t minor, const char *machine_name);
snapshot_t *snapshot_open(const char *filename, uint8_t *major, uint8_t *minor, const char *machine_name);
// A snapshot held in memory: written like a file, then turned round by
// snapshot_scratch_rewind and read back like one; snapshot_close frees it.
// For keeping a state the program may have to return to.
snapshot_t *snapshot_create_scratch(uint8_t major, uint8_t minor, const char *machine_name);
// Ends the writing of a scratch snapshot and opens it for reading; 0, or
// -1 when a write failed (the snapshot then only closes).
int snapshot_scratch_rewind(snapshot_t *s);
// Called after every snapshot_open that succeeds (frame pacing restarts its
// speed measurement there); NULL for none, the start.
void snapshot_set_open_hook(void (*hook)(void));
// Reading: closes the file. Writing: the file was written beside its name
// and takes its place only now, when every write and this close succeeded;
// otherwise it is removed and an earlier file of that name stays. Frees
// the handle in every case; 0 or -1.
int snapshot_close(snapshot_t *s);
// Closes and frees without committing: a snapshot being written is thrown
// away and an earlier file of that name stays as it was.
int snapshot_close_abort(snapshot_t *s);
// Marks a snapshot being written as failed, so that closing discards it.
void snapshot_set_error(snapshot_t *s);
// 1 when a write of this snapshot has failed (or the handle is NULL).
int snapshot_has_error(const snapshot_t *s);

snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name, uint8_t major, uint8_t minor);
// Finds a module by its exact name from the first module on; NULL when it
// is missing or a stored module size is below the header or past the end
// of the file. Reads never pass the module's end.
snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name, uint8_t *major, uint8_t *minor);
int snapshot_module_close(snapshot_module_t *m);
// Reading: the bytes of the module not read yet (0 when the position is
// outside it), so that a stored length can be checked before it is used.
uint32_t snapshot_module_bytes_left(snapshot_module_t *m);

// A module version, major.minor.
typedef struct snapshot_version_s {
    uint8_t major;
    uint8_t minor;
} snapshot_version_t;

// How a reader judges a stored module version against the version it
// writes itself.
typedef enum snapshot_version_rule_e {
    SNAPSHOT_VERSION_ANY,          // every stored version is read
    SNAPSHOT_VERSION_SAME_MAJOR,   // the same major version, any minor
    SNAPSHOT_VERSION_EXACT,        // exactly this version
    SNAPSHOT_VERSION_NOT_ABOVE,    // neither the major nor the minor version above this one
} snapshot_version_rule_t;

// What snapshot_module_open_checked found.
enum {
    SNAPSHOT_MODULE_REFUSED = -1,  // there, but of a version the reader cannot read
    SNAPSHOT_MODULE_OPENED = 0,
    SNAPSHOT_MODULE_MISSING = 1,
};

// The way every component opens its module for reading: finds `name`
// (as snapshot_module_open), judges the stored version by `rule` against
// `ours` and, when it passes, gives the open module in *m and the stored
// version in *found (found may be NULL). A refused version is logged on
// `log` as "Snapshot module version (%d.%d) newer than %d.%d." with the
// stored and our version, and the module is closed. *m is NULL unless the
// result is SNAPSHOT_MODULE_OPENED; what a missing module means is the
// caller's choice.
int snapshot_module_open_checked(snapshot_t *s, const char *name, snapshot_version_t ours,
                                 snapshot_version_rule_t rule, log_t log, snapshot_module_t **m,
                                 snapshot_version_t *found);

int snapshot_module_write_byte(snapshot_module_t *m, uint8_t b);
int snapshot_module_write_word(snapshot_module_t *m, uint16_t w);
int snapshot_module_write_dword(snapshot_module_t *m, uint32_t dw);
int snapshot_module_write_byte_array(snapshot_module_t *m, const uint8_t *data, unsigned int n);
int snapshot_module_write_word_array(snapshot_module_t *m, const uint16_t *data, unsigned int n);
int snapshot_module_write_dword_array(snapshot_module_t *m, const uint32_t *data, unsigned int n);

int snapshot_module_read_byte(snapshot_module_t *m, uint8_t *b);
int snapshot_module_read_word(snapshot_module_t *m, uint16_t *w);
int snapshot_module_read_dword(snapshot_module_t *m, uint32_t *dw);
int snapshot_module_read_byte_array(snapshot_module_t *m, uint8_t *data, unsigned int n);
int snapshot_module_read_word_array(snapshot_module_t *m, uint16_t *data, unsigned int n);
int snapshot_module_read_dword_array(snapshot_module_t *m, uint32_t *data, unsigned int n);
int snapshot_module_read_byte_into_int(snapshot_module_t *m, int *value);
int snapshot_module_read_word_into_int(snapshot_module_t *m, int *value);
int snapshot_module_read_dword_into_int(snapshot_module_t *m, int *value);
int snapshot_module_read_dword_into_uint(snapshot_module_t *m, unsigned int *value);
int snapshot_module_read_dword_into_ulong(snapshot_module_t *m, unsigned long *value);

// Stream level
int snapshot_write_byte(FILE *f, uint8_t b);
int snapshot_write_word(FILE *f, uint16_t w);
int snapshot_write_dword(FILE *f, uint32_t dw);
int snapshot_write_padded_string(FILE *f, const char *s, uint8_t pad, int len);
int snapshot_read_byte(FILE *f, uint8_t *b);
int snapshot_read_word(FILE *f, uint16_t *w);
int snapshot_read_dword(FILE *f, uint32_t *dw);
int snapshot_read_byte_array(FILE *f, uint8_t *data, unsigned int n);
