/*
 * event.cpp - playing back an event history.
 *
 * A history is the "EVENT" module of an end snapshot: the inputs that
 * reached the machine, each at its main-CPU cycle. Playback restores the
 * start state (a start snapshot or a hard reset) and then re-applies every
 * node from the "Event" alarm while live input is ignored. This system
 * never records, so the recording entry points add nothing.
 *
 * A history file is outside data: every node is checked against the bytes
 * the module really holds and against the size its type needs, and every
 * text in it must end inside the node, before anything acts on it.
 */
#include "core/event.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/c64timing.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/c64.h"
#include "machine/c64cia.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "storage/attach.h"
#include "storage/datasette.h"
#include "storage/tape.h"

namespace {

constexpr unsigned int VERSION_TEXT_MAX = 15;
// Bounds the timestamps a history may ask for (about eleven days of time
// display): a few bytes of a hostile file cannot make millions of nodes.
constexpr uint32_t MAX_TIMESTAMPS = 1000000;
constexpr uint32_t READ_CHUNK = 0x10000;

log_t event_log = LOG_ERR;
alarm_t *event_alarm;

// Settings.
char *snapshot_dir;
char *start_snapshot;
char *end_snapshot;
int start_mode;
int image_include = 1;

// The history.
event_node_t *history_first;
event_node_t *history_current;
int playing;
unsigned int current_second;
unsigned int total_seconds;
int arm_after_reset;
int start_after_reset;     // playback starts once the pending reset is taken
char version_text[VERSION_TEXT_MAX + 1];

// Loading state.
int64_t next_second;
bool next_second_set;
// A history read whole, to take the place of the history once the machine
// snapshot that holds it is taken (event_snapshot_read_finish).
event_node_t *pending_first;
unsigned int pending_seconds;

char *snapshot_path;

// Recorded image names and the files that stand in for them.
struct image_map_entry_t {
    char *name;
    char *replacement;
    image_map_entry_t *next;
};
image_map_entry_t *image_map;

// Temporary files written for included images; removed when playback stops.
struct temp_file_t {
    char *name;
    temp_file_t *next;
};
temp_file_t *temp_files;

// ---- nodes ------------------------------------------------------------------

event_node_t *node_new(int type, uint32_t clock)
{
    event_node_t *n = lib_new_array<event_node_t>(1);
    n->type = type;
    n->clock = clock;
    return n;
}

void nodes_free(event_node_t *n)
{
    while (n != nullptr) {
        event_node_t *next = n->next;
        lib_free(n->data);
        lib_free(n);
        n = next;
    }
}

void history_free(void)
{
    nodes_free(history_first);
    history_first = nullptr;
    history_current = nullptr;
}

// A new empty history: only its end node.
void history_new(void)
{
    history_free();
    history_first = node_new(EVENT_LIST_END, 0);
    history_current = history_first;
    total_seconds = 0;
}

void image_map_free(void)
{
    while (image_map != nullptr) {
        image_map_entry_t *next = image_map->next;
        lib_free(image_map->name);
        lib_free(image_map->replacement);
        lib_free(image_map);
        image_map = next;
    }
}

void temp_files_remove(void)
{
    while (temp_files != nullptr) {
        temp_file_t *next = temp_files->next;
        remove(temp_files->name);
        lib_free(temp_files->name);
        lib_free(temp_files);
        temp_files = next;
    }
}

// Offset just past the NUL of a text starting at from, or 0 when the text
// does not end inside the data.
uint32_t text_end(const uint8_t *data, uint32_t size, uint32_t from)
{
    if (data == nullptr || from >= size) {
        return 0;
    }
    const void *nul = memchr(data + from, 0, size - from);
    if (nul == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<const uint8_t *>(nul) - data) + 1;
}

// Whether a node's data fits what its type is played back with.
bool node_valid(int type, const uint8_t *data, uint32_t size)
{
    switch (type) {
    case EVENT_LIST_END:
    case EVENT_OVERFLOW:
        return true;
    case EVENT_KEYBOARD_MATRIX:
        return size >= 64;
    case EVENT_KEYBOARD_RESTORE:
    case EVENT_DATASETTE:
    case EVENT_RESETCPU:
        return size >= 4;
    case EVENT_JOYSTICK_VALUE:
        return size >= 5;
    case EVENT_INITIAL:
        if (size < 1) {
            return false;
        }
        if (data[0] == 0) {
            return text_end(data, size, 1) != 0;
        }
        return true;
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE:
        return size >= 2 && text_end(data, size, 1) != 0;
    case EVENT_ATTACHIMAGE:
        if (size < 3) {
            return false;
        }
        if (data[2] != 0) {
            return text_end(data, size, 2) != 0;
        }
        return size >= 8 && text_end(data, size, 7) != 0;
    default:
        // Unknown types are reported and skipped when played.
        return true;
    }
}

// Copies at most VERSION_TEXT_MAX characters of the text at from.
void take_version_text(const uint8_t *data, uint32_t size, uint32_t from)
{
    version_text[0] = '\0';
    if (from >= size) {
        return;
    }
    uint32_t n = 0;
    while (n < VERSION_TEXT_MAX && from + n < size && data[from + n] != 0) {
        version_text[n] = static_cast<char>(data[from + n]);
        n++;
    }
    version_text[n] = '\0';
}

// Reads size bytes in chunks, so that a size field larger than the module
// fails at the module's end instead of asking for that much memory first.
int read_node_data(snapshot_module_t *m, uint32_t size, uint8_t **out)
{
    *out = nullptr;
    if (size == 0) {
        return 0;
    }
    uint8_t *buf = nullptr;
    uint32_t have = 0;
    while (have < size) {
        uint32_t chunk = size - have < READ_CHUNK ? size - have : READ_CHUNK;
        buf = static_cast<uint8_t *>(lib_realloc(buf, have + chunk));
        if (snapshot_module_read_byte_array(m, buf + have, chunk) < 0) {
            lib_free(buf);
            return -1;
        }
        have += chunk;
    }
    *out = buf;
    return 0;
}

void arm_alarm(void)
{
    if (event_alarm == nullptr || history_current == nullptr) {
        return;
    }
    uint32_t t = history_current->clock;
    // A node more than the guard's kept span behind the clock was stamped
    // before a pull-back.
    if (maincpu_clk > CLKGUARD_KEEP && t < maincpu_clk - CLKGUARD_KEEP) {
        if (maincpu_clk_guard != nullptr) {
            t += clkguard_amount_to_subtract(maincpu_clk_guard);
        }
    }
    alarm_set(event_alarm, t);
}

void advance(void)
{
    if (history_current != nullptr && history_current->next != nullptr) {
        history_current = history_current->next;
    }
}

void playback_off(void)
{
    ui_show_playback_state(0, nullptr);
}

// Shows a message whose text is built here: the result is data.
void show_error(const char *text)
{
    ui_error("%s", text);
}

void show_error_path(int id, const char *path)
{
    char *text = lib_sprintf_alloc(translate_text(id), path);
    show_error(text);
    lib_free(text);
}

// ---- image map --------------------------------------------------------------

// Found: with set, stores a copy of replacement; without, gives a copy of
// the stored one (1 when there is none). Not found: appends the name (and
// with set the replacement) and gives 1.
int event_image_map(const char *name, char **replacement, int set)
{
    image_map_entry_t **tail = &image_map;
    for (image_map_entry_t *e = image_map; e != nullptr; e = e->next) {
        if (strcmp(e->name, name) == 0) {
            if (set) {
                util_string_set(&e->replacement, *replacement);
                return 0;
            }
            if (e->replacement == nullptr) {
                return 1;
            }
            *replacement = lib_strdup(e->replacement);
            return 0;
        }
        tail = &e->next;
    }
    image_map_entry_t *e = lib_new_array<image_map_entry_t>(1);
    e->name = lib_strdup(name);
    if (set && *replacement != nullptr) {
        e->replacement = lib_strdup(*replacement);
    }
    *tail = e;
    return 1;
}

void attach_resolved(unsigned int unit, unsigned int read_only, const char *file)
{
    if (unit == 1) {
        tape_image_event_playback(1, file);
        return;
    }
    resources_set_int_fmt("AttachDevice%dReadonly", static_cast<int>(read_only), static_cast<int>(unit));
    attach_event_playback(unit, file);
}

void event_playback_attach_image(const uint8_t *data, uint32_t size)
{
    unsigned int unit = data[0];
    unsigned int read_only = data[1];
    char *file = nullptr;

    if (data[2] != 0) {
        const char *path = reinterpret_cast<const char *>(data + 2);
        uint32_t image_start = text_end(data, size, 2);
        if (image_start < size) {
            FILE *f = archdep_open_temp_file(&file, "wb");
            if (f == nullptr) {
                show_error(translate_text(IDGS_CANNOT_CREATE_IMAGE_FILE));
                return;
            }
            size_t len = size - image_start;
            bool ok = fwrite(data + image_start, 1, len, f) == len;
            ok = (fclose(f) == 0) && ok;
            temp_file_t *t = lib_new_array<temp_file_t>(1);
            t->name = lib_strdup(file);
            t->next = temp_files;
            temp_files = t;
            if (!ok) {
                show_error_path(IDGS_CANNOT_WRITE_IMAGE_FILE_S, file);
                lib_free(file);
                return;
            }
            event_image_map(path, &file, 1);
        } else if (event_image_map(path, &file, 0) != 0) {
            show_error_path(IDGS_CANNOT_FIND_MAPPED_NAME_S, path);
            return;
        }
    } else {
        const char *name = reinterpret_cast<const char *>(data + 7);
        uint32_t crc = static_cast<uint32_t>(data[3]) | (static_cast<uint32_t>(data[4]) << 8)
                       | (static_cast<uint32_t>(data[5]) << 16) | (static_cast<uint32_t>(data[6]) << 24);
        if (event_image_map(name, &file, 0) != 0) {
            for (;;) {
                char *chosen = ui_select_image_file(translate_text(IDGS_PLEASE_ATTACH_IMAGE_S_CRC32_X), name, crc);
                if (chosen == nullptr) {
                    show_error("Image wasn't attached. Playback will probably get out of sync.");
                    return;
                }
                if (crc32_file(chosen) == crc) {
                    file = chosen;
                    break;
                }
                lib_free(chosen);
            }
            event_image_map(name, &file, 1);
        }
    }
    attach_resolved(unit, read_only, file);
    lib_free(file);
}

// ---- alarm ------------------------------------------------------------------

void event_alarm_handler(uint32_t offset, void *)
{
    alarm_unset(event_alarm);
    event_node_t *n = history_current;
    // A history stays where playback left it; only playback plays it.
    if (!playing || n == nullptr) {
        return;
    }
    bool reset_to_come = false;
    switch (n->type) {
    case EVENT_LIST_END:
        event_playback_stop();
        break;
    case EVENT_KEYBOARD_MATRIX:
        keyboard_event_playback(offset, n->data);
        break;
    case EVENT_KEYBOARD_RESTORE:
        keyboard_restore_event_playback(offset, n->data);
        break;
    case EVENT_JOYSTICK_VALUE:
        joystick_event_playback(offset, n->data);
        break;
    case EVENT_DATASETTE:
        datasette_event_playback(offset, n->data);
        break;
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE: {
        unsigned int unit = n->data[0];
        const char *name = reinterpret_cast<const char *>(n->data + 1);
        if (unit == 1) {
            tape_image_event_playback(1, name);
        } else {
            attach_event_playback(unit, name);
        }
        break;
    }
    case EVENT_RESETCPU:
        machine_reset_event_playback(offset, n->data);
        // A mode that makes no reset made none when it was recorded either;
        // no reset hook would pass the node, so the alarm does.
        reset_to_come = maincpu_int_status != nullptr && (maincpu_int_status->global_pending_int & IK_RESET) != 0;
        break;
    case EVENT_TIMESTAMP:
        ui_show_event_time(current_second, total_seconds);
        current_second++;
        break;
    case EVENT_ATTACHIMAGE:
        event_playback_attach_image(n->data, n->size);
        break;
    case EVENT_OVERFLOW:
        break;
    default:
        log_error(event_log, "Unknow event type %i.", n->type);
        break;
    }
    // The end stops; a reset node that made a reset is passed by the reset
    // hook once the reset has been taken.
    if (history_current != nullptr && history_current->type != EVENT_LIST_END
        && !(history_current->type == EVENT_RESETCPU && reset_to_come)) {
        advance();
        arm_alarm();
    }
}

void event_clk_overflow(uint32_t amount, void *)
{
    if (next_second_set) {
        next_second -= amount;
    }
}

// ---- settings ---------------------------------------------------------------

int set_snapshot_dir(const char *value, void *)
{
    if (value == nullptr) {
        value = "";
    }
    size_t len = strlen(value);
    if (len > 0 && value[len - 1] != '/') {
        char *with_slash = lib_sprintf_alloc("%s/", value);
        util_string_set(&snapshot_dir, with_slash);
        lib_free(with_slash);
    } else {
        util_string_set(&snapshot_dir, value);
    }
    return 0;
}

int set_string(const char *value, void *param)
{
    util_string_set(static_cast<char **>(param), value != nullptr ? value : "");
    return 0;
}

int set_start_mode(int value, void *)
{
    if (value < 0 || value > 3) {
        return -1;
    }
    start_mode = value;
    return 0;
}

int set_image_include(int value, void *)
{
    image_include = value;
    return 0;
}

const resource_string_t event_resources_string[] = {
    {"EventSnapshotDir", "./", RES_EVENT_NO, nullptr, &snapshot_dir, set_snapshot_dir, nullptr},
    {"EventStartSnapshot", "start.tsf", RES_EVENT_NO, nullptr, &start_snapshot, set_string, &start_snapshot},
    {"EventEndSnapshot", "end.tsf", RES_EVENT_NO, nullptr, &end_snapshot, set_string, &end_snapshot},
    RESOURCE_STRING_LIST_END
};

const resource_int_t event_resources_int[] = {
    {"EventStartMode", 0, RES_EVENT_NO, 0, &start_mode, set_start_mode, nullptr},
    {"EventImageInclude", 1, RES_EVENT_NO, 0, &image_include, set_image_include, nullptr},
    RESOURCE_INT_LIST_END
};

int cmdline_playback(const char *, void *)
{
    return event_playback_start();
}

const cmdline_option_t event_cmdline_options[] = {
    {"-playback", CALL_FUNCTION, 0, cmdline_playback, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_PLAYBACK_RECORDED_EVENTS, nullptr, nullptr},
    CMDLINE_LIST_END
};

char *path_copy(const char *name)
{
    return lib_strdup(event_snapshot_path(name != nullptr ? name : ""));
}

// Steps 4 and 5 of the start: the start state. 0, or -1 when it failed
// (already reported).
int restore_start_state(void)
{
    event_node_t *first = history_first;
    if (first != nullptr && first->type == EVENT_INITIAL) {
        uint8_t mode = first->data[0];
        if (mode == 0) {
            const char *name = reinterpret_cast<const char *>(first->data + 1);
            char *tried_first = path_copy(name);
            if (c64_snapshot_read(tried_first, 0) < 0) {
                char *tried_second = path_copy(start_snapshot);
                if (c64_snapshot_read(tried_second, 0) < 0) {
                    char *text = lib_sprintf_alloc(translate_text(IDGS_ERROR_READING_START_SNAPSHOT_TRIED_S_S),
                                                   tried_first, tried_second);
                    show_error(text);
                    lib_free(text);
                    lib_free(tried_first);
                    lib_free(tried_second);
                    return -1;
                }
                lib_free(tried_second);
            }
            lib_free(tried_first);
            take_version_text(first->data, first->size, text_end(first->data, first->size, 1));
            advance();
            arm_alarm();
        } else if (mode == 2) {
            machine_request_reset(MACHINE_RESET_MODE_HARD);
            take_version_text(first->data, first->size, 1);
            advance();
            arm_after_reset = 1;
        }
        return 0;
    }
    char *path = path_copy(start_snapshot);
    int result = c64_snapshot_read(path, 0);
    lib_free(path);
    if (result < 0) {
        show_error(translate_text(IDGS_ERROR_READING_START_SNAPSHOT));
        return -1;
    }
    arm_alarm();
    return 0;
}

} // namespace

