/*
 * standin_machine.cpp - Machine lifecycle, keyboard, joystick, keyboard
 * buffer and frame pacing: stand-in until the machine core is built.
 *
 * The machine registers its ROM-name settings and options and loads the
 * three ROM images at initialisation, so a start fails without them as the
 * real machine does. A frame alarm on the main CPU's clock paces the
 * real CPU loop to about real time and polls the stop record once per
 * frame. The shutdown list is the real
 * one, minus the components that do not exist yet.
 */
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "frontend/gp2x_input.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/kbdbuf.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/fliplist.h"
#include "storage/fsdevice.h"
#include "storage/printer.h"
#include "storage/tape.h"
#include "storage/tpi.h"
#include "video/gfxoutput.h"

// Sets up the main CPU's clock context, loads the ROM images, keeps the emulated clock in step
// with real time and takes everything down again. machine_early_init has to run before
// machine_init: it creates the alarm context, and without that the frame alarm is silently not
// armed. The settings must be registered before machine_init as well, since the ROM names it loads
// come from them. From then on the frame alarm re-arms itself, and machine_reset arms it afresh
// because a reset changes the clock.
uint8_t joystick_value[JOYSTICK_NUM_PORTS];

namespace {

// Leaves 0x100000 (1,048,576) cycles below the 32-bit wrap, about 53 frames, while frame_alarm_cb
// checks the guard once a frame.
constexpr uint32_t main_clk_limit = 0xFFF00000u;

tpi_context_t *machine_tpi;
log_t c64_log = LOG_ERR;
log_t c64mem_log = LOG_ERR;
// Set to 1 when a jam dialog ends without one of its three choices; later jams then pass without a
// question until machine_perform_reset clears it.
int jam_do_not_ask;

char *kernal_rom_name;
char *basic_rom_name;
char *chargen_rom_name;
uint8_t kernal_rom[0x2000];
uint8_t basic_rom[0x2000];
uint8_t chargen_rom[0x1000];

int ram_start_value;
int ram_value_invert;
int ram_pattern_invert;

// One setter serves all three names: param is the address of the string variable to replace.
// c64_resources_shutdown frees these strings with lib_free.
int set_rom_name(const char *val, void *param)
{
    util_string_set(static_cast<char **>(param), val);
    return 0;
}

const resource_string_t machine_resources_string[] = {
    {"ChargenName", "chargen", RES_EVENT_NO, nullptr, &chargen_rom_name, set_rom_name, &chargen_rom_name},
    {"KernalName", "kernal", RES_EVENT_NO, nullptr, &kernal_rom_name, set_rom_name, &kernal_rom_name},
    {"BasicName", "basic", RES_EVENT_NO, nullptr, &basic_rom_name, set_rom_name, &basic_rom_name},
    RESOURCE_STRING_LIST_END
};

// These options set resources by name, so the names must match machine_resources_string exactly.
const cmdline_option_t machine_cmdline_options[] = {
    {"-kernal", SET_RESOURCE, 1, nullptr, nullptr, "KernalName", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of Kernal ROM image"},
    {"-basic", SET_RESOURCE, 1, nullptr, nullptr, "BasicName", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of BASIC ROM image"},
    {"-chargen", SET_RESOURCE, 1, nullptr, nullptr, "ChargenName", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of character generator ROM image"},
    CMDLINE_LIST_END
};

// The tune player's own switch; the start-up's scan has already set the mode.
int cmdline_zund(const char *, void *)
{
    return 0;
}

// Registered in place of machine_cmdline_options when zund_mode is set, so that the parser accepts
// the switch.
const cmdline_option_t tune_player_cmdline_options[] = {
    {"-zund", CALL_FUNCTION, 0, cmdline_zund, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "SID player mode"},
    CMDLINE_LIST_END
};

int set_ram_start_value(int value, void *)
{
    // Out-of-range values are clamped, not refused: -5 becomes 0 and 300 becomes 255, so the value
    // fits the byte that ram_init_pattern makes of it.
    ram_start_value = value < 0 ? 0 : (value > 255 ? 255 : value);
    return 0;
}

// Stores the length unchecked; ram_init_pattern takes zero and negative lengths as "no inversion".
int set_ram_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// With these defaults RAM powers up as 64 bytes of $00, then 64 bytes of $FF, and so on.
const resource_int_t ram_resources_int[] = {
    {"RAMInitStartValue", 0, RES_EVENT_SAME, 0, &ram_start_value, set_ram_start_value, nullptr},
    {"RAMInitValueInvert", 64, RES_EVENT_SAME, 0, &ram_value_invert, set_ram_int, &ram_value_invert},
    {"RAMInitPatternInvert", 0, RES_EVENT_SAME, 0, &ram_pattern_invert, set_ram_int, &ram_pattern_invert},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t ram_cmdline_options[] = {
    {"-raminitstartvalue", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitStartValue", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<value>", "Set the value for the very first RAM address after powerup"},
    {"-raminitvalueinvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitValueInvert", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<num of bytes>", "Length of memory block initialized with the same value"},
    {"-raminitpatterninvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitPatternInvert", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<num of bytes>", "Length of memory block initialized with the same pattern"},
    CMDLINE_LIST_END
};

// When the guard pulls the clock back, stored alarm and interrupt times must move down by the same
// amount, or they would lie far in the future. The -1 gives the direction.
void machine_clk_overflow_callback(uint32_t amount, void *)
{
    if (maincpu_alarm_context != nullptr) {
        alarm_context_time_warp(maincpu_alarm_context, amount, -1);
    }
    if (maincpu_int_status != nullptr) {
        interrupt_status_time_warp(maincpu_int_status, amount, -1);
    }
}

int load_rom(const char *what, const char *name, uint8_t *dest, int size)
{
    if (sysfile_load(name, dest, size, size) < 0) {
        // A null name is logged as an empty string, because passing null to %s is undefined.
        log_error(c64mem_log, "Couldn't load %s ROM `%s'.", what, name != nullptr ? name : "");
        return -1;
    }
    return 0;
}

// The logs are opened first because load_rom reports to c64mem_log. Loading stops at the first ROM
// that fails, so only that one is reported.
int c64_init(void)
{
    c64_log = log_open("C64");
    c64mem_log = log_open("C64MEM");
    if (load_rom("kernal", kernal_rom_name, kernal_rom, sizeof(kernal_rom)) < 0
        || load_rom("basic", basic_rom_name, basic_rom, sizeof(basic_rom)) < 0
        || load_rom("character", chargen_rom_name, chargen_rom, sizeof(chargen_rom)) < 0) {
        return -1;
    }
    return 0;
}

void c64_shutdown(void)
{
    tape_image_detach_internal(1);
    tpi_core_shutdown(machine_tpi);
    // Cleared so that c64_setup_chip_contexts would create a new context instead of keeping the
    // old pointer.
    machine_tpi = nullptr;
}

// Frame pacing until the real one exists: an alarm every PAL frame that
// checks the clock guard, sleeps to about real time and polls the stop record.
constexpr uint32_t frame_cycles = 19656;
// The exact quotient is about 19,950,307 ns; the rounding shortens a frame by some 0.0015 percent.
constexpr long frame_ns = 19950000;   // 19,656 cycles at 985,248 Hz
alarm_t *frame_alarm;
// Absolute monotonic time at which the current frame should end. It advances by whole frames, so a
// sleep that overruns slightly does not add up.
struct timespec frame_deadline;

void frame_alarm_cb(uint32_t offset, void *)
{
    // The offset is how many cycles late the callback runs, so this is the time the alarm was due.
    // At clock 20,000 with offset 344 it gives 19,656, and the next alarm falls at 39,312 without
    // drift.
    uint32_t frame_clk = maincpu_clk - offset;
    clkguard_check_overflow(maincpu_clk_guard);   // may move this alarm back, too

    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    frame_deadline.tv_nsec += frame_ns;
    // The nanosecond field must stay below one second for clock_nanosleep. One carry is enough, as
    // frame_ns is far less than a second.
    if (frame_deadline.tv_nsec >= 1000000000L) {
        frame_deadline.tv_nsec -= 1000000000L;
        frame_deadline.tv_sec++;
    }
    long long ahead = (frame_deadline.tv_sec - now.tv_sec) * 1000000000LL + (frame_deadline.tv_nsec - now.tv_nsec);
    // Sleeps only when the deadline is less than 200 ms away, about ten frames. A frame that is
    // already late does not sleep, and its lost time is not made up.
    if (ahead > 0 && ahead < 200000000LL) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &frame_deadline, nullptr);
    } else {
        frame_deadline = now;   // far behind or ahead: start again from now
    }
    archdep_signal_poll();

    // The clock guard may have pulled the clock back meanwhile.
    uint32_t next = frame_clk + frame_cycles;
    // After a pull-back, frame_clk still belongs to the old time base and next lies far beyond the
    // clock, which the second test catches. The first test catches a callback more than a frame
    // late, and also keeps the unsigned subtraction from wrapping.
    if (next <= maincpu_clk || next - maincpu_clk > frame_cycles) {
        next = maincpu_clk + frame_cycles;
    }
    alarm_set(frame_alarm, next);
}

// Creates the alarm and starts the deadline once; later calls only set a new due time. Without an
// alarm context it does nothing.
void frame_alarm_arm(void)
{
    if (frame_alarm == nullptr && maincpu_alarm_context != nullptr) {
        frame_alarm = alarm_new(maincpu_alarm_context, "Frame", frame_alarm_cb, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &frame_deadline);
    }
    if (frame_alarm != nullptr) {
        // After a reset with the clock at 6, the alarm is due at 19,662. Left at its old time, it
        // could be far away, with no pacing or stop polling until then.
        alarm_set(frame_alarm, maincpu_clk + frame_cycles);
    }
}

} // namespace

// ---- machine -------------------------------------------------------------

int c64_resources_init(void)
{
    if (resources_register_string(machine_resources_string) < 0) {
        return -1;
    }
    if (sound_resources_init() < 0 || sid_resources_init() < 0) {
        return -1;
    }
    if (drive_resources_init() < 0 || drive_type_resources_init(1541) < 0) {
        return -1;
    }
    return 0;
}

int c64_cmdline_options_init(void)
{
    // In this mode the ROM name and drive options are not registered; only the sound, SID and
    // player options are.
    if (zund_mode) {
        return (sound_cmdline_options_init() < 0 || sid_cmdline_options_init() < 0
                || cmdline_register_options(tune_player_cmdline_options) < 0) ? -1 : 0;
    }
    if (cmdline_register_options(machine_cmdline_options) < 0) {
        return -1;
    }
    if (sound_cmdline_options_init() < 0 || sid_cmdline_options_init() < 0 || drive_cmdline_options_init() < 0) {
        return -1;
    }
    return 0;
}

void c64_resources_shutdown(void)
{
    lib_free(kernal_rom_name);
    kernal_rom_name = nullptr;
    lib_free(basic_rom_name);
    basic_rom_name = nullptr;
    lib_free(chargen_rom_name);
    chargen_rom_name = nullptr;
    sound_resources_shutdown();
    printer_resources_shutdown();
    drive_resources_shutdown();
}

void c64_setup_chip_contexts(void)
{
    if (machine_tpi == nullptr) {
        machine_tpi = tpi_context_new();
    }
}

// The guard gets the clock's address and so follows its current value. The callback looks up
// maincpu_int_status when it runs, so that may be created later.
void machine_early_init(void)
{
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_clk_guard = clkguard_new(&maincpu_clk, main_clk_limit);
    clkguard_add_callback(maincpu_clk_guard, machine_clk_overflow_callback, nullptr);
}

int machine_init(void)
{
    fsdevice_init();
    attach_init();
    // A missing ROM ends initialisation here, before the frame alarm is armed.
    if (c64_init() < 0) {
        return -1;
    }
    frame_alarm_arm();
    return 0;
}

// The order matters: images are detached while their devices still exist, and the ROM name strings
// are freed only after resources_shutdown, because the registered resources point at them.
void machine_shutdown(void)
{
    attach_detach_all();
    c64_shutdown();
    autostart_shutdown();
    sound_close_devices();
    printer_shutdown();
    gfxoutput_shutdown();
    fliplist_shutdown();
    attach_shutdown();
    fsdevice_shutdown();
    tape_shutdown();
    kbdbuf_shutdown();
    keyboard_shutdown();
    mon_shutdown();
    archdep_console_shutdown();
    cmdline_shutdown();
    resources_shutdown();
    drive_shutdown();
    if (maincpu_alarm_context != nullptr) {
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
        // The alarm belongs to the destroyed context; clearing the pointer makes a later
        // frame_alarm_arm create a new one.
        frame_alarm = nullptr;
    }
    if (maincpu_clk_guard != nullptr) {
        clkguard_destroy(maincpu_clk_guard);
        maincpu_clk_guard = nullptr;
    }
    lib_free(maincpu_monitor_interface);
    maincpu_monitor_interface = nullptr;
    if (maincpu_int_status != nullptr) {
        maincpu_int_status_free();
    }
    sysfile_shutdown();
    log_close_all();
    event_shutdown();
    autostart_resources_shutdown();
    fsdevice_resources_shutdown();
    c64_resources_shutdown();
    sysfile_settings_shutdown();
    zfile_shutdown();
    log_settings_shutdown();
    fliplist_resources_shutdown();
    romset_settings_shutdown();
    archdep_shutdown();
}

// Ignored during event playback, where resets come from the recording through
// machine_reset_event_playback, which bypasses this test.
void machine_request_reset(int mode)
{
    if (event_playback_active()) {
        return;
    }
    machine_perform_reset(mode);
}

// Only requests the reset from the interrupt status; soft and hard take the same path. An unknown
// mode requests nothing but still lets jam questions appear again.
void machine_perform_reset(int mode)
{
    jam_do_not_ask = 0;
    if (mode != MACHINE_RESET_MODE_SOFT && mode != MACHINE_RESET_MODE_HARD) {
        return;
    }
    if (maincpu_int_status != nullptr) {
        interrupt_request_reset(maincpu_int_status);
    }
}

void machine_reset(void)
{
    log_message(LOG_DEFAULT, "Main CPU: RESET.");
    c64mem_initialize_memory();
    frame_alarm_arm();   // the reset set the clock back to 6
    autostart_reset();
    event_reset_hook();
}

void machine_reset_event_playback(uint32_t, void *data)
{
    int mode;
    // Copied bytewise because data need not be aligned for an int; it must hold at least
    // sizeof(int) bytes.
    memcpy(&mode, data, sizeof(mode));
    machine_perform_reset(mode);
}

int machine_jam_dialog(const char *format, ...)
{
    if (jam_do_not_ask > 0) {
        return JAM_NONE;
    }
    va_list ap;
    va_start(ap, format);
    char *text = lib_vsprintf_alloc(format, ap);
    va_end(ap);
    int answer = ui_jam_dialog(text);
    lib_free(text);
    switch (answer) {
    case 0:
        return JAM_RESET;
    case 1:
        return JAM_HARD_RESET;
    case 2:
        return JAM_MONITOR;
    default:
        jam_do_not_ask = 1;
        return JAM_NONE;
    }
}

int c64_get_cycles_per_second(void)
{
    // The same clock rate underlies frame_ns, so the two must change together.
    return 985248;
}

int c64_autodetect_psid(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    // No tune loader yet: nothing is a valid tune.
    return -1;
}

struct video_canvas_s *c64_get_canvas(int)
{
    return nullptr;
}

// ---- RAM power-up pattern --------------------------------------------------

int ram_resources_init(void)
{
    return resources_register_int(ram_resources_int);
}

int ram_cmdline_options_init(void)
{
    return cmdline_register_options(ram_cmdline_options);
}

// Both inversions act on one value, so they cancel where their lengths coincide. With lengths 64
// and 128, bytes 0-63 are $00, and bytes 64-191 are all $FF because the two flips after byte 127
// undo each other.
void ram_init_pattern(uint8_t *memory, unsigned int size)
{
    uint8_t v = static_cast<uint8_t>(ram_start_value);
    for (unsigned int i = 0; i < size; i++) {
        memory[i] = v;
        unsigned int n = i + 1;
        // Testing for a positive length first avoids a modulo by zero. The flip takes effect from
        // the next byte.
        if (ram_value_invert > 0 && n % static_cast<unsigned int>(ram_value_invert) == 0) {
            v ^= 0xFF;
        }
        if (ram_pattern_invert > 0 && n % static_cast<unsigned int>(ram_pattern_invert) == 0) {
            v ^= 0xFF;
        }
    }
}

// ---- keyboard, joystick, keyboard buffer -----------------------------------

void keyboard_init(void)
{
    gp2x_keyboard_init();
}

void keyboard_shutdown(void)
{
}

void keyboard_set_key(int, int, int)
{
}

void keyboard_key_pressed(int)
{
}

void keyboard_key_released(int)
{
}

void keyboard_clear_matrix(void)
{
}

int joystick_init(void)
{
    gp2x_joystick_init(nullptr);
    return 0;
}

int kbdbuf_cmdline_options_init(void)
{
    return 0;
}

void kbdbuf_init(int, int, int, unsigned long)
{
}

void kbdbuf_shutdown(void)
{
}

int kbdbuf_feed(const char *)
{
    // Refuses the text, so a caller can tell that nothing was queued.
    return -1;
}

int kbdbuf_is_empty(void)
{
    // Agrees with kbdbuf_feed, which queues nothing: code waiting for the buffer to drain is not
    // held up.
    return 1;
}
