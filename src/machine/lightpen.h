/*
 * lightpen.h - the light pen's settings and the callbacks it reaches the
 * video chip through.
 *
 * No host input moves a pen or presses its buttons on this handheld, so
 * the pen never triggers by itself; the keyboard port's own light-pen line
 * (CIA1 PB4 and the column-4 keys) is wired in the CIA glue.
 */
#pragma once

#include <cstdint>

enum { LIGHTPEN_NUM_TYPES = 5 };    // "LightpenType" 0-4

extern int lightpen_enabled;        // "Lightpen"
extern int lightpen_type;           // "LightpenType"

int lightpen_resources_init(void);
int lightpen_cmdline_options_init(void);
// Clears the window and trigger callbacks.
void lightpen_init(void);
// The clock at which the beam passes a window's position: window 0 or 1;
// -1 for any other window.
int lightpen_register_window(uint32_t (*fn)(int x, int y), int window);
void lightpen_register_trigger(void (*fn)(uint32_t clk));

// The SID's POTX and POTY while "Lightpen" is on: 255, 0 while the pen
// button on that pot line is held.
uint8_t lightpen_button_pot_x(void);
uint8_t lightpen_button_pot_y(void);
