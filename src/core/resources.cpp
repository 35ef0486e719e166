/*
 * resources.cpp - the settings registry.
 *
 * Records live in one growable array in registration order (the order of
 * the factory-value pass and of the settings file); a hash table of 1,024
 * bucket heads chains them by name, ignoring case. The registry never
 * stores a value itself: every change goes through the component's setter.
 */
#include "core/resources.h"

#include <array>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources_internal.h"

namespace {

constexpr int HASH_SIZE = 1024;
constexpr int INITIAL_CAPACITY = 100;

resource_record_t *records;
int num_records;
int capacity;
int *hash_table;        // HASH_SIZE bucket heads, -1 = empty
char *machine_name;
char *config_file_name; // given with "-config"; outlives resources_init

// Folding must be the same for the hash and the comparison, whatever the
// locale: only ASCII letters have another case.
inline unsigned int fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Bytes are taken unsigned, so a name read from a file with bytes of 0x80
// and above still lands inside the table.
int hash_name(const char *name)
{
    unsigned int h = 0;
    for (unsigned int i = 0; name[i] != '\0'; i++) {
        unsigned int c = fold(static_cast<unsigned char>(name[i]));
        unsigned int s = i % 10;
        h ^= c << s;
        if (s >= 3) {
            h ^= c >> (10 - s);
        }
    }
    return static_cast<int>(h % HASH_SIZE);
}

bool names_equal(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

resource_record_t *new_record(const char *name)
{
    if (num_records == capacity) {
        capacity = capacity ? capacity * 2 : INITIAL_CAPACITY;
        records = static_cast<resource_record_t *>(
            lib_realloc(records, sizeof(resource_record_t) * static_cast<size_t>(capacity)));
    }
    resource_record_t *r = &records[num_records];
    *r = resource_record_t{};
    r->name = lib_strdup(name);
    int bucket = hash_name(name);
    r->hash_next = hash_table[bucket];
    hash_table[bucket] = num_records;
    num_records++;
    return r;
}

// Reads a whole text as a decimal number, as the settings file and the
// options give it: white space may surround it and a sign may lead it.
// No digits, anything else after them, or a value outside int: -1, so a
// typing error is refused instead of read as some other number.
int parse_int_text(const char *text, int *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (is_space(*p)) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    if (*p < '0' || *p > '9') {
        return -1;
    }
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) {
            return -1;
        }
    }
    while (is_space(*p)) {
        p++;
    }
    if (*p != '\0') {
        return -1;
    }
    if (negative) {
        v = -v;
    }
    if (v > INT_MAX) {
        return -1;
    }
    *out = static_cast<int>(v);
    return 0;
}

// What an operation on an unknown setting says: "Trying to <action> unknown resource".
constexpr const char *ACTION_ASSIGN = "assign value to";
constexpr const char *ACTION_READ = "read value from";
constexpr const char *ACTION_TOGGLE = "toggle boolean value of";

// The record of a setting, or NULL after warning that it is unknown.
resource_record_t *lookup_known(const char *name, const char *action)
{
    resource_record_t *r = resources_lookup(name);
    if (r == nullptr) {
        log_warning(LOG_DEFAULT, "Trying to %s unknown resource `%s'.", action, name);
    }
    return r;
}

// The known record of the name when it has the type; a read of the wrong
// type is warned about, an assignment refused quietly.
resource_record_t *lookup_typed(const char *name, const char *action, int type)
{
    resource_record_t *r = lookup_known(name, action);
    if (r == nullptr) {
        return nullptr;
    }
    if (r->type != type) {
        if (action == ACTION_READ) {
            log_warning(LOG_DEFAULT, "Unknown resource type for `%s'", name);
        }
        return nullptr;
    }
    return r;
}

// A declaration names where the value lives and how it is set, and a text
// setting its factory text.
bool row_complete(const resource_int_t *row)
{
    return row->value_ptr != nullptr && row->set_func != nullptr;
}

bool row_complete(const resource_string_t *row)
{
    return row->factory_value != nullptr && row->value_ptr != nullptr && row->set_func != nullptr;
}

