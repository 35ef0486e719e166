/*
 * vdrive_rel.cpp - relative files on the virtual drive: fixed-length
 * records reached by number through "P" on channel 15.
 *
 * On the disk a relative file is a chain of data blocks, records running on
 * across block boundaries, and side sectors of 120 data-block addresses
 * each, six to a group. The 1581 and 8250 formats put a super side sector
 * in front that lists the first side sector of every group; the other
 * formats have one group, and the channel keeps a super side sector in
 * memory only. All side sectors form one linked chain.
 *
 * A side sector structure read from an image is checked before any of it
 * is used, so a damaged or hostile disk gives an error instead of a read
 * past a buffer or a walk in a circle.
 */
#include "storage/vdrive.h"

#include <cstring>

#include "core/lib.h"
#include "storage/diskimage.h"
#include "storage/serial.h"

namespace {

enum {
    STATUS_OK = 0,
    STATUS_FAIL = 2,
    STATUS_EOF = SERIAL_ST_EOF,
    BYTE_PAST_END = 199,

    BLOCK_DATA = 254,
    SIDE_ENTRIES = 120,
    GROUP_SIDE_SECTORS = 6,
    GROUP_BLOCKS = SIDE_ENTRIES * GROUP_SIDE_SECTORS,
    MAX_GROUPS = 6,
    MAX_SIDE_SECTORS = MAX_GROUPS * GROUP_SIDE_SECTORS,
    SUPER_MARK = 0xFE,
};

struct cached_block_t {
    uint8_t data[256];
    long block;          // data block index in the file, -1 when empty
    bool dirty;
};

} // namespace

struct vdrive_rel_s {
    unsigned int record_length;
    uint8_t super_side[256];
    unsigned int super_track, super_sector;  // 0 when the super side sector is not on the disk
    uint8_t side[MAX_SIDE_SECTORS][256];
    uint8_t side_track[MAX_SIDE_SECTORS], side_sector[MAX_SIDE_SECTORS];
    bool side_dirty[MAX_SIDE_SECTORS];
    unsigned int side_count;
    unsigned int data_blocks;
    // The current record's block and the one after it.
    cached_block_t cache[2];
    int recent;
    unsigned int record;        // from 0
    unsigned int record_count;
    unsigned int offset;        // next byte inside the record
    unsigned int last;          // index of the record's last byte that is not zero
    bool partly_written;        // the rest of the record is to be filled with zeros
    bool written_to_end;        // the next LISTEN moves on to the next record
};

namespace {

using rel_t = vdrive_rel_s;

bool has_super_side(int format)
{
    return format == VDRIVE_IMAGE_FORMAT_1581 || format == VDRIVE_IMAGE_FORMAT_8250;
}

// Blocks (data, side sectors and super side sector) past which a file does not grow.
unsigned int largest_file(int format)
{
    switch (format) {
    case VDRIVE_IMAGE_FORMAT_8050: return 726;
    case VDRIVE_IMAGE_FORMAT_1581: return 3026;
    case VDRIVE_IMAGE_FORMAT_8250: return 4126;
    default: return 706;
    }
}

unsigned int max_groups(int format)
{
    if (!has_super_side(format)) {
        return 1;
    }
    // One grow step past the largest file adds a data block and a side sector.
    const unsigned int n = (largest_file(format) + 2 + GROUP_BLOCKS - 1) / GROUP_BLOCKS;
    return n < static_cast<unsigned int>(MAX_GROUPS) ? n : static_cast<unsigned int>(MAX_GROUPS);
}

unsigned int entry_blocks(const uint8_t *slot)
{
    return slot[30] | (slot[31] << 8);
}

// Data blocks, side sectors and a super side sector on the disk.
unsigned int file_blocks(const rel_t *rel)
{
    return rel->data_blocks + rel->side_count + (rel->super_track != 0 ? 1 : 0);
}

// Where a data block's address stands in the side sectors.
uint8_t *block_address(rel_t *rel, unsigned int block)
{
    const unsigned int side = (block / GROUP_BLOCKS) * GROUP_SIDE_SECTORS + (block % GROUP_BLOCKS) / SIDE_ENTRIES;
    return rel->side[side] + 16 + 2 * (block % SIDE_ENTRIES);
}

// The first index of the byte at a file offset inside its block.
unsigned int index_in_block(unsigned long offset)
{
    return 2 + static_cast<unsigned int>(offset % BLOCK_DATA);
}

int write_cached(vdrive_t *vdrive, rel_t *rel, cached_block_t *c)
{
    if (c->block < 0 || !c->dirty) {
        return 0;
    }
    const uint8_t *ts = block_address(rel, static_cast<unsigned int>(c->block));
    if (vdrive_write_sector(vdrive, c->data, ts[0], ts[1]) != 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, ts[0], ts[1]);
        return -1;
    }
    c->dirty = false;
    return 0;
}

