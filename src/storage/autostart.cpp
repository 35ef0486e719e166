/*
 * autostart.cpp - loads and runs a disk image, a tape image, a snapshot or
 * a program file without the user typing: the machine is reset, and once
 * per frame the screen is read for BASIC's prompt and the KERNAL's
 * messages while LOAD and RUN are typed into the keyboard buffer.
 *
 * Every setting autostart changes for a load (true drive emulation, the
 * virtual devices, unit 8's file-system drive and its directory, warp) is
 * given its old value back as soon as the load is over, so that none is
 * saved to the settings file in its changed form.
 */
#include "storage/autostart.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "core/charset.h"
#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "core/util.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "frontend/ui.h"
#include "machine/c64.h"
#include "machine/c64glue.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "storage/attach.h"
#include "storage/cbmdos.h"
#include "storage/datasette.h"
#include "storage/diskimage.h"
#include "storage/fileio.h"
#include "storage/imagecontents.h"
#include "storage/tape.h"
#include "storage/vdrive.h"

namespace {

enum { CHECK_YES = 0, CHECK_NO = 1, CHECK_NOT_YET = 2 };

log_t autostart_log = LOG_ERR;

// Machine parameters.
uint32_t min_cycles;
int handle_tde_capable;
uint16_t blnsw, pnt, pntr, lnmx;

int state = AUTOSTART_NONE;
char *program_name;          // owned; NULL: none
unsigned int run_mode = AUTOSTART_MODE_RUN;
int reset_requested;         // the next reset is autostart's own
int wait_min_clock;
int orig_drive_true = -1;    // read once; -1 until then
int warp_turned_on;          // warp was off and autostart switched it on
int entered_rom;
bool load_typed;             // the screen below the typed LOAD line tells how it goes
// The waiting states end: none waits longer than its bound of emulated
// time (frames, about 50 a second) without the step it waits for.
constexpr unsigned long frames_per_second = 50;
bool searching_logged;
unsigned long frames_waited; // frames in the current state
uint16_t inject_start;
std::vector<uint8_t> inject_data;
char *snapshot_name;         // owned

// Settings.
int run_with_colon;
int handle_tde;
int autostart_warp = 1;
int prg_mode;
char *prg_disk_image_name;
char *prg_disk_image_factory;   // the registry keeps the pointer

// A setting changed for the load and the value to give back.
struct saved_setting_t {
    std::string name;
    bool is_string;
    int int_value;
    std::string string_value;
};
std::vector<saved_setting_t> saved_settings;

// ---- settings changed for a load ---------------------------------------------

// True drive emulation and the file-system drive may be missing from a
// build: their settings are then left alone, without a warning.
bool has_setting(const char *name)
{
    return resources_get_type(name) >= 0;
}

bool is_saved(const char *name)
{
    for (const saved_setting_t &s : saved_settings) {
        if (s.name == name) {
            return true;
        }
    }
    return false;
}

// Sets an integer setting, keeping its first old value: 0, or -1 when the
// setting does not exist or refuses the value.
int change_int(const char *name, int value)
{
    int old = 0;
    if (!has_setting(name) || resources_get_int(name, &old) < 0) {
        return -1;
    }
    if (old == value) {
        return 0;
    }
    if (!is_saved(name)) {
        saved_settings.push_back({name, false, old, {}});
    }
    return resources_set_int(name, value);
}

int change_string(const char *name, const char *value)
{
    const char *old = nullptr;
    if (!has_setting(name) || resources_get_string(name, &old) < 0) {
        return -1;
    }
    if (old != nullptr && strcmp(old, value) == 0) {
        return 0;
    }
    if (!is_saved(name)) {
        saved_settings.push_back({name, true, 0, old != nullptr ? old : ""});
    }
    return resources_set_string(name, value);
}

void restore_settings(void)
{
    // In the reverse order of the changes: a unit's device before its directory.
    while (!saved_settings.empty()) {
        const saved_setting_t s = saved_settings.back();
        saved_settings.pop_back();
        if (s.is_string) {
            resources_set_string(s.name.c_str(), s.string_value.c_str());
        } else {
            resources_set_int(s.name.c_str(), s.int_value);
        }
    }
}

int get_int(const char *name)
{
    int value = 0;
    return !has_setting(name) || resources_get_int(name, &value) < 0 ? 0 : value;
}

void warp_off(void)
{
    if (warp_turned_on) {
        log_message(autostart_log, "Turning Warp mode off");
        resources_set_int("WarpMode", 0);
        warp_turned_on = 0;
    }
}

// ---- the screen ----------------------------------------------------------------

uint8_t ram(unsigned int addr)
{
    return c64mem_ram[addr & 0xFFFF];
}

// The text on the cursor's line, or on the line above once the cursor
// stands still at its start.
int check(const char *text, bool line_above)
{
    // Text still queued for the buffer is typed but not yet seen.
    if (!kbdbuf_is_empty() || !kbdbuf_queue_is_empty()) {
        return CHECK_NOT_YET;
    }
    if (line_above && (ram(pntr) != 0 || ram(blnsw) != 0)) {
        return CHECK_NOT_YET;
    }
    unsigned int addr = ram(pnt) | (ram(pnt + 1u) << 8);
    if (line_above) {
        addr -= ram(lnmx) + 1u;
    }
    // The pointer is two bytes of RAM: near $0000 the line above wraps.
    addr &= 0xFFFF;
    for (unsigned int i = 0; text[i] != '\0'; i++) {
        const uint8_t shown = ram(addr + i);
        if (shown != (static_cast<uint8_t>(text[i]) & 0x3F)) {
            return shown == 0x20 ? CHECK_NOT_YET : CHECK_NO;
        }
    }
    return CHECK_YES;
}

// What the KERNAL and BASIC have printed below the LOAD line autostart
// typed. The real screen editor keeps the cursor on the typed line while
// BASIC reads it, LOAD prints its messages after an empty line, a long
// name wraps a message onto a second line, and a fast load may be over
// between two frames: so every line from the typed one down to the
// cursor is read, and only an error message counts as other text.
struct load_view_t {
    bool press_play = false;
    bool searching = false;
    bool loading = false;
    bool ready = false;          // the prompt stands below the messages
    std::string error;           // an error line, as shown
};

// A screen line as text: the screen codes' characters, blanks cut.
std::string line_text(unsigned int addr, unsigned int length = 40)
{
    std::string out;
    for (unsigned int i = 0; i < length; i++) {
        const uint8_t code = ram(addr + i) & 0x7F;
        out.push_back(code < 32 ? static_cast<char>(code + 64) : code < 64 ? static_cast<char>(code) : '~');
    }
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The KERNAL's page of the screen (HIBASE): the scan never reads above it.
constexpr uint16_t screen_page_cell = 0x0288;
constexpr unsigned int screen_lines = 25;

load_view_t view_load(void)
{
    load_view_t v;
    if (!kbdbuf_is_empty() || !kbdbuf_queue_is_empty()) {
        return v;
    }
    const unsigned int cursor_line = ram(pnt) | (ram(pnt + 1u) << 8);
    unsigned int top = static_cast<unsigned int>(ram(screen_page_cell)) << 8;
    if (cursor_line < top || cursor_line >= top + screen_lines * 40) {
        // A KERNAL that keeps no screen page: a screen's height above the cursor.
        top = cursor_line >= (screen_lines - 1) * 40 ? cursor_line - (screen_lines - 1) * 40 : cursor_line % 40;
    }
    // Up from the cursor to the typed line (it may have scrolled).
    unsigned int first = top;
    for (unsigned int addr = cursor_line;; addr -= 40) {
        const std::string line = line_text(addr);
        if (starts_with(line, "LOAD\"") || starts_with(line, "LOAD:")) {
            first = addr + 40;
            break;
        }
        if (addr < top + 40) {
            break;
        }
    }
    unsigned int ready_line = 0;
    for (unsigned int addr = first; addr <= cursor_line; addr += 40) {
        const std::string line = line_text(addr);
        if (starts_with(line, "PRESS PLAY ON TAPE")) {
            v.press_play = true;
        } else if (starts_with(line, "SEARCHING")) {
            v.searching = true;
        } else if (starts_with(line, "LOADING")) {
            v.loading = true;
        } else if (starts_with(line, "READY.")) {
            ready_line = addr;
        } else if (starts_with(line, "?") && line.find("ERROR") != std::string::npos) {
            v.error = line;
        }
    }
    // The prompt: the cursor waits at the start of the line below it.
    v.ready = ready_line != 0 && ready_line + ram(lnmx) + 1u == cursor_line && ram(pntr) == 0 && ram(blnsw) == 0;
    return v;
}

// ---- steps ---------------------------------------------------------------------

void set_state(int s)
{
    if (s != state) {
        frames_waited = 0;
    }
    state = s;
}

void type_run(void)
{
    kbdbuf_feed(run_with_colon ? "RUN:\r" : "RUN\r");
}

void disk_callbacks_off(void)
{
    c64_bus_set_attention_callback(nullptr);
    c64_bus_set_eof_callback(nullptr);
}

// The load is over (or abandoned): warp, true drive emulation and the
// other settings go back to what they were.
void finish_load(void)
{
    disk_callbacks_off();
    warp_off();
    if (!saved_settings.empty() && is_saved("DriveTrueEmulation")) {
        for (const saved_setting_t &s : saved_settings) {
            if (s.name == "DriveTrueEmulation") {
                log_message(autostart_log, "Now turning true drive emulation %s.", s.int_value ? "on" : "off");
            }
        }
    }
    restore_settings();
    inject_data.clear();
}

void done(void)
{
    finish_load();
    set_state(AUTOSTART_DONE);
}

void disable(void)
{
    log_error(autostart_log, "Turned off.");
    finish_load();
    set_state(AUTOSTART_ERROR);
}

// End of the file a watched disk LOAD read. With the true drive back on,
// its DOS finds the disk's ID and the last sector read where it keeps
// them, as if it had done the load itself.
void disk_eof_callback(void)
{
    const bool drive_back = handle_tde_capable && handle_tde && orig_drive_true > 0;
    uint8_t id[2] = {0, 0};
    unsigned int track = 0, sector = 0;
    uint8_t *last = nullptr;
    if (drive_back) {
        log_message(autostart_log, "Turning true drive emulation on.");
        attach_get_disk_id(8, id);
        vdrive_get_last_read(&track, &sector, &last);
    }
    log_message(autostart_log, run_mode == AUTOSTART_MODE_RUN ? "Starting program." : "Program loaded.");
    done();
    if (drive_back && drive_context[0] != nullptr) {
        drive_store_disk_id(id, track, sector, drive_context[0]);
        if (last != nullptr && track != 0) {
            drive_load_sector_into_ram(track, sector, last, drive_context[0]);
        }
    }
}

// The first bus command after the LOAD: RUN waits behind it in the buffer.
void disk_attention_callback(void)
{
    if (run_mode == AUTOSTART_MODE_RUN) {
        type_run();
    }
    c64_bus_set_attention_callback(nullptr);
    c64_bus_set_eof_callback(disk_eof_callback);
}

// Until the loaded program runs, the CPU stays in the ROMs; once it has
// been there, leaving them means the program has started on its own.
void watch_cpu(void)
{
    const unsigned int pc = maincpu_fetch_pc & 0xFFFF;
    if (!entered_rom) {
        if (pc >= 0xE000) {
            log_message(autostart_log, "Entered ROM at $%04x", pc);
            entered_rom = 1;
        }
        return;
    }
    if (pc < 0xA000 || (pc >= 0xC000 && pc < 0xE000)) {
        log_message(autostart_log, "Left ROM for $%04x", pc);
        done();
    }
}

const char *shown_name(void)
{
    return program_name != nullptr ? program_name : "*";
}

void type_load(const char *format)
{
    char *text = lib_sprintf_alloc(format, shown_name());
    kbdbuf_feed(text);
    lib_free(text);
}

// LOAD has been typed: from here the lines below it tell how it goes.
void load_typed_now(void)
{
    load_typed = true;
    searching_logged = false;
    entered_rom = 0;
}

void tape_prompt(void)
{
    log_message(autostart_log, "Loading file.");
    if (program_name != nullptr && program_name[0] != '\0') {
        type_load("LOAD\"%s\":\r");
    } else {
        kbdbuf_feed("LOAD:\r");
    }
    load_typed_now();
    set_state(tape_tap_attached() ? AUTOSTART_PRESSPLAYONTAPE : AUTOSTART_LOADINGTAPE);
}

void press_play(void)
{
    log_message(autostart_log, "Pressing PLAY.");
    datasette_control(DATASETTE_CONTROL_START);
    set_state(AUTOSTART_LOADINGTAPE);
}

// The prompt after a load: RUN unless only loading was asked for.
void loaded_and_ready(void)
{
    if (state != AUTOSTART_LOADINGTAPE) {
        log_message(autostart_log, "Ready");
    }
    if (run_mode == AUTOSTART_MODE_RUN) {
        log_message(autostart_log, state == AUTOSTART_LOADINGTAPE ? "Starting program." : "Running program");
        type_run();
    }
    done();
}

void no_ready(void)
{
    if (state == AUTOSTART_WAITLOADREADY) {
        log_message(autostart_log, "NO Ready");
    }
    disable();
}

void disk_prompt(void)
{
    log_message(autostart_log, "Loading program '%s'", shown_name());
    bool watched = false;
    if (handle_tde_capable && handle_tde) {
        if (get_int("VirtualDevices")) {
            if (orig_drive_true) {
                log_message(autostart_log, "Turning true drive emulation off.");
            }
            change_int("DriveTrueEmulation", 0);
            watched = true;
        } else {
            if (!orig_drive_true) {
                log_message(autostart_log, "Turning true drive emulation on.");
            }
            change_int("DriveTrueEmulation", 1);
        }
    }
    type_load("LOAD\"%s\",8,1:\r");
    load_typed_now();
    if (watched) {
        set_state(AUTOSTART_LOADINGDISK);
        c64_bus_set_attention_callback(disk_attention_callback);
    } else if (warp_turned_on || !saved_settings.empty()) {
        // The KERNAL's messages tell when the load is over: warp and the
        // settings changed for it end there.
        set_state(AUTOSTART_WAITSEARCHINGFOR);
    } else {
        if (run_mode == AUTOSTART_MODE_RUN) {
            type_run();
        }
        done();
    }
}

void snapshot_trap(uint16_t, void *)
{
    char *name = snapshot_name;
    snapshot_name = nullptr;
    if (name == nullptr || c64_read_snapshot(name, 0) < 0) {
        ui_error("%s", translate_text(IDGS_CANNOT_LOAD_SNAPSHOT_FILE));
    }
    lib_free(name);
}

void snapshot_prompt(void)
{
    set_state(AUTOSTART_DONE);
    log_message(autostart_log, "Restoring snapshot.");
    interrupt_request_trap(snapshot_trap, nullptr);
}

void searching_shown(void)
{
    if (!searching_logged) {
        log_message(autostart_log, "Searching for ...");
        searching_logged = true;
    }
    if (state == AUTOSTART_WAITSEARCHINGFOR) {
        set_state(AUTOSTART_WAITLOADING);
    }
}

void loading_shown(void)
{
    log_message(autostart_log, "Loading");
    set_state(AUTOSTART_WAITLOADREADY);
}

// The waiting states after LOAD was typed, every frame: an error message
// below the LOAD line stops autostart (and says which), the prompt below
// the messages ends the load, anything else is the load still going.
void follow_load(void)
{
    const load_view_t v = view_load();
    if (!v.error.empty()) {
        log_error(autostart_log, "The load stopped with `%s'.", v.error.c_str());
        disable();
        return;
    }
    switch (state) {
    case AUTOSTART_PRESSPLAYONTAPE:
        if (v.press_play) {
            press_play();
        } else if (v.ready) {
            loaded_and_ready();
        }
        return;
    case AUTOSTART_LOADINGTAPE:
        if (v.ready) {
            loaded_and_ready();
            return;
        }
        watch_cpu();
        return;
    default:
        break;
    }
    // A disk load: its messages in order, several in one frame when the
    // load was quick.
    if (v.searching || v.loading) {
        searching_shown();
    }
    if (v.loading && state == AUTOSTART_WAITLOADING) {
        loading_shown();
    }
    if (v.ready) {
        if (state == AUTOSTART_WAITLOADREADY) {
            loaded_and_ready();
        } else {
            log_message(autostart_log, "NO Loading");
            disable();
        }
        return;
    }
    watch_cpu();
}

// What each waiting state looks for on the screen before anything is
// typed (and after an injection), and what it does when the text is there,
// when other text is there (NULL: stop), and while the line is still blank
// or the cursor busy (NULL: nothing).
struct screen_step_t {
    int state;
    const char *text;
    bool line_above;
    void (*found)(void);
    void (*other)(void);
    void (*waiting)(void);
};

constexpr screen_step_t screen_steps[] = {
    {AUTOSTART_HASTAPE, "READY.", true, tape_prompt, nullptr, nullptr},
    {AUTOSTART_HASDISK, "READY.", true, disk_prompt, nullptr, nullptr},
    {AUTOSTART_HASSNAPSHOT, "READY.", true, snapshot_prompt, nullptr, nullptr},
    {AUTOSTART_WAITLOADREADY, "READY.", true, loaded_and_ready, no_ready, watch_cpu},
};

void screen_step(const screen_step_t &st)
{
    switch (check(st.text, st.line_above)) {
    case CHECK_YES:
        st.found();
        break;
    case CHECK_NO:
        if (st.other != nullptr) {
            st.other();
        } else {
            disable();
        }
        break;
    default:
        if (st.waiting != nullptr) {
            st.waiting();
        }
        break;
    }
}

void inject(void)
{
    if (inject_data.empty()) {
        log_error(autostart_log, "Nothing to inject!");
        disable();
        return;
    }
    log_message(autostart_log, "Injecting program data at $%04x (size $%04x)", inject_start,
                static_cast<unsigned int>(inject_data.size()));
    for (size_t i = 0; i < inject_data.size(); i++) {
        c64mem_store(static_cast<uint16_t>(inject_start + i), inject_data[i]);
    }
    c64mem_set_basic_text(inject_start, static_cast<uint16_t>(inject_start + inject_data.size()));
    inject_data.clear();
    entered_rom = 0;
    set_state(AUTOSTART_WAITLOADREADY);
}

// What a waiting state waits for, and for how long at most (seconds of
// emulated time): the prompt comes within seconds of a reset; a disk load
// through the traps is quick, one from a true drive takes minutes; a tape
// at the KERNAL's speed can take a quarter of an hour.
struct wait_bound_t {
    int state;
    const char *what;
    unsigned int seconds;
};

constexpr wait_bound_t wait_bounds[] = {
    {AUTOSTART_HASTAPE, "the READY. prompt", 60},
    {AUTOSTART_HASDISK, "the READY. prompt", 60},
    {AUTOSTART_HASSNAPSHOT, "the READY. prompt", 60},
    {AUTOSTART_PRESSPLAYONTAPE, "PRESS PLAY ON TAPE", 60},
    {AUTOSTART_LOADINGTAPE, "the end of the tape load", 1800},
    {AUTOSTART_LOADINGDISK, "the end of the disk load", 300},
    {AUTOSTART_WAITSEARCHINGFOR, "the end of the disk load", 300},
    {AUTOSTART_WAITLOADING, "the end of the disk load", 300},
    {AUTOSTART_WAITLOADREADY, "the end of the load", 300},
};

// A program that started itself without leaving the ROMs, or a prompt
// that never comes, would leave autostart waiting (and warp on) for ever.
bool waited_too_long(void)
{
    for (const wait_bound_t &b : wait_bounds) {
        if (b.state != state) {
            continue;
        }
        if (++frames_waited <= b.seconds * frames_per_second) {
            return false;
        }
        log_error(autostart_log, "Waited %u seconds of emulated time for %s; giving up.", b.seconds, b.what);
        disable();
        return true;
    }
    return false;
}

// ---- starting ----------------------------------------------------------------------

void start_machine(const char *name, int new_state, unsigned int mode)
{
    log_message(autostart_log, "Resetting the machine to autostart '%s'", name != nullptr ? name : "*");
    c64mem_powerup_pattern();
    reset_requested = 1;
    datasette_set_ignore_reset(1);
    util_string_set(&program_name, name);
    run_mode = mode;
    entered_rom = 0;
    load_typed = false;
    machine_request_reset(MACHINE_RESET_MODE_SOFT);
    wait_min_clock = 1;
    set_state(new_state);
    if (new_state != AUTOSTART_HASSNAPSHOT && autostart_warp && !warp_turned_on && !get_int("WarpMode")) {
        log_message(autostart_log, "Turning Warp mode on");
        resources_set_int("WarpMode", 1);
        warp_turned_on = 1;
    }
}

// A new start: whatever a load before it left behind is given back.
void prepare_start(void)
{
    if (state != AUTOSTART_NONE && state != AUTOSTART_ERROR && state != AUTOSTART_DONE) {
        finish_load();
    }
    inject_data.clear();
}

// The name of a disk or tape file to load: the given one, or with an
// index the index'th file of the listing; the name ends at its first 0xA0
// padding byte (a name that starts with one is empty). NULL: none.
char *choose_name(image_contents_t *contents, const char *name, unsigned int index)
{
    char *chosen = nullptr;
    if (name != nullptr || index == 0) {
        imagecontents_destroy(contents);
        chosen = name != nullptr ? lib_strdup(name) : nullptr;
    } else {
        chosen = imagecontents_filename_by_number(contents, index);
    }
    if (chosen != nullptr) {
        char *pad = strchr(chosen, '\xA0');
        if (pad != nullptr) {
            *pad = '\0';
        }
    }
    return chosen;
}

bool available(void)
{
    if (min_cycles == 0) {
        log_error(autostart_log, "Autostart is not available on this setup.");
        return false;
    }
    return true;
}

// ---- program files ------------------------------------------------------------------

char *absolute_directory_of(const char *file)
{
    std::string dir(file);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    if (archdep_is_relative_path(dir.c_str())) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return nullptr;
        }
        dir = std::string(cwd) + "/" + dir;
    }
    return lib_strdup(dir.c_str());
}

