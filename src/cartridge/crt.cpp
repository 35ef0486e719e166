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

#include "cartridge/boards.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "machine/c64io.h"

namespace {

constexpr char CRT_SIGNATURE[] = "C64 CARTRIDGE   ";
constexpr int CRT_HEADER_SIZE = 64;
constexpr int CHIP_HEADER_SIZE = 16;
constexpr int CRT_NAME_OFFSET = 32;
constexpr int CRT_MAX_TYPE = 32;
constexpr int CRT_REFUSED_TYPE = 29;

// Board names of the published types, for the line that says why a file
// was refused.
constexpr const char *TYPE_NAMES[CRT_MAX_TYPE + 1] = {
    "Generic", "Action Replay", "KCS Power", "Final V3", "Simon's Basic", "Ocean", "Expert", "Fun Play",
    "Super Games", "Action Power", "Epyx Fastload", "Westermann", "REX", "Final V1", "Magic Formel",
    "C64 Game System", "Warpspeed", "Dinamic", "Zaxxon", "Magic Desk", "Super Snapshot V5", "Comal-80",
    "Structured Basic", "Ross", "Dela EP64", "Dela EP7x8", "Dela EP256", "REX EP256", "Mikro Assembler",
    "", "Action Replay 4", "StarDOS", "EasyFlash",
};

// Why the file being read is refused: the first (innermost) reason given.
std::string refusal;

int refuse(const char *format, ...) TELK_PRINTF(1, 2);
int refuse(const char *format, ...)
{
    if (refusal.empty()) {
        char text[200];
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof(text), format, ap);
        va_end(ap);
        refusal = text;
    }
    return -1;
}

struct chip_t {
    long offset;             // of the packet's header in the file
    unsigned int bank;       // bytes 10-11
    unsigned int load_hi;    // byte 12: $80, $A0, $E0, ...
    unsigned int load;       // bytes 12-13
    unsigned int size;       // bytes 14-15
};

enum { CHIP_OK = 0, CHIP_END = 1, CHIP_BAD = -1 };

// CHIP_END at the end of the file on a header boundary, CHIP_BAD for a
// header cut short.
int read_chip_header(FILE *f, chip_t *chip)
{
    uint8_t h[CHIP_HEADER_SIZE];
    chip->offset = ftell(f);
    const size_t n = fread(h, 1, sizeof(h), f);
    if (n == 0 && feof(f)) {
        return CHIP_END;
    }
    if (n != sizeof(h)) {
        refuse("chip packet at offset %ld runs past the end of the file", chip->offset);
        return CHIP_BAD;
    }
    chip->bank = static_cast<unsigned int>(h[10] << 8 | h[11]);
    chip->load_hi = h[12];
    chip->load = static_cast<unsigned int>(h[12] << 8 | h[13]);
    chip->size = static_cast<unsigned int>(h[14] << 8 | h[15]);
    return CHIP_OK;
}

// The packet's data, which must be exactly the size its loader takes.
int read_chip_data(FILE *f, const chip_t &chip, unsigned int size, uint8_t *dest)
{
    if (chip.size != size) {
        return refuse("chip packet at offset %ld holds $%04X bytes where this board takes $%04X", chip.offset,
                      chip.size, size);
    }
    if (fread(dest, 1, size, f) != size) {
        return refuse("chip packet at offset %ld runs past the end of the file", chip.offset);
    }
    return 0;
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
        return refuse("chip packet at offset %ld ($%04X bytes at $%04X) is neither a ROM at $8000 nor one ending at $FFFF",
                      chip.offset, chip.size, chip.load);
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
            return chips > 0 ? 0 : refuse("no chip packets");
        }
        if (r != CHIP_OK) {
            return -1;
        }
        if (chip.load_hi != 0x80 && chip.load_hi != 0xA0) {
            return refuse("chip packet at offset %ld loads at $%04X, not $8000 or $A000", chip.offset, chip.load);
        }
        const int index = slot(chip.bank & 0xFF);
        if (index < 0) {
            return refuse("bank %u outside 0..%d", chip.bank & 0xFF, CART_ROM_BANKS - 1);
        }
        if (read_chip_data(f, chip, 0x2000, buffer + index * 0x2000) < 0) {
            return -1;
        }
        chips++;
    }
}

