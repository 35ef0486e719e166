/*
 * keyboard.cpp - the keyboard matrix, its input latch, key maps and
 * RESTORE.
 *
 * All input (host keys through the key map, positions set directly by the
 * front end, played-back events) writes the pending matrix. Each state it
 * takes is queued, and the "Keyboard" alarm shows them to CIA1 in order:
 * the first after a random delay, as the real keyboard's scan would see a
 * change at some unknown point of its loop, and each for long enough that
 * a keyboard scan sees it, so no press is lost however short. The file
 * runs: matrix and latch, key map storage, host key events, the key map
 * file reader, the settings' setters, event playback, the snapshot module,
 * and the computer's side (RESTORE, light pen).
 */
#include "machine/keyboard.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/archdep.h"
#include "core/event.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "frontend/gp2x_input.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/c64.h"
#include "machine/c64cia.h"
#include "machine/c64timing.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/maincpu.h"

uint32_t matrix[KBD_ROWS];
uint32_t matrix_cols[KBD_COLS];
uint32_t pending_matrix[KBD_ROWS];
uint32_t pending_cols[KBD_COLS];

namespace {

constexpr int KEYMAP_START_CAPACITY = 150;      // 149 entries and the end mark
constexpr int KEYMAP_LINE_MAX = 998;            // characters of a line, the line end not counted
constexpr unsigned long KEYMAP_FILE_MAX = 1ul << 20;   // bytes read of a file, far above any real map
constexpr int KEYMAP_INCLUDE_DEPTH = 8;         // files open at once through "!INCLUDE"
constexpr int KEYMAP_KINDS = 3;                 // symbolic, positional, symbolic German

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;
constexpr const char SNAP_MODULE_NAME[] = "KEYBOARD";

log_t keyboard_log = LOG_DEFAULT;
alarm_t *latch_alarm;
void (*changed_callback)(const uint32_t *active_matrix);

// ---- latch delay ---------------------------------------------------------------------

// A generator of our own (xorshift32): the system's rand() cannot be
// seeded for one component without disturbing the others.
constexpr uint32_t LATCH_SEED_DEFAULT = 0x2545F491u;
uint32_t latch_random = LATCH_SEED_DEFAULT;

// ---- key map storage ------------------------------------------------------------------------

keyboard_keymap_t keymap = {
    .entries = nullptr,
    .count = 0,
    .capacity = 0,
    .lshift_row = -1, .lshift_column = -1,
    .rshift_row = -1, .rshift_column = -1,
    .vshift = KBD_VSHIFT_NONE,
    .restore_key = {-1, -1},
    .key_40_80 = -1,
    .key_caps = -1,
};

// Input states of the SHIFT rules.
int input_shifted;
int input_left_down;
int input_right_down;

bool keyboard_initialised;
int keymap_index;
char *keymap_names[KEYMAP_KINDS];

void keymap_end_mark(void)
{
    keymap.entries[keymap.count] = keyboard_conv_t{0, 0, 0, 0, 0};
}

void keymap_forget_special_keys(void)
{
    keymap.restore_key[0] = -1;
    keymap.restore_key[1] = -1;
    keymap.key_40_80 = -1;
    keymap.key_caps = -1;
    keymap.vshift = KBD_VSHIFT_NONE;
}

void keymap_create(void)
{
    keymap.capacity = KEYMAP_START_CAPACITY;
    keymap.entries = lib_new_array<keyboard_conv_t>(static_cast<size_t>(keymap.capacity));
    keymap.count = 0;
    keymap_end_mark();
}

void keymap_free(void)
{
    lib_free(keymap.entries);
    keymap.entries = nullptr;
    keymap.count = 0;
    keymap.capacity = 0;
}

// No key map: nothing of an earlier one stays, the SHIFT positions included.
void keymap_reset(void)
{
    keymap_free();
    keymap_forget_special_keys();
    keymap.lshift_row = keymap.lshift_column = -1;
    keymap.rshift_row = keymap.rshift_column = -1;
}

// "!CLEAR": the SHIFT positions stay.
void keymap_clear(void)
{
    keymap.count = 0;
    keymap_end_mark();
    keymap_forget_special_keys();
}

void keymap_append(const keyboard_conv_t &e)
{
    if (keymap.count + 1 >= keymap.capacity) {
        keymap.capacity += keymap.capacity / 2;
        keymap.entries = static_cast<keyboard_conv_t *>(
            lib_realloc(keymap.entries, sizeof(keyboard_conv_t) * static_cast<size_t>(keymap.capacity)));
    }
    keymap.entries[keymap.count++] = e;
    keymap_end_mark();
}

// A mapping replaces the first entry of its key that is not one of several
// definitions (32) or an alternative one (256).
void keymap_set(int key, int row, int column, int shift)
{
    for (int i = 0; i < keymap.count; i++) {
        keyboard_conv_t &e = keymap.entries[i];
        if (e.key == key && !(e.shift & (KBD_SHIFT_COMBINED | KBD_SHIFT_ALTERNATIVE))) {
            e.row = row;
            e.column = column;
            e.shift = shift;
            return;
        }
    }
    keymap_append(keyboard_conv_t{key, row, column, shift, 0});
}

// "!UNDEF": the last entry moves into the place of the first of this key.
void keymap_undef(int key)
{
    for (int i = 0; i < keymap.count; i++) {
        if (keymap.entries[i].key == key) {
            keymap.entries[i] = keymap.entries[keymap.count - 1];
            keymap.count--;
            keymap_end_mark();
            return;
        }
    }
}

// ---- input queue ---------------------------------------------------------------------------

// The states the pending matrix took, oldest first, not shown yet. Each is
// shown for its hold in emulated time, so a host that falls behind (its
// events arrive in bursts, or faster than the holds pass) builds up a
// backlog here: room for minutes of typing, so no state of it is lost.
// Only a host that outruns the latch by all of it loses intermediate
// states, never the last one.
constexpr int QUEUE_STATES = 4096;
struct key_state_t {
    uint32_t rows[KBD_ROWS];
};
key_state_t queue[QUEUE_STATES];
int queue_head;
int queue_count;

bool latch_armed;
bool latched_once;
uint32_t last_latch_clk;
clkguard_t *guard_subscribed;

// A shown state stays at least this long: more than a keyboard scan every
// 1/60 s (or every frame) plus the scan itself, on PAL and NTSC alike, and
// less than two frames.
uint32_t latch_hold(void)
{
    const int frame = machine_timing.cycles_per_frame > 0 ? machine_timing.cycles_per_frame : 19656;
    return static_cast<uint32_t>(frame + frame / 2);
}

key_state_t &queue_at(int i)
{
    return queue[(queue_head + i) % QUEUE_STATES];
}

void queue_clear(void)
{
    queue_head = 0;
    queue_count = 0;
    if (latch_alarm != nullptr) {
        alarm_unset(latch_alarm);
    }
    latch_armed = false;
}

void arm_at(uint32_t clk)
{
    alarm_set(latch_alarm, clk);
    latch_armed = true;
}

// Queues the pending matrix when it differs from the state shown last, and
// arms the latch when it is idle: after the random delay, but never before
// the state on show has had its time.
void arm_latch(void)
{
    if (latch_alarm == nullptr) {
        // Without the alarm (before keyboard_init) a change shows at once.
        keyboard_latch_matrix();
        return;
    }
    const uint32_t *last = queue_count > 0 ? queue_at(queue_count - 1).rows : matrix;
    if (memcmp(last, pending_matrix, sizeof pending_matrix) == 0) {
        return;
    }
    if (queue_count == QUEUE_STATES) {
        queue_count--;
    }
    memcpy(queue_at(queue_count).rows, pending_matrix, sizeof pending_matrix);
    queue_count++;
    if (latch_armed) {
        return;
    }
    uint32_t at = maincpu_clk + keyboard_latch_random_delay();
    const uint32_t hold = latch_hold();
    if (latched_once && maincpu_clk - last_latch_clk < hold && at - last_latch_clk < hold) {
        at = last_latch_clk + hold;
    }
    arm_at(at);
}

// The matrix positions of the key map's two SHIFT keys.
void shift_positions(uint32_t *rows)
{
    memset(rows, 0, sizeof(uint32_t) * KBD_ROWS);
    if (keymap.lshift_row >= 0 && keymap.lshift_row < KBD_ROWS && keymap.lshift_column >= 0
        && keymap.lshift_column < KBD_COLS) {
        rows[keymap.lshift_row] |= 1u << keymap.lshift_column;
    }
    if (keymap.rshift_row >= 0 && keymap.rshift_row < KBD_ROWS && keymap.rshift_column >= 0
        && keymap.rshift_column < KBD_COLS) {
        rows[keymap.rshift_row] |= 1u << keymap.rshift_column;
    }
}

// The next state to show on the way from the one on show to target; true
// when it is target. A scan reads the rows one after another, so a change
// made while it runs shows to it as old rows and new rows together: a key
// map entry that releases SHIFT and presses ':' could be read as SHIFT and
// ':' (that is '['). So other keys are released first, then the SHIFT keys
// change, then other keys are pressed, each step held as a whole state;
// every mix of two neighbouring steps is one of them or has no key but
// SHIFT, which types nothing.
bool next_step(const uint32_t *shown, const uint32_t *target, uint32_t *next)
{
    uint32_t shift[KBD_ROWS];
    shift_positions(shift);
    bool releases = false;
    bool shift_changes = false;
    bool presses = false;
    for (int r = 0; r < KBD_ROWS; r++) {
        releases |= (shown[r] & ~target[r] & ~shift[r]) != 0;
        shift_changes |= ((shown[r] ^ target[r]) & shift[r]) != 0;
        presses |= (target[r] & ~shown[r] & ~shift[r]) != 0;
    }
    for (int r = 0; r < KBD_ROWS; r++) {
        if (releases && (shift_changes || presses)) {
            next[r] = shown[r] & (target[r] | shift[r]);
        } else if (shift_changes && presses) {
            next[r] = (shown[r] & ~shift[r]) | (target[r] & shift[r]);
        } else {
            next[r] = target[r];
        }
    }
    return memcmp(next, target, sizeof(uint32_t) * KBD_ROWS) == 0;
}

// The rows become the active matrix, with their twin.
void show_rows(const uint32_t *rows)
{
    memcpy(matrix, rows, sizeof matrix);
    memset(matrix_cols, 0, sizeof matrix_cols);
    for (int r = 0; r < KBD_ROWS; r++) {
        for (int c = 0; c < KBD_COLS; c++) {
            if (rows[r] & (1u << c)) {
                matrix_cols[c] |= 1u << r;
            }
        }
    }
    if (changed_callback != nullptr) {
        changed_callback(matrix);
    }
}

void record_matrix(void)
{
    uint8_t data[KBD_ROWS * 4];
    for (int r = 0; r < KBD_ROWS; r++) {
        for (int b = 0; b < 4; b++) {
            data[4 * r + b] = static_cast<uint8_t>(matrix[r] >> (8 * b));
        }
    }
    event_record(EVENT_KEYBOARD_MATRIX, data, sizeof data);
}

void latch_clk_overflow(uint32_t sub, void *)
{
    last_latch_clk -= sub;
}

// ---- host key events ------------------------------------------------------------------------

void set_left_shift(int pressed)
{
    keyboard_set_pending_key(keymap.lshift_row, keymap.lshift_column, pressed);
}

void set_right_shift(int pressed)
{
    keyboard_set_pending_key(keymap.rshift_row, keymap.rshift_column, pressed);
}

bool entry_applies(const keyboard_conv_t &e, int key)
{
    return e.key == key && !(e.shift & KBD_SHIFT_ALTERNATIVE) && e.row >= 0;
}

// Ports 1-4 whose "JoyDevice" is a key set (1-3 for sets 0-2) see the key
// first; 1 when one of them claims it.
int keyset_claims(int key, int pressed)
{
    for (unsigned int port = 1; port <= 4; port++) {
        const int device = archdep_joystick_device(static_cast<int>(port));
        if (device < 1 || device > 3) {
            continue;
        }
        const int claimed = pressed ? joystick_keyset_key_pressed(key, device - 1, port)
                                    : joystick_keyset_key_released(key, device - 1, port);
        if (claimed) {
            return 1;
        }
    }
    return 0;
}

bool is_restore_key(int key)
{
    return key >= 0 && (key == keymap.restore_key[0] || key == keymap.restore_key[1]);
}

void record_restore(int pressed)
{
    uint8_t data[4] = {static_cast<uint8_t>(pressed), 0, 0, 0};
    event_record(EVENT_KEYBOARD_RESTORE, data, sizeof data);
}

// ---- key map file reader ----------------------------------------------------------------------

constexpr const char DELIM_KEY[] = " \t:";
constexpr const char DELIM_POSITION[] = " \t,";
constexpr const char DELIM_FLAGS[] = " \t";
constexpr const char DELIM_VSHIFT[] = " \t,\r";

// The paths of the files being read, outermost first.
struct open_files_t {
    char *path[KEYMAP_INCLUDE_DEPTH];
    int depth;
};
open_files_t open_files;

int load_file(const char *name);

long parse_number(const char *text)
{
    return strtol(text, nullptr, 10);
}

bool row_in_matrix(long row)
{
    return row >= 0 && row < KBD_ROWS;
}

bool column_in_matrix(long column)
{
    return column >= 0 && column < KBD_COLS;
}

int clamp_to_int(long v)
{
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
}

// "!LSHIFT" / "!RSHIFT": each given number that fits the matrix is taken.
void parse_shift_position(const char *keyword, char **save, int *row, int *column)
{
    const char *row_text = strtok_r(nullptr, DELIM_POSITION, save);
    if (row_text == nullptr) {
        return;
    }
    const char *column_text = strtok_r(nullptr, DELIM_POSITION, save);
    const long r = parse_number(row_text);
    const long c = column_text != nullptr ? parse_number(column_text) : *column;
    if (!row_in_matrix(r) || (column_text != nullptr && !column_in_matrix(c))) {
        log_error(keyboard_log, "Bad row/column value (%d/%d) for keysym `%s'.", clamp_to_int(r), clamp_to_int(c),
                  keyword);
        return;
    }
    *row = static_cast<int>(r);
    if (column_text != nullptr) {
        *column = static_cast<int>(c);
    }
}

int parse_key(const char *text)
{
    const int key = gp2x_key_number_from_text(text);
    if (key < 0) {
        log_error(keyboard_log, "Could not find key `%s'!", text);
    }
    return key;
}

void parse_keyword(char *line)
{
    char *save = nullptr;
    const char *keyword = strtok_r(line + 1, DELIM_KEY, &save);
    if (keyword == nullptr) {
        return;
    }
    if (strcmp(keyword, "LSHIFT") == 0) {
        parse_shift_position(keyword, &save, &keymap.lshift_row, &keymap.lshift_column);
    } else if (strcmp(keyword, "RSHIFT") == 0) {
        parse_shift_position(keyword, &save, &keymap.rshift_row, &keymap.rshift_column);
    } else if (strcmp(keyword, "VSHIFT") == 0) {
        const char *which = strtok_r(nullptr, DELIM_VSHIFT, &save);
        keymap.vshift = KBD_VSHIFT_NONE;
        if (which != nullptr && strcmp(which, "RSHIFT") == 0) {
            keymap.vshift = KBD_VSHIFT_RSHIFT;
        } else if (which != nullptr && strcmp(which, "LSHIFT") == 0) {
            keymap.vshift = KBD_VSHIFT_LSHIFT;
        }
    } else if (strcmp(keyword, "CLEAR") == 0) {
        keymap_clear();
    } else if (strcmp(keyword, "INCLUDE") == 0) {
        const char *name = strtok_r(nullptr, DELIM_FLAGS, &save);
        if (name != nullptr && load_file(name) < 0) {
            log_error(keyboard_log, "Cannot include keymap `%s'.", name);
        }
    } else if (strcmp(keyword, "UNDEF") == 0) {
        const char *key_text = strtok_r(nullptr, DELIM_FLAGS, &save);
        if (key_text != nullptr) {
            const int key = parse_key(key_text);
            if (key >= 0) {
                keymap_undef(key);
            }
        }
    }
}

void parse_mapping(char *line)
{
    char *save = nullptr;
    const char *key_text = strtok_r(line, DELIM_KEY, &save);
    if (key_text == nullptr) {
        return;     // blanks only
    }
    const char *row_text = strtok_r(nullptr, DELIM_POSITION, &save);
    const char *column_text = row_text != nullptr ? strtok_r(nullptr, DELIM_POSITION, &save) : nullptr;
    const char *flags_text = column_text != nullptr ? strtok_r(nullptr, DELIM_FLAGS, &save) : nullptr;

    const int key = parse_key(key_text);
    if (key < 0 || column_text == nullptr) {
        return;
    }
    const long row = parse_number(row_text);
    const long column = parse_number(column_text);

    if (row >= 0) {
        if (flags_text == nullptr) {
            return;
        }
        // Every position a key map names must lie in the matrix.
        if (!row_in_matrix(row) || !column_in_matrix(column)) {
            log_error(keyboard_log, "Bad row/column value (%d/%d) for keysym `%s'.", clamp_to_int(row),
                      clamp_to_int(column), key_text);
            return;
        }
        keymap_set(key, static_cast<int>(row), static_cast<int>(column), clamp_to_int(parse_number(flags_text)));
        return;
    }

    if (row == -3 && (column == 0 || column == 1)) {
        keymap.restore_key[column] = key;
    } else if (row == -4 && column == 0) {
        keymap.key_40_80 = key;
    } else if (row == -4 && column == 1) {
        keymap.key_caps = key;
    } else {
        log_error(keyboard_log, "Bad row/column value (%d/%d) for keysym `%s'.", clamp_to_int(row),
                  clamp_to_int(column), key_text);
    }
}

// Reads one line without its line end into buf (KEYMAP_LINE_MAX + 2
// bytes). 1: a line; 0: the end of the file; -1: a line too long, whose
// rest was consumed; -2: the file passed its size limit (reported).
int read_line(ioutil_lines_t *lines, char *buf)
{
    size_t len = 0;
    int r = ioutil_lines_read(lines, buf, KEYMAP_LINE_MAX + 2, 0, &len);
    if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
        return r == IOUTIL_LINE_END ? 0 : -2;
    }
    // A CR before the line end belongs to the line end.
    if (len > 0 && buf[len - 1] == '\r') {
        buf[--len] = '\0';
    }
    if (r == IOUTIL_LINE_TOO_LONG || len > KEYMAP_LINE_MAX) {
        return -1;
    }
    return 1;
}

