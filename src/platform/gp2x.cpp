/*
 * gp2x.cpp - the handheld kit over a platform back end.
 *
 * The display pages, the register window with its palette ports, the
 * injected buttons, the raw key queue, the mixer word and the timer live
 * here, in static memory, for every back end alike. The back end only
 * shows a flipped page and feeds host input in, and only once its display
 * is open (platform_display_open). The memory back end
 * (defined here) does neither, so tests run without SDL.
 *
 * A flipped page goes to the back end only when it differs from the one
 * shown (pixels, size, palette, LED), and at most as often as a display
 * shows frames: 60 a second on average, with room for one early frame so
 * that a 50 Hz emulation with uneven frame times loses none. A frame held
 * back is presented once its time comes (at the next flip or input poll).
 */
#include "platform/gp2x.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace {

constexpr int REG_WORDS = GP2X_REG_WINDOW_SIZE / 2;

// Values the registers hold after the kit starts: the handheld's LCD at
// 1:1 (320 pixels per line, line register 239, no TV output), LED off.
constexpr std::array<uint16_t, REG_WORDS> power_on_registers()
{
    std::array<uint16_t, REG_WORDS> r{};
    r[GP2X_REG_GPIO_OUT / 2] = GP2X_GPIO_LED;
    r[GP2X_REG_LINE / 2] = 239;
    r[GP2X_REG_HSCALE / 2] = 1024;
    r[GP2X_REG_VSCALE / 2] = 320;
    r[GP2X_REG_LINE_WIDTH / 2] = GP2X_SCREEN_WIDTH;
    return r;
}

// The key queue holds at most KEY_QUEUE_SIZE codes. Presses are taken only
// while fewer than KEY_PRESS_LIMIT codes wait: with at most 127 keys held,
// every release still fits, so a key is never left pressed.
constexpr int KEY_QUEUE_SIZE = 256;
constexpr int KEY_PRESS_LIMIT = KEY_QUEUE_SIZE - 128;
constexpr int KEY_CODES = 128;

constexpr uint16_t MIXER_FULL = (100 * 80 / 100) | ((100 * 80 / 100) << 8);

// Word-aligned, so a page can be filled a 32-bit word at a time.
struct alignas(16) kit_page_t {
    std::array<uint8_t, GP2X_PAGE_BYTES> bytes;
};
static_assert(sizeof(kit_page_t) == GP2X_PAGE_BYTES, "pages must follow each other without a gap");
std::array<kit_page_t, 2> kit_pages;
int kit_shown;                                    // index of the page on display
constinit std::array<uint16_t, REG_WORDS> kit_regs = power_on_registers();
std::array<uint16_t, GP2X_PALETTE_WORDS> kit_palette_ram;     // what the display uses
std::array<uint16_t, GP2X_PALETTE_WORDS> kit_palette_staging; // gp2x_video_palette()
uint16_t kit_palette_index;

std::array<uint32_t, 1 + GP2X_USB_PADS_MAX> kit_injected;
int kit_injected_usb_pads;

// The handheld's word changes between two reads. A button pressed and let
// go in between reads as held once, one let go and pressed again reads as
// let go once: a tap shorter than a frame still gives the poll both edges.
uint32_t kit_buttons_live;        // the word at the last change taken in
uint32_t kit_buttons_pressed;     // bits that went down since the last read
uint32_t kit_buttons_released;    // bits that went up since the last read
uint32_t kit_buttons_read;        // what the last read gave

std::array<uint8_t, KEY_QUEUE_SIZE> key_queue;
int key_head;
int key_count;

// What a held host key is: a raw key whose release goes into the queue, a
// navigation key giving buttons, or one whose release is swallowed.
enum class key_state_t : uint8_t { up, raw, buttons, ignored };
std::array<key_state_t, KEY_CODES> key_state;
std::array<uint32_t, KEY_CODES> key_buttons;   // the buttons of a key in state buttons
uint32_t kit_key_buttons;                      // OR of those of every such key held
bool kit_navigation_keys;