int prg_inject(const char *file, const std::vector<uint8_t> &bytes)
{
    log_message(autostart_log, "Loading PRG file `%s' with direct RAM injection.", file);
    if (bytes.size() < 2) {
        log_error(autostart_log, "Cannot read start address from '%s'", file);
        return -1;
    }
    const unsigned int start = bytes[0] | (bytes[1] << 8);
    const size_t size = bytes.size() - 2;
    if (start + size > 0x10000) {
        log_error(autostart_log, "Invalid size of '%s': %d", file, static_cast<int>(size));
        return -1;
    }
    inject_start = static_cast<uint16_t>(start);
    inject_data.assign(bytes.begin() + 2, bytes.end());
    return 0;
}

int prg_file_system(const char *file)
{
    log_message(autostart_log, "Loading PRG file `%s' with virtual FS on unit #8.", file);
    char *dir = absolute_directory_of(file);
    if (dir == nullptr) {
        log_error(autostart_log, "Cannot find the directory of `%s'.", file);
        return -1;
    }
    if (!has_setting("FSDevice8Dir")) {
        log_error(autostart_log, "Cannot load `%s' through unit 8: there is no file-system drive.", file);
        lib_free(dir);
        return -1;
    }
    // Unit 8 must be the file-system drive whatever its setting says, and
    // have no image that would answer in its place.
    int rc = change_int("FileSystemDevice8", ATTACH_DEVICE_FS);
    if (rc == 0) {
        rc = change_string("FSDevice8Dir", dir);
    }
    lib_free(dir);
    if (rc == 0) {
        change_int("DriveTrueEmulation", 0);
        rc = change_int("VirtualDevices", 1);
    }
    if (rc == 0) {
        rc = change_int("FSDevice8ConvertP00", 1);
    }
    if (rc < 0) {
        log_error(autostart_log, "Cannot make unit 8 the file-system drive on the directory of `%s'.", file);
        restore_settings();
        return -1;
    }
    attach_detach(8);
    return 0;
}

