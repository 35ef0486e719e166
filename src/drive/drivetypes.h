/*
 * drivetypes.h - the state of one true-emulated drive.
 *
 * One drive_t per unit 8-11, zero-filled at allocation and alive as long
 * as the program. The drive CPU, the chips, the rotation and the disk
 * attach layer all work on it.
 */
#pragma once

#include <cstdint>

#include "core/log.h"

struct disk_image_s;
struct gcr_s;

// Drive model numbers (the values of "Drive%iType").
enum : int {
    DRIVE_TYPE_NONE = 0,
    DRIVE_TYPE_1541 = 1541,
    DRIVE_TYPE_1541II = 1542,
    DRIVE_TYPE_1551 = 1551,
    DRIVE_TYPE_1570 = 1570,
    DRIVE_TYPE_1571 = 1571,
    DRIVE_TYPE_1571CR = 1573,
    DRIVE_TYPE_1581 = 1581,
    DRIVE_TYPE_2031 = 2031,
    DRIVE_TYPE_2040 = 2040,
    DRIVE_TYPE_3040 = 3040,
    DRIVE_TYPE_4040 = 4040,
    DRIVE_TYPE_1001 = 1001,
    DRIVE_TYPE_8050 = 8050,
    DRIVE_TYPE_8250 = 8250,
    DRIVE_TYPE_ANY = 9999
};

// Read/write mode of the head.
enum : int { DRIVE_MODE_WRITE = 0, DRIVE_MODE_READ = 1 };

// byte_ready_active: bit 1 byte ready enabled, bit 2 motor on; both: the disk turns.
enum : int { BRA_BYTE_READY = 0x02, BRA_MOTOR_ON = 0x04, BRA_ROTATING = 0x06 };

#define DRIVE_ROM_SIZE 0x8000
#define DRIVE_RAM_EXPANSIONS 5

struct drive_s {
    int number;                 // 0-3 for units 8-11
    uint32_t *clk;              // this drive's clock

    int led_status;             // bit 0 on, bit 1 error blink
    uint32_t led_last_change_clk;
    uint32_t led_last_uiupdate_clk;
    uint32_t led_active_ticks;
    int led_last_pwm;

    int current_half_track;

    int enable;
    int type;
    int side;                   // head side of a 1571

    int idling_method;          // 0 none, 1 skip cycles, 2 trap idle
    uint8_t rom_idle_saved[8];  // ROM bytes under the idle patches

    int byte_ready_level;       // seen by VIA2
    int byte_ready_edge;        // seen by the CPU's V flag, consumed there
    uint8_t diskID1, diskID2;

    int gcr_dirty_track;
    uint8_t gcr_write_value;
    uint8_t *gcr_track_start_ptr;
    unsigned int gcr_current_track_size;
    unsigned int gcr_head_offset;
    int read_shift;             // always 0 here
    int read_write_mode;        // DRIVE_MODE_*
    int byte_ready_active;      // BRA_* bits

    int clock_frequency;        // 1 or 2 (MHz)
    uint32_t attach_clk;        // 0 when none pending
    uint32_t detach_clk;
    uint32_t attach_detach_clk;
    uint8_t gcr_read;

    // Rotation values kept for snapshots.
    int snap_bits_moved;
    uint32_t snap_accum;
    int snap_finish_byte;
    int snap_last_mode;
    uint32_t snap_rotation_last_clk;

    int old_led_status;         // -1 forces a report
    int old_half_track;

    int gcr_image_loaded;
    int read_only;
    int extend_image_policy;
    int parallel_cable;
    int ask_extend_disk_image;

    log_t log;
    struct disk_image_s *image;
    struct gcr_s *gcr;

    uint8_t *drive_ram_expand[DRIVE_RAM_EXPANSIONS];   // $2000, $4000, $6000, $8000, $A000
    int drive_ram_enabled[DRIVE_RAM_EXPANSIONS];
    int profdos;

    uint16_t rom_start;         // lowest CPU address served from ROM
    uint8_t rom[DRIVE_ROM_SIZE];   // $8000-$FFFF
};
typedef struct drive_s drive_t;

struct drivecpu_context_s;
struct drivecpu_memory_s;
struct via_context_s;
struct riot_context_s;
struct cia_context_t;

// One per unit 8-11, created at start-up, alive as long as the program.
struct drive_context_s {
    int mynumber;               // 0-3 for units 8-11
    uint32_t *clk_ptr;          // this drive's clock
    drive_t *drive;
    struct drivecpu_context_s *cpu;
    struct drivecpu_memory_s *cpud;
    void *ieee_bus_ops;
    struct via_context_s *via1d1541;
    struct via_context_s *via1d2031;
    struct via_context_s *via2;
    struct cia_context_t *cia1571;
    struct cia_context_t *cia1581;
    struct riot_context_s *riot1;
    struct riot_context_s *riot2;
};