struct navigation_key_t {
    uint8_t linux_code;
    uint32_t buttons;
};
// The keys a laptop has where the handheld has its pad and buttons.
constexpr navigation_key_t navigation_keys[] = {
    {103, GP2X_UP},      // cursor up
    {108, GP2X_DOWN},    // cursor down
    {105, GP2X_LEFT},    // cursor left
    {106, GP2X_RIGHT},   // cursor right
    {28, GP2X_B},        // Return
    {1, GP2X_X},         // Escape
    {14, GP2X_X},        // Backspace
};

uint32_t navigation_buttons(int linux_code)
{
    for (const navigation_key_t &k : navigation_keys) {
        if (k.linux_code == linux_code) {
            return k.buttons;
        }
    }
    return 0;
}

uint16_t kit_mixer = MIXER_FULL;
int kit_ticks_per_second = 1000;
std::chrono::steady_clock::time_point kit_start = std::chrono::steady_clock::now();
uint32_t kit_flips;
bool kit_running;
bool kit_display_open;       // the back end shows frames and takes host input
int kit_display_opens;
bool kit_quit;
platform_kind_t kit_kind = PLATFORM_SDL;
const platform_backend_t *kit_backend;

// What the back end shows, to tell an unchanged frame.
constexpr int64_t PRESENT_INTERVAL_US = 1000000 / 60;
struct presented_t {
    bool valid;
    bool pending;                // a changed frame waits for its time
    int pitch, width, height, led_lit;
    std::array<uint16_t, GP2X_PALETTE_WORDS> palette;
    std::array<uint8_t, GP2X_PAGE_BYTES> page;
    int64_t next_due_us;         // host time from which the next present may go
    uint32_t count;
};
presented_t presented;

log_t platform_log = LOG_DEFAULT;
bool platform_log_opened;

void open_log()
{
    if (!platform_log_opened) {
        platform_log = log_open("Platform");
        platform_log_opened = true;
    }
}

void key_push(uint8_t code)
{
    if (key_count >= KEY_QUEUE_SIZE) {   // cannot happen with the press limit; stay in bounds anyway
        return;
    }
    key_queue[(key_head + key_count) % KEY_QUEUE_SIZE] = code;
    key_count++;
}

int shown_width();
int shown_height();

int64_t host_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kit_start)
        .count();
}

platform_frame_t shown_frame()
{
    return platform_frame_t{
        .page = kit_pages[kit_shown].bytes.data(),
        .pitch = gp2x_video_pitch(),
        .width = shown_width(),
        .height = shown_height(),
        .palette = kit_palette_ram.data(),
        .led_lit = platform_led_lit(),
    };
}

bool same_as_presented(const platform_frame_t &f)
{
    const presented_t &p = presented;
    const size_t bytes = static_cast<size_t>(f.pitch) * static_cast<size_t>(f.height);
    return p.valid && p.pitch == f.pitch && p.width == f.width && p.height == f.height && p.led_lit == f.led_lit &&
           std::equal(p.palette.begin(), p.palette.end(), f.palette) && memcmp(p.page.data(), f.page, bytes) == 0;
}

void present(const platform_frame_t &f, int64_t now)
{
    presented_t &p = presented;
    p.valid = true;
    p.pending = false;
    p.pitch = f.pitch;
    p.width = f.width;
    p.height = f.height;
    p.led_lit = f.led_lit;
    std::copy(f.palette, f.palette + GP2X_PALETTE_WORDS, p.palette.begin());
    memcpy(p.page.data(), f.page, static_cast<size_t>(f.pitch) * static_cast<size_t>(f.height));
    // One interval of credit at most: an early frame is allowed after a late one.
    p.next_due_us = std::max(p.next_due_us, now - PRESENT_INTERVAL_US) + PRESENT_INTERVAL_US;
    p.count++;
    // The back end gets the copy, which stays as shown while the pages are drawn into.
    platform_frame_t copy = f;
    copy.page = p.page.data();
    copy.palette = p.palette.data();
    kit_backend->present(&copy);
}

// The shown page to the back end when it changed and its time has come
// (any time with force).
void offer_shown_page(bool force)
{
    if (!kit_display_open) {
        return;
    }
    const platform_frame_t f = shown_frame();
    if (same_as_presented(f)) {
        presented.pending = false;
        return;
    }
    const int64_t now = host_us();
    if (!force && now < presented.next_due_us) {
        presented.pending = true;
        return;
    }
    present(f, now);
}

