/*
 * ioutil.cpp - thin wrappers over the host's file and directory calls.
 *
 * The wrappers report nothing; callers ask ioutil_errno_is why a call
 * failed. ioutil_opendir reads a directory twice (count, then copy) and
 * never trusts the second pass to match the first.
 */
#include "core/ioutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/util.h"

namespace {

constexpr int max_path_length = 4096;

// Kept between calls so a deep current directory is found in one try next time.
size_t getcwd_size = 128;

int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void free_names(char **names, unsigned int count)
{
    if (names == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < count; i++) {
        lib_free(names[i]);
    }
    lib_free(names);
}

} // namespace

int ioutil_access(const char *path, int mode)
{
    int access_mode = 0;
    mode &= 7;
    if (mode & IOUTIL_ACCESS_R_OK) {
        access_mode |= R_OK;
    }
    if (mode & IOUTIL_ACCESS_W_OK) {
        access_mode |= W_OK;
    }
    if (mode & IOUTIL_ACCESS_X_OK) {
        access_mode |= X_OK;
    }
    if (access_mode == 0) {
        access_mode = F_OK;
    }
    return access(path, access_mode) == 0 ? 0 : -1;
}

int ioutil_chdir(const char *path)
{
    return chdir(path) == 0 ? 0 : -1;
}

int ioutil_mkdir(const char *path, int mode)
{
    return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

int ioutil_rmdir(const char *path)
{
    return rmdir(path) == 0 ? 0 : -1;
}

int ioutil_remove(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

int ioutil_rename(const char *oldpath, const char *newpath)
{
    return rename(oldpath, newpath) == 0 ? 0 : -1;
}

char *ioutil_getcwd(char *buf, int size)
{
    if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    return getcwd(buf, static_cast<size_t>(size));
}

char *ioutil_getcwd_alloc(void)
{
    char *buf = static_cast<char *>(lib_malloc(getcwd_size));
    while (getcwd(buf, getcwd_size) == nullptr) {
        if (errno != ERANGE) {
            lib_free(buf);
            return nullptr;
        }
        getcwd_size *= 2;
        lib_free(buf);
        buf = static_cast<char *>(lib_malloc(getcwd_size));
    }
    return buf;
}

int ioutil_max_path_length(void)
{
    return max_path_length;
}

int ioutil_errno_is(int which)
{
    switch (which) {
    case IOUTIL_ERRNO_EPERM:
        return errno == EPERM;
    case IOUTIL_ERRNO_EEXIST:
        return errno == EEXIST;
    case IOUTIL_ERRNO_EACCES:
        return errno == EACCES;
    case IOUTIL_ERRNO_ENOENT:
        return errno == ENOENT;
    case IOUTIL_ERRNO_ERANGE:
        return errno == ERANGE;
    default:
        return 0;
    }
}

int ioutil_stat(const char *path, unsigned int *len, unsigned int *isdir)
{
    struct stat st;
    if (stat(path, &st) < 0) {
        *len = 0;
        *isdir = 0;
        return -1;
    }
    *len = static_cast<unsigned int>(st.st_size);
    *isdir = S_ISDIR(st.st_mode) ? 1 : 0;
    return 0;
}

ioutil_dir_t *ioutil_opendir(const char *path)
{
    DIR *d = opendir(path);
    if (d == nullptr) {
        return nullptr;
    }
    unsigned int dirs = 0;
    unsigned int files = 0;
    for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
        char *full = util_concat(path, "/", e->d_name, nullptr);
        unsigned int len;
        unsigned int isdir;
        if (ioutil_stat(full, &len, &isdir) == 0 && isdir) {
            dirs++;
        } else {
            files++;
        }
        lib_free(full);
    }
    closedir(d);

    ioutil_dir_t *ioutil_dir = lib_new_array<ioutil_dir_t>(1);
    ioutil_dir->dirs = lib_new_array<char *>(dirs + 1);
    ioutil_dir->files = lib_new_array<char *>(files + 1);

    // The directory may have changed since the count: names beyond the
    // counted room are dropped, and the counts shrink to what was filled.
    d = opendir(path);
    unsigned int dir_fill = 0;
    unsigned int file_fill = 0;
    if (d != nullptr) {
        for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
            char *full = util_concat(path, "/", e->d_name, nullptr);
            unsigned int len;
            unsigned int isdir;
            bool is_dir = ioutil_stat(full, &len, &isdir) == 0 && isdir;
            lib_free(full);
            if (is_dir) {
                if (dir_fill < dirs) {
                    ioutil_dir->dirs[dir_fill++] = lib_strdup(e->d_name);
                }
            } else if (file_fill < files) {
                ioutil_dir->files[file_fill++] = lib_strdup(e->d_name);
            }
        }
        closedir(d);
    }
    ioutil_dir->dir_amount = dir_fill;
    ioutil_dir->file_amount = file_fill;
    qsort(ioutil_dir->dirs, dir_fill, sizeof(char *), compare_names);
    qsort(ioutil_dir->files, file_fill, sizeof(char *), compare_names);
    ioutil_dir->counter = 0;
    return ioutil_dir;
}

const char *ioutil_readdir(ioutil_dir_t *ioutil_dir)
{
    if (ioutil_dir == nullptr) {
        return nullptr;
    }
    unsigned int i = ioutil_dir->counter;
    if (i < ioutil_dir->dir_amount) {
        ioutil_dir->counter++;
        return ioutil_dir->dirs[i];
    }
    i -= ioutil_dir->dir_amount;
    if (i < ioutil_dir->file_amount) {
        ioutil_dir->counter++;
        return ioutil_dir->files[i];
    }
    return nullptr;
}

void ioutil_closedir(ioutil_dir_t *ioutil_dir)
{
    if (ioutil_dir == nullptr) {
        return;
    }
    free_names(ioutil_dir->dirs, ioutil_dir->dir_amount);
    free_names(ioutil_dir->files, ioutil_dir->file_amount);
    lib_free(ioutil_dir);
}
