/*
 * vdrive_dir.cpp - the virtual drive's directory: the search for entries by
 * name pattern and type, free entries with the extension of the directory
 * on its track, scratching an entry, and the "$" listing as a BASIC program.
 *
 * A search walks the directory chain once: a link back to a sector it has
 * already seen ends the chain, so a cyclic directory cannot hang the drive.
 */
#include "storage/vdrive.h"

#include <cstring>

#include "storage/diskimage.h"

namespace {

// Keeps one bit per sector, 64 to a track, and returns whether it was set before this call. Track
// 18, sector 1 is bit 1153: byte 144, mask 0x02.
bool visited(vdrive_t *vdrive, unsigned int track, unsigned int sector, bool mark)
{
    const unsigned int bit = track * 64 + sector;
    uint8_t &byte = vdrive->dir_visited[bit / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    const bool was = (byte & mask) != 0;
    if (mark) {
        byte |= mask;
    }
    return was;
}

// Reads a directory sector into the search buffer: false when it is outside
// the image, already seen by this search, or unreadable.
bool load_dir_sector(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    // The order matters: the range checks come before visited() so that its index stays within
    // real tracks, and a sector of 64 or more would share a bit with the next track. The sector is
    // marked even if the read below then fails.
    if (!vdrive_sector_valid(vdrive, track, sector) || sector >= 64 || visited(vdrive, track, sector, true)) {
        return false;
    }
    const int rc = diskimage_read_sector(vdrive->image, vdrive->dir_buffer, track, sector);
    // Other positive DOS error codes are let through, and the search goes on with what is in the
    // buffer.
    if (rc < 0 || rc == CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR || rc == CBMDOS_IPE_NOT_READY) {
        return false;
    }
    vdrive->dir_buffer_track = static_cast<int>(track);
    vdrive->dir_buffer_sector = static_cast<int>(sector);
    return true;
}

// Appends a sector to the directory chain: false when its track is full.
bool extend_directory(vdrive_t *vdrive)
{
    const unsigned int track = vdrive->dir_track;
    const int n = vdrive_get_max_sectors(vdrive->image_format, track);
    if (n <= 0) {
        return false;
    }
    // The search for a free sector starts a few places past the current one and wraps round the
    // track. With 19 sectors and the chain ending at sector 1, it tries 4 to 18, then 0 to 3.
    const unsigned int interleave = vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581 ? 1 : 3;
    const unsigned int start = static_cast<unsigned int>(vdrive->dir_buffer_sector) + interleave;
    for (unsigned int i = 0; i < static_cast<unsigned int>(n); i++) {
        const unsigned int sector = (start + i) % static_cast<unsigned int>(n);
        if (!vdrive_bam_allocate_sector(vdrive->image_format, vdrive->bam, track, sector)) {
            continue;
        }
        // The buffer still holds the old last sector here, so the link is written there before the
        // buffer is reused for the new one.
        vdrive->dir_buffer[0] = static_cast<uint8_t>(track);
        vdrive->dir_buffer[1] = static_cast<uint8_t>(sector);
        if (vdrive_dir_write_buffer(vdrive) != 0) {
            vdrive_bam_free_sector(vdrive->image_format, vdrive->bam, track, sector);
            return false;
        }
        memset(vdrive->dir_buffer, 0, 256);
        // Link track 0 marks the new end of the chain. The zeroed type bytes make all eight
        // entries free; the sector itself stays in memory until the caller fills an entry and
        // calls vdrive_dir_write_buffer.
        vdrive->dir_buffer[1] = 0xFF;
        vdrive->dir_buffer_track = static_cast<int>(track);
        vdrive->dir_buffer_sector = static_cast<int>(sector);
        vdrive->slot = 0;
        return true;
    }
    return false;
}

// Stores the low byte first: 664 (0x0298) becomes 0x98, 0x02.
void put_word(uint8_t *p, unsigned int value)
{
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

uint8_t blank_a0(uint8_t c)
{
    return c == 0xA0 ? 0x20 : c;
}

} // namespace

int vdrive_dir_write_buffer(vdrive_t *vdrive)
{
    return vdrive_write_sector(vdrive, vdrive->dir_buffer, static_cast<unsigned int>(vdrive->dir_buffer_track),
                                  static_cast<unsigned int>(vdrive->dir_buffer_sector));
}

// Sets up a search that vdrive_dir_find_next_slot then steps through. A negative length looks for
// free entries instead of names, and type 0 accepts every file type.
void vdrive_dir_find_first_slot(vdrive_t *vdrive, const uint8_t *name, int length, unsigned int type)
{
    if (length > 0) {
        cbmdos_dir_slot_create(name, static_cast<unsigned int>(length), vdrive->find_pattern);
    }
    vdrive->find_length = length;
    vdrive->find_type = type;
    vdrive->slot = -1;
    // Must be cleared before the first load, which already marks its sector as seen.
    memset(vdrive->dir_visited, 0, sizeof vdrive->dir_visited);
    vdrive->dir_valid = vdrive->image != nullptr && load_dir_sector(vdrive, vdrive->dir_track, vdrive->dir_sector);
}

// Returns a copy that the next call overwrites. To change the entry on disk, edit dir_buffer at 32
// * slot, which still points to the match, and write the buffer back. After a null result the
// search stays ended until it is set up again.
uint8_t *vdrive_dir_find_next_slot(vdrive_t *vdrive)
{
    if (!vdrive->dir_valid) {
        return nullptr;
    }
    for (;;) {
        vdrive->slot++;
        if (vdrive->slot >= 8) {
            const unsigned int next_track = vdrive->dir_buffer[0];
            const unsigned int next_sector = vdrive->dir_buffer[1];
            if (next_track == 0) {
                // Only a search for free entries may grow the directory; a search by name just
                // ends here.
                if (vdrive->find_length < 0 && extend_directory(vdrive)) {
                    memcpy(vdrive->dir_entry, vdrive->dir_buffer, 32);
                    return vdrive->dir_entry;
                }
                vdrive->dir_valid = 0;
                return nullptr;
            }
            if (!load_dir_sector(vdrive, next_track, next_sector)) {
                vdrive->dir_valid = 0;
                return nullptr;
            }
            vdrive->slot = 0;
        }
        const uint8_t *entry = vdrive->dir_buffer + 32 * vdrive->slot;
        bool match;
        if (vdrive->find_length >= 0) {
            // A type byte of 0 means a free entry, so it is tested before the type and the name,
            // which may be left over from a scratched file.
            match = entry[2] != 0 &&
                    (vdrive->find_type == 0 || (entry[2] & CBMDOS_FT_TYPE_MASK) == vdrive->find_type) &&
                    cbmdos_parse_wildcard_compare(vdrive->find_pattern, entry + 5);
        } else {
            match = entry[2] == 0;
        }
        if (match) {
            memcpy(vdrive->dir_entry, entry, 32);
            return vdrive->dir_entry;
        }
    }
}

int vdrive_dir_remove_slot(vdrive_t *vdrive, const uint8_t *entry_in)
{
    uint8_t entry[32];
    // The search below reuses dir_entry and dir_buffer, and the caller's pointer may lead into
    // either.
    memcpy(entry, entry_in, 32);
    int length = 0;
    while (length < 16 && entry[5 + length] != 0xA0) {
        length++;
    }
    vdrive_dir_find_first_slot(vdrive, entry + 5, length, entry[2] & CBMDOS_FT_TYPE_MASK);
    if (vdrive_dir_find_next_slot(vdrive) == nullptr) {
        return -1;
    }
    return vdrive_dir_remove_found_slot(vdrive);
}

// Needs dir_buffer and slot as the last successful search left them. Only the type byte is
// cleared; the directory is written before any block is freed, so a failed write cannot leave a
// listed file whose blocks are up for reuse.
int vdrive_dir_remove_found_slot(vdrive_t *vdrive)
{
    uint8_t entry[32];
    memcpy(entry, vdrive->dir_buffer + 32 * vdrive->slot, 32);
    vdrive->dir_buffer[32 * vdrive->slot + 2] = 0;
    if (vdrive_dir_write_buffer(vdrive) != 0) {
        // The entry stays: so do its blocks.
        return -1;
    }
    vdrive_bam_free_chain(vdrive, entry[3], entry[4]);
    // Bytes 21 and 22 link to the side sectors of a relative file.
    vdrive_bam_free_chain(vdrive, entry[21], entry[22]);
    vdrive_bam_write_bam(vdrive);
    return 0;
}

// Returns the listing's length in bytes, or -1 if it is too long. The buffer's size is not passed
// in: it must hold at least 10208 bytes.
int vdrive_dir_create_directory(vdrive_t *vdrive, const uint8_t *pattern, int length, unsigned int type,
                                uint8_t *buffer)
{
    if (length > 0 && pattern[0] == '$') {
        pattern++;
        length--;
    }
    if (length > 0 && pattern[0] == ':') {
        pattern++;
        length--;
    }
    if (length <= 0) {
        pattern = reinterpret_cast<const uint8_t *>("*");
        length = 1;
    }
    // The load address 0x0401 comes first. Each BASIC line is then a link word, a line number, the
    // text and a zero; the link 0x0101 is a mere nonzero filler, as BASIC recalculates links after
    // loading.
    uint8_t *p = buffer;
    *p++ = 0x01;
    *p++ = 0x04;

    // Header: line 0, reversed disk name, ID and DOS type.
    *p++ = 0x01;
    *p++ = 0x01;
    *p++ = 0x00;
    *p++ = 0x00;
    *p++ = 0x12;
    *p++ = '"';
    for (unsigned int i = 0; i < 16; i++) {
        *p++ = blank_a0(vdrive->bam[vdrive->bam_name_offset + i]);
    }
    *p++ = '"';
    *p++ = ' ';
    const uint8_t *id = vdrive->bam + vdrive->bam_id_offset;
    for (unsigned int i = 0; i < 5; i++) {
        *p++ = blank_a0(id[i]);
    }
    // The 1541 and 1571 DOS show a shifted space in the last place of the
    // DOS type as '1' (the 1581 as a blank): list such a disk as they do.
    if ((vdrive->image_format == VDRIVE_IMAGE_FORMAT_1541 || vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571)
        && id[4] == 0xA0) {
        p[-1] = '1';
    }
    *p++ = 0x00;

    vdrive_dir_find_first_slot(vdrive, pattern, length, type);
    const uint8_t *entry;
    while ((entry = vdrive_dir_find_next_slot(vdrive)) != nullptr) {
        // Header, entry and footer take 32 bytes each, so 317 entries end at 10176 and the footer
        // brings the total to 10208. One more match gives up.
        if (p - buffer > 10175) {
            log_error(vdrive_dir_log, "Directory too long: giving up.");
            return -1;
        }
        const unsigned int blocks = entry[30] | (entry[31] << 8);
        *p++ = 0x01;
        *p++ = 0x01;
        put_word(p, blocks);
        p += 2;
        uint8_t *text = p;
        memset(text, ' ', 27);
        // The quote moves left as the line number grows, keeping the names aligned.
        const unsigned int q = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
        // The block count is the line number: 5 gets three blanks before the quote, 42 two and 664
        // one.
        text[q] = '"';
        unsigned int name_len = 0;
        while (name_len < 16 && entry[5 + name_len] != 0xA0) {
            name_len++;
        }
        for (unsigned int i = 0; i < 16; i++) {
            text[q + 1 + i] = blank_a0(entry[5 + i]);
        }
        // The closing quote follows the name directly, inside the 16-column field if the name is
        // short, so the type column does not move.
        text[q + 1 + name_len] = '"';
        text[q + 18] = (entry[2] & CBMDOS_FT_CLOSED) ? ' ' : '*';
        memcpy(text + q + 19, cbmdos_filetype_get(entry[2]), 3);
        text[q + 22] = (entry[2] & CBMDOS_FT_LOCKED) ? '<' : ' ';
        p += 27;
        *p++ = 0x00;
    }

    *p++ = 0x01;
    *p++ = 0x01;
    put_word(p, static_cast<unsigned int>(vdrive_bam_free_block_count(vdrive)));
    p += 2;
    memcpy(p, "BLOCKS FREE.", 12);
    p += 12;
    // Pads the text to 25 characters. Of the three zeros that follow, the first ends the line and
    // the other two are the null link that ends the program.
    memset(p, ' ', 13);
    p += 13;
    *p++ = 0x00;
    *p++ = 0x00;
    *p++ = 0x00;
    return static_cast<int>(p - buffer);
}
