/*
 * gfxoutputdrv_file.cpp - atomic creation of the image files the drivers
 * write: a temporary file beside the target, renamed into place when all
 * went well, removed otherwise.
 */
#include "video/gfxoutputdrv_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/util.h"

namespace {

void file_release(gfxoutputdrv_file_t *f)
{
    lib_free(f->target);
    lib_free(f->temp);
    f->target = nullptr;
    f->temp = nullptr;
    f->fd = nullptr;
}

mode_t creation_mode(void)
{
    // The mode a plain fopen would have given the new file.
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

int gfxoutputdrv_file_open(gfxoutputdrv_file_t *f, const char *filename, const char *ext)
{
    *f = gfxoutputdrv_file_t{};
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    char *name = util_add_extension_const(filename, ext);
    struct stat st;
    mode_t mode;
    if (stat(name, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A device or the like: nothing to put in place, write to it.
            f->fd = fopen(name, "wb");
            f->target = name;
            if (f->fd == nullptr) {
                file_release(f);
                return -1;
            }
            return 0;
        }
        // Replace the file a link points to, not the link.
        char *resolved = realpath(name, nullptr);
        if (resolved == nullptr) {
            lib_free(name);
            return -1;
        }
        lib_free(name);
        name = lib_strdup(resolved);
        free(resolved);
        mode = static_cast<mode_t>(st.st_mode & 07777);
    } else {
        mode = creation_mode();
    }
    f->target = name;
    f->temp = util_concat(name, ".XXXXXX", nullptr);
    int fd = mkstemp(f->temp);
    if (fd < 0) {
        file_release(f);
        return -1;
    }
    fchmod(fd, mode);
    f->fd = fdopen(fd, "wb");
    if (f->fd == nullptr) {
        close(fd);
        unlink(f->temp);
        file_release(f);
        return -1;
    }
    return 0;
}

int gfxoutputdrv_file_write(gfxoutputdrv_file_t *f, const void *data, size_t size)
{
    if (f->fd == nullptr || f->failed) {
        f->failed = 1;
        return -1;
    }
    if (size != 0 && fwrite(data, 1, size, f->fd) != size) {
        f->failed = 1;
        return -1;
    }
    return 0;
}

int gfxoutputdrv_file_finish(gfxoutputdrv_file_t *f, int close_result)
{
    int result = (close_result == 0 && !f->failed) ? 0 : -1;
    if (f->temp != nullptr) {
        if (result == 0 && rename(f->temp, f->target) != 0) {
            result = -1;
        }
        if (result != 0) {
            unlink(f->temp);
        }
    }
    file_release(f);
    return result;
}

int gfxoutputdrv_file_close(gfxoutputdrv_file_t *f)
{
    int close_result = -1;
    if (f->fd != nullptr) {
        int bad = fflush(f->fd) != 0 || ferror(f->fd);
        close_result = (fclose(f->fd) != 0 || bad) ? -1 : 0;
        f->fd = nullptr;
    }
    return gfxoutputdrv_file_finish(f, close_result);
}

void gfxoutputdrv_file_abort(gfxoutputdrv_file_t *f)
{
    f->failed = 1;
    gfxoutputdrv_file_close(f);
}