// Writes back and forgets both cached blocks: 0 or -1 (25 on channel 15).
int flush_cache(vdrive_t *vdrive, rel_t *rel)
{
    int rc = 0;
    for (cached_block_t &c : rel->cache) {
        if (write_cached(vdrive, rel, &c) != 0) {
            rc = -1;
        }
        c.block = -1;
        c.dirty = false;
    }
    return rc;
}

// The buffer of a data block, read when it is not one of the two kept; NULL
// (66 or 25 on channel 15) when it cannot be had.
cached_block_t *get_block(vdrive_t *vdrive, rel_t *rel, unsigned int block)
{
    for (int i = 0; i < 2; i++) {
        if (rel->cache[i].block == static_cast<long>(block)) {
            rel->recent = i;
            return &rel->cache[i];
        }
    }
    if (block >= rel->data_blocks) {
        return nullptr;
    }
    const int victim = 1 - rel->recent;
    cached_block_t *c = &rel->cache[victim];
    if (write_cached(vdrive, rel, c) != 0) {
        return nullptr;
    }
    c->block = -1;
    const uint8_t *ts = block_address(rel, block);
    if (!vdrive_sector_valid(vdrive, ts[0], ts[1]) || diskimage_read_sector(vdrive->image, c->data, ts[0], ts[1]) < 0) {
        log_error(vdrive_rel_log, "Cannot read track %i sector %i.", ts[0], ts[1]);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, ts[0], ts[1]);
        return nullptr;
    }
    c->block = block;
    c->dirty = false;
    rel->recent = victim;
    return c;
}

// The byte at an offset of the current record.
uint8_t *record_byte(vdrive_t *vdrive, rel_t *rel, unsigned int offset, bool for_write)
{
    const unsigned long at = static_cast<unsigned long>(rel->record) * rel->record_length + offset;
    cached_block_t *c = get_block(vdrive, rel, static_cast<unsigned int>(at / BLOCK_DATA));
    if (c == nullptr) {
        return nullptr;
    }
    if (for_write) {
        c->dirty = true;
    }
    return c->data + index_in_block(at);
}

// Finds the current record's last byte that is not zero: 0, or -1 when its blocks cannot be read.
int scan_record(vdrive_t *vdrive, rel_t *rel)
{
    rel->last = 0;
    for (unsigned int i = rel->record_length; i-- > 0;) {
        const uint8_t *b = record_byte(vdrive, rel, i, false);
        if (b == nullptr) {
            return -1;
        }
        if (*b != 0) {
            rel->last = i;
            break;
        }
    }
    return 0;
}

// Fills the rest of a partly written record with zeros.
void complete_record(vdrive_t *vdrive, rel_t *rel)
{
    if (!rel->partly_written) {
        return;
    }
    for (unsigned int i = rel->offset; i < rel->record_length; i++) {
        uint8_t *b = record_byte(vdrive, rel, i, true);
        if (b == nullptr) {
            break;
        }
        *b = 0;
    }
    rel->offset = rel->record_length;
    rel->partly_written = false;
}

// Makes a record (from 0) current at a byte (from 0): 0, or -1 when its blocks cannot be read.
int set_record(vdrive_t *vdrive, rel_t *rel, unsigned int record, unsigned int offset)
{
    rel->record = record;
    rel->offset = offset;
    rel->partly_written = false;
    rel->written_to_end = false;
    rel->last = 0;
    return record < rel->record_count ? scan_record(vdrive, rel) : 0;
}

