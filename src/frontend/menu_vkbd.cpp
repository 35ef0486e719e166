/*
 * menu_vkbd.cpp - the on-screen keyboard of the computer.
 *
 * Eight text rows drawn over the emulated screen and a cursor cell that
 * the handheld's directions move. Select (B or the stick push) presses the
 * key under the cursor while it is held, Y presses it together with the
 * left shift, A and X bind it to those buttons (the input poll then works
 * it). Held on the title bar, select drags the whole keyboard.
 */
#include "frontend/menu_text.h"

#include <algorithm>
#include <iterator>

#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "platform/gp2x.h"

namespace {

constexpr int START_X = 64;
constexpr int START_Y = 160;
constexpr int START_CURSOR_COLUMN = 15;
constexpr int START_CURSOR_ROW = 20;
constexpr int LAST_CURSOR_ROW = 29;
constexpr int DRAG_LIMIT_Y = GP2X_SCREEN_HEIGHT;   // the keyboard stays on the screen

// Column and row relative to the keyboard's origin, and the key's position
// in the keyboard matrix.
struct key_cell_t {
    int column;
    int row;
    int matrix_row;
    int matrix_column;
};

constexpr key_cell_t key_cells[] = {
    // row 2: left arrow, 1-0, +, -, pound, clr/home, del, F1
    {4, 2, 7, 1}, {6, 2, 7, 0}, {7, 2, 7, 3}, {8, 2, 1, 0}, {9, 2, 1, 3}, {10, 2, 2, 0}, {11, 2, 2, 3},
    {12, 2, 3, 0}, {13, 2, 3, 3}, {14, 2, 4, 0}, {15, 2, 4, 3}, {16, 2, 5, 0}, {17, 2, 5, 3}, {18, 2, 6, 0},
    {19, 2, 6, 3}, {21, 2, 0, 0}, {22, 2, 0, 0}, {23, 2, 0, 0}, {26, 2, 0, 4}, {27, 2, 0, 4},
    // row 3: ctrl, Q-P, @, *, up arrow, F3
    {2, 3, 7, 2}, {3, 3, 7, 2}, {4, 3, 7, 2}, {5, 3, 7, 2}, {7, 3, 7, 6}, {8, 3, 1, 1}, {9, 3, 1, 6},
    {10, 3, 2, 1}, {11, 3, 2, 6}, {12, 3, 3, 1}, {13, 3, 3, 6}, {14, 3, 4, 1}, {15, 3, 4, 6}, {16, 3, 5, 1},
    {17, 3, 5, 6}, {18, 3, 6, 1}, {19, 3, 6, 6}, {26, 3, 0, 5}, {27, 3, 0, 5},
    // row 4: run/stop, A-L, :, ;, =, return, F5
    {2, 4, 7, 7}, {3, 4, 7, 7}, {4, 4, 7, 7}, {8, 4, 1, 2}, {9, 4, 1, 5}, {10, 4, 2, 2}, {11, 4, 2, 5},
    {12, 4, 3, 2}, {13, 4, 3, 5}, {14, 4, 4, 2}, {15, 4, 4, 5}, {16, 4, 5, 2}, {17, 4, 5, 5}, {18, 4, 6, 2},
    {19, 4, 6, 5}, {21, 4, 0, 1}, {22, 4, 0, 1}, {23, 4, 0, 1}, {24, 4, 0, 1}, {26, 4, 0, 6}, {27, 4, 0, 6},
    // row 5: commodore, Z-M, ",", ".", "/", cursor down, cursor right, F7
    {2, 5, 7, 5}, {3, 5, 7, 5}, {9, 5, 1, 4}, {10, 5, 2, 7}, {11, 5, 2, 4}, {12, 5, 3, 7}, {13, 5, 3, 4},
    {14, 5, 4, 7}, {15, 5, 4, 4}, {16, 5, 5, 7}, {17, 5, 5, 4}, {18, 5, 6, 7}, {19, 5, 0, 7}, {20, 5, 0, 2},
    {26, 5, 0, 3}, {27, 5, 0, 3},
    // row 6: left shift, space, right shift
    {2, 6, 1, 7}, {3, 6, 1, 7}, {4, 6, 1, 7}, {10, 6, 7, 4}, {11, 6, 7, 4}, {12, 6, 7, 4}, {13, 6, 7, 4},
    {14, 6, 7, 4}, {25, 6, 6, 4}, {26, 6, 6, 4}, {27, 6, 6, 4},
};
static_assert(std::size(key_cells) == 87, "the keyboard has 87 key cells");

menu_vkbd_t vkbd = {
    .x = START_X,
    .y = START_Y,
    .cursor_column = START_CURSOR_COLUMN,
    .cursor_row = START_CURSOR_ROW,
    .width = MENU_VKBD_COLUMNS,
    .height = MENU_VKBD_ROWS,
    .b_key = {},
    .y_key = {},
    .shift_hook = nullptr,
};

// The key under the cursor, if any.
bool key_under_cursor(int *matrix_row, int *matrix_column)
{
    return menu_vkbd_lookup(vkbd.cursor_column - vkbd.x / 8, vkbd.cursor_row - vkbd.y / 8, matrix_row,
                            matrix_column) == 0;
}

// Keeps the keyboard and the cursor on a page of the current width.
void clamp_to_display(int display_width)
{
    const int max_x = std::max(0, (display_width - vkbd.width * 8) / 8 * 8);
    vkbd.x = std::clamp(vkbd.x / 8 * 8, 0, max_x);
    vkbd.y = std::clamp(vkbd.y / 8 * 8, 0, DRAG_LIMIT_Y - vkbd.height * 8);
    vkbd.cursor_column = std::clamp(vkbd.cursor_column, 0, std::max(0, display_width / 8 - 1));
    vkbd.cursor_row = std::clamp(vkbd.cursor_row, 0, LAST_CURSOR_ROW);
}

bool cell_shows(const uint8_t *page, int pitch, int x, int y, int colour)
{
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            if (page[static_cast<size_t>(y + row) * static_cast<size_t>(pitch) + static_cast<size_t>(x + col)] ==
                colour) {
                return true;
            }
        }
    }
    return false;
}

