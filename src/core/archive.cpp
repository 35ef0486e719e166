/*
 * archive.cpp - finding and extracting the first image inside an archive.
 *
 * The archive's own program does the work, run without a shell. Its
 * listing is parsed for the first member with an image extension; the
 * member's name then goes back to the same program, so every name is
 * checked first: names that start with "-" (they would be options) or hold
 * control characters are refused, wildcards are escaped where the tool
 * allows it and refused where it does not, and tools that know "--" get it
 * before the names. The archive itself is passed by its absolute path, so
 * it can never look like an option either.
 */
#include "core/archive.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/zfile.h"
#include "core/zipcode.h"

const archive_type_t archive_types[] = {
    {"unzip", "-l", "-p", ".zip", ARCHIVE_COLUMN_AFTER_TIME, 0, ARCHIVE_NAMES_ESCAPE},
    {"lha", "lv", "pq", ".lzh", 0, 0, ARCHIVE_NAMES_NO_WILD},
    {"lha", "lv", "pq", ".lha", 0, 0, ARCHIVE_NAMES_NO_WILD},
    {"gtar", "-tf", "-xOf", ".tar", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"tar", "-tf", "-xOf", ".tar", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"gtar", "-ztf", "-zxOf", ".tar.gz", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"tar", "-ztf", "-zxOf", ".tar.gz", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"gtar", "-ztf", "-zxOf", ".tgz", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"tar", "-ztf", "-zxOf", ".tgz", 0, 1, ARCHIVE_NAMES_LITERAL},
    {"zoo", "lf1q", "xpq", ".zoo", 0, 0, ARCHIVE_NAMES_NO_WILD},
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
};

namespace {

const char *const image_extensions[] = {
    ".d64", ".d71", ".d80", ".d81", ".d82", ".g64", ".g41",
    ".km4", ".dsk", ".t64", ".p00", ".prg", ".lnx", ".tap",
};

constexpr size_t listing_line_max = 1024;  // 1023 characters and the end

// The characters a tool of the kind reads as pattern syntax: unzip knows
// brackets and the backslash escape; lha and zoo only '*' and '?'.
bool is_wildcard(int kind, char c)
{
    switch (kind) {
    case ARCHIVE_NAMES_ESCAPE:
        return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
    case ARCHIVE_NAMES_NO_WILD:
        return c == '*' || c == '?';
    default:
        return false;
    }
}

bool has_wildcard(int kind, const char *s)
{
    for (; *s != '\0'; s++) {
        if (is_wildcard(kind, *s)) {
            return true;
        }
    }
    return false;
}

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// The column of the header word "Name" (a word of its own, case ignored),
// its last occurrence in the line; -1 when the line has none.
long header_name_column(const char *line)
{
    long column = -1;
    size_t len = strlen(line);
    for (size_t i = 0; i + 4 <= len; i++) {
        if (strncasecmp(line + i, "name", 4) != 0) {
            continue;
        }
        bool starts = i == 0 || isspace(static_cast<unsigned char>(line[i - 1]));
        bool ends = line[i + 4] == '\0' || isspace(static_cast<unsigned char>(line[i + 4]));
        if (starts && ends) {
            column = static_cast<long>(i);
        }
    }
    return column;
}

// Where the name starts on a member line of unzip's listing: after the
// length, the date and the time, however wide the length is ("   1234
// 2026-12-31 18:00   name"); -1 for the header, rules and the total.
long column_after_time(const char *line)
{
    size_t i = 0;
    auto blanks = [&]() {
        const size_t from = i;
        while (line[i] == ' ') {
            i++;
        }
        return i > from;
    };
    // A field of the given characters that holds at least one of `must`.
    auto field = [&](const char *chars, char must) {
        bool seen = must == '\0';
        const size_t from = i;
        while (line[i] != '\0' && strchr(chars, line[i]) != nullptr) {
            seen = seen || line[i] == must;
            i++;
        }
        return i > from && seen;
    };
    blanks();
    if (!field("0123456789", '\0') || !blanks()) {
        return -1;
    }
    const size_t date = i;
    if (!field("0123456789-", '-')) {
        i = date;
        if (!field("0123456789/", '/')) {
            return -1;
        }
    }
    if (!blanks()) {
        return -1;
    }
    if (!field("0123456789:", ':') || line[i] != ' ') {
        return -1;
    }
    // Three blanks stand before the name; more belong to the name.
    for (int n = 0; n < 3 && line[i] == ' '; n++) {
        i++;
    }
    return static_cast<long>(i);
}

void copy_cut(char *out, size_t out_size, const char *src, size_t n)
{
    if (out_size == 0) {
        return;
    }
    if (n >= out_size) {
        n = out_size - 1;
    }
    memcpy(out, src, n);
    out[n] = '\0';
}

// Reads one listing line without its line end; the rest of a line longer
// than the buffer is dropped so it cannot pass for a line of its own.
bool read_listing_line(FILE *f, char *buf, size_t size)
{
    if (fgets(buf, static_cast<int>(size), f) == nullptr) {
        return false;
    }
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] != '\n') {
        int c;
        while ((c = getc(f)) != EOF && c != '\n') {
        }
    }
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) {
        buf[--n] = '\0';
    }
    return true;
}

