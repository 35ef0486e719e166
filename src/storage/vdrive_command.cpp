/*
 * vdrive_command.cpp - the virtual drive's command channel: block and user
 * commands on "#" buffers, memory read, copy, rename, scratch, initialise,
 * format and validate.
 *
 * Every command ends with its result on the error channel. Parameters that
 * come from the computer are checked against the channel table and the
 * disk's geometry before anything is touched.
 */
#include "storage/vdrive.h"

#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "machine/c64glue.h"
#include "storage/diskimage.h"

namespace {

enum {
    // The longest command taken, a trailing carriage return included. The text, name, format and
    // pattern buffers below are all sized from it, so their bounds hold only because
    // vdrive_command_execute refuses anything longer first.
    MAX_COMMAND = 128,
    // Stands in for a byte of the memory read when the drive ROM cannot supply it, so that the
    // read still gives its full count.
    ROM_READ_FAILED = 0x55,
};

// The result of a command and the track and sector shown with it.
struct result_t {
    // The defaults let handlers return {} for success and {code} for an error that has no block to
    // show.
    int code = 0;
    unsigned int track = 0, sector = 0;
};

bool read_only(const vdrive_t *vdrive)
{
    return vdrive->image->read_only != 0;
}

bool is_alnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_separator(uint8_t c)
{
    return c == ' ' || c == ')' || c == ',' || c == '#' || c == 0x1D;
}

// Up to four decimal numbers of a block command: how many were found, or -1
// for a syntax error. Missing numbers are 0.
int block_parameters(const uint8_t *text, unsigned int length, unsigned int start, int out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    // Numbers start after the first colon, or at the caller's offset when there is none. "U1:2 0
    // 18 1" starts at index 3 and "U1 2 0 18 1" at index 2; both give 2, 0, 18, 1 and a count of
    // 4.
    const uint8_t *colon = static_cast<const uint8_t *>(memchr(text, ':', length));
    unsigned int i = colon != nullptr ? static_cast<unsigned int>(colon - text) + 1 : start;
    int count = 0;
    while (i < length) {
        const uint8_t c = text[i];
        if (is_separator(c)) {
            i++;
            continue;
        }
        if (c < '0' || c > '9') {
            return -1;
        }
        // A fifth number is a syntax error; out has room for four.
        if (count == 4) {
            return -1;
        }
        int value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            // Stops the value growing before an int could overflow, while the remaining digits are
            // still consumed. "1234567" gives 123456, and no input gives more than 999999, which
            // is still far too large to pass as a track or sector.
            if (value < 100000) {
                value = value * 10 + (text[i] - '0');
            }
            i++;
        }
        out[count++] = value;
        if (count == 4 && i < length && is_alnum(text[i])) {
            return -1;
        }
    }
    return count;
}

bool block_in_image(const vdrive_t *vdrive, int track, int sector)
{
    // The signs are tested before the casts, as a negative number would turn into a huge unsigned
    // one.
    return track > 0 && sector >= 0 && vdrive_sector_valid(vdrive, static_cast<unsigned int>(track),
                                                           static_cast<unsigned int>(sector));
}

// The "#" buffer on channel c, or NULL (error 70) for any other channel.
vdrive_channel_t *buffer_channel(vdrive_t *vdrive, int channel)
{
    // The range test must come first, since the number comes straight from the command text.
    // Channel 15 passes it but is refused by its mode.
    if (channel < 0 || channel >= 16 || vdrive->channels[channel].mode != BUFFER_MEMORY_BUFFER) {
        return nullptr;
    }
    return &vdrive->channels[channel];
}

// n holds channel, drive, track and sector; the drive number is not looked at. The checks run in
// the order channel, write protection, geometry, so the first that fails decides the error shown.
result_t block_read_write(vdrive_t *vdrive, char command, const int *n)
{
    vdrive_channel_t *p = buffer_channel(vdrive, n[0]);
    if (p == nullptr) {
        return {CBMDOS_IPE_NO_CHANNEL};
    }
    const bool write = command == 'W' || command == '2';
    if (write && read_only(vdrive)) {
        return {CBMDOS_IPE_WRITE_PROTECT_ON};
    }
    const unsigned int track = static_cast<unsigned int>(n[2]);
    const unsigned int sector = static_cast<unsigned int>(n[3]);
    if (!block_in_image(vdrive, n[2], n[3])) {
        return {CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector};
    }
    if (write) {
        if (command == 'W') {
            // B-W stores the index of the last byte in byte 0 of the block. With five bytes
            // written from position 1, bufptr is 6 and byte 0 becomes 5. The smallest value stored
            // is 1, also when nothing was written. U2 skips this and writes the buffer exactly as
            // it stands.
            const int end = p->bufptr - 1;
            p->buffer[0] = static_cast<uint8_t>(end < 1 ? 1 : end);
        }
        const int rc = vdrive_write_sector(vdrive, p->buffer, track, sector);
        if (rc != 0) {
            // A negative result is an outright failure without a DOS number and is shown as drive
            // not ready; a positive one already is the DOS error and is passed on with the block.
            return {rc < 0 ? CBMDOS_IPE_NOT_READY : rc, track, sector};
        }
        // The pointer goes back to where the matching read would put it: behind the length byte
        // for B-W, at the very first byte for U2.
        p->bufptr = command == 'W' ? 1 : 0;
        return {};
    }
    const int rc = diskimage_read_sector(vdrive->image, p->buffer, track, sector);
    if (rc != 0) {
        return {rc < 0 ? CBMDOS_IPE_NOT_READY : rc, track, sector};
    }
    if (command == 'R') {
        p->bufptr = 1;
        // Byte 0 is the index of the last byte, length is one past it. A block written with 5 in
        // byte 0 gives length 6, so bytes 1 to 5 are read.
        p->length = p->buffer[0] + 1;
    } else {
        // U1 gives the whole block, whatever a B-R before left as its end.
        p->bufptr = 0;
        p->length = 256;
    }
    return {};
}

