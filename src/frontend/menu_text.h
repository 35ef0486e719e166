/*
 * menu_text.h - the 8 x 8 text painter, the status line and the on-screen
 * keyboard.
 *
 * Every text the front end shows is drawn by one painter into an 8-bit
 * page (palette indexes) with the glyphs of its own character image, laid
 * out as the computer's lower/upper-case character set. The status line
 * sits at the bottom of the screen; the on-screen keyboard is worked with
 * the handheld's buttons.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Palette indexes of the front end's texts.
enum {
    MENU_INK = 0,                // text strokes
    MENU_PAPER = 1,              // text background
    MENU_LED_INK = 2,            // the drive LED mark of the status line
    MENU_HIGHLIGHT = 7,          // paper of the cursor row; the keyboard cursor's "+"
    MENU_KEYBOARD_PAPER = 9,     // the keyboard's background (its text is MENU_PAPER)
};

// The 8 rows of a glyph (bit 7 = leftmost pixel) for a screen code.
const uint8_t *menu_glyph(uint8_t screen_code);

// Draws text from pixel (x, y), 8 pixels per character, ink where a glyph
// bit is set and paper where it is clear. Letters 'a' to 'z' become screen
// codes 1 to 26; every other byte is a screen code as it is. What falls
// outside the page (pitch x gp2x_page_height(pitch)) is not drawn.
void menu_draw_text(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper);
// The same without the letter mapping: every byte is a screen code.
void menu_draw_screen_codes(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper);

// Lays the glyphs' strokes over what the page shows: ink where a glyph bit
// is set, except over pixels of colour keep (-1: none kept); everything
// else stays as it was.
void menu_draw_mark(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int keep);

// The status line's text: speed, frames per second and drive 8's track.
// Cut to fit buf; gives what snprintf gives.
int menu_status_text(char *buf, size_t size, double speed_percent, double frames_per_second, int half_track);
// Draws the status line at the bottom of page.
void menu_status_line(uint8_t *page);

// ---- on-screen keyboard ----------------------------------------------------

enum { MENU_VKBD_ROWS = 8, MENU_VKBD_COLUMNS = 29 };

// A key worked by a held button (select or Y).
typedef struct menu_vkbd_hold_s {
    int row;                     // keyboard matrix position of the key pressed
    int column;
    int down;
    int press_pending;
    int release_pending;
    int armed;                   // set while the button is up
} menu_vkbd_hold_t;

typedef struct menu_vkbd_s {
    int x;                       // origin in pixels, multiples of 8
    int y;
    int cursor_column;           // cursor cell of the whole page
    int cursor_row;
    int width;                   // in cells: the length of the first text row
    int height;
    menu_vkbd_hold_t b_key;
    menu_vkbd_hold_t y_key;
    void (*shift_hook)(int pressed);   // the machine's left shift, pressed around Y keys
} menu_vkbd_t;

extern const char *const menu_vkbd_text[MENU_VKBD_ROWS];

menu_vkbd_t *menu_vkbd(void);
// Origin (64, 160), cursor (15, 20), nothing held; the shift hook stays.
void menu_vkbd_reset(void);
void menu_vkbd_set_shift_hook(void (*hook)(int pressed));
// The key at a cell relative to the keyboard's origin: 0 with its matrix
// position, -1 where there is none.
int menu_vkbd_lookup(int column, int row, int *matrix_row, int *matrix_column);
// Draws the keyboard and acts on this frame's navigation events.
void menu_virtual_keyboard(uint8_t *page);
