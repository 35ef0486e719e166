/*
 * util.cpp - string, byte-order and whole-file helpers.
 */
#include "core/util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"

// Two passes: the first records each piece with its length and sums them, the second copies into
// one exact allocation. The list ends at the first null pointer, so callers must end it with
// nullptr, and a null piece in the middle drops all that follow. The result comes from lib_malloc
// and belongs to the caller.
char *util_concat(const char *s1, ...)
{
    const char *pieces[128];
    size_t lens[128];
    int n = 0;
    size_t total = 0;
    va_list ap;
    va_start(ap, s1);
    for (const char *s = s1; s != nullptr && n < 128; s = va_arg(ap, const char *)) {
        pieces[n] = s;
        lens[n] = strlen(s);
        total += lens[n];
        n++;
    }
    va_end(ap);
    char *out = static_cast<char *>(lib_malloc(total + 1));
    char *p = out;
    for (int i = 0; i < n; i++) {
        memcpy(p, pieces[i], lens[i]);
        p += lens[i];
    }
    *p = '\0';
    return out;
}

void util_append_string(char **s, const char *tail)
{
    // A null *s counts as an empty string. The joined copy is built before the old string is
    // freed, so tail may point into *s.
    char *n = util_concat(*s ? *s : "", tail, nullptr);
    lib_free(*s);
    *s = n;
}

// Takes ownership of tail, which must come from the lib_ allocator and must not be part of *s.
void util_append_string_free(char **s, char *tail)
{
    util_append_string(s, tail);
    lib_free(tail);
}

// Callers must go on with the returned pointer, since growing may move the block and leave the old
// one invalid.
uint8_t *util_buffer_append(uint8_t *buffer, int *length, int *capacity, const uint8_t *data, int n)
{
    // Capacity grows to the next multiple of 4096 strictly above the need: length 4000 plus n 200
    // is 4200, giving 8192. A need of exactly 4096 also gives 8192.
    if (*capacity < *length + n) {
        *capacity = ((*length + n) / 4096) * 4096 + 4096;
        buffer = static_cast<uint8_t *>(lib_realloc(buffer, static_cast<size_t>(*capacity)));
    }
    memcpy(buffer + *length, data, static_cast<size_t>(n));
    *length += n;
    return buffer;
}

// Trims in place, so a caller's pointer to the start of an allocation stays valid for freeing.
// Only spaces count as blanks; tabs and line ends stay.
void util_trim_blanks(char *s)
{
    if (s == nullptr) {
        return;
    }
    char *start = s;
    while (*start == ' ') {
        start++;
    }
    size_t n = strlen(start);
    while (n > 0 && start[n - 1] == ' ') {
        n--;
    }
    // Source and destination overlap when leading spaces are dropped, hence memmove. The
    // terminator comes after the move because s[n] may lie inside the text still to be moved.
    memmove(s, start, n);
    s[n] = '\0';
}

// Replaces the owned string in *var with a copy of value, where null clears it. Returns -1 only
// when both strings exist and are equal, meaning nothing changed, and 0 otherwise, even when both
// are null.
int util_string_set(char **var, const char *value)
{
    if (*var == nullptr) {
        if (value != nullptr) {
            *var = lib_strdup(value);
        }
        return 0;
    }
    if (value == nullptr) {
        lib_free(*var);
        *var = nullptr;
        return 0;
    }
    if (strcmp(*var, value) == 0) {
        return -1;
    }
    size_t n = strlen(value) + 1;
    *var = static_cast<char *>(lib_realloc(*var, n));
    memcpy(*var, value, n);
    return 0;
}

int util_check_empty_string(const char *s)
{
    return (s != nullptr && *s != '\0') ? 0 : -1;
}

// Counts the matches first so the result can be allocated in one go. Matches don't overlap, and
// replacement text is never searched again because the scan moves only through the source. The
// caller frees the result.
char *util_replace_all(const char *text, const char *search, const char *replacement)
{
    size_t sl = strlen(search);
    size_t rl = strlen(replacement);
    // An empty search string matches everywhere without advancing, so the loops below would never
    // end.
    if (sl == 0) {
        return lib_strdup(text);
    }
    size_t count = 0;
    for (const char *p = strstr(text, search); p != nullptr; p = strstr(p + sl, search)) {
        count++;
    }
    size_t tl = strlen(text);
    // With text "aXbX", search "X" and replacement "yz" this is 4 + 4 - 2 + 1 = 7 bytes: "ayzbyz"
    // and its terminator. Adding before subtracting keeps the unsigned sum from dipping below
    // zero.
    char *out = static_cast<char *>(lib_malloc(tl + count * rl - count * sl + 1));
    char *o = out;
    const char *p = text;
    for (const char *q = strstr(p, search); q != nullptr; q = strstr(p, search)) {
        memcpy(o, p, static_cast<size_t>(q - p));
        o += q - p;
        memcpy(o, replacement, rl);
        o += rl;
        p = q + sl;
    }
    strcpy(o, p);
    return out;
}

