/*
 * standin_chips.h - entry points of the tune player that the machine
 * calls, until it is built (its own header then declares them, and the
 * stand-ins in standin_chips.cpp go).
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
