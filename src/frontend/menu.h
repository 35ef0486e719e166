/*
 * menu.h - the on-screen menus and keyboard.
 */
#pragma once

void menu_draw_main(void);
void menu_machine_init(void);
void menu_machine_shutdown(void);
void menu_virtual_keyboard(void);
