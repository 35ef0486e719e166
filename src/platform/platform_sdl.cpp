/*
 * platform_sdl.cpp - the desktop back end: an SDL2 window as the
 * handheld's screen, host keys and game controllers as its keyboard and
 * buttons.
 *
 * The shown page goes through the display palette into a streaming
 * texture, drawn into the largest 4:3 area of the resizable window (the
 * handheld's screen shape, so a scaled 384 x 272 page is squeezed as the
 * display's scaler does). The lit LED is a small red square in the window's
 * top right corner. Keys go to the raw key queue as Linux key codes, the
 * reserved keys and every game controller to the handheld's button word.
 * Closing the window asks the program to quit.
 *
 * SDL is started only when the display is opened, as the emulation starts.
 * Without a driver chosen in SDL_VIDEODRIVER only a visible display counts:
 * SDL would otherwise fall back to an invisible one and the program would
 * run showing nothing. What SDL and its libraries print while they look for
 * a display is kept off standard error; the program says itself what failed.
 */
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <array>

#include "core/log.h"
#include "platform/gp2x.h"
#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace {

constexpr int MAX_CONTROLLERS = 8;
constexpr Sint16 STICK_THRESHOLD = 12000;   // of 32767: past the usual dead zone
constexpr Sint16 TRIGGER_THRESHOLD = 16000;

struct controller_button_t {
    SDL_GameControllerButton button;
    uint32_t bits;
};

// Controller buttons by role: the primary button (south) is the handheld's
// B (fire, select), the east one its X (cancel), west A, north Y.
constexpr controller_button_t controller_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, GP2X_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GP2X_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GP2X_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GP2X_RIGHT},
    {SDL_CONTROLLER_BUTTON_A, GP2X_B},
    {SDL_CONTROLLER_BUTTON_B, GP2X_X},
    {SDL_CONTROLLER_BUTTON_X, GP2X_A},
    {SDL_CONTROLLER_BUTTON_Y, GP2X_Y},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GP2X_L},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GP2X_R},
    {SDL_CONTROLLER_BUTTON_START, GP2X_START},
    {SDL_CONTROLLER_BUTTON_BACK, GP2X_SELECT},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, GP2X_PUSH},
};

struct sdl_state_t {
    Uint32 subsystems;
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    std::array<SDL_GameController *, MAX_CONTROLLERS> controllers;
    // Each controller's word as its events left it, event by event, so
    // that a tap between two reads is not lost to the level read at the end.
    std::array<uint32_t, MAX_CONTROLLERS> pad_buttons;
    std::array<std::array<Sint16, SDL_CONTROLLER_AXIS_MAX>, MAX_CONTROLLERS> pad_axes;
    std::array<bool, SDL_NUM_SCANCODES> reserved_held;
    uint32_t key_buttons;       // buttons of the reserved keys held
    bool have_frame;
    platform_frame_t last_frame;
};

sdl_state_t sdl;
log_t sdl_log = LOG_DEFAULT;
bool sdl_log_opened;

void update_key_buttons()
{
    uint32_t bits = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        if (sdl.reserved_held[static_cast<size_t>(sc)]) {
            bits |= platform_sdl_scancode_to_buttons(sc);
        }
    }
    sdl.key_buttons = bits;
}

void on_key(const SDL_KeyboardEvent &key)
{
    if (key.repeat != 0) {
        return;
    }
    int sc = key.keysym.scancode;
    bool pressed = key.state == SDL_PRESSED;
    if (platform_sdl_scancode_to_buttons(sc) != 0) {
        sdl.reserved_held[static_cast<size_t>(sc)] = pressed;
        update_key_buttons();
        platform_buttons_changed();
        return;
    }
    int code = platform_sdl_scancode_to_linux(sc);
    if (code != 0) {
        platform_key_event(code, pressed ? 1 : 0);
    }
}