// Packets one after the other, at most `limit` of them (the rest of the
// file is not read), at least `least`. place(chip, n, &size) gives where
// packet n goes and the size it must have, or NULL to refuse the file.
// The number of packets read, or -1.
template <typename Place>
int load_chips(FILE *f, int least, int limit, Place place)
{
    int n = 0;
    while (n < limit) {
        chip_t chip;
        const int r = read_chip_header(f, &chip);
        if (r == CHIP_END) {
            break;
        }
        if (r != CHIP_OK) {
            return -1;
        }
        unsigned int size = 0;
        uint8_t *dest = place(chip, n, &size);
        if (dest == nullptr) {
            return refuse("chip packet at offset %ld (bank %u, $%04X bytes at $%04X) does not fit this board",
                          chip.offset, chip.bank, chip.size, chip.load);
        }
        if (read_chip_data(f, chip, size, dest) < 0) {
            return -1;
        }
        n++;
    }
    if (n < least) {
        return refuse("%d chip packet%s where this board needs %d", n, n == 1 ? "" : "s", least);
    }
    return n;
}

// Packets of `size` bytes at bank * size with bank at most `last_bank`.
int load_banked(FILE *f, uint8_t *buffer, int least, int limit, unsigned int size, unsigned int last_bank)
{
    return load_chips(f, least, limit, [&](const chip_t &chip, int, unsigned int *want) -> uint8_t * {
        *want = size;
        if (chip.bank > last_bank) {
            refuse("bank %u outside 0..%u", chip.bank, last_bank);
            return nullptr;
        }
        return buffer + chip.bank * size;
    });
}

// Packets with the given load address byte and size, one after the other.
int load_fixed(FILE *f, uint8_t *buffer, int count, unsigned int load_hi, unsigned int size)
{
    return load_chips(f, count, count, [&](const chip_t &chip, int n, unsigned int *want) -> uint8_t * {
        *want = size;
        return chip.load_hi == load_hi ? buffer + static_cast<unsigned int>(n) * size : nullptr;
    });
}

// Two 8 KB chips at $8000 and $A000, in either order.
int load_roml_romh(FILE *f, uint8_t *buffer)
{
    return load_chips(f, 2, 2, [&](const chip_t &chip, int, unsigned int *want) -> uint8_t * {
        *want = 0x2000;
        if (chip.load_hi != 0x80 && chip.load_hi != 0xA0) {
            return nullptr;
        }
        return buffer + (chip.load_hi * 256 - 0x8000);
    });
}

// A 4 KB (mirrored) or 8 KB chip at $8000, then ROMH banks 0 and 1.
int load_zaxxon(FILE *f, uint8_t *buffer)
{
    unsigned int first_size = 0;
    const int n = load_chips(f, 3, 3, [&](const chip_t &chip, int i, unsigned int *want) -> uint8_t * {
        if (i == 0) {
            if (chip.load_hi != 0x80 || (chip.size != 0x1000 && chip.size != 0x2000)) {
                return nullptr;
            }
            first_size = chip.size;
            *want = chip.size;
            return buffer;
        }
        *want = 0x2000;
        if (chip.load_hi != 0xA0 || chip.bank > 1) {
            return nullptr;
        }
        return buffer + 0x2000 + chip.bank * 0x2000;
    });
    if (n < 0) {
        return -1;
    }
    if (first_size == 0x1000) {
        memcpy(buffer + 0x1000, buffer, 0x1000);
    }
    return 0;
}

