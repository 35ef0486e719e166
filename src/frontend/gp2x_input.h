/*
 * gp2x_input.h - the handheld's buttons, USB pads and raw keys.
 *
 * Once per displayed frame the poll reads the buttons: SELECT, L and R
 * toggle the menu, the on-screen keyboard and the status line; while a
 * screen is open the buttons become navigation events with auto-repeat,
 * otherwise the emulated joystick of a chosen port, and raw console keys go
 * to the emulated keyboard. VOL+ and VOL- step the mixer volume.
 */
#pragma once

#include <cstdint>

enum { GP2X_DIR_UP = 0, GP2X_DIR_DOWN = 1, GP2X_DIR_LEFT = 2, GP2X_DIR_RIGHT = 3, GP2X_DIRS = 4 };
enum { GP2X_PAD_HANDHELD = 0, GP2X_PAD_USB1 = 1, GP2X_PAD_USB2 = 2, GP2X_PADS = 3 };

// Navigation events for the screens: set by the poll, cleared by the
// screen that acts on them.
typedef struct gp2x_events_s {
    int up, down, left, right;   // auto-repeated while held
    int select;                  // B or stick push: its state when it last changed
    int a;                       // A and X: their states when they last changed
    int x;
    int y;                       // a press of Y
    int y_held;                  // Y held now: a level, never left set after a release
    int start;                   // a press of START
} gp2x_events_t;

// A key of the emulated keyboard bound to a button (on-screen keyboard).
typedef struct gp2x_key_binding_s {
    int bound;
    int row;                     // keyboard matrix position
    int column;
} gp2x_key_binding_t;

typedef struct gp2x_input_s {
    int menu_open;               // toggled by SELECT
    int keyboard_shown;          // toggled by L
    int status_shown;            // toggled by R
    gp2x_events_t ev;
    int repeat;                  // auto-repeat counter
    uint32_t dir_mask[GP2X_DIRS];        // button held for each joystick direction (0, A, X or Y)
    const char *dir_label[GP2X_DIRS];    // "none", "A   ", "X   ", "Y   "
    int port[GP2X_PADS];         // control port (1 or 2) of the handheld and of USB pads 1 and 2
    int usb_pads;                // USB pads the kit found at the last poll
    int volume;                  // 0 to 100 in steps of 5
    gp2x_key_binding_t a_key;    // keys bound to A and X on the on-screen keyboard
    gp2x_key_binding_t x_key;
    uint32_t buttons;            // the handheld's button word of the last poll
} gp2x_input_t;

gp2x_input_t *gp2x_input(void);
// Back to the start state: screens closed, nothing bound, ports 2, volume 100.
void gp2x_input_reset(void);

void gp2x_input_poll(void);
// A screen opened: stale START and Y presses must not act in it.
void gp2x_input_screen_opened(void);

void gp2x_volume_up(void);
void gp2x_volume_down(void);

// One frame of the keymapping screen, drawn into page: 1 to leave, 0 to stay.
int menu_keymapping(uint8_t *page);

// Nothing to set up; gives back its argument.
int *gp2x_joystick_init(int *port_values);
// Clears the emulated keyboard.
void gp2x_keyboard_init(void);
// A key map's key text: the decimal raw key code 0..65535, or -1 for
// anything else.
int gp2x_key_number_from_text(const char *text);
// The decimal text of a key number, in a static buffer.
const char *gp2x_key_number_to_text(long number);

// Where the front end's keys go: the emulated keyboard's matrix and key
// map. Tests redirect them; NULL restores the keyboard.
typedef struct gp2x_key_sink_s {
    void (*set_key)(int row, int column, int pressed);
    void (*key_pressed)(int key);
    void (*key_released)(int key);
} gp2x_key_sink_t;
void gp2x_input_set_key_sink(const gp2x_key_sink_t *sink);
const gp2x_key_sink_t *gp2x_key_sink(void);
