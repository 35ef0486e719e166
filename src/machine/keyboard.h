/*
 * keyboard.h - the keyboard matrix CIA1 reads, key maps and RESTORE.
 */
#pragma once

void keyboard_init(void);
void keyboard_shutdown(void);
void keyboard_set_key(int row, int column, int pressed);
void keyboard_key_pressed(int key);
void keyboard_key_released(int key);
void keyboard_clear_matrix(void);
