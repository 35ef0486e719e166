/*
 * platform_keys.cpp - desktop keys as the handheld sees them.
 *
 * SDL reports keys by their physical position (USB usage numbers); the
 * emulated keyboard's key maps speak Linux input key codes, as the
 * handheld's raw console does. The first table maps one to the other. The
 * second reserves the numeric keypad and F9-F12 as the handheld's buttons;
 * those keys never reach the raw key queue.
 */
#include <SDL_scancode.h>

#include <array>
#include <cstdint>

#include "platform/gp2x.h"
#include "platform/platform_backend.h"

namespace {

struct key_row_t {
    SDL_Scancode scancode;
    uint8_t linux_code;
};

// Linux key codes 1..127 (those above do not fit the console's 7 bits).
constexpr key_row_t key_rows[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},      // the same key on ISO layouts
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_NONUSBACKSLASH, 86}, // the extra key left of Z
    {SDL_SCANCODE_INTERNATIONAL1, 89}, // ro
    {SDL_SCANCODE_RCTRL, 97},
    {SDL_SCANCODE_KP_DIVIDE, 98},
    {SDL_SCANCODE_PRINTSCREEN, 99},    // sysrq
    {SDL_SCANCODE_RALT, 100},
    {SDL_SCANCODE_HOME, 102},
    {SDL_SCANCODE_UP, 103},
    {SDL_SCANCODE_PAGEUP, 104},
    {SDL_SCANCODE_LEFT, 105},
    {SDL_SCANCODE_RIGHT, 106},
    {SDL_SCANCODE_END, 107},
    {SDL_SCANCODE_DOWN, 108},
    {SDL_SCANCODE_PAGEDOWN, 109},
    {SDL_SCANCODE_INSERT, 110},
    {SDL_SCANCODE_DELETE, 111},
    {SDL_SCANCODE_MUTE, 113},
    {SDL_SCANCODE_VOLUMEDOWN, 114},
    {SDL_SCANCODE_VOLUMEUP, 115},
    {SDL_SCANCODE_POWER, 116},
    {SDL_SCANCODE_KP_EQUALS, 117},
    {SDL_SCANCODE_PAUSE, 119},
    {SDL_SCANCODE_KP_COMMA, 121},
    {SDL_SCANCODE_LANG1, 122},         // hangeul
    {SDL_SCANCODE_LANG2, 123},         // hanja
    {SDL_SCANCODE_INTERNATIONAL3, 124}, // yen
    {SDL_SCANCODE_LGUI, 125},
    {SDL_SCANCODE_RGUI, 126},
    {SDL_SCANCODE_APPLICATION, 127},   // compose
};

struct button_row_t {
    SDL_Scancode scancode;
    uint32_t buttons;
};

// Host keys reserved for the handheld's buttons.
constexpr button_row_t button_rows[] = {
    {SDL_SCANCODE_KP_8, GP2X_UP},
    {SDL_SCANCODE_KP_2, GP2X_DOWN},
    {SDL_SCANCODE_KP_4, GP2X_LEFT},
    {SDL_SCANCODE_KP_6, GP2X_RIGHT},
    {SDL_SCANCODE_KP_7, GP2X_UP | GP2X_LEFT},
    {SDL_SCANCODE_KP_9, GP2X_UP | GP2X_RIGHT},
    {SDL_SCANCODE_KP_1, GP2X_DOWN | GP2X_LEFT},
    {SDL_SCANCODE_KP_3, GP2X_DOWN | GP2X_RIGHT},
    {SDL_SCANCODE_KP_0, GP2X_B},
    {SDL_SCANCODE_KP_ENTER, GP2X_A},
    {SDL_SCANCODE_KP_PERIOD, GP2X_X},
    {SDL_SCANCODE_KP_5, GP2X_Y},
    {SDL_SCANCODE_KP_PLUS, GP2X_VOL_UP},
    {SDL_SCANCODE_KP_MINUS, GP2X_VOL_DOWN},
    {SDL_SCANCODE_F9, GP2X_SELECT},
    {SDL_SCANCODE_F10, GP2X_L},
    {SDL_SCANCODE_F11, GP2X_R},
    {SDL_SCANCODE_F12, GP2X_START},
};

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> make_key_table()
{
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    for (const key_row_t &row : key_rows) {
        t[row.scancode] = row.linux_code;
    }
    return t;
}

constexpr std::array<uint32_t, SDL_NUM_SCANCODES> make_button_table()
{
    std::array<uint32_t, SDL_NUM_SCANCODES> t{};
    for (const button_row_t &row : button_rows) {
        t[row.scancode] = row.buttons;
    }
    return t;
}

constexpr auto key_table = make_key_table();
constexpr auto button_table = make_button_table();

// A reserved key must not also be a raw key.
constexpr bool tables_disjoint()
{
    for (const button_row_t &row : button_rows) {
        if (key_table[row.scancode] != 0) {
            return false;
        }
    }
    for (const key_row_t &row : key_rows) {
        if (row.linux_code == 0 || row.linux_code > 127) {
            return false;
        }
    }
    return true;
}
static_assert(tables_disjoint(), "a host key is both a button and a raw key, or a code does not fit 7 bits");

} // namespace

int platform_sdl_scancode_to_linux(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return key_table[static_cast<size_t>(scancode)];
}

uint32_t platform_sdl_scancode_to_buttons(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return button_table[static_cast<size_t>(scancode)];
}
