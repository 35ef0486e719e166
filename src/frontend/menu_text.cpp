/*
 * menu_text.cpp - the text painter and the status line.
 *
 * The painter writes whole glyph rows of ink and paper into a page of
 * palette indexes; it clips to the page, so a text that runs past the
 * right or bottom edge loses its outer pixels and never touches the next
 * line or memory past the page.
 */
#include "frontend/menu_text.h"

#include <algorithm>
#include <cstdio>

#include "frontend/gp2x_canvas.h"
#include "frontend/ui.h"

namespace {

constexpr int STATUS_X = 0;
constexpr int STATUS_Y = 232;
constexpr int STATUS_LED_X = 208;
constexpr size_t STATUS_BUFFER = 41;
constexpr int STATUS_RATES_WIDTH = 20;      // "drive8" starts at column 20, after a blank

// Paper -1 leaves the pixels of clear glyph bits as they are; ink is not
// laid over pixels of colour keep (-1: over any), so a mark keeps what is
// drawn in that colour below it.
void draw(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper, bool map_letters,
          int keep = -1)
{
    if (page == nullptr || text == nullptr) {
        return;
    }
    const int height = gp2x_page_height(pitch);
    const auto ink_byte = static_cast<uint8_t>(ink);
    const auto paper_byte = static_cast<uint8_t>(paper);
    for (; *text != '\0'; text++, x += 8) {
        if (x >= pitch) {
            break;
        }
        if (x + 8 <= 0) {
            continue;
        }
        auto code = static_cast<uint8_t>(*text);
        if (map_letters && code >= 'a' && code <= 'z') {
            code = static_cast<uint8_t>(code - 'a' + 1);
        }
        const uint8_t *glyph = menu_glyph(code);
        const int first_col = std::max(0, -x);
        const int last_col = std::min(8, pitch - x);
        for (int row = std::max(0, -y); row < 8 && y + row < height; row++) {
            uint8_t *line = page + static_cast<size_t>(y + row) * static_cast<size_t>(pitch) + x;
            for (int col = first_col; col < last_col; col++) {
                if (glyph[row] & (0x80 >> col)) {
                    if (line[col] != keep) {
                        line[col] = ink_byte;
                    }
                } else if (paper >= 0) {
                    line[col] = paper_byte;
                }
            }
        }
    }
}

} // namespace

void menu_draw_text(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper)
{
    draw(page, pitch, x, y, text, ink, paper, true);
}

void menu_draw_screen_codes(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper)
{
    draw(page, pitch, x, y, text, ink, paper, false);
}

void menu_draw_mark(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int keep)
{
    draw(page, pitch, x, y, text, ink, -1, true, keep);
}

int menu_status_text(char *buf, size_t size, double speed_percent, double frames_per_second, int half_track)
{
    // Speed and rate are padded to one field, so "drive8" keeps its place
    // in front of the LED mark at column 26 as the numbers grow (a warp
    // speed of five digits would push it under the mark).
    char rates[STATUS_RATES_WIDTH];
    const int n = snprintf(rates, sizeof rates, " %3.0f%%, %2.0ffps", speed_percent, frames_per_second);
    if (n >= 0 && n < STATUS_RATES_WIDTH) {
        return snprintf(buf, size, "%-*s drive8  %2.1f ", STATUS_RATES_WIDTH - 1, rates, half_track * 0.5);
    }
    // Figures too wide for the field push it on.
    return snprintf(buf, size, " %3.0f%%, %2.0ffps drive8  %2.1f ", speed_percent, frames_per_second,
                    half_track * 0.5);
}

void menu_status_line(uint8_t *page)
{
    const ui_status_t *status = ui_status();
    char text[STATUS_BUFFER];
    menu_status_text(text, sizeof text, status->speed_percent, status->frames_per_second, status->half_track[0]);
    const int pitch = gp2x_display()->width;
    menu_draw_text(page, pitch, STATUS_X, STATUS_Y, text, MENU_INK, MENU_PAPER);
    menu_draw_text(page, pitch, STATUS_LED_X, STATUS_Y, "*", status->drive_led[0] ? MENU_LED_INK : MENU_PAPER,
                   MENU_PAPER);
}
