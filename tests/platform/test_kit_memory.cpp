// The handheld kit on the memory back end: palette ports, pages, registers,
// which flips are presented, buttons, the raw key queue, mixer, timer and
// audio buffer.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/gp2x.h"
#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace {

class KitMemory : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(platform_select(PLATFORM_MEMORY), 0);
        ASSERT_EQ(gp2x_init(1000, 8, 11025, 16, 1, 60), 0);
    }
    void TearDown() override
    {
        platform_audio_close();
        gp2x_deinit();
        platform_select(PLATFORM_SDL);
    }
};

struct rgb_t {
    uint8_t r, g, b;
};

// Loads a palette the way the front end does: two words per entry into its
// own 512-word copy, then index 0 and every word through the data port.
void load_palette(std::array<uint16_t, GP2X_PALETTE_WORDS> &words, const rgb_t *entries, int count)
{
    for (int i = 0; i < count; i++) {
        words[2 * i] = static_cast<uint16_t>(entries[i].g << 8 | entries[i].b);
        words[2 * i + 1] = entries[i].r;
    }
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 0);
    for (uint16_t w : words) {
        gp2x_reg_write16(GP2X_REG_PALETTE_DATA, w);
    }
}

uint32_t rgb(const rgb_t &c)
{
    return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

TEST_F(KitMemory, PaletteWordsThroughIndexAndDataPorts)
{
    const rgb_t sixteen[16] = {
        {0x00, 0x00, 0x00}, {0xff, 0xff, 0xff}, {0x68, 0x37, 0x2b}, {0x70, 0xa4, 0xb2},
        {0x6f, 0x3d, 0x86}, {0x58, 0x8d, 0x43}, {0x35, 0x28, 0x79}, {0xb8, 0xc7, 0x6f},
        {0x6f, 0x4f, 0x25}, {0x43, 0x39, 0x00}, {0x9a, 0x67, 0x59}, {0x44, 0x44, 0x44},
        {0x6c, 0x6c, 0x6c}, {0x9a, 0xd2, 0x84}, {0x6c, 0x5e, 0xb5}, {0x95, 0x95, 0x95},
    };
    std::array<uint16_t, GP2X_PALETTE_WORDS> words{};
    for (int i = 0; i < 256; i++) {   // something in every entry first
        words[2 * i] = static_cast<uint16_t>(0x1000 + i);
        words[2 * i + 1] = static_cast<uint16_t>(0x20 + (i & 0x3f));
    }
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 0);
    for (uint16_t w : words) {
        gp2x_reg_write16(GP2X_REG_PALETTE_DATA, w);
    }
    EXPECT_EQ(platform_display_rgb(200), (0x20u + (200 & 0x3f)) << 16 | (0x1000u + 200));

    load_palette(words, sixteen, 16);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(platform_display_rgb(i), rgb(sixteen[i])) << "entry " << i;
    }
    // Entries past the palette keep their words.
    EXPECT_EQ(platform_display_rgb(16), (0x20u + 16) << 16 | (0x1000u + 16));
    EXPECT_EQ(platform_display_rgb(255), (0x20u + (255 & 0x3f)) << 16 | (0x1000u + 255));

    // Only the low byte of the red word is red.
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 2 * 7);
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0xabcd);
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0xff12);
    EXPECT_EQ(platform_display_rgb(7), 0x12abcdu);
    EXPECT_EQ(platform_display_rgb(6), rgb(sixteen[6]));
    EXPECT_EQ(platform_display_rgb(8), rgb(sixteen[8]));

    // The data port's index wraps from the last word to the first.
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 511);
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0x0077);
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0x5566);
    EXPECT_EQ(platform_display_rgb(255) >> 16, 0x77u);
    EXPECT_EQ(platform_display_rgb(0) & 0xffff, 0x5566u);

    EXPECT_EQ(platform_display_rgb(-1), 0u);
    EXPECT_EQ(platform_display_rgb(256), 0u);
}

TEST_F(KitMemory, PaletteCommitFromTheKitsCopy)
{
    uint16_t *staging = gp2x_video_palette();
    for (int i = 0; i < GP2X_PALETTE_WORDS; i++) {
        staging[i] = static_cast<uint16_t>(i * 37);
    }
    // A stray index must not shift the commit.
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 100);
    gp2x_video_palette_commit();
    for (int i = 0; i < 256; i++) {
        uint32_t expect = (static_cast<uint32_t>((2 * i + 1) * 37) & 0xff) << 16 | ((2 * i * 37) & 0xffff);
        ASSERT_EQ(platform_display_rgb(i), expect) << "entry " << i;
    }
    // After 512 words the index is back at the first word.
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0x4242);
    EXPECT_EQ(platform_display_rgb(0) & 0xffff, 0x4242u);
}

