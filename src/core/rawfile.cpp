/*
 * rawfile.cpp - plain host files of the file-system drive.
 *
 * The drive hands over names the emulated program chose; each is checked
 * to be a single component before it is joined to the drive's directory.
 */
#include "core/rawfile.h"

#include <cerrno>
#include <cstring>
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
    static const char *const modes[] = {"rb", "wb", "w+b", "a+b"};
    if (command >= sizeof modes / sizeof modes[0] || !rawfile_name_is_safe(file_name)) {
        return nullptr;
    }
    char *complete = rawfile_join(file_name, path);
    FILE *fd = fopen(complete, modes[command]);
    lib_free(complete);
    if (fd == nullptr) {
        return nullptr;
    }
    auto *info = static_cast<rawfile_info_t *>(lib_malloc(sizeof(rawfile_info_t)));
    info->fd = fd;
    info->name = lib_strdup(file_name);
    info->path = path != nullptr ? lib_strdup(path) : nullptr;
    return info;
}

void rawfile_close(rawfile_info_t *info)
{
    if (info == nullptr) {
        return;
    }
    fclose(info->fd);
    lib_free(info->name);
    lib_free(info->path);
    lib_free(info);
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
    int rc = rename(src, dst);
    int err = errno;
    lib_free(src);
    lib_free(dst);
    if (rc == 0) {
        return 0;
    }
    return err == EPERM ? 3 : 1;
}

unsigned int rawfile_remove(const char *src_name, const char *path)
{
    if (!rawfile_name_is_safe(src_name)) {
        return 1;
    }
    char *src = rawfile_join(src_name, path);
    int rc = unlink(src);
    lib_free(src);
    return rc == 0 ? 4 : 1;
}
