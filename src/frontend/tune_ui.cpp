/*
 * tune_ui.cpp - the tune-player display of the handheld.
 *
 * The tune player reports the tune's data; here every report is one line
 * on the default log. The tune menu is built when the number of tunes is
 * known: "*Default Tune", then one "*Tune %d" entry per tune.
 */
#include "frontend/tune_ui.h"

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"

namespace {

// A tune file holds at most 65535 tunes (a 16-bit count).
constexpr int MAX_TUNES = 0xFFFF;

tune_ui_menu_entry_t *menu_entries;
int menu_count;

void select_tune(int tune)
{
    resources_set_int("PSIDTune", tune);
}

void free_menu()
{
    for (int i = 0; i < menu_count; i++) {
        lib_free(menu_entries[i].name);
    }
    lib_free(menu_entries);
    menu_entries = nullptr;
    menu_count = 0;
}

} // namespace

void tune_ui_init(void) {}

void tune_ui_shutdown(void) { free_menu(); }

void tune_ui_set_driver_info(const char *) {}

void tune_ui_set_irq(const char *irq) { log_message(LOG_DEFAULT, "Using %s interrupt", irq); }

void tune_ui_set_name(const char *name) { log_message(LOG_DEFAULT, "Name: %s", name); }

void tune_ui_set_author(const char *author) { log_message(LOG_DEFAULT, "Author: %s", author); }

void tune_ui_set_released(const char *released) { log_message(LOG_DEFAULT, "Copyright: %s", released); }

void tune_ui_set_sid_model(int model)
{
    log_message(LOG_DEFAULT, "Using %s emulation", model == 0 ? "MOS6581" : "MOS8580");
}

void tune_ui_set_sync(int sync) { log_message(LOG_DEFAULT, "Using %s sync", sync == -1 ? "PAL" : "NTSC"); }

void tune_ui_set_tune(int tune) { log_message(LOG_DEFAULT, "Playing tune: %i", tune); }

void tune_ui_set_default_tune(int tune) { log_message(LOG_DEFAULT, "Default tune: %i", tune); }

void tune_ui_set_tune_count(int count)
{
    log_message(LOG_DEFAULT, "Number of tunes: %i", count);
    free_menu();
    if (count < 0 || count > MAX_TUNES) {
        return;
    }
    menu_count = count + 1;
    menu_entries = lib_new_array<tune_ui_menu_entry_t>(static_cast<size_t>(menu_count));
    for (int i = 0; i < menu_count; i++) {
        tune_ui_menu_entry_t &e = menu_entries[i];
        e.name = i == 0 ? lib_strdup("*Default Tune") : lib_sprintf_alloc("*Tune %d", i);
        e.select = select_tune;
        e.tune = i;
        e.hotkey = i < 10 ? static_cast<char>('0' + i) : '\0';
    }
}

void tune_ui_show_play_time(unsigned int) {}

const tune_ui_menu_entry_t *tune_ui_menu(int *entries)
{
    *entries = menu_count;
    return menu_entries;
}
