/*
 * drv_mps803.cpp - the "mps803" printer driver: the Commodore MPS-803
 * dot-matrix printer.
 *
 * Characters come from the printer's character ROM (the maker's, not
 * shipped: loaded as the system file "mps803" when the user supplies it)
 * and bit-image data goes straight into a line of 480 dot columns by 7
 * rows; a finished line goes to the output as 7 text rows of "*" (dot)
 * and blank, and outside bit-image mode 3 blank rows of line spacing.
 * Every dot write is clipped to the line, whatever the byte stream asks.
 */
#include <array>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/sysfile.h"
#include "storage/printer_internal.h"
#include "video/palette.h"

namespace {

constexpr unsigned int MPS803_COLUMNS = 480;
constexpr unsigned int MPS803_ROWS = 7;
constexpr unsigned int MPS803_PAGE_ROWS = 594;
constexpr int MPS803_ROM_SIZE = 512 * 7;

enum : unsigned int {
    MPS_REVERSE = 0x01,
    MPS_CRSRUP = 0x02,        // second character set
    MPS_BITMODE = 0x04,
    MPS_DBLE = 0x08,
    MPS_REPEAT = 0x10,        // the next byte is a repeat count
    MPS_ESC = 0x20,
};

struct mps803_t {
    uint8_t line[MPS803_ROWS][MPS803_COLUMNS];
    unsigned int pos;          // column in dots; may pass the line's end until the next byte
    unsigned int bitcnt;       // bit-image columns since 8 or 26
    unsigned int repeatn;
    unsigned int tab;          // position bytes received, 0 when none pending
    int tab_pending;
    uint8_t tabc[2];
    unsigned int mode;
    int is_open;
    int dirty;                 // dots or a position since the line was printed
};

mps803_t prn[PRINTER_DEVICES];
std::array<uint8_t, MPS803_ROM_SIZE> charset;
int charset_loaded;
palette_t *palette;
log_t mps803_log = LOG_DEFAULT;

void set_dot(mps803_t &p, unsigned int row, unsigned int col, uint8_t v)
{
    if (col < MPS803_COLUMNS) {
        p.line[row][col] = v;
    }
}

void clear_line(mps803_t &p)
{
    memset(p.line, 0, sizeof p.line);
    p.pos = 0;
    p.dirty = 0;
}

int print_line(unsigned int prnr)
{
    mps803_t &p = prn[prnr];
    int rc = 0;
    for (unsigned int r = 0; r < MPS803_ROWS; r++) {
        for (unsigned int c = 0; c < MPS803_COLUMNS; c++) {
            rc |= output_select_putc(prnr, p.line[r][c] ? '*' : ' ');
        }
        rc |= output_select_putc(prnr, '\n');
    }
    if (!(p.mode & MPS_BITMODE)) {
        for (int i = 0; i < 3; i++) {
            rc |= output_select_putc(prnr, '\n');
        }
    }
    clear_line(p);
    return rc < 0 ? -1 : 0;
}

void print_char(mps803_t &p, unsigned int c)
{
    const unsigned int width = (p.mode & MPS_DBLE) ? 12 : 6;
    for (unsigned int r = 0; r < MPS803_ROWS; r++) {
        const uint8_t bits = charset[c * MPS803_ROWS + r];
        for (unsigned int x = 0; x < 6; x++) {
            uint8_t dot = (bits >> (7 - x)) & 1;
            if (p.mode & MPS_REVERSE) {
                dot ^= 1;
            }
            if (p.mode & MPS_DBLE) {
                set_dot(p, r, p.pos + 2 * x, dot);
                set_dot(p, r, p.pos + 2 * x + 1, dot);
            } else {
                set_dot(p, r, p.pos + x, dot);
            }
        }
    }
    p.pos += width;
    p.dirty = 1;
}

void bitmode_column(mps803_t &p, uint8_t b)
{
    for (unsigned int r = 0; r < MPS803_ROWS; r++) {
        set_dot(p, r, p.pos, (b >> (6 - r)) & 1);
    }
    p.pos++;
    p.bitcnt++;
    p.dirty = 1;
}

// The last bitcnt columns again, repeatn times, after the current column;
// the copy never starts before column 0 (a position change may have moved
// the column back since the data came).
void bitmode_repeat(mps803_t &p)
{
    const unsigned int count = p.bitcnt < p.pos ? p.bitcnt : p.pos;
    const unsigned int from = p.pos - count;
    for (unsigned int n = 0; n < p.repeatn && count > 0 && p.pos < MPS803_COLUMNS; n++) {
        for (unsigned int i = 0; i < count; i++) {
            for (unsigned int r = 0; r < MPS803_ROWS; r++) {
                const uint8_t v = from + i < MPS803_COLUMNS ? p.line[r][from + i] : 0;
                set_dot(p, r, p.pos + i, v);
            }
        }
        p.pos += count;
    }
    p.mode &= ~MPS_BITMODE;
}

// A decimal position digit; a byte that is no digit counts as the nearest.
unsigned int digit_of(uint8_t b)
{
    if (b < '0') {
        return 0;
    }
    return b > '9' ? 9 : static_cast<unsigned int>(b - '0');
}

int mps803_putc(unsigned int prnr, unsigned int, uint8_t b)
{
    mps803_t &p = prn[prnr];
    int rc = 0;

    if (p.pos >= MPS803_COLUMNS) {
        rc = print_line(prnr);
    }

    if (p.tab_pending) {
        p.tabc[p.tab++] = b;
        if (p.tab == 2) {
            if (p.mode & MPS_ESC) {
                p.pos = static_cast<unsigned int>(p.tabc[0] << 8 | p.tabc[1]);
            } else {
                p.pos = (digit_of(p.tabc[0]) * 10 + digit_of(p.tabc[1])) * 6;
            }
            p.dirty = 1;
            p.tab = 0;
            p.tab_pending = 0;
            p.mode &= ~MPS_ESC;
        }
        return rc;
    }

    if ((p.mode & MPS_ESC) && b != 16) {
        p.mode &= ~MPS_ESC;
    }

    if (p.mode & MPS_REPEAT) {
        p.repeatn = b;
        p.mode &= ~MPS_REPEAT;
        return rc;
    }

    if ((p.mode & MPS_BITMODE) && (b & 0x80)) {
        bitmode_column(p, b);
        return rc;
    }

    switch (b) {
    case 8:
        p.mode |= MPS_BITMODE;
        p.bitcnt = 0;
        return rc;
    case 13:
        p.pos = 0;
        p.mode &= ~MPS_CRSRUP;
        [[fallthrough]];
    case 10:
        return print_line(prnr) < 0 ? -1 : rc;
    case 14:
    case 15:
        if (b == 14) {
            p.mode |= MPS_DBLE;
        } else {
            p.mode &= ~MPS_DBLE;
        }
        if (p.mode & MPS_BITMODE) {
            bitmode_repeat(p);
        }
        return rc;
    case 16:
        p.tab_pending = 1;
        p.tab = 0;
        return rc;
    case 17:
        p.mode &= ~MPS_CRSRUP;
        return rc;
    case 145:
        p.mode |= MPS_CRSRUP;
        return rc;
    case 18:
        p.mode |= MPS_REVERSE;
        return rc;
    case 146:
        p.mode &= ~MPS_REVERSE;
        return rc;
    case 26:
        p.repeatn = 0;
        p.bitcnt = 0;
        p.mode |= MPS_REPEAT;
        return rc;
    case 27:
        p.mode |= MPS_ESC;
        return rc;
    default:
        break;
    }

    if (p.mode & MPS_BITMODE) {
        return rc;
    }
    print_char(p, ((p.mode & MPS_CRSRUP) ? 256u : 0u) + b);
    return rc;
}

output_parameter_t open_parameters(void)
{
    return {.maxcol = MPS803_COLUMNS, .maxrow = MPS803_PAGE_ROWS, .dpi_x = 72, .dpi_y = 72, .palette = palette};
}

int mps803_open(unsigned int prnr, unsigned int secondary)
{
    if (!charset_loaded) {
        log_error(mps803_log, "The MPS-803 cannot print without its character ROM `mps803'.");
        return -1;
    }
    output_parameter_t param = open_parameters();
    if (output_select_open(prnr, &param) < 0) {
        return -1;
    }
    mps803_t &p = prn[prnr];
    p = {};
    if (secondary == 7) {
        p.mode |= MPS_CRSRUP;
    }
    p.is_open = 1;
    return 0;
}

// A line still in the buffer is printed: a job that ends without a
// carriage return keeps its last line.
void mps803_close(unsigned int prnr, unsigned int)
{
    mps803_t &p = prn[prnr];
    if (p.is_open && p.dirty) {
        print_line(prnr);
    }
    p.is_open = 0;
    output_select_close(prnr);
}

int mps803_getc(unsigned int prnr, unsigned int, uint8_t *b)
{
    return output_select_getc(prnr, b);
}

int mps803_flush(unsigned int prnr, unsigned int)
{
    return output_select_flush(prnr);
}

// Ends the page: the pending line is printed and the output starts anew.
int mps803_formfeed(unsigned int prnr)
{
    mps803_t &p = prn[prnr];
    if (!p.is_open) {
        return 0;
    }
    int rc = p.dirty ? print_line(prnr) : 0;
    output_select_close(prnr);
    output_parameter_t param = open_parameters();
    if (output_select_open(prnr, &param) < 0) {
        p.is_open = 0;
        return -1;
    }
    return rc;
}

const printer_driver_t mps803_driver = {
    .name = "mps803",
    .open = mps803_open,
    .close = mps803_close,
    .putc = mps803_putc,
    .getc = mps803_getc,
    .flush = mps803_flush,
    .formfeed = mps803_formfeed,
};

} // namespace

int drv_mps803_init_resources(void)
{
    printer_driver_register(&mps803_driver);
    return 0;
}

void drv_mps803_init(void)
{
    mps803_log = log_open("MPS-803");
    drv_mps803_load_charset("mps803");
    if (palette == nullptr) {
        palette = output_graphics_new_palette();
        // A user's own "mps803.tpl" along the system-file path recolours
        // the pages; without one the built-in two colours stay.
        char *path = sysfile_locate("mps803.tpl");
        if (path != nullptr) {
            if (palette_load(path, palette) < 0) {
                log_error(mps803_log, "Cannot load palette file `%s'.", path);
            }
            lib_free(path);
        }
    }
}

int drv_mps803_load_charset(const char *name)
{
    charset_loaded = sysfile_load(name, charset.data(), MPS803_ROM_SIZE, MPS803_ROM_SIZE) == MPS803_ROM_SIZE;
    if (!charset_loaded) {
        log_error(mps803_log, "Could not load MPS-803 charset '%s'.", name);
        return -1;
    }
    return 0;
}

void drv_mps803_shutdown(void)
{
    for (mps803_t &p : prn) {
        p.is_open = 0;
    }
    palette_free(palette);
    palette = nullptr;
}