// On the keyboard the "+" is laid over the key around its label, so both
// stay visible; only where the label hides every stroke of it (the "+" key)
// it is laid over the label. Elsewhere it is a filled cell over the screen.
void draw_cursor(uint8_t *page, int pitch)
{
    const int x = vkbd.cursor_column * 8;
    const int y = vkbd.cursor_row * 8;
    if (x >= vkbd.x && x < vkbd.x + vkbd.width * 8 && y >= vkbd.y && y < vkbd.y + vkbd.height * 8) {
        menu_draw_mark(page, pitch, x, y, "+", MENU_HIGHLIGHT, MENU_PAPER);
        if (!cell_shows(page, pitch, x, y, MENU_HIGHLIGHT)) {
            menu_draw_mark(page, pitch, x, y, "+", MENU_HIGHLIGHT, -1);
        }
    } else {
        menu_draw_text(page, pitch, x, y, "+", MENU_HIGHLIGHT, MENU_HIGHLIGHT);
    }
}

void set_key(const menu_vkbd_hold_t &key, int pressed)
{
    gp2x_key_sink()->set_key(key.row, key.column, pressed);
}

void shift(int pressed)
{
    if (vkbd.shift_hook != nullptr) {
        vkbd.shift_hook(pressed);
    }
}

// Select or Y held: the first frame of a press takes the key under the cursor.
void take_key(menu_vkbd_hold_t &key)
{
    key.armed = 0;
    int row;
    int column;
    if (key_under_cursor(&row, &column)) {
        key.row = row;
        key.column = column;
        key.down = 1;
        key.press_pending = 1;
    }
}

void let_go(menu_vkbd_hold_t &key)
{
    key.armed = 1;
    if (key.down) {
        key.down = 0;
        key.press_pending = 0;
        key.release_pending = 1;
    }
}

// A or X pressed: the key bound to the button is released and unbound, and
// the key under the cursor (if any) is bound in its place.
void rebind(gp2x_key_binding_t &binding)
{
    if (binding.bound) {
        gp2x_key_sink()->set_key(binding.row, binding.column, 0);
        binding.bound = 0;
    }
    int row;
    int column;
    if (key_under_cursor(&row, &column)) {
        binding.bound = 1;
        binding.row = row;
        binding.column = column;
    }
}

} // namespace

const char *const menu_vkbd_text[MENU_VKBD_ROWS] = {
    " =---=====================*= ",
    "                             ",
    "    \x1f 1234567890+-\x1ch del  F1 ",
    "  ctrl QWERTYUIOP@*\x1e rstr F3 ",
    "  r/s   ASDFGHJKL:;= rtrn F5 ",
    "  c=     ZXCVBNM,./v>     F7 ",
    "  lsh     space          rsh ",
    "                             ",
};