void buttons_take_in();

void key_buttons_changed()
{
    uint32_t bits = 0;
    for (size_t code = 0; code < KEY_CODES; code++) {
        if (key_state[code] == key_state_t::buttons) {
            bits |= key_buttons[code];
        }
    }
    kit_key_buttons = bits;
    buttons_take_in();
}

void buttons_take_in()
{
    const uint32_t live = (kit_display_open ? kit_backend->buttons() : 0) | kit_injected[0] | kit_key_buttons;
    kit_buttons_pressed |= live & ~kit_buttons_live;
    kit_buttons_released |= kit_buttons_live & ~live;
    kit_buttons_live = live;
}

void kit_pump()
{
    if (presented.pending) {
        offer_shown_page(false);
    }
    if (kit_display_open && kit_backend->pump != nullptr) {
        kit_backend->pump();
    }
}

int shown_width()
{
    return gp2x_video_pitch();
}

int shown_height()
{
    // A line longer than the screen's is the front end's scaled window.
    return shown_width() > GP2X_SCREEN_WIDTH ? GP2X_SCALED_HEIGHT : GP2X_SCREEN_HEIGHT;
}

// The memory back end: nothing to show, no host input.
int memory_init()
{
    return 0;
}

int memory_open_display()
{
    return 0;
}

void memory_shutdown() {}

void memory_present(const platform_frame_t *) {}

uint32_t memory_buttons()
{
    return 0;
}

int memory_usb_pad_count()
{
    return 0;
}

const platform_backend_t platform_memory_backend = {
    .name = "memory",
    .init = memory_init,
    .open_display = memory_open_display,
    .shutdown = memory_shutdown,
    .pump = nullptr,
    .present = memory_present,
    .buttons = memory_buttons,
    .usb_pad_count = memory_usb_pad_count,
};

} // namespace

int gp2x_init(int ticks_per_second, int bits_per_pixel, int sound_rate, int sample_bits, int stereo,
              int display_hz)
{
    open_log();
    if (ticks_per_second < 1 || ticks_per_second > 1000000 || bits_per_pixel != 8 || sound_rate < 1 ||
        sound_rate > 192000 || (sample_bits != 8 && sample_bits != 16) || (stereo != 0 && stereo != 1) ||
        display_hz < 1 || display_hz > 1000) {
        log_error(platform_log, "Cannot start the kit: %d ticks/s, %d bpp, %d Hz, %d bits, stereo %d, %d Hz.",
                  ticks_per_second, bits_per_pixel, sound_rate, sample_bits, stereo, display_hz);
        return -1;
    }
    gp2x_deinit();

    for (kit_page_t &page : kit_pages) {
        page.bytes.fill(0);
    }
    kit_shown = 0;
    kit_regs = power_on_registers();
    kit_palette_ram.fill(0);
    kit_palette_staging.fill(0);
    kit_palette_index = 0;
    kit_injected.fill(0);
    kit_injected_usb_pads = 0;
    kit_buttons_live = kit_buttons_pressed = kit_buttons_released = kit_buttons_read = 0;
    key_head = 0;
    key_count = 0;
    key_state.fill(key_state_t::up);
    key_buttons.fill(0);
    kit_key_buttons = 0;
    kit_navigation_keys = false;
    kit_mixer = MIXER_FULL;
    kit_ticks_per_second = ticks_per_second;
    kit_start = std::chrono::steady_clock::now();
    kit_flips = 0;
    kit_quit = false;
    presented.valid = false;
    presented.pending = false;
    presented.next_due_us = 0;
    presented.count = 0;

    kit_backend = kit_kind == PLATFORM_MEMORY ? &platform_memory_backend : &platform_sdl_backend;
    if (kit_backend->init() < 0) {
        log_error(platform_log, "Cannot start the %s display.", kit_backend->name);
        kit_backend = nullptr;
        return -1;
    }
    kit_running = true;
    return 0;
}

void gp2x_deinit(void)
{
    if (kit_running) {
        kit_backend->shutdown();
        kit_running = false;
    }
    kit_display_open = false;
    kit_backend = nullptr;
}