// B-R, B-W, U1 and U2 (command 'R', 'W', '1', '2').
result_t block_transfer(vdrive_t *vdrive, char command, const uint8_t *text, unsigned int length, unsigned int start)
{
    int n[4];
    const int count = block_parameters(text, length, start, n);
    if (count <= 0) {
        log_error(vdrive_command_log, "B-R/W invalid parameter C:%i D:%i T:%i S:%i.", n[0], n[1], n[2], n[3]);
        return {};
    }
    return block_read_write(vdrive, command, n);
}

result_t block_command(vdrive_t *vdrive, char command, const uint8_t *text, unsigned int length)
{
    if (command == 'R' || command == 'W') {
        return block_transfer(vdrive, command, text, length, 3);
    }
    int n[4];
    if (block_parameters(text, length, 3, n) < 0) {
        return {CBMDOS_IPE_SYNTAX};
    }
    // n is changed by this call: for B-A on a taken block it comes back holding the next free
    // block, which is what the error message then shows. For an illegal block it still holds the
    // numbers that were asked for.
    const int code = vdrive_command_block(vdrive, command, n);
    if (code == CBMDOS_IPE_NO_BLOCK || (code == CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR && command != 'P')) {
        return {code, static_cast<unsigned int>(n[1]) & 0xFF, static_cast<unsigned int>(n[2]) & 0xFF};
    }
    return {code};
}

result_t user_command(vdrive_t *vdrive, const uint8_t *text, unsigned int length)
{
    const uint8_t c = length > 1 ? text[1] : 0;
    switch (c) {
    case '1':
    case 'A':
        return block_transfer(vdrive, '1', text, length, 2);
    case '2':
    case 'B':
        return block_transfer(vdrive, '2', text, length, 2);
    case '9':
    case 'I':
        // UI+ and UI- are accepted and change nothing. Without the sign the command falls through
        // to the reset below.
        if (length > 2 && (text[2] == '+' || text[2] == '-')) {
            return {};
        }
        [[fallthrough]];
    case ':':
    case 'J':
        // The reset commands close the data channels, which completes files being written, and
        // then show the DOS version message as their result.
        vdrive_close_all_channels(vdrive);
        return {CBMDOS_IPE_DOS_VERSION};
    case '0':
        return {};
    default:
        return {CBMDOS_IPE_NOT_READY};
    }
}

// The drive model whose DOS ROM a disk of the format implies.
unsigned int rom_model(int format)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_1571: return 1571;
    case VDRIVE_IMAGE_FORMAT_1581: return 1581;
    case VDRIVE_IMAGE_FORMAT_2040: return 2040;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: return 1001;
    default: return 1541;
    }
}