void parse_line(char *buf)
{
    char *comment = strchr(buf, '#');
    if (comment != nullptr) {
        *comment = '\0';
    }
    if (buf[0] == '\0') {
        return;
    }
    if (buf[0] == '!') {
        parse_keyword(buf);
        joystick_clear_keyset_state();
    } else {
        parse_mapping(buf);
    }
}

// A file may include others, but never one that is being read already
// (it would include itself for ever), and only so deep.
int load_file(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    if (keymap.entries == nullptr) {
        keymap_create();
    }
    char *complete_path = nullptr;
    FILE *f = sysfile_open(name, &complete_path, "r");
    if (f == nullptr) {
        return -1;
    }
    char *real = realpath(complete_path, nullptr);
    const char *id = real != nullptr ? real : complete_path;
    for (int i = 0; i < open_files.depth; i++) {
        if (strcmp(open_files.path[i], id) == 0) {
            log_error(keyboard_log, "Keymap `%s' includes itself; not read again.", complete_path);
            free(real);
            lib_free(complete_path);
            fclose(f);
            return 0;
        }
    }
    if (open_files.depth >= KEYMAP_INCLUDE_DEPTH) {
        log_error(keyboard_log, "Keymap `%s' is included too deeply; not read.", complete_path);
        free(real);
        lib_free(complete_path);
        fclose(f);
        return 0;
    }
    open_files.path[open_files.depth++] = lib_strdup(id);
    free(real);

    log_message(keyboard_log, "Loading keymap `%s'.", complete_path);
    char *buf = static_cast<char *>(lib_malloc(KEYMAP_LINE_MAX + 2));
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, complete_path, KEYMAP_FILE_MAX);
    int line_number = 0;
    int r;
    while ((r = read_line(&lines, buf)) > 0 || r == -1) {
        line_number++;
        if (r < 0) {
            log_error(keyboard_log, "Line %d of keymap `%s' is too long; skipped.", line_number, complete_path);
            continue;
        }
        parse_line(buf);
    }
    const bool failed = ferror(f) != 0 || r == -2;
    if (ferror(f) != 0) {
        log_error(keyboard_log, "Cannot read keymap `%s'.", complete_path);
    }
    lib_free(buf);
    fclose(f);
    lib_free(complete_path);
    open_files.depth--;
    lib_free(open_files.path[open_files.depth]);
    open_files.path[open_files.depth] = nullptr;
    return failed ? -1 : 0;
}

