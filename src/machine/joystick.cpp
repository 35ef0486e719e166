/*
 * joystick.cpp - joystick ports, key sets and user-port joystick adapters.
 *
 * The value operations write the pending port bytes; the "Joystick" alarm
 * latches them after a random delay and records the event. Key sets turn
 * nine host keys each into directions and fire. The adapters wire ports 3
 * and 4 to CIA2's port B (and, for one of them, to PA2 and the serial
 * registers). The file runs: settings, latch, value operations, key sets,
 * adapters, and the snapshot module.
 */
#include "machine/joystick.h"

#include <cstring>

#include "core/archdep.h"
#include "core/event.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "frontend/gp2x_input.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"

// Carries joystick input from the host to the bytes the emulated machine reads. Key sets and other
// callers change joystick_pending through the value operations, which schedule the latch; the
// latch copies it to latched, adds the front end's bits and publishes joystick_value. The adapters
// and the snapshot writer read that published array. Byte 0 of the port arrays holds the number of
// the port changed last, so ports count from 1. During event playback the value operations do
// nothing, and recorded bytes take their place.
uint8_t joystick_value[JOYSTICK_NUM_PORTS];
uint8_t joystick_pending[JOYSTICK_NUM_PORTS];
int extra_joystick_enable;
int extra_joystick_type;

namespace {

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;
constexpr const char SNAP_MODULE_NAME[] = "JOYSTICK";
constexpr unsigned int SNAP_PORT_BYTES = 3;     // byte 0, ports 1 and 2

// Direction bits of each key-set place, in place order.
constexpr uint8_t place_bits[KEYSET_NUM_KEYS] = {
    JOYSTICK_FIRE,                      // fire
    JOYSTICK_DOWN | JOYSTICK_LEFT,      // south-west
    JOYSTICK_DOWN,                      // south
    JOYSTICK_DOWN | JOYSTICK_RIGHT,     // south-east
    JOYSTICK_LEFT,                      // west
    JOYSTICK_RIGHT,                     // east
    JOYSTICK_UP | JOYSTICK_LEFT,        // north-west
    JOYSTICK_UP,                        // north
    JOYSTICK_UP | JOYSTICK_RIGHT,       // north-east
};

// The two straight places of each diagonal place (-1: not a diagonal).
struct diagonal_t {
    int vertical;
    int horizontal;
};
constexpr diagonal_t diagonals[KEYSET_NUM_KEYS] = {
    {-1, -1}, {KEYSET_S, KEYSET_W}, {-1, -1}, {KEYSET_S, KEYSET_E}, {-1, -1},
    {-1, -1}, {KEYSET_N, KEYSET_W}, {-1, -1}, {KEYSET_N, KEYSET_E},
};

// The directions a newly set direction excludes (by its low four bits).
constexpr uint8_t opposite[16] = {0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15};

constexpr uint8_t PORT_BITS = JOYSTICK_UP | JOYSTICK_DOWN | JOYSTICK_LEFT | JOYSTICK_RIGHT | JOYSTICK_FIRE;

uint8_t latched[JOYSTICK_NUM_PORTS];      // the pending bytes as the latch showed them last
uint8_t front_end[JOYSTICK_NUM_PORTS];    // the front end's bits of each port

int keyset[JOYSTICK_KEYSET_NUM][KEYSET_NUM_KEYS];           // set 0 stays all 0
// Tells the release of a diagonal key which straight keys are still down.
int keyset_pressed[JOYSTICK_KEYSET_NUM][KEYSET_NUM_KEYS];
int keyset_enable = 1;
// When 0, pressing a direction drops the opposite one; otherwise both can be set together.
int joy_opposite;

uint8_t type4_sdr = 0xFF;       // what CIA2's serial register reads
int type0_source;               // 0: port 3, 1: port 4

// Null until joystick_init; meanwhile joystick_schedule_latch latches without a delay.
alarm_t *latch_alarm;
// LOG_DEFAULT also marks the log as not yet opened.
log_t joystick_log = LOG_DEFAULT;

// ---- settings ---------------------------------------------------------------------

int set_int_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// The same table cell serves as value pointer and as setter parameter, so a changed setting takes
// effect at the next key lookup.
#define KEYSET_ROW(name, set, place) \
    {name, 0, RES_EVENT_NO, 0, &keyset[set][place], set_int_value, &keyset[set][place]}

const resource_int_t joystick_resources_int[] = {
    KEYSET_ROW("KeySet1NorthWest", 1, KEYSET_NW),
    KEYSET_ROW("KeySet1North", 1, KEYSET_N),
    KEYSET_ROW("KeySet1NorthEast", 1, KEYSET_NE),
    KEYSET_ROW("KeySet1East", 1, KEYSET_E),
    KEYSET_ROW("KeySet1SouthEast", 1, KEYSET_SE),
    KEYSET_ROW("KeySet1South", 1, KEYSET_S),
    KEYSET_ROW("KeySet1SouthWest", 1, KEYSET_SW),
    KEYSET_ROW("KeySet1West", 1, KEYSET_W),
    KEYSET_ROW("KeySet1Fire", 1, KEYSET_FIRE),
    KEYSET_ROW("KeySet2NorthWest", 2, KEYSET_NW),
    KEYSET_ROW("KeySet2North", 2, KEYSET_N),
    KEYSET_ROW("KeySet2NorthEast", 2, KEYSET_NE),
    KEYSET_ROW("KeySet2East", 2, KEYSET_E),
    KEYSET_ROW("KeySet2SouthEast", 2, KEYSET_SE),
    KEYSET_ROW("KeySet2South", 2, KEYSET_S),
    KEYSET_ROW("KeySet2SouthWest", 2, KEYSET_SW),
    KEYSET_ROW("KeySet2West", 2, KEYSET_W),
    KEYSET_ROW("KeySet2Fire", 2, KEYSET_FIRE),
    {"KeySetEnable", 1, RES_EVENT_NO, 0, &keyset_enable, set_int_value, &keyset_enable},
    {"JoyOpposite", 0, RES_EVENT_NO, 0, &joy_opposite, set_int_value, &joy_opposite},
    RESOURCE_INT_LIST_END
};

#undef KEYSET_ROW

const resource_int_t extrajoy_resources_int[] = {
    {"ExtraJoy", 0, RES_EVENT_NO, 0, &extra_joystick_enable, set_int_value, &extra_joystick_enable},
    {"ExtraJoyType", 0, RES_EVENT_NO, 0, &extra_joystick_type, set_int_value, &extra_joystick_type},
    RESOURCE_INT_LIST_END
};

// Port 0 is refused because its byte is a port number, not stick bits.
bool port_valid(unsigned int port)
{
    return port >= 1 && port < JOYSTICK_NUM_PORTS;
}

// The first place of the set holding the key, or -1.
int keyset_place(int key, int set)
{
    // With key sets disabled no key matches, so the press and release functions return 0 and leave
    // the port unchanged.
    if (!keyset_enable || set < 0 || set >= JOYSTICK_KEYSET_NUM) {
        return -1;
    }
    for (int i = 0; i < KEYSET_NUM_KEYS; i++) {
        // A key assigned to two places of one set acts as the first of them in place order.
        if (keyset[set][i] == key) {
            return i;
        }
    }
    return -1;
}

} // namespace