// The entry named by a parse: a copy in out, or false. Deleted entries are skipped.
bool find_entry(vdrive_t *vdrive, const cbmdos_cmd_parse_t *parse, unsigned int type, uint8_t out[32])
{
    // A directory name has 16 bytes, and so has the search pattern. Callers make sure the name is
    // not empty, because a length of 0 does not build a new pattern.
    const unsigned int length = parse->parselength < 16 ? parse->parselength : 16;
    vdrive_dir_find_first_slot(vdrive, reinterpret_cast<const uint8_t *>(parse->parsecmd),
                               static_cast<int>(length), type);
    const uint8_t *e;
    while ((e = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
        if ((e[2] & CBMDOS_FT_TYPE_MASK) != CBMDOS_FT_DEL) {
            // The copy outlives later searches, which overwrite the drive's own entry. The search
            // state itself stays on this entry, and rename_command relies on that to edit it in
            // place.
            memcpy(out, e, 32);
            return true;
        }
    }
    return false;
}

// A parsed name: 0 or the parse's DOS error (the name freed on failure).
int parse_name(cbmdos_cmd_parse_t *parse, const uint8_t *text, unsigned int length)
{
    *parse = {};
    // On success parsecmd belongs to the caller, who has to free it on every path.
    parse->cmd = text;
    parse->cmdlength = length;
    const int rc = cbmdos_command_parse(parse);
    if (rc != 0) {
        lib_free(parse->parsecmd);
        parse->parsecmd = nullptr;
    }
    return rc;
}

int open_channel(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary)
{
    return vdrive_iec_open(vdrive, name, length, secondary, nullptr);
}

// Scratches the file being written on a channel (a failed copy): the
// channel is closed first so that its blocks are known to the BAM.
void discard_written_file(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_channel_t *p = &vdrive->channels[secondary];
    // The entry's place is noted before the close, since the channel's fields no longer describe
    // the file once it has been closed.
    const unsigned int track = p->dir_track, sector = p->dir_sector, slot = p->dir_slot;
    vdrive_iec_close(vdrive, secondary);
    uint8_t buf[256];
    // The sector is read again from the image because closing the file may have rewritten its
    // entry. A type byte of 0 means there is no entry left to remove.
    if (diskimage_read_sector(vdrive->image, buf, track, sector) == 0 && buf[32 * slot + 2] != 0) {
        vdrive_dir_remove_slot(vdrive, buf + 32 * slot);
    }
}

// The entry that the name from..end (after a drive and ':') names.
bool named_entry(vdrive_t *vdrive, const uint8_t *from, const uint8_t *end, uint8_t out[32])
{
    cbmdos_cmd_parse_t parse;
    if (parse_name(&parse, from, static_cast<unsigned int>(end - from)) != 0) {
        return false;
    }
    // An empty name counts as not found and never reaches the search.
    const bool found = parse.parselength > 0 && find_entry(vdrive, &parse, 0, out);
    lib_free(parse.parsecmd);
    return found;
}

// C:new=old1,old2,...
result_t copy_command(vdrive_t *vdrive, const uint8_t *text, unsigned int length)
{
    const uint8_t *eq = static_cast<const uint8_t *>(memchr(text, '=', length));
    const uint8_t *colon = static_cast<const uint8_t *>(memchr(text, ':', length));
    // The colon has to belong to the new name. In "C:NEW=OLD" it comes before the equals sign; in
    // "C NEW=0:OLD" it comes after it, and that is refused.
    if (eq == nullptr || colon == nullptr || colon > eq) {
        return {CBMDOS_IPE_SYNTAX};
    }
    if (read_only(vdrive)) {
        return {CBMDOS_IPE_WRITE_PROTECT_ON};
    }
    const uint8_t *name = text;
    // Keeps the part after the last colon before the equals sign, so "C0:NEW=OLD" leaves "NEW".
    for (const uint8_t *c = text; c < eq; c++) {
        if (*c == ':') {
            name = c + 1;
        }
    }
    const uint8_t *end = text + length;
    // Copies are made of files named one by one.
    if (cbmdos_parse_wildcard_check(name, static_cast<unsigned int>(end - name))) {
        return {CBMDOS_IPE_SYNTAX};
    }
    // Nothing is written unless the copy can be made: a name that is taken,
    // then a source that is not there.
    uint8_t entry[32];
    if (named_entry(vdrive, name, eq, entry)) {
        return {CBMDOS_IPE_FILE_EXISTS};
    }
    unsigned int type = CBMDOS_FT_PRG;
    // The bound includes end so that an empty last name is looked at too: "C:A=B," has a second
    // source of length 0, which is not found and stops the copy before anything is written. After
    // a last name that runs to end, source becomes end + 1 and the loop stops.
    for (const uint8_t *source = eq + 1; source <= end;) {
        const uint8_t *stop = static_cast<const uint8_t *>(memchr(source, ',', static_cast<size_t>(end - source)));
        if (stop == nullptr) {
            stop = end;
        }
        if (!named_entry(vdrive, source, stop, entry)) {
            return {CBMDOS_IPE_NOT_FOUND};
        }
        // The copy is a file of the type of its first source.
        if (source == eq + 1) {
            type = entry[2] & CBMDOS_FT_TYPE_MASK;
        }
        source = stop + 1;
    }
    char typed[MAX_COMMAND + 3];
    const unsigned int name_length = static_cast<unsigned int>(eq - name);
    memcpy(typed, name, name_length);
    typed[name_length] = ',';
    // The type letter makes channel 1 create a file of the source's type. A relative source gets
    // 'P' here, but it is refused below once it is open on channel 0.
    typed[name_length + 1] = type == CBMDOS_FT_SEQ ? 'S' : type == CBMDOS_FT_USR ? 'U' : 'P';
    if (open_channel(vdrive, reinterpret_cast<const uint8_t *>(typed), name_length + 2, 1) != 0) {
        return {CBMDOS_IPE_FILE_EXISTS};
    }
    const uint8_t *source = eq + 1;
    // Channel 1 stays open over all sources while channel 0 opens them one after another, so their
    // bytes are joined in the order given.
    while (source <= end) {
        const uint8_t *stop = static_cast<const uint8_t *>(memchr(source, ',', static_cast<size_t>(end - source)));
        if (stop == nullptr) {
            stop = end;
        }
        const uint8_t *from = source;
        for (const uint8_t *c = source; c < stop; c++) {
            if (*c == ':') {
                from = c + 1;
            }
        }
        if (open_channel(vdrive, from, static_cast<unsigned int>(stop - from), 0) != 0) {
            discard_written_file(vdrive, 1);
            return {CBMDOS_IPE_NOT_FOUND};
        }
        if (vdrive->channels[0].mode == BUFFER_RELATIVE) {
            // Read as a byte stream a relative file ends after its first record.
            vdrive_iec_close(vdrive, 0);
            discard_written_file(vdrive, 1);
            return {CBMDOS_IPE_BAD_TYPE};
        }
        for (;;) {
            uint8_t b = 0;
            const int st = vdrive_iec_read(vdrive, &b, 0);
            // Anything besides the end-of-data bit means that no byte was delivered, so nothing
            // may be written for it.
            if (st & ~0x40) {
                break;
            }
            if (vdrive_iec_write(vdrive, b, 1) != 0) {
                vdrive_iec_close(vdrive, 0);
                discard_written_file(vdrive, 1);
                return {CBMDOS_IPE_DISK_FULL};
            }
            // End of data arrives together with the last byte, so it can only be tested after that
            // byte has been written. Testing it earlier would cut one byte off each source.
            if (st & 0x40) {
                break;
            }
        }
        vdrive_iec_close(vdrive, 0);
        source = stop + 1;
    }
    // The close completes the file, so it can still fail after every byte was accepted; its result
    // decides whether the copy succeeded.
    if (vdrive_iec_close(vdrive, 1) != 0) {
        return {CBMDOS_IPE_WRITE_ERROR};
    }
    return {};
}

// R:new=old
result_t rename_command(vdrive_t *vdrive, const uint8_t *text, unsigned int length)
{
    const uint8_t *eq = static_cast<const uint8_t *>(memchr(text, '=', length));
    const uint8_t *colon = static_cast<const uint8_t *>(memchr(text, ':', length));
    if (eq == nullptr || colon == nullptr || colon > eq) {
        return {CBMDOS_IPE_SYNTAX};
    }
    cbmdos_cmd_parse_t new_name, old_name;
    // For "R0:NEW=0:OLD" the new name starts at index 3 and runs for 3 characters up to the equals
    // sign; the old name is the rest, "0:OLD".
    const unsigned int new_start = static_cast<unsigned int>(colon - text) + 1;
    int rc = parse_name(&new_name, text + new_start, static_cast<unsigned int>(eq - text) - new_start);
    if (rc != 0) {
        return {rc};
    }
    rc = parse_name(&old_name, eq + 1, static_cast<unsigned int>(text + length - eq - 1));
    if (rc != 0) {
        // The first parse succeeded and still owns its name, while parse_name has already freed
        // the second.
        lib_free(new_name.parsecmd);
        return {rc};
    }
    result_t r;
    uint8_t entry[32];
    if (cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(new_name.parsecmd), new_name.parselength) ||
        cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(old_name.parsecmd), old_name.parselength)) {
        // A rename names one file by one name.
        r.code = CBMDOS_IPE_SYNTAX;
    } else if (read_only(vdrive)) {
        r.code = CBMDOS_IPE_WRITE_PROTECT_ON;
    } else if (new_name.parselength == 0 || old_name.parselength == 0) {
        r.code = CBMDOS_IPE_NO_NAME;
    } else if (find_entry(vdrive, &new_name, static_cast<unsigned int>(new_name.filetype), entry)) {
        // The search for the new name must run before the one for the old name: the last search
        // decides which entry dir_buffer and slot point at, and the edit below needs them on the
        // old file.
        r.code = CBMDOS_IPE_FILE_EXISTS;
    } else if (!find_entry(vdrive, &old_name, 0, entry)) {
        r.code = CBMDOS_IPE_NOT_FOUND;
    } else {
        // The edit is made in the buffered sector, not in the copy in entry, because the buffer is
        // what gets written back.
        uint8_t *slot = vdrive->dir_buffer + 32 * vdrive->slot;
        cbmdos_dir_slot_create(reinterpret_cast<const uint8_t *>(new_name.parsecmd), new_name.parselength, slot + 5);
        // Without a type in the new name the file keeps the one it has.
        if (new_name.filetype != 0) {
            // The closed and locked flags stay: a renamed file must not turn into an unclosed one.
            slot[2] = static_cast<uint8_t>((slot[2] & ~CBMDOS_FT_TYPE_MASK) | new_name.filetype);
        }
        if (vdrive_dir_write_buffer(vdrive) != 0) {
            r = {CBMDOS_IPE_WRITE_ERROR, static_cast<unsigned int>(vdrive->dir_buffer_track),
                 static_cast<unsigned int>(vdrive->dir_buffer_sector)};
        }
    }
    lib_free(new_name.parsecmd);
    lib_free(old_name.parsecmd);
    return r;
}