// ---- registration and life cycle --------------------------------------------

int event_register_settings(void)
{
    if (resources_register_string(event_resources_string) < 0) {
        return -1;
    }
    return resources_register_int(event_resources_int);
}

int event_resources_init(void)
{
    return event_register_settings();
}

int event_register_options(void)
{
    return cmdline_register_options(event_cmdline_options);
}

int event_cmdline_options_init(void)
{
    return event_register_options();
}

void event_init(void)
{
    event_log = log_open("Event");
    if (maincpu_alarm_context != nullptr && event_alarm == nullptr) {
        event_alarm = alarm_new(maincpu_alarm_context, "Event", event_alarm_handler, nullptr);
    }
    if (maincpu_clk_guard != nullptr) {
        clkguard_add_callback(maincpu_clk_guard, event_clk_overflow, nullptr);
    }
}

void event_shutdown(void)
{
    playing = 0;
    start_after_reset = 0;
    // The alarm belongs to the main alarm context, which the shutdown
    // list destroys separately.
    event_alarm = nullptr;
    history_free();
    event_snapshot_read_abandon();
    image_map_free();
    temp_files_remove();
    for (char **s : {&snapshot_dir, &start_snapshot, &end_snapshot, &snapshot_path}) {
        lib_free(*s);
        *s = nullptr;
    }
}

