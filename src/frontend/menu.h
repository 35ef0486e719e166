/*
 * menu.h - the on-screen main menu, the file browser and the image
 * directory.
 *
 * While the menu is open the emulation stands still: the frame hand-off
 * requests menu_run as a CPU trap, and the trap keeps the CPU inside it
 * until the menu closes. Every frame of the menu is drawn into the back
 * page; the file actions pick a host file with the browser, and "Browse
 * d64..." then a program from the image's listing.
 */
#pragma once

#include <cstddef>
#include <cstdint>

enum { MENU_ROWS = 26, MENU_LABEL_CHARS = 33 };
enum { MENU_CPU_MHZ_MIN = 150, MENU_CPU_MHZ_MAX = 280, MENU_CPU_MHZ_START = 200, MENU_CPU_MHZ_STEP = 5 };
enum { MENU_FRAMESKIP_MAX = 50 };
enum { MENU_BROWSER_MAX_ENTRIES = 1024 };

// The rows of the main menu.
enum {
    MENU_ROW_AUTOSTART = 0,
    MENU_ROW_BROWSE = 1,
    MENU_ROW_ATTACH8 = 2,
    MENU_ROW_ATTACH9 = 3,
    MENU_ROW_CART_ATTACH = 4,
    MENU_ROW_CART_DETACH = 5,
    MENU_ROW_CART_FREEZE = 6,
    MENU_ROW_RESET = 9,
    MENU_ROW_SNAPSHOT = 12,
    MENU_ROW_KEYMAPPING = 13,
    MENU_ROW_PORT_HANDHELD = 14,
    MENU_ROW_PORT_USB1 = 15,
    MENU_ROW_PORT_USB2 = 16,
    MENU_ROW_FRAMESKIP = 17,
    MENU_ROW_WARP = 18,
    MENU_ROW_TRUE_DRIVE = 19,
    MENU_ROW_VIRTUAL_DEVICES = 20,
    MENU_ROW_SID_ENGINE = 21,
    MENU_ROW_SCALING = 22,
    MENU_ROW_CENTRED = 23,
    MENU_ROW_CPU_SPEED = 24,
    MENU_ROW_EXIT = 25,
};

// Everything the menu asks of the rest of the system. The machine's menu
// set-up fills the table with the real calls; tests put their own in.
typedef struct menu_hooks_s {
    int (*autostart)(const char *file_name, const char *program_name);  // 0 or -1
    int (*attach_disk)(unsigned int unit, const char *file_name);
    int (*attach_cartridge)(const char *file_name);                      // a CRT file
    void (*detach_cartridge)(void);
    void (*freeze_cartridge)(void);
    int (*set_sid_engine)(int engine);
    const char *(*sid_engine_name)(int engine);
    void (*reset_machine)(void);                                         // a soft reset
    int (*write_snapshot)(const char *file_name);
    int (*save_screenshot)(const char *file_name);
    int (*save_settings)(void);                                          // to the file start-up reads
    void (*exit_program)(int status);
    // The image's listing as new strings: its header line, then one line
    // per file, NULL-terminated (a new array); NULL when the file is
    // neither a disk nor a tape image.
    char **(*list_image)(const char *file_name);
    void (*left_shift)(int pressed);
} menu_hooks_t;

// The table stays the caller's; NULL puts back the machine's calls.
void menu_set_hooks(const menu_hooks_t *hooks);
const menu_hooks_t *menu_hooks(void);
// The machine's calls.
const menu_hooks_t *menu_machine_hooks(void);

// The menu's settings: "UnzipProgram", the unpacker the browser runs (a
// path, or a name looked up along PATH).
int menu_resources_init(void);
void menu_resources_shutdown(void);

// ---- main menu ---------------------------------------------------------------

// The menu's own state.
typedef struct menu_state_s {
    int cursor;                  // 0 .. MENU_ROWS - 1
    int cpu_mhz;
    int browser_open;            // for the row that opened it
    int browser_row;
    int image_directory_open;
    int keymapping_open;
    char *message;               // last failure, shown on the bottom line (owned)
} menu_state_t;

const menu_state_t *menu_state(void);
// Back to the start state: cursor at the top, 200 MHz, no screen, no message.
void menu_reset(void);

// The menu loop, run as a CPU trap (the arguments are not used): polls
// input, draws the menu and flips the pages until the menu closes.
void menu_run(uint16_t addr, void *data);
// One frame of the main menu (or of its open sub-screen), drawn into page.
void menu_draw_main(uint8_t *page);
// The value a row shows beside its label ("" for none).
void menu_row_value(int row, char *buf, size_t size);
// The machine's part of the menu: hooks, window origins, video on.
void menu_machine_init(void);
void menu_machine_shutdown(void);

// The CPU trap that writes the snapshot named by data (a string it frees).
void menu_snapshot_trap(uint16_t addr, void *data);
// The smallest number from 0 for which neither "%04d.sna" nor
// "screen%04d.bmp" is in directory; -1 when the directory cannot be listed
// or no number up to 9999 is free.
int menu_snapshot_number(const char *directory);

// ---- file browser and image directory ---------------------------------------

typedef struct menu_entry_s {
    char *name;                  // owned
    int is_file;
} menu_entry_t;

// Sorts by name in byte order; with directories_first the directories come
// first, each group keeping its name order.
void menu_sort_entries(menu_entry_t *entries, size_t count, int directories_first);

// Opens the browser on directory (made canonical).
int menu_file_browser_open(const char *directory);
void menu_file_browser_close(void);
// One browser frame: 0 while open, -1 when cancelled, 1 with the chosen
// file's path in *chosen (a new string).
int menu_file_browser(uint8_t *page, char **chosen);
// The browser's directory (canonical) and list, for a look from outside.
const char *menu_file_browser_directory(void);
const menu_entry_t *menu_file_browser_entries(size_t *count);

// Runs the unpacker on archive with "-o", "-d", target_directory and the
// archive as one argument each; its exit status, or -1 when it could not
// be run.
int menu_unpack(const char *archive, const char *target_directory);

// Reads the listing of the image (a disk image first, then a tape image):
// 0, or -1 when it is neither.
int menu_image_directory_open(const char *image_path);
void menu_image_directory_close(void);
// One frame of the image directory: 0 while open, -1 when cancelled, 1 with
// the chosen program's name in *chosen (a new string).
int menu_image_directory(uint8_t *page, char **chosen);

// The text between the first double quote of line and the next one (or
// the line's end), at most 32 characters; NULL without a quote. New string.
char *menu_quoted_name(const char *line);

// Text cut to what fits on a screen line from pixel x.
void menu_draw_clipped(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper,
                       int screen_codes);
