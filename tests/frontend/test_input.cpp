// Input polling: screen toggles, navigation events and their repeat, the
// joystick ports with bindings and USB pads, volume, raw keys, the
// keymapping screen and key numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/gp2x_input.h"
#include "frontend/menu_text.h"
#include "frontend_test.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

using frontend_test::FrontendTest;
using frontend_test::key_call;
using frontend_test::key_calls;

// The three buttons that open and close a screen, with their toggles.
struct toggle_t {
    uint32_t button;
    const int *flag;
};
std::vector<toggle_t> screen_toggles()
{
    const gp2x_input_t *in = gp2x_input();
    return {{GP2X_SELECT, &in->menu_open}, {GP2X_L, &in->keyboard_shown}, {GP2X_R, &in->status_shown}};
}

TEST_F(FrontendTest, ToggleButtonsActOnTheirPressEdge)
{
    for (const toggle_t &t : screen_toggles()) {
        SCOPED_TRACE(t.button);
        for (int frame = 0; frame < 20; frame++) {
            poll(t.button);
        }
        EXPECT_EQ(*t.flag, 1);
        poll(0);
        EXPECT_EQ(*t.flag, 1);
        poll(t.button);
        EXPECT_EQ(*t.flag, 0);
        poll(0);
    }
}

// A tap shorter than a frame, pressed and let go between two polls,
// toggles its screen every time, and so does a quick second press of a
// button held over a poll.
TEST_F(FrontendTest, ShortTapsToggleEveryTime)
{
    for (const toggle_t &t : screen_toggles()) {
        SCOPED_TRACE(t.button);
        for (int tap = 1; tap <= 4; tap++) {
            platform_set_buttons(0, t.button);
            platform_set_buttons(0, 0);
            poll(0);
            EXPECT_EQ(*t.flag, tap % 2) << "tap " << tap;
            poll(0);
            EXPECT_EQ(*t.flag, tap % 2) << "tap " << tap;
        }
        poll(t.button);
        EXPECT_EQ(*t.flag, 1);
        platform_set_buttons(0, 0);
        poll(t.button);
        EXPECT_EQ(*t.flag, 1) << "the let-go between the polls is read first";
        poll(t.button);
        EXPECT_EQ(*t.flag, 0);
        poll(0);
    }
}

