/*
 * gcr.cpp - the 1541's group code and the sectors on a GCR track.
 *
 * The codec first (nibble tables, 4-to-5 bytes), then whole sectors:
 * encoding as the DOS formats them, and finding, decoding and rewriting
 * them inside a circular track buffer.
 */
#include "storage/gcr.h"

#include <array>
#include <cstring>

#include "core/lib.h"

namespace {

// Nibble -> 5-bit code. No code has more than two zero bits in a row, so
// the drive's read circuit never loses the clock.
constexpr std::array<uint8_t, 16> gcr_code = {
    0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
    0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15,
};

constexpr std::array<uint8_t, 32> make_gcr_decode()
{
    std::array<uint8_t, 32> t{};   // codes outside the table decode to 0
    for (unsigned int n = 0; n < 16; n++) {
        t[gcr_code[n]] = static_cast<uint8_t>(n);
    }
    return t;
}
constexpr std::array<uint8_t, 32> gcr_decode = make_gcr_decode();
static_assert(gcr_decode[0x0A] == 0 && gcr_decode[0x15] == 15 && gcr_decode[0x09] == 8);

constexpr unsigned int data_block_len = 260;     // id, 256 data bytes, checksum, 2 spare
constexpr unsigned int data_search_limit = 500;  // header to data sync, in bytes

inline unsigned int wrap(unsigned int pos, unsigned int len)
{
    return pos == len ? 0 : pos;
}

// Five GCR bytes read circularly from pos.
void gather5(const uint8_t *buf, unsigned int len, unsigned int pos, uint8_t *out)
{
    for (unsigned int i = 0; i < 5; i++) {
        out[i] = buf[pos];
        pos = wrap(pos + 1, len);
    }
}

} // namespace

void gcr_convert_4bytes_to_gcr(const uint8_t *source, uint8_t *dest)
{
    uint64_t bits = 0;
    for (unsigned int i = 0; i < 4; i++) {
        bits = (bits << 5) | gcr_code[source[i] >> 4];
        bits = (bits << 5) | gcr_code[source[i] & 0x0F];
    }
    for (int i = 4; i >= 0; i--) {
        dest[i] = static_cast<uint8_t>(bits);
        bits >>= 8;
    }
}

void gcr_convert_gcr_to_4bytes(const uint8_t *source, uint8_t *dest)
{
    uint64_t bits = 0;
    for (unsigned int i = 0; i < 5; i++) {
        bits = (bits << 8) | source[i];
    }
    for (int i = 3; i >= 0; i--) {
        uint8_t lo = gcr_decode[bits & 0x1F];
        uint8_t hi = gcr_decode[(bits >> 5) & 0x1F];
        dest[i] = static_cast<uint8_t>((hi << 4) | lo);
        bits >>= 10;
    }
}

void gcr_convert_sector_to_gcr(const uint8_t *block, uint8_t *out, unsigned int track, unsigned int sector,
                               uint8_t id1, uint8_t id2, uint8_t error_code)
{
    uint8_t *p = out;
    memset(p, 0xFF, 5);
    p += 5;

    if (error_code == 29) {
        id1 ^= 0xFF;   // disk ID mismatch: the checksum still matches the header
    }
    uint8_t header[8];
    header[0] = error_code == 20 ? 0xFF : 0x08;
    header[2] = static_cast<uint8_t>(sector);
    header[3] = static_cast<uint8_t>(track);
    header[4] = id2;
    header[5] = id1;
    header[6] = 0x0F;
    header[7] = 0x0F;
    header[1] = static_cast<uint8_t>(header[2] ^ header[3] ^ header[4] ^ header[5]);
    if (error_code == 27) {
        header[1] ^= 0xFF;
    }
    gcr_convert_4bytes_to_gcr(header, p);
    gcr_convert_4bytes_to_gcr(header + 4, p + 5);
    p += 10;

    memset(p, 0x55, 9);
    p += 9;
    memset(p, 0xFF, 5);
    p += 5;
    for (unsigned int i = 0; i < data_block_len; i += 4) {
        gcr_convert_4bytes_to_gcr(block + i, p);
        p += 5;
    }
    memset(p, 0x55, 6);
}

void gcr_convert_gcr_to_sector(uint8_t *out, const uint8_t *start, const uint8_t *track_buf,
                               unsigned int track_len)
{
    unsigned int pos = static_cast<unsigned int>(start - track_buf);
    uint8_t gcr[5];
    for (unsigned int i = 0; i < data_block_len; i += 4) {
        gather5(track_buf, track_len, pos, gcr);
        pos = (pos + 5) % track_len;
        gcr_convert_gcr_to_4bytes(gcr, out + i);
    }
}

