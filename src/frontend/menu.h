/*
 * menu.h - the on-screen main menu.
 *
 * While the menu is open the emulation stands still: the frame hand-off
 * requests menu_run as a CPU trap, and the trap keeps the CPU inside it
 * until the menu closes.
 */
#pragma once

#include <cstdint>

// The menu loop, run as a CPU trap (the arguments are not used): polls
// input, draws the menu and flips the pages until the menu closes.
void menu_run(uint16_t addr, void *data);
// One frame of the main menu, drawn into page.
void menu_draw_main(uint8_t *page);
// The machine's part of the menu: hooks, colours, window origins, video on.
void menu_machine_init(void);
void menu_machine_shutdown(void);
