/*
 * joystick.h - the joystick ports, the host key sets that drive them and
 * the user-port joystick adapters.
 *
 * Ports 1 and 2 are the control ports CIA1 reads, ports 3 and 4 the extra
 * ports of a user-port adapter read through CIA2. Changes made through the
 * value operations go into a pending copy that the "Joystick" alarm
 * latches after a random delay; the front end sets the handheld's own
 * bits once per frame, shown at once beside the latched ones.
 */
#pragma once

#include <cstdint>

struct snapshot_s;

#define JOYSTICK_NUM_PORTS 5
// Byte 0: the port changed last; bytes 1-4: ports 1-4. Port bits, 1 = active:
enum : uint8_t {
    JOYSTICK_UP = 0x01,
    JOYSTICK_DOWN = 0x02,
    JOYSTICK_LEFT = 0x04,
    JOYSTICK_RIGHT = 0x08,
    JOYSTICK_FIRE = 0x10
};
extern uint8_t joystick_value[JOYSTICK_NUM_PORTS];
extern uint8_t joystick_pending[JOYSTICK_NUM_PORTS];

// "ExtraJoy" and "ExtraJoyType": the user-port adapter and its wiring.
extern int extra_joystick_enable;
extern int extra_joystick_type;

// Places of a key set, in this order.
enum {
    KEYSET_FIRE = 0, KEYSET_SW, KEYSET_S, KEYSET_SE, KEYSET_W, KEYSET_E, KEYSET_NW, KEYSET_N, KEYSET_NE,
    KEYSET_NUM_KEYS
};
#define JOYSTICK_KEYSET_NUM 3   // set 0 (key number 0 everywhere), "KeySet1", "KeySet2"

// Settings: the key sets, "KeySetEnable", "JoyOpposite", "ExtraJoy",
// "ExtraJoyType", then the host layer's "JoyDevice1".."JoyDevice4".
int joystick_resources_init(void);
// The "Joystick" latch alarm; the front end's and host's joysticks.
int joystick_init(void);

// The front end's own part of a port (the handheld's pad and the USB pads:
// up, down, left, right and fire of bits), shown at once. The port reads
// it together with what the key sets and host joysticks hold through the
// latch, so neither wipes the other. Port 1-4; other bits of the port stay.
void joystick_set_front_end(unsigned int port, uint8_t bits);

// Port changes through the latch (port 1-4); ignored during playback.
void joystick_value_or(unsigned int port, uint8_t bits);
void joystick_value_and(unsigned int port, uint8_t mask);
void joystick_value_set(unsigned int port, uint8_t value);
void joystick_schedule_latch(void);
void joystick_latch_alarm(uint32_t offset, void *data);
void joystick_latch(void);
// Event type 3: the five recorded bytes, latched at once.
void joystick_event_playback(uint32_t offset, void *data);

// A host key of key set 0-2 acting on port 1-4: 1 when the set claims it.
int joystick_keyset_key_pressed(int key, int set, unsigned int port);
int joystick_keyset_key_released(int key, int set, unsigned int port);
void joystick_clear_keyset_state(void);

// Module "JOYSTICK" 1.0: bytes 0-2 of joystick_value. A snapshot without
// it reads as success; a short one gives -1 and changes nothing.
int joystick_snapshot_write_module(struct snapshot_s *s);
int joystick_snapshot_read_module(struct snapshot_s *s);

// User-port adapters ("ExtraJoyType" 0-4): the CIA2 port B input and the
// other wires of each.
uint8_t extrajoy_read_type0(void);
uint8_t extrajoy_read_type1(void);
uint8_t extrajoy_read_type2(void);
uint8_t extrajoy_read_type3(void);
uint8_t extrajoy_read_type4(void);
void extrajoy_select_type0(uint8_t port_b_output);
uint8_t extrajoy_read_pa2_type4(void);          // 0 or 4
void extrajoy_store_sdr_type4(uint8_t byte);    // CIA1 shifted a byte out
uint8_t extrajoy_read_sdr_type4(void);
// Back to the start state (tests).
void joystick_reset_for_tests(void);