// The board's 8 KB, then up to eight chips of one size, 8 KB (banks 1-8) or
// 32 KB (banks 1-2), straight into the ROML bank memory.
int load_dela_ep64(FILE *f)
{
    uint8_t *roml = cart_state.roml_banks;
    memset(roml, 0xFF, 9 * 0x2000);
    unsigned int later_size = 0;
    return load_chips(f, 1, 64, [&](const chip_t &chip, int n, unsigned int *want) -> uint8_t * {
        if (n == 0) {
            *want = 0x2000;
            return chip.bank == 0 ? roml : nullptr;
        }
        if (later_size == 0) {
            later_size = chip.size;
        }
        *want = later_size;
        const unsigned int last = later_size == 0x2000 ? 8 : later_size == 0x8000 ? 2 : 0;
        if (chip.size != later_size || chip.bank < 1 || chip.bank > last) {
            return nullptr;
        }
        return roml + 0x2000 + later_size * (chip.bank - 1);
    });
}

// 8 KB chips by bank straight into the ROML bank memory, the rest $FF.
int load_roml_banks(FILE *f, unsigned int banks)
{
    uint8_t *roml = cart_state.roml_banks;
    memset(roml, 0xFF, banks * 0x2000);
    return load_chips(f, 1, 64, [&](const chip_t &chip, int, unsigned int *want) -> uint8_t * {
        *want = 0x2000;
        return chip.bank < banks ? roml + chip.bank * 0x2000 : nullptr;
    });
}

// The board's own 8 KB, then a chip of 8, 16 or 32 KB per socket 1-8,
// appended one after the other. A socket given twice, or chips beyond the
// 32 banks the board can select, refuse the file.
int load_rex_ep256(FILE *f)
{
    constexpr unsigned int BANKS = 33;
    uint8_t *roml = cart_state.roml_banks;
    memset(roml, 0xFF, BANKS * 0x2000);
    rexep256_clear_sockets();
    unsigned int offset = 0;
    unsigned int sockets_seen = 0;
    return load_chips(f, 1, 64, [&](const chip_t &chip, int n, unsigned int *want) -> uint8_t * {
        if (n == 0) {
            *want = 0x2000;
            return roml;
        }
        const unsigned int socket = chip.bank;
        const unsigned int banks = chip.size / 0x2000;
        if (socket < 1 || socket > 8 || (sockets_seen & (1u << socket))
            || (chip.size != 0x2000 && chip.size != 0x4000 && chip.size != 0x8000)
            || 1 + offset + banks > BANKS) {
            return nullptr;
        }
        sockets_seen |= 1u << socket;
        *want = chip.size;
        rexep256_set_socket(static_cast<int>(socket - 1), static_cast<int>(offset), static_cast<int>(banks));
        uint8_t *dest = roml + 0x2000 + offset * 0x2000;
        offset += banks;
        return dest;
    });
}

// EasyFlash: 8 KB packets for ROML ($8000) or ROMH ($A000 or $E000), and
// 16 KB packets at $8000 split over both, banks 0-63; the ROML chip's 512 KB
// first in the buffer, then the ROMH chip's. Flash no packet fills is
// erased ($FF). A file without packets is an empty cartridge.
int load_easyflash(FILE *f, uint8_t *buffer)
{
    memset(buffer, 0xFF, 2 * CART_ROM_SIZE);
    for (;;) {
        chip_t chip;
        const int r = read_chip_header(f, &chip);
        if (r == CHIP_END) {
            return 0;
        }
        if (r != CHIP_OK) {
            return -1;
        }
        if (chip.bank >= CART_ROM_BANKS) {
            return refuse("bank %u outside 0..%d", chip.bank, CART_ROM_BANKS - 1);
        }
        uint8_t *roml = buffer + chip.bank * CART_ROM_BANK_SIZE;
        uint8_t *romh = roml + CART_ROM_SIZE;
        if (chip.size == 0x2000 && (chip.load == 0x8000 || chip.load == 0xA000 || chip.load == 0xE000)) {
            if (read_chip_data(f, chip, 0x2000, chip.load == 0x8000 ? roml : romh) < 0) {
                return -1;
            }
        } else if (chip.size == 0x4000 && chip.load == 0x8000) {
            // The first half is the ROML chip's bank, the second the ROMH chip's.
            uint8_t both[0x4000];
            if (read_chip_data(f, chip, 0x4000, both) < 0) {
                return -1;
            }
            memcpy(roml, both, 0x2000);
            memcpy(romh, both + 0x2000, 0x2000);
        } else {
            return refuse("chip packet at offset %ld ($%04X bytes at $%04X) is not an 8 KB or 16 KB flash bank",
                          chip.offset, chip.size, chip.load);
        }
    }
}

