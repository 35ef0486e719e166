/*
 * resources_internal.h - the registry's records, for the settings file
 * layer only (resources_file.cpp). Components use resources.h.
 */
#pragma once

#include "core/resources.h"

typedef struct resource_record_s {
    char *name;                     // owned copy
    int type;                       // RES_INTEGER or RES_STRING
    int factory_int;
    const char *factory_string;     // points into the component's table
    int event_relevance;            // stored, never acted on
    int strict_int;
    const char *strict_string;
    int *value_int;
    char **value_string;
    resource_set_func_int_t set_func_int;
    resource_set_func_string_t set_func_string;
    void *param;
    int hash_next;                  // next record in the same bucket, -1 ends
} resource_record_t;

resource_record_t *resources_lookup(const char *name);
int resources_num_records(void);
resource_record_t *resources_record_at(int index);
const char *resources_machine_name(void);

// Frees the records, the hash table and the machine name, keeping the
// "-config" file name (which is taken before the registry exists).
void resources_shutdown_registry(void);

// A string value may not hold CR or LF: it could not be written back as
// one line of the settings file.
bool resources_text_acceptable(const char *text);

// Applies text to the record through its setter: integers are read as
// whole decimal numbers (blanks around and a leading sign allowed), strings
// are taken as they are. Returns the setter's result, or -1 for a text
// that is no number of int range or a string that is not acceptable.
int resources_record_set_text(resource_record_t *r, const char *text);