void next_record(vdrive_t *vdrive, rel_t *rel)
{
    set_record(vdrive, rel, rel->record + 1, 0);
}

// Brings links, numbers, group lists and the end marker of every side
// sector, and the super side sector, in line with the file's blocks; what
// changed is marked to be written.
void rebuild_side_sectors(rel_t *rel)
{
    for (unsigned int k = 0; k < rel->side_count; k++) {
        uint8_t head[16] = {};
        if (k + 1 < rel->side_count) {
            head[0] = rel->side_track[k + 1];
            head[1] = rel->side_sector[k + 1];
        } else {
            const unsigned int entries = rel->data_blocks - k * SIDE_ENTRIES;
            head[1] = static_cast<uint8_t>(15 + 2 * entries);
        }
        head[2] = static_cast<uint8_t>(k % GROUP_SIDE_SECTORS);
        head[3] = static_cast<uint8_t>(rel->record_length);
        const unsigned int first = k - k % GROUP_SIDE_SECTORS;
        for (unsigned int n = 0; n < GROUP_SIDE_SECTORS && first + n < rel->side_count; n++) {
            head[4 + 2 * n] = rel->side_track[first + n];
            head[5 + 2 * n] = rel->side_sector[first + n];
        }
        if (memcmp(rel->side[k], head, 16) != 0) {
            memcpy(rel->side[k], head, 16);
            rel->side_dirty[k] = true;
        }
    }
    uint8_t super[256] = {};
    if (rel->side_count > 0) {
        super[0] = rel->side_track[0];
        super[1] = rel->side_sector[0];
    }
    super[2] = SUPER_MARK;
    for (unsigned int k = 0; k < rel->side_count; k += GROUP_SIDE_SECTORS) {
        super[3 + 2 * (k / GROUP_SIDE_SECTORS)] = rel->side_track[k];
        super[4 + 2 * (k / GROUP_SIDE_SECTORS)] = rel->side_sector[k];
    }
    memcpy(rel->super_side, super, 256);
}

// Writes the changed side sectors, the super side sector and the BAM: 0 or 25.
int write_structure(vdrive_t *vdrive, rel_t *rel)
{
    rebuild_side_sectors(rel);
    int rc = 0;
    for (unsigned int k = 0; k < rel->side_count; k++) {
        if (rel->side_dirty[k]) {
            if (vdrive_write_sector(vdrive, rel->side[k], rel->side_track[k], rel->side_sector[k]) != 0) {
                rc = CBMDOS_IPE_WRITE_ERROR;
            }
            rel->side_dirty[k] = false;
        }
    }
    if (rel->super_track != 0 &&
        vdrive_write_sector(vdrive, rel->super_side, rel->super_track, rel->super_sector) != 0) {
        rc = CBMDOS_IPE_WRITE_ERROR;
    }
    if (vdrive_bam_write_bam(vdrive) != 0) {
        rc = CBMDOS_IPE_WRITE_ERROR;
    }
    return rc;
}

void give_back(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector);
}

// The record pattern of a file offset: 0xFF where a record starts, else 0.
uint8_t new_record_byte(const rel_t *rel, unsigned long offset)
{
    return offset % rel->record_length == 0 ? 0xFF : 0x00;
}