TEST_F(KitMemory, FlipShowsTheBackPageAndSwapsPages)
{
    uint8_t *first = gp2x_video_back_page();
    ASSERT_NE(first, platform_shown_page());
    std::memset(first, 0x11, GP2X_PAGE_BYTES);
    gp2x_video_flip();
    EXPECT_EQ(platform_shown_page(), first);
    EXPECT_EQ(platform_flip_count(), 1u);

    uint8_t *second = gp2x_video_back_page();
    ASSERT_NE(second, first);
    // The front end copies whole 32-bit words into either page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);
    std::memset(second, 0x22, GP2X_PAGE_BYTES);
    EXPECT_EQ(platform_shown_page()[GP2X_PAGE_BYTES - 1], 0x11) << "drawing the back page changed the shown one";
    gp2x_video_flip();
    EXPECT_EQ(platform_shown_page(), second);
    EXPECT_EQ(gp2x_video_back_page(), first);
    EXPECT_EQ(first[0], 0x11);
    gp2x_video_flip();
    EXPECT_EQ(platform_shown_page(), first);
    EXPECT_EQ(platform_flip_count(), 3u);
}

// A flip whose page, palette and LED equal what was presented last is not
// presented again; a change of any of them is.
TEST_F(KitMemory, OnlyChangedFramesArePresented)
{
    ASSERT_EQ(platform_display_open(), 0);
    auto flip_filled = [](uint8_t value) {
        memset(gp2x_video_back_page(), value, GP2X_PAGE_BYTES);
        gp2x_video_flip();
    };
    flip_filled(0);
    const uint32_t first = platform_present_count();
    EXPECT_EQ(first, 1u) << "the first frame";
    // Wait out the rate limit before each change, so only sameness decides.
    auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    later();
    flip_filled(0);
    flip_filled(0);
    EXPECT_EQ(platform_present_count(), first) << "unchanged page";
    later();
    memset(gp2x_video_back_page(), 0, GP2X_PAGE_BYTES);
    gp2x_video_back_page()[GP2X_PAGE_BYTES / 2] = 1;
    gp2x_video_flip();
    EXPECT_EQ(platform_present_count(), first + 1) << "one pixel changed";
    later();
    memcpy(gp2x_video_back_page(), platform_shown_page(), GP2X_PAGE_BYTES);
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, 8);
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, 0x1234);
    gp2x_video_flip();
    EXPECT_EQ(platform_present_count(), first + 2) << "palette changed";
    later();
    memcpy(gp2x_video_back_page(), platform_shown_page(), GP2X_PAGE_BYTES);
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, 0);
    gp2x_video_flip();
    EXPECT_EQ(platform_present_count(), first + 3) << "LED lit";
}