// The type that a letter after '=' in a scratch pattern selects; 0: any.
unsigned int pattern_type(uint8_t letter)
{
    switch (letter) {
    case 'S': return CBMDOS_FT_SEQ;
    case 'P': return CBMDOS_FT_PRG;
    case 'U': return CBMDOS_FT_USR;
    case 'R': return CBMDOS_FT_REL;
    default: return 0;
    }
}

// S:pattern,pattern,...: every file that one of the patterns names (a
// pattern may end in "=" and a type letter, and start with a drive and ':').
// Locked files stay.
result_t scratch_command(vdrive_t *vdrive, const uint8_t *text, unsigned int length)
{
    struct pattern_t {
        const uint8_t *name;
        unsigned int length;
        unsigned int type;
    };
    // At most 126 characters can follow the colon, and a pattern needs at least one character plus
    // a comma between patterns, so no more than 63 can occur. The names point into the command
    // text, which stays alive until the command ends.
    pattern_t patterns[MAX_COMMAND / 2 + 1];
    unsigned int count_patterns = 0;
    const uint8_t *end = text + length;
    // text points at the colon, so the first pattern starts one further on. "S0:A*=S,B" arrives as
    // ":A*=S,B" and gives "A*" for sequential files and "B" for any type.
    for (const uint8_t *from = text + 1; from <= end;) {
        const uint8_t *stop = static_cast<const uint8_t *>(memchr(from, ',', static_cast<size_t>(end - from)));
        if (stop == nullptr) {
            stop = end;
        }
        const uint8_t *name = from;
        for (const uint8_t *c = from; c < stop; c++) {
            if (*c == ':') {
                name = c + 1;
            }
        }
        const uint8_t *eq = static_cast<const uint8_t *>(memchr(name, '=', static_cast<size_t>(stop - name)));
        const uint8_t *name_end = eq != nullptr ? eq : stop;
        // Empty patterns are dropped, so "S:A,,B" has two. This also keeps zero lengths away from
        // the search, which would not build a new pattern for them.
        if (name_end > name) {
            const unsigned int n = static_cast<unsigned int>(name_end - name);
            const unsigned int type = eq != nullptr && eq + 1 < stop ? pattern_type(eq[1]) : 0;
            patterns[count_patterns++] = {name, n < 16 ? n : 16, type};
        }
        from = stop + 1;
    }
    if (count_patterns == 0) {
        return {CBMDOS_IPE_NO_NAME};
    }
    if (read_only(vdrive)) {
        return {CBMDOS_IPE_WRITE_PROTECT_ON};
    }
    unsigned int count = 0;
    for (unsigned int i = 0; i < count_patterns; i++) {
        const pattern_t &pt = patterns[i];
        log_message(LOG_DEFAULT, "remove name= '%.*s' len=%d (%d) type= %d.", static_cast<int>(pt.length),
                    reinterpret_cast<const char *>(pt.name), static_cast<int>(pt.length), static_cast<int>(length),
                    static_cast<int>(pt.type));
        // Remembers where the last removal took place. It starts afresh for each pattern, with -1
        // matching no real position.
        int last_track = -1, last_sector = -1, last_slot = -1;
        for (;;) {
            // A locked file stays and is not counted; the search starts afresh
            // after each removal, so it passes over them again.
            vdrive_dir_find_first_slot(vdrive, pt.name, static_cast<int>(pt.length), pt.type);
            const uint8_t *e = vdrive_dir_find_next_slot(vdrive);
            while (e != nullptr && (e[2] & CBMDOS_FT_LOCKED) != 0) {
                e = vdrive_dir_find_next_slot(vdrive);
            }
            if (e == nullptr) {
                break;
            }
            // A removal that fails, or that a broken disk undoes (a directory
            // running through the BAM block), would find the same entry again: stop there.
            const bool again = vdrive->dir_buffer_track == last_track && vdrive->dir_buffer_sector == last_sector &&
                               vdrive->slot == last_slot;
            last_track = vdrive->dir_buffer_track;
            last_sector = vdrive->dir_buffer_sector;
            last_slot = vdrive->slot;
            // The position is noted before the removal so that an error can name the directory
            // sector. When the same entry turns up again, no second removal is tried.
            if (again || vdrive_dir_remove_found_slot(vdrive) != 0) {
                return {CBMDOS_IPE_WRITE_ERROR, static_cast<unsigned int>(last_track),
                        static_cast<unsigned int>(last_sector)};
            }
            count++;
        }
    }
    // Nothing matched is no error: the count is 0.
    vdrive->deleted_files = static_cast<int>(count);
    // The count takes the place of the track in the message, so three deleted files show as 3 and
    // 0.
    return {CBMDOS_IPE_DELETED, count, 0};
}

