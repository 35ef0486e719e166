/*
 * init.h - start-up: the mode switches and the fixed registration and
 * initialisation lists.
 *
 * The three mode flags are set by the scan of the command line before
 * anything is registered and are read by many components.
 */
#pragma once

extern int console_mode;          // "-console": no front end
extern int video_disabled_mode;   // "-console" or "-zund": no picture
extern int zund_mode;             // "-zund": play the tune named on the command line

// The start-up sequence; returns -1 when the start fails (the CPU loop
// does not return).
int main_program(int argc, char **argv);

int init_register_all_settings(void);
int init_register_all_options(void);
int init_subsystems(void);
void init_resource_failure(const char *module);
void init_cmdline_failure(const char *module);

// Sets console_mode (handler of the "-console" option).
void init_set_console_mode(void);

// Test hook: the registration of the component with this label (as in
// "Cannot initialize %s resources.") fails; NULL clears it.
void init_set_failing_component_for_tests(const char *label);
