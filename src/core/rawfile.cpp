/*
 * rawfile.cpp - plain host files of the file-system drive.
 *
 * The drive hands over names the emulated program chose; each is checked
 * to be a single component and opened relative to a descriptor of its
 * directory, so the directory cannot change under an open. A file opened
 * to be read or changed must lie inside that directory once opened: a
 * symbolic link in it that points elsewhere is refused.
 */
#include "core/rawfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/util.h"

namespace {

char *rawfile_join(const char *name, const char *path)
{
    if (path == nullptr) {
        return lib_strdup(name);
    }
    return util_concat(path, "/", name, nullptr);
}

int open_dir(const char *path)
{
    return open(path != nullptr ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// An existing regular file of the directory, opened without blocking on a
// FIFO or device, and only when it lies inside the directory.
int open_existing(int dir_fd, const char *name, bool update)
{
    const int fd = openat(dir_fd, name, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !rawfile_fd_within(fd, dir_fd) || flags < 0
        || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A new file of the directory with a unique name beginning ".telk-save-":
// its descriptor, with the name in *temp (new text), or -1.
int create_temp(int dir_fd, char **temp)
{
    char *full = lib_sprintf_alloc("/proc/self/fd/%d/.telk-save-XXXXXX", dir_fd);
    const int fd = mkstemp(full);
    if (fd >= 0) {
        *temp = lib_strdup(strrchr(full, '/') + 1);
    }
    lib_free(full);
    return fd;
}

} // namespace

int rawfile_name_is_safe(const char *name)
{
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr) {
        return 0;
    }
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

char *rawfile_fd_real_path(int fd)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink(link, buf, PATH_MAX);
    if (n <= 0 || buf[0] != '/') {
        return nullptr;
    }
    buf[n] = '\0';
    return lib_strdup(buf);
}

int rawfile_path_within(const char *inner, const char *outer)
{
    if (inner == nullptr || outer == nullptr) {
        return 0;
    }
    const size_t n = strlen(outer);
    if (strncmp(inner, outer, n) != 0) {
        return 0;
    }
    // The root directory holds everything; elsewhere the next character must end a component.
    return inner[n] == '\0' || inner[n] == '/' || (n == 1 && outer[0] == '/');
}

int rawfile_fd_within(int fd, int dir_fd)
{
    char *inner = rawfile_fd_real_path(fd);
    char *outer = rawfile_fd_real_path(dir_fd);
    const int rc = rawfile_path_within(inner, outer) && strcmp(inner, outer) != 0;
    lib_free(inner);
    lib_free(outer);
    return rc;
}

rawfile_info_t *rawfile_open(const char *file_name, const char *path, unsigned int command)
{
    if (command > RAWFILE_REPLACE || !rawfile_name_is_safe(file_name)) {
        return nullptr;
    }
    const int dir_fd = open_dir(path);
    if (dir_fd < 0) {
        return nullptr;
    }
    char *temp = nullptr;
    FILE *fd = nullptr;
    int h = -1;
    const char *mode = "rb";
    switch (command) {
    case RAWFILE_READ:
        h = open_existing(dir_fd, file_name, false);
        break;
    case RAWFILE_READ_WRITE:
    case RAWFILE_APPEND:
        h = open_existing(dir_fd, file_name, true);
        mode = "r+b";
        break;
    case RAWFILE_WRITE:
        // O_EXCL: an existing name (a FIFO or a link too) is never opened.
        h = openat(dir_fd, file_name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        mode = "wb";
        break;
    default: {
        // The name must not stand for something other than a file.
        struct stat st;
        const bool exists = fstatat(dir_fd, file_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            break;
        }
        h = create_temp(dir_fd, &temp);
        if (h >= 0 && exists) {
            fchmod(h, st.st_mode & 0777);  // the new file keeps the old one's permissions
        }
        mode = "wb";
        break;
    }
    }
    if (h >= 0 && (fd = fdopen(h, mode)) == nullptr) {
        close(h);
        if (command == RAWFILE_WRITE) {
            unlinkat(dir_fd, file_name, 0);
        }
    }
    if (fd != nullptr && command == RAWFILE_APPEND && fseek(fd, 0, SEEK_END) != 0) {
        fclose(fd);
        fd = nullptr;
    }
    if (fd == nullptr) {
        if (temp != nullptr) {
            unlinkat(dir_fd, temp, 0);
            lib_free(temp);
        }
        close(dir_fd);
        return nullptr;
    }
    auto *info = static_cast<rawfile_info_t *>(lib_malloc(sizeof(rawfile_info_t)));
    info->fd = fd;
    info->name = lib_strdup(file_name);
    info->path = path != nullptr ? lib_strdup(path) : nullptr;
    info->temp = temp;
    info->dir_fd = dir_fd;
    info->created = command == RAWFILE_WRITE;
    return info;
}

int rawfile_close(rawfile_info_t *info)
{
    if (info == nullptr) {
        return 0;
    }
    int rc = ferror(info->fd) != 0 ? -1 : 0;
    if (fclose(info->fd) != 0) {
        rc = -1;
    }
    if (info->temp != nullptr) {
        if (rc == 0 && renameat(info->dir_fd, info->temp, info->dir_fd, info->name) != 0) {
            rc = -1;
        }
        if (rc != 0) {
            unlinkat(info->dir_fd, info->temp, 0);
        }
        lib_free(info->temp);
    } else if (rc != 0 && info->created) {
        // A new file that could not be completed does not stay behind as a stump.
        unlinkat(info->dir_fd, info->name, 0);
    }
    close(info->dir_fd);
    lib_free(info->name);
    lib_free(info->path);
    lib_free(info);
    return rc;
}

unsigned int rawfile_read(rawfile_info_t *info, void *buf, unsigned int len)
{
    if (info == nullptr) {
        return 0;
    }
    return static_cast<unsigned int>(fread(buf, 1, len, info->fd));
}

unsigned int rawfile_write(rawfile_info_t *info, const void *buf, unsigned int len)
{
    if (info == nullptr) {
        return 0;
    }
    return static_cast<unsigned int>(fwrite(buf, 1, len, info->fd));
}

int rawfile_seek(rawfile_info_t *info, long offset)
{
    if (info == nullptr || offset < 0) {
        return -1;
    }
    return fseek(info->fd, offset, SEEK_SET) == 0 ? 0 : -1;
}

unsigned int rawfile_bytes_left(rawfile_info_t *info)
{
    if (info == nullptr) {
        return 0;
    }
    long pos = ftell(info->fd);
    long len = util_file_length(info->fd);
    if (pos < 0 || len < pos) {
        return 0;
    }
    return static_cast<unsigned int>(len - pos);
}

unsigned int rawfile_ferror(rawfile_info_t *info)
{
    if (info == nullptr) {
        return 0;
    }
    return ferror(info->fd) != 0 ? 1u : 0u;
}

unsigned int rawfile_rename(const char *src_name, const char *dst_name, const char *path)
{
    if (!rawfile_name_is_safe(src_name) || !rawfile_name_is_safe(dst_name)) {
        return 1;
    }
    char *src = rawfile_join(src_name, path);
    char *dst = rawfile_join(dst_name, path);
    // RENAME_NOREPLACE: an existing new name is never replaced.
    struct stat st;
    int rc = -1;
    int err = ENOENT;
    if (lstat(src, &st) == 0) {
        rc = renameat2(AT_FDCWD, src, AT_FDCWD, dst, RENAME_NOREPLACE);
        err = errno;
        if (rc != 0 && err == EINVAL && lstat(dst, &st) != 0) {
            // A file system without the flag: the name was checked just before.
            rc = rename(src, dst);
            err = errno;
        } else if (rc != 0 && err == EINVAL) {
            err = EEXIST;
        }
    }
    lib_free(src);
    lib_free(dst);
    if (rc == 0) {
        return 0;
    }
    if (err == EEXIST) {
        return 2;
    }
    return (err == EPERM || err == EACCES) ? 3 : 1;
}

unsigned int rawfile_remove(const char *src_name, const char *path)
{
    if (!rawfile_name_is_safe(src_name)) {
        return 1;
    }
    char *src = rawfile_join(src_name, path);
    int rc = unlink(src);
    int err = errno;
    lib_free(src);
    if (rc == 0) {
        return 4;
    }
    return (err == EPERM || err == EACCES) ? 3 : 1;
}
