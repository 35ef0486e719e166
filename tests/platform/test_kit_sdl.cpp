// The handheld kit on the SDL back end, headless (dummy video and audio
// drivers): window start and stop, what a flipped page looks like in the
// window, host keys, reserved keys, a game controller and the audio queue;
// and the start without a window until the display is opened, which needs
// a visible display unless the user chose the driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gp2x.h"
#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace {

class KitSdl : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(platform_select(PLATFORM_SDL), 0);
        ASSERT_EQ(gp2x_init(1000, 8, 11025, 16, 1, 60), 0);
        ASSERT_EQ(platform_display_open(), 0);
    }
    void TearDown() override
    {
        platform_audio_close();
        gp2x_deinit();
    }
};

void set_colour(int index, uint8_t r, uint8_t g, uint8_t b)
{
    gp2x_reg_write16(GP2X_REG_PALETTE_INDEX, static_cast<uint16_t>(2 * index));
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, static_cast<uint16_t>(g << 8 | b));
    gp2x_reg_write16(GP2X_REG_PALETTE_DATA, r);
}

void push_key(SDL_Scancode sc, bool down, bool repeat = false)
{
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

uint32_t output_pixel(int x, int y)
{
    uint32_t rgb = 0xdeadbeef;
    EXPECT_EQ(platform_sdl_read_output(x, y, &rgb), 0) << x << "," << y;
    return rgb;
}

// Sets an environment variable (or removes it, for nullptr) for one scope.
class scoped_env {
public:
    scoped_env(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~scoped_env()
    {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

TEST(KitSdlDisplay, OpensOnlyOnRequestAndOnlyWhereItCanBeSeen)
{
    if (access("/dev/dri", F_OK) == 0) {
        GTEST_SKIP() << "this host may have a console display";
    }
    ASSERT_EQ(platform_select(PLATFORM_SDL), 0);
    const int opens = platform_display_open_count();
    scoped_env x11("DISPLAY", nullptr);
    scoped_env wayland("WAYLAND_DISPLAY", nullptr);
    {
        // No display anywhere and no driver chosen: SDL would fall back to
        // an invisible one. Nothing of its search reaches standard error.
        scoped_env driver("SDL_VIDEODRIVER", nullptr);
        EXPECT_EQ(platform_display_open(), -1) << "opened without a started kit";
        ASSERT_EQ(gp2x_init(1000, 8, 11025, 16, 1, 60), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "started SDL video before the display was opened";
        gp2x_video_flip();
        EXPECT_EQ(gp2x_joystick_read(0), 0u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform_display_open(), PLATFORM_NO_DISPLAY);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(platform_display_is_open(), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
    {
        // An invisible driver the user chose is taken.
        scoped_env chosen("SDL_VIDEODRIVER", "dummy");
        EXPECT_EQ(platform_display_open(), 0);
        EXPECT_EQ(platform_display_is_open(), 1);
        EXPECT_EQ(platform_display_open(), 0) << "a second open is no error";
        int w = 0;
        int h = 0;
        EXPECT_EQ(platform_sdl_output_size(&w, &h), 0);
        gp2x_deinit();
    }
    EXPECT_EQ(platform_display_is_open(), 0);
    EXPECT_EQ(platform_display_open_count(), opens + 1);
    EXPECT_EQ(platform_sdl_output_size(nullptr, nullptr), -1);
}

TEST_F(KitSdl, FlippedPageFillsTheWindowThroughThePalette)
{
    EXPECT_EQ(platform_is_running(), 1);
    EXPECT_EQ(platform_sdl_read_output(0, 0, nullptr), -1) << "output before the first frame";
    set_colour(1, 0x12, 0x34, 0x56);
    set_colour(2, 0xab, 0xcd, 0xef);
    set_colour(3, 0x00, 0xff, 0x00);

    // Left half colour 1, right half colour 2, the last line colour 3.
    auto draw = [](int pitch, int height) {
        uint8_t *page = gp2x_video_back_page();
        std::memset(page, 0, GP2X_PAGE_BYTES);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < pitch; x++) {
                page[y * pitch + x] = static_cast<uint8_t>(y == height - 1 ? 3 : x < pitch / 2 ? 1 : 2);
            }
        }
        gp2x_video_flip();
    };
    int w = 0;
    int h = 0;
    ASSERT_EQ(platform_sdl_output_size(&w, &h), 0);
    platform_rect_t r = platform_fit_rect(w, h);

    struct {
        int line_width, height;
    } modes[] = {{320, 240}, {384, 272}};
    for (const auto &m : modes) {
        gp2x_reg_write16(GP2X_REG_LINE_WIDTH, static_cast<uint16_t>(m.line_width));
        draw(m.line_width, m.height);
        EXPECT_EQ(output_pixel(r.x + r.w / 4, r.y + r.h / 2), 0x123456u) << m.line_width;
        EXPECT_EQ(output_pixel(r.x + 3 * r.w / 4, r.y + r.h / 2), 0xabcdefu) << m.line_width;
        // The whole page height is shown: its last line reaches the bottom.
        EXPECT_EQ(output_pixel(r.x + r.w / 2, r.y + r.h - 1), 0x00ff00u) << m.line_width;
    }

    // A palette change shows with the next flip.
    set_colour(1, 0x01, 0x02, 0x03);
    draw(384, 272);
    EXPECT_EQ(output_pixel(r.x + r.w / 4, r.y + r.h / 2), 0x010203u);
}

TEST_F(KitSdl, LedShowsInTheCorner)
{
    set_colour(0, 0x10, 0x20, 0x30);
    std::memset(gp2x_video_back_page(), 0, GP2X_PAGE_BYTES);
    gp2x_video_flip();
    int w = 0;
    int h = 0;
    ASSERT_EQ(platform_sdl_output_size(&w, &h), 0);
    EXPECT_EQ(output_pixel(w - 4, 4), 0x102030u);
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, 0);   // bit clear: lit
    gp2x_video_flip();
    EXPECT_EQ(output_pixel(w - 4, 4), 0xff0000u);
    gp2x_reg_write16(GP2X_REG_GPIO_OUT, GP2X_GPIO_LED);
    gp2x_video_flip();
    EXPECT_EQ(output_pixel(w - 4, 4), 0x102030u);
}

TEST_F(KitSdl, HostKeysBecomeLinuxKeyCodes)
{
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_A, true, true);   // auto-repeat: not a new press
    push_key(SDL_SCANCODE_LSHIFT, true);
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_F13, true);        // no code that fits the console
    push_key(SDL_SCANCODE_KP_8, true);       // reserved for the buttons
    const int expect[] = {30, 42, 0x80 | 30};
    for (int code : expect) {
        EXPECT_EQ(gp2x_key_read(), code);
    }
    EXPECT_EQ(gp2x_key_read(), -1);

    // Losing the focus lets go of every held key and button.
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_UP);
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    EXPECT_EQ(gp2x_key_read(), 0x80 | 42);
    EXPECT_EQ(gp2x_key_read(), -1);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
}

TEST_F(KitSdl, ReservedKeysAreTheHandheldsButtons)
{
    struct {
        SDL_Scancode sc;
        uint32_t bits;
    } keys[] = {
        {SDL_SCANCODE_F9, GP2X_SELECT},  {SDL_SCANCODE_F10, GP2X_L},          {SDL_SCANCODE_F11, GP2X_R},
        {SDL_SCANCODE_F12, GP2X_START},  {SDL_SCANCODE_KP_0, GP2X_B},         {SDL_SCANCODE_KP_7, GP2X_UP | GP2X_LEFT},
        {SDL_SCANCODE_KP_3, GP2X_DOWN | GP2X_RIGHT}, {SDL_SCANCODE_KP_PLUS, GP2X_VOL_UP},
        {SDL_SCANCODE_KP_MINUS, GP2X_VOL_DOWN},      {SDL_SCANCODE_KP_ENTER, GP2X_A},
        {SDL_SCANCODE_KP_PERIOD, GP2X_X},            {SDL_SCANCODE_KP_5, GP2X_Y},
    };
    for (const auto &k : keys) {
        push_key(k.sc, true);
        EXPECT_EQ(gp2x_joystick_read(0), k.bits) << SDL_GetScancodeName(k.sc);
        push_key(k.sc, false);
        EXPECT_EQ(gp2x_joystick_read(0), 0u) << SDL_GetScancodeName(k.sc);
    }
    // Two held keys: both bits; one let go: the other stays.
    push_key(SDL_SCANCODE_KP_4, true);
    push_key(SDL_SCANCODE_KP_0, true);
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_LEFT | GP2X_B);
    push_key(SDL_SCANCODE_KP_4, false);
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_B);
    EXPECT_EQ(gp2x_key_read(), -1) << "a reserved key reached the raw key queue";
}