// Changed frames flipped faster than a display shows them are presented
// at most 60 times a second (after one early frame); the last one held
// back follows once its time has come, at the next input poll.
TEST_F(KitMemory, FastFlipsArePresentedAtTheDisplayRate)
{
    ASSERT_EQ(platform_display_open(), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; i++) {
        memset(gp2x_video_back_page(), i & 0xFF, GP2X_PAGE_BYTES);
        gp2x_video_flip();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint32_t presented = platform_present_count();
    EXPECT_GE(presented, 1u);
    EXPECT_LE(presented, 2u + static_cast<uint32_t>(elapsed * 60.0)) << elapsed << " s";
    EXPECT_EQ(platform_flip_count(), 200u);


    // After a pause: one frame at once, one early one, then the third waits
    // for its time and follows at an input poll once, not again.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    gp2x_key_read();
    const uint32_t before = platform_present_count();
    EXPECT_LE(before, presented + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (int i = 1; i <= 3; i++) {
        memset(gp2x_video_back_page(), 0x40 + i, GP2X_PAGE_BYTES);
        gp2x_video_flip();
    }
    EXPECT_EQ(platform_present_count(), before + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    gp2x_key_read();
    EXPECT_EQ(platform_present_count(), before + 3) << "the frame held back follows";
    gp2x_key_read();
    EXPECT_EQ(platform_present_count(), before + 3) << "and only once";
}

TEST_F(KitMemory, PitchAndShownSizeFollowTheLineWidthRegister)
{
    struct {
        uint16_t line_width;
        int pitch, height;
    } cases[] = {
        {320, 320, 240},   // 1:1
        {384, 384, 272},   // scaled window
        {100, 100, 240},
        {0, 1, 240},       // nonsense values stay inside the page
        {1000, 384, 272},
        {0xffff, 384, 272},
    };
    EXPECT_EQ(gp2x_video_pitch(), 320);
    for (const auto &c : cases) {
        gp2x_reg_write16(GP2X_REG_LINE_WIDTH, c.line_width);
        EXPECT_EQ(gp2x_video_pitch(), c.pitch) << c.line_width;
        EXPECT_EQ(platform_shown_width(), c.pitch) << c.line_width;
        EXPECT_EQ(platform_shown_height(), c.height) << c.line_width;
        EXPECT_LE(platform_shown_width() * platform_shown_height(), GP2X_PAGE_BYTES);
    }
}

TEST_F(KitMemory, RegistersStartAsTheLcdAndKeepWhatIsStored)
{
    struct {
        uint32_t offset;
        uint16_t power_on;
    } start[] = {
        {GP2X_REG_DISPLAY_CONTROL, 0},   // LCD, no TV output
        {GP2X_REG_LINE, 239},
        {GP2X_REG_LINE_WIDTH, 320},
        {GP2X_REG_HSCALE, 1024},
        {GP2X_REG_VSCALE, 320},
        {GP2X_REG_GPIO_OUT, GP2X_GPIO_LED},   // LED dark
    };
    for (const auto &c : start) {
        EXPECT_EQ(gp2x_reg_read16(c.offset), c.power_on) << std::hex << c.offset;
    }
    EXPECT_EQ(platform_led_lit(), 0);

    struct {
        uint32_t offset;
        uint16_t value;
    } stores[] = {
        {GP2X_REG_CPU_PLL, 0x4904},   // 200 MHz
        {GP2X_REG_LINE_WIDTH, 384},
        {GP2X_REG_HSCALE, 1228},
        {GP2X_REG_VSCALE, 430},
        {GP2X_REG_DISPLAY_CONTROL, GP2X_DISPLAY_TV},
    };
    for (const auto &c : stores) {
        gp2x_reg_write16(c.offset, c.value);
    }
    for (const auto &c : stores) {
        EXPECT_EQ(gp2x_reg_read16(c.offset), c.value) << std::hex << c.offset;
    }

    // Odd or outside offsets neither read nor store.
    gp2x_reg_write16(GP2X_REG_HSCALE + 1, 0x1111);
    gp2x_reg_write16(GP2X_REG_WINDOW_SIZE, 0x2222);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_HSCALE), 1228);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_HSCALE + 1), 0);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_WINDOW_SIZE), 0);
    EXPECT_EQ(gp2x_reg_read16(0xffffffffu), 0);

    // The LED is lit while its output bit is clear.
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, 0xffef);
    EXPECT_EQ(platform_led_lit(), 1);
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, 0x0010);
    EXPECT_EQ(platform_led_lit(), 0);

    // A restart brings the power-on values back.
    ASSERT_EQ(gp2x_init(1000, 8, 11025, 16, 1, 60), 0);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_CPU_PLL), 0);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_LINE_WIDTH), 320);
}

TEST_F(KitMemory, ButtonWordsPerPad)
{
    const uint32_t word = GP2X_UP | GP2X_B | GP2X_VOL_UP | GP2X_PUSH;
    platform_set_buttons(0, word);
    platform_set_buttons(1, GP2X_LEFT);
    platform_set_buttons(2, GP2X_A);
    EXPECT_EQ(gp2x_joystick_read(0), word);
    // USB pads read as nothing until the host reports them.
    EXPECT_EQ(gp2x_usb_pad_count(), 0);
    EXPECT_EQ(gp2x_joystick_read(1), 0u);
    platform_set_usb_pad_count(1);
    EXPECT_EQ(gp2x_joystick_read(1), GP2X_LEFT);
    EXPECT_EQ(gp2x_joystick_read(2), 0u);
    platform_set_usb_pad_count(7);
    EXPECT_EQ(gp2x_usb_pad_count(), 2);
    EXPECT_EQ(gp2x_joystick_read(2), GP2X_A);
    EXPECT_EQ(gp2x_joystick_read(-1), 0u);
    EXPECT_EQ(gp2x_joystick_read(3), 0u);
    platform_set_buttons(3, GP2X_Y);   // ignored
    platform_set_buttons(0, 0);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
}

