/*
 * kernalrev.cpp - reads the table of KERNAL revision differences from the
 * system file "kernalrev" (format in kernalrev.h).
 *
 * The whole file is checked before anything is returned: a malformed
 * table never patches part of a KERNAL.
 */
#include "machine/kernalrev.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/sysfile.h"

namespace {

// Far above any real table (a few hundred bytes of differences).
constexpr long MAX_FILE_SIZE = 256 * 1024;

// Accepts an optional '$' that does not count as a digit, so "$E535" fits max_digits 4 while a
// lone "$" is refused. The whole token must be hex digits, which also rules out "0x"; *out is
// written on success only.
bool parse_hex(const char *tok, size_t len, unsigned int max_digits, unsigned long *out)
{
    if (len > 0 && tok[0] == '$') {
        tok++;
        len--;
    }
    if (len == 0 || len > max_digits) {
        return false;
    }
    unsigned long v = 0;
    for (size_t i = 0; i < len; i++) {
        if (!isxdigit(static_cast<unsigned char>(tok[i]))) {
            return false;
        }
        const char c = static_cast<char>(tolower(static_cast<unsigned char>(tok[i])));
        // In ASCII the digits sort below the letters, so one comparison picks the case: "1f" gives
        // 1, then 1 * 16 + 15 = 31.
        v = v * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *out = v;
    return true;
}

// Three digits at most keep v at 999 or below, so it cannot overflow; the caller checks the real
// range.
bool parse_dec(const char *tok, size_t len, unsigned long *out)
{
    if (len == 0 || len > 3) {
        return false;
    }
    unsigned long v = 0;
    for (size_t i = 0; i < len; i++) {
        if (!isdigit(static_cast<unsigned char>(tok[i]))) {
            return false;
        }
        v = v * 10 + static_cast<unsigned long>(tok[i] - '0');
    }
    *out = v;
    return true;
}

} // namespace

// Releases each record's bytes before the array that points to them. The table structure itself
// stays with the caller, empty and ready for another parse.
void kernalrev_free(kernalrev_table_t *table)
{
    for (unsigned int i = 0; i < table->num_records; i++) {
        lib_free(table->records[i].bytes);
    }
    lib_free(table->records);
    table->records = nullptr;
    table->num_records = 0;
}

// A state machine over tokens separated by white space, so line breaks matter only for error
// reports. The table's old contents are overwritten, not released: a filled table must go through
// kernalrev_free first.
int kernalrev_parse(const char *text, kernalrev_table_t *table, int *error_line)
{
    enum { WANT_ADDRESS, WANT_COUNT, WANT_BYTES } state = WANT_ADDRESS;
    table->records = nullptr;
    table->num_records = 0;
    unsigned int capacity = 0;
    kernalrev_record_t cur = { 0, 0, nullptr };
    unsigned int filled = 0;
    int line = 1;
    int record_line = 0;      // where the record being read began

    // Every refusal ends here: the unfinished record's bytes are not in the table yet and are
    // released apart from it.
    auto fail = [&](int at) {
        lib_free(cur.bytes);
        kernalrev_free(table);
        *error_line = at;
        return -1;
    };

    const char *p = text;
    while (*p != '\0') {
        // Tested before isspace, which also accepts '\n' and would skip it without counting the
        // line.
        if (*p == '\n') {
            line++;
            p++;
            continue;
        }
        if (isspace(static_cast<unsigned char>(*p))) {
            p++;
            continue;
        }
        if (*p == '#') {
            // Stops on the line end instead of passing it, so the main loop still counts that
            // line.
            while (*p != '\0' && *p != '\n') {
                p++;
            }
            continue;
        }
        const char *tok = p;
        while (*p != '\0' && !isspace(static_cast<unsigned char>(*p)) && *p != '#') {
            p++;
        }
        const size_t len = static_cast<size_t>(p - tok);
        unsigned long v = 0;
        switch (state) {
        case WANT_ADDRESS:
            // Four digits cap the value at $FFFF, so only the lower bound needs a test and the
            // cast below loses nothing.
            if (!parse_hex(tok, len, 4, &v) || v < 0xE000) {
                return fail(line);
            }
            cur.address = static_cast<uint16_t>(v);
            record_line = line;
            state = WANT_COUNT;
            break;
        case WANT_COUNT:
            // The last byte may be $FFFF itself: address $FFFE with count 2 ends there and passes,
            // count 3 would reach $10000 and fails.
            if (!parse_dec(tok, len, &v) || v < 1 || v > 255 || cur.address + v - 1 > 0xFFFF) {
                return fail(line);
            }
            cur.count = static_cast<unsigned int>(v);
            cur.bytes = static_cast<uint8_t *>(lib_malloc(KERNALREV_VARIANTS * cur.count));
            filled = 0;
            state = WANT_BYTES;
            break;
        case WANT_BYTES:
            if (!parse_hex(tok, len, 2, &v)) {
                return fail(line);
            }
            // Variants follow one another, so byte i of variant n lies at n * count + i; with
            // count 2, the sixth byte read (index 5) is the second one of variant 2.
            cur.bytes[filled++] = static_cast<uint8_t>(v);
            if (filled == KERNALREV_VARIANTS * cur.count) {
                if (table->num_records == capacity) {
                    // Room grows 32, 64, 128 and so on, so long tables need few reallocations.
                    capacity = capacity ? capacity * 2 : 32;
                    table->records = static_cast<kernalrev_record_t *>(
                        lib_realloc(table->records, capacity * sizeof(kernalrev_record_t)));
                }
                table->records[table->num_records++] = cur;
                // The table now owns the bytes. Without this reset a later failure would release
                // them twice, through cur and through the table.
                cur = { 0, 0, nullptr };
                state = WANT_ADDRESS;
            }
            break;
        }
    }
    if (state != WANT_ADDRESS) {
        // Reports where the record began, since the last line of the file would say little about
        // which one is incomplete.
        return fail(record_line);      // the file ends inside this record
    }
    if (table->num_records == 0) {
        return fail(0);
    }
    return 0;
}

int kernalrev_load(kernalrev_table_t *table, int *missing)
{
    // Set before the file is opened, so the caller finds an empty table on the early returns too.
    table->records = nullptr;
    table->num_records = 0;
    *missing = 0;
    char *path = nullptr;
    FILE *f = sysfile_open(KERNALREV_FILE_NAME, &path, "r");
    if (f == nullptr) {
        // Found but refused (not a regular file): the open said why.
        char *found = sysfile_locate(KERNALREV_FILE_NAME);
        *missing = found == nullptr;
        lib_free(found);
        return -1;
    }
    int result = -1;
    // Kept apart from result so that an oversized file gets its own message instead of "cannot be
    // read".
    bool too_large = false;
    char *text = nullptr;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long size = ftell(f);
        too_large = size > MAX_FILE_SIZE;
        if (size >= 0 && !too_large && fseek(f, 0, SEEK_SET) == 0) {
            text = static_cast<char *>(lib_malloc(static_cast<size_t>(size) + 1));
            if (fread(text, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
                text[size] = '\0';
                // A NUL inside the text would end it early: refuse such files.
                if (strlen(text) == static_cast<size_t>(size)) {
                    result = 0;
                }
            }
        }
    }
    fclose(f);
    // Up to here 0 means only that the whole text was read; the parser now decides the final
    // result.
    if (result == 0) {
        int line = 0;
        result = kernalrev_parse(text, table, &line);
        if (result < 0) {
            if (line > 0) {
                log_error(LOG_DEFAULT, "KERNAL patch file `%s': bad entry in line %d.", path, line);
            } else {
                log_error(LOG_DEFAULT, "KERNAL patch file `%s' holds no patches.", path);
            }
        }
    } else if (too_large) {
        log_error(LOG_DEFAULT, "KERNAL patch file `%s' is larger than %ld bytes.", path, MAX_FILE_SIZE);
    } else {
        log_error(LOG_DEFAULT, "KERNAL patch file `%s' cannot be read.", path);
    }
    // The records hold their own copies of the bytes, so the text is no longer needed even after
    // success.
    lib_free(text);
    lib_free(path);
    return result;
}