// Adds one data block (and the side sectors it needs): 0 or a DOS error.
int add_block(vdrive_t *vdrive, vdrive_channel_t *p, rel_t *rel)
{
    uint8_t *slot = p->slot;
    const int format = vdrive->image_format;
    const unsigned int n = rel->data_blocks;
    if (file_blocks(rel) >= largest_file(format)) {
        return CBMDOS_IPE_FILE_TOO_LARGE;
    }
    const bool new_side = n % SIDE_ENTRIES == 0;
    const unsigned int k = rel->side_count;
    if (new_side && (k >= MAX_SIDE_SECTORS || k / GROUP_SIDE_SECTORS >= max_groups(format) ||
                     (k > 0 && k % GROUP_SIDE_SECTORS == 0 && rel->super_track == 0))) {
        return CBMDOS_IPE_FILE_TOO_LARGE;
    }

    unsigned int track = 0, sector = 0;
    if (n == 0) {
        if (vdrive_bam_alloc_first_free_sector(vdrive, vdrive->bam, &track, &sector) < 0) {
            return CBMDOS_IPE_DISK_FULL;
        }
    } else {
        const uint8_t *prev = block_address(rel, n - 1);
        track = prev[0];
        sector = prev[1];
        if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &track, &sector) < 0) {
            return CBMDOS_IPE_DISK_FULL;
        }
    }
    unsigned int side_track = track, side_sector = sector;
    unsigned int super_track = 0, super_sector = 0;
    if (new_side) {
        const int got = k == 0 ? vdrive_bam_alloc_first_free_sector(vdrive, vdrive->bam, &side_track, &side_sector)
                               : vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &side_track, &side_sector);
        if (got < 0) {
            give_back(vdrive, track, sector);
            return CBMDOS_IPE_DISK_FULL;
        }
        if (k == 0 && has_super_side(format)) {
            super_track = side_track;
            super_sector = side_sector;
            if (vdrive_bam_alloc_next_free_sector(vdrive, vdrive->bam, &super_track, &super_sector) < 0) {
                give_back(vdrive, track, sector);
                give_back(vdrive, side_track, side_sector);
                return CBMDOS_IPE_DISK_FULL;
            }
        }
    }

    // The new block continues the record pattern and ends the chain.
    uint8_t block[256];
    const unsigned long base = static_cast<unsigned long>(n) * BLOCK_DATA;
    for (unsigned int i = 0; i < BLOCK_DATA; i++) {
        block[2 + i] = new_record_byte(rel, base + i);
    }
    const unsigned long records = (base + BLOCK_DATA) / rel->record_length;
    block[0] = 0;
    block[1] = static_cast<uint8_t>(index_in_block(records * rel->record_length - 1));
    int rc = vdrive_write_sector(vdrive, block, track, sector) == 0 ? 0 : CBMDOS_IPE_WRITE_ERROR;

    if (rc == 0 && n > 0) {
        // The old last block links to the new one; its bytes past the last
        // record become new records.
        uint8_t prev[256];
        const uint8_t *ts = block_address(rel, n - 1);
        if (!vdrive_sector_valid(vdrive, ts[0], ts[1]) || diskimage_read_sector(vdrive->image, prev, ts[0], ts[1]) < 0) {
            rc = CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        } else {
            const unsigned long used = static_cast<unsigned long>(rel->record_count) * rel->record_length;
            const unsigned long prev_base = base - BLOCK_DATA;
            for (unsigned int i = 0; i < BLOCK_DATA; i++) {
                if (prev_base + i >= used) {
                    prev[2 + i] = new_record_byte(rel, prev_base + i);
                }
            }
            prev[0] = static_cast<uint8_t>(track);
            prev[1] = static_cast<uint8_t>(sector);
            if (vdrive_write_sector(vdrive, prev, ts[0], ts[1]) != 0) {
                rc = CBMDOS_IPE_WRITE_ERROR;
            }
        }
    }
    if (rc != 0) {
        give_back(vdrive, track, sector);
        if (new_side) {
            give_back(vdrive, side_track, side_sector);
        }
        if (super_track != 0) {
            give_back(vdrive, super_track, super_sector);
        }
        return rc;
    }

    if (new_side) {
        memset(rel->side[k], 0, 256);
        rel->side_track[k] = static_cast<uint8_t>(side_track);
        rel->side_sector[k] = static_cast<uint8_t>(side_sector);
        rel->side_dirty[k] = true;
        rel->side_count++;
        if (k == 0) {
            if (super_track != 0) {
                rel->super_track = super_track;
                rel->super_sector = super_sector;
            }
            slot[21] = static_cast<uint8_t>(super_track != 0 ? super_track : side_track);
            slot[22] = static_cast<uint8_t>(super_track != 0 ? super_sector : side_sector);
        }
    }
    if (n == 0) {
        slot[3] = static_cast<uint8_t>(track);
        slot[4] = static_cast<uint8_t>(sector);
    }
    uint8_t *entry = block_address(rel, n);
    entry[0] = static_cast<uint8_t>(track);
    entry[1] = static_cast<uint8_t>(sector);
    rel->side_dirty[(n / GROUP_BLOCKS) * GROUP_SIDE_SECTORS + (n % GROUP_BLOCKS) / SIDE_ENTRIES] = true;
    rel->data_blocks = n + 1;
    rel->record_count = static_cast<unsigned int>(records);
    return 0;
}

