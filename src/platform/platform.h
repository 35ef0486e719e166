/*
 * platform.h - what the host adds to the handheld kit (gp2x.h).
 *
 * Chooses the back end (an SDL2 window, or plain memory for tests and
 * headless runs, which touches no SDL at all), reports a window close as a
 * quit request, gives tests a way to inject buttons and keys and to read
 * back what is shown, and offers a small audio output that the sound
 * output device can use in place of an OSS device.
 */
#pragma once

#include <cstdint>

enum platform_kind_t : int {
    PLATFORM_SDL = 0,      // desktop window (SDL_VIDEODRIVER=dummy for no display)
    PLATFORM_MEMORY = 1,   // no SDL: pages, registers and input in memory only
};

// Chooses the back end for the next gp2x_init() and platform_audio_open().
// -1 while the kit is running or audio is open, or for an unknown kind.
int platform_select(platform_kind_t kind);
platform_kind_t platform_selected(void);
// 1 while gp2x_init() has started a back end.
int platform_is_running(void);

// A started kit shows nothing until its display is opened: pages,
// registers and input live in memory and the host's display is not touched
// (no window, no messages of the host's libraries), so a program that ends
// before the emulation starts never opens one. Opening: 0 when the display
// is open (also when it already was), PLATFORM_NO_DISPLAY when the host has
// no display to show it on (only an invisible one, unless the user chose
// that driver), -1 when the kit is not running or the display fails.
// gp2x_deinit() closes it.
constexpr int PLATFORM_NO_DISPLAY = -2;
int platform_display_open(void);
int platform_display_is_open(void);
// How often a display was opened since the program started.
int platform_display_open_count(void);

// 1 once the user closed the window (or a test asked for it): the program
// should shut down normally. gp2x_init() clears it.
int platform_quit_requested(void);
void platform_request_quit(void);

// Host keys mapped to Linux key codes (1..127), fed into the raw key queue
// as the console would: press = code, release = code | 0x80. A press of a
// key already held and a release of a key not held are dropped, so the
// queue never holds a release without its press. When the queue is nearly
// full, new presses are dropped but releases always fit, so no key sticks.
void platform_key_event(int linux_code, int pressed);
// Releases every key still held (focus lost).
void platform_key_release_all(void);

// While on (a menu screen has the buttons), the arrow keys are the
// handheld's directions, Return is B, and Escape and Backspace are X: they
// go into the button word instead of the raw key queue. The keypad keeps
// its buttons either way. Turning it off lets go of those buttons at once;
// a key still held then is a raw key only from its next press.
void platform_set_navigation_keys(int on);
int platform_navigation_keys(void);

// Test and host injection: extra button bits ORed into a pad's word, and
// the number of USB pads reported (0..2, on top of what the host found).
void platform_set_buttons(int pad, uint32_t word);
void platform_set_usb_pad_count(int count);

// What the display shows now: the page last flipped to, its width (the
// pitch) and height (240, or 272 for a pitch above 320), the colour of a
// palette index as 0xRRGGBB, the LED, the mixer word and flips so far.
const uint8_t *platform_shown_page(void);
int platform_shown_width(void);
int platform_shown_height(void);
uint32_t platform_display_rgb(int index);
int platform_led_lit(void);
uint16_t platform_mixer_pcm(void);
uint32_t platform_flip_count(void);
// Frames handed to the back end so far: a flip whose page, palette and LED
// equal what is shown hands nothing, and changed frames go at most 60
// times a second (a frame held back follows when its time comes).
uint32_t platform_present_count(void);

// Audio output of 16-bit signed samples, interleaved by channel.
// Open: rate in Hz, 1 or 2 channels, the buffer size in frames that writes
// block against; gives the rate granted or -1. Reopening closes first.
int platform_audio_open(int rate, int channels, int buffer_frames);
// Writes frames, waiting while the buffer is full (as a blocking OSS write
// does), with the mixer volume applied. 0 on success, -1 when closed, on
// bad arguments, or when the device stopped taking samples. The memory
// back end has nobody to wait for: a write that does not fit all at once
// fails and leaves the buffer as it was.
int platform_audio_write(const int16_t *samples, int frames);
// Frames that can be written without waiting; -1 when closed.
int platform_audio_free_frames(void);
void platform_audio_close(void);
// Memory back end only: takes up to max_frames written frames out of the
// buffer, as playing them would; gives the frames taken (-1 when closed).
int platform_audio_take(int16_t *dest, int max_frames);