// A held direction fires on its first frame, then whenever the counter
// (grown by the refresh rate each frame) passes 6.
TEST_F(FrontendTest, DirectionRepeatCadence)
{
    struct {
        int rate;
        std::vector<int> firing_frames;   // of the first 14 frames held
    } cases[] = {
        {1, {1, 7, 13}},
        {0, {1, 7, 13}},
        {2, {1, 4, 7, 10, 13}},
        {3, {1, 3, 5, 7, 9, 11, 13}},
        {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    gp2x_input_t *in = gp2x_input();
    poll(GP2X_L);       // the keyboard takes the buttons
    poll(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        frontend_test::set_refresh_rate(c.rate);
        poll(0);
        std::vector<int> fired;
        for (int frame = 1; frame <= 14; frame++) {
            poll(GP2X_DOWN);
            if (in->ev.down) {
                fired.push_back(frame);
                in->ev.down = 0;
            }
            EXPECT_EQ(in->ev.up, 0);
        }
        EXPECT_EQ(fired, c.firing_frames);
    }
}

TEST_F(FrontendTest, NavigationEventsFollowTheirButtons)
{
    gp2x_input_t *in = gp2x_input();
    gp2x_events_t &ev = in->ev;
    poll(GP2X_SELECT);                 // menu open
    poll(GP2X_B);
    EXPECT_EQ(ev.select, 1);
    poll(GP2X_PUSH);                   // still one of the two held: no change
    EXPECT_EQ(ev.select, 1);
    ev.select = 0;                     // a screen acted on it
    poll(GP2X_PUSH);
    EXPECT_EQ(ev.select, 0);           // set again only when the state changes
    poll(0);
    EXPECT_EQ(ev.select, 0);

    poll(GP2X_A | GP2X_X);
    EXPECT_EQ(ev.a, 1);
    EXPECT_EQ(ev.x, 1);
    poll(0);
    EXPECT_EQ(ev.a, 0);
    EXPECT_EQ(ev.x, 0);

    poll(GP2X_Y);
    EXPECT_EQ(ev.y, 1);
    EXPECT_EQ(ev.y_held, 1);
    poll(0);
    EXPECT_EQ(ev.y, 1);                // the press stays until a screen takes it
    EXPECT_EQ(ev.y_held, 0);           // the level does not

    poll(GP2X_START);
    EXPECT_EQ(ev.start, 1);
    poll(0);
    EXPECT_EQ(ev.start, 1);
}

TEST_F(FrontendTest, OpeningAScreenDropsStaleStartAndY)
{
    gp2x_events_t &ev = gp2x_input()->ev;
    struct {
        uint32_t open;
    } cases[] = {{GP2X_SELECT}, {GP2X_L}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.open);
        gp2x_input_reset();
        poll(GP2X_START);              // during the game
        poll(0);
        ev.y = 1;
        ASSERT_EQ(ev.start, 1);
        poll(c.open);
        EXPECT_EQ(ev.start, 0);
        EXPECT_EQ(ev.y, 0);
        poll(0);
    }
}

TEST_F(FrontendTest, JoystickPortsFromHandheldBindingsAndPads)
{
    gp2x_input_t *in = gp2x_input();
    struct {
        const char *what;
        int usb_pads;
        int ports[3];
        uint32_t handheld, pad1, pad2;
        uint8_t port1, port2;
    } cases[] = {
        {"up and fire in port 2", 0, {2, 2, 2}, GP2X_UP | GP2X_B, 0, 0, 0x00, 0x11},
        {"every direction, push fires", 0, {1, 2, 2}, GP2X_DOWN | GP2X_LEFT | GP2X_RIGHT | GP2X_PUSH, 0, 0, 0x1e, 0x00},
        {"idle pad in the same port keeps the handheld", 1, {2, 2, 2}, GP2X_LEFT, 0, 0, 0x00, 0x04},
        {"pads and handheld ORed", 2, {2, 2, 2}, GP2X_UP, GP2X_RIGHT, GP2X_B, 0x00, 0x19},
        {"pad in its own port", 1, {2, 1, 2}, GP2X_DOWN, GP2X_RIGHT | GP2X_B, 0, 0x18, 0x02},
        {"a pad the kit did not find is not read", 0, {2, 1, 2}, 0, GP2X_UP, 0, 0x00, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; i++) {
            in->port[i] = c.ports[i];
        }
        joystick_value[1] = 0xe0;       // bits other than the joystick's stay
        joystick_value[2] = 0xe0;
        platform_set_usb_pad_count(c.usb_pads);
        platform_set_buttons(1, c.pad1);
        platform_set_buttons(2, c.pad2);
        poll(c.handheld);
        EXPECT_EQ(joystick_value[1], 0xe0 | c.port1);
        EXPECT_EQ(joystick_value[2], 0xe0 | c.port2);
    }
}

TEST_F(FrontendTest, BoundButtonsSetDirectionsAndOpeningAScreenReleasesThePort)
{
    gp2x_input_t *in = gp2x_input();
    in->dir_mask[GP2X_DIR_UP] = GP2X_A;
    in->dir_mask[GP2X_DIR_RIGHT] = GP2X_Y;
    poll(GP2X_A);
    EXPECT_EQ(joystick_value[2], 0x01);
    poll(GP2X_A | GP2X_Y | GP2X_B);
    EXPECT_EQ(joystick_value[2], 0x19);
    // The menu opens with the buttons still held: nothing stays pressed
    // in the port while it is open.
    poll(GP2X_A | GP2X_Y | GP2X_B | GP2X_SELECT);
    EXPECT_EQ(joystick_value[2], 0x00);
    poll(GP2X_UP);
    EXPECT_EQ(joystick_value[2], 0x00);
}

TEST_F(FrontendTest, VolumeSteps)
{
    gp2x_input_t *in = gp2x_input();
    poll(GP2X_VOL_UP);
    EXPECT_EQ(in->volume, 100);
    EXPECT_EQ(platform_mixer_pcm(), 80 | 80 << 8);
    poll(GP2X_VOL_DOWN);
    poll(GP2X_VOL_DOWN);
    EXPECT_EQ(in->volume, 90);
    EXPECT_EQ(platform_mixer_pcm(), 72 | 72 << 8);
    poll(GP2X_VOL_UP | GP2X_VOL_DOWN);   // VOL+ wins
    EXPECT_EQ(in->volume, 95);
    in->volume = 5;
    poll(GP2X_VOL_DOWN);
    EXPECT_EQ(in->volume, 0);
    poll(GP2X_VOL_DOWN);
    EXPECT_EQ(in->volume, 0);
    EXPECT_EQ(platform_mixer_pcm(), 0);
}

TEST_F(FrontendTest, RawKeysReachTheKeyboardOnlyWithNoScreenOpen)
{
    platform_key_event(0x1e, 1);
    platform_key_event(0x1e, 0);          // queued as 0x9e
    poll(0);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'p', 0x1e, 0, 1}, {'r', 0x1e, 0, 0}}));

    // Typed while a screen is open (the menu, or the on-screen keyboard):
    // dropped, not kept for after the close.
    for (const uint32_t screen : {GP2X_SELECT, GP2X_L}) {
        SCOPED_TRACE(screen);
        key_calls.clear();
        poll(screen);
        poll(0);
        for (int key : {0x1e, 0x30, 0x2e}) {          // a, b, c
            platform_key_event(key, 1);
            poll(0);
            platform_key_event(key, 0);
            poll(0);
        }
        platform_key_event(0x10, 1);                   // held across the close
        poll(screen);
        poll(0);
        EXPECT_TRUE(key_calls.empty());
        platform_key_event(0x10, 0);                   // its release is not the machine's
        poll(0);
        EXPECT_TRUE(key_calls.empty());
        platform_key_event(0x10, 1);                   // the next press is
        platform_key_event(0x10, 0);
        poll(0);
        EXPECT_EQ(key_calls, (std::vector<key_call>{{'p', 0x10, 0, 1}, {'r', 0x10, 0, 0}}));
    }

    // A key held when a screen opens goes up in the machine at once.
    key_calls.clear();
    platform_key_event(0x1e, 1);
    poll(0);
    poll(GP2X_SELECT);
    EXPECT_EQ(key_calls, (std::vector<key_call>{{'p', 0x1e, 0, 1}, {'r', 0x1e, 0, 0}}));
    platform_key_event(0x1e, 0);
    poll(0);
    poll(GP2X_SELECT);
    poll(0);
    EXPECT_EQ(key_calls.size(), 2u);
}

