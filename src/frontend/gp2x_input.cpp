/*
 * gp2x_input.cpp - input polling, button mapping, volume and the
 * keymapping screen.
 *
 * The poll runs once per displayed frame (from the frame hand-off and from
 * the menu loop). The first half turns button edges into the screen
 * toggles and navigation events; the second half, with no screen open,
 * writes the joystick ports and hands raw console keys to the emulated
 * keyboard. Every source of one port (the handheld with its bindings, each
 * USB pad) is ORed together, so an idle pad in the same port cannot wipe
 * what the handheld holds.
 */
#include "frontend/gp2x_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/menu_text.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t DIRECTION_BUTTONS = GP2X_UP | GP2X_DOWN | GP2X_LEFT | GP2X_RIGHT;
constexpr uint32_t SELECT_BUTTONS = GP2X_B | GP2X_PUSH;

// Repeat cadence: a held direction fires on its first frame, and again
// whenever the counter (grown by the refresh rate each frame) passes 6.
constexpr int REPEAT_FIRE_ABOVE = 6;
constexpr int REPEAT_RESET_ABOVE = 4;

constexpr int VOLUME_STEP = 5;
constexpr int VOLUME_MAX = 100;

constexpr const char *LABEL_NONE = "none";

// The joystick directions in port-bit order with their buttons.
constexpr uint32_t direction_buttons[GP2X_DIRS] = {GP2X_UP, GP2X_DOWN, GP2X_LEFT, GP2X_RIGHT};

const gp2x_key_sink_t keyboard_sink = {
    .set_key = keyboard_set_key,
    .key_pressed = keyboard_key_pressed,
    .key_released = keyboard_key_released,
};

constexpr gp2x_input_t start_state()
{
    gp2x_input_t s{};
    for (const char *&label : s.dir_label) {
        label = LABEL_NONE;
    }
    for (int &port : s.port) {
        port = 2;
    }
    s.volume = VOLUME_MAX;
    return s;
}

gp2x_input_t input = start_state();
const gp2x_key_sink_t *sink = &keyboard_sink;
int keymapping_row;

// Raw keys the emulated keyboard holds down, and whether a screen had the
// buttons at the last poll. While a screen is open the machine stands
// still or has no keys of its own: what is typed then is dropped, not kept
// for later, and a key held across the screen's close waits for its next
// press.
constexpr int RAW_KEY_CODES = 128;
bool machine_key_down[RAW_KEY_CODES];
bool screen_was_open;

// Joystick bits of a button word: up, down, left, right, fire.
uint8_t joystick_bits(uint32_t buttons)
{
    uint8_t bits = 0;
    for (int d = 0; d < GP2X_DIRS; d++) {
        if (buttons & direction_buttons[d]) {
            bits |= static_cast<uint8_t>(1u << d);
        }
    }
    if (buttons & SELECT_BUTTONS) {
        bits |= 0x10;
    }
    return bits;
}

int valid_port(int port)
{
    return port == 1 || port == 2;
}

// Clears the joystick bits of every port the front end drives, so nothing
// stays held while a screen has the buttons.
void release_joystick_ports()
{
    for (int pad = 0; pad < GP2X_PADS; pad++) {
        if (pad > input.usb_pads || !valid_port(input.port[pad])) {
            continue;
        }
        joystick_set_front_end(static_cast<unsigned int>(input.port[pad]), 0);
    }
}

void navigation(uint32_t now, uint32_t before)
{
    int rate = 1;
    if (resources_get_int("RefreshRate", &rate) < 0 || rate <= 0) {
        rate = 1;
    }
    if (now & DIRECTION_BUTTONS) {
        input.repeat += rate;
    } else {
        input.repeat = 0;
    }
    if (input.repeat == rate || input.repeat > REPEAT_FIRE_ABOVE) {
        input.ev.up = (now & GP2X_UP) != 0;
        input.ev.down = (now & GP2X_DOWN) != 0;
        input.ev.left = (now & GP2X_LEFT) != 0;
        input.ev.right = (now & GP2X_RIGHT) != 0;
        if (input.repeat > REPEAT_RESET_ABOVE) {
            input.repeat = rate;
        }
    }
    const bool select_now = (now & SELECT_BUTTONS) != 0;
    if (select_now != ((before & SELECT_BUTTONS) != 0)) {
        input.ev.select = select_now;
    }
    if ((now ^ before) & GP2X_A) {
        input.ev.a = (now & GP2X_A) != 0;
    }
    if ((now ^ before) & GP2X_X) {
        input.ev.x = (now & GP2X_X) != 0;
    }
    if ((now & ~before) & GP2X_Y) {
        input.ev.y = 1;
    }
    input.ev.y_held = (now & GP2X_Y) != 0;
}