int grow(vdrive_t *vdrive, vdrive_channel_t *p, unsigned int record)
{
    rel_t *rel = p->rel;
    if (flush_cache(vdrive, rel) != 0) {
        return CBMDOS_IPE_WRITE_ERROR;
    }
    int rc = 0;
    while (rc == 0 && record >= rel->record_count) {
        rc = add_block(vdrive, p, rel);
    }
    const int written = write_structure(vdrive, rel);
    const unsigned int blocks = file_blocks(rel);
    if (blocks != entry_blocks(p->slot)) {
        p->slot[30] = static_cast<uint8_t>(blocks & 0xFF);
        p->slot[31] = static_cast<uint8_t>(blocks >> 8);
        if (vdrive_channel_write_entry(vdrive, p) != 0 && rc == 0) {
            rc = CBMDOS_IPE_WRITE_ERROR;
        }
    }
    return rc != 0 ? rc : written;
}

// Refuses a damaged structure: logs, sets the error, gives -1.
int refuse(vdrive_t *vdrive, const char *why, unsigned int track, unsigned int sector)
{
    log_error(vdrive_rel_log, "%s", why);
    vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
    return -1;
}

// Reads a side sector (or super side sector) into buf: 0, or -1 refused.
int read_side(vdrive_t *vdrive, uint8_t *buf, unsigned int track, unsigned int sector)
{
    if (!vdrive_sector_valid(vdrive, track, sector) || diskimage_read_sector(vdrive->image, buf, track, sector) < 0) {
        return refuse(vdrive, "Cannot read side sector.", track, sector);
    }
    return 0;
}

// Reads the side sectors of an existing file into the channel and checks
// that they describe a file this format can hold: 0 or -1 (refused).
int read_structure(vdrive_t *vdrive, rel_t *rel, const uint8_t *slot)
{
    const int format = vdrive->image_format;
    uint8_t first[256];
    if (read_side(vdrive, first, slot[21], slot[22]) != 0) {
        return -1;
    }
    unsigned int group_first[MAX_GROUPS][2];
    unsigned int groups = 0;
    if (first[2] == SUPER_MARK) {
        memcpy(rel->super_side, first, 256);
        rel->super_track = slot[21];
        rel->super_sector = slot[22];
        for (unsigned int at = 3; at + 1 < 256 && first[at] != 0; at += 2) {
            if (groups >= max_groups(format)) {
                return refuse(vdrive, "Too many side sector groups.", slot[21], slot[22]);
            }
            group_first[groups][0] = first[at];
            group_first[groups][1] = first[at + 1];
            groups++;
        }
        if (groups == 0) {
            return refuse(vdrive, "Cannot read side sector.", slot[21], slot[22]);
        }
    } else {
        memset(rel->super_side, 0, 256);
        rel->super_side[0] = slot[21];
        rel->super_side[1] = slot[22];
        rel->super_side[2] = SUPER_MARK;
        rel->super_track = 0;
        group_first[0][0] = slot[21];
        group_first[0][1] = slot[22];
        groups = 1;
    }

    rel->side_count = 0;
    for (unsigned int g = 0; g < groups; g++) {
        unsigned int track = group_first[g][0], sector = group_first[g][1];
        for (unsigned int n = 0; n < GROUP_SIDE_SECTORS; n++) {
            const unsigned int k = g * GROUP_SIDE_SECTORS + n;
            if (read_side(vdrive, rel->side[k], track, sector) != 0) {
                return -1;
            }
            if (rel->side[k][2] != n) {
                return refuse(vdrive, "Side sector number do not match.", track, sector);
            }
            rel->side_track[k] = static_cast<uint8_t>(track);
            rel->side_sector[k] = static_cast<uint8_t>(sector);
            rel->side_count = k + 1;
            track = rel->side[k][0];
            sector = rel->side[k][1];
            const bool last_group = g + 1 == groups;
            if (track == 0) {
                if (!last_group) {
                    return refuse(vdrive, "Side sector chain ends early.", rel->side_track[k], rel->side_sector[k]);
                }
                break;
            }
            if (last_group && n + 1 == GROUP_SIDE_SECTORS) {
                return refuse(vdrive, "Side sector chain too long.", rel->side_track[k], rel->side_sector[k]);
            }
        }
        if (g + 1 < groups && rel->side_count != (g + 1) * GROUP_SIDE_SECTORS) {
            return refuse(vdrive, "Side sector chain ends early.", group_first[g][0], group_first[g][1]);
        }
    }
    const unsigned int last = rel->side_count - 1;
    const unsigned int end = rel->side[last][1];
    if (rel->side[last][0] != 0 || end < 17 || end % 2 == 0) {
        return refuse(vdrive, "Side sector end marker out of range.", rel->side_track[last], rel->side_sector[last]);
    }
    rel->data_blocks = last * SIDE_ENTRIES + (end - 15) / 2;
    return 0;
}