// Either output may be null if the caller doesn't want it; the strings stored are the caller's to
// free. "dir/a.txt" gives "dir" and "a.txt", "a.txt" gives a null directory, and "dir/" gives an
// empty name.
void util_split_path(const char *path, char **dir, char **name)
{
    if (path == nullptr) {
        if (dir) *dir = nullptr;
        if (name) *name = nullptr;
        return;
    }
    const char *slash = strrchr(path, '/');
    if (dir) {
        if (slash == nullptr) {
            *dir = nullptr;
        } else {
            size_t n = static_cast<size_t>(slash - path);
            *dir = static_cast<char *>(lib_malloc(n + 1));
            memcpy(*dir, path, n);
            (*dir)[n] = '\0';
        }
    }
    if (name) {
        *name = lib_strdup(slash ? slash + 1 : path);
    }
}

static bool util_has_extension(const char *name, const char *ext)
{
    size_t nl = strlen(name);
    size_t el = strlen(ext);
    return nl > el + 1 && strcasecmp(name + nl - el, ext) == 0;
}

// May free *name and store a new string, so *name must be lib_ allocated and other pointers to it
// must not be kept.
void util_add_extension(char **name, const char *ext)
{
    if (ext == nullptr || *ext == '\0' || *name == nullptr) {
        return;
    }
    if (util_has_extension(*name, ext)) {
        return;
    }
    char *n = util_concat(*name, ".", ext, nullptr);
    lib_free(*name);
    *name = n;
}

char *util_add_extension_const(const char *name, const char *ext)
{
    char *n = lib_strdup(name);
    util_add_extension(&n, ext);
    return n;
}

void util_add_extension_fixed(char *buffer, const char *ext, unsigned int size)
{
    if (ext == nullptr || *ext == '\0' || buffer == nullptr) {
        return;
    }
    if (util_has_extension(buffer, ext)) {
        return;
    }
    size_t bl = strlen(buffer);
    size_t el = strlen(ext);
    // Both the dot and the terminator count against size: "disk" with "d64" needs 4 + 1 + 3 + 1 =
    // 9 bytes. If the result doesn't fit, the buffer is left as it was and the caller isn't told.
    if (bl + 1 + el + 1 > size) {
        return;
    }
    buffer[bl] = '.';
    memcpy(buffer + bl + 1, ext, el + 1);
}

const char *util_get_extension(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const char *dot = strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

// Returns text itself when no newline follows, so a caller stepping through lines must compare
// pointers to notice the last one.
const char *util_next_line(const char *text)
{
    const char *nl = strchr(text, '\n');
    return nl ? nl + 1 : text;
}

const char *util_previous_line(const char *start, const char *pos)
{
    if (pos - start < 3) {
        return start;
    }
    // pos is taken as the start of a line, so pos - 1 is the newline that ends the previous one
    // and the search begins before it. In "ab\ncd\nef" with pos at 'e' (6), it starts at 4, finds
    // the newline at 2 and returns 3, the 'c'.
    for (const char *p = pos - 2; p >= start; p--) {
        if (*p == '\n') {
            return p + 1;
        }
        // Leaves before p is decremented past start, since even forming a pointer in front of the
        // array is undefined.
        if (p == start) {
            break;
        }
    }
    return start;
}

static int util_digit_value(int c, int base)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base > 10) {
        int u = toupper(c);
        // The upper bound depends on the base: for 16 the letters end before 'A' + 6, so 'f' gives
        // 15 and 'g' gives -1.
        if (u >= 'A' && u < 'A' + base - 10) {
            return u - 'A' + 10;
        }
    }
    return -1;
}

