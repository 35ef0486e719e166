/*
 * sid.h - the SID chip front end (one chip, or two with "SidStereo").
 */
#pragma once

#include <cstdint>

struct snapshot_s;

#define SID_MODEL_NAMES_COUNT 20
extern const char *const sid_model_names[SID_MODEL_NAMES_COUNT];   // by "SidModel"

// The second SID's window as the I/O dispatch reads it.
typedef struct sid_stereo_window_s {
    int start;      // "SidStereoAddressStart", factory $DE00
    int end;        // start + 32
    int enabled;    // "SidStereo"
} sid_stereo_window_t;
extern sid_stereo_window_t sid_stereo_window;

int sid_resources_init(void);
int sid_cmdline_options_init(void);

uint8_t sid_read(uint16_t addr);
void sid_store(uint16_t addr, uint8_t value);
uint8_t sid_read_chip(uint16_t addr, int chipno);
uint8_t sid_second_read(uint16_t addr);
void sid_second_store(uint16_t addr, uint8_t value);
void sid_reset(void);
void sid_set_machine_timing(unsigned int cycles_per_second);
int sid_snapshot_write(struct snapshot_s *s);
int sid_snapshot_read(struct snapshot_s *s);