// The whole road into the emulated keyboard: host key events, the real
// key map shipped with the program, the matrix CIA1 reads.
TEST_F(FrontendTest, KeysTypedInTheMenuNeverReachTheMatrix)
{
    gp2x_input_set_key_sink(nullptr);
    ASSERT_EQ(keyboard_keymap_load(TELK_SOURCE_DIR "/data/C64/gp2x_sym.tkm"), 0);
    keyboard_clear_matrix();
    auto any_key_down = [] {
        for (int r = 0; r < 8; r++) {
            if (matrix[r] != 0) {
                return true;
            }
        }
        return false;
    };

    platform_key_event(30, 1);          // A: row 1, column 2
    poll(0);
    EXPECT_EQ(matrix[1], 1u << 2);
    poll(GP2X_SELECT);                  // the menu opens with A held
    EXPECT_FALSE(any_key_down());
    platform_key_event(30, 0);
    for (int key : {30, 48, 46}) {      // a, b, c typed in the menu
        platform_key_event(key, 1);
        poll(0);
        platform_key_event(key, 0);
        poll(0);
    }
    platform_key_event(48, 1);          // B still held when it closes
    poll(GP2X_SELECT);
    for (int frame = 0; frame < 5; frame++) {
        poll(0);
        EXPECT_FALSE(any_key_down()) << "frame " << frame;
    }
    platform_key_event(48, 0);
    poll(0);
    EXPECT_FALSE(any_key_down());
    platform_key_event(46, 1);          // C pressed afresh: row 2, column 4
    poll(0);
    EXPECT_EQ(matrix[2], 1u << 4);
    platform_key_event(46, 0);
    poll(0);
    EXPECT_FALSE(any_key_down());
    keyboard_shutdown();
}

