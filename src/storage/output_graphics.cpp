/*
 * output_graphics.cpp - the "graphics" printer output: text rows of "*"
 * (dot) and anything else (paper) become the rows of page images of a
 * fixed size, each saved as a numbered file through the BMP driver.
 *
 * A page is named after the printer's text device ("prngfx" when that is
 * empty) followed by its number, at least two digits; the numbers go on
 * across opens, and a number whose file exists already is passed over, so
 * a new job never overwrites an earlier page.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/lib.h"
#include "core/log.h"
#include "storage/printer_internal.h"
#include "video/gfxoutput.h"
#include "video/palette.h"
#include "video/screenshot.h"

namespace {

struct graphics_t {
    gfxoutputdrv_t *driver;
    screenshot_t screenshot;
    std::string base;
    unsigned int page;         // number of the last page begun
    uint8_t *line;             // width bytes of text
    unsigned int width;
    unsigned int height;
    unsigned int col;
    unsigned int row;
    int page_open;
    int is_open;
};

graphics_t out[PRINTER_DEVICES];
palette_t *default_palette;    // for drivers that give none
log_t graphics_log = LOG_DEFAULT;

void convert_line(screenshot_t *s, uint8_t *data, unsigned int, int)
{
    for (const graphics_t &g : out) {
        if (&g.screenshot == s) {
            for (unsigned int i = 0; i < g.width; i++) {
                data[i] = g.line[i] == '*' ? 0 : 1;
            }
            return;
        }
    }
}

std::string page_name(const graphics_t &g)
{
    char digits[16];
    snprintf(digits, sizeof digits, "%02u", g.page);
    return g.base + digits;
}

bool page_exists(const graphics_t &g)
{
    struct stat st;
    const std::string file = page_name(g) + "." + g.driver->default_extension;
    return stat(file.c_str(), &st) == 0;
}

int open_page(graphics_t &g)
{
    do {
        g.page++;
    } while (page_exists(g) && g.page < 100000);
    const std::string name = page_name(g);
    if (g.driver->open(&g.screenshot, name.c_str()) < 0) {
        log_error(graphics_log, "Cannot open page image `%s': %s.", name.c_str(), strerror(errno));
        return -1;
    }
    g.page_open = 1;
    g.row = 0;
    return 0;
}

int close_page(graphics_t &g)
{
    g.page_open = 0;
    if (g.driver->close(&g.screenshot) < 0) {
        log_error(graphics_log, "Cannot write page image `%s'.", page_name(g).c_str());
        return -1;
    }
    return 0;
}

// One row of the page from the line, then a blank line; the page closes
// when it is full.
int write_row(graphics_t &g)
{
    if (!g.page_open && open_page(g) < 0) {
        memset(g.line, ' ', g.width);
        g.col = 0;
        return -1;
    }
    int rc = g.driver->write(&g.screenshot);
    if (rc < 0) {
        log_error(graphics_log, "Cannot write page image `%s'.", page_name(g).c_str());
    }
    memset(g.line, ' ', g.width);
    g.col = 0;
    g.row++;
    if (g.row >= g.height && close_page(g) < 0) {
        rc = -1;
    }
    return rc < 0 ? -1 : 0;
}

int graphics_open(unsigned int prnr, output_parameter_t *param)
{
    graphics_t &g = out[prnr];
    if (g.is_open) {
        return 0;
    }
    g.driver = gfxoutput_get_driver("BMP");
    if (g.driver == nullptr || param->maxcol == 0 || param->maxrow == 0) {
        return -1;
    }
    const char *dev = output_text_device_name(prnr);
    g.base = (dev != nullptr && dev[0] != '\0') ? dev : "prngfx";
    g.width = param->maxcol;
    g.height = param->maxrow;
    g.screenshot = {};
    g.screenshot.palette = param->palette != nullptr ? param->palette : default_palette;
    g.screenshot.width = g.width;
    g.screenshot.height = g.height;
    g.screenshot.dpi_x = param->dpi_x;
    g.screenshot.dpi_y = param->dpi_y;
    g.screenshot.convert_line = convert_line;
    g.line = static_cast<uint8_t *>(lib_malloc(g.width));
    memset(g.line, ' ', g.width);
    g.col = 0;
    g.row = 0;
    g.page_open = 0;
    g.is_open = 1;
    return 0;
}

void graphics_close(unsigned int prnr)
{
    graphics_t &g = out[prnr];
    if (!g.is_open) {
        return;
    }
    if (g.page_open) {
        int rc = 0;
        while (g.page_open && rc == 0) {
            rc = write_row(g);
        }
        if (g.page_open) {
            close_page(g);
        }
    }
    lib_free(g.line);
    g.line = nullptr;
    g.is_open = 0;
}

int graphics_putc(unsigned int prnr, uint8_t b)
{
    graphics_t &g = out[prnr];
    if (!g.is_open) {
        return -1;
    }
    if (b != '\n') {
        g.line[g.col] = b;
        if (g.col < g.width - 1) {
            g.col++;
        }
        return 0;
    }
    return write_row(g);
}

int graphics_getc(unsigned int, uint8_t *)
{
    return 0;
}

int graphics_flush(unsigned int)
{
    return 0;
}

const printer_output_t graphics_output = {
    .name = "graphics",
    .open = graphics_open,
    .close = graphics_close,
    .putc = graphics_putc,
    .getc = graphics_getc,
    .flush = graphics_flush,
};

} // namespace

palette_t *output_graphics_new_palette(void)
{
    static const char *const names[] = {"Black", "White"};
    palette_t *p = palette_create(2, names);
    palette_set_entry(p, 0, 0, 0, 0, 0);
    palette_set_entry(p, 1, 255, 255, 255, 0);
    return p;
}

int output_graphics_init_resources(void)
{
    printer_output_register(&graphics_output);
    return 0;
}

void output_graphics_init(void)
{
    graphics_log = log_open("Graphics Output");
    if (default_palette == nullptr) {
        default_palette = output_graphics_new_palette();
    }
}

void output_graphics_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < PRINTER_DEVICES; prnr++) {
        graphics_close(prnr);
        out[prnr].page = 0;
    }
    palette_free(default_palette);
    default_palette = nullptr;
}