uint8_t *gcr_find_sector_header(unsigned int track, unsigned int sector, uint8_t *track_buf,
                                unsigned int track_len)
{
    if (track_len == 0) {
        return nullptr;
    }
    unsigned int pos = 0;
    unsigned int sync_count = 0;
    bool wrapped = false;
    for (;;) {
        // The next sync starts before the end of the buffer or not at all.
        while (pos < track_len && track_buf[pos] != 0xFF) {
            pos++;
        }
        if (pos >= track_len) {
            return nullptr;
        }
        // A sync may run across the end; a track of nothing but sync has no header.
        while (track_buf[pos] == 0xFF) {
            if (++sync_count >= track_len) {
                return nullptr;
            }
            pos++;
            if (pos == track_len) {
                pos = 0;
                wrapped = true;
            }
        }
        uint8_t gcr[5];
        uint8_t header[4];
        gather5(track_buf, track_len, pos, gcr);
        gcr_convert_gcr_to_4bytes(gcr, header);
        if (pos + 5 >= track_len) {
            wrapped = true;
        }
        pos = (pos + 5) % track_len;
        if (header[0] == 0x08 && header[2] == sector && header[3] == track) {
            return track_buf + pos;
        }
        if (wrapped) {
            return nullptr;
        }
    }
}

uint8_t *gcr_find_sector_data(uint8_t *position, uint8_t *track_buf, unsigned int track_len)
{
    if (track_len == 0) {
        return nullptr;
    }
    unsigned int pos = static_cast<unsigned int>(position - track_buf) % track_len;
    unsigned int looked = 0;
    while (track_buf[pos] != 0xFF) {
        if (++looked > data_search_limit) {
            return nullptr;
        }
        pos = wrap(pos + 1, track_len);
    }
    // A track that is sync all round has no data block.
    for (unsigned int skipped = 0; track_buf[pos] == 0xFF; skipped++) {
        if (skipped >= track_len) {
            return nullptr;
        }
        pos = wrap(pos + 1, track_len);
    }
    return track_buf + pos;
}

namespace {

// The start of the data block of (track, sector), or NULL.
uint8_t *find_data_block(uint8_t *track_buf, unsigned int track_len, unsigned int track, unsigned int sector)
{
    uint8_t *header = gcr_find_sector_header(track, sector, track_buf, track_len);
    return header != nullptr ? gcr_find_sector_data(header, track_buf, track_len) : nullptr;
}

} // namespace

int gcr_read_sector(uint8_t *track_buf, unsigned int track_len, uint8_t *out, unsigned int track,
                    unsigned int sector)
{
    uint8_t *data = find_data_block(track_buf, track_len, track, sector);
    if (data == nullptr) {
        return -1;
    }
    uint8_t block[data_block_len];
    gcr_convert_gcr_to_sector(block, data, track_buf, track_len);
    if (block[0] != 0x07) {
        return -1;
    }
    memcpy(out, block + 1, 256);
    return 0;
}

int gcr_write_sector(uint8_t *track_buf, unsigned int track_len, const uint8_t *in, unsigned int track,
                     unsigned int sector)
{
    uint8_t *header = gcr_find_sector_header(track, sector, track_buf, track_len);
    if (header == nullptr) {
        return 20;
    }
    uint8_t *data = gcr_find_sector_data(header, track_buf, track_len);
    if (data == nullptr) {
        return 22;
    }
    // Only a data block is overwritten: where the sector's data sync is
    // lost, the next sync found is the next sector's header (or a run of
    // ones inside the sector's own GCR), and writing there would destroy it.
    uint8_t gcr_first[5];
    uint8_t first[4];
    gather5(track_buf, track_len, static_cast<unsigned int>(data - track_buf), gcr_first);
    gcr_convert_gcr_to_4bytes(gcr_first, first);
    if (first[0] != 0x07) {
        return 22;
    }
    uint8_t block[data_block_len];
    block[0] = 0x07;
    memcpy(block + 1, in, 256);
    uint8_t sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        sum ^= in[i];
    }
    block[257] = sum;
    block[258] = 0;
    block[259] = 0;
    unsigned int pos = static_cast<unsigned int>(data - track_buf);
    uint8_t gcr[5];
    for (unsigned int i = 0; i < data_block_len; i += 4) {
        gcr_convert_4bytes_to_gcr(block + i, gcr);
        for (uint8_t b : gcr) {
            track_buf[pos] = b;
            pos = wrap(pos + 1, track_len);
        }
    }
    return 0;
}

gcr_t *gcr_create_image(void)
{
    return lib_new_array<gcr_t>(1);
}

void gcr_destroy_image(gcr_t *gcr)
{
    lib_free(gcr);
}