// ---- playback ---------------------------------------------------------------

int event_playback_start(void)
{
    if (playing || start_after_reset) {
        return -1;
    }
    // A reset that is still to be taken ("-playback" on the command line
    // meets the start's reset) would undo the start state: the start then
    // waits for that reset.
    if (maincpu_int_status != nullptr && (maincpu_int_status->global_pending_int & IK_RESET)) {
        start_after_reset = 1;
        return 0;
    }
    interrupt_request_trap(event_playback_start_trap, nullptr);
    return 0;
}

void event_playback_start_trap(uint16_t, void *)
{
    version_text[0] = '\0';

    char *end_path = path_copy(end_snapshot);
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(end_path, &major, &minor, "C64");
    if (s == nullptr) {
        show_error_path(IDGS_CANNOT_OPEN_END_SNAPSHOT_S, end_path);
        lib_free(end_path);
        playback_off();
        return;
    }
    lib_free(end_path);

    history_new();
    if (event_snapshot_read_module(s, 1) < 0) {
        snapshot_close(s);
        history_new();
        show_error(translate_text(IDGS_NO_EVENT_SECTION_IN_END_SNAPSHOT));
        playback_off();
        return;
    }
    snapshot_close(s);

    history_current = history_first;
    arm_after_reset = 0;
    if (restore_start_state() < 0) {
        if (event_alarm != nullptr) {
            alarm_unset(event_alarm);
        }
        arm_after_reset = 0;
        playback_off();
        return;
    }

    current_second = 0;
    playing = 1;
    ui_show_playback_state(1, version_text);
}

