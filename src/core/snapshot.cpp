/*
 * snapshot.cpp - the snapshot file container.
 *
 * Writing goes to a temporary file beside the target; snapshot_close puts
 * it in place only when every write and the close succeeded, so a failed
 * save never costs the user an earlier snapshot of that name. Reading goes
 * through zfile (compressed snapshots open transparently) and checks every
 * stored module size against the file before it moves by it.
 *
 * File level first, then modules, then the plain stream helpers.
 */
#include "core/snapshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "core/zfile.h"

namespace {
// Called after each snapshot opened for reading; set by the layer above.
void (*opened_for_reading_hook)(void);
} // namespace

// There is one slot: a later call replaces the earlier hook, and null switches it off.
// snapshot_open runs it just before returning a good handle; a scratch snapshot turned to reading
// by snapshot_scratch_rewind does not run it.
void snapshot_set_open_hook(void (*hook)(void))
{
    opened_for_reading_hook = hook;
}

// One open snapshot, either writing or reading. A file snapshot keeps its mode for life; a scratch
// one starts in write mode and snapshot_scratch_rewind may switch it to reading once. Both close
// functions free the handle, whatever they return.
struct snapshot_s {
    FILE *file;
    // Just past the file header. Every module search starts here, and in a newly made writer the
    // stream stands here.
    long first_module_offset;
    int write_mode;
    long file_length;  // reading: no module may reach past it
    char *final_name;  // writing: where the file goes at a good close
    char *tmp_name;    // writing: the file being written
    int error;         // writing: a write failed, close must discard
    int scratch;       // held in memory (snapshot_create_scratch), never a file
};

// A view of one module on the snapshot's own stream. It has no position of its own, so modules are
// handled one after the other: opening, creating or closing another one moves the shared position.
// It must be closed before its snapshot is.
struct snapshot_module_s {
    snapshot_t *snapshot;
    FILE *file;
    int write_mode;
    uint32_t size;     // writing: bytes so far with header; reading: stored size
    long offset;       // position of the module header
    long size_offset;  // position of the header's size field
};

