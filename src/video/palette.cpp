/*
 * palette.cpp - palette records and the ".tpl" palette file reader.
 *
 * The reader works on a copy and commits only a complete, valid file, so a
 * refused file leaves the palette as it was. Every refusal names the file
 * (as the caller gave it) and the line on the "Palette" log.
 */
#include "video/palette.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "video/video_internal.h"

namespace {

log_t palette_log = LOG_DEFAULT;

// Bytes read of a palette file at most: far above any real one.
constexpr unsigned long PALETTE_FILE_MAX = 1ul << 20;

struct rgbd {
    uint8_t red, green, blue, dither;
};

bool only_space(const char *p)
{
    for (; *p != '\0'; p++) {
        if (!isspace(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

// Closes the stream on every way out of the reader.
struct file_closer {
    FILE *f;
    ~file_closer() { fclose(f); }
};

// Whether the hexadecimal number at p has more significant digits than a
// long holds; such a number is out of range whatever its value, and the
// parser must not be asked to accumulate it.
bool too_many_digits(const char *p)
{
    if (*p == '+' || *p == '-') {
        p++;
    }
    while (*p == ' ') {
        p++;
    }
    while (*p == '0') {
        p++;
    }
    size_t digits = 0;
    while (isxdigit(static_cast<unsigned char>(p[digits]))) {
        digits++;
    }
    return digits > 2 * sizeof(long) - 1;
}

// Parses one entry line into e; 0, or -1 after logging why.
int palette_parse_line(const char *file_name, int line_num, const char *line, rgbd *e)
{
    static constexpr long limits[4] = {0xff, 0xff, 0xff, 0x0f};
    long values[4];
    const char *p = line;
    for (int i = 0; i < 4; i++) {
        const char *end;
        if (too_many_digits(p)) {
            log_error(palette_log, "%s, %d: invalid value %lx.", file_name, line_num, LONG_MAX);
            return -1;
        }
        if (util_parse_long(p, &end, 16, &values[i]) < 0) {
            log_error(palette_log, "%s, %d: number expected.", file_name, line_num);
            return -1;
        }
        if (values[i] < 0 || values[i] > limits[i]) {
            log_error(palette_log, "%s, %d: invalid value %lx.", file_name, line_num, values[i]);
            return -1;
        }
        p = end;
    }
    if (!only_space(p)) {
        log_error(palette_log, "%s, %d: garbage at end of line.", file_name, line_num);
        return -1;
    }
    e->red = static_cast<uint8_t>(values[0]);
    e->green = static_cast<uint8_t>(values[1]);
    e->blue = static_cast<uint8_t>(values[2]);
    e->dither = static_cast<uint8_t>(values[3]);
    return 0;
}

FILE *palette_open(const char *file_name, char **full_path)
{
    FILE *f = sysfile_open(file_name, full_path, "r");
    if (f != nullptr) {
        return f;
    }
    char *with_ext = util_add_extension_const(file_name, "tpl");
    f = sysfile_open(with_ext, full_path, "r");
    lib_free(with_ext);
    return f;
}

} // namespace

log_t video_palette_log(void) { return palette_log; }

int palette_init(void)
{
    palette_log = log_open("Palette");
    return 0;
}

palette_t *palette_create(unsigned int num_entries, const char *const *entry_names)
{
    auto *p = static_cast<palette_t *>(lib_malloc(sizeof(palette_t)));
    p->num_entries = num_entries;
    p->entries = lib_new_array<palette_entry_t>(num_entries);
    if (entry_names != nullptr) {
        for (unsigned int i = 0; i < num_entries; i++) {
            p->entries[i].name = lib_strdup(entry_names[i]);
        }
    }
    return p;
}

void palette_free(palette_t *p)
{
    if (p == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < p->num_entries; i++) {
        lib_free(p->entries[i].name);
    }
    lib_free(p->entries);
    lib_free(p);
}

int palette_set_entry(palette_t *p, unsigned int number, uint8_t red, uint8_t green, uint8_t blue,
                      uint8_t dither)
{
    if (p == nullptr || number >= p->num_entries) {
        return -1;
    }
    p->entries[number].red = red;
    p->entries[number].green = green;
    p->entries[number].blue = blue;
    p->entries[number].dither = dither;
    return 0;
}

int palette_load(const char *file_name, palette_t *p)
{
    if (p == nullptr) {
        return -1;
    }
    char *full_path = nullptr;
    FILE *f = palette_open(file_name, &full_path);
    if (f == nullptr) {
        return -1;
    }
    file_closer closer{f};
    log_message(palette_log, "Loading palette `%s'.", full_path);
    lib_free(full_path);

    std::vector<rgbd> work;
    work.reserve(p->num_entries);
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, file_name, PALETTE_FILE_MAX);
    char buf[1024];
    int line_num = 0;
    int r;
    while ((r = ioutil_lines_read(&lines, buf, sizeof buf, 1, nullptr)) > 0) {
        size_t n = strlen(buf);
        while (n > 0 && buf[n - 1] == '\r') {
            buf[--n] = '\0';
        }
        util_trim_blanks(buf);
        line_num++;
        if (buf[0] == '#' || only_space(buf)) {
            continue;
        }
        rgbd e;
        if (palette_parse_line(file_name, line_num, buf, &e) < 0) {
            return -1;
        }
        if (work.size() == p->num_entries) {
            log_error(palette_log, "%s: too many entries, %d expected.", file_name,
                      static_cast<int>(p->num_entries));
            return -1;
        }
        work.push_back(e);
    }
    if (r == IOUTIL_LINE_OVER_LIMIT) {
        return -1;
    }
    if (line_num == 0) {
        log_error(palette_log, "Could not read from palette file.");
        return -1;
    }
    if (work.size() < p->num_entries) {
        log_error(palette_log, "%s: too few entries, %d found, %d expected.", file_name,
                  static_cast<int>(work.size()), static_cast<int>(p->num_entries));
        return -1;
    }
    for (unsigned int i = 0; i < p->num_entries; i++) {
        palette_set_entry(p, i, work[i].red, work[i].green, work[i].blue, work[i].dither);
    }
    return 0;
}