// A poll reads the word once a frame; changes in between still give it
// both edges: a tap reads as held once, a release and new press of a held
// button as let go once.
TEST_F(KitMemory, ButtonChangesBetweenReadsGiveBothEdges)
{
    struct {
        const char *what;
        uint32_t before;                 // what the last read gave
        std::vector<uint32_t> between;   // the words the host went through
        uint32_t first, second;          // the next two reads
    } cases[] = {
        {"tap", 0, {GP2X_R, 0}, GP2X_R, 0},
        {"let go and pressed again", GP2X_R, {0, GP2X_R}, 0, GP2X_R},
        {"a tap beside a held button", GP2X_A, {GP2X_A | GP2X_L, GP2X_A}, GP2X_A | GP2X_L, GP2X_A},
        {"tap, then pressed and held", 0, {GP2X_R, 0, GP2X_R}, GP2X_R, GP2X_R},
        {"held, let go, pressed and let go", GP2X_R, {0, GP2X_R, 0}, 0, 0},
        {"no change", GP2X_B, {}, GP2X_B, GP2X_B},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform_set_buttons(0, c.before);
        ASSERT_EQ(gp2x_joystick_read(0), c.before);
        for (uint32_t w : c.between) {
            platform_set_buttons(0, w);
        }
        EXPECT_EQ(gp2x_joystick_read(0), c.first);
        EXPECT_EQ(gp2x_joystick_read(0), c.second);
        platform_set_buttons(0, 0);
        gp2x_joystick_read(0);
        gp2x_joystick_read(0);
    }
}

TEST_F(KitMemory, RawKeyQueueKeepsOrderAndMarksReleases)
{
    struct {
        int code, pressed;
    } events[] = {
        {30, 1}, {42, 1}, {30, 0}, {42, 0},   // a, shift
        {30, 1}, {30, 1},                     // a held: one press
        {44, 0},                              // release of a key not held
        {0, 1}, {128, 1}, {-5, 1}, {127, 1},  // no code 0 and nothing above 127
        {30, 0}, {127, 0},
    };
    for (const auto &e : events) {
        platform_key_event(e.code, e.pressed);
    }
    const int expect[] = {30, 42, 0x9e, 0xaa, 30, 127, 0x9e, 0xff};
    for (int code : expect) {
        EXPECT_EQ(gp2x_key_read(), code);
    }
    EXPECT_EQ(gp2x_key_read(), -1);
    EXPECT_EQ(gp2x_key_read(), -1);
}

TEST_F(KitMemory, FullKeyQueueDropsPressesButNeverReleases)
{
    for (int code = 1; code <= 100; code++) {
        platform_key_event(code, 1);
    }
    for (int i = 0; i < 40; i++) {   // fills the rest of the room for presses
        platform_key_event(101, 1);
        platform_key_event(101, 0);
    }
    platform_key_event(102, 1);   // no room: dropped
    for (int code = 1; code <= 100; code++) {
        platform_key_event(code, 0);
    }
    platform_key_event(102, 0);   // was never pressed

    std::array<bool, 128> down{};
    int presses = 0;
    int releases = 0;
    for (int k; (k = gp2x_key_read()) >= 0;) {
        int code = k & 0x7f;
        ASSERT_NE(code, 102);
        if ((k & 0x80) != 0) {
            ASSERT_TRUE(down[code]) << "release without press: " << code;
            down[code] = false;
            releases++;
        } else {
            ASSERT_FALSE(down[code]);
            down[code] = true;
            presses++;
        }
    }
    EXPECT_EQ(presses, releases);
    EXPECT_GE(presses, 100);
    for (int code = 0; code < 128; code++) {
        EXPECT_FALSE(down[code]) << "stuck key " << code;
    }
}

TEST_F(KitMemory, ReleaseAllLetsGoOfHeldKeysOnly)
{
    platform_key_event(57, 1);
    platform_key_event(29, 1);
    platform_key_event(29, 0);
    platform_key_release_all();
    const int expect[] = {57, 29, 0x9d, 0x80 | 57};
    for (int code : expect) {
        EXPECT_EQ(gp2x_key_read(), code);
    }
    EXPECT_EQ(gp2x_key_read(), -1);
}