uint8_t *gp2x_video_back_page(void)
{
    return kit_pages[kit_shown ^ 1].bytes.data();
}

int gp2x_video_pitch(void)
{
    return std::clamp<int>(kit_regs[GP2X_REG_LINE_WIDTH / 2], 1, GP2X_PAGE_MAX_WIDTH);
}

void gp2x_video_flip(void)
{
    kit_shown ^= 1;
    kit_flips++;
    offer_shown_page(false);
    kit_pump();
}

uint16_t *gp2x_video_palette(void)
{
    return kit_palette_staging.data();
}

void gp2x_video_palette_commit(void)
{
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 0);
    for (uint16_t word : kit_palette_staging) {
        gp2x_reg_write16(GP2X_REG_PALETTE_DATA, word);
    }
}

uint16_t gp2x_reg_read16(uint32_t offset)
{
    if ((offset & 1) != 0 || offset >= GP2X_REG_WINDOW_SIZE) {
        return 0;
    }
    return kit_regs[offset / 2];
}

void gp2x_reg_write16(uint32_t offset, uint16_t value)
{
    if ((offset & 1) != 0 || offset >= GP2X_REG_WINDOW_SIZE) {
        return;
    }
    kit_regs[offset / 2] = value;
    if (offset == GP2X_REG_PALETTE_INDEX) {
        kit_palette_index = value % GP2X_PALETTE_WORDS;
    } else if (offset == GP2X_REG_PALETTE_DATA) {
        kit_palette_ram[kit_palette_index] = value;
        kit_palette_index = (kit_palette_index + 1) % GP2X_PALETTE_WORDS;
    }
}

uint32_t gp2x_joystick_read(int pad)
{
    if (pad == 0) {
        kit_pump();
        buttons_take_in();
        const uint32_t last = kit_buttons_read;
        kit_buttons_read = (kit_buttons_live | (kit_buttons_pressed & ~last)) & ~(kit_buttons_released & last);
        kit_buttons_pressed = kit_buttons_released = 0;
        return kit_buttons_read;
    }
    if (pad < 1 || pad > gp2x_usb_pad_count()) {
        return 0;
    }
    return kit_injected[pad];
}

int gp2x_usb_pad_count(void)
{
    int host = kit_display_open ? kit_backend->usb_pad_count() : 0;
    return std::min(GP2X_USB_PADS_MAX, host + kit_injected_usb_pads);
}

int gp2x_key_read(void)
{
    if (key_count == 0) {
        kit_pump();
        if (key_count == 0) {
            return -1;
        }
    }
    uint8_t code = key_queue[key_head];
    key_head = (key_head + 1) % KEY_QUEUE_SIZE;
    key_count--;
    return code;
}

void gp2x_mixer_volume(int left, int right)
{
    left = std::clamp(left, 0, 100);
    right = std::clamp(right, 0, 100);
    kit_mixer = static_cast<uint16_t>((left * 80 / 100) | ((right * 80 / 100) << 8));
}

uint32_t gp2x_timer_read(void)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kit_start);
    return static_cast<uint32_t>(static_cast<uint64_t>(us.count()) * static_cast<uint64_t>(kit_ticks_per_second) /
                                 1000000u);
}