// The longest name typed into LOAD"name",8,1: that stays within the
// editor's logical line of 80 characters.
constexpr size_t typed_name_max = 80 - 11 - 1;

// Whether the C64 name, typed between the quotes of LOAD, reaches the
// file-system drive whole: no character the DOS reads as a separator, a
// pattern or the end of the name, no control code, and short enough for
// the editor's line.
bool typed_name_served(const std::string &name)
{
    if (name.empty() || name.size() > typed_name_max || name[0] == '$' || name[0] == '@' || name[0] == '&' ||
        name[0] == '#') {
        return false;
    }
    for (const char ch : name) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == ',' || c == ':' || c == '"' || c == '*' || c == '?' || c == '=' || c < 0x20 ||
            (c >= 0x80 && c < 0xA0)) {
            return false;
        }
    }
    return true;
}

// The name the program gets inside the autostart image: at most 16
// characters, none that the DOS would read as a separator or a pattern.
std::string image_file_name(const std::string &c64_name)
{
    std::string name = c64_name.substr(0, 16);
    for (char &ch : name) {
        if (ch == ',' || ch == ':' || ch == '"' || ch == '*' || ch == '?' || ch == '=' || ch == '\r') {
            ch = '-';
        }
    }
    if (name.empty() || name[0] == '$' || name[0] == '@' || name[0] == '&' || name[0] == '#') {
        name.insert(name.begin(), 'P');
        name.resize(std::min<size_t>(name.size(), 16));
    }
    return name;
}

