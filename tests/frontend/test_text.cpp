// The text painter, the status line and the on-screen keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu_text.h"
#include "frontend/ui.h"
#include "frontend_test.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

using frontend_test::FrontendTest;
using frontend_test::key_call;
using frontend_test::key_calls;

namespace {

// A page exactly as large as the kit's, so the sanitizer sees any write
// past it.
struct page_t {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(GP2X_PAGE_BYTES, 0xAA);
    uint8_t at(int pitch, int x, int y) const { return bytes[static_cast<size_t>(y * pitch + x)]; }
};

// The cell at (x, y) shows the glyph of screen code `code` in ink on paper.
void expect_glyph(const page_t &p, int pitch, int x, int y, uint8_t code, int ink, int paper)
{
    const uint8_t *g = menu_glyph(code);
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            ASSERT_EQ(p.at(pitch, x + col, y + row), (g[row] & (0x80 >> col)) ? ink : paper)
                << "code " << int(code) << " pixel " << col << "," << row;
        }
    }
}

} // namespace

TEST(Painter, LettersBecomeScreenCodesAndOtherBytesStayAsTheyAre)
{
    page_t mapped;
    page_t raw;
    menu_draw_text(mapped.bytes.data(), 320, 16, 8, "rtrn", 3, 4);
    menu_draw_screen_codes(raw.bytes.data(), 320, 16, 8, "\x12\x14\x12\x0e", 3, 4);
    EXPECT_EQ(mapped.bytes, raw.bytes);

    page_t p;
    menu_draw_text(p.bytes.data(), 320, 0, 0, "Az@\x1c", 5, 6);
    expect_glyph(p, 320, 0, 0, 65, 5, 6);      // capitals are screen codes 65-90
    expect_glyph(p, 320, 8, 0, 26, 5, 6);
    expect_glyph(p, 320, 16, 0, 64, 5, 6);
    expect_glyph(p, 320, 24, 0, 0x1c, 5, 6);
    EXPECT_EQ(p.at(320, 32, 0), 0xAA);         // nothing after the text
    EXPECT_EQ(p.at(320, 0, 8), 0xAA);

    // Screen codes 128-255 are the first half in reverse.
    for (int code = 0; code < 128; code++) {
        for (int row = 0; row < 8; row++) {
            ASSERT_EQ(menu_glyph(static_cast<uint8_t>(code + 128))[row],
                      static_cast<uint8_t>(~menu_glyph(static_cast<uint8_t>(code))[row]));
        }
    }
    // Every printable character of the menus has a glyph of its own.
    for (int a = 32; a < 91; a++) {
        for (int b = a + 1; b < 91; b++) {
            ASSERT_NE(memcmp(menu_glyph(static_cast<uint8_t>(a)), menu_glyph(static_cast<uint8_t>(b)), 8), 0)
                << a << " and " << b;
        }
    }
}

TEST(Painter, TextIsClippedToThePage)
{
    struct {
        const char *what;
        int pitch, x, y;
        int cols_drawn;        // of the first character
        int rows_drawn;
    } cases[] = {
        {"past the right edge", 320, 316, 0, 4, 8},
        {"past the bottom", 320, 0, 236, 8, 4},
        {"left of the page", 320, -5, 0, 3, 8},
        {"above the page", 320, 0, -6, 8, 2},
        {"scaled page bottom", 384, 376, 268, 8, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page_t p;
        menu_draw_text(p.bytes.data(), c.pitch, c.x, c.y, "\xa0\xa0\xa0", 9, 9);   // filled cells
        const int height = c.pitch > 320 ? 272 : 240;
        int drawn = 0;
        for (size_t i = 0; i < p.bytes.size(); i++) {
            if (p.bytes[i] == 9) {
                drawn++;
                ASSERT_LT(i, static_cast<size_t>(c.pitch * height));
            }
        }
        const int first_col = c.x < 0 ? 0 : c.x;
        const int first_row = c.y < 0 ? 0 : c.y;
        EXPECT_EQ(p.at(c.pitch, first_col, first_row), 9);
        // Only what lies on the page, in the character's own columns and rows.
        const int cols_total = std::min(c.pitch, c.x + 24) - first_col;
        EXPECT_EQ(drawn, cols_total * c.rows_drawn);
        EXPECT_LE(c.cols_drawn, cols_total);
    }
}

TEST(StatusLine, Text)
{
    struct {
        double speed, fps;
        int half_track;
        const char *text;
    } cases[] = {
        {100.0, 50.0, 36, " 100%, 50fps        drive8  18.0 "},
        {99.6, 49.7, 1, " 100%, 50fps        drive8  0.5 "},
        {7.0, 5.0, 70, "   7%,  5fps        drive8  35.0 "},
        {0.0, 0.0, 0, "   0%,  0fps        drive8  0.0 "},
        // Warp: wider figures take the blanks, "drive8" stays at column 20
        // in front of the LED mark.
        {2345.0, 117.0, 36, " 2345%, 117fps      drive8  18.0 "},
        {12345.0, 1617.0, 36, " 12345%, 1617fps    drive8  18.0 "},
        // Figures too wide for the field push it on, one blank between.
        {123456789012.0, 50.0, 36, " 123456789012%, 50fps drive8  18.0 "},
    };
    for (const auto &c : cases) {
        char buf[41];
        menu_status_text(buf, sizeof buf, c.speed, c.fps, c.half_track);
        EXPECT_STREQ(buf, c.text);
    }
    // A wild speed figure is cut at the buffer, never written past it.
    char buf[41];
    EXPECT_GT(menu_status_text(buf, sizeof buf, 1e300, 1e300, 84), 40);
    EXPECT_EQ(strlen(buf), 40u);
}

TEST_F(FrontendTest, StatusLineDrawsTheLedMark)
{
    struct {
        unsigned int on_time;
        int ink;
    } cases[] = {{1000, MENU_LED_INK}, {0, MENU_PAPER}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.on_time);
        ui_display_drive_led(0, c.on_time, 0);
        ui_display_speed(100.0f, 50.0f, 0);
        ui_display_drive_track(0, 0, 36);
        page_t p;
        menu_status_line(p.bytes.data());
        expect_glyph(p, 320, 208, 232, '*', c.ink, MENU_PAPER);
        page_t text;
        menu_draw_text(text.bytes.data(), 320, 0, 232, " 100%, 50fps        drive8  ", MENU_INK, MENU_PAPER);
        for (int row = 0; row < 8; row++) {
            ASSERT_EQ(memcmp(&p.bytes[static_cast<size_t>((232 + row) * 320)],
                             &text.bytes[static_cast<size_t>((232 + row) * 320)], 26 * 8),
                      0);
        }
    }
}

