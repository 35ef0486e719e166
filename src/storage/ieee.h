/*
 * ieee.h - the IEEE-488 bus of the interface cartridge.
 *
 * Each handshake line (ATN, DAV, NRFD, NDAC, EOI) is the set of sources
 * holding it low; the data lines are the AND of one byte per source (the
 * lines are active low, so a talker drives the complement of its byte).
 * While the virtual devices are on, a handshake state machine answers for
 * the units of the serial device table.
 */
#pragma once

#include <cstdint>

// Line sources; a clear operation takes the complement of its source bits.
enum {
    IEEE_SRC_VIRTUAL = 1,
    IEEE_SRC_CPU = 2,
    IEEE_SRC_DRIVE0 = 4,
    IEEE_SRC_DRIVE1 = 8,
};

void ieee_set_virtual_devices(int flag);
void ieee_set_eof_callback(void (*func)(void));
void ieee_set_attention_callback(void (*func)(void));

// Line operations (mask: source bits; the clear forms take ~source).
void ieee_set_atn(uint8_t mask);
void ieee_clr_atn(uint8_t mask);
void ieee_set_dav(uint8_t mask);
void ieee_clr_dav(uint8_t mask);
void ieee_set_ndac(uint8_t mask);
void ieee_clr_ndac(uint8_t mask);
void ieee_set_nrfd(uint8_t mask);
void ieee_clr_nrfd(uint8_t mask);
void ieee_set_eoi(uint8_t mask);
void ieee_clr_eoi(uint8_t mask);
// ATN changed without handler, drive call or catch-up (restoring state).
void ieee_set_atn_line(uint8_t mask);
void ieee_clr_atn_line(uint8_t mask);
void ieee_emu_set_bus(uint8_t byte);
void ieee_cpu_set_bus(uint8_t byte);
void ieee_drv0_set_bus(uint8_t byte);
void ieee_drv1_set_bus(uint8_t byte);
// The computer's ATN output: the drives catch up first; nonzero holds it low.
void ieee_cpu_set_atn(int state);

// Line levels: nonzero while some source holds the line low.
typedef struct ieee_lines_s {
    uint8_t atn, dav, nrfd, ndac, eoi;
    uint8_t bus;   // AND of the four sources' data bytes
} ieee_lines_t;
ieee_lines_t ieee_lines(void);
// Back to every line released, all data 0xFF, waiting for ATN.
void ieee_bus_reset(void);
// Debug texts of the lines and the state machine, off at start.
void ieee_set_debug(int flag);