// The record count of an existing file, from its last data block: 0, or
// -1 (refused) when that block cannot be read.
int count_records(vdrive_t *vdrive, rel_t *rel)
{
    rel->record_count = 0;
    const uint8_t *ts = block_address(rel, rel->data_blocks - 1);
    uint8_t block[256];
    if (!vdrive_sector_valid(vdrive, ts[0], ts[1]) || diskimage_read_sector(vdrive->image, block, ts[0], ts[1]) < 0) {
        return refuse(vdrive, "Cannot read relative file data sector.", ts[0], ts[1]);
    }
    const unsigned int used = block[0] != 0 ? 255 : block[1] < 1 ? 1 : block[1];
    rel->record_count =
        static_cast<unsigned int>((static_cast<unsigned long>(rel->data_blocks - 1) * BLOCK_DATA + used - 1) /
                                  rel->record_length);
    return 0;
}

vdrive_channel_t *rel_channel(vdrive_t *vdrive, unsigned int channel)
{
    vdrive_channel_t *p = &vdrive->channels[channel & 0x0F];
    return p->mode == BUFFER_RELATIVE && p->rel != nullptr ? p : nullptr;
}

int fail_open(vdrive_t *vdrive, vdrive_channel_t *p, int code)
{
    if (code != 0) {
        vdrive_command_set_error(vdrive, code, 0, 0);
    }
    vdrive_channel_free(p);
    return STATUS_FAIL;
}

} // namespace