TEST(Keyboard, KeyTable)
{
    struct {
        int column, row;
        int matrix_row, matrix_column;      // -1: no key
    } cases[] = {
        {7, 3, 7, 6},                       // Q
        {2, 3, 7, 2}, {5, 3, 7, 2},         // ctrl
        {6, 3, -1, -1},                     // between ctrl and Q
        {4, 2, 7, 1},                       // left arrow
        {20, 2, -1, -1},                    // clr/home "h" has no key of its own
        {23, 2, 0, 0},                      // del
        {21, 3, -1, -1}, {24, 3, -1, -1},   // rstr is not in the matrix
        {24, 4, 0, 1},                      // return
        {19, 5, 0, 7}, {20, 5, 0, 2},       // cursor down, cursor right
        {2, 6, 1, 7}, {14, 6, 7, 4}, {27, 6, 6, 4},
        {7, 0, -1, -1}, {10, 1, -1, -1}, {10, 7, -1, -1},
        {0, 2, -1, -1},                     // no key in column 0
    };
    for (const auto &c : cases) {
        int r = -1;
        int col = -1;
        const int found = menu_vkbd_lookup(c.column, c.row, &r, &col);
        EXPECT_EQ(found, c.matrix_row < 0 ? -1 : 0) << c.column << "," << c.row;
        if (found == 0) {
            EXPECT_EQ(r, c.matrix_row) << c.column << "," << c.row;
            EXPECT_EQ(col, c.matrix_column) << c.column << "," << c.row;
        }
    }
    // 87 key cells, all under printed text of the keyboard.
    int cells = 0;
    for (int row = 0; row < MENU_VKBD_ROWS; row++) {
        ASSERT_EQ(strlen(menu_vkbd_text[row]), static_cast<size_t>(MENU_VKBD_COLUMNS));
        for (int column = 0; column < MENU_VKBD_COLUMNS; column++) {
            int r;
            int col;
            if (menu_vkbd_lookup(column, row, &r, &col) == 0) {
                cells++;
                EXPECT_NE(menu_vkbd_text[row][column], ' ') << column << "," << row;
                EXPECT_TRUE(r >= 0 && r < 8 && col >= 0 && col < 8);
            }
        }
    }
    EXPECT_EQ(cells, 87);
}