// Enters each row of a declaration table; fill sets what its type keeps.
template <typename Row, typename Fill>
int register_rows(const Row *table, Fill fill)
{
    if (hash_table == nullptr) {
        return -1;
    }
    for (const Row *row = table; row->name != nullptr; row++) {
        if (!row_complete(row)) {
            fprintf(stderr, "Inconsistent resource declaration '%s'.\n", row->name);
            return -1;
        }
        resource_record_t *r = new_record(row->name);
        r->event_relevance = row->event_relevance;
        r->param = row->param;
        fill(r, row);
    }
    return 0;
}

// Runs op on the name formatted from fmt and the caller's arguments.
template <typename Op>
int with_formatted_name(const char *fmt, va_list ap, Op op)
{
    char *name = lib_vsprintf_alloc(fmt, ap);
    const int result = op(name);
    lib_free(name);
    return result;
}

} // namespace

/* ---- shared with the settings file ---- */

resource_record_t *resources_lookup(const char *name)
{
    if (hash_table == nullptr || name == nullptr) {
        return nullptr;
    }
    for (int i = hash_table[hash_name(name)]; i >= 0; i = records[i].hash_next) {
        if (names_equal(records[i].name, name)) {
            return &records[i];
        }
    }
    return nullptr;
}

int resources_num_records(void)
{
    return num_records;
}

resource_record_t *resources_record_at(int index)
{
    return (index >= 0 && index < num_records) ? &records[index] : nullptr;
}

const char *resources_machine_name(void)
{
    return machine_name ? machine_name : "";
}

bool resources_text_acceptable(const char *text)
{
    return text == nullptr || strpbrk(text, "\r\n") == nullptr;
}

int resources_record_set_text(resource_record_t *r, const char *text)
{
    if (r->type == RES_INTEGER) {
        int value;
        if (parse_int_text(text, &value) < 0) {
            return -1;
        }
        return r->set_func_int(value, r->param);
    }
    if (!resources_text_acceptable(text)) {
        return -1;
    }
    return r->set_func_string(text, r->param);
}

/* ---- registry ---- */

int resources_init(const char *machine)
{
    resources_shutdown_registry();
    machine_name = lib_strdup(machine ? machine : "");
    capacity = INITIAL_CAPACITY;
    records = lib_new_array<resource_record_t>(static_cast<size_t>(capacity));
    num_records = 0;
    hash_table = lib_new_array<int>(HASH_SIZE);
    for (int i = 0; i < HASH_SIZE; i++) {
        hash_table[i] = -1;
    }
    return 0;
}

int resources_register_int(const resource_int_t *table)
{
    return register_rows(table, [](resource_record_t *r, const resource_int_t *row) {
        r->type = RES_INTEGER;
        r->factory_int = row->factory_value;
        r->strict_int = row->strict_value;
        r->value_int = row->value_ptr;
        r->set_func_int = row->set_func;
    });
}

int resources_register_string(const resource_string_t *table)
{
    return register_rows(table, [](resource_record_t *r, const resource_string_t *row) {
        r->type = RES_STRING;
        r->factory_string = row->factory_value;
        r->strict_string = row->strict_value;
        r->value_string = row->value_ptr;
        r->set_func_string = row->set_func;
    });
}

void resources_shutdown_registry(void)
{
    for (int i = 0; i < num_records; i++) {
        lib_free(records[i].name);
    }
    lib_free(records);
    records = nullptr;
    num_records = 0;
    capacity = 0;
    lib_free(hash_table);
    hash_table = nullptr;
    lib_free(machine_name);
    machine_name = nullptr;
}

void resources_shutdown(void)
{
    resources_shutdown_registry();
    lib_free(config_file_name);
    config_file_name = nullptr;
}

int resources_set_int(const char *name, int value)
{
    resource_record_t *r = lookup_typed(name, ACTION_ASSIGN, RES_INTEGER);
    if (r == nullptr) {
        return -1;
    }
    return r->set_func_int(value, r->param);
}

int resources_set_string(const char *name, const char *value)
{
    resource_record_t *r = lookup_typed(name, ACTION_ASSIGN, RES_STRING);
    if (r == nullptr || !resources_text_acceptable(value)) {
        return -1;
    }
    return r->set_func_string(value, r->param);
}

int resources_set_value(const char *name, intptr_t value)
{
    resource_record_t *r = lookup_known(name, ACTION_ASSIGN);
    if (r == nullptr) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        return r->set_func_int(static_cast<int>(value), r->param);
    }
    const char *text = reinterpret_cast<const char *>(value);
    if (!resources_text_acceptable(text)) {
        return -1;
    }
    return r->set_func_string(text, r->param);
}

