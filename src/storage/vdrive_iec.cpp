/*
 * vdrive_iec.cpp - the virtual drive's sixteen channels and its six device
 * operations: OPEN with name parsing, sequential files read and written
 * block by block (new, "@" replaced, appended), the "$" listing, "#"
 * direct-access buffers, and channel 15 with the DOS error channel.
 *
 * Every walk along a block chain stops at the first block it meets a second
 * time, so a cyclic chain ends in error 66 instead of a hang or a flood.
 */
#include "storage/vdrive.h"

#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "storage/diskimage.h"
#include "storage/serial.h"

// An append channel's file as it stood when it was opened.
struct vdrive_append_s {
    uint8_t slot[32];          // the entry, closed, with its block count
    uint8_t last[256];         // the chain's last block, or unused when the file had none
    unsigned int track, sector;  // where that block lies; 0 when the file had no block
};

namespace {

enum {
    STATUS_OK = 0,
    STATUS_FAIL = 2,
    STATUS_EOF = SERIAL_ST_EOF,
    STATUS_NOT_PRESENT = SERIAL_ST_NOT_PRESENT,
    BYTE_PAST_END = 199,
};

bool read_only(const vdrive_t *vdrive)
{
    return vdrive->image != nullptr && vdrive->image->read_only;
}

uint8_t *new_buffer(size_t size)
{
    return static_cast<uint8_t *>(lib_malloc(size));
}

constexpr size_t visited_bytes = (VDRIVE_MAX_TRACKS + 1) * 64 / 8;

// Reads a block of a chain into the channel's buffer: 0, or the DOS error
// (66 for a block outside the image or one the chain already passed, 74
// for a failed read).
int read_chain_block(vdrive_t *vdrive, vdrive_channel_t *p, unsigned int track, unsigned int sector)
{
    if (!vdrive_sector_valid(vdrive, track, sector) || sector >= 64) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    if (p->visited == nullptr) {
        p->visited = new_buffer(visited_bytes);
    }
    const unsigned int bit = track * 64 + sector;
    if (p->visited[bit / 8] & (1u << (bit % 8))) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;   // the chain runs in a circle
    }
    p->visited[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    const int rc = diskimage_read_sector(vdrive->image, p->buffer, track, sector);
    if (rc < 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (rc > 0) {
        return rc;
    }
    p->track = static_cast<int>(track);
    p->sector = static_cast<int>(sector);
    p->blocks++;
    return 0;
}

// Opens the chain from (track, sector) for reading on the channel.
int open_chain(vdrive_t *vdrive, vdrive_channel_t *p, unsigned int track, unsigned int sector)
{
    p->buffer = new_buffer(256);
    p->mode = BUFFER_SEQUENTIAL;
    p->readmode = CBMDOS_FAM_READ;
    p->blocks = 0;
    const int rc = read_chain_block(vdrive, p, track, sector);
    if (rc != 0) {
        vdrive_command_set_error(vdrive, rc, track, sector);
        vdrive_channel_free(p);
        return STATUS_FAIL;
    }
    p->bufptr = 2;
    vdrive_set_last_read(track, sector, p->buffer);
    return STATUS_OK;
}

void remember_entry(vdrive_t *vdrive, vdrive_channel_t *p)
{
    p->dir_track = static_cast<uint8_t>(vdrive->dir_buffer_track);
    p->dir_sector = static_cast<uint8_t>(vdrive->dir_buffer_sector);
    p->dir_slot = static_cast<uint8_t>(vdrive->slot);
}

void add_block(uint8_t *slot)
{
    const unsigned int blocks = (slot[30] | (slot[31] << 8)) + 1;
    slot[30] = static_cast<uint8_t>(blocks & 0xFF);
    slot[31] = static_cast<uint8_t>(blocks >> 8);
}

// Writes the channel's block. Not the last: the block is full and more data
// follows, so the next block is allocated and linked; the last: count is the
// block's length (bufptr) and the block ends the chain. 0, or -1 with the
// error (72 disk full, 25 write error, 20/22 a G64 sector not found) on channel 15.
int write_block(vdrive_t *vdrive, vdrive_channel_t *p, int count, bool last)
{
    uint8_t *slot = p->slot;
    if (p->track == 0) {
        unsigned int t = 0, s = 0;
        if (vdrive_bam_alloc_first_free_sector(vdrive, vdrive->bam, &t, &s) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        p->track = static_cast<int>(t);
        p->sector = static_cast<int>(s);
        const int at = p->replace ? 28 : 3;
        slot[at] = static_cast<uint8_t>(t);
        slot[at + 1] = static_cast<uint8_t>(s);
        slot[30] = 0;
        slot[31] = 0;
    }
    const unsigned int track = static_cast<unsigned int>(p->track);
    const unsigned int sector = static_cast<unsigned int>(p->sector);
    unsigned int next_track = track, next_sector = sector;
    if (!last) {
        if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &next_track, &next_sector) < 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
            return -1;
        }
        p->buffer[0] = static_cast<uint8_t>(next_track);
        p->buffer[1] = static_cast<uint8_t>(next_sector);
    } else {
        p->buffer[0] = 0;
        p->buffer[1] = static_cast<uint8_t>(count - 1);
    }
    const int rc = vdrive_write_sector(vdrive, p->buffer, track, sector);
    if (rc != 0) {
        if (!last) {
            vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, next_track, next_sector);
        }
        vdrive_command_set_error(vdrive, rc > 0 ? rc : CBMDOS_IPE_WRITE_ERROR, track, sector);
        return -1;
    }
    add_block(slot);
    if (!last) {
        p->track = static_cast<int>(next_track);
        p->sector = static_cast<int>(next_sector);
    }
    return 0;
}

