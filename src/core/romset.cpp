/*
 * romset.cpp - ROM-set settings and their log.
 *
 * Nothing loads, saves or activates a ROM set: the settings are registered,
 * stored and written to the settings file. The archive of ROM sets is
 * always empty, so activating an archive entry finds nothing to apply.
 */
#include "core/romset.h"

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

log_t romset_log = LOG_ERR;

int romset_source_file;
char *romset_archive_name;
char *romset_archive_active;
char *romset_file_name;

int set_romset_source_file(int value, void *)
{
    if (value != 0 && value != 1) {
        return -1;
    }
    romset_source_file = value;
    return 0;
}

int set_string(const char *value, void *param)
{
    util_string_set(static_cast<char **>(param), value);
    return 0;
}

// The archive holds no entries, so a newly named active entry is looked
// for, not found, and nothing else changes.
int set_romset_archive_active(const char *value, void *)
{
    util_string_set(&romset_archive_active, value);
    return 0;
}

const resource_string_t resources_string[] = {
    {"RomsetArchiveName", "default", RES_EVENT_NO, nullptr, &romset_archive_name, set_string, &romset_archive_name},
    {"RomsetArchiveActive", "", RES_EVENT_NO, nullptr, &romset_archive_active, set_romset_archive_active, nullptr},
    {"RomsetFileName", "default", RES_EVENT_NO, nullptr, &romset_file_name, set_string, &romset_file_name},
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    {"RomsetSourceFile", 1, RES_EVENT_NO, 0, &romset_source_file, set_romset_source_file, nullptr},
    RESOURCE_INT_LIST_END
};

} // namespace

int romset_register_settings(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

void romset_init(void)
{
    romset_log = log_open("Romset");
}

void romset_settings_shutdown(void)
{
    lib_free(romset_archive_name);
    romset_archive_name = nullptr;
    lib_free(romset_archive_active);
    romset_archive_active = nullptr;
    lib_free(romset_file_name);
    romset_file_name = nullptr;
}