void release_all_input()
{
    platform_key_release_all();
    sdl.reserved_held.fill(false);
    sdl.key_buttons = 0;
    platform_buttons_changed();
}

uint32_t button_bits(int button)
{
    for (const controller_button_t &row : controller_buttons) {
        if (row.button == button) {
            return row.bits;
        }
    }
    return 0;
}

uint32_t axis_bits(const std::array<Sint16, SDL_CONTROLLER_AXIS_MAX> &axes)
{
    uint32_t bits = 0;
    const Sint16 x = axes[SDL_CONTROLLER_AXIS_LEFTX];
    const Sint16 y = axes[SDL_CONTROLLER_AXIS_LEFTY];
    if (x < -STICK_THRESHOLD) {
        bits |= GP2X_LEFT;
    } else if (x > STICK_THRESHOLD) {
        bits |= GP2X_RIGHT;
    }
    if (y < -STICK_THRESHOLD) {
        bits |= GP2X_UP;
    } else if (y > STICK_THRESHOLD) {
        bits |= GP2X_DOWN;
    }
    if (axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] > TRIGGER_THRESHOLD) {
        bits |= GP2X_VOL_DOWN;
    }
    if (axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] > TRIGGER_THRESHOLD) {
        bits |= GP2X_VOL_UP;
    }
    return bits;
}

// The display palette as texture colours, built again only when the
// palette words change.
struct colour_table_t {
    bool valid;
    std::array<uint16_t, GP2X_PALETTE_WORDS> words;
    std::array<uint32_t, 256> argb;
};
colour_table_t colours;

const std::array<uint32_t, 256> &colour_table(const uint16_t *palette)
{
    if (!colours.valid || !std::equal(colours.words.begin(), colours.words.end(), palette)) {
        std::copy(palette, palette + GP2X_PALETTE_WORDS, colours.words.begin());
        for (int i = 0; i < 256; i++) {
            colours.argb[static_cast<size_t>(i)] = 0xff000000u | platform_palette_rgb(palette, i);
        }
        colours.valid = true;
    }
    return colours.argb;
}

// A newly opened controller starts from what it holds now.
void pad_take_levels(size_t slot)
{
    SDL_GameController *c = sdl.controllers[slot];
    uint32_t bits = 0;
    for (const controller_button_t &row : controller_buttons) {
        if (SDL_GameControllerGetButton(c, row.button) != 0) {
            bits |= row.bits;
        }
    }
    sdl.pad_buttons[slot] = bits;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
        sdl.pad_axes[slot][static_cast<size_t>(a)] =
            SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
    }
}