namespace {

// Runs keyboard frames with the given events set before each.
struct KeyboardTest : FrontendTest {
    page_t page;
    void frame(void (*set)(gp2x_events_t &) = nullptr)
    {
        if (set != nullptr) {
            set(gp2x_input()->ev);
        }
        menu_virtual_keyboard(page.bytes.data());
    }
    // Moves the cursor to a cell relative to the keyboard's origin (select up).
    void cursor_to(int column, int row)
    {
        menu_vkbd_t *k = menu_vkbd();
        k->cursor_column = k->x / 8 + column;
        k->cursor_row = k->y / 8 + row;
    }
};

// Screen code of the keyboard text at a cell relative to its origin.
uint8_t label_code(int column, int row)
{
    uint8_t code = static_cast<uint8_t>(menu_vkbd_text[row][column]);
    return (code >= 'a' && code <= 'z') ? static_cast<uint8_t>(code - 'a' + 1) : code;
}

// The keyboard at its start origin with the cursor on the cell (column, row)
// relative to it: the label's strokes stand out from the key's face, the
// cursor's strokes show in its own colour where they meet the face, and only
// a label that hides every one of them (the "+" key) takes the cursor's
// colour itself.
void expect_cursor_over_label(const page_t &page, int column, int row)
{
    SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
    const uint8_t *label = menu_glyph(label_code(column, row));
    const uint8_t *plus = menu_glyph('+');
    bool hidden = true;
    for (int r = 0; r < 8; r++) {
        hidden = hidden && (plus[r] & ~label[r]) == 0;
    }
    const int x = 64 + 8 * column;
    const int y = 160 + 8 * row;
    int cursor_pixels = 0;
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            const bool in_label = (label[r] & (0x80 >> c)) != 0;
            const bool in_plus = (plus[r] & (0x80 >> c)) != 0;
            int expected = MENU_KEYBOARD_PAPER;
            if (in_plus && (!in_label || hidden)) {
                expected = MENU_HIGHLIGHT;
            } else if (in_label) {
                expected = MENU_PAPER;
            }
            ASSERT_EQ(page.at(320, x + c, y + r), expected) << "pixel " << c << "," << r;
            cursor_pixels += expected == MENU_HIGHLIGHT ? 1 : 0;
        }
    }
    EXPECT_GT(cursor_pixels, 0);
}

void select_down(gp2x_events_t &ev) { ev.select = 1; }
void select_up(gp2x_events_t &ev) { ev.select = 0; }

} // namespace

TEST_F(KeyboardTest, DrawnAtItsOriginWithTheCursor)
{
    frame();
    const menu_vkbd_t *k = menu_vkbd();
    EXPECT_EQ(k->x, 64);
    EXPECT_EQ(k->y, 160);
    for (int row = 0; row < MENU_VKBD_ROWS; row++) {
        for (int column = 0; column < MENU_VKBD_COLUMNS; column++) {
            if (column == 7 && row == 0) {
                continue;                                  // the cursor sits here
            }
            expect_glyph(page, 320, 64 + 8 * column, 160 + 8 * row, label_code(column, row), MENU_PAPER,
                         MENU_KEYBOARD_PAPER);
        }
    }
    expect_cursor_over_label(page, 7, 0);
}

TEST_F(KeyboardTest, CursorIsSeenOnEveryCellAndKeepsTheLabel)
{
    static_assert(MENU_HIGHLIGHT != MENU_KEYBOARD_PAPER && MENU_HIGHLIGHT != MENU_PAPER,
                  "the cursor needs a colour of its own");
    for (int row = 0; row < MENU_VKBD_ROWS; row++) {
        for (int column = 0; column < MENU_VKBD_COLUMNS; column++) {
            cursor_to(column, row);
            frame();
            expect_cursor_over_label(page, column, row);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // Off the keyboard, over the emulated screen, it is a filled cell.
    cursor_to(0, -2);
    frame();
    expect_glyph(page, 320, 64, 144, '+', MENU_HIGHLIGHT, MENU_HIGHLIGHT);
}

TEST_F(KeyboardTest, SelectOnTheTitleBarPressesNothingAndDrags)
{
    frame(select_up);                 // arms the select latch
    frame(select_down);
    EXPECT_TRUE(key_calls.empty());

    // Held on the bar, the directions drag the keyboard and the cursor along.
    menu_vkbd_t *k = menu_vkbd();
    for (int i = 0; i < 10; i++) {
        frame([](gp2x_events_t &ev) { ev.select = 1; ev.down = 1; });
    }
    EXPECT_EQ(k->y, 176);             // 176 + 64 = 240 stops it
    EXPECT_EQ(k->cursor_row, 22);
    for (int i = 0; i < 10; i++) {
        frame([](gp2x_events_t &ev) { ev.select = 1; ev.right = 1; });
    }
    EXPECT_EQ(k->x, 88);              // 88 + 29 * 8 = 320
    EXPECT_EQ(k->cursor_column, 18);
    for (int i = 0; i < 30; i++) {
        frame([](gp2x_events_t &ev) { ev.select = 1; ev.left = 1; ev.up = 1; });
    }
    EXPECT_EQ(k->x, 0);
    EXPECT_EQ(k->y, 0);
    EXPECT_EQ(k->cursor_column, 7);
    EXPECT_EQ(k->cursor_row, 0);
    EXPECT_TRUE(key_calls.empty());

    // Without select the cursor moves alone, within the page.
    for (int i = 0; i < 50; i++) {
        frame([](gp2x_events_t &ev) { ev.select = 0; ev.right = 1; ev.down = 1; });
    }
    EXPECT_EQ(k->x, 0);
    EXPECT_EQ(k->cursor_column, 39);
    EXPECT_EQ(k->cursor_row, 29);
}

TEST_F(KeyboardTest, SelectPressesTheKeyWhileHeld)
{
    frame(select_up);
    cursor_to(7, 3);                  // Q
    frame(select_down);
    frame(select_down);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 7, 6, 1}}));
    frame(select_up);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 7, 6, 1}, {'m', 7, 6, 0}}));
    // Moving while held does not change the key held.
    key_calls.clear();
    cursor_to(3, 3);                  // ctrl
    frame(select_down);
    frame([](gp2x_events_t &ev) { ev.select = 1; ev.right = 1; });
    frame(select_up);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 7, 2, 1}, {'m', 7, 2, 0}}));
}

