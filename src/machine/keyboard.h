/*
 * keyboard.h - the keyboard matrix CIA1 reads, key maps and RESTORE.
 *
 * Host keys arrive as host key numbers (Linux input key codes on this
 * handheld); a key map loaded from a ".tkm" file turns each into a matrix
 * position and rules for the two SHIFT keys. Every change goes into a
 * pending matrix; the "Keyboard" alarm shows each state it took to CIA1 in
 * turn, the first after a random delay, each held long enough for a
 * keyboard scan to see it. RESTORE is not in the matrix: it pulls the NMI
 * line.
 */
#pragma once

#include <cstdint>

struct snapshot_s;

#define KBD_ROWS 16     // rows 0-7 are CIA1's port A lines
#define KBD_COLS 8      // CIA1's port B lines

// The active matrix (bit c of row r: the key at row r, column c is down)
// and its column twin (bit r of column c), as CIA1 reads them.
extern uint32_t matrix[KBD_ROWS];
extern uint32_t matrix_cols[KBD_COLS];
// What the input has set since; the latch shows them in the active ones.
extern uint32_t pending_matrix[KBD_ROWS];
extern uint32_t pending_cols[KBD_COLS];

// Shift flags of a key map entry.
enum : int {
    KBD_SHIFT_VIRTUAL = 1,      // typed shifted: press the virtual shift key
    KBD_SHIFT_LEFT = 2,         // the key is the left SHIFT
    KBD_SHIFT_RIGHT = 4,        // the key is the right SHIFT
    KBD_SHIFT_NONE = 16,        // typed unshifted: both SHIFT keys released
    KBD_SHIFT_COMBINED = 32,    // another definition of this key follows
    KBD_SHIFT_ALTERNATIVE = 256 // alternative mapping, never used
};

// The virtual shift key of shifted mappings.
enum : int { KBD_VSHIFT_NONE = 0, KBD_VSHIFT_RSHIFT = 1, KBD_VSHIFT_LSHIFT = 2 };

// One key map entry; five 32-bit words.
typedef struct keyboard_conv_s {
    int32_t key;        // host key number; 0 in the end mark
    int32_t row;
    int32_t column;
    int32_t shift;      // KBD_SHIFT_* flags
    int32_t unused;
} keyboard_conv_t;

// The key map in force (read-only for others).
typedef struct keyboard_keymap_s {
    keyboard_conv_t *entries;   // count entries, then the end mark
    int count;
    int capacity;               // entries the array holds, the end mark included
    int lshift_row, lshift_column;   // -1: not set by the file
    int rshift_row, rshift_column;
    int vshift;                 // KBD_VSHIFT_*
    int restore_key[2];         // host key numbers, -1 when unset
    int key_40_80;
    int key_caps;
} keyboard_keymap_t;

// Start-up: log, latch alarm, front end's keyboard, then the key map of
// the remembered "KeymapIndex". Shutdown frees the key map.
void keyboard_init(void);
void keyboard_shutdown(void);

// Host key events from the front end; ignored during event playback.
void keyboard_key_pressed(int key);
void keyboard_key_released(int key);
// A matrix position set or cleared directly (on-screen keyboard, buttons);
// the new state is queued for the latch. Ignored for a position outside
// the matrix.
void keyboard_set_key(int row, int column, int pressed);
// Sets or clears a pending position and its twin bit: 0, or -1 for a row
// outside 0-15 or a column outside 0-7 (nothing changes).
int keyboard_set_pending_key(int row, int column, int pressed);
// Zeroes the active and the pending matrices and twins; nothing stays queued.
void keyboard_clear_matrix(void);
// Copies the pending matrices to the active ones at once (dropping what is
// queued), then tells the callback.
void keyboard_latch_matrix(void);
void keyboard_set_changed_callback(void (*fn)(const uint32_t *active_matrix));
// The "Keyboard" alarm's callback: shows the next step towards the oldest
// queued state and records the matrix. Keys other than SHIFT are released
// first, then the SHIFT keys change, then other keys are pressed, each a
// state of its own: a scan reading rows while the matrix changes never
// sees SHIFT with a key the entry meant without it, or the reverse.
void keyboard_latch_alarm(uint32_t offset, void *data);

// The latch delay, 0-16,383 cycles, comes from a generator of its own, so
// tests and event playback can make it repeatable. The joystick latch
// draws from it too.
void keyboard_latch_random_seed(uint32_t seed);
uint32_t keyboard_latch_random_delay(void);

// Setters behind "KeymapIndex" (0 symbolic, 1 positional, 2 symbolic
// German) and the three file names (param: kind 0-2). Before
// keyboard_init the index is only remembered.
int keyboard_set_keymap_index(int index, void *param);
int keyboard_set_keymap_file(const char *name, void *param);
// Reads a key map file found along the system-file path into the key map
// in force; -1 only when the file cannot be opened. Bad lines are logged
// and skipped.
int keyboard_keymap_load(const char *file);
const keyboard_keymap_t *keyboard_keymap_get(void);

// Event playback: type 1 (64 bytes, 16 little-endian rows) and type 2
// (4 bytes, 1 pressed, 0 released).
void keyboard_event_playback(uint32_t offset, void *data);
void keyboard_restore_event_playback(uint32_t offset, void *data);

// Module "KEYBOARD" 1.0: the active matrix and its twin. A snapshot
// without it reads as success; a short or inconsistent one gives -1 and
// changes nothing.
int keyboard_snapshot_write_module(struct snapshot_s *s);
int keyboard_snapshot_read_module(struct snapshot_s *s);

// The computer's side: the "RestoreKEY" interrupt source and the light
// pen of matrix column 4 (machine initialisation, after the CIAs).
void c64_keyboard_init(void);
// Pressed: an NMI edge now; released: nothing.
void c64_keyboard_restore_nmi(int pressed);
// After every latch: a column-4 key newly down triggers the light pen.
void c64_keyboard_changed(const uint32_t *active_matrix);
