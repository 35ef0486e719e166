/*
 * zipcode.cpp - recognising and decoding zipcode sectors.
 *
 * Three codings: 256 plain bytes, one byte standing for the whole sector,
 * and run-length code with a marker byte. The run-length decoder never
 * writes past the 256-byte sector, whatever the code says.
 */
#include "core/zipcode.h"

#include <array>

namespace {

enum : uint8_t {
    ZIPCODE_RLE = 0x80,
    ZIPCODE_FILL = 0x40,
    ZIPCODE_TRACK_MASK = 0x3F,
};

int read_byte(FILE *fd, uint8_t *b)
{
    int c = getc(fd);
    if (c == EOF) {
        return -1;
    }
    *b = static_cast<uint8_t>(c);
    return 0;
}

// Expands len bytes of run-length code into buf. A run past the end of the
// sector, or a marker whose count and value lie outside the code, is
// corrupt; a sector the code leaves short is zero-filled.
int decode_rle(FILE *fd, unsigned int len, uint8_t marker, uint8_t *buf)
{
    std::array<uint8_t, 256> code{};
    if (len > 0 && fread(code.data(), 1, len, fd) != len) {
        return -1;
    }
    unsigned int out = 0;
    unsigned int i = 0;
    while (i < len) {
        uint8_t b = code[i++];
        if (b != marker) {
            if (out >= ZIPCODE_SECTOR_SIZE) {
                return -1;
            }
            buf[out++] = b;
            continue;
        }
        if (i + 2 > len) {
            return -1;
        }
        unsigned int count = code[i];
        uint8_t value = code[i + 1];
        i += 2;
        if (count > ZIPCODE_SECTOR_SIZE - out) {
            return -1;
        }
        for (unsigned int k = 0; k < count; k++) {
            buf[out++] = value;
        }
    }
    while (out < ZIPCODE_SECTOR_SIZE) {
        buf[out++] = 0;
    }
    return 0;
}

} // namespace

int zfile_is_zipcode_name(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    return name[0] >= '1' && name[0] <= '4' && name[1] == '!';
}

int zfile_zipcode_read_sector(FILE *fd, int track, int *sector, uint8_t *buf)
{
    uint8_t trk;
    uint8_t sec;
    if (read_byte(fd, &trk) < 0 || read_byte(fd, &sec) < 0) {
        return -1;
    }
    if ((trk & ZIPCODE_TRACK_MASK) != track) {
        return -1;
    }
    *sector = sec;

    if (trk & ZIPCODE_RLE) {
        uint8_t len;
        uint8_t marker;
        if (read_byte(fd, &len) < 0 || read_byte(fd, &marker) < 0) {
            return -1;
        }
        return decode_rle(fd, len, marker, buf);
    }
    if (trk & ZIPCODE_FILL) {
        uint8_t fill;
        if (read_byte(fd, &fill) < 0) {
            return -1;
        }
        for (unsigned int i = 0; i < ZIPCODE_SECTOR_SIZE; i++) {
            buf[i] = fill;
        }
        return 0;
    }
    return fread(buf, 1, ZIPCODE_SECTOR_SIZE, fd) == ZIPCODE_SECTOR_SIZE ? 0 : -1;
}

int zipcode_check_file(const char *name)
{
    FILE *fd = fopen(name, "rb");
    if (fd == nullptr) {
        return 0;
    }
    int ok = fseek(fd, 4, SEEK_SET) == 0;
    std::array<bool, 21> seen{};
    std::array<uint8_t, ZIPCODE_SECTOR_SIZE> buf{};
    for (int i = 0; ok && i < 20; i++) {
        int sector = -1;
        if (zfile_zipcode_read_sector(fd, 1, &sector, buf.data()) != 0 ||
            sector < 0 || sector > 20 || seen[static_cast<size_t>(sector)]) {
            ok = 0;
            break;
        }
        seen[static_cast<size_t>(sector)] = true;
    }
    fclose(fd);
    return ok;
}
