/*
 * printer_internal.h - the two layers of a printer: drivers, which read
 * what the computer sends, and outputs, which take what a driver makes.
 *
 * Printer 0 is unit 4, printer 1 unit 5, printer 2 the user-port printer.
 * Each printer holds a copy of its selected driver and output record; the
 * drivers reach their output only through the output_select_* dispatch.
 * Only the printer components call what is declared here.
 */
#pragma once

#include <cstdint>

struct palette_s;

enum { PRINTER_DEVICES = 3, PRINTER_USERPORT = 2 };

// What a driver tells its output on open.
typedef struct output_parameter_s {
    unsigned int maxcol;          // dots (or characters) per line
    unsigned int maxrow;          // rows per page
    unsigned int dpi_x;
    unsigned int dpi_y;
    struct palette_s *palette;    // two entries (dot, paper), NULL for none; not owned
} output_parameter_t;

typedef struct printer_driver_s {
    const char *name;
    int (*open)(unsigned int prnr, unsigned int secondary);
    void (*close)(unsigned int prnr, unsigned int secondary);
    int (*putc)(unsigned int prnr, unsigned int secondary, uint8_t b);
    int (*getc)(unsigned int prnr, unsigned int secondary, uint8_t *b);
    int (*flush)(unsigned int prnr, unsigned int secondary);
    int (*formfeed)(unsigned int prnr);
} printer_driver_t;

typedef struct printer_output_s {
    const char *name;
    int (*open)(unsigned int prnr, output_parameter_t *param);
    void (*close)(unsigned int prnr);
    int (*putc)(unsigned int prnr, uint8_t b);
    int (*getc)(unsigned int prnr, uint8_t *b);
    int (*flush)(unsigned int prnr);
} printer_output_t;

// ---- registries and dispatch (printer.cpp) -----------------------------------

// Appends a copy of the record; names are compared exactly.
void printer_driver_register(const printer_driver_t *driver);
void printer_output_register(const printer_output_t *output);

int driver_select_open(unsigned int prnr, unsigned int secondary);
void driver_select_close(unsigned int prnr, unsigned int secondary);
int driver_select_putc(unsigned int prnr, unsigned int secondary, uint8_t b);
int driver_select_getc(unsigned int prnr, unsigned int secondary, uint8_t *b);
int driver_select_flush(unsigned int prnr, unsigned int secondary);
int driver_select_formfeed(unsigned int prnr);

int output_select_open(unsigned int prnr, output_parameter_t *param);
void output_select_close(unsigned int prnr);
int output_select_putc(unsigned int prnr, uint8_t b);
int output_select_getc(unsigned int prnr, uint8_t *b);
int output_select_flush(unsigned int prnr);

// ---- the components ---------------------------------------------------------

// Text output (output_text.cpp): the three text devices.
int output_text_init_resources(void);
int output_text_init_cmdline_options(void);
void output_text_init(void);
void output_text_reset(void);
void output_text_shutdown(void);
// The file name of the text device printer prnr names; NULL when that
// setting names no device.
const char *output_text_device_name(unsigned int prnr);

// Graphics output (output_graphics.cpp): page images through the BMP driver.
int output_graphics_init_resources(void);
void output_graphics_init(void);
void output_graphics_shutdown(void);
// A new two-entry palette of our own: 0 the dot colour (black), 1 the
// paper (white). The caller frees it with palette_free.
struct palette_s *output_graphics_new_palette(void);

int drv_ascii_init_resources(void);
// The "ascii" record, whose byte path other plain-text drivers share.
const printer_driver_t *drv_ascii_driver(void);
void drv_ascii_init(void);

int drv_mps803_init_resources(void);
void drv_mps803_init(void);
void drv_mps803_shutdown(void);
// Loads the character ROM (3,584 bytes) found as name along the system-file
// path; 0, or -1 with the printer unable to open.
int drv_mps803_load_charset(const char *name);

int drv_nl10_init_resources(void);
void drv_nl10_init(void);
void drv_nl10_reset(void);
void drv_nl10_shutdown(void);