// Appending: walks the file's chain to its last block, which the channel
// then fills further. The file as it was is kept, so that an append that
// cannot complete leaves it unchanged. STATUS_OK or STATUS_FAIL (channel freed).
int open_append(vdrive_t *vdrive, vdrive_channel_t *p)
{
    p->append = lib_new_array<vdrive_append_s>(1);
    memcpy(p->append->slot, p->slot, 32);
    p->slot[2] &= static_cast<uint8_t>(~CBMDOS_FT_CLOSED);
    p->buffer = new_buffer(256);
    p->mode = BUFFER_SEQUENTIAL;
    p->readmode = CBMDOS_FAM_APPEND;
    unsigned int track = p->slot[3];
    unsigned int sector = p->slot[4];
    unsigned int blocks = 0;
    p->track = 0;
    p->bufptr = 2;
    const int limit = vdrive_block_count(vdrive);
    while (track != 0) {
        if (p->blocks >= limit) {
            // The chain runs in a circle.
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            vdrive_channel_free(p);
            return STATUS_FAIL;
        }
        if (read_chain_block(vdrive, p, track, sector) != 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            vdrive_channel_free(p);
            return STATUS_FAIL;
        }
        blocks++;
        track = p->buffer[0];
        sector = p->buffer[1];
    }
    if (blocks > 0) {
        p->bufptr = p->buffer[1] + 1;
        memcpy(p->append->last, p->buffer, 256);
        p->append->track = static_cast<unsigned int>(p->track);
        p->append->sector = static_cast<unsigned int>(p->sector);
        // The last block is written again when the file is closed and counted then.
        blocks--;
    }
    p->slot[30] = static_cast<uint8_t>(blocks & 0xFF);
    p->slot[31] = static_cast<uint8_t>(blocks >> 8);
    if (vdrive_channel_write_entry(vdrive, p) != 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->dir_track, p->dir_sector);
        vdrive_channel_free(p);
        return STATUS_FAIL;
    }
    return STATUS_OK;
}

