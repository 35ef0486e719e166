/*
 * zfile.h - transparent access to compressed and archived files.
 *
 * zfile_fopen behaves like fopen but looks through gzip and bzip2
 * compression, tar/zip/lha/zoo archives, zipcode sets, Lynx archives and
 * TZX tapes: the caller gets a stream on a decoded temporary file.
 * zfile_fclose removes that file and, for gzip and bzip2 opened for
 * writing, writes the changes back compressed first.
 */
#pragma once

#include <cstdio>

#include "core/zipcode.h"

// How the stream's temporary file was made.
enum {
    ZFILE_TYPE_PLAIN = 0,
    ZFILE_TYPE_GZIP = 1,
    ZFILE_TYPE_BZIP = 2,
    ZFILE_TYPE_ARCHIVE = 3,
    ZFILE_TYPE_ZIPCODE = 4,
    ZFILE_TYPE_LYNX = 5,
    ZFILE_TYPE_TZX = 6,
    // Not a type: a decoder knew the file but could not decode it (corrupt
    // or truncated data, no room for the temporary file).
    ZFILE_TYPE_ERROR = -1,
};

// What zfile_fclose does with the source file.
enum {
    ZFILE_KEEP = 0,
    ZFILE_REQUEST = 1,
    ZFILE_DELETE = 2,
};

// Opens name with an fopen mode. NULL for a missing or unreadable file, for
// a "w"/"+" mode on a file that does not exist or is not writable, for an
// archived or packed file opened for writing (errno EACCES) and for a
// compressed file whose data is corrupt or truncated, that expands beyond
// zfile_expanded_limit, or whose decoding a stop signal ended (errno EIO).
FILE *zfile_fopen(const char *name, const char *mode);

// Closes a stream of zfile_fopen (any other stream is just closed). 0, or
// -1 with errno set. When a compressed source cannot be written back, the
// source is restored from its backup and the stream stays open with the
// changes: closing it again retries, zfile_shutdown gives it up.
int zfile_fclose(FILE *stream);

// Sets what closing does with the open file whose source is name; the
// request text is kept with the entry. 0, or -1 when no such entry.
int zfile_set_close_action(const char *name, int action, const char *request_str);

// Frees the list of open files; their temporary files stay on disk.
void zfile_shutdown(void);

// The most a compressed or archived file may expand to: above the largest
// file any reader takes (a snapshot holding every RAM expansion at its
// largest, about 21 MB; the longest tapes), with a margin. A file that
// expands further is refused, so a small file cannot fill the disk.
constexpr long long ZFILE_EXPANDED_MAX = 64LL << 20;
// The limit in force: ZFILE_EXPANDED_MAX, unless tests and fuzz targets
// lowered it with zfile_set_expanded_limit (0 puts it back).
long long zfile_expanded_limit(void);
void zfile_set_expanded_limit(long long bytes);

// While a scope is open, a file decoded once is not decoded again: the
// readers one attach tries in turn get copies of the one decode (or its
// refusal), as long as the file is unchanged. Closing the outermost scope
// drops what was kept.
void zfile_decode_scope_open(void);
void zfile_decode_scope_close(void);
struct zfile_decode_scope_t {
    zfile_decode_scope_t() { zfile_decode_scope_open(); }
    ~zfile_decode_scope_t() { zfile_decode_scope_close(); }
    zfile_decode_scope_t(const zfile_decode_scope_t &) = delete;
    zfile_decode_scope_t &operator=(const zfile_decode_scope_t &) = delete;
};
// How many decodes ran (tests check that a scope decodes once).
int zfile_decode_count(void);

// Decodes name into a new temporary file. Returns the type; for a non-zero
// type *tmp_name is the new file's name, or NULL when the type cannot be
// opened for writing. ZFILE_TYPE_ERROR leaves no file behind.
int zfile_try_uncompress(const char *name, char **tmp_name, int write_mode);

// Program names of the external helpers (searched along PATH).
#define ZFILE_DISK_TOOL "telkdisk"
#define ZFILE_TZX_TOOL "telktzx"