int event_playback_stop(void)
{
    if (!playing) {
        return -1;
    }
    playing = 0;
    if (event_alarm != nullptr) {
        alarm_unset(event_alarm);
    }
    arm_after_reset = 0;
    temp_files_remove();
    image_map_free();
    ui_show_playback_state(0, nullptr);
    return 0;
}

int event_playback_active(void)
{
    return playing;
}

int event_record_active(void)
{
    return 0;
}

void event_record(unsigned int, void *, unsigned int)
{
}

void event_record_attach_image(unsigned int, const char *, unsigned int)
{
}

void event_reset_hook(void)
{
    if (start_after_reset) {
        start_after_reset = 0;
        interrupt_request_trap(event_playback_start_trap, nullptr);
    }
    // A history that is not being played (playback stopped, a start that
    // failed, one read with a snapshot) is not played on by a reset: the
    // machine takes the live input again.
    if (history_first == nullptr || !playing) {
        return;
    }
    if (arm_after_reset) {
        arm_after_reset = 0;
        arm_alarm();
    }
    if (history_current != nullptr && history_current->type == EVENT_RESETCPU) {
        advance();
        arm_alarm();
    }
}

// ---- the "EVENT" module -----------------------------------------------------

int event_snapshot_read_begin(struct snapshot_s *s, int event_mode)
{
    event_snapshot_read_abandon();
    if (event_mode == 0) {
        return 0;
    }
    // Every version of the module is read.
    snapshot_module_t *m = nullptr;
    if (snapshot_module_open_checked(s, "EVENT", {0, 0}, SNAPSHOT_VERSION_ANY, event_log, &m, nullptr)
        != SNAPSHOT_MODULE_OPENED) {
        return 0;
    }

    // The nodes go into a history of their own: a refused module leaves the
    // one there is as it was.
    event_node_t *first = node_new(EVENT_LIST_END, 0);
    next_second_set = false;
    next_second = 0;
    uint32_t timestamps = 0;
    int64_t cycles_per_second = machine_timing.cycles_per_second;
    event_node_t *end_node = first;   // stays the last node
    event_node_t *tail = nullptr;     // last node stored before it
    bool first_record = true;

    auto store = [&](event_node_t *n) {
        if (tail == nullptr) {
            n->next = first;
            first = n;
        } else {
            n->next = tail->next;
            tail->next = n;
        }
        tail = n;
    };
    // Timestamps at every second below limit; false when there are too many.
    auto timestamps_below = [&](int64_t limit) {
        if (cycles_per_second <= 0) {
            return true;
        }
        while (limit > next_second) {
            if (timestamps >= MAX_TIMESTAMPS) {
                return false;
            }
            store(node_new(EVENT_TIMESTAMP, static_cast<uint32_t>(next_second)));
            timestamps++;
            next_second += cycles_per_second;
        }
        return true;
    };
    auto refuse = [&]() {
        snapshot_module_close(m);
        nodes_free(first);
        return -1;
    };

    for (;;) {
        uint32_t type = 0;
        uint32_t clock = 0;
        uint32_t size = 0;
        if (snapshot_module_read_dword(m, &type) < 0 || snapshot_module_read_dword(m, &clock) < 0
            || snapshot_module_read_dword(m, &size) < 0) {
            return refuse();
        }
        uint8_t *data = nullptr;
        if (read_node_data(m, size, &data) < 0) {
            return refuse();
        }
        if (type == EVENT_TIMESTAMP) {
            lib_free(data);
            continue;
        }
        if (type > 0x7FFFFFFFu || !node_valid(static_cast<int>(type), data, size)) {
            lib_free(data);
            return refuse();
        }
        if (type == EVENT_LIST_END) {
            lib_free(data);
            end_node->clock = clock;
            break;
        }

        if (first_record) {
            first_record = false;
            next_second_set = true;
            next_second = (type == EVENT_INITIAL && data[0] == 2) ? 0 : clock;
        }
        bool ok;
        if (type == EVENT_OVERFLOW) {
            // The overflow came when the clock reached the guard's limit.
            ok = timestamps_below(maincpu_clk_guard != nullptr ? static_cast<int64_t>(maincpu_clk_guard->clk_max) : 0);
            if (maincpu_clk_guard != nullptr) {
                next_second -= clkguard_amount_to_subtract(maincpu_clk_guard);
            }
        } else {
            ok = timestamps_below(clock);
        }
        if (!ok) {
            lib_free(data);
            return refuse();
        }

        event_node_t *n = node_new(static_cast<int>(type), clock);
        n->size = size;
        n->data = data;
        store(n);
        if (type == EVENT_RESETCPU) {
            next_second -= clock;
        }
    }

    pending_first = first;
    pending_seconds = timestamps > 0 ? timestamps - 1 : 0;
    snapshot_module_close(m);
    return 0;
}

void event_snapshot_read_finish(void)
{
    if (pending_first == nullptr) {
        return;
    }
    history_free();
    history_first = pending_first;
    history_current = history_first;
    total_seconds = pending_seconds;
    pending_first = nullptr;
}

void event_snapshot_read_abandon(void)
{
    nodes_free(pending_first);
    pending_first = nullptr;
}

int event_snapshot_read_module(struct snapshot_s *s, int event_mode)
{
    if (event_snapshot_read_begin(s, event_mode) < 0) {
        return -1;
    }
    event_snapshot_read_finish();
    return 0;
}

int event_snapshot_write_module(struct snapshot_s *, int)
{
    // This system never records: a machine snapshot carries no history.
    return 0;
}

const char *event_snapshot_path(const char *snapshot_file)
{
    lib_free(snapshot_path);
    snapshot_path = lib_sprintf_alloc("%s%s", snapshot_dir != nullptr ? snapshot_dir : "",
                                      snapshot_file != nullptr ? snapshot_file : "");
    return snapshot_path;
}

const event_node_t *event_history_first(void)
{
    return history_first;
}

const event_node_t *event_playback_current(void)
{
    return history_current;
}

unsigned int event_history_total_seconds(void)
{
    return total_seconds;
}
