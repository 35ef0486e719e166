/*
 * fileio.h - the computer's files kept in a host directory, in two forms
 * behind one handle: a raw file named after the C64 name, and a P00 file
 * whose 26-byte header holds the C64 name under a reduced host name.
 *
 * fileio.cpp holds the handle and the raw form, p00.cpp the P00 form.
 * C64 names are PETSCII; host names are ASCII, and always one component
 * of the directory they are given with.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rawfile.h"

// Format mask bits (also the handle's format).
constexpr unsigned int FILEIO_FORMAT_RAW = 1;
constexpr unsigned int FILEIO_FORMAT_P00 = 2;

// Commands: the rawfile command in the low four bits; FILEIO_COMMAND_FSNAME
// says the name is a host name already (a directory listing's names).
enum {
    FILEIO_COMMAND_READ = RAWFILE_READ,
    FILEIO_COMMAND_WRITE = RAWFILE_WRITE,        // a new file only
    FILEIO_COMMAND_READ_WRITE = RAWFILE_READ_WRITE,
    FILEIO_COMMAND_APPEND = RAWFILE_APPEND,
    FILEIO_COMMAND_REPLACE = RAWFILE_REPLACE,    // an existing file is replaced at close
    FILEIO_COMMAND_MASK = 0x0F,
    FILEIO_COMMAND_FSNAME = 0x10,
};

// Results of rename and scratch.
enum {
    FILEIO_FILE_OK = 0,
    FILEIO_FILE_NOT_FOUND = 1,
    FILEIO_FILE_EXISTS = 2,
    FILEIO_FILE_PERMISSION = 3,
    FILEIO_FILE_SCRATCHED = 4,
};

constexpr unsigned int P00_HDR_LEN = 26;
constexpr unsigned int P00_NAME_LEN = 16;

typedef struct fileio_info_s {
    uint8_t *name;            // the C64 name (PETSCII), NUL-terminated
    unsigned int length;
    unsigned int type;        // CBMDOS_FT_*
    unsigned int format;      // FILEIO_FORMAT_*
    unsigned int record_length;  // P00: the header's record length
    rawfile_info_t *rawfile;
} fileio_info_t;

// Opens an emulated file: P00 first when the mask allows it, then raw.
// With FILEIO_COMMAND_FSNAME and no directory, the name is split at its
// last '/'. NULL when neither form can be opened.
fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format,
                           unsigned int command, unsigned int type);
// NULL allowed. 0, or -1 when the file could not be completed.
int fileio_close(fileio_info_t *info);
unsigned int fileio_read(fileio_info_t *info, uint8_t *buf, unsigned int len);
unsigned int fileio_write(fileio_info_t *info, const uint8_t *buf, unsigned int len);
unsigned int fileio_get_bytes_left(fileio_info_t *info);
unsigned int fileio_ferror(fileio_info_t *info);
// FILEIO_FILE_*: P00 first; only its "not found" passes on to the raw form.
// A scratch finds P00 files by pattern, a raw file only by its whole name.
unsigned int fileio_rename(const char *src_name, const char *dst_name, const char *path, unsigned int format);
unsigned int fileio_scratch(const char *file_name, const char *path, unsigned int format);

// The raw form: the host name is the C64 name in ASCII (as given with
// FILEIO_COMMAND_FSNAME); a name with wildcards opens the first matching
// regular file of the directory.
fileio_info_t *fileio_raw_open(const char *file_name, const char *path, unsigned int command, unsigned int type);

// ---- P00 (p00.cpp) -------------------------------------------------------

// The CBM file type a host name's "Xnn" extension gives (X one of D S P U R,
// either case), or -1.
int p00_check_name(const char *name);
// Reads a header from a buffer: 0 with the name (16 bytes, zero-padded, and
// a zero) and the record length, or -1 when it is short or not a P00 header.
int p00_header_parse(const uint8_t *buf, size_t size, uint8_t name[P00_NAME_LEN + 1], unsigned int *record_length);
// The same from the start of a host file (left after the header).
int p00_read_header(rawfile_info_t *info, uint8_t name[P00_NAME_LEN + 1], unsigned int *record_length);
// Writes a header at the file's start: 0 or -1.
int p00_write_header(rawfile_info_t *info, const uint8_t *name, unsigned int length, unsigned int record_length);
// The host name (new text) of the first P00 file whose stored name matches
// the C64 name (wildcards allowed), or NULL.
char *p00_filename_find(const char *file_name, const char *path);
// A new host name for a C64 name, free in the directory: the reduced name
// and ".X00" to ".X98"; NULL when all 99 exist.
char *p00_filename_create(const char *file_name, const char *path, unsigned int type);
// Opens a P00 file (see fileio_open); NULL on failure.
fileio_info_t *p00_open(const char *file_name, const char *path, unsigned int command, unsigned int type);
unsigned int p00_rename(const char *src_name, const char *dst_name, const char *path);
unsigned int p00_scratch(const char *file_name, const char *path);