namespace {

// snapshot_open compares all of these bytes, so changing one makes existing snapshot files
// unreadable.
const uint8_t snapshot_magic[SNAPSHOT_MAGIC_LEN] = {
    'T', 'E', 'L', 'K', ' ', 'S', 'n', 'a', 'p', 's', 'h', 'o', 't', ' ', 'F', 'i', 'l', 'e', 0x1a,
};

void snapshot_free(snapshot_t *s)
{
    lib_free(s->final_name);
    lib_free(s->tmp_name);
    lib_free(s);
}

// A name field matches when it starts with the name and ends right after it
// (or the name fills the field).
bool name_field_matches(const uint8_t *field, size_t field_len, const char *name)
{
    // The length test comes first so that memcmp never reads past the field. With an 8-byte field,
    // "CPU" needs a zero at index 3, so a stored "CPU2" does not match; an 8-letter name matches
    // without a terminator.
    size_t n = strlen(name);
    if (n > field_len || memcmp(field, name, n) != 0) {
        return false;
    }
    return n == field_len || field[n] == 0;
}

// Write-mode close: commit by rename only after a clean flush and close.
int snapshot_commit(snapshot_t *s, bool keep)
{
    // The temporary file is kept only if the caller wants it and no write error was recorded. The
    // name is cleared afterwards because it no longer belongs to the handle, and snapshot_free
    // would otherwise free it.
    const int rc = util_commit_temp_beside(s->file, s->tmp_name, s->final_name, keep && !s->error);
    s->tmp_name = nullptr;
    snapshot_free(s);
    return rc;
}

// Reads stay inside the module: n more bytes from the current position
// must not pass its end.
bool module_has_room(snapshot_module_t *m, uint64_t n)
{
    // The used count includes the header, as the stored size does. With the header at 100 and a
    // size of 50, a position of 140 leaves 10 bytes: n = 10 passes and n = 11 fails. Subtracting
    // from the size, after checking used against it, keeps the comparison from wrapping.
    long pos = ftell(m->file);
    if (pos < m->offset) {
        return false;
    }
    uint64_t used = static_cast<uint64_t>(pos - m->offset);
    return used <= m->size && n <= m->size - used;
}

// Writes may not grow a module past what its 32-bit size field holds.
int module_written(snapshot_module_t *m, int result, uint64_t n)
{
    // Every module write passes through here after its bytes went out. A failure leaves the size
    // as it was and marks the whole snapshot, so callers that ignore a return value still cannot
    // get a damaged file committed at close.
    if (result < 0 || n > UINT32_MAX - m->size) {
        m->snapshot->error = 1;
        return -1;
    }
    m->size = static_cast<uint32_t>(m->size + n);
    return 0;
}

int read_bytes(FILE *f, uint8_t *data, size_t n)
{
    return fread(data, 1, n, f) == n ? 0 : -1;
}

// The bytes of a scratch snapshot: a stream over a buffer that grows as it
// is written, so keeping the machine's state needs no file system.
struct scratch_buffer_t {
    uint8_t *data;
    // May lie below pos after a seek past the end; the next write fills the gap.
    size_t size;      // bytes written so far (the stream's length)
    size_t capacity;
    size_t pos;
};

ssize_t scratch_read(void *cookie, char *out, size_t n)
{
    auto *b = static_cast<scratch_buffer_t *>(cookie);
    // A position at or past the end gives 0 bytes, which stdio takes as end of file.
    const size_t left = b->pos < b->size ? b->size - b->pos : 0;
    const size_t got = n < left ? n : left;
    memcpy(out, b->data + b->pos, got);
    b->pos += got;
    return static_cast<ssize_t>(got);
}

ssize_t scratch_write(void *cookie, const char *in, size_t n)
{
    auto *b = static_cast<scratch_buffer_t *>(cookie);
    // Keeps pos + n within half of the size_t range, so neither the sum nor the doubling below can
    // overflow.
    if (n > SIZE_MAX / 2 - b->pos) {
        return -1;
    }
    if (b->pos + n > b->capacity) {
        // Capacity starts at 65536 and doubles until the write fits: a first write of 70000 bytes
        // gets 131072. Doubling keeps the number of reallocations small while a large state is
        // written piece by piece.
        size_t capacity = b->capacity < 65536 ? 65536 : b->capacity;
        while (capacity < b->pos + n) {
            capacity *= 2;
        }
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; the buffer then stays intact for scratch_close to free.
        auto *grown = static_cast<uint8_t *>(realloc(b->data, capacity));
        if (grown == nullptr) {
            return -1;
        }
        b->data = grown;
        b->capacity = capacity;
    }
    // A seek may have moved past the end. The bytes between are zeroed, as a real file would read
    // them, since realloc leaves them undefined.
    if (b->pos > b->size) {
        memset(b->data + b->size, 0, b->pos - b->size);
    }
    memcpy(b->data + b->pos, in, n);
    b->pos += n;
    // Overwriting earlier bytes, as when a module's size field is filled in, must not shorten the
    // stream, so the size only grows.
    if (b->pos > b->size) {
        b->size = b->pos;
    }
    return static_cast<ssize_t>(n);
}

int scratch_seek(void *cookie, off64_t *offset, int whence)
{
    auto *b = static_cast<scratch_buffer_t *>(cookie);
    // The base is the start, the current position or the end. With 100 bytes written, SEEK_END and
    // -10 give position 90, while -101 would fall before the start and is refused.
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(b->pos)
                                                               : static_cast<off64_t>(b->size);
    // Positions stop at INT32_MAX. Both comparisons are arranged so that base + *offset is not
    // computed before it is known to be in range.
    if (*offset < -base || *offset > INT32_MAX - base) {
        return -1;
    }
    // The new position is also handed back through offset, as fopencookie requires; stdio relies
    // on it for ftell.
    b->pos = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(b->pos);
    return 0;
}

int scratch_close(void *cookie)
{
    // Runs from fclose, so closing the stream releases the buffer and its record, and nobody else
    // may free them.
    auto *b = static_cast<scratch_buffer_t *>(cookie);
    free(b->data);
    free(b);
    return 0;
}

FILE *scratch_open(void)
{
    // calloc gives the empty state: no data, zero size, zero capacity, position 0. The first write
    // allocates.
    auto *b = static_cast<scratch_buffer_t *>(calloc(1, sizeof(scratch_buffer_t)));
    if (b == nullptr) {
        return nullptr;
    }
    const cookie_io_functions_t io = {scratch_read, scratch_write, scratch_seek, scratch_close};
    FILE *f = fopencookie(b, "w+", io);
    if (f == nullptr) {
        // Without a stream no close callback will ever run, so the record is freed here.
        free(b);
    }
    return f;
}

// A handle for writing to f, whose file header is written.
snapshot_t *new_writer(FILE *f)
{
    auto *s = static_cast<snapshot_t *>(lib_malloc(sizeof(snapshot_t)));
    s->file = f;
    // Must equal what write_header puts out: the magic, two version bytes and the padded machine
    // name. Changing the header means changing this sum and the reads in snapshot_open.
    s->first_module_offset = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
    s->write_mode = 1;
    return s;
}

int write_header(FILE *f, uint8_t major, uint8_t minor, const char *machine_name)
{
    // The order magic, major, minor, machine name is the order snapshot_open reads. The chain
    // stops at the first failed write.
    return fwrite(snapshot_magic, 1, SNAPSHOT_MAGIC_LEN, f) != SNAPSHOT_MAGIC_LEN || snapshot_write_byte(f, major) < 0
                   || snapshot_write_byte(f, minor) < 0
                   || snapshot_write_padded_string(f, machine_name, 0, SNAPSHOT_MACHINE_NAME_LEN) < 0
               ? -1
               : 0;
}

} // namespace

