/*
 * ioutil.h - thin wrappers over the host's file and directory calls.
 *
 * Results follow the host: 0 or -1; the callers learn why through
 * ioutil_errno_is. Directory listings hand out subdirectories first, then
 * the other names, each group in byte order.
 *
 * The end of the file holds the two helpers every reader of a file that
 * the user names goes through: the safe open and the bounded line reader.
 */
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

enum { IOUTIL_ACCESS_R_OK = 4, IOUTIL_ACCESS_W_OK = 2, IOUTIL_ACCESS_X_OK = 1, IOUTIL_ACCESS_F_OK = 0 };
enum { IOUTIL_ERRNO_EPERM = 0, IOUTIL_ERRNO_EEXIST = 1, IOUTIL_ERRNO_EACCES = 2,
       IOUTIL_ERRNO_ENOENT = 3, IOUTIL_ERRNO_ERANGE = 4 };

typedef struct ioutil_dir_s {
    char **dirs;           // subdirectory names, sorted
    char **files;          // all other names, sorted
    unsigned int dir_amount;
    unsigned int file_amount;
    unsigned int counter;  // next name to hand out
} ioutil_dir_t;

int ioutil_access(const char *path, int mode);       // mode AND 7
int ioutil_chdir(const char *path);
int ioutil_mkdir(const char *path, int mode);
int ioutil_rmdir(const char *path);
int ioutil_remove(const char *path);
int ioutil_rename(const char *oldpath, const char *newpath);
char *ioutil_getcwd(char *buf, int size);
char *ioutil_getcwd_alloc(void);                     // new text or NULL
int ioutil_max_path_length(void);                    // 4096
int ioutil_errno_is(int which);
int ioutil_stat(const char *path, unsigned int *len, unsigned int *isdir);

ioutil_dir_t *ioutil_opendir(const char *path);
const char *ioutil_readdir(ioutil_dir_t *dir);
void ioutil_closedir(ioutil_dir_t *dir);

// ---- files the user names ----------------------------------------------
//
// Every reader of a file whose name comes from outside (the settings file,
// system files found along the search path, key maps, palettes, snapshots,
// event histories, and the fliplists, disk images, tapes, cartridges and
// tunes to come) opens it with ioutil_open_user_file, and every reader of
// a text file line by line goes through an ioutil_lines_t. Then a FIFO, a
// device, a directory or an endless file named by mistake (or on purpose)
// gives a clear refusal instead of a program that hangs for ever.

// Opens name for reading ("r", "rb") or for reading and writing ("r+",
// "rb+", "r+b"); never creates or truncates. The open itself does not
// block (O_NONBLOCK: a FIFO without a writer would stall it), fstat then
// accepts only a regular file, and the descriptor goes back to blocking
// I/O before it becomes the stream. Anything else (FIFO, device, socket,
// directory) is refused with the error "`NAME' is not a regular file." on
// the default log, errno EISDIR for a directory and EINVAL otherwise.
// A file that cannot be opened (missing, no permission) is not reported:
// the caller says what it was looking for. Stream (close with fclose), or
// NULL with errno set; another mode gives NULL with EINVAL.
FILE *ioutil_open_user_file(const char *name, const char *mode);
// The same without the message: for callers that pass over such names
// (the file-system drive listing a directory that holds a FIFO).
FILE *ioutil_open_regular_file(const char *name, const char *mode);

// A text file read line by line within a budget of bytes, so that a huge
// or endless file cannot keep a reader busy for ever.
typedef struct ioutil_lines_s {
    FILE *f;
    const char *name;          // for the message (not owned)
    unsigned long limit;       // bytes the whole file may hold, line ends included
    unsigned long consumed;    // bytes read so far
    int over_limit;            // 1 once the budget ran out: no further lines
} ioutil_lines_t;

enum {
    IOUTIL_LINE_OVER_LIMIT = -2,   // the file passed its limit; reported, reading stops
    IOUTIL_LINE_TOO_LONG = -1,     // the line did not fit; its rest was consumed
    IOUTIL_LINE_END = 0,           // end of file (or a read error: see ferror)
    IOUTIL_LINE_OK = 1,
};

// Starts reading f (positioned where reading begins) as the file name.
void ioutil_lines_init(ioutil_lines_t *lines, FILE *f, const char *name, unsigned long limit);
// Reads the next line into buf (size >= 2 bytes), without its "\n" and
// NUL-terminated; nothing else is trimmed (a CR stays). A line of more
// than size - 1 characters: with split non-zero its first size - 1
// characters are one line and the rest follows as the next; with split 0
// buf keeps the beginning, the rest is consumed and the result is
// IOUTIL_LINE_TOO_LONG. *length (when given) := the characters in buf,
// which may hold NUL bytes. Once the limit is passed the error "`NAME' is
// larger than LIMIT bytes; the rest is not read." goes to the default log
// and this and every later call return IOUTIL_LINE_OVER_LIMIT.
int ioutil_lines_read(ioutil_lines_t *lines, char *buf, size_t size, int split, size_t *length);
// The same into a string of at most cap characters (split 0 behaviour).
int ioutil_lines_read_string(ioutil_lines_t *lines, std::string &out, size_t cap);