// ---- life cycle ----------------------------------------------------------------------

int joystick_resources_init(void)
{
    if (resources_register_int(joystick_resources_int) < 0 || resources_register_int(extrajoy_resources_int) < 0) {
        return -1;
    }
    return archdep_joystick_register_settings();
}

// maincpu_alarm_context must exist by now, as the latch alarm is created in it.
int joystick_init(void)
{
    if (joystick_log == LOG_DEFAULT) {
        joystick_log = log_open("Joystick");
    }
    latch_alarm = alarm_new(maincpu_alarm_context, "Joystick", joystick_latch_alarm, nullptr);
    // Passes the whole table as one flat run of ints: set 0 fills the first nine, and set 1 begins
    // at index 9.
    gp2x_joystick_init(&keyset[0][0]);
    return archdep_joystick_init();
}

void joystick_reset_for_tests(void)
{
    memset(joystick_value, 0, sizeof joystick_value);
    memset(joystick_pending, 0, sizeof joystick_pending);
    memset(latched, 0, sizeof latched);
    memset(front_end, 0, sizeof front_end);
    memset(keyset, 0, sizeof keyset);
    memset(keyset_pressed, 0, sizeof keyset_pressed);
    keyset_enable = 1;
    joy_opposite = 0;
    extra_joystick_enable = 0;
    extra_joystick_type = 0;
    type4_sdr = 0xFF;
    type0_source = 0;
    latch_alarm = nullptr;
}

// ---- latch ------------------------------------------------------------------------------

void joystick_schedule_latch(void)
{
    if (latch_alarm == nullptr) {
        // Without the alarm (before joystick_init) a change shows at once.
        joystick_latch();
        return;
    }
    // The latch copies all ports at once, so changes made before the alarm fires become visible
    // together.
    alarm_set(latch_alarm, maincpu_clk + keyboard_latch_random_delay());
}