// While a menu screen has the buttons, the arrow keys, Return, Escape and
// Backspace are the pad, B and X, not raw keys; every other key stays raw.
TEST_F(KitMemory, NavigationKeysBecomeButtonsWhileOn)
{
    struct {
        int code;
        uint32_t buttons;
    } keys[] = {
        {103, GP2X_UP}, {108, GP2X_DOWN}, {105, GP2X_LEFT}, {106, GP2X_RIGHT},
        {28, GP2X_B},   {1, GP2X_X},      {14, GP2X_X},
    };
    platform_set_navigation_keys(1);
    EXPECT_EQ(platform_navigation_keys(), 1);
    for (const auto &k : keys) {
        SCOPED_TRACE(k.code);
        platform_key_event(k.code, 1);
        EXPECT_EQ(gp2x_joystick_read(0), k.buttons);
        platform_key_event(k.code, 0);
        EXPECT_EQ(gp2x_joystick_read(0), 0u);
        // A tap between two reads is held for one read.
        platform_key_event(k.code, 1);
        platform_key_event(k.code, 0);
        EXPECT_EQ(gp2x_joystick_read(0), k.buttons);
        EXPECT_EQ(gp2x_joystick_read(0), 0u);
    }
    EXPECT_EQ(gp2x_key_read(), -1);

    // Two keys on one button: it stays down until both are up. Injected
    // buttons (the keypad) and other keys are unchanged.
    platform_set_buttons(0, GP2X_A);
    platform_key_event(1, 1);
    platform_key_event(14, 1);
    platform_key_event(1, 0);
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_A | GP2X_X);
    platform_key_event(14, 0);
    platform_set_buttons(0, 0);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
    platform_key_event(30, 1);
    platform_key_event(30, 0);
    EXPECT_EQ(gp2x_key_read(), 30);
    EXPECT_EQ(gp2x_key_read(), 0x9e);

    // Turned off with a key held: its button goes up at once, and the key
    // is raw only from its next press.
    platform_key_event(28, 1);
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_B);
    platform_set_navigation_keys(0);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
    platform_key_event(28, 0);
    EXPECT_EQ(gp2x_key_read(), -1);
    platform_key_event(28, 1);
    EXPECT_EQ(gp2x_key_read(), 28);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
    // Turned on with a raw key held: its release still reaches the queue.
    platform_set_navigation_keys(1);
    platform_key_event(28, 0);
    EXPECT_EQ(gp2x_key_read(), 0x9c);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
}

TEST_F(KitMemory, MixerGetsEightyPercentOfTheVolume)
{
    struct {
        int left, right;
        uint16_t pcm;
    } cases[] = {
        {100, 100, 0x5050}, {0, 0, 0x0000}, {5, 5, 0x0404}, {50, 100, 0x5028},
        {95, 0, 0x004c},    {150, -3, 0x0050},   // clamped to 0..100
    };
    EXPECT_EQ(platform_mixer_pcm(), 0x5050);
    for (const auto &c : cases) {
        gp2x_mixer_volume(c.left, c.right);
        EXPECT_EQ(platform_mixer_pcm(), c.pcm) << c.left << "," << c.right;
    }
}

TEST_F(KitMemory, TimerCountsTicksAtTheRateGiven)
{
    for (int rate : {1000, 100}) {
        ASSERT_EQ(gp2x_init(rate, 8, 11025, 16, 1, 60), 0);
        uint32_t t0 = gp2x_timer_read();
        gp2x_timer_delay(static_cast<uint32_t>(rate / 50));   // 20 ms
        uint32_t dt = gp2x_timer_read() - t0;
        EXPECT_GE(dt, static_cast<uint32_t>(rate / 50)) << rate;
        EXPECT_LT(dt, static_cast<uint32_t>(rate)) << rate;   // well under a second
    }
}

TEST_F(KitMemory, BadStartLeavesTheRunningKitAlone)
{
    struct {
        int tps, bpp, rate, bits, stereo, hz;
    } bad[] = {
        {0, 8, 11025, 16, 1, 60},     {1000, 16, 11025, 16, 1, 60}, {1000, 8, 0, 16, 1, 60},
        {1000, 8, 11025, 12, 1, 60},  {1000, 8, 11025, 16, 2, 60},  {1000, 8, 11025, 16, 1, 0},
        {-1, 8, 11025, 16, 1, 60},    {1000, 8, 400000, 16, 1, 60},
    };
    gp2x_reg_write16(GP2X_REG_CPU_PLL, 0x4904);
    std::memset(gp2x_video_back_page(), 9, 16);
    for (const auto &b : bad) {
        EXPECT_EQ(gp2x_init(b.tps, b.bpp, b.rate, b.bits, b.stereo, b.hz), -1);
        EXPECT_EQ(platform_is_running(), 1);
    }
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_CPU_PLL), 0x4904);
    EXPECT_EQ(gp2x_video_back_page()[15], 9);
}

