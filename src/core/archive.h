/*
 * archive.h - members of archives, found and pulled out by external tools.
 *
 * The archiver lists the archive into a temporary file; the first listed
 * member with an image extension (or a zipcode name) is extracted to
 * standard output, which goes to another temporary file. Member names come
 * from the archive and are hostile input: a name that could be read as an
 * option, or that holds control characters, is never passed on.
 */
#pragma once

#include <cstddef>
#include <cstdio>

// How a tool treats the member names it is given.
enum {
    ARCHIVE_NAMES_LITERAL = 0,  // taken as they are
    ARCHIVE_NAMES_ESCAPE = 1,   // patterns: "*?[]\" escaped with '\'
    ARCHIVE_NAMES_NO_WILD = 2,  // patterns without an escape: refuse '*' and '?'
};

enum { ARCHIVE_COLUMN_AFTER_TIME = -2 };

typedef struct archive_type_s {
    const char *program;
    const char *list_option;
    const char *extract_option;
    const char *extension;
    int name_column;     // column of the names; -1: where the header word "Name" is;
                         // ARCHIVE_COLUMN_AFTER_TIME: after each line's length, date and time
    int end_of_options;  // 1: "--" goes before the member names
    int name_kind;       // ARCHIVE_NAMES_*
} archive_type_t;

// The archivers in the order they are tried; the last row has no program.
extern const archive_type_t archive_types[];

// 1 when name (longer than ext) ends with ext, case ignored.
int archive_has_extension(const char *name, const char *ext);

// The member a listing line names at column: a zipcode name whole, else the
// text from column to the end of the longest prefix ending in an image
// extension. 1 with the name in out (cut to out_size), 0 when none.
int archive_parse_line(const char *line, size_t column, char *out, size_t out_size);

// Reads a listing and finds its first member name, as archive_parse_line,
// with the column of the type. 1 found, 0 not.
int archive_find_member(FILE *listing, const archive_type_t *type, char *out, size_t out_size);

// The member name as the tool's argument (wildcards escaped for tools that
// take patterns), or NULL when the name must not reach the tool: empty,
// starting with "-", holding control characters, or wildcards the tool
// cannot escape. New string.
char *archive_member_argument(const archive_type_t *type, const char *member);

// Tries every archiver whose extension fits name. Returns 1 when a member
// was found: *tmp_name is the extracted file, or NULL in write mode (an
// archive cannot be written back). 0 when no archiver gave a member; -1
// when the member expands beyond zfile_expanded_limit (refused, nothing
// left of it).
int archive_try_uncompress(const char *name, char **tmp_name, int write_mode);

// 1 when the file starts like a Lynx archive: the 0x01 0x08 BASIC start,
// three zero bytes in a row, CR and a non-zero decimal directory size
// closed by CR within 254 bytes.
int archive_is_lynx_file(const char *name);