// The key map of that index replaces the one in force.
int load_index(int index)
{
    keymap_reset();
    keymap_create();
    const char *name = keymap_names[index];
    if (keyboard_keymap_load(name) < 0) {
        log_error(keyboard_log, "Cannot load keymap `%s'.", name != nullptr ? name : "(null)");
        // Without a key map the keyboard is dead: the user must learn why.
        ui_error("Cannot load keymap `%s'.", name != nullptr ? name : "(null)");
        return -1;
    }
    return 0;
}

// ---- event data ------------------------------------------------------------------------------------

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- the computer's side -------------------------------------------------------------------------------

int restore_int_num = -1;
bool column4_was_clear = true;

} // namespace

// ---- matrix and latch ---------------------------------------------------------------------------------

int keyboard_set_pending_key(int row, int column, int pressed)
{
    if (row < 0 || row >= KBD_ROWS || column < 0 || column >= KBD_COLS) {
        return -1;
    }
    if (pressed) {
        pending_matrix[row] |= 1u << column;
        pending_cols[column] |= 1u << row;
    } else {
        pending_matrix[row] &= ~(1u << column);
        pending_cols[column] &= ~(1u << row);
    }
    return 0;
}

void keyboard_set_key(int row, int column, int pressed)
{
    if (keyboard_set_pending_key(row, column, pressed) == 0) {
        arm_latch();
    }
}

