/*
 * t64.cpp - T64 archives: a 64-byte header, a directory of 32-byte entries
 * and the files' data. Always read-only.
 */
#include "storage/t64.h"

#include <cstring>

#include "core/lib.h"
#include "core/zfile.h"

namespace {

log_t t64_log = LOG_DEFAULT;

// Matched by prefix, each over its own length, so whatever follows the text in the 32-byte field
// does not matter.
const char *const magics[] = {"C64 tape image file", "C64S tape file", "C64S tape image file"};

// One record serves all open archives: the next call of t64_get_current_file_record overwrites it,
// so a caller that needs it longer must copy it.
tape_file_record_t current_record;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift; as a plain int, a top byte of $80 or more shifted by 24
// would run into the sign bit.
uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
           | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool read_header(FILE *fd, t64_header_t *h)
{
    uint8_t b[T64_HDR_SIZE];
    if (fread(b, 1, sizeof b, fd) != sizeof b) {
        return false;
    }
    bool known = false;
    for (const char *m : magics) {
        if (memcmp(b, m, strlen(m)) == 0) {
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    memcpy(h->magic, b, 32);
    h->version = le16(b + 32);
    h->num_entries = le16(b + 34);
    // Raised before the check of num_used below, so a header with 0 entries and 1 used still
    // passes and one record is read.
    if (h->num_entries == 0) {
        h->num_entries = 1;
    }
    h->num_used = le16(b + 36);
    memcpy(h->description, b + 40, T64_HDR_NAME_LEN);
    return h->num_used <= h->num_entries;
}

// The difference is cut to 16 bits: $0801 to $0A01 gives 512, and $C000 to $0000, an end just past
// the top of memory, gives 16384. Equal addresses give 0.
int file_size(const t64_file_record_t *r)
{
    return static_cast<uint16_t>(r->end_addr - r->start_addr);
}

} // namespace

void t64_init(log_t log)
{
    t64_log = log;
}

// The records are read straight on from where read_header left the stream. The result owns the
// stream, the name and the records until t64_close; on failure everything is released here.
t64_t *t64_open(const char *name, unsigned int *read_only)
{
    FILE *fd = zfile_fopen(name, "rb");
    if (fd == nullptr) {
        return nullptr;
    }
    *read_only = 1;

    t64_t *t64 = lib_new_array<t64_t>(1);
    if (!read_header(fd, &t64->header)) {
        zfile_fclose(fd);
        lib_free(t64);
        return nullptr;
    }
    t64->file_records = lib_new_array<t64_file_record_t>(t64->header.num_entries);
    for (unsigned int i = 0; i < t64->header.num_entries; i++) {
        uint8_t b[T64_REC_SIZE];
        // One short record rejects the whole archive, so every index below num_entries has a
        // filled record afterwards.
        if (fread(b, 1, sizeof b, fd) != sizeof b) {
            zfile_fclose(fd);
            lib_free(t64->file_records);
            lib_free(t64);
            return nullptr;
        }
        t64_file_record_t *r = &t64->file_records[i];
        r->entry_type = b[0];
        r->cbm_type = b[1];
        r->start_addr = le16(b + 2);
        r->end_addr = le16(b + 4);
        r->contents = le32(b + 8);
        memcpy(r->cbm_name, b + 16, T64_REC_CBMNAME_LEN);
    }
    t64->fd = fd;
    t64->file_name = lib_strdup(name);
    // Stands before the first entry: t64_seek_to_next_file counts up to 0 from here, and t64_read
    // refuses until an entry is chosen.
    t64->current_file_number = -1;
    return t64;
}

int t64_close(t64_t *t64)
{
    if (t64 == nullptr) {
        return -1;
    }
    int rc = 0;
    // A failing close only changes the result; the memory is released either way.
    if (t64->fd != nullptr && zfile_fclose(t64->fd) != 0) {
        rc = -1;
    }
    lib_free(t64->file_name);
    lib_free(t64->file_records);
    lib_free(t64);
    return rc;
}

int t64_seek_start(t64_t *t64)
{
    if (t64 == nullptr || t64->fd == nullptr) {
        return -1;
    }
    t64->current_file_number = -1;
    t64->current_file_seek_position = 0;
    return 0;
}

int t64_seek_to_file(t64_t *t64, int file_number)
{
    // Only the range is checked, so an entry of any type can be chosen here, unlike in
    // t64_seek_to_next_file, which stops at type 1 only.
    if (t64 == nullptr || t64->fd == nullptr || file_number < 0 || file_number >= t64->header.num_entries) {
        return -1;
    }
    t64->current_file_number = file_number;
    t64->current_file_seek_position = 0;
    return 0;
}

int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind)
{
    if (t64 == nullptr || t64->fd == nullptr) {
        return -1;
    }
    int n = t64->current_file_number;
    bool wrapped = false;
    // The bound lets a search with rewind come round to the entry it started from, so a lone file
    // is found again. On failure the current entry stays as it was.
    for (int steps = 0; steps <= t64->header.num_entries; steps++) {
        n++;
        if (n >= t64->header.num_entries) {
            if (!allow_rewind || wrapped) {
                return -1;
            }
            wrapped = true;
            n = 0;
        }
        if (t64->file_records[n].entry_type == 1) {
            t64->current_file_number = n;
            t64->current_file_seek_position = 0;
            return 0;
        }
    }
    return -1;
}

tape_file_record_t *t64_get_current_file_record(t64_t *t64)
{
    // Clearing first gives the error returns a blank record instead of a null pointer, and leaves
    // a zero behind the 16 name bytes.
    memset(&current_record, 0, sizeof current_record);
    if (t64 == nullptr) {
        return &current_record;
    }
    if (t64->current_file_number < 0) {
        log_error(t64_log, "T64: Negative file number.");
        return &current_record;
    }
    const t64_file_record_t *r = &t64->file_records[t64->current_file_number];
    memcpy(current_record.name, r->cbm_name, T64_REC_CBMNAME_LEN);
    current_record.type = r->entry_type != 0 ? 1 : 0;
    current_record.encoding = TAPE_ENCODING_NONE;
    current_record.start_addr = r->start_addr;
    current_record.end_addr = r->end_addr;
    return &current_record;
}

int t64_read(t64_t *t64, uint8_t *buf, size_t size)
{
    if (t64 == nullptr || t64->fd == nullptr || t64->current_file_number < 0) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    const t64_file_record_t *r = &t64->file_records[t64->current_file_number];
    int total = file_size(r);
    if (t64->current_file_seek_position >= total) {
        return 0;   // the end of the entry: LOAD ends with the normal status
    }
    // The position is kept per archive and not taken from the stream, so each read seeks anew from
    // the start of the entry's data.
    if (fseek(t64->fd, static_cast<long>(r->contents) + t64->current_file_seek_position, SEEK_SET) != 0) {
        return -1;
    }
    size_t left = static_cast<size_t>(total - t64->current_file_seek_position);
    // Clipped to the entry: with 512 bytes in all and 500 read, a request for 100 gives 12. A file
    // that ends early gives fewer still.
    size_t n = fread(buf, 1, size < left ? size : left, t64->fd);
    t64->current_file_seek_position += static_cast<int>(n);
    return static_cast<int>(n);
}

void t64_get_header(t64_t *t64, uint8_t *name)
{
    // Takes the first 16 of the 24 description bytes and adds no terminator.
    memcpy(name, t64->header.description, T64_REC_CBMNAME_LEN);
}
