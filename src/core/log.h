/*
 * log.h - named logs.
 *
 * A component opens its log once (log_open("VIC-II")) and writes lines
 * "VIC-II: Warning - text". LOG_DEFAULT prints the text alone; LOG_ERR
 * (-1) discards everything.
 */
#pragma once

#include "core/lib.h"

typedef int log_t;
#define LOG_ERR ((log_t)-1)
#define LOG_DEFAULT ((log_t)-2)

log_t log_open(const char *name);
int log_close(log_t log);
void log_close_all(void);
int log_message(log_t log, const char *fmt, ...) TELK_PRINTF(2, 3);
int log_warning(log_t log, const char *fmt, ...) TELK_PRINTF(2, 3);
int log_error(log_t log, const char *fmt, ...) TELK_PRINTF(2, 3);
int log_message_default(const char *fmt, ...) TELK_PRINTF(1, 2);
int log_init(void);
int log_register_settings(void);
int log_register_options(void);
void log_settings_shutdown(void);

// Test hook: closes the destination so the next entries use the default logger.
void log_reset_destination_for_tests(void);
