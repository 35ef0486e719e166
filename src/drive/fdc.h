/*
 * fdc.h - the job-code controller of the IEEE-488 dual drives (2040, 3040,
 * 4040, 8050, 8250) and of the 1001: the disk processor that carries out
 * the jobs the DOS CPU posts into the RAM they share, replaced by a timed
 * routine working on the disk image sector by sector.
 */
#pragma once

#include <cstdint>

#include "drive/drive.h"
#include "storage/diskimage.h"

struct snapshot_s;

// Shared RAM as the controller sees it: offset 0 is drive RAM $0100 (the
// DOS CPU's $1000).
enum : unsigned int {
    FDC_SHARED_OFFSET = 0x100,   // in drive RAM
    FDC_JOB_FIRST = 3,           // job codes of buffers 0-14 at offsets 3-17
    FDC_JOB_SLOTS = 15,
    FDC_HEADERS = 0x21,          // 8 bytes per buffer: ID 1, ID 2, track, sector, ...
    FDC_FLAGS = 161,             // two flag bytes cleared after every scan
    // The disk parameters the start-up leaves for the DOS (3040, 4040 and
    // the 1001 class; the 2040 starts without them): tracks a side, sides,
    // zones (4), the last track of each zone, then the sectors a track of
    // each zone holds.
    FDC_PARAMS = 0xB0,
    FDC_PARAMS_SIZE = 11,
    // An execute job runs only the controller's start-up routine: the code
    // the DOS copies from its own ROM into the job's buffer, known by its
    // first this many bytes.
    FDC_EXEC_MATCH = 32,
};

// Start-up and job loop periods, in drive cycles.
enum : uint32_t {
    FDC_START_DELAY = 20,
    FDC_STARTUP_PERIOD = 2000,
    FDC_ENTER_LOOP_PERIOD = 10000,
    FDC_JOB_PERIOD = 30000,
};

void fdc_init(drive_context_t *drv);
void fdc_shutdown(drive_context_t *drv);
// Starts the controller for a model that has one, else stops it; either
// way the unit's disks are taken up again.
void fdc_reset(unsigned int dnr, int model);
// 0 taken, -1 not (other units, other image families, no such drive).
// Unit 9 while unit 8 is a dual drive is unit 8's second drive.
int fdc_attach_image(disk_image_t *image, unsigned int unit);
int fdc_detach_image(disk_image_t *image, unsigned int unit);
void fdc_clock_overflow(uint32_t amount, void *data);
// 0 while stopped; 1-3 starting; 4 running jobs.
int fdc_state(unsigned int dnr);
// The drive clock of the next wake-up while running.
uint32_t fdc_alarm_clock(unsigned int dnr);
int fdc_snapshot_write_module(struct snapshot_s *s, unsigned int dnr);
int fdc_snapshot_read_module(struct snapshot_s *s, unsigned int dnr);
