/*
 * debug.h - the debug component: the setting "DoCoreDump".
 */
#pragma once

int debug_register_settings(void);
int debug_resources_init(void);         // same as debug_register_settings
int debug_set_core_dump(int value, void *param);
int debug_core_dump_wanted(void);       // value of "DoCoreDump"
// Timing of the current video standard, for debug output.
void debug_set_machine_parameter(unsigned int cycles_per_line, unsigned int lines_per_frame);
