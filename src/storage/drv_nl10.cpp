/*
 * drv_nl10.cpp - the "nl10" printer driver: a STAR NL-10 taken as a
 * plain-text printer.
 *
 * Its byte stream goes to the output as it came, as the "ascii" driver
 * passes it; a form feed is the printer's own control code 12. The
 * printer's character ROM "nl10-cbm" is the maker's and not shipped: it is
 * loaded when the user supplies it, and without it the printer still
 * prints text.
 */
#include <array>

#include "core/log.h"
#include "core/sysfile.h"
#include "storage/printer_internal.h"

namespace {

constexpr int NL10_ROM_SIZE = 0x8000;

log_t nl10_log = LOG_DEFAULT;
std::array<uint8_t, NL10_ROM_SIZE> rom;
int rom_loaded;
int is_open[PRINTER_DEVICES];

int nl10_open(unsigned int prnr, unsigned int secondary)
{
    if (drv_ascii_driver()->open(prnr, secondary) < 0) {
        return -1;
    }
    is_open[prnr] = 1;
    return 0;
}

void nl10_close(unsigned int prnr, unsigned int secondary)
{
    drv_ascii_driver()->close(prnr, secondary);
    is_open[prnr] = 0;
}

int nl10_formfeed(unsigned int prnr)
{
    if (!is_open[prnr]) {
        return 0;
    }
    return output_select_putc(prnr, 12) < 0 ? -1 : 0;
}

} // namespace

// The bytes take the "ascii" driver's path; opening, closing and the form
// feed are the NL-10's own.
int drv_nl10_init_resources(void)
{
    printer_driver_t nl10 = *drv_ascii_driver();
    nl10.name = "nl10";
    nl10.open = nl10_open;
    nl10.close = nl10_close;
    nl10.formfeed = nl10_formfeed;
    printer_driver_register(&nl10);
    return 0;
}

void drv_nl10_init(void)
{
    nl10_log = log_open("NL10");
    rom_loaded = sysfile_load("nl10-cbm", rom.data(), NL10_ROM_SIZE, NL10_ROM_SIZE) == NL10_ROM_SIZE;
    if (!rom_loaded) {
        log_message(nl10_log, "No NL-10 ROM `nl10-cbm' found: the NL-10 prints plain text.");
    }
}

void drv_nl10_reset(void)
{
}

void drv_nl10_shutdown(void)
{
    for (int &o : is_open) {
        o = 0;
    }
}
