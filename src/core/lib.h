/*
 * lib.h - allocation that never fails and the program's own formatter.
 *
 * Every allocator ends the program with exit status -1 when the system
 * allocator fails, so callers never check for NULL. Strings returned by
 * these helpers belong to the caller, who frees them with lib_free.
 */
#pragma once

#include <cstdarg>
#include <cstddef>

#define TELK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

void *lib_malloc(size_t size);                 // zero-filled
void *lib_calloc(size_t count, size_t size);
void *lib_realloc(void *p, size_t size);
void lib_free(void *p);
char *lib_strdup(const char *s);
char *lib_sprintf_alloc(const char *fmt, ...) TELK_PRINTF(1, 2);
char *lib_vsprintf_alloc(const char *fmt, va_list ap) TELK_PRINTF(1, 0);
void lib_shutdown_check(void);

// Typed convenience for records: zero-filled array of n T.
template <typename T>
inline T *lib_new_array(size_t n) { return static_cast<T *>(lib_calloc(n, sizeof(T))); }
