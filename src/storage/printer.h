/*
 * printer.h - printers on units 4 and 5 and on the user port.
 */
#pragma once

#include <cstdint>

int printer_resources_init(void);
void printer_resources_shutdown(void);
int printer_cmdline_options_init(void);
void printer_init(void);
void printer_reset(void);
void printer_shutdown(void);

int printer_serial_resources_init(void);
int printer_serial_cmdline_options_init(void);
void printer_serial_init(void);
void printer_serial_shutdown(void);
// Registers the serial printers of units 4 and 5: 0 or -1.
int printer_serial_late_init(void);

int printer_userport_resources_init(void);
int printer_userport_cmdline_options_init(void);
void printer_userport_set_busy_callback(void (*func)(unsigned int b));
void printer_userport_write_data(uint8_t b);
void printer_userport_write_strobe(int s);

// The selected driver's form feed for printer 0 (unit 4), 1 (unit 5) or
// 2 (user port): 0, or -1.
int printer_formfeed(unsigned int prnr);