/* ------------------------------------------------------------------ */
/* File level                                                           */

snapshot_t *snapshot_create(const char *filename, uint8_t major, uint8_t minor, const char *machine_name)
{
    if (filename == nullptr || *filename == '\0' || machine_name == nullptr) {
        return nullptr;
    }
    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(filename, &tmp_name);
    if (f == nullptr) {
        return nullptr;
    }
    if (write_header(f, major, minor, machine_name) < 0) {
        // No handle exists yet, so the stream, the temporary file and its name are undone by hand.
        // The target file has not been touched.
        fclose(f);
        unlink(tmp_name);
        lib_free(tmp_name);
        return nullptr;
    }
    snapshot_t *s = new_writer(f);
    s->final_name = lib_strdup(filename);
    // The handle takes over the name; snapshot_commit gives it up at close.
    s->tmp_name = tmp_name;
    return s;
}

snapshot_t *snapshot_create_scratch(uint8_t major, uint8_t minor, const char *machine_name)
{
    if (machine_name == nullptr) {
        return nullptr;
    }
    FILE *f = scratch_open();
    if (f == nullptr) {
        return nullptr;
    }
    if (write_header(f, major, minor, machine_name) < 0) {
        // fclose also frees the memory buffer through scratch_close.
        fclose(f);
        return nullptr;
    }
    snapshot_t *s = new_writer(f);
    s->scratch = 1;
    return s;
}

int snapshot_scratch_rewind(snapshot_t *s)
{
    // Only a scratch snapshot still in write mode and without errors can be turned round, so a
    // second call returns -1. The flush moves stdio's pending bytes into the buffer before its
    // length is taken. Modules must be closed first, or their size fields still hold 0.
    if (s == nullptr || !s->scratch || !s->write_mode || s->error || fflush(s->file) != 0) {
        return -1;
    }
    const long length = util_file_length(s->file);
    // The seek also satisfies the C rule that a stream needs repositioning between writing and
    // reading.
    if (length < s->first_module_offset || fseek(s->file, s->first_module_offset, SEEK_SET) != 0) {
        return -1;
    }
    // From here snapshot_module_open accepts the handle and snapshot_module_create refuses it.
    s->file_length = length;
    s->write_mode = 0;
    return 0;
}

