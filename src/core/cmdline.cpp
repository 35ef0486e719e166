/*
 * cmdline.cpp - the registry of command-line options and the parser.
 *
 * Rows are copied in registration order, which is both the order of
 * matching and of the help list. An option may be abbreviated to a unique
 * prefix; an exact name wins over longer names registered after it.
 */
#include "core/cmdline.h"

#include <cstring>
#include <libintl.h>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/translate.h"
#include "frontend/ui.h"

namespace {

constexpr int INITIAL_CAPACITY = 100;

// Owned array of num_options rows with room for capacity. Growing it may move it, so row pointers
// do not outlive a later registration.
cmdline_option_t *options;
int num_options;
int capacity;

// The catalogue's translation of a literal text; NULL stays NULL, and the
// empty text is not looked up (it names the catalogue's header).
const char *translate_literal(const char *text)
{
    if (text == nullptr || *text == '\0') {
        return text;
    }
    return dgettext(TRANSLATE_DOMAIN, text);
}

// The leading "-" or "+" is compared as part of the name. With "-sound" and "-soundrate"
// registered in that order, "-sound" returns at the first row, while "-soun" meets a second
// candidate and is ambiguous. NULL with *ambiguous false means that no row matched.
const cmdline_option_t *match_option(const char *element, bool *ambiguous)
{
    size_t len = strlen(element);
    const cmdline_option_t *prefix_match = nullptr;
    *ambiguous = false;
    for (int i = 0; i < num_options; i++) {
        const char *name = options[i].name;
        if (strncmp(name, element, len) != 0) {
            continue;
        }
        // The first len characters are equal, so name[len] is at worst the terminating NUL, which
        // marks an exact match.
        if (name[len] == '\0') {
            return &options[i];
        }
        if (prefix_match != nullptr) {
            *ambiguous = true;
            return nullptr;
        }
        // The search goes on, since a later row may be the exact name or a second candidate.
        prefix_match = &options[i];
    }
    return prefix_match;
}

} // namespace

int cmdline_init(void)
{
    // Frees the rows of an earlier initialisation, so calling this again starts with an empty
    // registry.
    cmdline_shutdown();
    capacity = INITIAL_CAPACITY;
    options = lib_new_array<cmdline_option_t>(static_cast<size_t>(capacity));
    num_options = 0;
    return 0;
}

int cmdline_register_options(const cmdline_option_t *table)
{
    for (const cmdline_option_t *row = table; row->name != nullptr; row++) {
        if (num_options == capacity) {
            // Zero capacity occurs before cmdline_init or after shutdown, and registration still
            // works then. Otherwise the 101st row grows the array from 100 to 200.
            capacity = capacity ? capacity * 2 : INITIAL_CAPACITY;
            options = static_cast<cmdline_option_t *>(
                lib_realloc(options, sizeof(cmdline_option_t) * static_cast<size_t>(capacity)));
        }
        // Only the two names are duplicated. The parameter name, description and extra_param still
        // point to the caller's data, which must stay valid while the row is registered.
        cmdline_option_t *copy = &options[num_options++];
        *copy = *row;
        copy->name = lib_strdup(row->name);
        copy->resource_name = row->resource_name ? lib_strdup(row->resource_name) : nullptr;
    }
    return 0;
}

void cmdline_shutdown(void)
{
    for (int i = 0; i < num_options; i++) {
        lib_free(const_cast<char *>(options[i].name));
        lib_free(const_cast<char *>(options[i].resource_name));
    }
    lib_free(options);
    options = nullptr;
    num_options = 0;
    capacity = 0;
}

int cmdline_get_num_options(void)
{
    return num_options;
}

const cmdline_option_t *cmdline_get_options(void)
{
    return options;
}

// Applies options from left to right and stops at the first operand. On success the operands move
// down to argv[1] and *argc counts them without the program name: "prog -x 5 game", where -x takes
// a parameter, leaves "game" and a count of 1. On failure it returns -1 with argc and argv
// untouched, but options already applied stay in effect.
int cmdline_parse(int *argc, char **argv)
{
    int count = *argc;
    int i = 1;

    if (count > 1 && (argv[1][0] == '-' || argv[1][0] == '+')) {
        while (i < count) {
            const char *element = argv[i];
            if (element[0] != '-' && element[0] != '+') {
                break;
            }
            if (element[1] == '\0') {
                archdep_startup_error("Invalid option '%s'.\n", element);
                return -1;
            }
            if (element[1] == '-') {
                // Steps over the terminator, so later elements remain operands even if they start
                // with "-".
                i++;
                break;
            }
            bool ambiguous = false;
            const cmdline_option_t *opt = match_option(element, &ambiguous);
            if (ambiguous) {
                archdep_startup_error("Option '%s' is ambiguous.\n", element);
                return -1;
            }
            if (opt == nullptr) {
                archdep_startup_error("Unknown option '%s'.\n", element);
                return -1;
            }
            const char *arg = nullptr;
            if (opt->need_arg) {
                if (i + 1 >= count) {
                    archdep_startup_error("Option '%s' requires a parameter.\n", opt->name);
                    return -1;
                }
                // The next element is taken whatever it starts with, so "-5" can be a parameter.
                arg = argv[i + 1];
            }
            int result;
            switch (opt->type) {
            case SET_RESOURCE:
                result = arg ? resources_set_from_text(opt->resource_name, arg)
                             : resources_set_value(opt->resource_name, opt->resource_value);
                break;
            case CALL_FUNCTION:
                // A row without a handler counts as success.
                result = opt->set_func ? opt->set_func(arg, opt->extra_param) : 0;
                break;
            default:
                archdep_startup_error("Invalid type for option '%s'.\n", opt->name);
                return -1;
            }
            // Only negative results are failures; a positive one is accepted.
            if (result < 0) {
                if (arg) {
                    archdep_startup_error("Argument '%s' not valid for option `%s'.\n", arg, opt->name);
                } else {
                    archdep_startup_error("Option '%s' not valid.\n", opt->name);
                }
                return -1;
            }
            i += opt->need_arg ? 2 : 1;
        }
    }

    int left = 0;
    for (int j = i; j < count; j++) {
        // The target index never exceeds j because i is at least 1, so no operand is overwritten
        // before it is moved.
        argv[1 + left++] = argv[j];
    }
    *argc = left;
    return 0;
}

void cmdline_show_help(void *param)
{
    ui_cmdline_show_help(static_cast<unsigned int>(num_options), options, param);
}

const char *cmdline_param_name(unsigned int index)
{
    // The unsigned comparison also rejects a negative index converted by the caller.
    if (index >= static_cast<unsigned int>(num_options)) {
        return nullptr;
    }
    const cmdline_option_t *opt = &options[index];
    if (opt->use_param_name_id == USE_PARAM_ID) {
        return translate_text(opt->param_name_trans);
    }
    return translate_literal(opt->param_name);
}

const char *cmdline_description(unsigned int index)
{
    if (index >= static_cast<unsigned int>(num_options)) {
        return nullptr;
    }
    const cmdline_option_t *opt = &options[index];
    // The row's flag selects between a translation id and a literal text looked up in the
    // catalogue.
    if (opt->use_description_id == USE_DESCRIPTION_ID) {
        return translate_text(opt->description_trans);
    }
    return translate_literal(opt->description);
}
