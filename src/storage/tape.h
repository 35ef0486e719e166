/*
 * tape.h - the tape layer: the one tape image on the cassette port
 * (unit 1), the KERNAL tape traps that serve a T64 (or no tape), and the
 * tape part of a machine snapshot.
 */
#pragma once

#include <cstdint>

#include "storage/tapeimage.h"

struct snapshot_s;
struct trap_s;

// The machine's KERNAL addresses, its tape traps and the pulse bounds.
typedef struct tape_init_s {
    uint16_t buffer_pointer_addr;      // cassette buffer pointer (two bytes, low first)
    uint16_t st_addr;                  // status byte
    uint16_t verify_flag_addr;
    uint16_t irqtmp;                   // saved IRQ vector; 0: none
    uint32_t irqval;                   // value for it (low 16 bits)
    uint16_t stal_addr;                // start pointer
    uint16_t eal_addr;                 // end pointer
    uint16_t kbd_buf_addr;
    uint16_t kbd_buf_pending_addr;
    const struct trap_s *trap_list;    // ends with a record without a function
    int pulse_short_min;               // pulse bounds in cycles
    int pulse_short_max;
    int pulse_middle_min;
    int pulse_middle_max;
    int pulse_long_min;
    int pulse_long_max;
} tape_init_t;

// The attached tape (its name is NULL while nothing is attached).
extern tape_image_t *tape_image_dev1;

int tape_init(const tape_init_t *init);
void tape_shutdown(void);
void tape_traps_install(void);
void tape_traps_deinstall(void);
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach(unsigned int unit);
int tape_image_detach_internal(unsigned int unit);
void tape_image_event_playback(unsigned int unit, const char *filename);
int tape_tap_attached(void);
int tape_find_header_trap(void);
int tape_receive_trap(void);
int tape_snapshot_write_module(struct snapshot_s *s, int save_image);
// Reading takes the tape in two steps: tape_snapshot_read_module keeps the
// tape it takes out (for the snapshot's own, or because it has none) open,
// and tape_snapshot_read_finish closes it once the whole machine snapshot
// is taken, or tape_snapshot_read_abandon puts it back in as it was when
// the snapshot is refused. One of them follows every read.
int tape_snapshot_read_module(struct snapshot_s *s);
void tape_snapshot_read_finish(void);
void tape_snapshot_read_abandon(void);