void keyboard_clear_matrix(void)
{
    memset(matrix, 0, sizeof matrix);
    memset(matrix_cols, 0, sizeof matrix_cols);
    memset(pending_matrix, 0, sizeof pending_matrix);
    memset(pending_cols, 0, sizeof pending_cols);
    queue_clear();
}

void keyboard_latch_matrix(void)
{
    queue_clear();
    memcpy(matrix, pending_matrix, sizeof matrix);
    memcpy(matrix_cols, pending_cols, sizeof matrix_cols);
    if (changed_callback != nullptr) {
        changed_callback(matrix);
    }
}

void keyboard_set_changed_callback(void (*fn)(const uint32_t *active_matrix))
{
    changed_callback = fn;
}

void keyboard_latch_alarm(uint32_t offset, void *)
{
    alarm_unset(latch_alarm);
    latch_armed = false;
    if (queue_count == 0) {
        return;
    }
    uint32_t next[KBD_ROWS];
    if (next_step(matrix, queue_at(0).rows, next)) {
        queue_head = (queue_head + 1) % QUEUE_STATES;
        queue_count--;
    }
    show_rows(next);
    record_matrix();
    last_latch_clk = maincpu_clk - offset;
    latched_once = true;
    if (queue_count > 0) {
        arm_at(last_latch_clk + latch_hold());
    }
}

