/*
 * mouse.cpp - the host pointer as a 1351, NEOS or Amiga mouse or as
 * paddles.
 *
 * The 1351 and the paddles answer through the SID's pot lines; the NEOS
 * mouse hands out its movement as four nibbles on the joystick lines,
 * clocked by the computer through bit 4 of the CIA1 port; the Amiga mouse
 * shows quadrature phases on the joystick lines. The file runs: settings
 * and options, the shared movement arithmetic, NEOS, Amiga, pots.
 */
#include "machine/mouse.h"

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "core/translate.h"
#include "machine/alarm.h"
#include "machine/maincpu.h"

int mouse_enabled;
int mouse_type;
int mouse_port = 1;

namespace {

constexpr uint8_t NEOS_STROBE = 0x10;
constexpr uint32_t NEOS_IDLE_DELAY = 100;   // cycles after the fourth edge

uint8_t (*pointer_x)(void) = archdep_mouse_get_x;
uint8_t (*pointer_y)(void) = archdep_mouse_get_y;

int right_button;

// NEOS protocol: 0 idle, 1-4 the nibble being shown, 5 done until the alarm.
struct neos_t {
    int state;
    uint8_t last_byte = 0xFF;
    int last_x;
    int last_y;
    int8_t dx;
    int8_t dy;
    alarm_t *alarm;
};
neos_t neos;

struct amiga_t {
    uint8_t last_x;
    uint8_t last_y;
    int phase_x;
    int phase_y;
};
amiga_t amiga;

// Paddles: per pot-pair selection (CIA1 PA6-7) the last pointer position
// and the paddle values.
struct paddles_t {
    int selection = 1;
    int last[4][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}};
    int value[4][2] = {{0, 255}, {0, 255}, {0, 255}, {0, 255}};
};
paddles_t paddles;

// ---- settings and options ----------------------------------------------------------

int set_mouse_enabled(int value, void *)
{
    mouse_enabled = value;
    archdep_mouse_enable_hook();
    return 0;
}

int set_mouse_type(int value, void *)
{
    if (value < 0 || value >= MOUSE_TYPE_NUM) {
        return -1;
    }
    mouse_type = value;
    return 0;
}

int set_mouse_port(int value, void *)
{
    if (value != 1 && value != 2) {
        return -1;
    }
    mouse_port = value;
    return 0;
}

const resource_int_t mouse_resources_int[] = {
    {"Mouse", 0, RES_EVENT_SAME, 0, &mouse_enabled, set_mouse_enabled, nullptr},
    RESOURCE_INT_LIST_END
};