snapshot_t *snapshot_open(const char *filename, uint8_t *major, uint8_t *minor, const char *machine_name)
{
    if (filename == nullptr || machine_name == nullptr) {
        return nullptr;
    }
    FILE *f = zfile_fopen(filename, "rb");
    if (f == nullptr) {
        return nullptr;
    }
    uint8_t magic[SNAPSHOT_MAGIC_LEN];
    uint8_t vmajor;
    uint8_t vminor;
    if (read_bytes(f, magic, sizeof magic) < 0 || memcmp(magic, snapshot_magic, sizeof magic) != 0 ||
        snapshot_read_byte(f, &vmajor) < 0 || snapshot_read_byte(f, &vminor) < 0) {
        zfile_fclose(f);
        return nullptr;
    }
    // The version is reported before the machine name is checked, so a caller gets it even when
    // the open then fails for the wrong machine. A file with bad magic leaves both outputs
    // untouched.
    if (major != nullptr) {
        *major = vmajor;
    }
    if (minor != nullptr) {
        *minor = vminor;
    }
    uint8_t machine[SNAPSHOT_MACHINE_NAME_LEN];
    if (read_bytes(f, machine, sizeof machine) < 0 ||
        !name_field_matches(machine, sizeof machine, machine_name)) {
        log_error(LOG_DEFAULT, "SNAPSHOT: Wrong machine type.");
        zfile_fclose(f);
        return nullptr;
    }
    long first = ftell(f);
    long length = util_file_length(f);
    // Guarantees file_length >= first_module_offset, on which the subtraction in
    // snapshot_module_open depends.
    if (first < 0 || length < first) {
        zfile_fclose(f);
        return nullptr;
    }
    auto *s = static_cast<snapshot_t *>(lib_malloc(sizeof(snapshot_t)));
    s->file = f;
    s->first_module_offset = first;
    s->file_length = length;
    s->write_mode = 0;
    // The handle is complete and the header accepted by now, so failed opens never trigger the
    // hook.
    if (opened_for_reading_hook != nullptr) {
        opened_for_reading_hook();
    }
    return s;
}

int snapshot_close(snapshot_t *s)
{
    if (s == nullptr) {
        return -1;
    }
    // Tested before write_mode because a scratch snapshot has no temporary file to commit, even
    // while it is being written. A recorded write error still makes the close return -1.
    if (s->scratch) {
        const int rc = fclose(s->file) == 0 && !(s->write_mode && s->error) ? 0 : -1;
        snapshot_free(s);
        return rc;
    }
    if (s->write_mode) {
        return snapshot_commit(s, true);
    }
    // The stream came from zfile_fopen and so is closed by its counterpart, not by plain fclose.
    int result = zfile_fclose(s->file) == 0 ? 0 : -1;
    snapshot_free(s);
    return result;
}

int snapshot_close_abort(snapshot_t *s)
{
    if (s == nullptr) {
        return -1;
    }
    // For a file being written, the temporary file is dropped and 0 returned, since discarding was
    // the aim. Readers and scratch snapshots have nothing to discard and close normally.
    if (s->write_mode && !s->scratch) {
        snapshot_commit(s, false);
        return 0;
    }
    return snapshot_close(s);
}

void snapshot_set_error(snapshot_t *s)
{
    // Lets a component veto the save for reasons other than a failed write; snapshot_close then
    // discards the file. Ignored when reading.
    if (s != nullptr && s->write_mode) {
        s->error = 1;
    }
}

int snapshot_has_error(const snapshot_t *s)
{
    // A null handle counts as failed, so a caller can test the result of a failed create without a
    // separate check.
    return s == nullptr || s->error;
}

/* ------------------------------------------------------------------ */
/* Modules                                                              */

snapshot_module_t *snapshot_module_create(snapshot_t *s, const char *name, uint8_t major, uint8_t minor)
{
    if (s == nullptr || !s->write_mode || name == nullptr) {
        return nullptr;
    }
    FILE *f = s->file;
    // The header goes wherever the stream stands, so the previous module must be closed first: its
    // close leaves the position at its end. The size is written as 0 here and filled in by
    // snapshot_module_close.
    long offset = ftell(f);
    if (offset < 0 ||
        snapshot_write_padded_string(f, name, 0, SNAPSHOT_MODULE_NAME_LEN) < 0 ||
        snapshot_write_byte(f, major) < 0 || snapshot_write_byte(f, minor) < 0 ||
        snapshot_write_dword(f, 0) < 0) {
        // A partly written header would break the walk over the modules, so the whole snapshot is
        // marked as failed.
        s->error = 1;
        return nullptr;
    }
    auto *m = static_cast<snapshot_module_t *>(lib_malloc(sizeof(snapshot_module_t)));
    m->snapshot = s;
    m->file = f;
    m->write_mode = 1;
    m->offset = offset;
    // The size counts the header from the start, so an empty module is exactly one header long and
    // the reader can step from header to header by adding sizes.
    m->size = SNAPSHOT_MODULE_HEADER_SIZE;
    // The size is the last four bytes of the header.
    m->size_offset = offset + SNAPSHOT_MODULE_HEADER_SIZE - 4;
    return m;
}

