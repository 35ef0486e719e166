/*
 * joystick.h - the joystick ports and the host key sets that drive them.
 */
#pragma once

#include <cstdint>

#define JOYSTICK_NUM_PORTS 5
extern uint8_t joystick_value[JOYSTICK_NUM_PORTS];   // bit 0 up, 1 down, 2 left, 3 right, 4 fire

int joystick_init(void);