TEST_F(KitMemory, QuitRequestAndBackEndChoice)
{
    EXPECT_EQ(platform_quit_requested(), 0);
    platform_request_quit();
    EXPECT_EQ(platform_quit_requested(), 1);
    EXPECT_EQ(platform_select(PLATFORM_SDL), -1) << "switched back end while running";
    EXPECT_EQ(platform_selected(), PLATFORM_MEMORY);
    ASSERT_EQ(gp2x_init(1000, 8, 11025, 16, 1, 60), 0);
    EXPECT_EQ(platform_quit_requested(), 0);
    gp2x_deinit();
    EXPECT_EQ(platform_is_running(), 0);
    EXPECT_EQ(platform_select(static_cast<platform_kind_t>(7)), -1);
    EXPECT_EQ(platform_select(PLATFORM_MEMORY), 0);
}

TEST_F(KitMemory, DisplayOpensOnRequestAndClosesWithTheKit)
{
    const int opens = platform_display_open_count();
    EXPECT_EQ(platform_display_is_open(), 0) << "a started kit shows nothing yet";
    EXPECT_EQ(platform_display_open(), 0);
    EXPECT_EQ(platform_display_open(), 0);
    EXPECT_EQ(platform_display_is_open(), 1);
    EXPECT_EQ(platform_display_open_count(), opens + 1);
    gp2x_deinit();
    EXPECT_EQ(platform_display_is_open(), 0);
    EXPECT_EQ(platform_display_open(), -1) << "opened without a running kit";
    EXPECT_EQ(platform_display_open_count(), opens + 1);
}

TEST_F(KitMemory, AudioBufferTakesWholeWritesWithTheVolume)
{
    EXPECT_EQ(platform_audio_free_frames(), -1);
    const int16_t dummy[2] = {1, 1};
    EXPECT_EQ(platform_audio_write(dummy, 1), -1);
    EXPECT_EQ(platform_audio_open(0, 1, 100), -1);
    EXPECT_EQ(platform_audio_open(11025, 3, 100), -1);
    EXPECT_EQ(platform_audio_open(11025, 2, 0), -1);

    ASSERT_EQ(platform_audio_open(11025, 2, 100), 11025);
    EXPECT_EQ(platform_select(PLATFORM_SDL), -1) << "switched back end with audio open";
    EXPECT_EQ(platform_audio_free_frames(), 100);
    std::vector<int16_t> in(2 * 60);
    for (size_t i = 0; i < in.size(); i++) {
        in[i] = static_cast<int16_t>(i % 2 == 0 ? 10000 : -20000);
    }
    gp2x_mixer_volume(50, 100);   // mixer 40 left, 80 right
    ASSERT_EQ(platform_audio_write(in.data(), 60), 0);
    EXPECT_EQ(platform_audio_free_frames(), 40);
    EXPECT_EQ(platform_audio_write(in.data(), 41), -1) << "a write that cannot fit";
    EXPECT_EQ(platform_audio_free_frames(), 40) << "a failed write left samples behind";
    EXPECT_EQ(platform_audio_write(nullptr, 1), -1);
    EXPECT_EQ(platform_audio_write(in.data(), -1), -1);

    std::vector<int16_t> out(2 * 100);
    EXPECT_EQ(platform_audio_take(out.data(), 100), 60);
    EXPECT_EQ(out[0], 4000);
    EXPECT_EQ(out[1], -16000);
    EXPECT_EQ(out[119], -16000);
    EXPECT_EQ(platform_audio_free_frames(), 100);

    platform_audio_close();
    EXPECT_EQ(platform_audio_free_frames(), -1);
    EXPECT_EQ(platform_audio_take(out.data(), 1), -1);
}

TEST(KitHelpers, FitRectKeepsTheScreenShape)
{
    struct {
        int w, h;
        platform_rect_t r;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},  {800, 480, {80, 0, 640, 480}}, {640, 600, {0, 60, 640, 480}},
        {321, 240, {0, 0, 320, 240}},  {1, 1, {0, 0, 1, 1}},           {0, -5, {0, 0, 1, 1}},
    };
    for (const auto &c : cases) {
        platform_rect_t r = platform_fit_rect(c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

} // namespace
