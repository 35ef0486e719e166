/*
 * util.h - small string, byte-order and whole-file helpers.
 *
 * File helpers return -1 (or 0 for yes/no questions) and never print, but
 * for util_remove_stale_temps, which logs each file it removes.
 */
#pragma once

#include <cstdint>
#include <cstdio>

char *util_concat(const char *s1, ...);        // NULL-terminated list
void util_append_string(char **s, const char *tail);
void util_append_string_free(char **s, char *tail);
uint8_t *util_buffer_append(uint8_t *buffer, int *length, int *capacity, const uint8_t *data, int n);
void util_trim_blanks(char *s);
int util_string_set(char **var, const char *value);
int util_check_empty_string(const char *s);
char *util_replace_all(const char *text, const char *search, const char *replacement);
void util_split_path(const char *path, char **dir, char **name);
void util_add_extension(char **name, const char *ext);
char *util_add_extension_const(const char *name, const char *ext);
void util_add_extension_fixed(char *buffer, const char *ext, unsigned int size);
const char *util_get_extension(const char *name);
const char *util_next_line(const char *text);
const char *util_previous_line(const char *start, const char *pos);
int util_parse_long(const char *text, const char **end, int base, long *value);

void util_put_le16(uint8_t *p, uint16_t v);
void util_put_be16(uint8_t *p, uint16_t v);
void util_put_le32(uint8_t *p, uint32_t v);
void util_put_be32(uint8_t *p, uint32_t v);
uint16_t util_get_le16(const uint8_t *p);
uint32_t util_get_le32(const uint8_t *p);

int util_file_exists(const char *name);
int util_check_file_creatable(const char *name);
long util_file_length(FILE *f);
int util_read_line(char *buffer, int size, FILE *f);
int util_dword_read(FILE *f, uint32_t *out, int count);
int util_dword_write(FILE *f, const uint32_t *in, int count);

// flags for load_file
enum { UTIL_FILE_LOAD_SKIP_ADDRESS = 1, UTIL_FILE_LOAD_FILL = 2 };
int load_file(const char *name, void *dest, int size, unsigned int flags);
// A new file beside the file a write of name reaches (name, or the end of
// its chain of symbolic links, which stay links), named TARGET.PID.XXXXXX,
// opened "wb" and locked while this process has it open: with the mode of
// the file it replaces (never wider), or the permissions a plain create
// would give; *tmp_name := its name (caller frees). First removes what
// killed writers of the same target left (util_remove_stale_temps). NULL
// (errno says why) when it cannot be made or the target exists but is not
// a writable plain file. The caller then ends it with
// util_commit_temp_beside.
FILE *util_open_temp_beside(const char *name, char **tmp_name);
// Ends such a file: flushed, synced and closed, it is renamed over its
// target when ok (the caller's writes succeeded) and every step here did
// too; otherwise it is removed and the target left as it was. name is the
// name given to util_open_temp_beside. Frees tmp_name. 0 or -1.
int util_commit_temp_beside(FILE *f, char *tmp_name, const char *name, bool ok);
// A new empty file PATH.PID.XXXXXX (mode 0600), locked with flock; its
// descriptor, *tmp_name := its name (caller frees); -1 when it cannot be
// made.
int util_mkstemp_beside(const char *path, char **tmp_name);
// Removes the files PATH.PID.XXXXXX beside path that belong to a process
// that no longer exists and that nobody holds locked, logging each; the
// number removed.
int util_remove_stale_temps(const char *path);
int save_file(const char *name, const void *src, int size);

uint32_t crc32_buffer(const uint8_t *data, unsigned int length);
uint32_t crc32_file(const char *name);