menu_vkbd_t *menu_vkbd(void) { return &vkbd; }

void menu_vkbd_reset(void)
{
    void (*hook)(int) = vkbd.shift_hook;
    vkbd = menu_vkbd_t{};
    vkbd.x = START_X;
    vkbd.y = START_Y;
    vkbd.cursor_column = START_CURSOR_COLUMN;
    vkbd.cursor_row = START_CURSOR_ROW;
    vkbd.width = MENU_VKBD_COLUMNS;
    vkbd.height = MENU_VKBD_ROWS;
    vkbd.shift_hook = hook;
}

void menu_vkbd_set_shift_hook(void (*hook)(int pressed)) { vkbd.shift_hook = hook; }

int menu_vkbd_lookup(int column, int row, int *matrix_row, int *matrix_column)
{
    for (const key_cell_t &cell : key_cells) {
        if (cell.column == column && cell.row == row) {
            *matrix_row = cell.matrix_row;
            *matrix_column = cell.matrix_column;
            return 0;
        }
    }
    return -1;
}

void menu_virtual_keyboard(uint8_t *page)
{
    const int display_width = gp2x_display()->width;
    clamp_to_display(display_width);

    for (int row = 0; row < vkbd.height; row++) {
        menu_draw_text(page, display_width, vkbd.x, vkbd.y + 8 * row, menu_vkbd_text[row], MENU_PAPER,
                       MENU_KEYBOARD_PAPER);
    }
    draw_cursor(page, display_width);

    gp2x_events_t &ev = gp2x_input()->ev;
    const bool select = ev.select != 0;

    // Vertical, then horizontal; held select on the title bar drags.
    bool on_bar = select && vkbd.cursor_row == vkbd.y / 8;
    if (ev.down) {
        ev.down = 0;
        if (on_bar) {
            if (vkbd.y + vkbd.height * 8 < DRAG_LIMIT_Y) {
                vkbd.y += 8;
                vkbd.cursor_row++;
            }
        } else if (vkbd.cursor_row < LAST_CURSOR_ROW) {
            vkbd.cursor_row++;
        }
    } else if (ev.up) {
        ev.up = 0;
        if (on_bar) {
            if (vkbd.y > 0) {
                vkbd.y -= 8;
                vkbd.cursor_row--;
            }
        } else if (vkbd.cursor_row > 0) {
            vkbd.cursor_row--;
        }
    }
    on_bar = select && vkbd.cursor_row == vkbd.y / 8;
    if (ev.left) {
        ev.left = 0;
        if (on_bar) {
            if (vkbd.x >= 1) {
                vkbd.x -= 8;
                vkbd.cursor_column--;
            }
        } else if (vkbd.cursor_column > 0) {
            vkbd.cursor_column--;
        }
    } else if (ev.right) {
        ev.right = 0;
        if (on_bar) {
            if (vkbd.x + vkbd.width * 8 < display_width) {
                vkbd.x += 8;
                vkbd.cursor_column++;
            }
        } else if (vkbd.cursor_column < display_width / 8 - 1) {
            vkbd.cursor_column++;
        }
    }

    // Select: the key is down for as long as the button is.
    menu_vkbd_hold_t &b = vkbd.b_key;
    if (select) {
        if (b.armed) {
            take_key(b);
        }
        if (b.press_pending) {
            b.press_pending = 0;
            set_key(b, 1);
        } else if (b.release_pending) {
            b.release_pending = 0;
            set_key(b, 0);
        }
    } else {
        let_go(b);
        if (b.release_pending) {
            b.release_pending = 0;
            set_key(b, 0);
        }
    }

    // Y: the same with the left shift held around the key.
    menu_vkbd_hold_t &y = vkbd.y_key;
    if (ev.y_held) {
        if (y.armed) {
            take_key(y);
        }
    } else {
        let_go(y);
    }
    if (y.press_pending) {
        y.press_pending = 0;
        shift(1);
        set_key(y, 1);
    } else if (y.release_pending) {
        y.release_pending = 0;
        set_key(y, 0);
        shift(0);
    }

    gp2x_input_t *in = gp2x_input();
    if (ev.a) {
        ev.a = 0;
        rebind(in->a_key);
    }
    if (ev.x) {
        ev.x = 0;
        rebind(in->x_key);
    }
}
