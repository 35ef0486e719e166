/*
 * tune_ui.h - the tune-player display.
 *
 * On the handheld the tune player's reports are lines on the default log;
 * nothing is drawn. The tune menu is kept as a table of entries.
 */
#pragma once

// One entry of the tune menu: selecting it plays its tune (0 = the tune
// file's default tune).
typedef struct tune_ui_menu_entry_s {
    char *name;                  // "*Default Tune", "*Tune %d" (owned)
    void (*select)(int tune);
    int tune;
    char hotkey;                 // '0' to '9' for the first ten entries, else 0
} tune_ui_menu_entry_t;

void tune_ui_init(void);
void tune_ui_shutdown(void);
void tune_ui_set_driver_info(const char *text);
void tune_ui_set_irq(const char *irq);
void tune_ui_set_name(const char *name);
void tune_ui_set_author(const char *author);
void tune_ui_set_released(const char *released);
void tune_ui_set_sid_model(int model);
void tune_ui_set_sync(int sync);
void tune_ui_set_tune(int tune);
void tune_ui_set_default_tune(int tune);
// Logs the count and builds the tune menu for that many tunes.
void tune_ui_set_tune_count(int count);
void tune_ui_show_play_time(unsigned int seconds);

// The tune menu: its entries and their number (0 before a count was set).
const tune_ui_menu_entry_t *tune_ui_menu(int *entries);