// A key bound to a button follows the button's edges.
void bound_key(const gp2x_key_binding_t &binding, uint32_t button, uint32_t now, uint32_t before)
{
    if (!binding.bound || ((now ^ before) & button) == 0) {
        return;
    }
    sink->set_key(binding.row, binding.column, (now & button) != 0);
}

void joystick_ports(uint32_t now)
{
    uint8_t bits[3] = {0, 0, 0};      // per control port 1 and 2
    bool driven[3] = {false, false, false};

    if (valid_port(input.port[GP2X_PAD_HANDHELD])) {
        uint8_t b = joystick_bits(now);
        for (int d = 0; d < GP2X_DIRS; d++) {
            if (input.dir_mask[d] != 0 && (now & input.dir_mask[d]) != 0) {
                b |= static_cast<uint8_t>(1u << d);
            }
        }
        bits[input.port[GP2X_PAD_HANDHELD]] |= b;
        driven[input.port[GP2X_PAD_HANDHELD]] = true;
    }
    for (int pad = GP2X_PAD_USB1; pad <= input.usb_pads && pad < GP2X_PADS; pad++) {
        if (!valid_port(input.port[pad])) {
            continue;
        }
        bits[input.port[pad]] |= joystick_bits(gp2x_joystick_read(pad));
        driven[input.port[pad]] = true;
    }
    // A port none of them drives (the pad moved to the other port) lets go.
    for (int port = 1; port <= 2; port++) {
        joystick_set_front_end(static_cast<unsigned int>(port), driven[port] ? bits[port] : 0);
    }
}

// The raw keys typed since the last poll, to the emulated keyboard.
void hand_on_raw_keys()
{
    for (int code = gp2x_key_read(); code >= 0; code = gp2x_key_read()) {
        const int key = code & 0x7f;
        if (code & 0x80) {
            // Only a key the machine saw go down goes up.
            if (machine_key_down[key]) {
                machine_key_down[key] = false;
                sink->key_released(key);
            }
        } else if (!machine_key_down[key]) {
            machine_key_down[key] = true;
            sink->key_pressed(key);
        }
    }
}

// A screen took the buttons: the machine's keys go up now, as their
// releases will not reach it.
void release_machine_keys()
{
    for (int key = 0; key < RAW_KEY_CODES; key++) {
        if (machine_key_down[key]) {
            machine_key_down[key] = false;
            sink->key_released(key);
        }
    }
}

void drop_raw_keys()
{
    while (gp2x_key_read() >= 0) {
    }
}

} // namespace

gp2x_input_t *gp2x_input(void) { return &input; }

void gp2x_input_reset(void)
{
    input = start_state();
    keymapping_row = 0;
    for (bool &down : machine_key_down) {
        down = false;
    }
    screen_was_open = false;
    platform_set_navigation_keys(0);
}

void gp2x_input_set_key_sink(const gp2x_key_sink_t *new_sink)
{
    sink = new_sink != nullptr ? new_sink : &keyboard_sink;
}

const gp2x_key_sink_t *gp2x_key_sink(void) { return sink; }

void gp2x_input_screen_opened(void)
{
    input.ev.start = 0;
    input.ev.y = 0;
}

void gp2x_input_poll(void)
{
    // A screen may have opened or closed since the last poll (a menu
    // action, the snapshot trap): the host's navigation keys follow first.
    platform_set_navigation_keys(input.menu_open || input.keyboard_shown);
    const uint32_t before = input.buttons;
    const uint32_t now = gp2x_joystick_read(0);
    const uint32_t pressed = now & ~before;
    input.buttons = now;
    input.usb_pads = gp2x_usb_pad_count();

    if (pressed & GP2X_SELECT) {
        input.menu_open = !input.menu_open;
    }
    if (pressed & GP2X_L) {
        input.keyboard_shown = !input.keyboard_shown;
    }
    if (pressed & GP2X_R) {
        input.status_shown = !input.status_shown;
    }
    const bool open = input.menu_open || input.keyboard_shown;
    const bool menu_opened = (pressed & GP2X_SELECT) != 0 && input.menu_open;
    const bool keyboard_opened = (pressed & GP2X_L) != 0 && input.keyboard_shown;
    if (menu_opened || keyboard_opened) {
        gp2x_input_screen_opened();
    }
    // Keys typed since the last poll belong to what was open then.
    if (screen_was_open) {
        drop_raw_keys();
    } else {
        hand_on_raw_keys();
    }
    if (open && !screen_was_open) {
        release_joystick_ports();
        release_machine_keys();
    }
    screen_was_open = open;
    platform_set_navigation_keys(open);
    if (pressed & GP2X_START) {
        input.ev.start = 1;
    }

    if (open) {
        navigation(now, before);
    }

    bound_key(input.a_key, GP2X_A, now, before);
    bound_key(input.x_key, GP2X_X, now, before);

    if (now & GP2X_VOL_UP) {
        gp2x_volume_up();
    } else if (now & GP2X_VOL_DOWN) {
        gp2x_volume_down();
    }

    if (!open) {
        joystick_ports(now);
    }
}

