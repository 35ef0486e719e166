/*
 * standin_chips.h - entry points of the tune player and the serial-bus
 * traps that the machine calls, until those components are built (their
 * own headers then declare them, and the stand-ins in standin_chips.cpp
 * go).
 */
#pragma once

#include <cstdint>


// Tune player.
int psid_resources_init(void);
int psid_cmdline_options_init(void);
int psid_load_file(const char *name);
void psid_init_driver(void);
void psid_init_tune(void);
uint32_t psid_frame_tick(void);

// Serial-bus traps of the KERNAL (non-zero: the call was served).
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);
