// Joysticks: key sets on the ports chosen by "JoyDevice" (opposite
// directions, diagonals, key set 0, priority over the key map), the latch,
// event playback and the JOYSTICK snapshot module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/snapshot.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "test_c64cia_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class JoystickTest : public cia_env::GlueTest {
protected:
    void SetUp() override
    {
        GlueTest::SetUp();
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(joystick_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        ASSERT_EQ(joystick_init(), 0);
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
    }
    void TearDown() override
    {
        resources_shutdown();
        GlueTest::TearDown();
    }
    static void set(const char *name, int value) { ASSERT_EQ(resources_set_int(name, value), 0) << name; }
    static void press(int key) { keyboard_key_pressed(key); }
    static void release(int key) { keyboard_key_released(key); }
    test_support::temp_dir tmp{"joystick"};
    fs::path dir;
};

// Host keys of key set 1 on port 1.
enum { K_N = 72, K_S = 80, K_E = 77, K_W = 75, K_NE = 73, K_NW = 71, K_SE = 81, K_FIRE = 57 };

TEST_F(JoystickTest, SettingsAndTheirFactoryValues)
{
    struct setting_t {
        const char *name;
        int factory;
    };
    const setting_t settings[] = {
        {"KeySetEnable", 1}, {"JoyOpposite", 0}, {"ExtraJoy", 0}, {"ExtraJoyType", 0},
        {"KeySet1NorthWest", 0}, {"KeySet1Fire", 0}, {"KeySet2SouthEast", 0}, {"KeySet2West", 0},
        {"JoyDevice1", 0}, {"JoyDevice4", 0},
    };
    for (const setting_t &s : settings) {
        int v = -1;
        EXPECT_EQ(resources_get_int(s.name, &v), 0) << s.name;
        EXPECT_EQ(v, s.factory) << s.name;
    }
    // Any adapter wiring is stored; unknown ones read $FF.
    set("ExtraJoyType", 9);
    EXPECT_EQ(extra_joystick_type, 9);
}

TEST_F(JoystickTest, OppositeDirectionsAndDiagonals)
{
    set("JoyDevice1", 2);
    set("KeySet1North", K_N);
    set("KeySet1South", K_S);
    set("KeySet1East", K_E);
    set("KeySet1West", K_W);
    set("KeySet1NorthEast", K_NE);
    set("KeySet1NorthWest", K_NW);
    set("KeySet1SouthEast", K_SE);
    set("KeySet1Fire", K_FIRE);

    // North, then south: only south.
    press(K_N);
    press(K_S);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_DOWN);
    EXPECT_EQ(joystick_pending[0], 1);
    release(K_S);
    release(K_N);
    EXPECT_EQ(joystick_pending[1], 0);
    // A diagonal clears both opposites.
    press(K_NE);
    press(K_W);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_UP | JOYSTICK_LEFT);
    release(K_W);
    release(K_NE);
    EXPECT_EQ(joystick_pending[1], 0);
    // With "JoyOpposite" both stay.
    set("JoyOpposite", 1);
    press(K_N);
    press(K_S);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_UP | JOYSTICK_DOWN);
    release(K_N);
    release(K_S);
    set("JoyOpposite", 0);

    // Releasing a diagonal keeps a straight direction whose own key is held.
    press(K_N);
    press(K_NE);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_UP | JOYSTICK_RIGHT);
    release(K_NE);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_UP);
    release(K_N);
    press(K_SE);
    press(K_FIRE);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_DOWN | JOYSTICK_RIGHT | JOYSTICK_FIRE);
    release(K_SE);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_FIRE);
    release(K_FIRE);
    EXPECT_EQ(joystick_pending[1], 0);

    // A key map keyword line forgets which keys are held.
    press(K_N);
    press(K_NE);
    joystick_clear_keyset_state();
    release(K_NE);
    EXPECT_EQ(joystick_pending[1], 0);
}

TEST_F(JoystickTest, KeySetsComeBeforeTheKeyMap)
{
    const fs::path map = dir / "m.tkm";
    std::ofstream(map) << "72 1 2 8\n57 7 4 8\n";
    ASSERT_EQ(keyboard_keymap_load(map.string().c_str()), 0);
    set("KeySet2North", 72);
    set("JoyDevice2", 3);       // key set 2 on port 2
    press(72);
    EXPECT_EQ(joystick_pending[2], JOYSTICK_UP);
    EXPECT_EQ(pending_matrix[1], 0u);
    release(72);
    set("KeySetEnable", 0);
    press(72);
    EXPECT_EQ(joystick_pending[2], 0);
    EXPECT_EQ(pending_matrix[1], 0x04u);
    release(72);
    set("KeySetEnable", 1);

    // Key set 0 holds key number 0 in every place: the first, fire, wins.
    set("JoyDevice1", 1);
    press(0);
    EXPECT_EQ(joystick_pending[1], JOYSTICK_FIRE);
    release(0);
    EXPECT_EQ(joystick_pending[1], 0);
    // A key that no key set holds goes to the key map.
    press(57);
    EXPECT_EQ(pending_matrix[7], 0x10u);
}