void keyboard_latch_random_seed(uint32_t seed)
{
    latch_random = seed != 0 ? seed : LATCH_SEED_DEFAULT;
}

uint32_t keyboard_latch_random_delay(void)
{
    uint32_t x = latch_random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    latch_random = x;
    return x & 0x3FFF;
}

// ---- life cycle ---------------------------------------------------------------------------------------

void keyboard_init(void)
{
    if (keyboard_log == LOG_DEFAULT) {
        keyboard_log = log_open("Keyboard");
    }
    latch_alarm = alarm_new(maincpu_alarm_context, "Keyboard", keyboard_latch_alarm, nullptr);
    latch_armed = false;
    latched_once = false;
    if (maincpu_clk_guard != nullptr && guard_subscribed != maincpu_clk_guard) {
        clkguard_add_callback(maincpu_clk_guard, latch_clk_overflow, nullptr);
        guard_subscribed = maincpu_clk_guard;
    }
    gp2x_keyboard_init();
    keyboard_initialised = true;
    load_index(keymap_index);
}

void keyboard_shutdown(void)
{
    keymap_reset();
    // The alarm goes with the main alarm context.
    latch_alarm = nullptr;
    queue_clear();
    keyboard_initialised = false;
    input_shifted = input_left_down = input_right_down = 0;
}

