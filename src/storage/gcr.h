/*
 * gcr.h - the 1541's group code: 4-to-5 encoding, the layout of a sector on
 * a GCR track, and the in-memory GCR form of a whole disk.
 *
 * A track buffer is circular: the byte after its last is its first, as on
 * the rotating disk, so a sector may straddle the end of the buffer.
 */
#pragma once

#include <cstdint>

enum {
    GCR_NUM_TRACKS = 70,       // track slots of a gcr_t (slot n holds track n + 1)
    GCR_TRACK_BYTES = 7928,    // largest track, and the size of one slot
    GCR_SECTOR_BYTES = 360,    // one whole sector as gcr_convert_sector_to_gcr writes it
    GCR_DATA_BLOCK_BYTES = 325 // the GCR of a 260-byte data block
};

// The GCR form of a disk that the true drives rotate under their head.
typedef struct gcr_s {
    uint8_t data[GCR_NUM_TRACKS * GCR_TRACK_BYTES];
    uint8_t speed_zone[GCR_NUM_TRACKS * GCR_TRACK_BYTES]; // zone 0-3 of each GCR byte
    unsigned int track_size[GCR_NUM_TRACKS];              // valid GCR bytes of each slot
} gcr_t;

// Four bytes to five GCR bytes, high nibble of each byte first, MSB first.
void gcr_convert_4bytes_to_gcr(const uint8_t *source, uint8_t *dest);
// Five GCR bytes to four bytes; the 16 codes outside the table give nibble 0.
void gcr_convert_gcr_to_4bytes(const uint8_t *source, uint8_t *dest);

// Writes one whole sector (360 bytes: sync, header, gap, sync, data, gap).
// block holds block id, 256 data bytes, checksum and two spare bytes.
// error_code 20, 27 and 29 write the DOS's simulated header errors (bad
// block id, bad checksum, bad first ID byte); any other code a sound sector.
void gcr_convert_sector_to_gcr(const uint8_t *block, uint8_t *out, unsigned int track, unsigned int sector,
                               uint8_t id1, uint8_t id2, uint8_t error_code);
// Decodes the 325 GCR bytes from start into 260 bytes, wrapping at the end of
// the track buffer.
void gcr_convert_gcr_to_sector(uint8_t *out, const uint8_t *start, const uint8_t *track_buf,
                               unsigned int track_len);

// The position just after the five GCR bytes of the first header of
// (track, sector), searching at most once round the track; NULL when the
// track has no sync or no such header. Checksum and disk ID are not compared.
uint8_t *gcr_find_sector_header(unsigned int track, unsigned int sector, uint8_t *track_buf,
                                unsigned int track_len);
// The first byte after the next sync mark within 500 bytes of position, or NULL.
uint8_t *gcr_find_sector_data(uint8_t *position, uint8_t *track_buf, unsigned int track_len);

// 0, or -1 when the sector is not on the track (or its data block id is not 7).
// The data checksum is not verified.
int gcr_read_sector(uint8_t *track_buf, unsigned int track_len, uint8_t *out, unsigned int track,
                    unsigned int sector);
// Overwrites the sector's data block in place: 0, or with nothing written
// 20 when its header is not on the track, 22 when no data block follows the
// header (no sync within 500 bytes, or what follows the sync is not a data
// block: its id is not 7).
int gcr_write_sector(uint8_t *track_buf, unsigned int track_len, const uint8_t *in, unsigned int track,
                     unsigned int sector);

gcr_t *gcr_create_image(void);   // zero-filled
void gcr_destroy_image(gcr_t *gcr);
