/*
 * gp2x.h - the handheld kit: display pages, register window, buttons,
 * raw keys, mixer volume and timer.
 *
 * This is the small hardware library the front end stands on. It offers
 * two 8-bit display pages, the 16-bit register window of the display
 * controller (scaler, palette index/data ports, CPU clock PLL, general-
 * purpose output with the LED), the button word of the handheld and of up
 * to two USB pads, a queue of raw console key codes, the mixer's PCM volume
 * and a millisecond timer. Behind it sits a platform back end (an SDL2
 * window on a desktop, or plain memory for tests), chosen with
 * platform_select() in platform.h before gp2x_init().
 *
 * Every call is safe before gp2x_init(): the pages and registers are static
 * memory; only the back end (window, events) is missing.
 */
#pragma once

#include <cstdint>

// Button word bits, as read by gp2x_joystick_read().
constexpr uint32_t GP2X_UP = 0x1;
constexpr uint32_t GP2X_LEFT = 0x4;
constexpr uint32_t GP2X_DOWN = 0x10;
constexpr uint32_t GP2X_RIGHT = 0x40;
constexpr uint32_t GP2X_START = 0x100;
constexpr uint32_t GP2X_SELECT = 0x200;
constexpr uint32_t GP2X_L = 0x400;
constexpr uint32_t GP2X_R = 0x800;
constexpr uint32_t GP2X_A = 0x1000;
constexpr uint32_t GP2X_B = 0x2000;
constexpr uint32_t GP2X_X = 0x4000;
constexpr uint32_t GP2X_Y = 0x8000;
constexpr uint32_t GP2X_VOL_DOWN = 0x400000;
constexpr uint32_t GP2X_VOL_UP = 0x800000;
constexpr uint32_t GP2X_PUSH = 0x8000000;   // stick pushed in

// Register window: byte offsets of the 16-bit registers.
constexpr uint32_t GP2X_REG_CPU_PLL = 0x0910;
constexpr uint32_t GP2X_REG_GPIO_OUT = 0x106E;       // bit GP2X_GPIO_LED clear = LED lit
constexpr uint32_t GP2X_REG_DISPLAY_CONTROL = 0x2800; // bit GP2X_DISPLAY_TV set = TV output
constexpr uint32_t GP2X_REG_LINE = 0x2818;
constexpr uint32_t GP2X_REG_HSCALE = 0x2906;
constexpr uint32_t GP2X_REG_VSCALE = 0x2908;
constexpr uint32_t GP2X_REG_LINE_WIDTH = 0x290C;     // display pitch in pixels
constexpr uint32_t GP2X_REG_PALETTE_INDEX = 0x2958;  // word index for the data port
constexpr uint32_t GP2X_REG_PALETTE_DATA = 0x295A;   // store + advance the index
constexpr uint32_t GP2X_REG_WINDOW_SIZE = 0x10000;

constexpr uint16_t GP2X_GPIO_LED = 0x10;
constexpr uint16_t GP2X_DISPLAY_TV = 0x100;

// The handheld's screen, and the larger window the scaler squeezes onto it.
constexpr int GP2X_SCREEN_WIDTH = 320;
constexpr int GP2X_SCREEN_HEIGHT = 240;
constexpr int GP2X_SCALED_WIDTH = 384;
constexpr int GP2X_SCALED_HEIGHT = 272;

// Display pages: large enough for the scaled window.
constexpr int GP2X_PAGE_MAX_WIDTH = GP2X_SCALED_WIDTH;
constexpr int GP2X_PAGE_MAX_HEIGHT = GP2X_SCALED_HEIGHT;
constexpr int GP2X_PAGE_BYTES = GP2X_PAGE_MAX_WIDTH * GP2X_PAGE_MAX_HEIGHT;

// Display palette: 256 entries of two words (green << 8 | blue, then red).
constexpr int GP2X_PALETTE_WORDS = 512;

// Number of USB pads beside the handheld (pads 1 and 2).
constexpr int GP2X_USB_PADS_MAX = 2;

// Starts the kit: timer ticks per second, bits per pixel (8 only), sound
// rate, sample bits (8 or 16), stereo flag and display frequency. Resets
// pages, registers, buttons, keys and volume and starts the back end.
// 0 on success, -1 on bad arguments or when the back end cannot start.
// A second call restarts the kit.
int gp2x_init(int ticks_per_second, int bits_per_pixel, int sound_rate, int sample_bits, int stereo,
              int display_hz);
// Stops the back end; pages and registers keep their contents.
void gp2x_deinit(void);

// The page drawn into (16-byte aligned, GP2X_PAGE_BYTES long); its pitch is
// gp2x_video_pitch() bytes per line.
uint8_t *gp2x_video_back_page(void);
// Pitch of the display in pixels (= bytes): the line-width register, kept
// within 1..384.
int gp2x_video_pitch(void);
// Shows the back page and makes the other page the back page.
void gp2x_video_flip(void);

// The kit's staging copy of the display palette (512 words) and its commit:
// index register := 0, then all 512 words through the data register.
uint16_t *gp2x_video_palette(void);
void gp2x_video_palette_commit(void);

// The 16-bit register window. Offsets are bytes and must be even and inside
// the window; others read 0 and ignore stores.
uint16_t gp2x_reg_read16(uint32_t offset);
void gp2x_reg_write16(uint32_t offset, uint16_t value);

// Button word of pad 0 (the handheld) or of USB pad 1 or 2; 0 for a pad
// that is not there. Reading pad 0 also takes in pending host input; a
// button of it pressed and let go since the last read reads as held this
// once (one let go and pressed again, as let go), so no tap is missed.
uint32_t gp2x_joystick_read(int pad);
// Number of USB pads found (0 to 2).
int gp2x_usb_pad_count(void);

// Next raw key code of the console: a Linux key code 1..127, bit 7 set on
// release; -1 when none is waiting. Never blocks.
int gp2x_key_read(void);

// Mixer PCM volume, 0..100 per channel (clamped). The mixer control gets
// (volume x 80 / 100) per channel, left in the low byte, right in the next.
void gp2x_mixer_volume(int left, int right);

// Ticks since gp2x_init at the rate given there (1000 before init), and a
// sleep of that many ticks.
uint32_t gp2x_timer_read(void);
void gp2x_timer_delay(uint32_t ticks);
