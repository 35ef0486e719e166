/*
 * rs232.h - the host serial driver, the user-port RS-232 device and the ACIA.
 *
 * The host layer is a stand-in that opens no device and moves no byte.
 * The user port's line-level side and the ACIA's registers are not wired
 * to the computer: what runs is their settings, timing, reset and the
 * rebasing of their clocks.
 */
#pragma once

#include <cstdint>

// ---- host serial layer (a stand-in: there is no host device) ----------------

int rs232_host_resources_init(void);
void rs232_host_resources_shutdown(void);
int rs232_host_cmdline_options_init(void);
void rs232_host_init(void);
void rs232_host_reset(void);
// Always -1: no device opens.
int rs232_host_open(int device);
void rs232_host_close(int fd);
int rs232_host_putc(int fd, uint8_t b);
int rs232_host_getc(int fd, uint8_t *b);
// Line bits: bit 0 DTR, bit 1 RTS.
int rs232_host_set_status(int fd, int status);
int rs232_host_get_status(int fd);
void rs232_host_set_bps(int fd, unsigned int bps);

// ---- user-port RS-232 ------------------------------------------------------------

int rsuser_resources_init(void);
int rsuser_cmdline_options_init(void);
// The machine's cycles per second and its two hooks: an edge on CIA2's
// FLAG and a byte for CIA2's serial data register.
void rsuser_init(long cycles_per_sec, void (*start_bit_func)(unsigned int, unsigned int),
                 void (*byte_rx_func)(uint8_t));
void rsuser_reset(void);
// Cycles of one character (10 bits) and of one bit at the current settings.
int rsuser_get_char_time(void);
int rsuser_get_bit_time(void);
// n with its eight bits in reverse order.
uint8_t rsuser_reverse_bits(uint8_t n);

// ---- ACIA ------------------------------------------------------------------------

enum { ACIA_INT_NONE = 0, ACIA_INT_NMI = 1, ACIA_INT_IRQ = 2 };

int acia_resources_init(void);
int acia_cmdline_options_init(void);
void acia_init(void);
void acia_reset(void);
// The bit rate of the control registers and "Acia1Mode".
double get_acia_bps(void);
// Sets (value = kind) or clears (value 0) the source's line of the kind on
// the main CPU's interrupt status; kind ACIA_INT_NONE does nothing.
void acia_set_int(int kind, int source, int value);
// Transmit and receive character times in cycles.
int acia_get_tx_time(void);
int acia_get_rx_time(void);
