/*
 * ramimage.h - the raw image files in which the RAM expansions keep their
 * RAM between sessions.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/log.h"

// Loads exactly size bytes from name into ram: 0 loaded; 1 no such file
// (ram untouched, an image may be created); -1 the file exists but cannot
// be read or is not exactly size bytes long (ram untouched; the caller must
// leave the file alone).
int ramimage_load(const char *name, uint8_t *ram, size_t size);

// Writes ram to name through a temporary file beside it, renamed over name
// only when every write and the close succeeded: 0, or -1 with name left as
// it was.
int ramimage_save(const char *name, const uint8_t *ram, size_t size);

// An expansion's image on enable: with a non-empty name, loads it or, when
// no file exists, creates it from ram; logged on log as "Reading %s image
// %s." and the like with the device's name. *path := the image's absolute
// name (NULL without a name), where it is written back whatever the
// current directory becomes. -1 (file left alone, *path NULL) when it
// cannot be read, has the wrong size or cannot be created.
int ramimage_attach(log_t log, const char *device, const char *name, char **path, uint8_t *ram, size_t size);
// On disable: with an image, writes ram back to *path and forgets the
// path; -1 when that fails (logged and shown to the user; *path kept).
int ramimage_detach(log_t log, const char *device, char **path, const uint8_t *ram, size_t size);
// Shows the user that the image name could not be written, and why.
void ramimage_report_failed_write(const char *what, const char *name, int err);

// What an expansion's unit does for the file-name setter: take its RAM
// out (writing the image back), put it in (loading or creating the image),
// and go off after a failed install. Each gets the setter's context.
typedef struct ramimage_unit_ops_s {
    int (*remove)(void *context);
    int (*install)(void *context);
    void (*off)(void *context);
} ramimage_unit_ops_t;

// The file-name setter of an expansion that keeps its RAM in an image: an
// equal name changes nothing; a new one must be openable or creatable;
// while the unit is on its RAM goes back under the old name and the new
// image is installed. -1 when the old image cannot be written (the name
// stays) or the new one cannot be installed (the unit is off).
int ramimage_set_file_name(char **file_name, const char *value, int enabled, const ramimage_unit_ops_t *ops,
                           void *context);

struct snapshot_s;

// The snapshot module of a RAM expansion: its size in KB as a dword, its
// registers, then the whole RAM (version 0.0).
typedef struct ramimage_snapshot_unit_s {
    const char *module;           // the module's name
    const char *enable_resource;  // switches the unit on and off
    const char *size_resource;    // its size in KB
    const log_t *log;
    const int *enabled;
    const int *size_kb;
    bool (*size_allowed)(int kb);
    uint8_t *(*ram)(size_t *size); // the RAM as installed now
    unsigned int regs;            // registers in the module, at most RAMIMAGE_SNAPSHOT_MAX_REGS
} ramimage_snapshot_unit_t;

#define RAMIMAGE_SNAPSHOT_MAX_REGS 16

int ramimage_write_snapshot_module(struct snapshot_s *s, const ramimage_snapshot_unit_t *unit, const uint8_t *regs);
// Everything is checked before the unit changes: a refused module leaves
// it as it was. The size and the RAM are installed through the unit's
// settings, then apply gets the registers (before the module is closed).
// A snapshot without the module switches the unit off.
int ramimage_read_snapshot_module(struct snapshot_s *s, const ramimage_snapshot_unit_t *unit,
                                  void (*apply)(const uint8_t *regs));