// P: the channel, record and position come as raw bytes.
result_t position_command(vdrive_t *vdrive, const uint8_t *text, unsigned int length)
{
    // Only the low four bits count, so programs that send the channel with 96 added, such as 98
    // for channel 2, reach the right one. Missing bytes select record 1 and position 1.
    const unsigned int channel = length > 1 ? text[1] & 0x0F : 0;
    const unsigned int low = length > 2 ? text[2] : 1;
    const unsigned int high = length > 3 ? text[3] : 0;
    const unsigned int position = length > 4 ? text[4] : 1;
    return {vdrive_rel_position(vdrive, channel, low, high, position)};
}

// Picks the handler by the first letter. Memory reads come from the ROM and need no disk, and
// initialise makes its own image test, so both are handled before the general one.
result_t dispatch(vdrive_t *vdrive, const uint8_t *text, unsigned int length, const uint8_t *after_colon,
                  unsigned int after_length)
{
    const uint8_t c = text[0];
    if (c == 'U') {
        return user_command(vdrive, text, length);
    }
    if (c == 'M' && length > 1 && text[1] == '-') {
        if (length > 2 && text[2] == 'R') {
            // The address comes low byte first: 0x00, 0xC0 reads from 0xC000.
            const unsigned int address = (length > 3 ? text[3] : 0) | ((length > 4 ? text[4] : 0) << 8);
            // Without a count byte the drive's DOS reads one byte.
            const unsigned int count = length > 5 ? text[5] : 1;
            return {vdrive_command_memory_read(vdrive, address, count)};
        }
        // Other memory commands, such as M-W and M-E, are refused, as there is no running drive
        // code they could act on.
        return {CBMDOS_IPE_SYNTAX};
    }
    if (c == 'I') {
        return {vdrive_command_initialize(vdrive)};
    }
    // Unknown letters are sorted out before the image test, so they are reported as such even
    // without a disk.
    if (c != 'B' && c != 'C' && c != 'R' && c != 'S' && c != 'N' && c != 'V' && c != 'P') {
        return {CBMDOS_IPE_INVAL};
    }
    if (vdrive->image == nullptr) {
        return {CBMDOS_IPE_NOT_READY, 18, 0};
    }
    // Without a BAM that reads, nothing that allocates, frees or writes files runs.
    if (vdrive->bam_error != 0 && (c == 'C' || c == 'R' || c == 'S' || (c == 'B' && length > 2 && text[1] == '-'
                                                                       && (text[2] == 'A' || text[2] == 'F')))) {
        // N is not held back, since formatting is what writes a new BAM, and V reads the BAM again
        // and reports its error itself. Direct block reads, block writes and buffer positioning do
        // not use the BAM and go on working.
        return {vdrive->bam_error, vdrive->bam_track, vdrive->bam_sector};
    }
    switch (c) {
    case 'B':
        // strchr also matches the terminating zero of its string, so a zero byte in the command
        // has to be excluded separately.
        if (length > 2 && text[1] == '-' && strchr("AFPRW", text[2]) != nullptr && text[2] != 0) {
            return block_command(vdrive, static_cast<char>(text[2]), text, length);
        }
        return {CBMDOS_IPE_INVAL};
    case 'C':
        return copy_command(vdrive, text, length);
    case 'R':
        return rename_command(vdrive, text, length);
    case 'S':
        if (after_colon == nullptr) {
            return {CBMDOS_IPE_NO_NAME};
        }
        return scratch_command(vdrive, after_colon, after_length);
    case 'N': {
        // after_length counts the colon, so 1 means that nothing follows it.
        if (after_colon == nullptr || after_length <= 1) {
            return {CBMDOS_IPE_SYNTAX};
        }
        char arg[MAX_COMMAND + 1];
        memcpy(arg, after_colon + 1, after_length - 1);
        arg[after_length - 1] = '\0';
        return {vdrive_command_format(vdrive, arg)};
    }
    case 'V':
        return {vdrive_command_validate(vdrive)};
    case 'P':
        return position_command(vdrive, text, length);
    default:
        return {CBMDOS_IPE_INVAL};
    }
}

} // namespace

