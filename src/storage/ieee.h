/*
 * ieee.h - the IEEE-488 bus of the interface cartridge.
 */
#pragma once

void ieee_set_virtual_devices(int flag);
void ieee_set_eof_callback(void (*func)(void));
void ieee_set_attention_callback(void (*func)(void));
