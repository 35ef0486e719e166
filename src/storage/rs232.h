/*
 * rs232.h - the host serial driver, the user-port RS-232 device and the ACIA.
 */
#pragma once

#include <cstdint>

int rs232_host_resources_init(void);
void rs232_host_resources_shutdown(void);
int rs232_host_cmdline_options_init(void);
void rs232_host_init(void);
void rs232_host_reset(void);

int rsuser_resources_init(void);
int rsuser_cmdline_options_init(void);
void rsuser_init(long cycles_per_sec, void (*start_bit_func)(unsigned int, unsigned int),
                 void (*byte_rx_func)(uint8_t));
void rsuser_reset(void);

int acia_resources_init(void);
int acia_cmdline_options_init(void);
void acia_init(void);
void acia_reset(void);
