/*
 * mouse.h - the host pointer as a 1351, NEOS or Amiga mouse or a pair of
 * paddles on one control port.
 *
 * CIA1's port reads and the SID's pot reads call in here while "Mouse" is
 * on. The pointer comes from the host layer (0-126 in even steps on a
 * circle of 128); on this handheld nothing moves it.
 */
#pragma once

#include <cstdint>

enum { MOUSE_TYPE_1351 = 0, MOUSE_TYPE_NEOS = 1, MOUSE_TYPE_AMIGA = 2, MOUSE_TYPE_PADDLE = 3, MOUSE_TYPE_NUM = 4 };

extern int mouse_enabled;   // "Mouse"
extern int mouse_type;      // "Mousetype"
extern int mouse_port;      // "Mouseport", 1 or 2

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
// NEOS port byte, right button and the "NEOSMOUSEAlarm"; host mouse.
void mouse_init(void);

// CIA1's port A output >> 6: which port's pots the SID reads (0-3).
void mouse_set_paddle_port(int value);
// A CIA1 port output byte of the mouse's port.
void mouse_neos_store(uint8_t byte);
uint8_t mouse_neos_get_bits(void);
void mouse_neos_alarm(uint32_t offset, void *data);
uint8_t mouse_amiga_get_bits(void);
// The SID's POTX and POTY values.
uint8_t mouse_get_pot_x(void);
uint8_t mouse_get_pot_y(void);

// Where the pointer is read (archdep_mouse_get_x/_y); tests put their own
// pointer here, nullptr restores the host's. Also puts every device back
// to its start state and forgets the alarm (mouse_init makes a new one).
void mouse_set_pointer_source(uint8_t (*get_x)(void), uint8_t (*get_y)(void));