// An append that could not complete: the blocks it added are given back, the
// old last block ends the chain again and the entry stands closed as before.
void undo_append(vdrive_t *vdrive, vdrive_channel_t *p)
{
    const vdrive_append_s *a = p->append;
    // The first added block: linked from the old last block, or the file's first.
    unsigned int track = 0, sector = 0;
    if (a->track != 0) {
        uint8_t buf[256];
        if (diskimage_read_sector(vdrive->image, buf, a->track, a->sector) == 0) {
            track = buf[0];
            sector = buf[1];
        }
    } else {
        track = p->slot[3];
        sector = p->slot[4];
    }
    // The added blocks up to the one being filled, which was taken but never written.
    const unsigned int filling_track = static_cast<unsigned int>(p->track);
    const unsigned int filling_sector = static_cast<unsigned int>(p->sector);
    const bool filling_is_new = filling_track != 0 && (filling_track != a->track || filling_sector != a->sector);
    for (int n = vdrive_block_count(vdrive); track != 0 && n > 0; n--) {
        if (track == filling_track && sector == filling_sector) {
            break;
        }
        uint8_t buf[256];
        if (!vdrive_sector_valid(vdrive, track, sector) ||
            diskimage_read_sector(vdrive->image, buf, track, sector) != 0 ||
            !vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector)) {
            break;
        }
        track = buf[0];
        sector = buf[1];
    }
    if (filling_is_new) {
        vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, filling_track, filling_sector);
    }
    // Nothing more can be done when these writes fail: the error already stands.
    if (a->track != 0) {
        vdrive_write_sector(vdrive, a->last, a->track, a->sector);
    }
    memcpy(p->slot, a->slot, 32);
    vdrive_channel_write_entry(vdrive, p);
}

int open_listing(vdrive_t *vdrive, vdrive_channel_t *p, const cbmdos_cmd_parse_t *parse)
{
    p->buffer = new_buffer(VDRIVE_LISTING_SIZE);
    const int length = vdrive_dir_create_directory(vdrive, reinterpret_cast<const uint8_t *>(parse->parsecmd),
                                                   static_cast<int>(parse->parselength),
                                                   static_cast<unsigned int>(parse->filetype), p->buffer);
    if (length < 0) {
        vdrive_channel_free(p);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
        return STATUS_FAIL;
    }
    p->mode = BUFFER_DIRECTORY_READ;
    p->length = length;
    p->bufptr = 0;
    return STATUS_OK;
}

// A file to be written from its first block on, which is allocated when it is full or closed.
void start_write(vdrive_channel_t *p, uint8_t replace)
{
    p->buffer = new_buffer(256);
    p->mode = BUFFER_SEQUENTIAL;
    p->readmode = CBMDOS_FAM_WRITE;
    p->bufptr = 2;
    p->track = 0;
    p->sector = 0;
    p->replace = replace;
}

