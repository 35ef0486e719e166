/*
 * cbmdos.cpp - CBM DOS file naming: name parsing, error texts, file type
 * names and directory name patterns.
 */
#include "storage/cbmdos.h"

#include <cstring>

#include "core/lib.h"

namespace {

// Gives the text for a DOS error code or a file type by looking it up in two constant tables, and
// splits the string of an OPEN into bare name, access mode, type and record length. Nothing is
// kept between calls; the parser allocates the name it hands back. To match names, a caller pads a
// pattern to 16 bytes with cbmdos_dir_slot_create and compares it with a directory name padded the
// same way.
struct error_text_t {
    unsigned int code;
    const char *text;
};

// As the drives' DOS prints them: a text that begins with one of the words
// the DOS keeps once for all its messages (FILE, WRITE, DISK, RECORD) has a
// blank before it, "62, FILE NOT FOUND" beside "30,SYNTAX ERROR".
constexpr error_text_t error_texts[] = {
    {0, " OK"},
    {1, " FILES SCRATCHED"},
    {2, "SELECTED PARTITION"},
    {3, "UNIMPLEMENTED"},
    {20, "READ ERROR"},
    {21, "READ ERROR"},
    {22, "READ ERROR"},
    {23, "READ ERROR"},
    {24, "READ ERROR"},
    {25, " WRITE ERROR"},
    {26, " WRITE PROTECT ON"},
    {27, "READ ERROR"},
    {28, " WRITE ERROR"},
    {29, " DISK ID MISMATCH"},
    {30, "SYNTAX ERROR"},
    {31, "SYNTAX ERROR"},
    {32, "SYNTAX ERROR"},
    {33, "SYNTAX ERROR"},
    {34, "SYNTAX ERROR"},
    {39, " FILE NOT FOUND"},
    {50, " RECORD NOT PRESENT"},
    {51, "OVERFLOW IN RECORD"},
    {52, " FILE TOO LARGE"},
    {60, " WRITE FILE OPEN"},
    {61, " FILE NOT OPEN"},
    {62, " FILE NOT FOUND"},
    {63, " FILE EXISTS"},
    {64, " FILE TYPE MISMATCH"},
    {65, "NO BLOCK"},
    {66, "ILLEGAL TRACK OR SECTOR"},
    {67, "ILLEGAL TRACK OR SECTOR"},
    {70, "NO CHANNEL"},
    {72, " DISK FULL"},
    {73, "VIRTUAL DRIVE EMULATION V2.2"},
    {74, "DRIVE NOT READY"},
    {77, "SELECTED PARTITION ILLEGAL"},
    {80, "DIRECTORY NOT EMPTY"},
    {81, "PERMISSION DENIED"},
};

// Eight entries, one for each value the three-bit type mask can leave, so the lookup needs no
// range check.
constexpr const char *type_names[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM", "???", "???"};

} // namespace

const char *cbmdos_errortext(unsigned int code)
{
    for (const error_text_t &e : error_texts) {
        if (e.code == code) {
            return e.text;
        }
    }
    // A code absent from the table, such as 71, ends here, so the caller gets a string and not a
    // null pointer.
    return "UNKNOWN ERROR NUMBER";
}

const char *cbmdos_filetype_get(unsigned int filetype)
{
    // The mask drops the locked and closed flags: 0xC2 gives 2, which is PRG.
    return type_names[filetype & CBMDOS_FT_TYPE_MASK];
}

void cbmdos_dir_slot_create(const uint8_t *name, unsigned int length, uint8_t pattern[16])
{
    // Filling first provides the padding. A null name leaves all 16 bytes at 0xA0; a name of 16
    // bytes or more leaves no padding and gets no terminator.
    memset(pattern, 0xA0, 16);
    if (name != nullptr) {
        memcpy(pattern, name, length < 16 ? length : 16);
    }
}

int cbmdos_parse_wildcard_compare(const uint8_t pattern[16], const uint8_t name[16])
{
    for (int i = 0; i < 16; i++) {
        if (pattern[i] == '*') {
            return 1;
        }
        // A '?' also matches padding: "AB?" fits the name "AB", since byte 2 is skipped and byte 3
        // is 0xA0 on both sides.
        if (pattern[i] == '?') {
            continue;
        }
        if (pattern[i] != name[i]) {
            return 0;
        }
        // The bytes are equal here, so both names end at this point and what follows is not
        // compared.
        if (pattern[i] == 0xA0) {
            return 1;
        }
    }
    return 1;
}

int cbmdos_parse_wildcard_check(const uint8_t *name, unsigned int length)
{
    for (unsigned int i = 0; i < length; i++) {
        if (name[i] == '*' || name[i] == '?') {
            return 1;
        }
    }
    return 0;
}

int cbmdos_command_parse(cbmdos_cmd_parse_t *parse)
{
    parse->parsecmd = nullptr;
    parse->parselength = 0;
    parse->readmode = parse->secondary == 1 ? CBMDOS_FAM_WRITE : CBMDOS_FAM_READ;
    parse->filetype = 0;
    parse->recordlength = 0;
    if (parse->cmd == nullptr || parse->cmdlength == 0) {
        return CBMDOS_IPE_NO_NAME;
    }
    const uint8_t *cmd = parse->cmd;
    const unsigned int len = parse->cmdlength;

    unsigned int start = 0;
    // The first colon decides: "@0:NAME,P" gives start 3.
    const void *colon = memchr(cmd, ':', len);
    if (colon != nullptr) {
        // A drive number or "@" before the colon is not part of the name.
        start = static_cast<unsigned int>(static_cast<const uint8_t *>(colon) - cmd) + 1;
    } else if (cmd[0] == '$') {
        // "$" and "$0" leave an empty name, while "$AB" gives "AB".
        start = 1;
        if (len == 2 && (cmd[1] == '0' || cmd[1] == '1')) {
            start = 2;
        }
    }
    unsigned int end = start;
    while (end < len && cmd[end] != ',') {
        end++;
    }
    parse->parselength = end - start;
    // From here on parsecmd is set even when an option fails below, so the caller has to free it
    // after those errors too.
    parse->parsecmd = static_cast<char *>(lib_malloc(parse->parselength + 1));
    memcpy(parse->parsecmd, cmd + start, parse->parselength);

    unsigned int pos = end;
    // Each pass begins on a comma; a comma with nothing behind it, as in "NAME,", is an error.
    while (pos < len) {
        pos++; // the ','
        if (pos >= len) {
            return CBMDOS_IPE_INVAL;
        }
        const uint8_t c = cmd[pos++];
        switch (c) {
        case 'A': parse->readmode = CBMDOS_FAM_APPEND; break;
        case 'R': parse->readmode = CBMDOS_FAM_READ; break;
        case 'W': parse->readmode = CBMDOS_FAM_WRITE; break;
        case 'S': parse->filetype = CBMDOS_FT_SEQ; break;
        case 'P': parse->filetype = CBMDOS_FT_PRG; break;
        case 'U': parse->filetype = CBMDOS_FT_USR; break;
        case 'L':
            parse->filetype = CBMDOS_FT_REL;
            // The length is one raw byte, not digits. It is consumed here because a length of 44
            // is itself a comma and would otherwise start another option.
            if (pos + 1 < len && cmd[pos] == ',') {
                parse->recordlength = cmd[pos + 1];
                pos += 2;
                if (parse->recordlength < 2 || parse->recordlength > 254) {
                    return CBMDOS_IPE_OVERFLOW;
                }
            }
            break;
        default:
            // An unknown letter is ignored unless append was chosen before it: "N,X" passes,
            // "N,A,X" fails.
            if (parse->readmode == CBMDOS_FAM_APPEND) {
                return CBMDOS_IPE_INVAL;
            }
            break;
        }
        // Only the first letter of an option counts (",SEQ" is ",S").
        while (pos < len && cmd[pos] != ',') {
            pos++;
        }
    }

    // Secondary addresses 0 and 1 override any mode suffix, so ",W" on address 0 still reads.
    if (parse->secondary == 0) {
        parse->readmode = CBMDOS_FAM_READ;
    } else if (parse->secondary == 1) {
        parse->readmode = CBMDOS_FAM_WRITE;
    }
    // Only a write needs a definite type: PRG on address 1, SEQ on the higher ones. Reads and
    // appends without a type keep 0.
    if (parse->readmode == CBMDOS_FAM_WRITE && parse->filetype == 0) {
        parse->filetype = parse->secondary <= 1 ? CBMDOS_FT_PRG : CBMDOS_FT_SEQ;
    }
    return 0;
}