// Shown with L, the on-screen keyboard takes the arrow keys and Return as
// the pad and B: the cursor moves to "Q" and Return presses it while held.
// Neither host key reaches the emulated keyboard as itself.
TEST_F(KeyboardTest, ArrowKeysAndReturnWorkIt)
{
    poll(GP2X_L);
    ASSERT_EQ(gp2x_input()->keyboard_shown, 1);
    poll(0);
    frame();
    cursor_to(5, 3);
    auto tap = [this](int key) {
        platform_key_event(key, 1);
        poll(0);
        frame();
        platform_key_event(key, 0);
        poll(0);
        frame();
    };
    tap(106);                         // right, twice: column 7, the "Q"
    tap(106);
    const menu_vkbd_t *k = menu_vkbd();
    EXPECT_EQ(k->cursor_column - k->x / 8, 7);
    tap(108);                         // down and up again
    tap(103);
    EXPECT_EQ(k->cursor_row - k->y / 8, 3);
    platform_key_event(28, 1);
    poll(0);
    frame();
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 7, 6, 1}}));
    platform_key_event(28, 0);
    poll(0);
    frame();
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 7, 6, 1}, {'m', 7, 6, 0}}));
}

TEST_F(KeyboardTest, YPressesTheKeyWithTheLeftShift)
{
    cursor_to(8, 3);                  // W
    frame();                          // Y up: armed
    frame([](gp2x_events_t &ev) { ev.y_held = 1; });
    frame([](gp2x_events_t &ev) { ev.y_held = 1; });
    frame([](gp2x_events_t &ev) { ev.y_held = 0; });
    frame();
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'s', 1, 0, 0}, {'m', 1, 1, 1}, {'m', 1, 1, 0}, {'s', 0, 0, 0}}));
}

TEST_F(KeyboardTest, AAndXBindTheKeyUnderTheCursor)
{
    gp2x_input_t *in = gp2x_input();
    cursor_to(26, 2);                 // F1
    frame([](gp2x_events_t &ev) { ev.a = 1; });
    EXPECT_EQ(in->ev.a, 0);
    EXPECT_EQ(in->a_key.bound, 1);
    EXPECT_EQ(in->a_key.row, 0);
    EXPECT_EQ(in->a_key.column, 4);
    cursor_to(10, 6);                 // space
    frame([](gp2x_events_t &ev) { ev.x = 1; });
    EXPECT_EQ(in->x_key.bound, 1);
    EXPECT_EQ(in->x_key.row, 7);
    EXPECT_EQ(in->x_key.column, 4);
    EXPECT_TRUE(key_calls.empty());

    // A on a blank cell releases the bound key and removes the binding.
    cursor_to(1, 1);
    frame([](gp2x_events_t &ev) { ev.a = 1; });
    EXPECT_EQ(in->a_key.bound, 0);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'m', 0, 4, 0}}));
    EXPECT_EQ(in->x_key.bound, 1);
}

TEST_F(KeyboardTest, ClampedWhenTheDisplayGetsNarrower)
{
    gp2x_display_t *d = gp2x_display();
    d->scaling = 1;
    gp2x_set_display_scaling();
    menu_vkbd_t *k = menu_vkbd();
    k->x = 152;                       // right edge of a 384 page
    k->cursor_column = 47;
    frame();
    EXPECT_EQ(k->x, 152);
    d->scaling = 0;
    gp2x_set_display_scaling();
    page = page_t{};
    frame();
    EXPECT_EQ(k->x, 88);
    EXPECT_EQ(k->cursor_column, 39);
    expect_glyph(page, 320, 88 + 8 * 28, 168, ' ', MENU_PAPER, MENU_KEYBOARD_PAPER);
    // Nothing ran past the right edge into the start of the next line.
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 88; x++) {
            ASSERT_EQ(page.at(320, x, y), 0xAA) << x << "," << y;
        }
    }
}