const resource_int_t mouse_kind_resources_int[] = {
    {"Mousetype", MOUSE_TYPE_1351, RES_EVENT_SAME, 0, &mouse_type, set_mouse_type, nullptr},
    {"Mouseport", 1, RES_EVENT_SAME, 0, &mouse_port, set_mouse_port, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t mouse_cmdline_options[] = {
    {"-mouse", SET_RESOURCE, 0, nullptr, nullptr, "Mouse", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Enable mouse grab"},
    {"+mouse", SET_RESOURCE, 0, nullptr, nullptr, "Mouse", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Disable mouse grab"},
    {"-mousetype", SET_RESOURCE, 1, nullptr, nullptr, "Mousetype", 0, USE_PARAM_ID, USE_DESCRIPTION_STRING, IDCLS_P_VALUE,
     0, nullptr, "Select the mouse type (0 = 1351, 1 = NEOS, 2 = Amiga, 3 = Paddles)"},
    {"-mouseport", SET_RESOURCE, 1, nullptr, nullptr, "Mouseport", 0, USE_PARAM_ID, USE_DESCRIPTION_STRING, IDCLS_P_VALUE,
     0, nullptr, "Select the joystick port the mouse is attached to"},
    CMDLINE_LIST_END
};

// ---- movement ----------------------------------------------------------------------------

// The pointer moves on a circle of 128: a step across the seam between 127
// and 0 is the short way round, not a jump across the whole range.
int8_t wrapped_delta(int v, int o)
{
    uint8_t d = static_cast<uint8_t>(v - o);
    if ((v < o && o >= 112 && v <= 15) || (v > o && o <= 15 && v >= 112)) {
        d = static_cast<uint8_t>(d - 0x80);
    }
    return static_cast<int8_t>(d);
}

// One step toward the new value the shorter way round 256.
int phase_step(uint8_t now, uint8_t before)
{
    const uint8_t diff = static_cast<uint8_t>(now - before);
    if (diff == 0) {
        return 0;
    }
    if (diff < 0x80) {
        return 1;
    }
    if (diff > 0x80) {
        return -1;
    }
    return now < before ? 1 : -1;
}

constexpr uint8_t amiga_phase_bits[4] = {0, 1, 5, 4};

uint8_t paddle_pot(int axis, uint8_t host)
{
    const int s = paddles.selection;
    if (s == mouse_port) {
        const int d = wrapped_delta(host, paddles.last[s][axis]);
        paddles.last[s][axis] = host;
        int v = paddles.value[s][axis] + d;
        paddles.value[s][axis] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    return static_cast<uint8_t>(255 - paddles.value[s][axis]);
}

} // namespace

// ---- life cycle -----------------------------------------------------------------------------

int mouse_resources_init(void)
{
    if (resources_register_int(mouse_resources_int) < 0 || resources_register_int(mouse_kind_resources_int) < 0) {
        return -1;
    }
    return archdep_mouse_register_settings();
}

int mouse_cmdline_options_init(void)
{
    if (cmdline_register_options(mouse_cmdline_options) < 0) {
        return -1;
    }
    return archdep_mouse_register_options();
}

void mouse_init(void)
{
    neos.last_byte = 0xFF;
    right_button = 0;
    neos.alarm = alarm_new(maincpu_alarm_context, "NEOSMOUSEAlarm", mouse_neos_alarm, nullptr);
    archdep_mouse_init();
}

void mouse_set_pointer_source(uint8_t (*get_x)(void), uint8_t (*get_y)(void))
{
    pointer_x = get_x != nullptr ? get_x : archdep_mouse_get_x;
    pointer_y = get_y != nullptr ? get_y : archdep_mouse_get_y;
    neos = neos_t{};
    amiga = amiga_t{};
    paddles = paddles_t{};
    right_button = 0;
}

// ---- paddle selection and NEOS ------------------------------------------------------------------

void mouse_set_paddle_port(int value)
{
    paddles.selection = value & 3;
}

void mouse_neos_store(uint8_t byte)
{
    const bool falling = (neos.last_byte & NEOS_STROBE) && !(byte & NEOS_STROBE);
    const bool rising = !(neos.last_byte & NEOS_STROBE) && (byte & NEOS_STROBE);
    switch (neos.state) {
    case 0:
        // The first falling edge samples the movement since the last one.
        if (falling) {
            neos.state = 1;
            const int x = pointer_x();
            const int y = pointer_y();
            int8_t dx = wrapped_delta(x, neos.last_x);
            int8_t dy = wrapped_delta(y, neos.last_y);
            neos.last_x = x;
            neos.last_y = y;
            dx = static_cast<int8_t>(dx >> 1);
            dy = static_cast<int8_t>(dy >> 1);
            neos.dx = static_cast<int8_t>(-dx);
            neos.dy = dy;
        }
        break;
    case 1:
        if (rising) {
            neos.state = 2;
        }
        break;
    case 2:
        if (falling) {
            neos.state = 3;
        }
        break;
    case 3:
        // After the fourth edge the mouse returns to idle on its own.
        if (rising) {
            neos.state = 4;
            if (neos.alarm != nullptr) {
                alarm_set(neos.alarm, maincpu_clk + NEOS_IDLE_DELAY);
            }
        }
        break;
    case 4:
        neos.state = 5;
        break;
    default:
        break;
    }
    neos.last_byte = byte;
}

uint8_t mouse_neos_get_bits(void)
{
    const uint8_t dx = static_cast<uint8_t>(neos.dx);
    const uint8_t dy = static_cast<uint8_t>(neos.dy);
    switch (neos.state) {
    case 1:
        return static_cast<uint8_t>(0xF0 | (dx >> 4));
    case 2:
        return static_cast<uint8_t>(0xF0 | (dx & 0x0F));
    case 3:
        return static_cast<uint8_t>(0xF0 | (dy >> 4));
    case 4:
        return static_cast<uint8_t>(0xF0 | (dy & 0x0F));
    default:
        return 0xFF;
    }
}

void mouse_neos_alarm(uint32_t, void *)
{
    alarm_unset(neos.alarm);
    neos.state = 0;
}

// ---- Amiga ---------------------------------------------------------------------------------------

uint8_t mouse_amiga_get_bits(void)
{
    const uint8_t x = pointer_x();
    const uint8_t y = static_cast<uint8_t>(-pointer_y());
    amiga.phase_x += phase_step(x, amiga.last_x);
    amiga.phase_y += phase_step(y, amiga.last_y);
    amiga.last_x = x;
    amiga.last_y = y;
    return static_cast<uint8_t>(0xF0 | amiga_phase_bits[amiga.phase_y & 3]
                                | (amiga_phase_bits[amiga.phase_x & 3] << 1));
}

// ---- pots ------------------------------------------------------------------------------------------

uint8_t mouse_get_pot_x(void)
{
    switch (mouse_type) {
    case MOUSE_TYPE_1351:
        return pointer_x();
    case MOUSE_TYPE_NEOS:
    case MOUSE_TYPE_AMIGA:
        return right_button ? 255 : 0;
    case MOUSE_TYPE_PADDLE:
        return paddle_pot(0, pointer_x());
    default:
        return 255;
    }
}

uint8_t mouse_get_pot_y(void)
{
    switch (mouse_type) {
    case MOUSE_TYPE_1351:
        return pointer_y();
    case MOUSE_TYPE_PADDLE:
        return paddle_pot(1, pointer_y());
    default:
        return 255;
    }
}