void remove_temp(char **name)
{
    if (*name != nullptr) {
        unlink(*name);
        lib_free(*name);
        *name = nullptr;
    }
}

// argv for the extraction: program, option, archive, "--" where known, and
// the member (the four files of a zipcode set). NULL when a name is refused.
char **extract_argv(const archive_type_t *type, const char *archive, const char *member)
{
    char **argv = lib_new_array<char *>(10);
    int n = 0;
    argv[n++] = lib_strdup(type->program);
    argv[n++] = lib_strdup(type->extract_option);
    argv[n++] = lib_strdup(archive);
    if (type->end_of_options) {
        argv[n++] = lib_strdup("--");
    }
    int parts = zfile_is_zipcode_name(member) ? 4 : 1;
    char *name = lib_strdup(member);
    for (int i = 0; i < parts; i++) {
        if (parts == 4) {
            name[0] = static_cast<char>('1' + i);
        }
        char *arg = archive_member_argument(type, name);
        if (arg == nullptr) {
            lib_free(name);
            for (int k = 0; k < n; k++) {
                lib_free(argv[k]);
            }
            lib_free(argv);
            return nullptr;
        }
        argv[n++] = arg;
    }
    lib_free(name);
    return argv;
}

void free_argv(char **argv)
{
    for (int i = 0; argv[i] != nullptr; i++) {
        lib_free(argv[i]);
    }
    lib_free(argv);
}

// Runs one archiver over the archive. 1 when a member was found (and, out
// of write mode, extracted), 0 to go on with the next archiver, -1 when the
// member expands beyond what any image is (nothing is left of it).
int try_archive_type(const archive_type_t *type, const char *archive, char **tmp_name, int write_mode)
{
    if (has_wildcard(type->name_kind, archive)) {
        // The tool would read the archive's own name as a pattern.
        log_warning(LOG_DEFAULT, "try_uncompress_archive: cannot pass `%s' to %s.", archive, type->program);
        return 0;
    }
    char *list_argv[] = {const_cast<char *>(type->program), const_cast<char *>(type->list_option),
                         const_cast<char *>(archive), nullptr};
    char *listing = nullptr;
    log_message(LOG_DEFAULT, "try_uncompress_archive: spawning `%s %s %s'", type->program, type->list_option,
                archive);
    if (archdep_spawn(type->program, list_argv, &listing, nullptr) != 0) {
        log_message(LOG_DEFAULT, "try_uncompress_archive: `%s %s' failed.", type->program, type->list_option);
        remove_temp(&listing);
        return 0;
    }
    log_message(LOG_DEFAULT, "try_uncompress_archive: `%s %s' successful.", type->program, type->list_option);
    FILE *fd = listing != nullptr ? fopen(listing, "r") : nullptr;
    if (fd == nullptr) {
        log_message(LOG_DEFAULT, "try_uncompress_archive: cannot read `%s %s' output.", type->program,
                    type->list_option);
        remove_temp(&listing);
        return 0;
    }
    log_message(LOG_DEFAULT, "try_uncompress_archive: searching for the first valid file.");
    char member[listing_line_max];
    int found = archive_find_member(fd, type, member, sizeof member);
    fclose(fd);
    remove_temp(&listing);
    if (!found) {
        log_message(LOG_DEFAULT, "try_uncompress_archive: no valid file found.");
        return 0;
    }
    log_message(LOG_DEFAULT, "try_uncompress_archive: found `%s'.", member);
    if (write_mode) {
        log_message(LOG_DEFAULT, "try_uncompress_archive: cannot open file in write mode.");
        *tmp_name = nullptr;
        return 1;
    }
    char **argv = extract_argv(type, archive, member);
    if (argv == nullptr) {
        log_warning(LOG_DEFAULT, "try_uncompress_archive: refusing member name `%s'.", member);
        return 0;
    }
    log_message(LOG_DEFAULT, "try_uncompress_archive: spawning `%s %s %s %s'.", type->program,
                type->extract_option, archive, member);
    char *out = nullptr;
    int too_big = 0;
    int rc = archdep_spawn_limited(type->program, argv, &out, nullptr, zfile_expanded_limit(), &too_big);
    free_argv(argv);
    if (too_big) {
        log_error(LOG_DEFAULT, "try_uncompress_archive: `%s' in `%s' expands to more than %lld MB, more than any image.",
                  member, archive, zfile_expanded_limit() >> 20);
        remove_temp(&out);
        return -1;
    }
    if (rc != 0) {
        log_message(LOG_DEFAULT, "try_uncompress_archive: `%s %s' failed.", type->program, type->extract_option);
        remove_temp(&out);
        return 0;
    }
    if (out == nullptr) {
        return 0;
    }
    *tmp_name = out;
    return 1;
}

} // namespace

