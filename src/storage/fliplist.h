/*
 * fliplist.h - lists of images to flip through per unit.
 */
#pragma once

int fliplist_resources_init(void);
void fliplist_resources_shutdown(void);
int fliplist_cmdline_options_init(void);
void fliplist_shutdown(void);