// Returns 0 with the number in *value, or -1 with *value and *end untouched. Text after the digits
// is not an error; *end, if wanted, points at the first character not used.
int util_parse_long(const char *text, const char **end, int base, long *value)
{
    const char *p = text;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(c == ' ' || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          (base > 10 && util_digit_value(c, base) >= 0))) {
        return -1;
    }
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        p++;
    }
    while (*p == ' ') {
        p++;
    }
    long v = 0;
    int digits = 0;
    bool overflow = false;
    for (;; p++) {
        int d = util_digit_value(static_cast<unsigned char>(*p), base);
        if (d < 0) {
            break;
        }
        // A number too large for a long is refused rather than wrapped.
        if (v > (LONG_MAX - d) / base) {
            overflow = true;
        } else {
            v = v * base + d;
        }
        digits++;
    }
    // After an overflow the loop still runs through the remaining digits, but v no longer counts.
    // The magnitude is built as a positive long and the sign applied last, so LONG_MAX is the
    // limit in both directions.
    if (digits == 0 || overflow) {
        return -1;
    }
    if (end) {
        *end = p;
    }
    *value = sign * v;
    return 0;
}

void util_put_le16(uint8_t *p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void util_put_be16(uint8_t *p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
void util_put_le32(uint8_t *p, uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void util_put_be32(uint8_t *p, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44.
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t util_get_le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t util_get_le32(const uint8_t *p)
{
    // Each byte is widened to uint32_t before shifting; left as a promoted int, a top byte of 0x80
    // or more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The answer comes from a read-only open, so a directory counts as existing, while a file this
// process may not read does not.
int util_file_exists(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    // Opened without blocking: a FIFO without a writer exists too.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    close(fd);
    return 1;
}

int util_check_file_creatable(const char *name)
{
    if (util_file_exists(name)) {
        return 0;
    }
    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        return -1;
    }
    fclose(f);
    unlink(name);
    return 0;
}

// Measures by seeking to the end and then puts the position back, so callers can go on reading
// where they were. A stream that cannot seek, such as a pipe, gives -1.
long util_file_length(FILE *f)
{
    long pos = ftell(f);
    if (pos < 0 || fseek(f, 0, SEEK_END) != 0) {
        return -1;
    }
    long len = ftell(f);
    fseek(f, pos, SEEK_SET);
    return len;
}

// Returns the length left after trimming line ends and surrounding spaces: 0 is a blank line, -1
// is end of file or an error. A line longer than size - 1 arrives in pieces over several calls.
int util_read_line(char *buffer, int size, FILE *f)
{
    if (size <= 0 || fgets(buffer, size, f) == nullptr) {
        return -1;
    }
    size_t n = strlen(buffer);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) {
        n--;
    }
    while (n > 0 && buffer[n - 1] == ' ') {
        n--;
    }
    buffer[n] = '\0';
    size_t s = 0;
    // Needs the terminator written just above: it stops the scan at n, so n - s cannot go below
    // zero.
    while (buffer[s] == ' ') {
        s++;
    }
    memmove(buffer, buffer + s, n - s + 1);
    return static_cast<int>(n - s);
}

// Reads through a byte buffer so the file is little-endian on every host. On a short read, the
// values before it are already in out.
int util_dword_read(FILE *f, uint32_t *out, int count)
{
    for (int i = 0; i < count; i++) {
        uint8_t b[4];
        if (fread(b, 1, 4, f) != 4) {
            return -1;
        }
        out[i] = util_get_le32(b);
    }
    return 0;
}

int util_dword_write(FILE *f, const uint32_t *in, int count)
{
    for (int i = 0; i < count; i++) {
        uint8_t b[4];
        util_put_le32(b, in[i]);
        if (fwrite(b, 1, 4, f) != 4) {
            return -1;
        }
    }
    return 0;
}

// Loads a file of exactly size bytes, or a shorter one if the fill flag is set, which repeats it
// through dest. A failed read can leave dest partly written.
int load_file(const char *name, void *dest, int size, unsigned int flags)
{
    if (name == nullptr || *name == '\0' || size <= 0) {
        return -1;
    }
    FILE *f = ioutil_open_user_file(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    long len = util_file_length(f);
    if (len < 0) {
        fclose(f);
        return -1;
    }
    // Bit 1 of the length decides whether there are two leading bytes to skip: 8194 has it set and
    // becomes 8192, while 8192 is loaded whole.
    if ((flags & UTIL_FILE_LOAD_SKIP_ADDRESS) && (len & 2)) {
        if (fseek(f, 2, SEEK_SET) != 0) {
            fclose(f);
            return -1;
        }
        len -= 2;
    }
    // An empty file cannot fill anything; with the fill flag it would loop.
    if (len > size || len == 0 || (len < size && !(flags & UTIL_FILE_LOAD_FILL))) {
        fclose(f);
        return -1;
    }
    // Position 2 after a skip, otherwise where the stream stood on opening, since util_file_length
    // restores it. Each repeat seeks back here.
    long start = ftell(f);
    uint8_t *d = static_cast<uint8_t *>(dest);
    int result = 0;
    long offset = 0;
    // Only whole copies are written: a 4096-byte file fills 8192 bytes in two rounds, while one of
    // 3000 bytes is copied twice and leaves the last 2192 bytes of dest untouched.
    do {
        if (fseek(f, start, SEEK_SET) != 0 || fread(d + offset, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
            result = -1;
            break;
        }
        offset += len;
    } while ((flags & UTIL_FILE_LOAD_FILL) && offset + len <= size);
    fclose(f);
    return result;
}

int save_file(const char *name, const void *src, int size)
{
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        return -1;
    }
    // The whole buffer is one fwrite element, so n is 1 only if all of it was accepted. A size of
    // zero or less gives n = 0 and a result of -1, with the file already created or emptied.
    size_t n = size > 0 ? fwrite(src, static_cast<size_t>(size), 1, f) : 0;
    // Buffered data may reach the file only now, so a full disk can first show up as an fclose
    // error.
    int c = fclose(f);
    return (n == 1 && c == 0) ? 0 : -1;
}

static uint32_t crc32_table[256];
static bool crc32_table_ready;

uint32_t crc32_buffer(const uint8_t *data, unsigned int length)
{
    if (!crc32_table_ready) {
        // Each entry is the effect of one byte value after eight shift-and-xor steps, which lets
        // the loop below handle a byte with a single lookup. The table is filled on the first call
        // and kept.
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            crc32_table[i] = c;
        }
        crc32_table_ready = true;
    }
    // Matches what the formula gives for no data, as the start value and final inversion cancel
    // out; data is not read.
    if (length == 0) {
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < length; i++) {
        crc = crc32_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Returns 0 for a missing, unreadable or empty file alike, so 0 cannot serve as proof of a
// successful read.
uint32_t crc32_file(const char *name)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    FILE *f = ioutil_open_user_file(name, "rb");
    if (f == nullptr) {
        return 0;
    }
    long len = util_file_length(f);
    uint32_t crc = 0;
    if (len > 0) {
        uint8_t *buf = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(len)));
        if (fread(buf, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len)) {
            crc = crc32_buffer(buf, static_cast<unsigned int>(len));
        }
        lib_free(buf);
    }
    fclose(f);
    return crc;
}

// --- temporary files beside a user's file ------------------------------
//
// A file that replaces the user's is written as TARGET.PID.XXXXXX beside
// it (the writing process's id and mkstemp's six characters), locked with
// flock while it is written, and renamed over TARGET when complete. A
// writer that is killed leaves its file behind; the next write of the same
// TARGET removes every such file whose process is gone and that nobody
// holds locked.

namespace {

// The directory part of path ("." without one).
std::string directory_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/a" the part before the slash is empty, so the root has to be named explicitly.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process id in a name "BASE.PID.XXXXXX", or 0 when entry is not of
// that form.
long temp_owner(const char *entry, const std::string &base)
{
    const std::string prefix = base + ".";
    if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) {
        return 0;
    }
    const char *p = entry + prefix.size();
    long pid = 0;
    int digits = 0;
    // The cap of ten digits bounds the number built from a foreign file name. With base
    // "disk.d64", the entry "disk.d64.1234.aB3xYz" yields 1234.
    while (*p >= '0' && *p <= '9' && digits < 10) {
        pid = pid * 10 + (*p++ - '0');
        digits++;
    }
    if (digits == 0 || pid <= 0 || *p++ != '.') {
        return 0;
    }
    int tail = 0;
    while (tail < 6 && isalnum(static_cast<unsigned char>(p[tail]))) {
        tail++;
    }
    // p[6] is looked at only after six alphanumeric characters were found, so a shorter name is
    // never read past its end.
    return tail == 6 && p[6] == '\0' ? pid : 0;
}

// The file a write of name reaches: name itself, or, when name is a
// symbolic link, the file at the end of its chain (which need not exist
// yet). Empty when the chain is too long or cannot be read.
std::string write_target(const char *name)
{
    std::string path = name;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        // A failed lstat also ends the chain, which lets a link to a file that doesn't exist yet
        // resolve to that file's name.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string link(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        // readlink neither terminates its result nor reports truncation, so a completely filled
        // buffer has to be treated as cut off.
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            return std::string();
        }
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the directory holding the link: "c/d" read from "/a/b"
        // becomes "/a/c/d".
        if (link[0] != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) {
                link = path.substr(0, slash + 1) + link;
            }
        }
        path = link;
    }
    // No system call failed here, so errno is set by hand for callers that report it.
    errno = ELOOP;
    return std::string();
}