int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, cbmdos_cmd_parse_t *parse, const uint8_t *)
{
    vdrive_channel_t *p = &vdrive->channels[secondary & 0x0F];
    const uint8_t *pattern = reinterpret_cast<const uint8_t *>(parse->parsecmd);
    vdrive_dir_find_first_slot(vdrive, pattern, static_cast<int>(parse->parselength), 0);
    const uint8_t *found;
    do {
        found = vdrive_dir_find_next_slot(vdrive);
    } while (found != nullptr && (found[2] & CBMDOS_FT_TYPE_MASK) == CBMDOS_FT_DEL);

    p->rel = lib_new_array<rel_t>(1);
    rel_t *rel = p->rel;
    rel->cache[0].block = -1;
    rel->cache[1].block = -1;
    p->slot = static_cast<uint8_t *>(lib_malloc(32));

    if (found != nullptr) {
        if ((found[2] & CBMDOS_FT_TYPE_MASK) != CBMDOS_FT_REL) {
            return fail_open(vdrive, p, CBMDOS_IPE_BAD_TYPE);
        }
        memcpy(p->slot, found, 32);
        p->dir_track = static_cast<uint8_t>(vdrive->dir_buffer_track);
        p->dir_sector = static_cast<uint8_t>(vdrive->dir_buffer_sector);
        p->dir_slot = static_cast<uint8_t>(vdrive->slot);
        rel->record_length = p->slot[23];
        if (rel->record_length < 2 || rel->record_length > 254) {
            // A length from the disk: 0 would divide by zero, 1 and 255 no drive writes.
            log_error(vdrive_rel_log, "Record length %u of '%s' out of range.", rel->record_length, parse->parsecmd);
            return fail_open(vdrive, p, CBMDOS_IPE_OVERFLOW);
        }
        log_message(LOG_DEFAULT, "Open existing REL file '%s' with record length %i on channel %d.",
                    parse->parsecmd, rel->record_length, secondary);
        // Without its record count the file would grow over its own records.
        if (read_structure(vdrive, rel, p->slot) != 0 || count_records(vdrive, rel) != 0) {
            return fail_open(vdrive, p, 0);
        }
    } else {
        if (parse->recordlength == 0) {
            return fail_open(vdrive, p, CBMDOS_IPE_NOT_FOUND);
        }
        if (vdrive->image->read_only) {
            return fail_open(vdrive, p, CBMDOS_IPE_WRITE_PROTECT_ON);
        }
        rel->record_length = static_cast<unsigned int>(parse->recordlength);
        log_message(LOG_DEFAULT, "Open new REL file '%s' with record length %i on channel %d.", parse->parsecmd,
                    rel->record_length, secondary);
        vdrive_dir_find_first_slot(vdrive, nullptr, -1, 0);
        if (vdrive_dir_find_next_slot(vdrive) == nullptr) {
            return fail_open(vdrive, p, CBMDOS_IPE_DISK_FULL);
        }
        memset(p->slot, 0, 32);
        p->slot[2] = CBMDOS_FT_REL | CBMDOS_FT_CLOSED;
        cbmdos_dir_slot_create(pattern, parse->parselength, p->slot + 5);
        p->slot[23] = static_cast<uint8_t>(rel->record_length);
        memcpy(vdrive->dir_buffer + 32 * vdrive->slot + 2, p->slot + 2, 30);
        p->dir_track = static_cast<uint8_t>(vdrive->dir_buffer_track);
        p->dir_sector = static_cast<uint8_t>(vdrive->dir_buffer_sector);
        p->dir_slot = static_cast<uint8_t>(vdrive->slot);
        if (vdrive_dir_write_buffer(vdrive) != 0) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_ERROR, p->dir_track, p->dir_sector);
            return fail_open(vdrive, p, 0);
        }
        rel->super_side[2] = SUPER_MARK;
        const int rc = grow(vdrive, p, 0);
        if (rc != 0) {
            // No room for the first record: the new entry goes again.
            vdrive_bam_free_chain(vdrive, p->slot[3], p->slot[4]);
            vdrive_bam_free_chain(vdrive, p->slot[21], p->slot[22]);
            vdrive_bam_write_bam(vdrive);
            p->slot[2] = 0;
            vdrive_channel_write_entry(vdrive, p);
            return fail_open(vdrive, p, rc);
        }
    }
    p->mode = BUFFER_RELATIVE;
    set_record(vdrive, rel, 0, 0);
    return STATUS_OK;
}

