/*
 * rawfile.cpp - plain host files of the file-system drive.
 *
 * The drive hands over names the emulated program chose; each is checked
 * to be a single component before it is joined to the drive's directory.
 */
#include "core/rawfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ioutil.h"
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

} // namespace

int rawfile_name_is_safe(const char *name)
{
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr) {
        return 0;
    }
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

rawfile_info_t *rawfile_open(const char *file_name, const char *path, unsigned int command)
{
    if (command > RAWFILE_REPLACE || !rawfile_name_is_safe(file_name)) {
        return nullptr;
    }
    char *complete = rawfile_join(file_name, path);
    char *temp = nullptr;
    FILE *fd = nullptr;
    switch (command) {
    case RAWFILE_READ:
        fd = ioutil_open_regular_file(complete, "rb");
        break;
    case RAWFILE_READ_WRITE:
        fd = ioutil_open_regular_file(complete, "r+b");
        break;
    case RAWFILE_APPEND:
        fd = ioutil_open_regular_file(complete, "r+b");
        if (fd != nullptr && fseek(fd, 0, SEEK_END) != 0) {
            fclose(fd);
            fd = nullptr;
        }
        break;
    case RAWFILE_WRITE: {
        // O_EXCL: an existing name (a FIFO or a link too) is never opened.
        const int h = open(complete, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (h >= 0 && (fd = fdopen(h, "wb")) == nullptr) {
            close(h);
            unlink(complete);
        }
        break;
    }
    default: {
        // The name must not stand for something other than a file.
        struct stat st;
        const bool exists = lstat(complete, &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            break;
        }
        // A fixed short prefix: a name near the length limit still leaves room.
        temp = util_concat(path != nullptr ? path : ".", "/.telk-save-XXXXXX", nullptr);
        const int h = mkstemp(temp);
        if (h >= 0) {
            if (exists) {
                fchmod(h, st.st_mode & 0777);  // the new file keeps the old one's permissions
            }
            if ((fd = fdopen(h, "wb")) == nullptr) {
                close(h);
                unlink(temp);
            }
        }
        if (fd == nullptr) {
            lib_free(temp);
            temp = nullptr;
        }
        break;
    }
    }
    lib_free(complete);
    if (fd == nullptr) {
        return nullptr;
    }
    auto *info = static_cast<rawfile_info_t *>(lib_malloc(sizeof(rawfile_info_t)));
    info->fd = fd;
    info->name = lib_strdup(file_name);
    info->path = path != nullptr ? lib_strdup(path) : nullptr;
    info->temp = temp;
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
        char *complete = rawfile_join(info->name, info->path);
        if (rc == 0 && rename(info->temp, complete) != 0) {
            rc = -1;
        }
        if (rc != 0) {
            unlink(info->temp);
        }
        lib_free(complete);
        lib_free(info->temp);
    }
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
