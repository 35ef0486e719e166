/*
 * sysfile.h - finding and loading system files (ROMs, key maps, palettes).
 *
 * The search path is the setting "Directory": ":"-separated elements, "$$"
 * standing for the default path of the machine, relative elements taken
 * against the directory current when the setting was made. A name without
 * "/" not found there is looked for last in the machine's folder beside the
 * program, where the shipped key maps and palettes are.
 */
#pragma once

#include <cstdint>
#include <cstdio>

int sysfile_init(const char *machine);          // builds the default path; 0
int sysfile_resources_init(void);               // "Directory"
int sysfile_cmdline_options_init(void);         // "-directory"
int sysfile_register_settings(void);            // same as sysfile_resources_init
int sysfile_register_options(void);             // same as sysfile_cmdline_options_init
void sysfile_shutdown(void);                    // frees the default and expanded paths
void sysfile_settings_shutdown(void);           // frees the text of "Directory"
void sysfile_resources_shutdown(void);          // same as sysfile_settings_shutdown

// Opens a system file found along the search path (a name with "/" is
// taken as a path of its own) for reading ("r", "rb", "r+"), as
// ioutil_open_user_file: only a regular file is opened, anything else is
// refused with a message naming it. *complete_path_return (when given) :=
// the found path (caller frees) or NULL. Stream or NULL.
FILE *sysfile_open(const char *name, char **complete_path_return, const char *open_mode);
// Full path of a readable system file, or NULL (caller frees).
char *sysfile_locate(const char *name);
// Loads a ROM image of min_size..max_size bytes into dest (a shorter file
// goes to the end of dest; max+2 bytes drop an assumed start address; a
// longer one loses its end). Bytes loaded, or -1.
int sysfile_load(const char *name, uint8_t *dest, int minsize, int maxsize);

// After a failed load: logs the size expected, every directory searched in
// order with what it held (nothing, permission denied, a file of some size)
// and how to point the program at the file.
void sysfile_explain_load_failure(const char *name, int minsize, int maxsize);

// The expanded search path now in force (for tests and messages).
const char *sysfile_search_path(void);
