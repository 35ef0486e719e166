/*
 * rawfile.h - plain host files of the file-system drive.
 *
 * Names come from the emulated machine and are resolved under their
 * directory only: a name must be one path component, so "/", "." and ".."
 * never reach the host. Results of rename and remove are the drive's own
 * status codes (0 done, 1 failure, 2 exists, 3 permission denied, 4 removed).
 */
#pragma once

#include <cstdio>

typedef struct rawfile_info_s {
    FILE *fd;
    char *name;   // base name, as given
    char *path;   // directory, or NULL for the current one
    char *temp;   // RAWFILE_REPLACE: the name being written beside, else NULL
    int dir_fd;   // the directory, held open: every name is taken relative to it
    int created;  // RAWFILE_WRITE: the file is new, and goes again when it cannot be completed
} rawfile_info_t;

// Every command but RAWFILE_WRITE and RAWFILE_REPLACE needs an existing
// regular file that lies inside the directory (a symbolic link that leads
// out of it is refused): a FIFO, a device or a directory is refused without
// blocking. No command ever truncates an existing file in place.
enum {
    RAWFILE_READ = 0,       // read
    RAWFILE_WRITE = 1,      // a new file: refused when the name exists
    RAWFILE_READ_WRITE = 2, // read and write in place
    RAWFILE_APPEND = 3,     // writes go to the end
    RAWFILE_REPLACE = 4,    // a new file beside, renamed over the name at close
};

// Opens directory + "/" + file_name (or file_name alone) with the command.
// NULL for an unsafe name, an unknown command or a failed open.
rawfile_info_t *rawfile_open(const char *file_name, const char *path, unsigned int command);
// NULL allowed. 0, or -1 when the file could not be completed (a write or
// the close failed; a file being replaced then stays as it was, a new file
// is removed).
int rawfile_close(rawfile_info_t *info);
unsigned int rawfile_read(rawfile_info_t *info, void *buf, unsigned int len);
unsigned int rawfile_write(rawfile_info_t *info, const void *buf, unsigned int len);
int rawfile_seek(rawfile_info_t *info, long offset); // from the start; 0 or -1
unsigned int rawfile_bytes_left(rawfile_info_t *info);
unsigned int rawfile_ferror(rawfile_info_t *info);
// 0 done, 3 refused for lack of permission (EPERM, EACCES), 2 the new name
// exists (it is never replaced), 1 any other failure.
unsigned int rawfile_rename(const char *src_name, const char *dst_name, const char *path);
// 4 removed, 3 permission denied, 1 any other failure.
unsigned int rawfile_remove(const char *src_name, const char *path);

// 1 when the name is one path component that stays inside its directory:
// not empty, no "/", not "." or "..".
int rawfile_name_is_safe(const char *name);

// The absolute path an open descriptor stands for, with every link
// resolved (new text), or NULL.
char *rawfile_fd_real_path(int fd);
// 1 when the absolute path inner is outer or lies below it.
int rawfile_path_within(const char *inner, const char *outer);
// 1 when the open file fd lies below the open directory dir_fd.
int rawfile_fd_within(int fd, int dir_fd);