void joystick_latch(void)
{
    // The copy lets joystick_set_front_end rebuild a port later without exposing pending changes
    // that are still waiting for the alarm. front_end[0] stays 0, so the port number in byte 0
    // passes through unchanged.
    memcpy(latched, joystick_pending, sizeof latched);
    for (unsigned int port = 0; port < JOYSTICK_NUM_PORTS; port++) {
        joystick_value[port] = static_cast<uint8_t>(latched[port] | front_end[port]);
    }
    ui_show_joystick_state(joystick_value);
}

// Takes effect at once, with no alarm and no recorded event.
void joystick_set_front_end(unsigned int port, uint8_t bits)
{
    if (!port_valid(port)) {
        return;
    }
    front_end[port] = bits & PORT_BITS;
    // Rebuilt from both sources, so clearing a front-end bit does not release a direction or fire
    // that the latched byte still holds. Bits outside PORT_BITS keep their value.
    joystick_value[port] = static_cast<uint8_t>((joystick_value[port] & ~PORT_BITS) |
                                                ((latched[port] | front_end[port]) & PORT_BITS));
}

// Unsets the alarm first so that one scheduling gives one latch. The event is recorded last
// because it must contain the newly published bytes.
void joystick_latch_alarm(uint32_t, void *)
{
    alarm_unset(latch_alarm);
    joystick_latch();
    event_record(EVENT_JOYSTICK_VALUE, joystick_value, JOYSTICK_NUM_PORTS);
}

// data must hold JOYSTICK_NUM_PORTS bytes. They are latched directly, since the random delay had
// already passed when the event was recorded.
void joystick_event_playback(uint32_t, void *data)
{
    memcpy(joystick_pending, data, JOYSTICK_NUM_PORTS);
    joystick_latch();
}

// ---- value operations ------------------------------------------------------------------

void joystick_value_or(unsigned int port, uint8_t bits)
{
    if (event_playback_active() || !port_valid(port)) {
        return;
    }
    joystick_pending[port] |= bits;
    if (!joy_opposite) {
        // The new bits are set first, then their opposites removed: bits 0x01 look up 2, which
        // clears 0x02. If bits itself holds an opposed pair such as 0x03, the lookup gives 3 and
        // both are cleared.
        joystick_pending[port] &= static_cast<uint8_t>(~opposite[bits & 0x0F]);
    }
    joystick_pending[0] = static_cast<uint8_t>(port);
    joystick_schedule_latch();
}

// The mask names the bits to keep, so a caller releasing bits passes their complement.
void joystick_value_and(unsigned int port, uint8_t mask)
{
    if (event_playback_active() || !port_valid(port)) {
        return;
    }
    joystick_pending[port] &= mask;
    joystick_pending[0] = static_cast<uint8_t>(port);
    joystick_schedule_latch();
}

void joystick_value_set(unsigned int port, uint8_t value)
{
    // Compares with the pending byte, not the published one, so repeating a value that is still
    // waiting schedules nothing new. The value is stored as given, without dropping opposites.
    if (event_playback_active() || !port_valid(port) || joystick_pending[port] == value) {
        return;
    }
    joystick_pending[port] = value;
    joystick_pending[0] = static_cast<uint8_t>(port);
    joystick_schedule_latch();
}

// ---- key sets ------------------------------------------------------------------------------

int joystick_keyset_key_pressed(int key, int set, unsigned int port)
{
    const int place = keyset_place(key, set);
    if (place < 0) {
        return 0;
    }
    joystick_value_or(port, place_bits[place]);
    // The key is marked as held even when joystick_value_or ignored the press, for instance during
    // playback.
    keyset_pressed[set][place] = 1;
    return 1;
}

// A diagonal gives up only the straight directions whose own keys are not
// held.
int joystick_keyset_key_released(int key, int set, unsigned int port)
{
    const int place = keyset_place(key, set);
    if (place < 0) {
        return 0;
    }
    uint8_t bits = place_bits[place];
    const diagonal_t &d = diagonals[place];
    // For a diagonal the bits are rebuilt from its two straight parts. Releasing south-west while
    // the south key is held clears left and keeps down.
    if (d.vertical >= 0) {
        bits = 0;
        if (!keyset_pressed[set][d.vertical]) {
            bits |= place_bits[d.vertical];
        }
        if (!keyset_pressed[set][d.horizontal]) {
            bits |= place_bits[d.horizontal];
        }
    }
    joystick_value_and(port, static_cast<uint8_t>(~bits));
    keyset_pressed[set][place] = 0;
    return 1;
}

// Forgets which keys are held; direction bits already in joystick_pending stay set.
void joystick_clear_keyset_state(void)
{
    memset(keyset_pressed, 0, sizeof keyset_pressed);
}

// ---- user-port adapters ---------------------------------------------------------------------

