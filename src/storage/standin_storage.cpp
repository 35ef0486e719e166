/*
 * standin_storage.cpp - Storage and peripheral devices: stand-in until
 * the bus directory reader, printers and RS-232 are built.
 *
 * Everything accepts and does nothing.
 */
#include <cstdint>

#include "core/lib.h"
#include "core/log.h"
#include "storage/imagecontents.h"
#include "storage/printer.h"
#include "storage/rs232.h"
#include "storage/serial.h"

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