int pad_slot(SDL_JoystickID id)
{
    for (size_t i = 0; i < sdl.controllers.size(); i++) {
        SDL_GameController *c = sdl.controllers[i];
        if (c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void on_pad_button(const SDL_ControllerButtonEvent &ev)
{
    const int slot = pad_slot(ev.which);
    if (slot < 0) {
        return;
    }
    const uint32_t bits = button_bits(ev.button);
    uint32_t &word = sdl.pad_buttons[static_cast<size_t>(slot)];
    word = ev.state == SDL_PRESSED ? (word | bits) : (word & ~bits);
    platform_buttons_changed();
}

void on_pad_axis(const SDL_ControllerAxisEvent &ev)
{
    const int slot = pad_slot(ev.which);
    if (slot < 0 || ev.axis >= SDL_CONTROLLER_AXIS_MAX) {
        return;
    }
    sdl.pad_axes[static_cast<size_t>(slot)][ev.axis] = ev.value;
    platform_buttons_changed();
}

void controller_added(int device_index)
{
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (pad_slot(id) >= 0) {
        return;
    }
    for (size_t i = 0; i < sdl.controllers.size(); i++) {
        SDL_GameController *&slot = sdl.controllers[i];
        if (slot == nullptr) {
            slot = SDL_GameControllerOpen(device_index);
            if (slot == nullptr) {
                log_warning(sdl_log, "Cannot open game controller %d: %s", device_index, SDL_GetError());
                return;
            }
            pad_take_levels(i);
            platform_buttons_changed();
            return;
        }
    }
}

void controller_removed(SDL_JoystickID id)
{
    const int slot = pad_slot(id);
    if (slot < 0) {
        return;
    }
    SDL_GameControllerClose(sdl.controllers[static_cast<size_t>(slot)]);
    sdl.controllers[static_cast<size_t>(slot)] = nullptr;
    sdl.pad_buttons[static_cast<size_t>(slot)] = 0;
    sdl.pad_axes[static_cast<size_t>(slot)] = {};
    platform_buttons_changed();
}

// Draws a frame into the renderer's back buffer (not yet presented).
void render_frame(const platform_frame_t &f)
{
    const std::array<uint32_t, 256> &lut = colour_table(f.palette);
    void *pixels = nullptr;
    int tex_pitch = 0;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &tex_pitch) == 0) {
        for (int y = 0; y < f.height; y++) {
            const uint8_t *src = f.page + static_cast<size_t>(y) * static_cast<size_t>(f.pitch);
            auto *dst = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) +
                                                     static_cast<size_t>(y) * static_cast<size_t>(tex_pitch));
            for (int x = 0; x < f.width; x++) {
                dst[x] = lut[src[x]];
            }
        }
        SDL_UnlockTexture(sdl.texture);
    }
    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(sdl.renderer, &out_w, &out_h);
    platform_rect_t fit = platform_fit_rect(out_w, out_h);
    SDL_Rect src = {0, 0, f.width, f.height};
    SDL_Rect dst = {fit.x, fit.y, fit.w, fit.h};
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderCopy(sdl.renderer, sdl.texture, &src, &dst);
    if (f.led_lit) {
        int size = std::max(4, out_h / 60);
        SDL_Rect led = {out_w - size - 2, 2, size, size};
        SDL_SetRenderDrawColor(sdl.renderer, 255, 0, 0, 255);
        SDL_RenderFillRect(sdl.renderer, &led);
    }
}

void sdl_shutdown()
{
    for (SDL_GameController *&c : sdl.controllers) {
        if (c != nullptr) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    }
    if (sdl.texture != nullptr) {
        SDL_DestroyTexture(sdl.texture);
    }
    if (sdl.renderer != nullptr) {
        SDL_DestroyRenderer(sdl.renderer);
    }
    if (sdl.window != nullptr) {
        SDL_DestroyWindow(sdl.window);
    }
    if (sdl.subsystems != 0) {
        SDL_QuitSubSystem(sdl.subsystems);
    }
    sdl = sdl_state_t{};
}

// Drivers that show nothing anyone can see.
constexpr const char *invisible_drivers[] = {"offscreen", "dummy", "evdev"};

bool driver_is_invisible(const char *name)
{
    for (const char *d : invisible_drivers) {
        if (name != nullptr && strcmp(name, d) == 0) {
            return true;
        }
    }
    return false;
}

// Standard error goes to /dev/null while SDL looks for a display; the kept
// descriptor (or -1) puts it back.
int quiet_stderr()
{
    fflush(stderr);
    const int kept = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept >= 0 && null_fd >= 0) {
        dup2(null_fd, STDERR_FILENO);
    }
    if (null_fd >= 0) {
        close(null_fd);
    }
    return kept;
}

void restore_stderr(int kept)
{
    if (kept >= 0) {
        fflush(stderr);
        dup2(kept, STDERR_FILENO);
        close(kept);
    }
}

int sdl_init()
{
    sdl = sdl_state_t{};
    if (!sdl_log_opened) {
        sdl_log = log_open("SDL");
        sdl_log_opened = true;
    }
    return 0;
}