int vdrive_command_execute(vdrive_t *vdrive, const uint8_t *command, unsigned int length)
{
    // An empty command leaves the message on the error channel as it is.
    if (length == 0) {
        return 0;
    }
    result_t r;
    if (length > MAX_COMMAND) {
        r.code = CBMDOS_IPE_LONG_LINE;
    } else {
        uint8_t text[MAX_COMMAND + 1];
        memcpy(text, command, length);
        // One carriage return at the end is dropped. A command made of nothing else becomes empty
        // and is reported as invalid below.
        if (text[length - 1] == '\r') {
            length--;
        }
        text[length] = '\0';
        const uint8_t *colon = length > 0 ? static_cast<const uint8_t *>(memchr(text, ':', length)) : nullptr;
        const unsigned int after_length = colon != nullptr ? static_cast<unsigned int>(text + length - colon) : 0;
        // Clears the old message first: a new error replaces a shown one only after a return to 0,
        // so errors set by the steps of this command would otherwise be lost.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        if (length == 0) {
            r.code = CBMDOS_IPE_INVAL;
        } else {
            r = dispatch(vdrive, text, length, colon, after_length);
        }
        if (r.code == CBMDOS_IPE_INVAL) {
            log_error(vdrive_command_log, "Wrong command `%s'.", reinterpret_cast<const char *>(text));
        }
    }
    // A step that already put this error up with its own track and sector keeps it.
    if (r.code == 0 || vdrive->last_code != r.code) {
        // Setting the code back to 0 lets the final result replace whatever a step has put up in
        // between.
        vdrive->last_code = 0;
        vdrive_command_set_error(vdrive, r.code, r.track, r.sector);
    }
    return r.code;
}

