/*
 * ioutil.cpp - thin wrappers over the host's file and directory calls.
 *
 * The wrappers report nothing; callers ask ioutil_errno_is why a call
 * failed. ioutil_opendir reads a directory twice (count, then copy) and
 * never trusts the second pass to match the first. The two helpers for
 * files the user names (at the end) are the exception: they name the file
 * in their refusal, so that every reader says it in the same words.
 */
#include "core/ioutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"

namespace {

// Only reported through ioutil_max_path_length; ioutil_getcwd_alloc is not bound by it and can
// return a longer path.
constexpr int max_path_length = 4096;

// Kept between calls so a deep current directory is found in one try next time.
size_t getcwd_size = 128;

// qsort hands over pointers to the array elements, which are themselves pointers, hence the extra
// dereference. The order is by byte value, so "Z" sorts before "a".
int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// The count must be the number of names filled in, not the room allocated.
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

// Translates the IOUTIL_ACCESS bits one by one into the host's. With none of them set, the
// question is only whether the path exists.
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

// Uses unlink, so it is meant for files; an empty directory goes through ioutil_rmdir.
int ioutil_remove(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

// An existing file at newpath is replaced, as rename does.
int ioutil_rename(const char *oldpath, const char *newpath)
{
    return rename(oldpath, newpath) == 0 ? 0 : -1;
}

char *ioutil_getcwd(char *buf, int size)
{
    // A negative size would turn into a huge size_t in the cast below. errno is set by hand so
    // that the caller still finds a reason.
    if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    return getcwd(buf, static_cast<size_t>(size));
}

// Returns a buffer the caller frees, or null. The size doubles until the path fits: starting from
// 128, a path of 300 characters is found at 512.
char *ioutil_getcwd_alloc(void)
{
    char *buf = static_cast<char *>(lib_malloc(getcwd_size));
    while (getcwd(buf, getcwd_size) == nullptr) {
        // Only ERANGE means that the buffer was too small; with any other error a larger one would
        // not help, so the loop must end.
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

// Ask directly after the failed call, since any library call in between may change errno. A code
// not listed here answers 0.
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

// Follows symbolic links, so a link to a directory counts as a directory and a dangling link
// fails. Both outputs are set to 0 on failure.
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

// Returns null if the directory cannot be opened; otherwise the caller releases the result with
// ioutil_closedir. "." and ".." are listed among the directories.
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
        // An entry that cannot be examined, such as a dangling link, is listed as a file. The
        // second pass uses the same test.
        if (ioutil_stat(full, &len, &isdir) == 0 && isdir) {
            dirs++;
        } else {
            files++;
        }
        lib_free(full);
    }
    closedir(d);

    ioutil_dir_t *ioutil_dir = lib_new_array<ioutil_dir_t>(1);
    // The extra element keeps the request above zero when there are no entries of a kind.
    ioutil_dir->dirs = lib_new_array<char *>(dirs + 1);
    ioutil_dir->files = lib_new_array<char *>(files + 1);

    // The directory may have changed since the count: names beyond the
    // counted room are dropped, and the counts shrink to what was filled.
    d = opendir(path);
    unsigned int dir_fill = 0;
    unsigned int file_fill = 0;
    // If the second open fails, both lists are simply empty and the result is still valid to read
    // and close.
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

// One counter runs through the directories and then the files: with 2 directories, counter 3 is
// files[1]. At the end it stays put, so further calls keep returning null. The names belong to
// ioutil_dir and last until it is closed.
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

// ---- files the user names ----------------------------------------------

namespace {

// The open of ioutil_open_user_file; report 0 keeps it silent.
FILE *open_regular(const char *name, const char *mode, bool report)
{
    // Only reading modes are taken, "r+" included, so this call neither creates nor truncates a
    // file.
    if (name == nullptr || mode == nullptr || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = strchr(mode, '+') != nullptr;
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal from becoming the controlling one. The file type is checked only after this.
    int fd = open(name, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A directory opened for update already fails here; opened for reading it succeeds and is
        // caught by the S_ISREG test below.
        if (errno == EISDIR) {
            if (report) {
                log_error(LOG_DEFAULT, "`%s' is not a regular file.", name);
            }
            // Set again because the logging may have changed it.
            errno = EISDIR;
        }
        return nullptr;
    }
    struct stat st;
    // Examines the open descriptor, not the name, so the answer is about the very file that will
    // be read.
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (report) {
            log_error(LOG_DEFAULT, "`%s' is not a regular file.", name);
        }
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    FILE *f = nullptr;
    // Non-blocking mode was wanted only for the open, so it is taken off before the stream is
    // made.
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        f = fdopen(fd, mode);
    }
    // Without a stream the descriptor is still ours to close, and errno is carried across the
    // close. With one, fclose closes both.
    if (f == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

} // namespace

// Only the refusal of something that is not a regular file is logged; for a missing file the
// caller gets just null and errno.
FILE *ioutil_open_user_file(const char *name, const char *mode)
{
    return open_regular(name, mode, true);
}

FILE *ioutil_open_regular_file(const char *name, const char *mode)
{
    return open_regular(name, mode, false);
}

// The stream and the name are borrowed: both must outlast the reader, and the caller closes the
// stream. The limit covers all bytes read through this reader, not a single line.
void ioutil_lines_init(ioutil_lines_t *lines, FILE *f, const char *name, unsigned long limit)
{
    lines->f = f;
    lines->name = name;
    lines->limit = limit;
    lines->consumed = 0;
    lines->over_limit = 0;
}

namespace {

// push does not check for room, so full must be asked first. The cap leaves space for the NUL that
// ioutil_lines_read adds.
struct buffer_sink {
    char *buf;
    size_t cap;      // characters, the NUL not counted
    size_t len;
    bool full() const { return len >= cap; }
    void push(char c) { buf[len++] = c; }
};

struct string_sink {
    std::string &out;
    size_t cap;
    bool full() const { return out.size() >= cap; }
    void push(char c) { out.push_back(c); }
};

// The one line loop behind both readers: every byte counts against the
// budget, so the loop ends even on a file without line ends.
template <typename Sink>
int read_line_into(ioutil_lines_t *lines, Sink &sink, bool split)
{
    // Once the budget is exceeded, every later call gives the same answer without reading or
    // logging again.
    if (lines->over_limit) {
        return IOUTIL_LINE_OVER_LIMIT;
    }
    bool any = false;
    bool too_long = false;
    int c;
    while ((c = getc(lines->f)) != EOF) {
        // A file of exactly limit bytes passes, as the end of file is not counted; the first byte
        // beyond it trips this.
        if (++lines->consumed > lines->limit) {
            lines->over_limit = 1;
            log_error(LOG_DEFAULT, "`%s' is larger than %lu bytes; the rest is not read.",
                      lines->name != nullptr ? lines->name : "(unnamed)", lines->limit);
            return IOUTIL_LINE_OVER_LIMIT;
        }
        // Tells an empty line from the end of the file: a lone line end gives IOUTIL_LINE_OK with
        // no characters.
        any = true;
        // Tested before the room, so a line that fills the sink exactly is still complete and
        // leaves no empty piece behind.
        if (c == '\n') {
            break;
        }
        if (!sink.full()) {
            sink.push(static_cast<char>(c));
        } else if (split) {
            // The character starts the next piece, so it is handed back and taken off the count,
            // or it would be charged twice.
            ungetc(c, lines->f);
            lines->consumed--;
            break;
        } else {
            // The rest of the line is read and dropped, so the next call starts on a fresh line.
            too_long = true;
        }
    }
    if (!any) {
        return IOUTIL_LINE_END;
    }
    return too_long ? IOUTIL_LINE_TOO_LONG : IOUTIL_LINE_OK;
}

} // namespace

// With split set, a long line comes back in pieces of size - 1 characters; otherwise its tail is
// lost and IOUTIL_LINE_TOO_LONG is returned.
int ioutil_lines_read(ioutil_lines_t *lines, char *buf, size_t size, int split, size_t *length)
{
    buffer_sink sink{buf, size > 0 ? size - 1 : 0, 0};
    // A size of 1 has room for the NUL only; splitting would then hand the same character back
    // forever, so nothing is read.
    int r = size >= 2 ? read_line_into(lines, sink, split != 0) : IOUTIL_LINE_END;
    if (size > 0) {
        buf[sink.len] = '\0';
    }
    if (length != nullptr) {
        *length = sink.len;
    }
    return r;
}

// Any earlier content of out is discarded, even at the end of the file. Characters beyond cap are
// dropped, as this variant does not split.
int ioutil_lines_read_string(ioutil_lines_t *lines, std::string &out, size_t cap)
{
    out.clear();
    string_sink sink{out, cap};
    return read_line_into(lines, sink, false);
}