int vdrive_rel_position(vdrive_t *vdrive, unsigned int channel, unsigned int record_low, unsigned int record_high,
                        unsigned int position)
{
    vdrive_channel_t *p = rel_channel(vdrive, channel);
    if (p == nullptr) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    rel_t *rel = p->rel;
    unsigned int record = record_low + 256 * record_high;
    record = record == 0 ? 0 : record - 1;
    position = position == 0 ? 0 : position - 1;
    if (position >= rel->record_length) {
        log_error(vdrive_rel_log, "Position larger than record!?");
        return CBMDOS_IPE_OVERFLOW;
    }
    complete_record(vdrive, rel);
    // Past the end the position stays, so that a write there grows the file.
    if (set_record(vdrive, rel, record, position) != 0) {
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    if (record >= rel->record_count && !(record == 0 && rel->record_count == 0)) {
        return CBMDOS_IPE_NOT_EMPTY_RECORD;
    }
    log_message(LOG_DEFAULT, "Requested position %d, %d on channel %d.", record + 1, position + 1, channel);
    return 0;
}

int vdrive_rel_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary)
{
    vdrive_channel_t *p = rel_channel(vdrive, secondary);
    if (p == nullptr) {
        return STATUS_FAIL;
    }
    rel_t *rel = p->rel;
    if (rel->record >= rel->record_count || rel->offset >= rel->record_length) {
        *data = '\r';
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NOT_EMPTY_RECORD, 0, 0);
        return STATUS_EOF;
    }
    const uint8_t *b = record_byte(vdrive, rel, rel->offset, false);
    if (b == nullptr) {
        *data = BYTE_PAST_END;
        return STATUS_EOF;
    }
    *data = *b;
    if (rel->offset >= rel->last) {
        next_record(vdrive, rel);
        log_message(LOG_DEFAULT, "Forced from read to position %d, 0 on channel %d.", rel->record + 1, secondary);
        return STATUS_EOF;
    }
    rel->offset++;
    return STATUS_OK;
}

int vdrive_rel_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary)
{
    vdrive_channel_t *p = rel_channel(vdrive, secondary);
    if (p == nullptr) {
        return STATUS_FAIL;
    }
    rel_t *rel = p->rel;
    if (vdrive->image == nullptr || vdrive->image->read_only) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return STATUS_FAIL;
    }
    if (vdrive->bam_error != 0) {
        vdrive_command_set_error(vdrive, vdrive->bam_error, vdrive->bam_track, vdrive->bam_sector);
        return STATUS_FAIL;
    }
    if (rel->record >= rel->record_count) {
        const int rc = grow(vdrive, p, rel->record);
        if (rc != 0) {
            // The error that stopped the write replaces the 50 that a "P"
            // past the end put up: a program takes 50 as normal.
            vdrive->last_code = 0;
            vdrive_command_set_error(vdrive, rc, 0, 0);
            return STATUS_FAIL;
        }
    }
    if (rel->offset >= rel->record_length) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_OVERFLOW, 0, 0);
        return STATUS_FAIL;
    }
    uint8_t *b = record_byte(vdrive, rel, rel->offset, true);
    if (b == nullptr) {
        return STATUS_FAIL;
    }
    *b = data;
    rel->offset++;
    rel->partly_written = true;
    if (rel->offset == rel->record_length) {
        rel->written_to_end = true;
    }
    return STATUS_OK;
}

void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary)
{
    // The end of a transfer that wrote to the record (the last byte of a
    // PRINT# comes with EOI, then UNLISTEN) ends the record, as the drive's
    // DOS has it: the next PRINT# writes the next record.
    vdrive_channel_t *p = rel_channel(vdrive, secondary);
    if (p == nullptr || (!p->rel->written_to_end && !p->rel->partly_written)) {
        return;
    }
    complete_record(vdrive, p->rel);
    next_record(vdrive, p->rel);
    log_message(LOG_DEFAULT, "Forced from write to position %d, 0 on channel %d.", p->rel->record + 1, secondary);
}

int vdrive_rel_grow(vdrive_t *vdrive, unsigned int secondary, unsigned int record)
{
    vdrive_channel_t *p = rel_channel(vdrive, secondary);
    if (p == nullptr) {
        return CBMDOS_IPE_NO_CHANNEL;
    }
    return grow(vdrive, p, record);
}

int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_channel_t *p = rel_channel(vdrive, secondary);
    if (p == nullptr) {
        return STATUS_OK;
    }
    log_message(LOG_DEFAULT, "VDrive REL close channel %d.", secondary);
    int status = STATUS_OK;
    if (vdrive->image != nullptr && !vdrive->image->read_only) {
        complete_record(vdrive, p->rel);
        if (flush_cache(vdrive, p->rel) != 0) {
            status = STATUS_FAIL;
        }
    }
    vdrive_channel_free(p);
    return status;
}
