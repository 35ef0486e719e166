/*
 * drv_ascii.cpp - the "ascii" printer driver: every byte the computer
 * sends goes to the printer's output as it came, with no conversion.
 */
#include "core/log.h"
#include "storage/printer_internal.h"

namespace {

// Passes each printer call straight to the selected output, keyed by printer number and ignoring
// the secondary address. drv_ascii_init_resources registers the function table through which the
// printer code reaches these functions.
log_t ascii_log = LOG_DEFAULT;

int ascii_open(unsigned int prnr, unsigned int)
{
    // Page size and resolution offered to the output; no palette, since this driver draws no dots
    // itself.
    output_parameter_t param = {.maxcol = 480, .maxrow = 594, .dpi_x = 100, .dpi_y = 100, .palette = nullptr};
    return output_select_open(prnr, &param);
}

void ascii_close(unsigned int prnr, unsigned int)
{
    output_select_close(prnr);
}

int ascii_putc(unsigned int prnr, unsigned int, uint8_t b)
{
    // Reduces the output's result to 0 or -1.
    return output_select_putc(prnr, b) < 0 ? -1 : 0;
}

int ascii_getc(unsigned int prnr, unsigned int, uint8_t *b)
{
    return output_select_getc(prnr, b);
}

int ascii_flush(unsigned int prnr, unsigned int)
{
    return output_select_flush(prnr);
}

int ascii_formfeed(unsigned int)
{
    // Reports success without touching the output, so no page is ended here.
    return 0;
}

const printer_driver_t ascii_driver = {
    .name = "ascii",
    .open = ascii_open,
    .close = ascii_close,
    .putc = ascii_putc,
    .getc = ascii_getc,
    .flush = ascii_flush,
    .formfeed = ascii_formfeed,
};

} // namespace

const printer_driver_t *drv_ascii_driver(void)
{
    return &ascii_driver;
}

int drv_ascii_init_resources(void)
{
    printer_driver_register(&ascii_driver);
    return 0;
}

void drv_ascii_init(void)
{
    ascii_log = log_open("Drv-Ascii");
}
