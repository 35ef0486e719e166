/*
 * gp2x_input.h - the handheld's buttons, joystick and USB keyboard.
 */
#pragma once

// Once per displayed frame: direction and fire into joystick_value[port].
void gp2x_input_poll(void);
void gp2x_joystick_init(int *keyset);
// A key map's key text (a decimal number here), or a negative value.
int gp2x_key_number_from_text(const char *text);
void gp2x_keyboard_init(void);