void gp2x_volume_up(void)
{
    if (input.volume < VOLUME_MAX) {
        input.volume += VOLUME_STEP;
    }
    gp2x_mixer_volume(input.volume, input.volume);
}

void gp2x_volume_down(void)
{
    if (input.volume > 0) {
        input.volume -= VOLUME_STEP;
    }
    gp2x_mixer_volume(input.volume, input.volume);
}

// ---- keymapping screen -----------------------------------------------------

namespace {

constexpr int KEYMAP_X = 32;
constexpr int KEYMAP_TOP = 16;
// The screen covers the whole of the main menu it opens from (26 rows and
// the message line below them), so nothing of the menu shows through; the
// way out is said on the line of the menu's last row.
constexpr int KEYMAP_LINES = 27;
constexpr int KEYMAP_FOOTER_LINE = 25;
constexpr int KEYMAP_LABEL_COLUMN = 18;     // x 176
constexpr int LINE_CHARS = 33;

constexpr const char *keymapping_title = "KEYMAPPING MENU -- (START=reset)";
constexpr const char *keymapping_footer = "LEFT=back, SELECT=close menu";
constexpr const char *keymapping_rows[GP2X_DIRS] = {
    "Joystick UP     :",
    "Joystick DOWN   :",
    "Joystick LEFT   :",
    "Joystick RIGHT  :",
};

struct binding_choice_t {
    uint32_t mask;
    const char *label;
};
constexpr binding_choice_t bind_none = {0, LABEL_NONE};
constexpr binding_choice_t bind_a = {GP2X_A, "A   "};
constexpr binding_choice_t bind_x = {GP2X_X, "X   "};
constexpr binding_choice_t bind_y = {GP2X_Y, "Y   "};

void keymapping_line(uint8_t *page, int pitch, int line, const char *text, int paper)
{
    char buf[LINE_CHARS + 1];
    snprintf(buf, sizeof buf, "%-*s", LINE_CHARS, text);
    menu_draw_text(page, pitch, KEYMAP_X, KEYMAP_TOP + 8 * line, buf, MENU_INK, paper);
}

void bind(const binding_choice_t &choice)
{
    input.dir_mask[keymapping_row] = choice.mask;
    input.dir_label[keymapping_row] = choice.label;
}

} // namespace

int menu_keymapping(uint8_t *page)
{
    const int pitch = gp2x_display()->width;
    keymapping_line(page, pitch, 0, keymapping_title, MENU_PAPER);
    for (int row = 0; row < GP2X_DIRS; row++) {
        char text[LINE_CHARS + 1];
        snprintf(text, sizeof text, "%-*s%s", KEYMAP_LABEL_COLUMN, keymapping_rows[row], input.dir_label[row]);
        keymapping_line(page, pitch, 1 + row, text, row == keymapping_row ? MENU_HIGHLIGHT : MENU_PAPER);
    }
    for (int line = 1 + GP2X_DIRS; line < KEYMAP_LINES; line++) {
        keymapping_line(page, pitch, line, line == KEYMAP_FOOTER_LINE ? keymapping_footer : "", MENU_PAPER);
    }

    gp2x_events_t &ev = input.ev;
    if (ev.down) {
        ev.down = 0;
        if (keymapping_row < GP2X_DIRS - 1) {
            keymapping_row++;
        }
    } else if (ev.up) {
        ev.up = 0;
        if (keymapping_row > 0) {
            keymapping_row--;
        }
    } else if (ev.left) {
        ev.left = 0;
        return 1;
    } else if (ev.a) {
        ev.a = 0;
        bind(bind_a);
    } else if (ev.x) {
        ev.x = 0;
        bind(bind_x);
    } else if (ev.y) {
        ev.y = 0;
        bind(bind_y);
    } else if (ev.start) {
        ev.start = 0;
        bind(bind_none);
    }
    return 0;
}

// ---- joystick and keyboard set-up, key numbers -------------------------------

int *gp2x_joystick_init(int *port_values) { return port_values; }

void gp2x_keyboard_init(void) { keyboard_clear_matrix(); }

int gp2x_key_number_from_text(const char *text)
{
    if (text == nullptr || *text < '0' || *text > '9') {
        return -1;
    }
    char *end;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || v > 0xFFFF) {
        return -1;
    }
    return static_cast<int>(v);
}

const char *gp2x_key_number_to_text(long number)
{
    static char text[20];
    snprintf(text, sizeof text, "%li", number);
    return text;
}