// A reserved key pressed and let go before the next read reads as held once.
TEST_F(KitSdl, ReservedKeyTapBetweenReadsReadsOnce)
{
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
    push_key(SDL_SCANCODE_F11, true);
    push_key(SDL_SCANCODE_F11, false);
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_R);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);
}

TEST_F(KitSdl, ClosingTheWindowRequestsQuit)
{
    gp2x_video_flip();
    EXPECT_EQ(platform_quit_requested(), 0);
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    gp2x_video_flip();
    EXPECT_EQ(platform_quit_requested(), 1);
}

TEST_F(KitSdl, GameControllerDrivesTheButtonWord)
{
    // The headless window never has the focus, and SDL drops controller
    // input of unfocused programs unless told otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();

    struct {
        int button;   // or -1 for an axis
        int axis;
        Sint16 value, rest;
        uint32_t bits;
    } inputs[] = {
        {SDL_CONTROLLER_BUTTON_A, 0, 0, 0, GP2X_B},
        {SDL_CONTROLLER_BUTTON_B, 0, 0, 0, GP2X_X},
        {SDL_CONTROLLER_BUTTON_X, 0, 0, 0, GP2X_A},
        {SDL_CONTROLLER_BUTTON_Y, 0, 0, 0, GP2X_Y},
        {SDL_CONTROLLER_BUTTON_BACK, 0, 0, 0, GP2X_SELECT},
        {SDL_CONTROLLER_BUTTON_START, 0, 0, 0, GP2X_START},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0, 0, GP2X_L},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, 0, GP2X_R},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, 0, GP2X_DOWN},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, 0, 0, GP2X_PUSH},
        {-1, SDL_CONTROLLER_AXIS_LEFTX, -32768, 0, GP2X_LEFT},
        {-1, SDL_CONTROLLER_AXIS_LEFTY, 32767, 0, GP2X_DOWN},
        {-1, SDL_CONTROLLER_AXIS_LEFTX, 5000, 0, 0},   // inside the dead zone
        // Triggers rest at the low end of the raw range.
        {-1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, -32768, GP2X_VOL_UP},
        {-1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, -32768, GP2X_VOL_DOWN},
    };
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickUpdate();
    EXPECT_EQ(gp2x_joystick_read(0), 0u);   // takes in the controller at rest
    for (const auto &in : inputs) {
        if (in.button >= 0) {
            SDL_JoystickSetVirtualButton(joy, in.button, 1);
        } else {
            SDL_JoystickSetVirtualAxis(joy, in.axis, in.value);
        }
        SDL_JoystickUpdate();
        EXPECT_EQ(gp2x_joystick_read(0), in.bits) << in.button << "/" << in.axis;
        if (in.button >= 0) {
            SDL_JoystickSetVirtualButton(joy, in.button, 0);
        } else {
            SDL_JoystickSetVirtualAxis(joy, in.axis, in.rest);
        }
        SDL_JoystickUpdate();
        EXPECT_EQ(gp2x_joystick_read(0), 0u) << in.button << "/" << in.axis;
    }
    EXPECT_EQ(gp2x_usb_pad_count(), 0) << "a controller is the handheld, not a USB pad";

    // A tap between two reads reads as held once.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    SDL_JoystickUpdate();
    EXPECT_EQ(gp2x_joystick_read(0), GP2X_R);
    EXPECT_EQ(gp2x_joystick_read(0), 0u);

    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    gp2x_joystick_read(0);
}

