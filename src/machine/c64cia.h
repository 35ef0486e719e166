/*
 * c64cia.h - the computer's two CIAs: their contexts, access entry points
 * and wiring.
 *
 * CIA1 ($DC00) scans the keyboard matrix and the two control ports
 * (joysticks, mice, paddle selection, light pen) and drives the IRQ line;
 * CIA2 ($DD00) selects the VIC-II bank, drives the IEC bus, serves the
 * user port (printer, parallel cable, joystick adapters, RS-232) and drives
 * the NMI line. Both are the shared chip core (cia.h) with their own hooks.
 */
#pragma once

#include <cstdint>

#include "machine/c64.h"

// Early machine set-up, once: the zero-filled contexts with their wiring.
void cia1_setup_context(machine_context_t *ctx);
void cia2_setup_context(machine_context_t *ctx);
// Machine initialisation, after the memory map: alarms, interrupt
// sources, clock guard.
void cia1_init(void);
void cia2_init(void);

// Page handlers of $DC00-$DCFF and $DD00-$DDFF (16 registers repeated)
// and the monitor's side-effect-free reads.
void cia1_store(uint16_t addr, uint8_t value);
uint8_t cia1_read(uint16_t addr);
uint8_t cia1_peek(uint16_t addr);
// Every CIA2 write also reaches the DigiMAX user-port sampler first.
void cia2_store(uint16_t addr, uint8_t value);
uint8_t cia2_read(uint16_t addr);
uint8_t cia2_peek(uint16_t addr);

// The RS-232 user port's inputs on CIA2: an edge on FLAG, a byte shifted in.
void c64_rsuser_flag(unsigned int ignored, unsigned int value);
void c64_rsuser_sdr(uint8_t byte);

// The VIC-II's register $2F store; this machine has no extra rows.
void cia1_set_extra_keyboard_rows(int mask);

// The mains frequency on both chips' TOD pins (50 Hz on PAL machines, 60
// Hz on NTSC ones) and the main CPU's cycles per second; follows every
// change of the video standard. Safe before the chips are set up.
void c64cia_set_tod_input(uint32_t hz, uint32_t cycles_per_second);

// The VIC-II bank CIA2 selects now (0-3).
int cia2_current_vbank(void);

// Where the light-pen input of the keyboard port goes (CIA1's PB4 and
// column-4 keys): vicii_trigger_light_pen; tests may redirect it.
extern void (*c64cia1_light_pen_sink)(uint32_t clk);
