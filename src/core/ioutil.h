/*
 * ioutil.h - thin wrappers over the host's file and directory calls.
 *
 * Results follow the host: 0 or -1; the callers learn why through
 * ioutil_errno_is. Directory listings hand out subdirectories first, then
 * the other names, each group in byte order.
 */
#pragma once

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