// Flushes the directory entry itself, so that a rename in it survives a crash. Best effort: the
// new file is already in place, and a failure is not reported.
void sync_directory(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

int util_remove_stale_temps(const char *path)
{
    const std::string p = path;
    const std::string dir_name = directory_of(p);
    const size_t slash = p.rfind('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR *dir = opendir(dir_name.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    const int dir_fd = dirfd(dir);
    while (struct dirent *e = readdir(dir)) {
        const long pid = temp_owner(e->d_name, base);
        // This process's own files are skipped because one may be in the middle of being written.
        if (pid == 0 || pid == static_cast<long>(getpid())) {
            continue;
        }
        // Signal 0 delivers nothing and only tests for the process. Any error but ESRCH, such as
        // EPERM, leaves open that it exists, so the file stays.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;       // the process is alive (or not ours to ask about)
        }
        // A symbolic link is not followed, and a FIFO with a matching name cannot block the sweep.
        const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A live writer holds its lock from the moment the file exists; the
        // process check covers the instant before it takes it.
        struct stat st;
        // The tests run left to right and unlinkat comes last, so a file is removed only once it
        // is known to be regular, owned by this user and locked by us. LOCK_NB makes a held lock a
        // refusal, not a wait.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dir_fd, e->d_name, 0) == 0) {
            log_message(LOG_DEFAULT, "Removed `%s/%s', left by an interrupted save.", dir_name.c_str(), e->d_name);
            removed++;
        }
        close(fd);
    }
    closedir(dir);
    return removed;
}