// ---- host key events ---------------------------------------------------------------------------------

void keyboard_key_pressed(int key)
{
    if (event_playback_active()) {
        return;
    }
    if (is_restore_key(key)) {
        c64_restore_key(1);
        record_restore(1);
        return;
    }
    // The 40/80-column and CAPS keys have no handler on this machine.
    if (key >= 0 && (key == keymap.key_40_80 || key == keymap.key_caps)) {
        return;
    }
    if (keyset_claims(key, 1)) {
        return;
    }
    if (keymap.entries == nullptr) {
        return;
    }

    bool continued = false;
    int row = -1;
    int column = -1;
    for (int i = 0; i < keymap.count; i++) {
        const keyboard_conv_t &e = keymap.entries[i];
        if (!entry_applies(e, key)) {
            continue;
        }
        row = e.row;
        column = e.column;
        if (e.shift == 0 || (e.shift & KBD_SHIFT_NONE)) {
            set_left_shift(0);
            set_right_shift(0);
        } else {
            if (e.shift & KBD_SHIFT_VIRTUAL) {
                input_shifted = 1;
            }
            if (e.shift & KBD_SHIFT_LEFT) {
                input_left_down = 1;
            }
            if (e.shift & KBD_SHIFT_RIGHT) {
                input_right_down = 1;
            }
            if (input_left_down || (input_shifted && keymap.vshift == KBD_VSHIFT_LSHIFT)) {
                set_left_shift(1);
            }
            if (input_right_down || (input_shifted && keymap.vshift == KBD_VSHIFT_RSHIFT)) {
                set_right_shift(1);
            }
        }
        // With a SHIFT held, a key with several definitions takes a later one.
        if ((e.shift & KBD_SHIFT_COMBINED) && (input_left_down || input_right_down)) {
            continued = true;
            continue;
        }
        keyboard_set_pending_key(row, column, 1);
        arm_latch();
        return;
    }
    if (continued) {
        keyboard_set_pending_key(row, column, 1);
        arm_latch();
    }
}