int open_window()
{
    const char *chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool driver_chosen = chosen != nullptr && *chosen != '\0';
    // The program handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a chosen driver a failure means no display at all, which the
    // caller reports in its own words.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!driver_chosen) {
            return PLATFORM_NO_DISPLAY;
        }
        log_error(sdl_log, "Cannot start SDL video: %s", SDL_GetError());
        return -1;
    }
    sdl.subsystems = SDL_INIT_VIDEO;
    if (!driver_chosen && driver_is_invisible(SDL_GetCurrentVideoDriver())) {
        sdl_shutdown();
        return PLATFORM_NO_DISPLAY;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        sdl.subsystems |= SDL_INIT_GAMECONTROLLER;
    } else {
        log_warning(sdl_log, "No game controllers: %s", SDL_GetError());
    }
    sdl.window = SDL_CreateWindow("Telk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                  SDL_WINDOW_RESIZABLE);
    if (sdl.window == nullptr) {
        log_error(sdl_log, "Cannot open the window: %s", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
    if (sdl.renderer == nullptr) {
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl.renderer == nullptr) {
        log_error(sdl_log, "Cannot draw into the window: %s", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    GP2X_PAGE_MAX_WIDTH, GP2X_PAGE_MAX_HEIGHT);
    if (sdl.texture == nullptr) {
        log_error(sdl_log, "Cannot create the screen texture: %s", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    // Keys are read by position; no text composition.
    SDL_StopTextInput();
    return 0;
}

int sdl_open_display()
{
    const int kept = quiet_stderr();
    const int result = open_window();
    restore_stderr(kept);
    return result;
}

void sdl_pump()
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev) != 0) {
        switch (ev.type) {
        case SDL_QUIT:
            platform_request_quit();
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                platform_request_quit();
            } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                release_all_input();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            on_key(ev.key);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            controller_added(ev.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            controller_removed(ev.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            on_pad_button(ev.cbutton);
            break;
        case SDL_CONTROLLERAXISMOTION:
            on_pad_axis(ev.caxis);
            break;
        default:
            break;
        }
    }
}

void sdl_present(const platform_frame_t *frame)
{
    sdl.last_frame = *frame;
    sdl.have_frame = true;
    render_frame(*frame);
    SDL_RenderPresent(sdl.renderer);
}

uint32_t sdl_buttons()
{
    uint32_t bits = sdl.key_buttons;
    for (size_t i = 0; i < sdl.controllers.size(); i++) {
        if (sdl.controllers[i] != nullptr) {
            bits |= sdl.pad_buttons[i] | axis_bits(sdl.pad_axes[i]);
        }
    }
    return bits;
}

int sdl_usb_pad_count()
{
    // Every controller acts as the handheld itself.
    return 0;
}

} // namespace

const platform_backend_t platform_sdl_backend = {
    .name = "SDL",
    .init = sdl_init,
    .open_display = sdl_open_display,
    .shutdown = sdl_shutdown,
    .pump = sdl_pump,
    .present = sdl_present,
    .buttons = sdl_buttons,
    .usb_pad_count = sdl_usb_pad_count,
};

int platform_sdl_read_output(int x, int y, uint32_t *rgb)
{
    platform_present_now();
    if (sdl.renderer == nullptr || !sdl.have_frame) {
        return -1;
    }
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(sdl.renderer, &w, &h) != 0 || x < 0 || y < 0 || x >= w || y >= h) {
        return -1;
    }
    // The back buffer after a present is undefined: draw the frame again.
    render_frame(sdl.last_frame);
    SDL_Rect r = {x, y, 1, 1};
    uint32_t pixel = 0;
    if (SDL_RenderReadPixels(sdl.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) {
        return -1;
    }
    *rgb = pixel & 0xffffffu;
    return 0;
}

int platform_sdl_output_size(int *w, int *h)
{
    if (sdl.renderer == nullptr) {
        return -1;
    }
    return SDL_GetRendererOutputSize(sdl.renderer, w, h) == 0 ? 0 : -1;
}
