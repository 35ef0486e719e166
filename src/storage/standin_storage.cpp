/*
 * standin_storage.cpp - Storage and peripheral devices: stand-in until
 * autostart, printers and RS-232 are built.
 *
 * Autostarting answers -1 so the callers report the failure; everything
 * else accepts and does nothing.
 */
#include <cstdint>

#include "core/lib.h"
#include "core/log.h"
#include "storage/autostart.h"
#include "storage/imagecontents.h"
#include "storage/printer.h"
#include "storage/rs232.h"
#include "storage/serial.h"

// ---- autostart -------------------------------------------------------------

int autostart_resources_init(void)
{
    return 0;
}

void autostart_resources_shutdown(void)
{
}

int autostart_cmdline_options_init(void)
{
    return 0;
}

int autostart_init(unsigned int, int, int, int, int, int)
{
    return 0;
}

void autostart_shutdown(void)
{
}

void autostart_reset(void)
{
}

void autostart_advance(void)
{
}

int autostart_autodetect(const char *file_name, const char *, unsigned int, unsigned int)
{
    log_error(LOG_DEFAULT, "Cannot autostart `%s': no image support yet.", file_name ? file_name : "");
    return -1;
}

// ---- image contents --------------------------------------------------------

image_contents_t *imagecontents_read_from_bus(unsigned int)
{
    return nullptr;
}

int serial_iec_lib_read_sector(unsigned int, unsigned int, unsigned int, uint8_t *)
{
    return -1;
}

void iec_device_set_machine_parameter(long)
{
}

// ---- printers --------------------------------------------------------------

namespace {
void (*userport_busy_callback)(unsigned int);
} // namespace

int printer_resources_init(void)
{
    return 0;
}

void printer_resources_shutdown(void)
{
}

int printer_cmdline_options_init(void)
{
    return 0;
}

void printer_init(void)
{
}

void printer_reset(void)
{
}

void printer_shutdown(void)
{
}

int printer_serial_resources_init(void)
{
    return 0;
}

int printer_serial_cmdline_options_init(void)
{
    return 0;
}

void printer_serial_init(void)
{
}

void printer_serial_shutdown(void)
{
}

int printer_serial_late_init(void)
{
    return 0;
}

int printer_userport_resources_init(void)
{
    return 0;
}

int printer_userport_cmdline_options_init(void)
{
    return 0;
}

void printer_userport_set_busy_callback(void (*func)(unsigned int))
{
    userport_busy_callback = func;
}

void printer_userport_write_data(uint8_t)
{
}

void printer_userport_write_strobe(int)
{
}

// ---- RS-232 and ACIA -------------------------------------------------------

int rs232_host_resources_init(void)
{
    return 0;
}

void rs232_host_resources_shutdown(void)
{
}

int rs232_host_cmdline_options_init(void)
{
    return 0;
}

void rs232_host_init(void)
{
}

void rs232_host_reset(void)
{
}

int rsuser_resources_init(void)
{
    return 0;
}

int rsuser_cmdline_options_init(void)
{
    return 0;
}

void rsuser_init(long, void (*)(unsigned int, unsigned int), void (*)(uint8_t))
{
}

void rsuser_reset(void)
{
}

int acia_resources_init(void)
{
    return 0;
}

int acia_cmdline_options_init(void)
{
    return 0;
}

void acia_init(void)
{
}

void acia_reset(void)
{
}