int util_mkstemp_beside(const char *path, char **tmp_name)
{
    // The name must keep the form temp_owner parses, or leftovers would never be recognised. Being
    // in the target's directory also keeps the later rename within one directory.
    char *templ = lib_sprintf_alloc("%s.%ld.XXXXXX", path, static_cast<long>(getpid()));
    const int fd = mkstemp(templ);
    if (fd < 0) {
        lib_free(templ);
        return -1;
    }
    // The lock belongs to the open descriptor and ends when the last copy of it is closed,
    // including when the process dies.
    flock(fd, LOCK_EX | LOCK_NB);
    *tmp_name = templ;
    return fd;
}

FILE *util_open_temp_beside(const char *name, char **tmp_name)
{
    const std::string target = write_target(name);
    if (target.empty()) {
        return nullptr;
    }
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EISDIR;
            return nullptr;
        }
        // A file the user made read-only stays as it is, even for root.
        if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
            errno = EACCES;
            return nullptr;
        }
        mode = st.st_mode & 07777;      // never wider than it was
    } else {
        // umask can be read only by setting it, so it is changed and put back at once. A mask of
        // 022 then gives 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    util_remove_stale_temps(target.c_str());
    char *templ = nullptr;
    const int fd = util_mkstemp_beside(target.c_str(), &templ);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = nullptr;
    // mkstemp creates the file with mode 0600, so the intended mode is set before the stream is
    // handed out.
    if (fchmod(fd, mode) == 0) {
        f = fdopen(fd, "wb");
    }
    if (f == nullptr) {
        // The cleanup calls may change errno, and the caller needs the original reason.
        const int saved = errno;
        close(fd);
        unlink(templ);
        lib_free(templ);
        errno = saved;
        return nullptr;
    }
    *tmp_name = templ;
    return f;
}

int util_commit_temp_beside(FILE *f, char *tmp_name, const char *name, bool ok)
{
    (void)name;     // the temporary file's name holds the resolved target
    std::string target = tmp_name;
    // Cuts the random part and then the process id, neither of which contains a dot:
    // "a.d64.1234.aB3xYz" becomes "a.d64.1234", then "a.d64". Dots in the target's own name are
    // kept.
    for (int dots = 0; dots < 2; dots++) {
        target.resize(target.rfind('.'));
    }
    // The data goes from stdio to the kernel and then to disk before the rename, so a crash cannot
    // leave the target's name on an incomplete file.
    ok = ok && fflush(f) == 0 && ferror(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first so that it runs even when ok is already false. It also drops the lock;
    // until the rename, other processes' sweeps spare the file because this process is still
    // alive.
    ok = fclose(f) == 0 && ok;
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    ok = ok && rename(tmp_name, target.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        unlink(tmp_name);
        errno = saved;
    } else {
        sync_directory(directory_of(target));
    }
    lib_free(tmp_name);
    return ok ? 0 : -1;
}
