// The mouse types on CIA1's ports and the SID's pots: the settings, the
// NEOS protocol clocked through CIA1 with its idle alarm, the Amiga
// quadrature phases, the 1351 pots and the paddles with their selection
// by CIA1's port A.
#include <gtest/gtest.h>

#include "core/resources.h"
#include "machine/mouse.h"
#include "test_c64cia_env.h"

namespace {

using cia_env::pointer_x_value;
using cia_env::pointer_y_value;

class MouseTest : public cia_env::GlueTest {
protected:
    void SetUp() override
    {
        GlueTest::SetUp();
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(mouse_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
    }
    void TearDown() override
    {
        resources_shutdown();
        GlueTest::TearDown();
    }
    static void set(const char *name, int value) { ASSERT_EQ(resources_set_int(name, value), 0) << name; }
};

TEST_F(MouseTest, Settings)
{
    int v = -1;
    EXPECT_EQ(resources_get_int("Mouse", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(resources_get_int("Mousetype", &v), 0);
    EXPECT_EQ(v, MOUSE_TYPE_1351);
    EXPECT_EQ(resources_get_int("Mouseport", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_LT(resources_set_int("Mouseport", 3), 0);
    EXPECT_LT(resources_set_int("Mouseport", 0), 0);
    EXPECT_LT(resources_set_int("Mousetype", 4), 0);
    EXPECT_LT(resources_set_int("Mousetype", -1), 0);
    EXPECT_EQ(mouse_port, 1);
    EXPECT_EQ(mouse_type, MOUSE_TYPE_1351);
    set("Mouse", 7);
    EXPECT_EQ(mouse_enabled, 7);
    set("Mousetype", MOUSE_TYPE_PADDLE);
    set("Mouseport", 2);
    EXPECT_EQ(mouse_type, MOUSE_TYPE_PADDLE);
    EXPECT_EQ(mouse_port, 2);
}

// The strobe is PA4 of CIA1 for a mouse in port 2.
TEST_F(MouseTest, NeosNibblesFollowTheStrobeEdges)
{
    set("Mouse", 1);
    set("Mousetype", MOUSE_TYPE_NEOS);
    set("Mouseport", 2);
    store(0xDC00, 0x10);
    store(0xDC02, 0x10);
    auto strobe = [](int level) { store(0xDC00, level ? 0x10 : 0x00); };
    auto nibble = [] { return read(0xDC00) & 0x0F; };

    // A first round samples the pointer from its start; then the mouse is
    // idle again 100 cycles after the fourth edge.
    pointer_x_value = 120;
    pointer_y_value = 0;
    for (int level : {0, 1, 0, 1}) {
        strobe(level);
    }
    const uint32_t fourth = maincpu_clk;
    run_to(fourth + 100);

    // The pointer moved across the seam from 120 to 5 (+13, halved and
    // negated: -6 = $FA) and down from 0 to 10 (+10, halved: 5).
    pointer_x_value = 5;
    pointer_y_value = 10;
    EXPECT_EQ(read(0xDC00), 0xFF);           // idle: nothing on the lines
    strobe(0);
    EXPECT_EQ(nibble(), 0x0F);               // X high
    strobe(0);                               // no edge: no step
    EXPECT_EQ(nibble(), 0x0F);
    strobe(1);
    EXPECT_EQ(nibble(), 0x0A);               // X low
    strobe(0);
    EXPECT_EQ(nibble(), 0x00);               // Y high
    strobe(1);
    EXPECT_EQ(nibble(), 0x05);               // Y low
    const uint32_t idle_at = maincpu_clk + 100;
    // The next write ends the round; nothing until the alarm.
    strobe(0);
    EXPECT_EQ(read(0xDC00) & 0x0F, 0x0F);
    strobe(1);
    strobe(0);
    EXPECT_EQ(nibble(), 0x0F);
    run_to(idle_at - 1);
    EXPECT_EQ(mouse_neos_get_bits(), 0xFF);
    run_to(idle_at);
    // Sampling again: the pointer has not moved since.
    strobe(1);
    strobe(0);
    EXPECT_EQ(nibble(), 0x00);
    strobe(1);
    EXPECT_EQ(nibble(), 0x00);
    // The pots: the right button is not pressed.
    EXPECT_EQ(mouse_get_pot_x(), 0);
    EXPECT_EQ(mouse_get_pot_y(), 255);
}

// In port 1 the strobe is PB4 and the nibbles read on port B.
TEST_F(MouseTest, NeosInPortOne)
{
    set("Mouse", 1);
    set("Mousetype", MOUSE_TYPE_NEOS);
    set("Mouseport", 1);
    pointer_x_value = 0;
    pointer_y_value = 32;       // +32: halved 16 = $10
    store(0xDC01, 0x10);
    store(0xDC03, 0x10);
    const uint8_t expect[4] = {0x00, 0x00, 0x01, 0x00};
    int i = 0;
    for (int level : {0, 1, 0, 1}) {
        store(0xDC01, level ? 0x10 : 0x00);
        EXPECT_EQ(read(0xDC01) & 0x0F, expect[i]) << i;
        i++;
    }
    // The mouse in port 1 leaves port A alone.
    EXPECT_EQ(read(0xDC00), 0xFF);
}

TEST_F(MouseTest, AmigaPhasesStepTowardThePointer)
{
    set("Mouse", 1);
    set("Mousetype", MOUSE_TYPE_AMIGA);
    set("Mouseport", 2);
    struct step_t {
        uint8_t x, y;
        uint8_t lines;     // $DC00 bits 0-3: Y phase on 0 and 2, X phase on 1 and 3
    };
    const step_t steps[] = {
        {0, 0, 0x0},
        {0, 0, 0x0},       // standing still: constant
        {1, 0, 0x2},
        {2, 0, 0xA},
        {3, 0, 0x8},
        {4, 0, 0x0},
        {3, 0, 0x8},
        {100, 0, 0x0},     // far ahead: one step, the rest is lost
        {100, 0, 0x0},
        {228, 0, 0x8},     // exactly half way round, above: a step back
        {100, 0, 0x0},     // half way round, below: a step forward
        {100, 1, 0x4},     // Y is negated: 1 is 255, a step back
    };
    int i = 0;
    for (const step_t &s : steps) {
        pointer_x_value = s.x;
        pointer_y_value = s.y;
        EXPECT_EQ(read(0xDC00), 0xF0 | s.lines) << "step " << i;
        i++;
    }
    // The mouse in port 2 leaves port B alone.
    EXPECT_EQ(read(0xDC01), 0xFF);
    EXPECT_EQ(mouse_get_pot_x(), 0);
}

TEST_F(MouseTest, Pots1351FollowThePointer)
{
    set("Mouse", 1);
    pointer_x_value = 40;
    pointer_y_value = 86;
    EXPECT_EQ(mouse_get_pot_x(), 40);
    EXPECT_EQ(mouse_get_pot_y(), 86);
    EXPECT_EQ(mouse_get_pot_x(), 40);
    // The port's lines carry nothing of it.
    EXPECT_EQ(read(0xDC01), 0xFF);
}

TEST_F(MouseTest, PaddlesAddTheWrappedMovementAndClamp)
{
    set("Mouse", 1);
    set("Mousetype", MOUSE_TYPE_PADDLE);
    set("Mouseport", 2);
    // CIA1 PA7 high, PA6 low: the pots of port 2.
    store(0xDC02, 0xC0);
    store(0xDC00, 0x80);
    struct step_t {
        uint8_t x;
        uint8_t pot;       // 255 - paddle value
    };
    const step_t steps[] = {
        {10, 255},         // from the start position 255: across the seam, -117: clamped at 0
        {20, 245},
        {120, 145},
        {4, 133},          // forward across the seam: +12
        {110, 27},
        {126, 11},
        {10, 0},           // 244 + 12 clamps at 255
        {0, 10},
    };
    int i = 0;
    for (const step_t &s : steps) {
        pointer_x_value = s.x;
        EXPECT_EQ(mouse_get_pot_x(), s.pot) << "step " << i;
        i++;
    }
    // Y has its own value (255 at the start) and last position: from 255
    // to 12 across the seam is -115.
    pointer_y_value = 12;
    EXPECT_EQ(mouse_get_pot_y(), 255 - 140);

    // The pots of port 1 are selected: their stored values, unchanged by the pointer.
    store(0xDC00, 0x40);
    for (uint8_t x : {30, 90}) {
        pointer_x_value = x;
        EXPECT_EQ(mouse_get_pot_x(), 255);
        EXPECT_EQ(mouse_get_pot_y(), 0);
    }
    // Back on port 2: the value stayed at 245.
    store(0xDC00, 0x80);
    pointer_x_value = 0;
    EXPECT_EQ(mouse_get_pot_x(), 10);
}

} // namespace