// A name other than "$" and "#": read, replace, append or create a file.
int open_file(vdrive_t *vdrive, vdrive_channel_t *p, unsigned int secondary, cbmdos_cmd_parse_t *parse,
              const uint8_t *name)
{
    const int readmode = parse->readmode;
    vdrive_dir_find_first_slot(vdrive, reinterpret_cast<const uint8_t *>(parse->parsecmd),
                               static_cast<int>(parse->parselength), 0);
    uint8_t *found;
    do {
        found = vdrive_dir_find_next_slot(vdrive);
    } while (found != nullptr && (found[2] & CBMDOS_FT_TYPE_MASK) == CBMDOS_FT_DEL);

    // The file that the name finds is of another type than the one asked for.
    if (found != nullptr && readmode != CBMDOS_FAM_WRITE && parse->filetype != 0 &&
        (found[2] & CBMDOS_FT_TYPE_MASK) != static_cast<unsigned int>(parse->filetype)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_BAD_TYPE, 0, 0);
        return STATUS_FAIL;
    }

    if (parse->filetype == CBMDOS_FT_REL ||
        (found != nullptr && (found[2] & CBMDOS_FT_TYPE_MASK) == CBMDOS_FT_REL)) {
        if (found != nullptr && parse->recordlength != 0 && found[23] != parse->recordlength) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_EMPTY_RECORD, 0, 0);
            return STATUS_FAIL;
        }
        if (found == nullptr && vdrive->bam_error != 0) {
            vdrive_command_set_error(vdrive, vdrive->bam_error, vdrive->bam_track, vdrive->bam_sector);
            return STATUS_FAIL;
        }
        return vdrive_rel_open(vdrive, secondary, parse, name);
    }

    if (readmode == CBMDOS_FAM_READ) {
        if (found == nullptr) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
            return STATUS_FAIL;
        }
        return open_chain(vdrive, p, found[3], found[4]);
    }

    if (read_only(vdrive)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return STATUS_FAIL;
    }
    // Blocks cannot be allocated without a BAM that reads.
    if (vdrive->bam_error != 0) {
        vdrive_command_set_error(vdrive, vdrive->bam_error, vdrive->bam_track, vdrive->bam_sector);
        return STATUS_FAIL;
    }

    // A pattern names no new file: only "@" may replace the file it matches.
    if (readmode == CBMDOS_FAM_WRITE && !(found != nullptr && name[0] == '@') &&
        cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(parse->parsecmd), parse->parselength)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_BAD_NAME, 0, 0);
        return STATUS_FAIL;
    }
    if (found != nullptr) {
        p->slot = new_buffer(32);
        memcpy(p->slot, found, 32);
        remember_entry(vdrive, p);
        if (readmode == CBMDOS_FAM_APPEND) {
            return open_append(vdrive, p);
        }
        if (name[0] != '@') {
            lib_free(p->slot);
            p->slot = nullptr;
            vdrive_command_set_error(vdrive, CBMDOS_IPE_FILE_EXISTS, 0, 0);
            return STATUS_FAIL;
        }
        start_write(p, 1);
        return STATUS_OK;
    }
    if (readmode == CBMDOS_FAM_APPEND) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_FOUND, 0, 0);
        return STATUS_FAIL;
    }

    // A new file: its entry stands in the directory, unclosed, from now on.
    vdrive_dir_find_first_slot(vdrive, nullptr, -1, 0);
    if (vdrive_dir_find_next_slot(vdrive) == nullptr) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
        return STATUS_FAIL;
    }
    p->slot = new_buffer(32);
    p->slot[2] = static_cast<uint8_t>(parse->filetype & CBMDOS_FT_TYPE_MASK);
    cbmdos_dir_slot_create(reinterpret_cast<const uint8_t *>(parse->parsecmd), parse->parselength, p->slot + 5);
    memcpy(vdrive->dir_buffer + 32 * vdrive->slot + 2, p->slot + 2, 30);
    remember_entry(vdrive, p);
    if (vdrive_dir_write_buffer(vdrive) != 0 || vdrive_bam_write_bam(vdrive) != 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->dir_track, p->dir_sector);
        vdrive_channel_free(p);
        return STATUS_FAIL;
    }
    start_write(p, 0);
    return STATUS_OK;
}

// Completes a file being written. STATUS_OK, or STATUS_FAIL when the file
// could not be completed: its entry then stays unclosed (or, when it was to
// replace a file, the old file stays; when it was appended to, it stays as
// it was) and the BAM matches what is on the disk.
int close_write(vdrive_t *vdrive, vdrive_channel_t *p)
{
    uint8_t *slot = p->slot;
    bool ok = !p->write_failed;
    if (p->write_failed) {
        if (p->track != 0 && p->append == nullptr) {
            // The block that could not get a successor ends the chain, full.
            p->buffer[0] = 0;
            p->buffer[1] = 255;
            if (vdrive_write_sector(vdrive, p->buffer, static_cast<unsigned int>(p->track),
                                       static_cast<unsigned int>(p->sector)) == 0) {
                add_block(slot);
            }
        }
    } else {
        ok = write_block(vdrive, p, p->bufptr, true) == 0;
    }

    if (p->replace) {
        if (ok) {
            const unsigned int old_track = slot[3], old_sector = slot[4];
            slot[2] |= CBMDOS_FT_CLOSED;
            slot[3] = slot[28];
            slot[4] = slot[29];
            slot[28] = 0;
            slot[29] = 0;
            ok = vdrive_channel_write_entry(vdrive, p) == 0;
            if (ok) {
                vdrive_bam_free_chain(vdrive, old_track, old_sector);
            }
        }
        if (!ok && slot[28] != 0) {
            // The old file stays; the new chain is given back.
            vdrive_bam_free_chain(vdrive, slot[28], slot[29]);
        }
    } else if (!ok && p->append != nullptr) {
        undo_append(vdrive, p);
    } else {
        if (ok) {
            slot[2] |= CBMDOS_FT_CLOSED;
        }
        if (vdrive_channel_write_entry(vdrive, p) != 0) {
            ok = false;
        }
    }
    if (vdrive_bam_write_bam(vdrive) != 0) {
        ok = false;
    }
    if (!ok) {
        // A disk full or write error already stands on channel 15; else report the write.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->dir_track, p->dir_sector);
    }
    vdrive_channel_free(p);
    return ok ? STATUS_OK : STATUS_FAIL;
}

} // namespace