int vdrive_command_block(vdrive_t *vdrive, char command, int *n)
{
    if (command == 'P') {
        vdrive_channel_t *p = buffer_channel(vdrive, n[0]);
        if (p == nullptr) {
            return CBMDOS_IPE_NO_CHANNEL;
        }
        // B-P only moves the pointer and does not touch the disk.
        p->bufptr = n[1] & 0xFF;
        return 0;
    }
    if (!block_in_image(vdrive, n[1], n[2])) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    // A write-protected disk keeps its BAM, in memory too.
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    unsigned int track = static_cast<unsigned int>(n[1]);
    unsigned int sector = static_cast<unsigned int>(n[2]);
    if (command == 'F') {
        // Freeing a block that is already free is no error; the BAM is written either way.
        vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector);
    } else if (!vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, track, sector)) {
        // Taken: name the next free block above it without taking it, as
        // the drive's DOS does (programs look for free blocks this way):
        // the higher sectors of its track, then the higher tracks from
        // sector 0, the directory track among them; none gives 0/0.
        n[1] = 0;
        n[2] = 0;
        // With sector 5 of track 18 taken, the search tries 18/6 and up, then 19/0 and so on to
        // the last track. Only the first track starts behind the requested sector; s is 0 from
        // then on.
        for (unsigned int t = track, s = sector + 1; t <= vdrive->num_tracks; t++, s = 0) {
            const int sectors = vdrive_get_max_sectors(vdrive->image_format, t);
            // The comparison is signed because the sector count can be -1, which as an unsigned
            // number would never end the loop.
            for (; static_cast<int>(s) < sectors; s++) {
                if (vdrive_bam_is_sector_free(vdrive->image_format, vdrive->bam, t, s)) {
                    n[1] = static_cast<int>(t);
                    n[2] = static_cast<int>(s);
                    return CBMDOS_IPE_NO_BLOCK;
                }
            }
        }
        return CBMDOS_IPE_NO_BLOCK;
    }
    // The change is kept on the disk at once: a detach would otherwise lose it.
    return vdrive_bam_write_bam(vdrive) == 0 ? 0 : CBMDOS_IPE_WRITE_ERROR;
}

int vdrive_command_memory_read(vdrive_t *vdrive, unsigned int address, unsigned int count)
{
    // A count of 0 reads 256 bytes; the reading stops at the end of the address's page.
    const unsigned int page_left = 256 - (address & 0xFF);
    // Reading 32 bytes from 0xC0F0 gives 16, as only those are left in the page. This also keeps
    // the count within the 256 bytes of mem_buffer and the address from wrapping past 0xFFFF.
    if (count == 0 || count > page_left) {
        count = page_left;
    }
    const unsigned int model = rom_model(vdrive->image_format);
    for (unsigned int i = 0; i < count; i++) {
        const uint16_t addr = static_cast<uint16_t>(address + i);
        uint8_t b = 0;
        // Addresses below 0x8000 are not backed by anything here and read as 0.
        if (addr >= 0x8000 && c64_drive_rom_read(model, addr, &b) != 0) {
            b = ROM_READ_FAILED;
        }
        vdrive->mem_buffer[i] = b;
    }
    vdrive->mem_length = static_cast<int>(count);
    return CBMDOS_IPE_MEMORY_READ;
}

int vdrive_command_initialize(vdrive_t *vdrive)
{
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    // The channels must be closed before the BAM is read: completing a written file can still
    // change the BAM in memory, and the read replaces that copy.
    vdrive_close_all_channels(vdrive);
    return vdrive_bam_read_bam(vdrive);
}