snapshot_module_t *snapshot_module_open(snapshot_t *s, const char *name, uint8_t *major, uint8_t *minor)
{
    if (s == nullptr || s->write_mode || name == nullptr) {
        return nullptr;
    }
    FILE *f = s->file;
    // Each search begins at the first module, so modules can be opened in any order. If a name
    // occurs twice, the first one is found.
    if (fseek(f, s->first_module_offset, SEEK_SET) != 0) {
        return nullptr;
    }
    long offset = s->first_module_offset;
    // Each step moves on by at least one header, so the walk always ends.
    for (;;) {
        uint8_t field[SNAPSHOT_MODULE_NAME_LEN];
        uint8_t vmajor;
        uint8_t vminor;
        uint32_t size;
        // Running out of file here is the usual end of a search for an absent module.
        if (read_bytes(f, field, sizeof field) < 0 || snapshot_read_byte(f, &vmajor) < 0 ||
            snapshot_read_byte(f, &vminor) < 0 || snapshot_read_dword(f, &size) < 0) {
            break;
        }
        // The stored size is checked before use. With a file length of 1000 and a module at 900, a
        // size of 101 ends the search and 100 is accepted. It also keeps offset <= file_length, so
        // the difference never turns negative.
        if (size < SNAPSHOT_MODULE_HEADER_SIZE ||
            static_cast<uint64_t>(size) > static_cast<uint64_t>(s->file_length - offset)) {
            break;
        }
        if (name_field_matches(field, sizeof field, name)) {
            if (major != nullptr) {
                *major = vmajor;
            }
            if (minor != nullptr) {
                *minor = vminor;
            }
            auto *m = static_cast<snapshot_module_t *>(lib_malloc(sizeof(snapshot_module_t)));
            m->snapshot = s;
            m->file = f;
            m->write_mode = 0;
            m->offset = offset;
            m->size = size;
            m->size_offset = offset + SNAPSHOT_MODULE_HEADER_SIZE - 4;
            // The stream now stands just behind the header, at the first data byte.
            return m;
        }
        offset += static_cast<long>(size);
        if (fseek(f, offset, SEEK_SET) != 0) {
            break;
        }
    }
    // Leaves the stream at a known place after a failed search.
    fseek(f, s->first_module_offset, SEEK_SET);
    return nullptr;
}

namespace {

bool version_readable(snapshot_version_t stored, snapshot_version_t ours, snapshot_version_rule_t rule)
{
    switch (rule) {
        case SNAPSHOT_VERSION_ANY:
            return true;
        case SNAPSHOT_VERSION_SAME_MAJOR:
            return stored.major == ours.major;
        case SNAPSHOT_VERSION_EXACT:
            return stored.major == ours.major && stored.minor == ours.minor;
        case SNAPSHOT_VERSION_NOT_ABOVE:
            return stored.major <= ours.major && stored.minor <= ours.minor;
    }
    // Reached only for a rule value outside the enumeration, which is refused.
    return false;
}

} // namespace

int snapshot_module_open_checked(snapshot_t *s, const char *name, snapshot_version_t ours,
                                 snapshot_version_rule_t rule, log_t log, snapshot_module_t **m,
                                 snapshot_version_t *found)
{
    // Filled by the open call. The caller's found is written only on success, while *m is null for
    // both a missing and a refused module.
    snapshot_version_t stored{};
    *m = snapshot_module_open(s, name, &stored.major, &stored.minor);
    if (*m == nullptr) {
        return SNAPSHOT_MODULE_MISSING;
    }
    if (!version_readable(stored, ours, rule)) {
        log_error(log, "Snapshot module version (%d.%d) newer than %d.%d.", stored.major, stored.minor, ours.major,
                  ours.minor);
        // The refused module is closed here, so the caller has nothing to release.
        snapshot_module_close(*m);
        *m = nullptr;
        return SNAPSHOT_MODULE_REFUSED;
    }
    if (found != nullptr) {
        *found = stored;
    }
    return SNAPSHOT_MODULE_OPENED;
}