int archive_has_extension(const char *name, const char *ext)
{
    size_t n = strlen(name);
    size_t e = strlen(ext);
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

int archive_parse_line(const char *line, size_t column, char *out, size_t out_size)
{
    size_t len = strlen(line);
    if (len < column) {
        return 0;
    }
    if (len > column + 2 && zfile_is_zipcode_name(line + column)) {
        copy_cut(out, out_size, line + column, len - column);
        return 1;
    }
    size_t best = 0;
    for (const char *ext : image_extensions) {
        size_t e = strlen(ext);
        for (size_t end = len; end >= column + e && end > best; end--) {
            if (strncasecmp(line + end - e, ext, e) == 0) {
                best = end;
                break;
            }
        }
    }
    if (best == 0) {
        return 0;
    }
    copy_cut(out, out_size, line + column, best - column);
    return 1;
}

int archive_find_member(FILE *listing, const archive_type_t *type, char *out, size_t out_size)
{
    char line[listing_line_max];
    long column = type->name_column;
    while (read_listing_line(listing, line, sizeof line)) {
        if (type->name_column == ARCHIVE_COLUMN_AFTER_TIME) {
            const long at = column_after_time(line);
            if (at >= 0 && archive_parse_line(line, static_cast<size_t>(at), out, out_size)) {
                return 1;
            }
            continue;
        }
        if (column < 0) {
            column = header_name_column(line);
            continue;
        }
        if (archive_parse_line(line, static_cast<size_t>(column), out, out_size)) {
            return 1;
        }
    }
    return 0;
}

char *archive_member_argument(const archive_type_t *type, const char *member)
{
    if (member == nullptr || *member == '\0' || *member == '-') {
        return nullptr;
    }
    size_t wild = 0;
    for (const char *p = member; *p != '\0'; p++) {
        if (is_control(static_cast<unsigned char>(*p))) {
            return nullptr;
        }
        wild += is_wildcard(type->name_kind, *p);
    }
    if (wild == 0) {
        return lib_strdup(member);
    }
    if (type->name_kind == ARCHIVE_NAMES_NO_WILD) {
        return nullptr;
    }
    char *arg = static_cast<char *>(lib_malloc(strlen(member) + wild + 1));
    char *q = arg;
    for (const char *p = member; *p != '\0'; p++) {
        if (is_wildcard(type->name_kind, *p)) {
            *q++ = '\\';
        }
        *q++ = *p;
    }
    *q = '\0';
    return arg;
}

int archive_try_uncompress(const char *name, char **tmp_name, int write_mode)
{
    char *archive = nullptr;
    for (const archive_type_t *type = archive_types; type->program != nullptr; type++) {
        if (!archive_has_extension(name, type->extension)) {
            continue;
        }
        if (archive == nullptr && (archdep_absolute_path(&archive, name) < 0 || *archive != '/')) {
            lib_free(archive);
            return 0;
        }
        const int rc = try_archive_type(type, archive, tmp_name, write_mode);
        if (rc != 0) {
            lib_free(archive);
            return rc;
        }
    }
    lib_free(archive);
    return 0;
}

int archive_is_lynx_file(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (f == nullptr) {
        return 0;
    }
    int ok = 0;
    int c;
    if (getc(f) == 0x01 && getc(f) == 0x08) {
        int zeros = 0;
        while (zeros < 3 && (c = getc(f)) != EOF) {
            zeros = c == 0 ? zeros + 1 : 0;
        }
        if (zeros == 3 && getc(f) == 0x0d) {
            // The directory size, a decimal number at the start of the line
            // (blanks before it and text after it are allowed).
            unsigned long value = 0;
            int phase = 0;  // 0 blanks before the number, 1 in it, 2 behind it
            bool closed = false;
            for (int i = 0; i < 254 && (c = getc(f)) != EOF; i++) {
                if (c == 0x0d) {
                    closed = true;
                    break;
                }
                if (phase < 2 && c >= '0' && c <= '9') {
                    phase = 1;
                    if (value < 100000) {
                        value = value * 10 + static_cast<unsigned long>(c - '0');
                    }
                } else if (phase == 0 && c == ' ') {
                    continue;
                } else if (phase == 0) {
                    break;
                } else {
                    phase = 2;
                }
            }
            bool digits = phase > 0;
            ok = closed && digits && value != 0;
        }
    }
    fclose(f);
    return ok;
}