int vdrive_command_format(vdrive_t *vdrive, const char *text)
{
    if (text == nullptr || text[0] == '\0') {
        return CBMDOS_IPE_SYNTAX;
    }
    if (vdrive->image == nullptr) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // An image kept in a file needs that file to be open, or the writes below would have nowhere
    // to go.
    if (vdrive->image->device == DISK_IMAGE_DEVICE_FS &&
        (vdrive->image->media.fsimage == nullptr || vdrive->image->media.fsimage->fd == nullptr)) {
        return CBMDOS_IPE_NOT_READY;
    }
    char name[17];
    // Missing ID characters stay blanks: "GAMES" gets two, and "GAMES,A" gets an A and one blank.
    uint8_t id[3] = {' ', ' ', 0};
    const char *comma = strchr(text, ',');
    size_t name_length = comma != nullptr ? static_cast<size_t>(comma - text) : strlen(text);
    if (name_length > 16) {
        name_length = 16;
    }
    memcpy(name, text, name_length);
    name[name_length] = '\0';
    // With a comma as the first character the name is empty, and a single blank is used instead.
    if (comma == text) {
        strcpy(name, " ");
    }
    if (comma != nullptr && comma[1] != '\0') {
        id[0] = static_cast<uint8_t>(comma[1]);
        if (comma[2] != '\0') {
            id[1] = static_cast<uint8_t>(comma[2]);
        }
    }
    uint8_t dir[256] = {};
    // A link track of 0 marks the last block of a chain, and 0xFF the last byte used in it. With
    // all entries zero this is a complete, empty directory.
    dir[1] = 0xFF;
    if (vdrive_write_sector(vdrive, dir, vdrive->dir_track, vdrive->dir_sector) != 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    // The new BAM has no sector marked free yet. It must be on the disk before validate runs,
    // because validate starts by reading it back; validate then works out the free blocks. Data
    // blocks are not erased.
    vdrive_bam_create_empty_bam(vdrive, name, id);
    if (vdrive_bam_write_bam(vdrive) != 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    return vdrive_command_validate(vdrive);
}

int vdrive_command_validate(vdrive_t *vdrive)
{
    int rc = vdrive_command_initialize(vdrive);
    if (rc != 0) {
        return rc;
    }
    // Tested only after the initialise, so a write-protected disk still has its channels closed
    // and its BAM read again.
    if (read_only(vdrive)) {
        return CBMDOS_IPE_WRITE_PROTECT_ON;
    }
    // A copy of the BAM as just read, put back if any step fails, so that a half-built one never
    // stays in use.
    uint8_t *kept = static_cast<uint8_t *>(lib_malloc(VDRIVE_BAM_SIZE));
    memcpy(kept, vdrive->bam, VDRIVE_BAM_SIZE);
    const int format = vdrive->image_format;
    // Rebuilds from nothing: first no sector is free, then each existing one is freed, and after
    // that the blocks in use are taken again chain by chain.
    vdrive_bam_clear_all(format, vdrive->bam, vdrive->num_tracks);
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        const int n = vdrive_get_max_sectors(format, t);
        for (int s = 0; s < n; s++) {
            vdrive_bam_free_sector(format, vdrive->bam, t, static_cast<unsigned int>(s));
        }
    }
    // The header block links on to the directory, so following this one chain takes both; on a
    // 1541 it runs from 18/0 to 18/1 and onwards.
    rc = vdrive_bam_allocate_chain(vdrive, vdrive->bam_track, vdrive->bam_sector);
    // Track 53 holds the BAM of the second side. No chain leads there, so the whole track is taken
    // by hand.
    if (rc == 0 && format == VDRIVE_IMAGE_FORMAT_1571) {
        const int n = vdrive_get_max_sectors(format, 53);
        for (int s = 0; s < n; s++) {
            vdrive_bam_allocate_sector(format, vdrive->bam, 53, static_cast<unsigned int>(s));
        }
    }
    // On a 1581 the header 40/0 links straight to the directory at 40/3, so the two BAM sectors in
    // between have to be taken separately.
    if (rc == 0 && format == VDRIVE_IMAGE_FORMAT_1581) {
        vdrive_bam_allocate_sector(format, vdrive->bam, vdrive->bam_track, vdrive->bam_sector + 1);
        vdrive_bam_allocate_sector(format, vdrive->bam, vdrive->bam_track, vdrive->bam_sector + 2);
    }
    if (rc == 0) {
        vdrive_dir_find_first_slot(vdrive, reinterpret_cast<const uint8_t *>("*"), 1, 0);
        const uint8_t *e;
        while (rc == 0 && (e = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
            if (e[2] & CBMDOS_FT_CLOSED) {
                if (e[3] != 0) {
                    // Bytes 3 and 4 are the file's first block. If two files share a block, the
                    // second chain meets it already taken, gives error 65 and ends the validation.
                    rc = vdrive_bam_allocate_chain(vdrive, e[3], e[4]);
                }
                // A relative file has a second chain, its side sectors, starting at bytes 21 and
                // 22. Without this step they would be marked free and could be overwritten.
                if (rc == 0 && (e[2] & CBMDOS_FT_TYPE_MASK) == CBMDOS_FT_REL && e[21] != 0) {
                    rc = vdrive_bam_allocate_chain(vdrive, e[21], e[22]);
                }
            } else {
                // An unclosed file loses its entry, and as its chain is not followed its blocks
                // stay free. The buffered sector is changed rather than e, which is only a copy,
                // and is written before the search moves on to another sector.
                vdrive->dir_buffer[32 * vdrive->slot + 2] = 0;
                if (vdrive_dir_write_buffer(vdrive) != 0) {
                    rc = CBMDOS_IPE_WRITE_ERROR;
                }
            }
        }
    }
    if (rc == 0 && vdrive_bam_write_bam(vdrive) != 0) {
        rc = CBMDOS_IPE_WRITE_ERROR;
    }
    if (rc != 0) {
        memcpy(vdrive->bam, kept, VDRIVE_BAM_SIZE);
    }
    lib_free(kept);
    return rc;
}
