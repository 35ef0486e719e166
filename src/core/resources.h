/*
 * resources.h - the settings registry (settings are "resources" in messages).
 *
 * Components declare constant tables of integer and string settings and
 * register them at start-up; a row whose name is NULL ends a table. The
 * value lives in the component's own variable; its setter decides whether
 * to take a value (0) or refuse it (negative) and stores it itself.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/lib.h"

typedef int (*resource_set_func_int_t)(int value, void *param);
typedef int (*resource_set_func_string_t)(const char *value, void *param);

typedef enum resource_event_relevant_s {
    RES_EVENT_NO = 0,
    RES_EVENT_SAME = 1,
    RES_EVENT_STRICT = 2
} resource_event_relevant_t;

typedef struct resource_int_s {
    const char *name;
    int factory_value;
    int event_relevance;
    int strict_value;            // stored, never acted on
    int *value_ptr;
    resource_set_func_int_t set_func;
    void *param;
} resource_int_t;

typedef struct resource_string_s {
    const char *name;
    const char *factory_value;
    int event_relevance;
    const char *strict_value;
    char **value_ptr;
    resource_set_func_string_t set_func;
    void *param;
} resource_string_t;

#define RESOURCE_INT_LIST_END { nullptr, 0, 0, 0, nullptr, nullptr, nullptr }
#define RESOURCE_STRING_LIST_END { nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr }

typedef enum resource_type_s { RES_INTEGER = 0, RES_STRING = 1 } resource_type_t;

int resources_init(const char *machine);
int resources_register_int(const resource_int_t *table);
int resources_register_string(const resource_string_t *table);
void resources_shutdown(void);

// Setters: the setter's result (0 taken, negative refused), or -1 for an
// unknown name or the wrong type. A text holding CR or LF is refused before
// the setter sees it: it could not be saved as one line. From text, an
// integer setting takes only a whole decimal number of int range (blanks
// around it and a sign allowed); anything else is refused with -1.
int resources_set_int(const char *name, int value);
int resources_set_string(const char *name, const char *value);
int resources_set_value(const char *name, intptr_t value);
int resources_set_from_text(const char *name, const char *text);
int resources_set_int_fmt(const char *fmt, int value, ...) TELK_PRINTF(1, 3);
int resources_set_string_fmt(const char *fmt, const char *value, ...) TELK_PRINTF(1, 3);

int resources_get_int(const char *name, int *out);
int resources_get_string(const char *name, const char **out);
int resources_get_int_fmt(const char *fmt, int *out, ...) TELK_PRINTF(1, 3);
int resources_get_string_fmt(const char *fmt, const char **out, ...) TELK_PRINTF(1, 3);
int resources_get_value(const char *name, void *out);
int resources_get_default_value(const char *name, void *out);
int resources_get_type(const char *name);
int resources_toggle(const char *name, int *new_value);
int resources_reapply(const char *name);
int resources_set_defaults(void);

// The settings file given with "-config" (owned by the registry), or NULL.
void resources_set_config_file_name(const char *name);
const char *resources_get_config_file_name(void);

// Settings file. Without a name both use the "-config" file, else
// "./.telk/telkrc" (saving creates "./.telk" with mode 0700 first).
// Load: 0; -1 no file; -2 some lines invalid or refused (the others were
// applied); -3 no section for this machine (nothing applied).
// Save: 0; -3 the old file cannot be read; -4 the new file cannot be
// created or written; -5 a directory stands in place of the backup; -6 the
// file or the backup is not writable; -7 the file cannot be renamed. A
// failed save leaves the previous file and its "~" backup as they were.
int resources_load(const char *filename);
int resources_save(const char *filename);
int resources_read_item_from_file(FILE *f);
char *resources_format_item(const char *name, const char *line_end);
int resources_write_named_item_to_file(FILE *f, const char *name);
// A setting the loader finds refused is tried again after the rest of the
// file (it may depend on one written after it, as the file is written in
// registration order), until a round takes none. On the way, a message
// its setter shows the user is held: 1, the text is kept and shown only
// when the setting is taken; 0, show it now. Called by the user
// interface's error display.
int resources_hold_message(const char *text);
