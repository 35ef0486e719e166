/*
 * archdep.h - the Linux host layer.
 *
 * Where the program finds itself, how it runs external programs, its
 * temporary files, the monitor's text console, signals and the exit
 * handler, dynamic loading, and the host side of joysticks and the mouse.
 * Everything here runs on the one emulation thread; signal handlers only
 * set flags (see archdep_signals_init).
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/lib.h"

// ---- program, paths, default file names --------------------------------

// Keeps a copy of argv[0]; calls the front end's early initialisation. 0.
int archdep_init(int *argc, char **argv);
// Frees the copy of argv[0] and the computed directories.
void archdep_shutdown(void);

// Base name of argv[0] (kept; do not free).
const char *archdep_program_name(void);
// Directory of the program (kept; do not free): argv[0] looked up along
// PATH, falling back to the directory of /proc/self/exe. "" for "/".
const char *archdep_program_directory(void);
// Directory in which the program was started from argv[0] alone; the
// same as archdep_program_directory (kept).
const char *archdep_boot_path(void);
// Always ".": the environment is not consulted.
const char *archdep_home_directory(void);
// The nine-element default search path for the machine (built once, kept).
const char *archdep_default_system_path(const char *machine);
// Same as archdep_default_system_path (older name used by callers).
const char *archdep_default_sysfile_pathlist(const char *machine);

// New strings, caller frees.
char *archdep_default_settings_file_name(void);   // "./.telk/telkrc"
char *archdep_save_settings_file_name(void);      // creates "./.telk" (0700) first
char *archdep_backup_file_name(const char *name); // name + "~"
char *archdep_fliplist_default_name(void);
char *archdep_autostart_image_default_name(void);

int archdep_is_relative_path(const char *path);   // 1 unless it begins with "/"; NULL: 0
// *out := new absolute form of path (relative to the current directory). 0, -1.
int archdep_absolute_path(char **out, const char *path);

// Looks a name up: a name with "/" is folded against the current directory
// without any access test; a bare name is tried along the ":"-separated
// list with ioutil_access(mode). New string or NULL.
char *findpath(const char *name, const char *list, int mode);

// ---- processes and temporary files -------------------------------------

// Runs program (searched along PATH, never through a shell) with argv
// (argv[0] included, NULL-terminated) and waits for it. When stdout_file is
// given its file receives standard output (*stdout_file NULL: a new
// temporary file is made and its name handed back; caller frees); the same
// for stderr_file (name given by the caller). Result: the child's exit
// status 0-255 (255 when the program could not be started), -1 when the
// child could not be created or waited for, or was killed by a signal.
// While it waits, a stop signal (archdep_signal_pending) ends the child
// and the wait: -1.
int archdep_spawn(const char *program, char **argv, char **stdout_file, const char *stderr_file);
// archdep_spawn with the files the child writes held below max_bytes
// (RLIMIT_FSIZE; 0: no limit): a child that goes beyond is stopped there
// by the system. *hit := 1 when the standard output reached the limit.
int archdep_spawn_limited(const char *program, char **argv, char **stdout_file, const char *stderr_file,
                          long long max_bytes, int *hit);

// A new, empty temporary file (mode 0600) in the program's private
// temporary directory, its name unique and unpredictable; the file exists
// when the name is returned. Caller frees the name and removes the file.
char *archdep_temp_file_name(void);
// Opens a new temporary file as archdep_temp_file_name with fopen mode;
// *name := its name (caller frees) on success, untouched on failure.
FILE *archdep_open_temp_file(char **name, const char *mode);
// The private directory temporary files go to (created at the first
// request, removed with what is left in it by archdep_shutdown).
const char *archdep_temp_directory(void);

// A file name as handed to a spawned program: an unchanged copy.
char *archdep_spawn_argument(const char *name);
// 1 for names ending in ".gz" / ".z" / "?z"-style short extensions.
int archdep_is_gzip_name(const char *name);

// ---- messages outside logging ------------------------------------------

// printf-style text on standard error (used before logging runs).
void archdep_startup_error(const char *format, ...) TELK_PRINTF(1, 2);
FILE *archdep_default_log_stream(void);                // standard output
// prefix, text and a newline on standard output; -1 when a write fails.
int archdep_default_logger(const char *prefix, const char *text);

// ---- signals and exit --------------------------------------------------

// SIGINT and SIGTERM always set the stop record. With core_dumps 0 also
// SIGPIPE, SIGHUP and SIGQUIT set it, and SIGSEGV and SIGILL write a fixed
// line and end the process at once (_exit, no images written back); with
// core_dumps non-zero those keep their default action.
void archdep_signals_init(int core_dumps);
// Installed by the start-up before it reads any file: SIGINT and SIGTERM
// set the stop record and interrupt a blocking call (no restart), so the
// start-up's archdep_signal_poll between its steps ends the program
// through the exit handler. archdep_signals_init replaces them.
void archdep_signals_init_startup(void);
// The handler of the stop signals: records the first one (async-signal safe).
void archdep_signal_handler(int signo);
// Non-zero once a stop signal arrived: the signal number.
int archdep_signal_pending(void);
// Called once per frame by the frame loop: when a stop signal arrived, logs
// "Received signal %d." and exits with status -1 (the exit handler runs).
void archdep_signal_poll(void);
// Forgets a recorded stop signal.
void archdep_signal_clear(void);

// Registered with atexit by the start-up; runs the shutdown list once.
void archdep_exit_handler(void);
// 1 once the exit handler has started; stop signals are ignored from then on.
int archdep_exiting(void);

// While a monitor command runs, SIGINT asks the monitor to stop it.
void archdep_monitor_sigint_install(void);
void archdep_monitor_sigint_restore(void);
void archdep_monitor_sigint_handler(int signo);

// ---- text console of the monitor ---------------------------------------

typedef struct console_s {
    int console_xres;               // columns, 80
    int console_yres;               // lines, 25
    int console_can_stay_open;      // 0: the window may be suspended
    int console_cannot_output;      // non-zero: buffer output
    int console_flag3;
} console_t;

int archdep_console_init(void);
console_t *archdep_console_open(const char *id);
int archdep_console_close(console_t *console);
int archdep_console_out(console_t *console, const char *format, ...) TELK_PRINTF(2, 3);
// Prompts, reads one line (at most 1023 characters) without CR/LF; new text.
// Longest line the console takes; a longer one is refused whole.
constexpr size_t ARCHDEP_CONSOLE_LINE_MAX = 65536;
// Prints the prompt and reads one whole line (without its end); at the end
// of input an empty line. A line that is too long or holds a NUL character
// is reported and skipped.
char *archdep_console_in(console_t *console, const char *prompt);
int archdep_console_shutdown(void);

// ---- dynamic loading ---------------------------------------------------

void *archdep_dlopen(const char *name);
void *archdep_dlsym(void *handle, const char *symbol);
void archdep_dlclose(void *handle);

// ---- joystick devices and mouse ----------------------------------------

int archdep_joystick_register_settings(void);   // "JoyDevice1".."JoyDevice4"
int archdep_joystick_register_options(void);
int archdep_joystick_init(void);
int archdep_joystick_device(int port);           // value of "JoyDevice<port>" (1-4)

int archdep_mouse_register_settings(void);
int archdep_mouse_register_options(void);
void archdep_mouse_init(void);
void archdep_mouse_enable_hook(void);
uint8_t archdep_mouse_get_x(void);
uint8_t archdep_mouse_get_y(void);