int vdrive_iec_attach(unsigned int unit, const char *name)
{
    return serial_device_attach(static_cast<int>(unit), name, vdrive_iec_read, vdrive_iec_write, vdrive_iec_open,
                                vdrive_iec_close, vdrive_iec_flush, vdrive_iec_listen);
}

int vdrive_channel_write_entry(vdrive_t *vdrive, const vdrive_channel_t *p)
{
    uint8_t buf[256];
    if (diskimage_read_sector(vdrive->image, buf, p->dir_track, p->dir_sector) < 0) {
        return -1;
    }
    memcpy(buf + 32 * p->dir_slot + 2, p->slot + 2, 30);
    return vdrive_write_sector(vdrive, buf, p->dir_track, p->dir_sector) == 0 ? 0 : -1;
}

void vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector)
{
    if (code != 0 && vdrive->last_code != 0) {
        return;
    }
    vdrive->last_code = code;
    vdrive_channel_t *p = &vdrive->channels[15];
    if (p->buffer == nullptr) {
        p->buffer = new_buffer(VDRIVE_COMMAND_BUFFER_SIZE);
    }
    if (code == CBMDOS_IPE_MEMORY_READ) {
        // The bytes, then a carriage return that ends them, as the drive's DOS sends them.
        const int n = vdrive->mem_length < 1 ? 1 : vdrive->mem_length > 256 ? 256 : vdrive->mem_length;
        memcpy(p->buffer, vdrive->mem_buffer, static_cast<size_t>(n));
        p->buffer[n] = '\r';
        p->length = n;
    } else {
        const int n = snprintf(reinterpret_cast<char *>(p->buffer), 256, "%02d,%s,%02u,%02u\r", code,
                               cbmdos_errortext(static_cast<unsigned int>(code)), track, sector);
        p->length = (n < 256 ? n : 255) - 1;
        if (code != CBMDOS_IPE_OK && code != CBMDOS_IPE_DOS_VERSION) {
            log_message(vdrive_command_log, "ERR = %02d, %s, %02u, %02u", code,
                        cbmdos_errortext(static_cast<unsigned int>(code)), track, sector);
        }
    }
    p->bufptr = 0;
    p->readmode = 0;
}