TEST_F(JoystickTest, ChangesShowWhenTheLatchRuns)
{
    joystick_value_or(2, JOYSTICK_FIRE);
    EXPECT_EQ(joystick_value[2], 0);
    run_to(maincpu_clk + 0x4000);
    EXPECT_EQ(joystick_value[2], JOYSTICK_FIRE);
    EXPECT_EQ(joystick_value[0], 2);
    // CIA1 sees it: fire of port 2 on $DC00 bit 4.
    EXPECT_EQ(read(0xDC00), 0xEF);

    // Setting the value it already has arms nothing.
    const uint32_t pending_alarms = maincpu_alarm_context->num_pending;
    joystick_value_set(2, JOYSTICK_FIRE);
    EXPECT_EQ(maincpu_alarm_context->num_pending, pending_alarms);
    joystick_value_set(2, JOYSTICK_LEFT);
    EXPECT_EQ(maincpu_alarm_context->num_pending, pending_alarms + 1);
    joystick_value_and(2, 0);
    run_to(maincpu_clk + 0x4000);
    EXPECT_EQ(joystick_value[2], 0);
    // No such port.
    joystick_value_or(5, JOYSTICK_UP);
    joystick_value_or(0, JOYSTICK_UP);
    EXPECT_EQ(maincpu_alarm_context->num_pending, pending_alarms);

    // Played back: all five bytes, at once.
    uint8_t data[5] = {4, 0x01, 0x02, 0x04, 0x08};
    joystick_event_playback(0, data);
    EXPECT_EQ(std::vector<uint8_t>(joystick_value, joystick_value + 5), std::vector<uint8_t>(data, data + 5));
    EXPECT_EQ(std::vector<uint8_t>(joystick_pending, joystick_pending + 5), std::vector<uint8_t>(data, data + 5));
}

// The handheld's pad (set by the front end each frame) and a key set on
// the same port add up: a frame's pad bits do not wipe a held key's, and
// the latch showing a key does not wipe the pad's.
TEST_F(JoystickTest, KeySetAndTheFrontEndShareAPort)
{
    set("JoyDevice2", 2);
    set("KeySet1North", K_N);
    joystick_set_front_end(2, JOYSTICK_LEFT);
    EXPECT_EQ(read(0xDC00), 0xFB);
    press(K_N);
    run_to(maincpu_clk + 0x4000);
    EXPECT_EQ(joystick_value[2], JOYSTICK_UP | JOYSTICK_LEFT);
    joystick_set_front_end(2, 0);
    EXPECT_EQ(joystick_value[2], JOYSTICK_UP);
    EXPECT_EQ(read(0xDC00), 0xFE);
    joystick_set_front_end(2, JOYSTICK_FIRE);
    release(K_N);
    run_to(maincpu_clk + 0x4000);
    EXPECT_EQ(joystick_value[2], JOYSTICK_FIRE);
    EXPECT_EQ(read(0xDC00), 0xEF);
    joystick_set_front_end(2, 0);
    EXPECT_EQ(joystick_value[2], 0);
    // Bits beside the joystick's stay as they are; no such port.
    joystick_value[1] = 0xE0;
    joystick_set_front_end(1, 0xFF);
    EXPECT_EQ(joystick_value[1], 0xFF);
    joystick_set_front_end(1, 0);
    EXPECT_EQ(joystick_value[1], 0xE0);
    joystick_set_front_end(5, JOYSTICK_UP);
    joystick_set_front_end(0, JOYSTICK_UP);
    EXPECT_EQ(joystick_value[0], 2);
}

TEST_F(JoystickTest, SnapshotRestoresTheControlPortsOnly)
{
    const std::string snap = (dir / "j.snap").string();
    const std::string none = (dir / "none.snap").string();
    const std::string shorter = (dir / "short.snap").string();
    const uint8_t saved[5] = {2, 0x11, 0x06, 0x01, 0x02};
    memcpy(joystick_value, saved, 5);
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(joystick_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_create(none.c_str(), 1, 0, "C64");
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_create(shorter.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "JOYSTICK", 1, 0);
    snapshot_module_write_byte(m, 1);
    snapshot_module_write_byte(m, 0x10);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);

    auto read_back = [](const std::string &name) {
        uint8_t major = 0, minor = 0;
        snapshot_t *r = snapshot_open(name.c_str(), &major, &minor, "C64");
        EXPECT_NE(r, nullptr);
        const int result = joystick_snapshot_read_module(r);
        snapshot_close(r);
        return result;
    };
    const uint8_t now[5] = {1, 0x00, 0x00, 0x08, 0x10};
    memcpy(joystick_value, now, 5);
    memset(joystick_pending, 0x04, 5);
    EXPECT_EQ(read_back(snap), 0);
    const uint8_t expect[5] = {2, 0x11, 0x06, 0x08, 0x10};
    EXPECT_EQ(std::vector<uint8_t>(joystick_value, joystick_value + 5), std::vector<uint8_t>(expect, expect + 5));
    EXPECT_EQ(joystick_pending[1], 0x04);
    EXPECT_EQ(read_back(none), 0);
    EXPECT_EQ(read_back(shorter), -1);
    EXPECT_EQ(std::vector<uint8_t>(joystick_value, joystick_value + 5), std::vector<uint8_t>(expect, expect + 5));
}

} // namespace