void keyboard_key_released(int key)
{
    if (event_playback_active()) {
        return;
    }
    if (is_restore_key(key)) {
        c64_restore_key(0);
        record_restore(0);
        return;
    }
    if (keyset_claims(key, 0)) {
        return;
    }
    if (keymap.entries == nullptr) {
        return;
    }

    bool matched = false;
    for (int i = 0; i < keymap.count; i++) {
        const keyboard_conv_t &e = keymap.entries[i];
        if (!entry_applies(e, key)) {
            continue;
        }
        matched = true;
        if (e.shift & KBD_SHIFT_VIRTUAL) {
            input_shifted = 0;
        }
        if (e.shift & KBD_SHIFT_LEFT) {
            input_left_down = 0;
        }
        if (e.shift & KBD_SHIFT_RIGHT) {
            input_right_down = 0;
        }
        set_right_shift(input_right_down || (input_shifted && keymap.vshift == KBD_VSHIFT_RSHIFT));
        set_left_shift(input_left_down || (input_shifted && keymap.vshift == KBD_VSHIFT_LSHIFT));
        keyboard_set_pending_key(e.row, e.column, 0);
        if (!(e.shift & KBD_SHIFT_COMBINED)) {
            arm_latch();
            return;
        }
    }
    if (matched) {
        arm_latch();
    }
}

// ---- key map files and settings --------------------------------------------------------------------------

int keyboard_keymap_load(const char *file)
{
    return load_file(file);
}

const keyboard_keymap_t *keyboard_keymap_get(void)
{
    return &keymap;
}

int keyboard_set_keymap_index(int index, void *)
{
    if (index < 0 || index >= KEYMAP_KINDS) {
        return -1;
    }
    if (!keyboard_initialised) {
        keymap_index = index;
        return 0;
    }
    if (load_index(index) < 0) {
        return -1;
    }
    keymap_index = index;
    return 0;
}

