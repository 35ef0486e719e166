/*
 * autostart.h - loads and runs a disk image, a tape image, a snapshot or a
 * program file: resets the machine, waits for BASIC's prompt, types LOAD
 * and RUN into the keyboard buffer and follows the KERNAL's messages.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum { AUTOSTART_MODE_RUN = 0, AUTOSTART_MODE_LOAD = 1 };

// Values of "AutostartPrgMode".
enum {
    AUTOSTART_PRG_MODE_VFS = 0,      // unit 8 as the file-system drive on the file's directory
    AUTOSTART_PRG_MODE_INJECT = 1,   // the bytes put straight into memory
    AUTOSTART_PRG_MODE_DISK = 2,     // written into the "AutostartPrgDiskImage" image on unit 8
};

// States of the per-frame step.
enum {
    AUTOSTART_NONE = 0,
    AUTOSTART_ERROR = 1,              // stopped by an error
    AUTOSTART_HASTAPE = 2,            // tape: wait for the prompt
    AUTOSTART_PRESSPLAYONTAPE = 3,
    AUTOSTART_LOADINGTAPE = 4,        // wait for the prompt after loading
    AUTOSTART_HASDISK = 5,            // disk: wait for the prompt
    AUTOSTART_LOADINGDISK = 6,        // the bus callbacks follow the load
    AUTOSTART_HASSNAPSHOT = 7,
    AUTOSTART_WAITLOADREADY = 8,      // wait for the prompt after "LOADING"
    AUTOSTART_WAITLOADING = 9,
    AUTOSTART_WAITSEARCHINGFOR = 10,
    AUTOSTART_INJECT = 11,
    AUTOSTART_DONE = 12,
};

int autostart_resources_init(void);
void autostart_resources_shutdown(void);
int autostart_cmdline_options_init(void);
// The machine's parameters: the clock to wait for after a reset (0: no
// autostart), whether it has true drive emulation, and the addresses of
// the cursor blink flag, the cursor line pointer, the cursor column and
// the line length.
int autostart_init(unsigned int min_cycles, int handle_drive_true_emulation,
                   int blnsw, int pnt, int pntr, int lnmx);
void autostart_shutdown(void);
// The machine's reset hook: a reset autostart did not ask for ends it.
void autostart_reset(void);
// The per-frame step.
void autostart_advance(void);
// AUTOSTART_NONE ... AUTOSTART_DONE.
int autostart_state(void);

// Each 0 or -1; mode AUTOSTART_MODE_RUN or AUTOSTART_MODE_LOAD. A program
// name NULL loads the first file ("*" on disk), index > 0 the index'th
// file of the image's listing.
int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode);
int autostart_disk(const char *file_name, const char *program_name, unsigned int index, unsigned int runmode);
int autostart_tape(const char *file_name, const char *program_name, unsigned int index, unsigned int runmode);
int autostart_snapshot(const char *file_name, const char *program_name);
int autostart_prg(const char *file_name, unsigned int runmode);
// 1: the tape, 8: the disk in unit 8, without a name.
int autostart_device(int unit_kind, unsigned int runmode);

// A program file, raw or with a P00 header: its C64 name (a P00's stored
// name, else the host name in PETSCII) and its bytes, start address first.
// -1 when it cannot be read or is too long to be a program.
int autostart_prg_read(const char *file, std::string *c64_name, std::vector<uint8_t> *bytes);
