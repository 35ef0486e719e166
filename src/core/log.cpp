/*
 * log.cpp - named logs and their single destination.
 *
 * Before log_init there is no destination and every entry goes line by
 * line to standard output through the host's default logger. Afterwards
 * entries go to the stream chosen by "LogFileName": empty = standard output
 * as it is, "-" = standard output unbuffered, else that file, unbuffered.
 */
#include "core/log.h"

#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

char **log_names;
int log_count;
FILE *log_dest;
bool log_enabled = true;
char *log_file_name;

const char *const level_text[3] = {"", "Warning - ", "Error - "};

void log_open_destination()
{
    if (log_file_name == nullptr || *log_file_name == '\0') {
        log_dest = stdout;
    } else if (strcmp(log_file_name, "-") == 0) {
        log_dest = stdout;
        setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        log_dest = fopen(log_file_name, "w");
        if (log_dest != nullptr) {
            setvbuf(log_dest, nullptr, _IONBF, 0);
        }
    }
}

void log_close_destination()
{
    if (log_dest != nullptr && log_dest != stdout) {
        fclose(log_dest);
    }
    log_dest = nullptr;
}

// The host's default logger: prefix, text and a newline on standard output.
int log_default_logger(const char *prefix, const char *text)
{
    return fprintf(stdout, "%s%s\n", prefix, text) < 0 ? -1 : 0;
}

int log_helper(log_t log, int level, const char *fmt, va_list ap)
{
    if (!log_enabled) {
        return 0;
    }
    if (log == LOG_ERR) {
        return -1;
    }
    char *prefix;
    if (log == LOG_DEFAULT) {
        prefix = lib_strdup("");
    } else {
        if (log < 0 || log >= log_count || log_names[log] == nullptr) {
            return -1;
        }
        if (*log_names[log] != '\0') {
            prefix = lib_sprintf_alloc("%s: %s", log_names[log], level_text[level]);
        } else {
            prefix = lib_strdup("");
        }
    }
    char *text = lib_vsprintf_alloc(fmt, ap);
    int result = 0;
    if (log_dest != nullptr) {
        if (fputs(prefix, log_dest) < 0 || fputs(text, log_dest) < 0 || fputc('\n', log_dest) < 0) {
            result = -1;
        }
    } else {
        char *piece = text;
        for (;;) {
            char *nl = strchr(piece, '\n');
            if (nl) {
                *nl = '\0';
            }
            if (log_default_logger(*piece ? prefix : "", piece) < 0) {
                result = -1;
                break;
            }
            if (!nl) {
                break;
            }
            piece = nl + 1;
        }
    }
    lib_free(text);
    lib_free(prefix);
    return result;
}

int set_log_file_name(const char *val, void *)
{
    if (util_string_set(&log_file_name, val) < 0) {
        return 0;
    }
    if (log_dest != nullptr) {
        log_close_destination();
        log_open_destination();
    }
    return 0;
}

const resource_string_t resources_string[] = {
    {"LogFileName", "", RES_EVENT_NO, nullptr, &log_file_name, set_log_file_name, nullptr},
    RESOURCE_STRING_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-logfile", SET_RESOURCE, 1, nullptr, nullptr, "LogFileName", 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_LOG_FILE_NAME, nullptr, nullptr},
    CMDLINE_LIST_END
};

} // namespace

log_t log_open(const char *name)
{
    int i;
    for (i = 0; i < log_count; i++) {
        if (log_names[i] == nullptr) {
            break;
        }
    }
    if (i == log_count) {
        log_names = static_cast<char **>(lib_realloc(log_names, sizeof(char *) * static_cast<size_t>(log_count + 1)));
        log_count++;
    }
    log_names[i] = lib_strdup(name ? name : "");
    return i;
}

int log_close(log_t log)
{
    if (log < 0 || log >= log_count || log_names[log] == nullptr) {
        return -1;
    }
    lib_free(log_names[log]);
    log_names[log] = nullptr;
    return 0;
}

void log_close_all(void)
{
    for (int i = 0; i < log_count; i++) {
        lib_free(log_names[i]);
    }
    lib_free(log_names);
    log_names = nullptr;
    log_count = 0;
    log_close_destination();
}

int log_message(log_t log, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = log_helper(log, 0, fmt, ap);
    va_end(ap);
    return r;
}

int log_warning(log_t log, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = log_helper(log, 1, fmt, ap);
    va_end(ap);
    return r;
}

int log_error(log_t log, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = log_helper(log, 2, fmt, ap);
    va_end(ap);
    return r;
}

int log_message_default(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = log_helper(LOG_DEFAULT, 0, fmt, ap);
    va_end(ap);
    return r;
}

int log_init(void)
{
    log_close_destination();
    log_open_destination();
    return log_dest == nullptr ? -1 : 0;
}

int log_register_settings(void)
{
    return resources_register_string(resources_string);
}

int log_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void log_settings_shutdown(void)
{
    lib_free(log_file_name);
    log_file_name = nullptr;
}

void log_reset_destination_for_tests(void)
{
    log_close_destination();
}