int keyboard_set_keymap_file(const char *name, void *param)
{
    const intptr_t kind = reinterpret_cast<intptr_t>(param);
    if (kind < 0 || kind >= KEYMAP_KINDS) {
        return -1;
    }
    char *&stored = keymap_names[kind];
    if (stored != nullptr && name != nullptr && strcmp(stored, name) == 0) {
        return 0;
    }
    lib_free(stored);
    stored = name != nullptr ? lib_strdup(name) : nullptr;
    // The map in force follows its file's new name.
    if (kind == keymap_index && keyboard_initialised) {
        keyboard_set_keymap_index(keymap_index, nullptr);
    }
    return 0;
}

// ---- event playback -------------------------------------------------------------------------------------------

void keyboard_event_playback(uint32_t, void *data)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    memset(pending_matrix, 0, sizeof pending_matrix);
    memset(pending_cols, 0, sizeof pending_cols);
    for (int r = 0; r < KBD_ROWS; r++) {
        const uint32_t row = le32(p + 4 * r);
        for (int c = 0; c < KBD_COLS; c++) {
            keyboard_set_pending_key(r, c, (row >> c) & 1);
        }
    }
    keyboard_latch_matrix();
}

void keyboard_restore_event_playback(uint32_t, void *data)
{
    c64_restore_key(static_cast<int>(le32(static_cast<const uint8_t *>(data))));
}

// ---- snapshot module -----------------------------------------------------------------------------------------

int keyboard_snapshot_write_module(struct snapshot_s *s)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_MODULE_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_dword_array(m, matrix, KBD_ROWS) < 0
        || snapshot_module_write_dword_array(m, matrix_cols, KBD_COLS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int keyboard_snapshot_read_module(struct snapshot_s *s)
{
    snapshot_module_t *m = nullptr;
    const int found = snapshot_module_open_checked(s, SNAP_MODULE_NAME, {SNAP_MAJOR, SNAP_MINOR},
                                                   SNAPSHOT_VERSION_SAME_MAJOR, keyboard_log, &m, nullptr);
    if (found != SNAPSHOT_MODULE_OPENED) {
        return found == SNAPSHOT_MODULE_MISSING ? 0 : -1;
    }
    uint32_t rows[KBD_ROWS];
    uint32_t cols[KBD_COLS];
    if (snapshot_module_read_dword_array(m, rows, KBD_ROWS) < 0
        || snapshot_module_read_dword_array(m, cols, KBD_COLS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // The twin must describe the same keys, within the matrix.
    for (int r = 0; r < KBD_ROWS; r++) {
        if (rows[r] & ~0xFFu) {
            return -1;
        }
    }
    for (int c = 0; c < KBD_COLS; c++) {
        uint32_t expect = 0;
        for (int r = 0; r < KBD_ROWS; r++) {
            expect |= ((rows[r] >> c) & 1u) << r;
        }
        if (cols[c] != expect) {
            log_error(keyboard_log, "Snapshot module %s is damaged.", SNAP_MODULE_NAME);
            return -1;
        }
    }
    memcpy(matrix, rows, sizeof matrix);
    memcpy(matrix_cols, cols, sizeof matrix_cols);
    // Nothing queued before the restore is shown on top of it.
    queue_clear();
    return 0;
}

// ---- the computer's side ----------------------------------------------------------------------------------------

void c64_keyboard_init(void)
{
    restore_int_num = interrupt_status_add_source(maincpu_int_status, "RestoreKEY");
    keyboard_set_changed_callback(c64_keyboard_changed);
}

// RESTORE gives the NMI line a pulse: the edge stays pending in the CPU.
void c64_keyboard_restore_nmi(int pressed)
{
    if (!pressed) {
        return;
    }
    interrupt_set_nmi(maincpu_int_status, restore_int_num, 1, maincpu_clk);
    interrupt_set_nmi(maincpu_int_status, restore_int_num, 0, maincpu_clk);
}

// Column 4 shares its line with the light-pen input: a key of it newly
// down pulls the line low.
void c64_keyboard_changed(const uint32_t *active_matrix)
{
    bool any_down = false;
    for (int r = 0; r < 8; r++) {
        if (active_matrix[r] & 0x10) {
            any_down = true;
        }
    }
    if (any_down && column4_was_clear) {
        c64cia1_light_pen_sink(maincpu_clk);
    }
    column4_was_clear = !any_down;
}