uint8_t extrajoy_read_type0(void)
{
    const uint8_t j3 = joystick_value[3];
    const uint8_t j4 = joystick_value[4];
    const uint8_t directions = (type0_source == 0 ? j3 : j4) & 0x0F;
    return static_cast<uint8_t>(~((j3 & JOYSTICK_FIRE) | ((j4 & JOYSTICK_FIRE) << 1) | directions));
}

void extrajoy_select_type0(uint8_t port_b_output)
{
    // Bit 7 of the output chooses the stick: 0x80 selects port 3, 0x00 selects port 4.
    type0_source = (port_b_output & 0x80) ? 0 : 1;
}

uint8_t extrajoy_read_type1(void)
{
    const uint8_t j3 = joystick_value[3];
    const uint8_t j4 = joystick_value[4];
    uint8_t v = static_cast<uint8_t>((j3 & 0x0F) | ((j4 & 0x0F) << 4));
    // This layout has no line left for fire, so it shows as the two lowest direction bits
    // together, a pair that opposite[] treats as opposed. Port 3 at 0x04 plus fire gives 0x07,
    // read as 0xF8. While fire is held, those two directions cannot be told apart.
    if (j3 & JOYSTICK_FIRE) {
        v |= 0x03;
    }
    if (j4 & JOYSTICK_FIRE) {
        v |= 0x30;
    }
    return static_cast<uint8_t>(~v);
}

uint8_t extrajoy_read_type2(void)
{
    // Serves port 3 alone; the top three bits read 1.
    return static_cast<uint8_t>(~joystick_value[3] | 0xE0);
}

// Lays port 3 out in the upper five bits, up at the top and fire at the bottom, with the low three
// reading 1. Up with fire gives 0x88, read as 0x77.
uint8_t extrajoy_read_type3(void)
{
    const uint8_t j3 = joystick_value[3];
    uint8_t v = 0;
    if (j3 & JOYSTICK_UP) {
        v |= 0x80;
    }
    if (j3 & JOYSTICK_DOWN) {
        v |= 0x40;
    }
    if (j3 & JOYSTICK_LEFT) {
        v |= 0x20;
    }
    if (j3 & JOYSTICK_RIGHT) {
        v |= 0x10;
    }
    if (j3 & JOYSTICK_FIRE) {
        v |= 0x08;
    }
    return static_cast<uint8_t>(~v);
}

uint8_t extrajoy_read_type4(void)
{
    // The directions fill the whole byte: 0x01 on port 3 and 0x08 on port 4 combine to 0x81, read
    // as 0x7E. Fire therefore travels elsewhere, port 3's through PA2 and port 4's through the
    // serial register.
    return static_cast<uint8_t>(~((joystick_value[3] & 0x0F) | ((joystick_value[4] & 0x0F) << 4)));
}

uint8_t extrajoy_read_pa2_type4(void)
{
    // The value 4 is bit 2, the position of PA2 in its port; a pressed button pulls it to 0.
    return (joystick_value[3] & JOYSTICK_FIRE) ? 0 : 4;
}

// The written byte is ignored. The store samples port 4's fire, and extrajoy_read_sdr_type4
// returns that sample until the next store, even if the button changes in between.
void extrajoy_store_sdr_type4(uint8_t)
{
    type4_sdr = (joystick_value[4] & JOYSTICK_FIRE) ? 0x00 : 0xFF;
}

uint8_t extrajoy_read_sdr_type4(void)
{
    return type4_sdr;
}

// ---- snapshot module -----------------------------------------------------------------------------

int joystick_snapshot_write_module(struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_MODULE_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte_array(m, joystick_value, SNAP_PORT_BYTES) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // A failed close also counts as a failed write.
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int joystick_snapshot_read_module(struct snapshot_s *s)
{
    snapshot_module_t *m = nullptr;
    const int found = snapshot_module_open_checked(s, SNAP_MODULE_NAME, {SNAP_MAJOR, SNAP_MINOR},
                                                   SNAPSHOT_VERSION_SAME_MAJOR, joystick_log, &m, nullptr);
    if (found != SNAPSHOT_MODULE_OPENED) {
        // A snapshot without this module is accepted and leaves the ports as they are; any other
        // failure to open it is an error.
        return found == SNAPSHOT_MODULE_MISSING ? 0 : -1;
    }
    uint8_t bytes[SNAP_PORT_BYTES];
    // Reads into a local buffer so that a short module leaves joystick_value untouched. The module
    // is closed before the result is checked, which covers both outcomes.
    const int r = snapshot_module_read_byte_array(m, bytes, SNAP_PORT_BYTES);
    snapshot_module_close(m);
    if (r < 0) {
        return -1;
    }
    memcpy(joystick_value, bytes, SNAP_PORT_BYTES);
    return 0;
}
