/*
 * cpulines.h - what the three RAM expansions on the CPU's lines (PLUS60K,
 * PLUS256K, 256K) share: only one of them can be on, each keeps its RAM
 * in a raw image file, and switching one on or off resets the machine.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"

struct snapshot_s;

typedef struct cpulines_unit_s {
    const char *name;            // as the blocked message names it: "PLUS60K", "PLUS256K", "256K"
    const char *installed;       // logged on install
    const char *log_name;
    size_t size;
    int *enabled;
    void (*reset)(void);         // after an install
    void (*removed)(void);       // after the RAM went (may be NULL)
    // Snapshot module: its name, then regs_size register bytes and the RAM.
    const char *module;
    size_t regs_size;
    void (*regs_save)(uint8_t *out);
    bool (*regs_ok)(const uint8_t *in);
    void (*regs_apply)(const uint8_t *in);     // after the RAM is in
    std::vector<uint8_t> ram;
    char *file_name;
    log_t log;
    char *image_path;        // the image read, absolute: written back there
} cpulines_unit_t;

// Opens the unit's log; from then on switching requests a hard reset.
void cpulines_init(cpulines_unit_t *u);
// The enable and file-name setters; 0 or -1.
int cpulines_set_enabled(cpulines_unit_t *u, int value);
int cpulines_set_file_name(cpulines_unit_t *u, const char *value);
// Writes the image back and installs it again (a setting the RAM's use
// depends on changed); -1 leaves the unit off.
int cpulines_reinstall(cpulines_unit_t *u);
void cpulines_shutdown(cpulines_unit_t *u);
void cpulines_free(cpulines_unit_t *u);

// The unit's module (when it is on); 0 or -1.
int cpulines_unit_write_module(cpulines_unit_t *u, struct snapshot_s *s);
// The three units of the machine, for the snapshot reader.
cpulines_unit_t *plus60k_unit(void);
cpulines_unit_t *plus256k_unit(void);
cpulines_unit_t *c64_256k_unit(void);