int vdrive_iec_open(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                    cbmdos_cmd_parse_t *given)
{
    cbmdos_cmd_parse_t parse{};
    if (given != nullptr) {
        parse = *given;
        name = reinterpret_cast<const uint8_t *>(given->parsecmd);
        length = given->parselength < 16 ? given->parselength : 16;
        secondary = given->secondary;
    }
    secondary &= 0x0F;
    vdrive_channel_t *p = &vdrive->channels[secondary];
    if (name == nullptr || length == 0) {
        return p->mode == BUFFER_COMMAND_CHANNEL ? STATUS_OK : STATUS_NOT_PRESENT;
    }
    if (vdrive->image == nullptr && p->mode != BUFFER_COMMAND_CHANNEL && secondary != 15 && name[0] != '#') {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_READY, 18, 0);
        log_message(vdrive_log, "Drive not ready.");
        return STATUS_FAIL;
    }
    if (p->mode == BUFFER_COMMAND_CHANNEL) {
        for (unsigned int i = 0; i < length; i++) {
            vdrive_iec_write(vdrive, name[i], 15);
        }
        return STATUS_OK;
    }

    vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
    if (p->mode != BUFFER_NOT_IN_USE) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_CHANNEL, 0, 0);
        return STATUS_FAIL;
    }
    if (given == nullptr) {
        parse.cmd = name;
        parse.cmdlength = length;
        parse.secondary = secondary;
        const int rc = cbmdos_command_parse(&parse);
        if (rc != 0) {
            lib_free(parse.parsecmd);
            vdrive_command_set_error(vdrive, rc, 0, 0);
            return STATUS_FAIL;
        }
    }

    int status;
    if (name[0] == '#') {
        p->mode = BUFFER_MEMORY_BUFFER;
        p->buffer = new_buffer(256);
        p->length = 256;
        p->bufptr = 1;
        status = STATUS_OK;
    } else if (name[0] == '$' && secondary == 0) {
        status = open_listing(vdrive, p, &parse);
    } else if (name[0] == '$') {
        status = open_chain(vdrive, p, vdrive->dir_track, 0);
    } else if (parse.parselength == 0) {
        // No name after the drive part: there is nothing to search for.
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_NAME, 0, 0);
        status = STATUS_FAIL;
    } else {
        if (parse.parselength > 16) {
            parse.parselength = 16;
        }
        status = open_file(vdrive, p, secondary, &parse, name);
    }
    if (given == nullptr) {
        lib_free(parse.parsecmd);
    }
    return status;
}

int vdrive_iec_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary)
{
    vdrive_channel_t *p = &vdrive->channels[secondary & 0x0F];
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_OPEN, 0, 0);
        return STATUS_FAIL;
    case BUFFER_DIRECTORY_READ:
        if (p->bufptr >= p->length) {
            *data = BYTE_PAST_END;
            return STATUS_EOF;
        }
        *data = p->buffer[p->bufptr++];
        return p->bufptr == p->length ? STATUS_EOF : STATUS_OK;
    case BUFFER_SEQUENTIAL:
        if (p->readmode != CBMDOS_FAM_READ) {
            return STATUS_FAIL;
        }
        if (p->bufptr > 255 && p->buffer[0] != 0) {
            const unsigned int track = p->buffer[0];
            const unsigned int sector = p->buffer[1];
            if (p->blocks >= vdrive_block_count(vdrive)) {
                // More blocks than the disk has: the chain runs in a circle.
                vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
                *data = BYTE_PAST_END;
                return STATUS_EOF;
            }
            const int rc = read_chain_block(vdrive, p, track, sector);
            if (rc != 0) {
                vdrive_command_set_error(vdrive, rc, track, sector);
                *data = BYTE_PAST_END;
                return STATUS_EOF;
            }
            p->bufptr = 2;
        }
        if (p->buffer[0] == 0) {
            if (p->bufptr > p->buffer[1]) {
                *data = BYTE_PAST_END;
                return STATUS_EOF;
            }
            *data = p->buffer[p->bufptr];
            return p->bufptr++ == p->buffer[1] ? STATUS_EOF : STATUS_OK;
        }
        if (p->bufptr > 255) {
            *data = BYTE_PAST_END;
            return STATUS_EOF;
        }
        *data = p->buffer[p->bufptr++];
        return STATUS_OK;
    case BUFFER_MEMORY_BUFFER: {
        // The position runs round the block; only the block's last byte
        // (length - 1, 0 for a B-R block whose byte 0 is 0) ends the data,
        // and reading starts again at 1 after it. A position beyond that
        // byte reads on up to it across the block's end, as the drive's DOS does.
        const int at = p->bufptr & 0xFF;
        *data = p->buffer[at];
        if (at == ((p->length - 1) & 0xFF)) {
            p->bufptr = 1;
            return STATUS_EOF;
        }
        p->bufptr = (at + 1) & 0xFF;
        return STATUS_OK;
    }
    case BUFFER_RELATIVE:
        return vdrive_rel_read(vdrive, data, secondary & 0x0F);
    case BUFFER_COMMAND_CHANNEL:
        if (p->bufptr > p->length) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        }
        *data = p->buffer[p->bufptr++];
        if (p->bufptr > p->length) {
            // Read to its end, the error is done with: a new one shows from now on.
            vdrive->last_code = 0;
            return STATUS_EOF;
        }
        return STATUS_OK;
    default:
        log_error(vdrive_log, "Fatal: unknown buffermode on floppy-read.");
        return STATUS_OK;
    }
}