// The folder the autostart image goes into is made when it is missing
// (the factory image lives in ".telk" under the current directory).
int make_image_folder(const char *image)
{
    const std::string path(image);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return 0;
    }
    const std::string folder = path.substr(0, slash);
    unsigned int len = 0;
    unsigned int isdir = 0;
    if (ioutil_stat(folder.c_str(), &len, &isdir) == 0) {
        if (isdir) {
            return 0;
        }
        log_error(autostart_log, "Cannot make the autostart disk image `%s': `%s' is not a folder.", image,
                  folder.c_str());
        return -1;
    }
    if (ioutil_mkdir(folder.c_str(), 0755) < 0) {
        log_error(autostart_log, "Cannot make the folder `%s' for the autostart disk image: %s.", folder.c_str(),
                  strerror(errno));
        return -1;
    }
    log_message(autostart_log, "Made the folder `%s' for the autostart disk image.", folder.c_str());
    return 0;
}

// Writes the program into the autostart disk image on unit 8.
int prg_disk_image(const char *file, const std::string &c64_name, const std::vector<uint8_t> &bytes)
{
    log_message(autostart_log, "Loading PRG file `%s' with autostart disk image.", file);
    const char *image = prg_disk_image_name != nullptr ? prg_disk_image_name : "";
    if (make_image_folder(image) < 0) {
        return -1;
    }
    change_int("DriveTrueEmulation", 0);
    int rc = -1;
    if (vdrive_internal_create_format_disk_image(image, "AUTOSTART", DISK_IMAGE_TYPE_D64) < 0) {
        log_error(autostart_log, "Error creating autostart disk image: %s", image);
    } else if (attach_disk_image(8, image) < 0) {
        log_error(autostart_log, "Could not attach disk image: %s", image);
    } else {
        vdrive_t *vd = attach_get_vdrive(8);
        const std::string name = image_file_name(c64_name);
        if (vd == nullptr) {
            log_error(autostart_log, "Could not attach disk image: %s", image);
        } else if (vdrive_iec_open(vd, reinterpret_cast<const uint8_t *>(name.data()),
                                   static_cast<unsigned int>(name.size()), 1, nullptr) != 0) {
            log_error(autostart_log, "Could not open file");
        } else {
            rc = 0;
            for (uint8_t b : bytes) {
                if (vdrive_iec_write(vd, b, 1) != 0) {
                    log_error(autostart_log, "Could not write file");
                    rc = -1;
                    break;
                }
            }
            if (vdrive_iec_close(vd, 1) != 0) {
                log_error(autostart_log, "Could not close file");
                rc = -1;
            }
        }
    }
    restore_settings();
    return rc;
}