int resources_set_from_text(const char *name, const char *text)
{
    resource_record_t *r = lookup_known(name, ACTION_ASSIGN);
    if (r == nullptr) {
        return -1;
    }
    return resources_record_set_text(r, text ? text : "");
}

int resources_set_int_fmt(const char *fmt, int value, ...)
{
    va_list ap;
    va_start(ap, value);
    const int result = with_formatted_name(fmt, ap, [&](const char *name) { return resources_set_int(name, value); });
    va_end(ap);
    return result;
}

int resources_set_string_fmt(const char *fmt, const char *value, ...)
{
    va_list ap;
    va_start(ap, value);
    const int result = with_formatted_name(fmt, ap, [&](const char *name) { return resources_set_string(name, value); });
    va_end(ap);
    return result;
}

int resources_get_int(const char *name, int *out)
{
    resource_record_t *r = lookup_typed(name, ACTION_READ, RES_INTEGER);
    if (r == nullptr) {
        return -1;
    }
    *out = *r->value_int;
    return 0;
}

int resources_get_string(const char *name, const char **out)
{
    resource_record_t *r = lookup_typed(name, ACTION_READ, RES_STRING);
    if (r == nullptr) {
        return -1;
    }
    *out = *r->value_string;
    return 0;
}

int resources_get_int_fmt(const char *fmt, int *out, ...)
{
    va_list ap;
    va_start(ap, out);
    const int result = with_formatted_name(fmt, ap, [&](const char *name) { return resources_get_int(name, out); });
    va_end(ap);
    return result;
}

int resources_get_string_fmt(const char *fmt, const char **out, ...)
{
    va_list ap;
    va_start(ap, out);
    const int result = with_formatted_name(fmt, ap, [&](const char *name) { return resources_get_string(name, out); });
    va_end(ap);
    return result;
}

int resources_get_value(const char *name, void *out)
{
    resource_record_t *r = lookup_known(name, ACTION_READ);
    if (r == nullptr) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        *static_cast<int *>(out) = *r->value_int;
    } else {
        *static_cast<const char **>(out) = *r->value_string;
    }
    return 0;
}

int resources_get_default_value(const char *name, void *out)
{
    resource_record_t *r = lookup_known(name, ACTION_READ);
    if (r == nullptr) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        *static_cast<int *>(out) = r->factory_int;
    } else {
        *static_cast<const char **>(out) = r->factory_string;
    }
    return 0;
}

int resources_get_type(const char *name)
{
    resource_record_t *r = resources_lookup(name);
    return r ? r->type : -1;
}

int resources_toggle(const char *name, int *new_value)
{
    resource_record_t *r = lookup_typed(name, ACTION_TOGGLE, RES_INTEGER);
    if (r == nullptr) {
        return -1;
    }
    int current = *r->value_int;
    int value = (current == 0 || current == 1) ? 1 - current : 0;
    if (new_value != nullptr) {
        *new_value = value;
    }
    return r->set_func_int(value, r->param);
}

int resources_reapply(const char *name)
{
    resource_record_t *r = lookup_known(name, ACTION_ASSIGN);
    if (r == nullptr) {
        return -1;
    }
    if (r->type == RES_INTEGER) {
        return r->set_func_int(*r->value_int, r->param);
    }
    // The setter may free its stored text before it reads the new one, so
    // it is handed a copy of its own value.
    const char *current = *r->value_string;
    char *copy = current ? lib_strdup(current) : nullptr;
    int result = r->set_func_string(copy, r->param);
    lib_free(copy);
    return result;
}

int resources_set_defaults(void)
{
    for (int i = 0; i < num_records; i++) {
        resource_record_t *r = &records[i];
        int result = (r->type == RES_INTEGER) ? r->set_func_int(r->factory_int, r->param)
                                              : r->set_func_string(r->factory_string, r->param);
        if (result < 0) {
            return -1;
        }
    }
    return 0;
}

void resources_set_config_file_name(const char *name)
{
    lib_free(config_file_name);
    config_file_name = name ? lib_strdup(name) : nullptr;
}

const char *resources_get_config_file_name(void)
{
    return config_file_name;
}
