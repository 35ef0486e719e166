// Set-up shared by the front-end tests (frontend_test.h).
#include "frontend_test.h"

#include <ostream>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/menu.h"
#include "support/canvas_watch.h"
#include "frontend/menu_text.h"
#include "frontend/ui.h"
#include "machine/joystick.h"
#include "machine/maincpu.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

namespace frontend_test {

// Holds the recorded calls in the order they arrive. The three sink functions and recording_shift
// append to it, and FrontendTest::SetUp empties it, so a test sees only its own calls.
std::vector<key_call> key_calls;

namespace {

int refresh_rate_value = 1;
int psid_tune_value;

// The last field of each table entry comes in as param, so one setter serves both variables. It
// takes every value.
int set_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// Stand-ins for settings other components own, registered only when the
// test program has no real owner of them.
const resource_int_t test_settings[] = {
    {"RefreshRate", 1, RES_EVENT_NO, 0, &refresh_rate_value, set_int, &refresh_rate_value},
    {"PSIDTune", 0, RES_EVENT_NO, 0, &psid_tune_value, set_int, &psid_tune_value},
    RESOURCE_INT_LIST_END,
};

// key_call's == compares all four fields, so the ones a call has no use for get fixed values:
// pressing key 5 records {'p', 5, 0, 1}, releasing it {'r', 5, 0, 0}.
void sink_set_key(int row, int column, int pressed) { key_calls.push_back({'m', row, column, pressed}); }
void sink_pressed(int key) { key_calls.push_back({'p', key, 0, 1}); }
void sink_released(int key) { key_calls.push_back({'r', key, 0, 0}); }

const gp2x_key_sink_t recording_sink = {
    .set_key = sink_set_key,
    .key_pressed = sink_pressed,
    .key_released = sink_released,
};

struct FrontendEnvironment : testing::Environment {
    void SetUp() override
    {
        ASSERT_EQ(resources_init("C64"), 0);
        int v;
        // A negative result means nobody registered the name. This one lookup decides for the
        // whole table, PSIDTune included.
        if (resources_get_int("RefreshRate", &v) < 0) {
            ASSERT_EQ(resources_register_int(test_settings), 0);
        }
        const char *unzip;
        if (resources_get_string("UnzipProgram", &unzip) < 0) {
            ASSERT_EQ(menu_resources_init(), 0);
        }
        // FrontendTest::SetUp writes through maincpu_int_status, so it has to exist before the
        // first test.
        maincpu_int_status_alloc();
    }
    void TearDown() override
    {
        maincpu_int_status_free();
        resources_shutdown();
        menu_resources_shutdown();
        log_close_all();
    }
};

// Registers during static initialisation, before the tests run. Googletest owns the object and
// deletes it.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new FrontendEnvironment);

} // namespace

std::string to_string(const key_call &c)
{
    return std::string(1, c.kind) + "(" + std::to_string(c.a) + "," + std::to_string(c.b) + "," +
           std::to_string(c.pressed) + ")";
}

std::ostream &operator<<(std::ostream &os, const key_call &c) { return os << to_string(c); }

// A failed ASSERT returns from this function only; the caller carries on.
void set_refresh_rate(int rate) { ASSERT_EQ(resources_set_int("RefreshRate", rate), 0); }

void recording_shift(int pressed) { key_calls.push_back({'s', pressed, 0, 0}); }

void FrontendTest::SetUp()
{
    ASSERT_EQ(platform_select(PLATFORM_MEMORY), 0);
    ASSERT_EQ(ui_init(), 0);
    gp2x_display_reset();
    canvas_watch_reset();
    gp2x_input_reset();
    menu_vkbd_reset();
    menu_vkbd_set_shift_hook(recording_shift);
    gp2x_input_set_key_sink(&recording_sink);
    joystick_reset_for_tests();
    key_calls.clear();
    set_refresh_rate(1);
    // The interrupt status outlives each test, so a trap left by the previous one is dropped here.
    maincpu_int_status->trap_func = nullptr;
    maincpu_int_status->global_pending_int = 0;
}

void FrontendTest::TearDown()
{
    gp2x_input_set_key_sink(nullptr);
    menu_vkbd_set_shift_hook(nullptr);
    // Index 0 is the handheld itself, with the USB pads after it, hence <=.
    for (int pad = 0; pad <= GP2X_USB_PADS_MAX; pad++) {
        platform_set_buttons(pad, 0);
    }
    platform_set_usb_pad_count(0);
    ui_shutdown();
    platform_select(PLATFORM_SDL);
}

void FrontendTest::poll(uint32_t buttons)
{
    platform_set_buttons(0, buttons);
    // A press and its release take two calls, the second with 0.
    gp2x_input_poll();
}

} // namespace frontend_test