void gp2x_timer_delay(uint32_t ticks)
{
    uint64_t us = static_cast<uint64_t>(ticks) * 1000000u / static_cast<uint64_t>(kit_ticks_per_second);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int platform_select(platform_kind_t kind)
{
    if (kit_running || platform_audio_is_open() || (kind != PLATFORM_SDL && kind != PLATFORM_MEMORY)) {
        return -1;
    }
    kit_kind = kind;
    return 0;
}

platform_kind_t platform_selected(void)
{
    return kit_kind;
}

int platform_is_running(void)
{
    return kit_running ? 1 : 0;
}

int platform_display_open(void)
{
    if (!kit_running) {
        return -1;
    }
    if (kit_display_open) {
        return 0;
    }
    const int result = kit_backend->open_display();
    if (result < 0) {
        return result == PLATFORM_NO_DISPLAY ? PLATFORM_NO_DISPLAY : -1;
    }
    kit_display_open = true;
    kit_display_opens++;
    return 0;
}

int platform_display_is_open(void)
{
    return kit_display_open ? 1 : 0;
}

int platform_display_open_count(void)
{
    return kit_display_opens;
}

int platform_quit_requested(void)
{
    return kit_quit ? 1 : 0;
}

void platform_request_quit(void)
{
    kit_quit = true;
}

void platform_key_event(int linux_code, int pressed)
{
    if (linux_code < 1 || linux_code >= KEY_CODES) {
        return;
    }
    key_state_t &state = key_state[static_cast<size_t>(linux_code)];
    if (pressed) {
        if (state != key_state_t::up) {
            return;
        }
        const uint32_t buttons = kit_navigation_keys ? navigation_buttons(linux_code) : 0;
        if (buttons != 0) {
            state = key_state_t::buttons;
            key_buttons[static_cast<size_t>(linux_code)] = buttons;
            key_buttons_changed();
            return;
        }
        if (key_count >= KEY_PRESS_LIMIT) {
            return;
        }
        state = key_state_t::raw;
        key_push(static_cast<uint8_t>(linux_code));
        return;
    }
    const key_state_t was = state;
    state = key_state_t::up;
    if (was == key_state_t::raw) {
        key_push(static_cast<uint8_t>(linux_code | 0x80));
    } else if (was == key_state_t::buttons) {
        key_buttons_changed();
    }
}

void platform_set_navigation_keys(int on)
{
    if ((on != 0) == kit_navigation_keys) {
        return;
    }
    kit_navigation_keys = on != 0;
    if (!kit_navigation_keys) {
        for (key_state_t &state : key_state) {
            if (state == key_state_t::buttons) {
                state = key_state_t::ignored;
            }
        }
        key_buttons_changed();
    }
}

int platform_navigation_keys(void)
{
    return kit_navigation_keys ? 1 : 0;
}

void platform_key_release_all(void)
{
    for (int code = 1; code < KEY_CODES; code++) {
        platform_key_event(code, 0);
    }
}

void platform_buttons_changed(void)
{
    buttons_take_in();
}

void platform_set_buttons(int pad, uint32_t word)
{
    if (pad >= 0 && pad <= GP2X_USB_PADS_MAX) {
        kit_injected[pad] = word;
    }
    if (pad == 0) {
        buttons_take_in();
    }
}

void platform_set_usb_pad_count(int count)
{
    kit_injected_usb_pads = std::clamp(count, 0, GP2X_USB_PADS_MAX);
}

const uint8_t *platform_shown_page(void)
{
    return kit_pages[kit_shown].bytes.data();
}

int platform_shown_width(void)
{
    return shown_width();
}

int platform_shown_height(void)
{
    return shown_height();
}

uint32_t platform_display_rgb(int index)
{
    if (index < 0 || index > 255) {
        return 0;
    }
    return platform_palette_rgb(kit_palette_ram.data(), index);
}

int platform_led_lit(void)
{
    return (kit_regs[GP2X_REG_GPIO_OUT / 2] & GP2X_GPIO_LED) == 0 ? 1 : 0;
}

uint16_t platform_mixer_pcm(void)
{
    return kit_mixer;
}

uint32_t platform_flip_count(void)
{
    return kit_flips;
}

uint32_t platform_present_count(void)
{
    return presented.count;
}

void platform_present_now(void)
{
    if (presented.pending) {
        offer_shown_page(true);
    }
}

uint32_t platform_palette_rgb(const uint16_t *words, int index)
{
    uint32_t gb = words[2 * index];
    uint32_t r = words[2 * index + 1] & 0xffu;
    return (r << 16) | gb;
}

platform_rect_t platform_fit_rect(int out_w, int out_h)
{
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    int64_t w = out_w;
    int64_t h = out_h;
    // Wider than 4:3: full height; else full width.
    if (w * 3 > h * 4) {
        w = h * 4 / 3;
    } else {
        h = w * 3 / 4;
    }
    platform_rect_t r;
    r.w = static_cast<int>(std::max<int64_t>(w, 1));
    r.h = static_cast<int>(std::max<int64_t>(h, 1));
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}