int snapshot_module_close(snapshot_module_t *m)
{
    if (m == nullptr) {
        return -1;
    }
    int result = 0;
    if (m->write_mode) {
        // Goes back to replace the 0 written at creation with the real size, header included.
        if (fseek(m->file, m->size_offset, SEEK_SET) != 0 || snapshot_write_dword(m->file, m->size) < 0) {
            result = -1;
        }
    }
    // In both modes the stream ends up behind the module: a writer can append the next one, and a
    // reader skips whatever it left unread. With the header at 500 and a size of 40 that is
    // position 540.
    if (result == 0 && fseek(m->file, m->offset + static_cast<long>(m->size), SEEK_SET) != 0) {
        result = -1;
    }
    if (result < 0 && m->write_mode) {
        m->snapshot->error = 1;
    }
    // The module is freed on failure too, so it must not be used or closed again after any result.
    lib_free(m);
    return result;
}

int snapshot_module_write_byte(snapshot_module_t *m, uint8_t b)
{
    return module_written(m, snapshot_write_byte(m->file, b), 1);
}

int snapshot_module_write_word(snapshot_module_t *m, uint16_t w)
{
    return module_written(m, snapshot_write_word(m->file, w), 2);
}

int snapshot_module_write_dword(snapshot_module_t *m, uint32_t dw)
{
    return module_written(m, snapshot_write_dword(m->file, dw), 4);
}

int snapshot_module_write_byte_array(snapshot_module_t *m, const uint8_t *data, unsigned int n)
{
    // An empty array succeeds without touching data.
    int r = (n == 0 || fwrite(data, 1, n, m->file) == n) ? 0 : -1;
    return module_written(m, r, n);
}

int snapshot_module_write_word_array(snapshot_module_t *m, const uint16_t *data, unsigned int n)
{
    int r = 0;
    // Elements go out one at a time so each gets the file's byte order. The loop stops at the
    // first failure; bytes already written do not matter then, as module_written marks the
    // snapshot for discarding.
    for (unsigned int i = 0; i < n && r == 0; i++) {
        r = snapshot_write_word(m->file, data[i]);
    }
    // The count is 64-bit: 2 * n in unsigned int would wrap to 0 for n = 0x80000000 and slip past
    // the size limit.
    return module_written(m, r, 2ull * n);
}

int snapshot_module_write_dword_array(snapshot_module_t *m, const uint32_t *data, unsigned int n)
{
    int r = 0;
    for (unsigned int i = 0; i < n && r == 0; i++) {
        r = snapshot_write_dword(m->file, data[i]);
    }
    return module_written(m, r, 4ull * n);
}

int snapshot_module_read_byte(snapshot_module_t *m, uint8_t *b)
{
    // The test comes before the read, so a module that is too short fails without moving the
    // stream or taking bytes from the next module.
    if (!module_has_room(m, 1)) {
        return -1;
    }
    return snapshot_read_byte(m->file, b);
}

int snapshot_module_read_word(snapshot_module_t *m, uint16_t *w)
{
    if (!module_has_room(m, 2)) {
        return -1;
    }
    return snapshot_read_word(m->file, w);
}

int snapshot_module_read_dword(snapshot_module_t *m, uint32_t *dw)
{
    if (!module_has_room(m, 4)) {
        return -1;
    }
    return snapshot_read_dword(m->file, dw);
}

// Counts data from the current position to the module's end, and gives 0 when the stream stands
// outside the module. Useful where the amount of data depends on the stored size.
uint32_t snapshot_module_bytes_left(snapshot_module_t *m)
{
    long pos = ftell(m->file);
    if (pos < m->offset) {
        return 0;
    }
    uint64_t used = static_cast<uint64_t>(pos - m->offset);
    return used <= m->size ? static_cast<uint32_t>(m->size - used) : 0;
}

int snapshot_module_read_byte_array(snapshot_module_t *m, uint8_t *data, unsigned int n)
{
    if (!module_has_room(m, n)) {
        return -1;
    }
    return snapshot_read_byte_array(m->file, data, n);
}

