/*
 * tune_ui.h - the tune-player display.
 */
#pragma once

void tune_ui_init(void);
void tune_ui_set_driver_info(const char *text);
void tune_ui_set_irq(const char *irq);
void tune_ui_set_name(const char *name);
void tune_ui_set_author(const char *author);
void tune_ui_set_released(const char *released);
void tune_ui_set_sid_model(int model);
void tune_ui_set_sync(int sync);
void tune_ui_set_tune(int tune);
void tune_ui_set_default_tune(int tune);
void tune_ui_set_tune_count(int count);
void tune_ui_show_play_time(unsigned int seconds);
