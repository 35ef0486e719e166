/*
 * cbmdos.h - CBM DOS file naming shared by the virtual drive and the
 * file-system drive: the parse of an OPEN's file name with its type and
 * mode suffixes, the DOS error texts, file type names and the 16-byte
 * directory name patterns with their wildcards.
 */
#pragma once

#include <cstdint>

// Access modes of a parsed name.
enum {
    CBMDOS_FAM_READ = 0,
    CBMDOS_FAM_WRITE = 1,
    CBMDOS_FAM_APPEND = 2,
};

// File types: bits 0-2 of a directory entry's type byte, and its flags.
enum {
    CBMDOS_FT_DEL = 0,
    CBMDOS_FT_SEQ = 1,
    CBMDOS_FT_PRG = 2,
    CBMDOS_FT_USR = 3,
    CBMDOS_FT_REL = 4,
    CBMDOS_FT_CBM = 5,
    CBMDOS_FT_TYPE_MASK = 0x07,
    CBMDOS_FT_LOCKED = 0x40,
    CBMDOS_FT_CLOSED = 0x80,
};

// DOS error numbers this system sets.
enum {
    CBMDOS_IPE_OK = 0,
    CBMDOS_IPE_DELETED = 1,
    CBMDOS_IPE_MEMORY_READ = 4,
    CBMDOS_IPE_WRITE_ERROR = 25,
    CBMDOS_IPE_WRITE_PROTECT_ON = 26,
    CBMDOS_IPE_SYNTAX = 30,
    CBMDOS_IPE_INVAL = 31,
    CBMDOS_IPE_LONG_LINE = 32,
    CBMDOS_IPE_BAD_NAME = 33,
    CBMDOS_IPE_NO_NAME = 34,
    CBMDOS_IPE_NOT_EMPTY_RECORD = 50,
    CBMDOS_IPE_OVERFLOW = 51,
    CBMDOS_IPE_FILE_TOO_LARGE = 52,
    CBMDOS_IPE_NOT_WRITE = 60,
    CBMDOS_IPE_NOT_OPEN = 61,
    CBMDOS_IPE_NOT_FOUND = 62,
    CBMDOS_IPE_FILE_EXISTS = 63,
    CBMDOS_IPE_BAD_TYPE = 64,
    CBMDOS_IPE_NO_BLOCK = 65,
    CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR = 66,
    CBMDOS_IPE_NO_CHANNEL = 70,
    CBMDOS_IPE_DISK_FULL = 72,
    CBMDOS_IPE_DOS_VERSION = 73,
    CBMDOS_IPE_NOT_READY = 74,
};

// The parse of a file name. cmd/cmdlength and secondary are the input;
// parsecmd (NUL-terminated, owned by the caller: lib_free) and the rest are
// the output.
typedef struct cbmdos_cmd_parse_s {
    const uint8_t *cmd;
    unsigned int cmdlength;
    unsigned int secondary;
    char *parsecmd;
    unsigned int parselength;
    int readmode;       // CBMDOS_FAM_*
    int filetype;       // 0 none, else CBMDOS_FT_SEQ .. CBMDOS_FT_REL
    int recordlength;   // 0, or 2-254 from ",L,x"
} cbmdos_cmd_parse_t;

// 0, or a DOS error: 34 no name, 31 an empty last option or a bad letter
// after ",A", 51 a record length outside 2-254. parsecmd is set on success
// (also for an empty name proper).
int cbmdos_command_parse(cbmdos_cmd_parse_t *parse);

// The text of a DOS error ("UNKNOWN ERROR NUMBER" for a code without one).
const char *cbmdos_errortext(unsigned int code);
// "DEL", "SEQ", "PRG", "USR", "REL", "CBM"; "???" for 6 and 7.
const char *cbmdos_filetype_get(unsigned int filetype);

// The 16-byte pattern of a name: at most 16 bytes, padded with 0xA0.
void cbmdos_dir_slot_create(const uint8_t *name, unsigned int length, uint8_t pattern[16]);
// 1 when a 16-byte directory name matches a pattern ('*' the rest, '?' one byte).
int cbmdos_parse_wildcard_compare(const uint8_t pattern[16], const uint8_t name[16]);
// 1 when the name holds '*' or '?'.
int cbmdos_parse_wildcard_check(const uint8_t *name, unsigned int length);