TEST_F(KitSdl, AudioQueueDrainsAndBlocksLikeADevice)
{
    ASSERT_EQ(platform_audio_open(11025, 1, 2048), 11025);
    EXPECT_EQ(platform_audio_free_frames(), 2048);
    std::vector<int16_t> block(1024, 1000);
    ASSERT_EQ(platform_audio_write(block.data(), 1024), 0);
    int free_after = platform_audio_free_frames();
    EXPECT_GE(free_after, 0);
    EXPECT_LE(free_after, 2048);

    // More than the buffer holds: the write waits for the device to play.
    std::vector<int16_t> big(3 * 2048, -1000);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(platform_audio_write(big.data(), static_cast<int>(big.size())), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 6144 + 1024 frames against a 2048-frame buffer: at least ~460 ms of
    // sound must have played before the last frames fit.
    EXPECT_GE(ms, 300);
    EXPECT_LE(platform_audio_free_frames(), 2048);

    // Reopening at another shape closes the old device first.
    ASSERT_EQ(platform_audio_open(22050, 2, 512), 22050);
    EXPECT_EQ(platform_audio_free_frames(), 512);
    platform_audio_close();
    EXPECT_EQ(platform_audio_free_frames(), -1);
    EXPECT_EQ(platform_audio_take(block.data(), 1), -1) << "take is for the memory back end only";
}

TEST(KitSdlKeys, ScancodesMapToLinuxKeyCodes)
{
    struct {
        SDL_Scancode sc;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_1, 2},       {SDL_SCANCODE_0, 11},     {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_LCTRL, 29},  {SDL_SCANCODE_A, 30},     {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_Z, 44},      {SDL_SCANCODE_M, 50},      {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_SPACE, 57},  {SDL_SCANCODE_F1, 59},     {SDL_SCANCODE_F8, 66},    {SDL_SCANCODE_HOME, 102},
        {SDL_SCANCODE_UP, 103},    {SDL_SCANCODE_LEFT, 105},  {SDL_SCANCODE_RIGHT, 106}, {SDL_SCANCODE_DOWN, 108},
        {SDL_SCANCODE_DELETE, 111}, {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_APPLICATION, 127},
        {SDL_SCANCODE_KP_8, 0},    {SDL_SCANCODE_F9, 0},      {SDL_SCANCODE_F13, 0},    {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform_sdl_scancode_to_linux(c.sc), c.code) << SDL_GetScancodeName(c.sc);
    }
    EXPECT_EQ(platform_sdl_scancode_to_linux(-1), 0);
    EXPECT_EQ(platform_sdl_scancode_to_linux(SDL_NUM_SCANCODES), 0);
    EXPECT_EQ(platform_sdl_scancode_to_buttons(SDL_SCANCODE_A), 0u);
    EXPECT_EQ(platform_sdl_scancode_to_buttons(SDL_NUM_SCANCODES + 5), 0u);
}

} // namespace
