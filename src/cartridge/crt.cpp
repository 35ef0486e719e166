/*
 * crt.cpp - the CRT cartridge file reader: the 64-byte header with the
 * hardware type, then CHIP packets (16-byte header and data, numbers
 * big-endian) read one after the other without seeking.
 *
 * Every packet's size is checked against what the board's loader takes
 * and against the file, and its bank against the board's limits, so a
 * truncated or hostile file fails before anything is attached.
 */
#include "cartridge/cartridge.h"

#include <cstdio>
#include <cstring>

#include "core/ioutil.h"
#include "machine/c64io.h"

namespace {

constexpr char CRT_SIGNATURE[] = "C64 CARTRIDGE   ";
constexpr int CRT_HEADER_SIZE = 64;
constexpr int CHIP_HEADER_SIZE = 16;
constexpr int CRT_MAX_TYPE = 32;
constexpr int CRT_REFUSED_TYPE = 29;

struct chip_t {
    unsigned int bank;       // bytes 10-11
    unsigned int load_hi;    // byte 12: $80, $A0, $E0, ...
    unsigned int size;       // bytes 14-15
};

enum { CHIP_OK = 0, CHIP_END = 1, CHIP_BAD = -1 };

// CHIP_END at the end of the file on a header boundary, CHIP_BAD for a
// header cut short.
int read_chip_header(FILE *f, chip_t *chip)
{
    uint8_t h[CHIP_HEADER_SIZE];
    const size_t n = fread(h, 1, sizeof(h), f);
    if (n == 0 && feof(f)) {
        return CHIP_END;
    }
    if (n != sizeof(h)) {
        return CHIP_BAD;
    }
    chip->bank = static_cast<unsigned int>(h[10] << 8 | h[11]);
    chip->load_hi = h[12];
    chip->size = static_cast<unsigned int>(h[14] << 8 | h[15]);
    return CHIP_OK;
}

// The packet's data, which must be exactly the size its loader takes.
int read_chip_data(FILE *f, const chip_t &chip, unsigned int size, uint8_t *dest)
{
    if (chip.size != size) {
        return -1;
    }
    return fread(dest, 1, size, f) == size ? 0 : -1;
}

// Type 0: one $8000 chip of up to 16 KB (8 KB or 16 KB game), or an
// Ultimax chip ending at $FFFF, with or without an $8000 chip before it.
int load_generic(FILE *f, uint8_t *buffer, int *hardware_type)
{
    cart_ultimax_lines.uses_roml = 0;
    chip_t chip;
    if (read_chip_header(f, &chip) != CHIP_OK) {
        return -1;
    }
    const unsigned int pages = chip.size >> 8;
    if (chip.load_hi == 0x80 && pages >= 1 && pages <= 64) {
        if (read_chip_data(f, chip, pages << 8, buffer) < 0) {
            return -1;
        }
        *hardware_type = pages > 32 ? CARTRIDGE_GENERIC_16KB : CARTRIDGE_GENERIC_8KB;
        const int next = read_chip_header(f, &chip);
        if (next == CHIP_END) {
            return c64io_line_resources_claim(*hardware_type == CARTRIDGE_GENERIC_16KB ? &cart_generic_16kb_lines
                                                                                       : &cart_generic_8kb_lines);
        }
        if (next != CHIP_OK) {
            return -1;
        }
        cart_ultimax_lines.uses_roml = 1;
    }
    const unsigned int ultimax_pages = chip.size >> 8;
    if (chip.load_hi < 0xE0 || ultimax_pages == 0 || chip.load_hi + ultimax_pages != 0x100) {
        return -1;
    }
    if (read_chip_data(f, chip, ultimax_pages << 8, buffer + ((chip.load_hi << 8) & 0x3FFF)) < 0) {
        return -1;
    }
    *hardware_type = CARTRIDGE_ULTIMAX;
    return c64io_line_resources_claim(&cart_ultimax_lines);
}

// 8 KB packets at ROML or ROMH addresses, each into the 8 KB slot its
// bank selects; at least one.
template <typename Slot>
int load_bank_loop(FILE *f, uint8_t *buffer, Slot slot)
{
    int chips = 0;
    for (;;) {
        chip_t chip;
        const int r = read_chip_header(f, &chip);
        if (r == CHIP_END) {
            return chips > 0 ? 0 : -1;
        }
        if (r != CHIP_OK || (chip.load_hi != 0x80 && chip.load_hi != 0xA0)) {
            return -1;
        }
        const int index = slot(chip.bank & 0xFF);
        if (index < 0 || read_chip_data(f, chip, 0x2000, buffer + index * 0x2000) < 0) {
            return -1;
        }
        chips++;
    }
}

struct file_closer {
    FILE *f;
    ~file_closer()
    {
        if (f != nullptr) {
            fclose(f);
        }
    }
};

} // namespace

int crt_attach(const char *filename, uint8_t *buffer, int *hardware_type)
{
    file_closer file{ ioutil_open_user_file(filename, "rb") };
    if (file.f == nullptr) {
        return -1;
    }
    uint8_t header[CRT_HEADER_SIZE];
    if (fread(header, 1, sizeof(header), file.f) != sizeof(header)
        || memcmp(header, CRT_SIGNATURE, 16) != 0) {
        return -1;
    }
    cart_detach();
    const int type = header[22] << 8 | header[23];
    *hardware_type = type;
    if (type > CRT_MAX_TYPE || type == CRT_REFUSED_TYPE) {
        return -1;
    }
    switch (type) {
    case CARTRIDGE_CRT:
        return load_generic(file.f, buffer, hardware_type);
    case CARTRIDGE_OCEAN:
    case CARTRIDGE_GS:
    case CARTRIDGE_DINAMIC:
    case CARTRIDGE_MAGIC_DESK:
        return load_bank_loop(file.f, buffer, [](unsigned int bank) {
            return bank < CART_ROM_BANKS ? static_cast<int>(bank) : -1;
        });
    case CARTRIDGE_FUNPLAY:
        return load_bank_loop(file.f, buffer, [](unsigned int bank) {
            return static_cast<int>(((bank >> 2) & 15) | (bank & 1));
        });
    default:
        // Boards add their loaders here.
        return -1;
    }
}