int vdrive_iec_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary)
{
    vdrive_channel_t *p = &vdrive->channels[secondary & 0x0F];
    if (read_only(vdrive) && p->mode != BUFFER_COMMAND_CHANNEL) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return STATUS_FAIL;
    }
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_OPEN, 0, 0);
        return STATUS_FAIL;
    case BUFFER_DIRECTORY_READ:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_WRITE, 0, 0);
        return STATUS_FAIL;
    case BUFFER_SEQUENTIAL:
        if (p->readmode == CBMDOS_FAM_READ || p->write_failed) {
            return STATUS_FAIL;
        }
        if (p->bufptr > 255) {
            if (write_block(vdrive, p, 256, false) < 0) {
                // Refuse the rest: the file ends at the last block that reached the disk.
                p->write_failed = 1;
                return STATUS_FAIL;
            }
            p->bufptr = 2;
        }
        p->buffer[p->bufptr++] = data;
        return STATUS_OK;
    case BUFFER_MEMORY_BUFFER:
        p->buffer[p->bufptr++] = data;
        if (p->bufptr >= 256) {
            p->bufptr = 0;
        }
        return STATUS_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_write(vdrive, data, secondary & 0x0F);
    case BUFFER_COMMAND_CHANNEL:
        if (p->readmode == 0) {
            p->bufptr = 0;
            p->readmode = 1;
        }
        if (p->bufptr >= 256) {
            return STATUS_FAIL;
        }
        p->buffer[p->bufptr++] = data;
        return STATUS_OK;
    default:
        log_error(vdrive_log, "Fatal: Unknown write mode.");
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_OPEN, 0, 0);
        return STATUS_FAIL;
    }
}

int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_channel_t *p = &vdrive->channels[secondary & 0x0F];
    switch (p->mode) {
    case BUFFER_NOT_IN_USE:
        return STATUS_OK;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_MEMORY_BUFFER:
        vdrive_channel_free(p);
        return STATUS_OK;
    case BUFFER_SEQUENTIAL:
        if (p->readmode == CBMDOS_FAM_READ) {
            vdrive_channel_free(p);
            return STATUS_OK;
        }
        if (read_only(vdrive) || vdrive->image == nullptr) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
            return STATUS_FAIL;
        }
        return close_write(vdrive, p);
    case BUFFER_RELATIVE:
        return vdrive_rel_close(vdrive, secondary & 0x0F);
    case BUFFER_COMMAND_CHANNEL:
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OK, 0, 0);
        return STATUS_OK;
    default:
        log_error(vdrive_log, "Fatal: unknown floppy-close-mode: %i.", p->mode);
        return STATUS_OK;
    }
}

void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_channel_t *p = &vdrive->channels[secondary & 0x0F];
    if (p->mode != BUFFER_COMMAND_CHANNEL || p->readmode == 0) {
        return;
    }
    const unsigned int length = static_cast<unsigned int>(p->bufptr);
    uint8_t text[256];
    memcpy(text, p->buffer, length);
    // The result replaces the command in the buffer.
    p->bufptr = 0;
    p->readmode = 0;
    vdrive_command_execute(vdrive, text, length);
}

void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary)
{
    if (vdrive->channels[secondary & 0x0F].mode == BUFFER_RELATIVE) {
        vdrive_rel_listen(vdrive, secondary & 0x0F);
    }
}

void vdrive_close_all_channels(vdrive_t *vdrive)
{
    for (unsigned int i = 0; i < 16; i++) {
        const int mode = vdrive->channels[i].mode;
        if (mode != BUFFER_NOT_IN_USE && mode != BUFFER_COMMAND_CHANNEL) {
            vdrive_iec_close(vdrive, i);
        }
    }
}