int snapshot_module_read_word_array(snapshot_module_t *m, uint16_t *data, unsigned int n)
{
    // The whole array must fit before any element is read. A read error later on can still leave
    // the first elements filled.
    if (!module_has_room(m, 2ull * n)) {
        return -1;
    }
    for (unsigned int i = 0; i < n; i++) {
        if (snapshot_read_word(m->file, &data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_read_dword_array(snapshot_module_t *m, uint32_t *data, unsigned int n)
{
    if (!module_has_room(m, 4ull * n)) {
        return -1;
    }
    for (unsigned int i = 0; i < n; i++) {
        if (snapshot_read_dword(m->file, &data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_read_byte_into_int(snapshot_module_t *m, int *value)
{
    // Read into an exact-width variable first, so *value keeps its old content on failure and gets
    // 0 to 255 on success.
    uint8_t b;
    if (snapshot_module_read_byte(m, &b) < 0) {
        return -1;
    }
    *value = b;
    return 0;
}

int snapshot_module_read_word_into_int(snapshot_module_t *m, int *value)
{
    uint16_t w;
    if (snapshot_module_read_word(m, &w) < 0) {
        return -1;
    }
    *value = w;
    return 0;
}

int snapshot_module_read_dword_into_int(snapshot_module_t *m, int *value)
{
    uint32_t dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    *value = static_cast<int>(dw);
    return 0;
}

int snapshot_module_read_dword_into_uint(snapshot_module_t *m, unsigned int *value)
{
    uint32_t dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    *value = dw;
    return 0;
}

int snapshot_module_read_dword_into_ulong(snapshot_module_t *m, unsigned long *value)
{
    uint32_t dw;
    if (snapshot_module_read_dword(m, &dw) < 0) {
        return -1;
    }
    *value = dw;
    return 0;
}

/* ------------------------------------------------------------------ */
/* Stream level                                                         */

int snapshot_write_byte(FILE *f, uint8_t b)
{
    // fputc returns the byte as 0 to 255, so writing 0xff is not mistaken for EOF. Success means
    // only that stdio took the byte; a full disk may not show until the flush at close.
    return fputc(b, f) == EOF ? -1 : 0;
}

int snapshot_write_word(FILE *f, uint16_t w)
{
    uint8_t b[2];
    // The bytes are laid out by the helper instead of being copied from w, so the host's byte
    // order does not reach the file.
    util_put_le16(b, w);
    return fwrite(b, 1, 2, f) == 2 ? 0 : -1;
}

int snapshot_write_dword(FILE *f, uint32_t dw)
{
    uint8_t b[4];
    util_put_le32(b, dw);
    return fwrite(b, 1, 4, f) == 4 ? 0 : -1;
}

int snapshot_write_padded_string(FILE *f, const char *s, uint8_t pad, int len)
{
    // Exactly len bytes are written whatever the text: "AB" with len 5 and pad 0 gives 'A', 'B',
    // 0, 0, 0. Longer text is cut with no terminator, and null gives padding only. Once the
    // terminator is seen, s is not read again.
    bool in_text = s != nullptr;
    for (int i = 0; i < len; i++) {
        uint8_t c = pad;
        if (in_text) {
            if (s[i] == '\0') {
                in_text = false;
            } else {
                c = static_cast<uint8_t>(s[i]);
            }
        }
        if (fputc(c, f) == EOF) {
            return -1;
        }
    }
    return 0;
}

int snapshot_read_byte(FILE *f, uint8_t *b)
{
    // The int keeps EOF apart from a data byte of 0xff; a narrower type would confuse them.
    int c = getc(f);
    if (c == EOF) {
        return -1;
    }
    *b = static_cast<uint8_t>(c);
    return 0;
}

int snapshot_read_word(FILE *f, uint16_t *w)
{
    uint8_t b[2];
    // A short read fails as a whole and leaves *w unchanged, though the stream has moved.
    if (read_bytes(f, b, 2) < 0) {
        return -1;
    }
    *w = util_get_le16(b);
    return 0;
}

int snapshot_read_dword(FILE *f, uint32_t *dw)
{
    uint8_t b[4];
    if (read_bytes(f, b, 4) < 0) {
        return -1;
    }
    *dw = util_get_le32(b);
    return 0;
}

int snapshot_read_byte_array(FILE *f, uint8_t *data, unsigned int n)
{
    // Nothing to read is a success, and data is not looked at.
    if (n == 0) {
        return 0;
    }
    return read_bytes(f, data, n);
}