// Loads the packets of a board's CRT file. -1: refused.
int load_board(int type, FILE *f, uint8_t *buffer)
{
    switch (type) {
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_ACTION_REPLAY4:
        return load_banked(f, buffer, 4, 4, 0x2000, 3);
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_SIMONS_BASIC:
        return load_roml_romh(f, buffer);
    case CARTRIDGE_FINAL_III:
        return load_banked(f, buffer, 4, 4, 0x4000, 3);
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return load_chips(f, 4, 4, [&](const chip_t &chip, int, unsigned int *want) -> uint8_t * {
            *want = 0x4000;
            return chip.load_hi == 0x80 && chip.bank <= 3 ? buffer + chip.bank * 0x4000 : nullptr;
        });
    case CARTRIDGE_EXPERT:
    case CARTRIDGE_EPYX_FASTLOAD:
    case CARTRIDGE_REX:
    case CARTRIDGE_MIKRO_ASSEMBLER:
        return load_chips(f, 1, 1, [&](const chip_t &, int, unsigned int *want) -> uint8_t * {
            *want = 0x2000;
            return buffer;
        });
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_FINAL_I:
    case CARTRIDGE_WARPSPEED:
        return load_fixed(f, buffer, 1, 0x80, 0x4000);
    case CARTRIDGE_SUPER_GAMES:
    case CARTRIDGE_COMAL80:
        return load_banked(f, buffer, 1, 64, 0x4000, 3);
    case CARTRIDGE_ROSS: {
        const int n = load_banked(f, buffer, 1, 64, 0x4000, 1);
        if (n == 1) {
            memcpy(buffer + 0x4000, buffer, 0x4000);
        }
        return n;
    }
    case CARTRIDGE_STRUCTURED_BASIC:
        return load_banked(f, buffer, 1, 64, 0x2000, 1);
    case CARTRIDGE_MAGIC_FORMEL:
        return load_banked(f, buffer, 8, 8, 0x2000, 7);
    case CARTRIDGE_ZAXXON:
        return load_zaxxon(f, buffer);
    case CARTRIDGE_DELA_EP64:
        return load_dela_ep64(f);
    case CARTRIDGE_DELA_EP7x8:
        return load_roml_banks(f, 8);
    case CARTRIDGE_DELA_EP256:
        return load_roml_banks(f, 33);
    case CARTRIDGE_REX_EP256:
        return load_rex_ep256(f);
    case CARTRIDGE_STARDOS:
        return load_chips(f, 2, 2, [&](const chip_t &, int n, unsigned int *want) -> uint8_t * {
            *want = 0x2000;
            return buffer + static_cast<unsigned int>(n) * 0x2000;
        });
    default:
        return -1;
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

int read_crt(const char *filename, uint8_t *buffer, int *hardware_type)
{
    file_closer file{ ioutil_open_user_file(filename, "rb") };
    if (file.f == nullptr) {
        return refuse("cannot be opened (%s)", strerror(errno));
    }
    uint8_t header[CRT_HEADER_SIZE];
    const size_t got = fread(header, 1, sizeof(header), file.f);
    if (got >= 16 && memcmp(header, CRT_SIGNATURE, 16) != 0) {
        return refuse("not a CRT file (no \"C64 CARTRIDGE\" signature)");
    }
    if (got != sizeof(header)) {
        return refuse("not a CRT file: header length %zu, %d needed", got, CRT_HEADER_SIZE);
    }
    cart_detach();
    const int type = header[22] << 8 | header[23];
    *hardware_type = type;
    if (type > CRT_MAX_TYPE || type == CRT_REFUSED_TYPE) {
        return refuse("unsupported type %d", type);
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
    case CARTRIDGE_EASYFLASH:
        if (load_easyflash(file.f, buffer) < 0) {
            return -1;
        }
        easyflash_crt_loaded(filename, header + CRT_NAME_OFFSET);
        return 0;
    default: {
        if (load_board(type, file.f, buffer) < 0) {
            return -1;
        }
        const c64io_line_resource_t *lines = cart_board_lines(type);
        return lines != nullptr ? c64io_line_resources_claim(lines) : 0;
    }
    }
}

} // namespace

int crt_attach(const char *filename, uint8_t *buffer, int *hardware_type)
{
    refusal.clear();
    *hardware_type = -1;
    if (read_crt(filename, buffer, hardware_type) == 0) {
        return 0;
    }
    const int type = *hardware_type;
    if (refusal.empty()) {
        refusal = "its expansion-port lines are taken";    // the claim said by whom
    }
    if (type >= 0 && type <= CRT_MAX_TYPE && type != CRT_REFUSED_TYPE) {
        log_error(LOG_DEFAULT, "CRT file `%s' refused: %s for type %d \"%s\".", filename, refusal.c_str(), type,
                  TYPE_NAMES[type]);
    } else {
        log_error(LOG_DEFAULT, "CRT file `%s' refused: %s.", filename, refusal.c_str());
    }
    return -1;
}

// ---- writers ------------------------------------------------------------------

namespace {

void put16(uint8_t *p, unsigned int v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t *p, unsigned int v)
{
    put16(p, v >> 16);
    put16(p + 2, v & 0xFFFF);
}

} // namespace

int crt_write(const char *filename, int type, int exrom, int game, const uint8_t *name, const crt_chip_t *chips,
              int count)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    uint8_t header[CRT_HEADER_SIZE] = {};
    memcpy(header, CRT_SIGNATURE, 16);
    put32(header + 16, CRT_HEADER_SIZE);
    header[20] = 1;   // version 1.0
    put16(header + 22, static_cast<unsigned int>(type));
    header[24] = static_cast<uint8_t>(exrom);
    header[25] = static_cast<uint8_t>(game);
    memcpy(header + CRT_NAME_OFFSET, name, CRT_NAME_SIZE);

    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(filename, &tmp_name);
    if (f == nullptr) {
        return -1;
    }
    bool ok = fwrite(header, sizeof(header), 1, f) == 1;
    for (int i = 0; ok && i < count; i++) {
        const crt_chip_t &c = chips[i];
        uint8_t chip[CHIP_HEADER_SIZE] = { 'C', 'H', 'I', 'P' };
        put32(chip + 4, CHIP_HEADER_SIZE + c.size);
        put16(chip + 8, 2);   // flash
        put16(chip + 10, c.bank);
        put16(chip + 12, c.load);
        put16(chip + 14, c.size);
        ok = fwrite(chip, sizeof(chip), 1, f) == 1 && fwrite(c.data, c.size, 1, f) == 1;
    }
    // The user's file is replaced only by a complete one.
    return util_commit_temp_beside(f, tmp_name, filename, ok);
}

int expert_write_crt(const char *filename)
{
    if (cart_state.type != CARTRIDGE_EXPERT) {
        return -1;
    }
    uint8_t name[CRT_NAME_SIZE] = {};
    memcpy(name, "Expert Cartridge", 16);
    const crt_chip_t chip = { 0, 0x8000, cart_state.roml_banks, 0x2000 };
    return crt_write(filename, CARTRIDGE_EXPERT, 1, 1, name, &chip, 1);
}
