/*
 * standin_chips.h - entry points of the computer's CIA glue, keyboard,
 * joysticks, light pen, mouse, tune player and serial-bus traps that the
 * machine calls, until those components are built (their own headers then
 * declare them, and the stand-ins in standin_chips.cpp go).
 */
#pragma once

#include <cstdint>

#include "machine/c64.h"

struct snapshot_s;

// The computer's two CIAs.
void cia1_setup_context(machine_context_t *ctx);
void cia2_setup_context(machine_context_t *ctx);
void cia1_init(void);
void cia2_init(void);
uint8_t cia1_read(uint16_t addr);
void cia1_store(uint16_t addr, uint8_t value);
uint8_t cia1_peek(uint16_t addr);
uint8_t cia2_read(uint16_t addr);
void cia2_store(uint16_t addr, uint8_t value);
uint8_t cia2_peek(uint16_t addr);

// Keyboard matrix, key maps and RESTORE.
int keyboard_set_keymap_index(int index, void *param);
int keyboard_set_keymap_file(const char *name, void *param);   // param: kind 0-2
int keyboard_snapshot_write_module(struct snapshot_s *s);
int keyboard_snapshot_read_module(struct snapshot_s *s);
void keyboard_event_playback(uint32_t offset, void *data);
void keyboard_restore_event_playback(uint32_t offset, void *data);
void c64_keyboard_init(void);
void c64_keyboard_restore_nmi(int pressed);

// Joysticks and light pen.
int joystick_snapshot_write_module(struct snapshot_s *s);
int joystick_snapshot_read_module(struct snapshot_s *s);
void joystick_event_playback(uint32_t offset, void *data);
int lightpen_resources_init(void);
int lightpen_cmdline_options_init(void);
void lightpen_init(void);
int lightpen_register_window(uint32_t (*fn)(int x, int y), int window);
void lightpen_register_trigger(void (*fn)(uint32_t clk));

// Mouse.
int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);

// Tune player.
int psid_resources_init(void);
int psid_cmdline_options_init(void);
int psid_load_file(const char *name);
void psid_init_driver(void);
void psid_init_tune(void);
uint32_t psid_frame_tick(void);

// Serial-bus traps of the KERNAL (non-zero: the call was served).
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);
