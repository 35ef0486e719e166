/*
 * machine.cpp - the emulated computer as one component: the main alarm
 * context and clock guard, the initialisation and shutdown lists, resets
 * and the JAM question.
 *
 * A reset is only requested here; the CPU loop takes it at the next
 * instruction boundary and then runs machine_reset. Every shutdown step
 * accepts a component that was never initialised, because a failed start
 * runs the whole list too.
 */
#include "machine/machine.h"

#include <cstdarg>
#include <cstring>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/sysfile.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "frontend/ui.h"
#include "machine/alarm.h"
#include "machine/c64.h"
#include "machine/c64glue.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "machine/vsync.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/fliplist.h"
#include "storage/fsdevice.h"
#include "storage/printer.h"
#include "storage/tape.h"
#include "video/gfxoutput.h"

namespace {

// The clock guard gets this as its limit. It lies 0x100000 (1,048,576) cycles below the point
// where a 32-bit clock wraps to 0.
constexpr uint32_t main_clk_limit = 0xFFF00000u;

// Once set, later JAMs are not reported; every reset clears it.
int jam_do_not_ask;
// Called without a null test, so it must always hold a function; machine_set_jam_question keeps
// that true.
int (*jam_question)(const char *text) = ui_jam_dialog;

} // namespace

// Hands the same amount and direction to the alarms and the interrupt status, so that their stored
// clocks stay in step with each other. Either may be absent: machine_early_init registers this
// callback without creating an interrupt status, and machine_shutdown drops the alarm context
// before the guard.
void machine_clk_overflow_callback(uint32_t amount, void *)
{
    if (maincpu_alarm_context != nullptr) {
        alarm_context_time_warp(maincpu_alarm_context, amount, -1);
    }
    if (maincpu_int_status != nullptr) {
        interrupt_status_time_warp(maincpu_int_status, amount, -1);
    }
}

void machine_early_init(void)
{
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_clk_guard = clkguard_new(&maincpu_clk, main_clk_limit);
    clkguard_add_callback(maincpu_clk_guard, machine_clk_overflow_callback, nullptr);
}

// Only c64_init decides the result; the three calls before it report nothing here.
int machine_init(void)
{
    c64_video_init();
    fsdevice_init();
    attach_init();
    return c64_init();
}

void machine_request_reset(int mode)
{
    // During playback the recorded resets arrive through machine_reset_event_playback, so a live
    // request is dropped, or it would add a reset the recording does not have.
    if (event_playback_active()) {
        return;
    }
    if (event_record_active()) {
        // Stored as exactly four bytes, the size the playback function copies back.
        int32_t data = mode;
        event_record(EVENT_RESETCPU, &data, sizeof(data));
    }
    machine_perform_reset(mode);
}

void machine_perform_reset(int mode)
{
    // Cleared before the mode is checked, so even an unknown mode, which resets nothing, lets the
    // next JAM be reported again.
    jam_do_not_ask = 0;
    if (mode != MACHINE_RESET_MODE_SOFT && mode != MACHINE_RESET_MODE_HARD) {
        return;
    }
    // The power-up work happens at once, ahead of the reset request; a soft reset skips it and
    // goes straight to the request.
    if (mode == MACHINE_RESET_MODE_HARD) {
        c64mem_powerup_pattern();
        c64_powerup();
    }
    if (maincpu_int_status != nullptr) {
        interrupt_request_reset(maincpu_int_status);
    }
}

void machine_reset_event_playback(uint32_t, void *data)
{
    int32_t mode = 0;
    if (data != nullptr) {
        memcpy(&mode, data, sizeof(mode));
    }
    // Calls the performing function directly, because machine_request_reset returns early while
    // playback is active. An event without data uses mode 0.
    machine_perform_reset(mode);
}

// Runs alike for soft and hard resets; what sets a hard one apart was already done in
// machine_perform_reset.
void machine_reset(void)
{
    log_message(LOG_DEFAULT, "Main CPU: RESET.");
    c64_reset();
    autostart_reset();
    c64mem_initialize_memory();
    event_reset_hook();
    vsync_restart_speed_measurement();
}

void machine_set_jam_question(int (*ask)(const char *text))
{
    // Null brings back the front end's dialog.
    jam_question = ask != nullptr ? ask : ui_jam_dialog;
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
    // The text belongs to this function and is freed right after the answer, so a question
    // function must not keep the pointer.
    int answer = jam_question(text);
    lib_free(text);
    switch (answer) {
    case 0:
        return JAM_RESET;
    case 1:
        return JAM_HARD_RESET;
    case 2:
        return JAM_MONITOR;
    default:
        // Any answer outside 0-2, such as -1 or 3, silences later JAMs: they return JAM_NONE
        // before any text is built.
        jam_do_not_ask = 1;
        return JAM_NONE;
    }
}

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
    traps_shutdown();
    kbdbuf_shutdown();
    keyboard_shutdown();
    mon_shutdown();
    archdep_console_shutdown();
    // The front end gives the display and the terminal back.
    ui_shutdown();
    cmdline_shutdown();
    resources_shutdown();
    drive_shutdown();
    if (maincpu_alarm_context != nullptr) {
        alarm_context_destroy(maincpu_alarm_context);
        // Nulled because the guard still exists here and its callback tests this pointer.
        maincpu_alarm_context = nullptr;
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
    // Several components are taken down in two stages: autostart, for one, had its own shutdown
    // near the top, and its settings go only now.
    autostart_resources_shutdown();
    fsdevice_resources_shutdown();
    ui_resources_shutdown();
    c64_resources_shutdown();
    sysfile_settings_shutdown();
    zfile_shutdown();
    log_settings_shutdown();
    fliplist_resources_shutdown();
    romset_settings_shutdown();
    archdep_shutdown();
}