// The README's table of the C64's own keys on a PC keyboard is what both
// shipped key maps do: each PC key (some only with the factory map), typed
// through the front end, closes its C64 key in the matrix; RESTORE is the
// map's RESTORE key, which pulls the NMI line instead.
TEST_F(FrontendTest, ReadmeTableOfC64KeysMatchesTheKeyMaps)
{
    std::ifstream in(TELK_SOURCE_DIR "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    using chord = std::vector<int>;        // Linux key codes, pressed in order
    struct row_t {
        const char *readme_row;
        std::vector<chord> both;           // in both key maps
        std::vector<chord> factory;        // in the factory (symbolic) map only
        int row, column;                   // -1: RESTORE
    } rows[] = {
        {"| RUN/STOP | Esc |", {{1}}, {}, 7, 7},
        {"| RESTORE | Page Up |", {{104}}, {}, -1, -1},
        {"| C= | left Ctrl, left Alt |", {{29}, {56}}, {}, 7, 5},
        {"| CTRL | Tab, right Ctrl |", {{15}, {97}}, {}, 7, 2},
        {"| CLR/HOME | Home |", {{102}}, {}, 6, 3},
        {"| INST/DEL | Backspace, Delete |", {{14}, {111}}, {}, 0, 0},
        {"| £ | End, the key left of Z; backslash with the factory key map |", {{107}, {86}}, {{43}}, 6, 0},
        {"| ↑ | Page Down; Shift+6 (^) with the factory key map |", {{109}}, {{42, 7}}, 6, 6},
        {"| ← | the backquote key; Shift+- (_) with the factory key map |", {{41}}, {{42, 12}}, 7, 1},
    };
    gp2x_input_set_key_sink(nullptr);
    for (const char *map : {"gp2x_sym.tkm", "gp2x_pos.tkm"}) {
        SCOPED_TRACE(map);
        const bool factory = strcmp(map, "gp2x_sym.tkm") == 0;
        ASSERT_EQ(keyboard_keymap_load((std::string(TELK_SOURCE_DIR "/data/C64/") + map).c_str()), 0);
        for (const row_t &r : rows) {
            SCOPED_TRACE(r.readme_row);
            EXPECT_NE(readme.find(r.readme_row), std::string::npos);
            std::vector<chord> chords = r.both;
            if (factory) {
                chords.insert(chords.end(), r.factory.begin(), r.factory.end());
            }
            for (const chord &c : chords) {
                SCOPED_TRACE(c.back());
                keyboard_clear_matrix();
                if (r.row < 0) {
                    const keyboard_keymap_t *k = keyboard_keymap_get();
                    EXPECT_TRUE(k->restore_key[0] == c[0] || k->restore_key[1] == c[0]);
                    continue;
                }
                for (int key : c) {
                    platform_key_event(key, 1);
                }
                poll(0);
                EXPECT_TRUE(matrix[r.row] & (1u << r.column));
                for (int key : c) {
                    platform_key_event(key, 0);
                }
                poll(0);
                EXPECT_FALSE(matrix[r.row] & (1u << r.column));
            }
        }
    }
    keyboard_shutdown();
}

TEST_F(FrontendTest, KeysBoundToAAndXFollowTheirEdges)
{
    gp2x_input_t *in = gp2x_input();
    in->a_key = {1, 7, 6};
    in->x_key = {1, 1, 7};
    poll(GP2X_A);
    poll(GP2X_A);
    poll(GP2X_A | GP2X_X);
    poll(GP2X_X);
    poll(0);
    EXPECT_EQ(key_calls, (std::vector<key_call>{
                             {'m', 7, 6, 1}, {'m', 1, 7, 1}, {'m', 7, 6, 0}, {'m', 1, 7, 0}}));
}

namespace {

// Text drawn at (x, y) of a page of pitch 320 in the menu's colours.
bool page_shows(const std::vector<uint8_t> &page, int x, int y, const char *text, int paper)
{
    std::vector<uint8_t> expected(page.size(), 0xAA);
    menu_draw_text(expected.data(), 320, x, y, text, MENU_INK, paper);
    for (int row = 0; row < 8; row++) {
        const size_t at = static_cast<size_t>(y + row) * 320 + static_cast<size_t>(x);
        if (memcmp(&page[at], &expected[at], strlen(text) * 8) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST_F(FrontendTest, KeymappingScreen)
{
    gp2x_input_t *in = gp2x_input();
    gp2x_events_t &ev = in->ev;
    std::vector<uint8_t> page(GP2X_PAGE_BYTES, 0xAA);

    EXPECT_EQ(menu_keymapping(page.data()), 0);
    EXPECT_TRUE(page_shows(page, 32, 16, "KEYMAPPING MENU -- (START=reset) ", MENU_PAPER));
    EXPECT_TRUE(page_shows(page, 32, 24, "Joystick UP     : none           ", MENU_HIGHLIGHT));
    EXPECT_TRUE(page_shows(page, 32, 32, "Joystick DOWN   : none           ", MENU_PAPER));
    EXPECT_TRUE(page_shows(page, 32, 16 + 8 * 24, "                                 ", MENU_PAPER));

    // One event acts per frame, in the order down, up, left, A, X, Y, START.
    ev.down = 1;
    ev.a = 1;
    EXPECT_EQ(menu_keymapping(page.data()), 0);
    EXPECT_EQ(ev.down, 0);
    EXPECT_EQ(ev.a, 1);
    EXPECT_EQ(menu_keymapping(page.data()), 0);    // A binds the DOWN row
    EXPECT_EQ(in->dir_mask[GP2X_DIR_DOWN], GP2X_A);
    EXPECT_STREQ(in->dir_label[GP2X_DIR_DOWN], "A   ");
    menu_keymapping(page.data());
    EXPECT_TRUE(page_shows(page, 32, 32, "Joystick DOWN   : A              ", MENU_HIGHLIGHT));

    ev.down = 1;
    menu_keymapping(page.data());
    ev.down = 1;
    menu_keymapping(page.data());
    ev.down = 1;                                   // already on the last row
    menu_keymapping(page.data());
    ev.y = 1;
    menu_keymapping(page.data());
    EXPECT_EQ(in->dir_mask[GP2X_DIR_RIGHT], GP2X_Y);
    ev.x = 1;
    menu_keymapping(page.data());
    EXPECT_EQ(in->dir_mask[GP2X_DIR_RIGHT], GP2X_X);
    ev.start = 1;
    menu_keymapping(page.data());
    EXPECT_EQ(in->dir_mask[GP2X_DIR_RIGHT], 0u);
    EXPECT_STREQ(in->dir_label[GP2X_DIR_RIGHT], "none");

    ev.up = 1;
    menu_keymapping(page.data());
    ev.a = 1;
    menu_keymapping(page.data());
    EXPECT_EQ(in->dir_mask[GP2X_DIR_LEFT], GP2X_A);

    ev.left = 1;
    EXPECT_EQ(menu_keymapping(page.data()), 1);
    EXPECT_EQ(ev.left, 0);
}

TEST(KeyNumbers, FromText)
{
    struct {
        const char *text;
        int number;
    } cases[] = {
        {"30", 30}, {"0", 0}, {"65535", 65535}, {"65536", -1}, {"99999999999999999999", -1},
        {"", -1},   {"-1", -1}, {" 5", -1},     {"12a", -1},   {"0x10", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gp2x_key_number_from_text(c.text), c.number) << '"' << c.text << '"';
    }
    EXPECT_EQ(gp2x_key_number_from_text(nullptr), -1);
}

TEST(KeyNumbers, ToTextStaysInItsBuffer)
{
    EXPECT_STREQ(gp2x_key_number_to_text(30), "30");
    EXPECT_STREQ(gp2x_key_number_to_text(-7), "-7");
    // 20 characters do not fit beside the terminator: cut, never overrun.
    EXPECT_STREQ(gp2x_key_number_to_text(LONG_MIN), "-922337203685477580");
}