// ---- settings and options -----------------------------------------------------------

int set_run_with_colon(int value, void *)
{
    run_with_colon = value ? 1 : 0;
    return 0;
}

int set_handle_tde(int value, void *)
{
    handle_tde = value ? 1 : 0;
    return 0;
}

int set_warp(int value, void *)
{
    autostart_warp = value ? 1 : 0;
    return 0;
}

int set_prg_mode(int value, void *)
{
    if (value < AUTOSTART_PRG_MODE_VFS || value > AUTOSTART_PRG_MODE_DISK) {
        return -1;
    }
    prg_mode = value;
    return 0;
}

int set_prg_disk_image(const char *value, void *)
{
    util_string_set(&prg_disk_image_name, value);
    return 0;
}

const resource_int_t resources_int[] = {
    {"AutostartRunWithColon", 0, RES_EVENT_NO, 0, &run_with_colon, set_run_with_colon, nullptr},
    {"AutostartHandleTrueDriveEmulation", 0, RES_EVENT_NO, 0, &handle_tde, set_handle_tde, nullptr},
    {"AutostartWarp", 1, RES_EVENT_NO, 0, &autostart_warp, set_warp, nullptr},
    {"AutostartPrgMode", AUTOSTART_PRG_MODE_VFS, RES_EVENT_NO, 0, &prg_mode, set_prg_mode, nullptr},
    RESOURCE_INT_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-autostartwithcolon", SET_RESOURCE, 0, nullptr, nullptr, "AutostartRunWithColon", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "On autostart, use the 'RUN' command with a colon, i.e., 'RUN:'"},
    {"+autostartwithcolon", SET_RESOURCE, 0, nullptr, nullptr, "AutostartRunWithColon", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "On autostart, do not use the 'RUN' command with a colon; i.e., 'RUN'"},
    {"-autostart-handle-tde", SET_RESOURCE, 0, nullptr, nullptr, "AutostartHandleTrueDriveEmulation", 1,
     USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "Handle True Drive Emulation on autostart"},
    {"+autostart-handle-tde", SET_RESOURCE, 0, nullptr, nullptr, "AutostartHandleTrueDriveEmulation", 0,
     USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "Do not handle True Drive Emulation on autostart"},
    {"-autostart-warp", SET_RESOURCE, 0, nullptr, nullptr, "AutostartWarp", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable warp mode during autostart"},
    {"+autostart-warp", SET_RESOURCE, 0, nullptr, nullptr, "AutostartWarp", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable warp mode during autostart"},
    {"-autostartprgmode", SET_RESOURCE, 1, nullptr, nullptr, "AutostartPrgMode", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<mode>", "Set autostart mode for PRG files"},
    {"-autostartprgdiskimage", SET_RESOURCE, 1, nullptr, nullptr, "AutostartPrgDiskImage", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Set disk image for autostart of PRG files"},
    CMDLINE_LIST_END,
};

} // namespace

// ---- module ---------------------------------------------------------------------------

int autostart_resources_init(void)
{
    if (prg_disk_image_factory == nullptr) {
        prg_disk_image_factory = archdep_autostart_image_default_name();
    }
    const resource_string_t resources_string[] = {
        {"AutostartPrgDiskImage", prg_disk_image_factory, RES_EVENT_NO, nullptr, &prg_disk_image_name,
         set_prg_disk_image, nullptr},
        RESOURCE_STRING_LIST_END,
    };
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

void autostart_resources_shutdown(void)
{
    lib_free(prg_disk_image_name);
    prg_disk_image_name = nullptr;
    lib_free(prg_disk_image_factory);
    prg_disk_image_factory = nullptr;
}

int autostart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int autostart_init(unsigned int min_clock, int handle_drive_true_emulation, int blnsw_addr, int pnt_addr,
                   int pntr_addr, int lnmx_addr)
{
    autostart_log = log_open("AUTOSTART");
    min_cycles = min_clock;
    handle_tde_capable = handle_drive_true_emulation;
    blnsw = static_cast<uint16_t>(blnsw_addr);
    pnt = static_cast<uint16_t>(pnt_addr);
    pntr = static_cast<uint16_t>(pntr_addr);
    lnmx = static_cast<uint16_t>(lnmx_addr);
    orig_drive_true = -1;
    set_state(AUTOSTART_NONE);
    return 0;
}

void autostart_shutdown(void)
{
    if (state != AUTOSTART_NONE && state != AUTOSTART_ERROR && state != AUTOSTART_DONE) {
        finish_load();
    }
    disk_callbacks_off();
    util_string_set(&program_name, nullptr);
    util_string_set(&snapshot_name, nullptr);
    inject_data.clear();
    inject_data.shrink_to_fit();
    set_state(AUTOSTART_NONE);
}

int autostart_state(void)
{
    return state;
}

void autostart_reset(void)
{
    if (reset_requested) {
        reset_requested = 0;
        datasette_set_ignore_reset(0);
        return;
    }
    if (state == AUTOSTART_NONE || state == AUTOSTART_ERROR) {
        return;
    }
    if (state != AUTOSTART_DONE) {
        finish_load();
    }
    util_string_set(&program_name, nullptr);
    log_message(autostart_log, "Turned off.");
    set_state(AUTOSTART_NONE);
}

void autostart_advance(void)
{
    if (min_cycles == 0) {
        return;
    }
    if (orig_drive_true == -1) {
        orig_drive_true = get_int("DriveTrueEmulation");
    }
    if (wait_min_clock) {
        if (maincpu_clk < min_cycles) {
            return;
        }
        wait_min_clock = 0;
    }
    if (state == AUTOSTART_INJECT) {
        inject();
        return;
    }
    if (waited_too_long()) {
        return;
    }
    if (load_typed && (state == AUTOSTART_PRESSPLAYONTAPE || state == AUTOSTART_LOADINGTAPE ||
                       state == AUTOSTART_WAITSEARCHINGFOR || state == AUTOSTART_WAITLOADING ||
                       state == AUTOSTART_WAITLOADREADY)) {
        follow_load();
        return;
    }
    for (const screen_step_t &st : screen_steps) {
        if (st.state == state) {
            screen_step(st);
            return;
        }
    }
}

int autostart_disk(const char *file_name, const char *name, unsigned int index, unsigned int mode)
{
    if (!available() || file_name == nullptr) {
        return -1;
    }
    prepare_start();
    char *chosen = choose_name(name == nullptr && index != 0 ? imagecontents_disk_read(file_name) : nullptr, name,
                               index);
    if (attach_disk_image(8, file_name) < 0) {
        lib_free(chosen);
        return -1;
    }
    log_message(autostart_log, "Attached file `%s' as a disk image.", file_name);
    start_machine(chosen, AUTOSTART_HASDISK, mode);
    lib_free(chosen);
    return 0;
}

int autostart_tape(const char *file_name, const char *name, unsigned int index, unsigned int mode)
{
    if (!available() || file_name == nullptr) {
        return -1;
    }
    prepare_start();
    char *chosen = choose_name(name == nullptr && index != 0 ? imagecontents_tape_read(file_name) : nullptr, name,
                               index);
    if (tape_image_attach(1, file_name) < 0) {
        lib_free(chosen);
        return -1;
    }
    log_message(autostart_log, "Attached file `%s' as a tape image.", file_name);
    if (tape_tap_attached()) {
        if (index > 0) {
            tape_seek_to_file(tape_image_dev1, index - 1);
        } else {
            tape_seek_start(tape_image_dev1);
        }
    }
    change_int("VirtualDevices", 1);
    start_machine(chosen != nullptr ? chosen : "", AUTOSTART_HASTAPE, mode);
    lib_free(chosen);
    return 0;
}

int autostart_snapshot(const char *file_name, const char *name)
{
    if (!available() || file_name == nullptr) {
        return -1;
    }
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(file_name, &major, &minor, MACHINE_NAME);
    if (s == nullptr) {
        return -1;
    }
    snapshot_close(s);
    prepare_start();
    log_message(autostart_log, "Loading snapshot file `%s'.", file_name);
    util_string_set(&snapshot_name, file_name);
    start_machine(name, AUTOSTART_HASSNAPSHOT, AUTOSTART_MODE_RUN);
    return 0;
}

namespace {

// Files of the formats other readers take, by the signature they start
// with: one that reached the program reader was refused by its own reader
// and is no program either.
struct signature_t {
    const char *magic;
    const char *kind;
};

constexpr signature_t signatures[] = {
    {"GCR-1541", "a G64 disk image the disk reader refused (its reason is logged above)"},
    {"C64-TAPE-RAW", "a TAP tape image the tape reader refused (its reason is logged above)"},
    {"C64 tape image file", "a T64 tape image the tape reader refused (its reason is logged above)"},
    {"C64S tape", "a T64 tape image the tape reader refused (its reason is logged above)"},
    {SNAPSHOT_MAGIC_STRING, "a snapshot this machine cannot restore"},
    {"PSID", "a SID tune (tunes are played with -zund)"},
    {"RSID", "a SID tune (tunes are played with -zund)"},
    {"C64 CARTRIDGE", "a cartridge image (attached with -cartcrt)"},
};

const char *other_format(const std::vector<uint8_t> &bytes)
{
    for (const signature_t &sig : signatures) {
        const size_t n = strlen(sig.magic);
        if (bytes.size() >= n && memcmp(bytes.data(), sig.magic, n) == 0) {
            return sig.kind;
        }
    }
    return nullptr;
}

} // namespace

int autostart_prg_read(const char *file, std::string *c64_name, std::vector<uint8_t> *bytes)
{
    FILE *f = ioutil_open_user_file(file, "rb");
    if (f == nullptr) {
        return -1;
    }
    // A program fills at most the 64 KB address space behind its address
    // and a P00 header: anything longer is not one.
    const size_t limit = P00_HDR_LEN + 2 + 0x10000 + 1;
    bytes->resize(limit);
    const size_t got = fread(bytes->data(), 1, limit, f);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || got == limit) {
        bytes->clear();
        return -1;
    }
    bytes->resize(got);
    uint8_t stored[P00_NAME_LEN + 1];
    unsigned int record_length = 0;
    if (p00_header_parse(bytes->data(), got, stored, &record_length) == 0) {
        c64_name->assign(reinterpret_cast<const char *>(stored));
        bytes->erase(bytes->begin(), bytes->begin() + P00_HDR_LEN);
        return 0;
    }
    // A raw file's C64 name is its host name.
    const char *base = strrchr(file, '/');
    base = base != nullptr ? base + 1 : file;
    c64_name->clear();
    for (const char *p = base; *p != '\0'; p++) {
        c64_name->push_back(static_cast<char>(charset_ascii_to_petscii(static_cast<unsigned char>(*p))));
    }
    return 0;
}

int autostart_prg(const char *file_name, unsigned int mode)
{
    if (!available() || file_name == nullptr) {
        return -1;
    }
    std::string c64_name;
    std::vector<uint8_t> bytes;
    if (autostart_prg_read(file_name, &c64_name, &bytes) < 0) {
        log_error(autostart_log, "Cannot open `%s'.", file_name);
        return -1;
    }
    if (const char *kind = other_format(bytes); kind != nullptr) {
        log_error(autostart_log, "`%s' is %s; it is not run as a program.", file_name, kind);
        return -1;
    }
    if (bytes.size() < 3) {
        log_error(autostart_log,
                  "`%s' is too short for a program: %u bytes, where a load address and one byte take 3.",
                  file_name, static_cast<unsigned int>(bytes.size()));
        return -1;
    }
    prepare_start();
    switch (prg_mode) {
    case AUTOSTART_PRG_MODE_VFS:
        if (!typed_name_served(c64_name)) {
            // Typed, the name would reach the drive cut or split: the
            // program goes alone into the autostart disk image instead.
            log_message(autostart_log, "The drive cannot be asked for `%s' by its name; loading it as \"*\" "
                        "from the autostart disk image.", file_name);
            if (prg_disk_image(file_name, c64_name, bytes) < 0) {
                return -1;
            }
            start_machine("*", AUTOSTART_HASDISK, mode);
            return 0;
        }
        if (prg_file_system(file_name) < 0) {
            return -1;
        }
        start_machine(c64_name.c_str(), AUTOSTART_HASDISK, mode);
        return 0;
    case AUTOSTART_PRG_MODE_INJECT:
        if (prg_inject(file_name, bytes) < 0) {
            return -1;
        }
        start_machine(nullptr, AUTOSTART_INJECT, mode);
        return 0;
    case AUTOSTART_PRG_MODE_DISK:
        if (prg_disk_image(file_name, c64_name, bytes) < 0) {
            return -1;
        }
        start_machine("*", AUTOSTART_HASDISK, mode);
        return 0;
    default:
        log_error(autostart_log, "Invalid PRG autostart mode: %d", prg_mode);
        return -1;
    }
}

int autostart_device(int unit_kind, unsigned int mode)
{
    if (!available()) {
        return -1;
    }
    prepare_start();
    switch (unit_kind) {
    case 1:
        start_machine(nullptr, AUTOSTART_HASTAPE, mode);
        return 0;
    case 8:
        start_machine(nullptr, AUTOSTART_HASDISK, mode);
        return 0;
    default:
        return -1;
    }
}

int autostart_autodetect(const char *file_name, const char *program_name_arg, unsigned int index,
                         unsigned int mode)
{
    if (file_name == nullptr) {
        return -1;
    }
    if (!available()) {
        return -1;
    }
    log_message(autostart_log, "Autodetecting image type of `%s'.", file_name);
    // Each kind below opens the file: a compressed one is decoded once.
    const zfile_decode_scope_t decode_once;
    // Only a file that opens as the kind is tried as it: a disk image is
    // probed before it is attached, a tape before it replaces the tape.
    image_contents_t *disk = imagecontents_disk_read(file_name);
    if (disk != nullptr) {
        imagecontents_destroy(disk);
        if (autostart_disk(file_name, program_name_arg, index, mode) == 0) {
            log_message(autostart_log, "`%s' recognized as disk image.", file_name);
            return 0;
        }
    }
    image_contents_t *tape = imagecontents_tape_read(file_name);
    if (tape != nullptr) {
        imagecontents_destroy(tape);
        if (autostart_tape(file_name, program_name_arg, index, mode) == 0) {
            log_message(autostart_log, "`%s' recognized as tape image.", file_name);
            return 0;
        }
    }
    if (autostart_snapshot(file_name, program_name_arg) == 0) {
        log_message(autostart_log, "`%s' recognized as snapshot image.", file_name);
        return 0;
    }
    if (autostart_prg(file_name, mode) == 0) {
        log_message(autostart_log, "`%s' recognized as program/p00 file.", file_name);
        return 0;
    }
    log_error(autostart_log, "`%s' is not a valid file.", file_name);
    return -1;
}
