/*
 * serial.h - the serial-bus traps and the device table of units 0 to 15.
 */
#pragma once

#include <cstdint>

struct trap_s;

int serial_resources_init(void);
int serial_cmdline_options_init(void);
// Opens log "Serial" and installs the serial KERNAL traps of the table.
int serial_init(const struct trap_s *trap_list);
void serial_shutdown(void);
void serial_reset(void);
void serial_device_init(void);
unsigned int serial_device_type_get(unsigned int unit);
void serial_iec_bus_init(void);
void serial_iec_init(uint16_t receive_address);
int serial_iec_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf);
void serial_set_truedrive(int flag);
void serial_set_eof_callback(void (*func)(void));
void serial_set_attention_callback(void (*func)(void));
void iec_device_set_machine_parameter(long cycles_per_sec);
