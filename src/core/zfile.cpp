/*
 * zfile.cpp - transparent access to compressed and archived files.
 *
 * Every stream zfile_fopen hands out has an entry in a list, newest first:
 * the decoded temporary file it reads (if any), the absolute source name,
 * how it was decoded and what closing does with the source. gzip is read
 * and written with zlib; everything else goes through external programs,
 * run without a shell, that write plain temporary files.
 *
 * A gzip stream that zlib reports as corrupt or truncated is refused, not
 * handed out short, so a later write-back can never replace the original
 * with a truncated copy. Write-back keeps a backup of the source until the
 * compressed file is complete and closed.
 */
#include "core/zfile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "core/archdep.h"
#include "core/archive.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"

namespace {

struct zfile_entry_t {
    char *tmp_name;       // decoded file the stream reads, NULL for a plain file
    char *source_name;    // absolute name of the file the caller opened
    int write_mode;
    FILE *stream;
    int type;             // ZFILE_TYPE_*
    int writeback_failed; // zfile_fclose failed to write back; the stream is still open
    int action;           // ZFILE_KEEP, ZFILE_REQUEST, ZFILE_DELETE
    char *request_string;
    zfile_entry_t *prev;
    zfile_entry_t *next;
};

zfile_entry_t *zfile_list;
bool zfile_initialized;
log_t zfile_log = LOG_ERR;

constexpr size_t copy_block = 16384;

long long expanded_limit = ZFILE_EXPANDED_MAX;
int decodes_run;

// The one decode an open scope keeps: the source as it was then, the
// result, and a file of the decoded data of the cache's own.
struct decode_cache_t {
    int scopes;
    bool valid;
    std::string source;
    struct stat st;
    int type;
    char *decoded;
};
decode_cache_t cache;

/* ------------------------------------------------------------------ */
/* The list of open files                                               */

char *absolute_name(const char *name)
{
    // Without a current directory the name is kept as it was given.
    char *abs = nullptr;
    archdep_absolute_path(&abs, name);
    return abs != nullptr ? abs : lib_strdup(name);
}

void entry_add(char *tmp_name, const char *source, int write_mode, FILE *stream, int type)
{
    auto *e = static_cast<zfile_entry_t *>(lib_malloc(sizeof(zfile_entry_t)));
    e->tmp_name = tmp_name;
    e->source_name = absolute_name(source);
    e->write_mode = write_mode;
    e->stream = stream;
    e->type = type;
    e->action = ZFILE_KEEP;
    e->next = zfile_list;
    if (zfile_list != nullptr) {
        zfile_list->prev = e;
    }
    zfile_list = e;
}

void entry_free(zfile_entry_t *e)
{
    if (e->prev != nullptr) {
        e->prev->next = e->next;
    } else {
        zfile_list = e->next;
    }
    if (e->next != nullptr) {
        e->next->prev = e->prev;
    }
    lib_free(e->tmp_name);
    lib_free(e->source_name);
    lib_free(e->request_string);
    lib_free(e);
}

zfile_entry_t *entry_find(FILE *stream)
{
    for (zfile_entry_t *e = zfile_list; e != nullptr; e = e->next) {
        if (e->stream == stream) {
            return e;
        }
    }
    return nullptr;
}

void remove_temp(char **name)
{
    if (*name != nullptr) {
        unlink(*name);
        lib_free(*name);
        *name = nullptr;
    }
}

bool has_suffix(const char *name, const char *ext)
{
    size_t n = strlen(name);
    size_t e = strlen(ext);
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

const char *base_name(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

/* ------------------------------------------------------------------ */
/* Decoders                                                             */

void log_too_big(const char *name)
{
    log_error(zfile_log, "Cannot decompress `%s': it expands to more than %lld MB, more than any image.", name,
              expanded_limit >> 20);
}

// 1 decoded, 0 not a file zlib can open, ZFILE_TYPE_ERROR for corrupt or
// truncated data, for more than the limit, or when a stop signal came (no
// temporary file is left).
int try_uncompress_with_gzip(const char *name, char **tmp_name)
{
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        return 0;
    }
    char *tmp = archdep_temp_file_name();
    FILE *out = tmp != nullptr ? fopen(tmp, "wb") : nullptr;
    if (out == nullptr) {
        gzclose(gz);
        remove_temp(&tmp);
        log_error(zfile_log, "Cannot create a temporary file for `%s'.", name);
        return ZFILE_TYPE_ERROR;
    }
    static uint8_t buf[copy_block];
    bool ok = true;
    bool too_big = false;
    bool stopped = false;
    long long total = 0;
    for (;;) {
        // A long decode answers a stop signal within one block.
        if (archdep_signal_pending()) {
            stopped = true;
            break;
        }
        int n = gzread(gz, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        total += n;
        if (total > expanded_limit) {
            too_big = true;
            break;
        }
        if (fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    // A stream that ends early is only reported here (Z_BUF_ERROR); one
    // left before its end is not.
    if (gzclose(gz) != Z_OK && !too_big && !stopped) {
        ok = false;
    }
    if (fclose(out) != 0) {
        ok = false;
    }
    if (too_big || stopped || !ok) {
        if (too_big) {
            log_too_big(name);
        } else if (stopped) {
            log_message(zfile_log, "Decompressing `%s' stopped by a signal.", name);
        } else {
            log_error(zfile_log, "Cannot decompress `%s': the data is corrupt or truncated.", name);
        }
        remove_temp(&tmp);
        return ZFILE_TYPE_ERROR;
    }
    *tmp_name = tmp;
    return 1;
}

// Marks in a tool's argument list for the source's absolute name and for
// the name of the temporary file the tool writes.
constexpr char ARG_SOURCE[] = "<source>";
constexpr char ARG_OUTPUT[] = "<output>";

struct decoder_t;
// 1 decoded (or, for a read-only decoder in write mode, recognised), 0 go
// on with the next decoder, ZFILE_TYPE_ERROR stop.
typedef int (*decode_fn_t)(const decoder_t *d, const char *abs, char **tmp_name, int write_mode);

// One row of the decoders zfile_try_uncompress tries in order.
struct decoder_t {
    int type;                              // ZFILE_TYPE_* when the row decodes the file
    bool (*recognise)(const char *given, const char *abs);  // the name as given and made absolute
    decode_fn_t decode;
    const char *program;                   // spawned tool, or NULL
    std::array<const char *, 7> args;      // its arguments after the program name
    bool to_stdout;                        // the tool writes the decoded file to its standard output
    bool read_only;                        // no write-back: write mode gets no temporary file
    const char *log_label;                 // spawn and result logged under this label, or NULL
    const char *log_program;               // the program as the spawn log names it
};

int decode_archive(const decoder_t *, const char *abs, char **tmp_name, int write_mode)
{
    const int rc = archive_try_uncompress(abs, tmp_name, write_mode);
    return rc < 0 ? ZFILE_TYPE_ERROR : rc > 0 ? 1 : 0;
}

int decode_gzip(const decoder_t *, const char *abs, char **tmp_name, int)
{
    return try_uncompress_with_gzip(abs, tmp_name);
}

// Runs the row's tool; its output file becomes the temporary file.
int decode_with_tool(const decoder_t *d, const char *abs, char **tmp_name, int write_mode)
{
    if (d->read_only && write_mode) {
        *tmp_name = nullptr;
        return 1;
    }
    char *out = nullptr;
    if (!d->to_stdout && (out = archdep_temp_file_name()) == nullptr) {
        return 0;
    }
    std::array<char *, 9> argv{};
    std::string command = d->log_program != nullptr ? d->log_program : d->program;
    size_t n = 0;
    argv[n++] = const_cast<char *>(d->program);
    for (const char *arg : d->args) {
        if (arg == nullptr) {
            break;
        }
        const char *value = arg == ARG_SOURCE ? abs : arg == ARG_OUTPUT ? out : arg;
        argv[n++] = const_cast<char *>(value);
        command += ' ';
        command += value;
    }
    if (d->log_label != nullptr) {
        log_message(LOG_DEFAULT, "%s: spawning %s", d->log_label, command.c_str());
    }
    int too_big = 0;
    const int rc = archdep_spawn_limited(d->program, argv.data(), d->to_stdout ? &out : nullptr, nullptr,
                                         expanded_limit, &too_big);
    // A tool that writes its own output file is held by the same limit.
    struct stat st;
    if (!d->to_stdout && out != nullptr && stat(out, &st) == 0 && st.st_size >= expanded_limit) {
        too_big = 1;
    }
    if (rc != 0 || too_big) {
        remove_temp(&out);
        if (d->log_label != nullptr) {
            log_message(LOG_DEFAULT, "%s: failed", d->log_label);
        }
        if (too_big) {
            log_too_big(abs);
        }
        return too_big || archdep_signal_pending() ? ZFILE_TYPE_ERROR : 0;
    }
    if (d->log_label != nullptr) {
        log_message(LOG_DEFAULT, "%s: OK", d->log_label);
    }
    *tmp_name = out;
    return 1;
}

bool any_name(const char *, const char *)
{
    return true;
}

bool gzip_name(const char *given, const char *)
{
    return archdep_is_gzip_name(given);
}

bool bzip2_name(const char *given, const char *)
{
    return strlen(given) > 4 && has_suffix(given, ".bz2");
}

bool zipcode_set(const char *, const char *abs)
{
    const char *base = base_name(abs);
    return strlen(base) > 2 && base[1] == '!' && zipcode_check_file(abs);
}

bool lynx_file(const char *, const char *abs)
{
    return archive_is_lynx_file(abs);
}

bool tzx_name(const char *given, const char *)
{
    return strlen(given) > 3 && has_suffix(given, ".tzx");
}

// Spawned tools get the absolute name: it never begins with "-".
constexpr decoder_t decoders[] = {
    {ZFILE_TYPE_ARCHIVE, any_name, decode_archive, nullptr, {}, false, false, nullptr, nullptr},
    {ZFILE_TYPE_GZIP, gzip_name, decode_gzip, nullptr, {}, false, false, nullptr, nullptr},
    {ZFILE_TYPE_BZIP, bzip2_name, decode_with_tool, "bzip2", {"-cd", ARG_SOURCE}, true, false,
     "try_uncompress_with_bzip", "bzip"},
    {ZFILE_TYPE_ZIPCODE, zipcode_set, decode_with_tool, ZFILE_DISK_TOOL, {"-zcreate", ARG_OUTPUT, ARG_SOURCE}, false,
     true, nullptr, nullptr},
    {ZFILE_TYPE_LYNX, lynx_file, decode_with_tool, ZFILE_DISK_TOOL,
     {"-format", "lynximage,00", "km4", ARG_OUTPUT, "-unlynx", ARG_SOURCE}, false, true, nullptr, nullptr},
    // A converted tape cannot be written back.
    {ZFILE_TYPE_TZX, tzx_name, decode_with_tool, ZFILE_TZX_TOOL, {ARG_SOURCE}, true, true, "try_uncompress_tzx",
     nullptr},
};

/* ------------------------------------------------------------------ */
/* Write-back                                                           */

// Compresses src into a new file dest (with the given permissions) at
// level 9. Every write and the close are checked; 0 or -1.
int compress_with_gzip(const char *src, const char *dest, mode_t perm)
{
    FILE *in = fopen(src, "rb");
    if (in == nullptr) {
        return -1;
    }
    int fd = open(dest, O_WRONLY | O_CREAT | O_TRUNC, perm);
    if (fd < 0) {
        fclose(in);
        return -1;
    }
    fchmod(fd, perm);
    gzFile gz = gzdopen(fd, "wb9");
    if (gz == nullptr) {
        close(fd);
        fclose(in);
        return -1;
    }
    static uint8_t buf[copy_block];
    bool ok = true;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        if (gzwrite(gz, buf, static_cast<unsigned int>(n)) != static_cast<int>(n)) {
            ok = false;
            break;
        }
    }
    if (ferror(in)) {
        ok = false;
    }
    fclose(in);
    if (gzclose(gz) != Z_OK) {
        ok = false;
    }
    if (ok) {
        log_message(LOG_DEFAULT, "compress with zlib: OK.");
    } else {
        log_error(zfile_log, "compress with zlib: failed.");
    }
    return ok ? 0 : -1;
}

int compress_with_bzip(const char *src, const char *dest)
{
    char *argv[] = {const_cast<char *>("bzip2"), const_cast<char *>("-c"), const_cast<char *>(src), nullptr};
    char *out = lib_strdup(dest);
    log_message(LOG_DEFAULT, "compress_with_bzip: spawning bzip -c %s", src);
    int rc = archdep_spawn("bzip2", argv, &out, nullptr);
    lib_free(out);
    if (rc != 0) {
        log_message(LOG_DEFAULT, "compress_with_bzip: failed.");
        return -1;
    }
    log_message(LOG_DEFAULT, "compress_with_bzip: OK.");
    return 0;
}

// Rebuilds the compressed source from the decoded file. The source is kept
// as name~ until the new file is complete; on failure it is put back.
int compress_back(zfile_entry_t *e)
{
    static const char *const refusals[] = {
        nullptr,
        nullptr,
        nullptr,
        "compress: trying to compress archive-file.",
        "compress: trying to compress zipcode-file.",
        "compress: trying to compress lynx-file.",
        "compress: trying to compress tzx-file.",
    };
    if (e->type != ZFILE_TYPE_GZIP && e->type != ZFILE_TYPE_BZIP) {
        bool known = e->type > 0 && e->type <= ZFILE_TYPE_TZX;
        log_error(zfile_log, "%s", known ? refusals[e->type] : "compress: unknown compression type");
        errno = EBADF;
        return -1;
    }
    if (access(e->source_name, W_OK) != 0) {
        log_error(zfile_log, "compress: no write permissions for `%s'", e->source_name);
        errno = EBADF;
        return -1;
    }
    struct stat st;
    mode_t perm = 0666;
    if (stat(e->source_name, &st) == 0) {
        perm = st.st_mode & 07777;
    }
    char *backup = nullptr;
    if (access(e->source_name, R_OK) == 0) {
        backup = archdep_backup_file_name(e->source_name);
        log_message(LOG_DEFAULT, "compress: making backup %s... ", backup);
        if (rename(e->source_name, backup) != 0) {
            log_message(LOG_DEFAULT, "failed.");
            log_error(zfile_log, "Could not make pre-compression backup.");
            lib_free(backup);
            return -1;
        }
        log_message(LOG_DEFAULT, "OK.");
    } else {
        log_warning(zfile_log, "compress: no read permissions for `%s'", e->source_name);
    }

    int rc = e->type == ZFILE_TYPE_GZIP ? compress_with_gzip(e->tmp_name, e->source_name, perm)
                                        : compress_with_bzip(e->tmp_name, e->source_name);
    if (rc < 0) {
        if (backup != nullptr) {
            unlink(e->source_name);
            if (rename(backup, e->source_name) != 0) {
                log_error(zfile_log, "Could not restore backup file after failed compression.");
            }
        }
        lib_free(backup);
        return -1;
    }
    if (e->type == ZFILE_TYPE_BZIP) {
        chmod(e->source_name, perm);
    }
    if (backup != nullptr && unlink(backup) != 0) {
        log_warning(zfile_log, "Warning: could not remove backup file.");
    }
    lib_free(backup);
    return 0;
}

// ---- the decode a scope keeps ----

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void cache_drop()
{
    remove_temp(&cache.decoded);
    cache.valid = false;
    cache.source.clear();
}

// Types whose decode is never written back: opened for writing they give
// no file.
bool read_only_type(int type)
{
    return type == ZFILE_TYPE_ARCHIVE || type == ZFILE_TYPE_ZIPCODE || type == ZFILE_TYPE_LYNX ||
           type == ZFILE_TYPE_TZX;
}

// A new temporary file with the contents of src: a second name for it
// where the caller only reads, else a copy. NULL when it cannot be made.
char *duplicate(const char *src, bool may_share)
{
    char *dest = archdep_temp_file_name();
    if (dest == nullptr) {
        return nullptr;
    }
    if (may_share) {
        unlink(dest);
        if (link(src, dest) == 0) {
            return dest;
        }
    }
    FILE *in = fopen(src, "rb");
    FILE *out = fopen(dest, "wb");
    bool ok = in != nullptr && out != nullptr;
    static uint8_t buf[copy_block];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) {
        ok = fwrite(buf, 1, n, out) == n;
    }
    ok = ok && !ferror(in);
    if (in != nullptr) {
        fclose(in);
    }
    if (out != nullptr) {
        ok = fclose(out) == 0 && ok;
    }
    if (!ok) {
        remove_temp(&dest);
    }
    return dest;
}

// Keeps the result of a decode of abs (its state st) for the open scope.
void cache_keep(const char *abs, const struct stat &st, int type, const char *tmp_name, int write_mode)
{
    cache_drop();
    if (tmp_name != nullptr) {
        // A stream opened for writing changes its file: the cache keeps a copy.
        cache.decoded = duplicate(tmp_name, !write_mode);
        if (cache.decoded == nullptr) {
            return;
        }
    }
    cache.valid = true;
    cache.source = abs;
    cache.st = st;
    cache.type = type;
}

// The kept result for abs in state st: 1 with *type and *tmp_name set, 0
// when there is none to give.
int cache_take(const char *abs, const struct stat &st, int write_mode, int *type, char **tmp_name)
{
    if (cache.scopes == 0 || !cache.valid || cache.source != abs || !same_file(cache.st, st)) {
        return 0;
    }
    if (cache.type == ZFILE_TYPE_ERROR || cache.type == ZFILE_TYPE_PLAIN
        || (write_mode && read_only_type(cache.type))) {
        *type = cache.type;
        return 1;
    }
    if (cache.decoded == nullptr) {
        return 0;
    }
    *tmp_name = duplicate(cache.decoded, !write_mode);
    if (*tmp_name == nullptr) {
        return 0;
    }
    *type = cache.type;
    return 1;
}

void zfile_init(void)
{
    if (!zfile_initialized) {
        zfile_log = log_open("ZFile");
        zfile_list = nullptr;
        zfile_initialized = true;
    }
}

} // namespace

long long zfile_expanded_limit(void)
{
    return expanded_limit;
}

void zfile_set_expanded_limit(long long bytes)
{
    expanded_limit = bytes > 0 ? bytes : ZFILE_EXPANDED_MAX;
}

void zfile_decode_scope_open(void)
{
    cache.scopes++;
}

void zfile_decode_scope_close(void)
{
    if (cache.scopes > 0 && --cache.scopes == 0) {
        cache_drop();
    }
}

int zfile_decode_count(void)
{
    return decodes_run;
}

int zfile_try_uncompress(const char *name, char **tmp_name, int write_mode)
{
    *tmp_name = nullptr;
    // The program is about to stop: nothing new is decoded.
    if (archdep_signal_pending()) {
        return ZFILE_TYPE_ERROR;
    }
    char *abs = absolute_name(name);
    struct stat st;
    const bool known = stat(abs, &st) == 0;
    int type = ZFILE_TYPE_PLAIN;
    if (known && cache_take(abs, st, write_mode, &type, tmp_name)) {
        lib_free(abs);
        return type;
    }
    decodes_run++;
    for (const decoder_t &d : decoders) {
        if (!d.recognise(name, abs)) {
            continue;
        }
        const int rc = d.decode(&d, abs, tmp_name, write_mode);
        if (rc != 0) {
            type = rc < 0 ? ZFILE_TYPE_ERROR : d.type;
            break;
        }
    }
    // An interrupted decode says nothing about the file.
    if (cache.scopes > 0 && known && !archdep_signal_pending()) {
        cache_keep(abs, st, type, *tmp_name, write_mode);
    }
    lib_free(abs);
    return type;
}

FILE *zfile_fopen(const char *name, const char *mode)
{
    zfile_init();
    if (name == nullptr || *name == '\0' || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int write_mode = strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr;
    if (write_mode && access(name, W_OK) != 0) {
        return nullptr;
    }
    // Only a regular file is looked into: a FIFO or a device would block
    // the probes below or never end (the refusal names the file).
    FILE *probe = ioutil_open_user_file(name, "rb");
    if (probe == nullptr) {
        return nullptr;
    }
    fclose(probe);
    char *tmp_name = nullptr;
    int type = zfile_try_uncompress(name, &tmp_name, write_mode);
    if (type == ZFILE_TYPE_ERROR) {
        errno = EIO;
        return nullptr;
    }
    if (type == ZFILE_TYPE_PLAIN) {
        FILE *stream = mode[0] == 'r' ? ioutil_open_user_file(name, mode) : fopen(name, mode);
        if (stream != nullptr) {
            entry_add(nullptr, name, write_mode, stream, type);
        }
        return stream;
    }
    if (tmp_name == nullptr) {
        errno = EACCES;
        return nullptr;
    }
    FILE *stream = fopen(tmp_name, mode);
    if (stream == nullptr) {
        int err = errno;
        remove_temp(&tmp_name);
        errno = err;
        return nullptr;
    }
    entry_add(tmp_name, name, write_mode, stream, type);
    return stream;
}

int zfile_fclose(FILE *stream)
{
    if (!zfile_initialized) {
        errno = EBADF;
        return -1;
    }
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    zfile_entry_t *e = entry_find(stream);
    if (e == nullptr) {
        return fclose(stream);
    }
    log_message(LOG_DEFAULT, "handle_close: closing `%s' (`%s'), write_mode = %d",
                e->tmp_name != nullptr ? e->tmp_name : "(null)", e->source_name, e->write_mode);

    if (e->tmp_name != nullptr && e->write_mode) {
        // The decoded file must be complete before it replaces the source;
        // if it cannot be, the source is left alone.
        if (fflush(stream) != 0) {
            int err = errno;
            log_error(zfile_log, "Cannot write `%s': %s", e->tmp_name, strerror(err));
            fclose(stream);
            remove_temp(&e->tmp_name);
            entry_free(e);
            errno = err;
            return -1;
        }
        if (compress_back(e) < 0) {
            // The stream stays open and listed, so it is closed exactly
            // once: by a later zfile_fclose that retries, or at shutdown.
            int err = errno;
            log_error(zfile_log, "The changes to `%s' were not written back; they stay in `%s'.",
                      e->source_name, e->tmp_name);
            e->writeback_failed = 1;
            errno = err;
            return -1;
        }
    }
    int closed = fclose(stream);
    int err = errno;
    if (e->tmp_name != nullptr && unlink(e->tmp_name) != 0) {
        log_error(zfile_log, "Cannot unlink `%s': %s", e->tmp_name, strerror(errno));
    }
    if (e->action == ZFILE_REQUEST || e->action == ZFILE_DELETE) {
        if (unlink(e->source_name) != 0) {
            log_error(zfile_log, "Cannot unlink `%s': %s", e->source_name, strerror(errno));
        }
    }
    entry_free(e);
    if (closed != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int zfile_set_close_action(const char *name, int action, const char *request_str)
{
    if (name == nullptr) {
        return -1;
    }
    char *abs = absolute_name(name);
    for (zfile_entry_t *e = zfile_list; e != nullptr; e = e->next) {
        if (strcmp(e->source_name, abs) == 0) {
            lib_free(abs);
            e->action = action;
            util_string_set(&e->request_string, request_str);
            return 0;
        }
    }
    lib_free(abs);
    return -1;
}

void zfile_shutdown(void)
{
    cache_drop();
    while (zfile_list != nullptr) {
        // After a failed write-back the stream is still ours to close.
        if (zfile_list->writeback_failed) {
            fclose(zfile_list->stream);
        }
        entry_free(zfile_list);
    }
}
