/*
 * vsync.cpp - frame pacing.
 *
 * Once per emulated frame: the keyboard-buffer feeder and the machine's
 * per-frame hook run, the speed figures are published every two seconds,
 * the sound core's delay is added up to steer the frame period, and then
 * the emulation sleeps until the frame's end or skips the next frame when
 * it lags behind. In warp mode, and at unlimited speed with automatic
 * skipping, a frame is drawn whenever a display could show a new one (60
 * times per host second), since nothing paces the emulation then. Host
 * ticks are microseconds of a monotonic clock in
 * 32-bit arithmetic; differences are taken as signed 32-bit values, so a
 * wrap of the counter does not disturb pacing.
 *
 * The stop requests of the host (a handled signal, a closed window) are
 * polled here as well, once per frame, so they end the program through
 * the normal shutdown from a known point of the emulation.
 */
#include "machine/vsync.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "frontend/ui.h"
#include "machine/clkguard.h"
#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

// Settings.
int speed_setting = 100;
int refresh_rate_setting;
int warp_mode_setting;

void (*vsync_hook)(void);
double refresh_rate;
int cycles_per_second;
int ticks_per_second = 1000000;

int speed_in_effect;
int frame_ticks;
int frame_ticks_nominal;
uint32_t next_frame_time;
uint32_t now;
int consecutive_skipped;
uint32_t last_drawn_ticks;      // host time the last drawn frame was decided

// How often a display shows a new frame: frames decided to be drawn while
// the emulation runs unpaced.
constexpr int DISPLAY_FRAMES_PER_SECOND = 60;
int restart_pending = 1;
int timing_changed = 1;         // the frame period changed since the last frame
int sync_reset_pending = 1;

uint32_t eval_ticks;
uint32_t eval_clk;
int frames_since_eval;
int skipped_since_eval;

uint32_t adjust_ticks;
int frames_since_adjust;
int delay_accum;
int delay_avg_prev;

archdep_presync_callback_t presync_callback;

uint32_t (*host_ticks)(void) = archdep_ticks;
void (*host_sleep_us)(uint32_t) = archdep_sleep_us;

int32_t ticks_diff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

void presync_nothing(struct video_canvas_s *, int)
{
}

// 0 is "no limit"; a negative percentage means nothing and is refused
// rather than taken as no limit.
int set_speed(int value, void *)
{
    if (value < 0) {
        return -1;
    }
    speed_setting = value;
    sound_set_speed(value);
    vsync_recompute_timing(value);
    return 0;
}

int set_refresh_rate(int value, void *)
{
    if (value < 0) {
        return -1;
    }
    refresh_rate_setting = value;
    return 0;
}

int set_warp_mode(int value, void *)
{
    warp_mode_setting = value;
    sound_set_warp(value);
    vsync_recompute_timing(speed_setting);
    return 0;
}

const resource_int_t vsync_resources_int[] = {
    {"Speed", 100, RES_EVENT_SAME, 0, &speed_setting, set_speed, nullptr},
    {"RefreshRate", 0, RES_EVENT_STRICT, 1, &refresh_rate_setting, set_refresh_rate, nullptr},
    {"WarpMode", 0, RES_EVENT_STRICT, 0, &warp_mode_setting, set_warp_mode, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t vsync_cmdline_options[] = {
    {"-speed", SET_RESOURCE, 1, nullptr, nullptr, "Speed", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_PERCENT, IDCLS_LIMIT_SPEED_TO_VALUE, nullptr, nullptr},
    {"-refresh", SET_RESOURCE, 1, nullptr, nullptr, "RefreshRate", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_VALUE, IDCLS_UPDATE_EVERY_VALUE_FRAMES, nullptr, nullptr},
    {"-warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_WARP_MODE, nullptr, nullptr},
    {"+warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_WARP_MODE, nullptr, nullptr},
    CMDLINE_LIST_END
};

// The host's stop requests end the program through the exit handler.
void poll_stop_requests(void)
{
    archdep_signal_poll();
    if (platform_quit_requested()) {
        exit(0);
    }
}

void publish_speed(void)
{
    if (cycles_per_second <= 0 || frame_ticks_nominal <= 0) {
        return;
    }
    int shown = frames_since_eval - skipped_since_eval;
    double factor = speed_in_effect != 0
                        ? static_cast<double>(frame_ticks) / static_cast<double>(frame_ticks_nominal)
                        : 1.0;
    double t = (static_cast<double>(ticks_diff(now, eval_ticks)) / ticks_per_second) / factor;
    if (!(t > 0.0)) {
        return;
    }
    uint32_t cycles = maincpu_clk - eval_clk;
    double percent = cycles * 100.0 / (cycles_per_second * t);
    double framerate = shown / t;
    archdep_display_speed(percent, framerate, warp_mode_setting);
}

// The sound core's delay in whole ticks, kept in a range the sum can hold.
int delay_in_ticks(double delay)
{
    if (!std::isfinite(delay)) {
        return 0;
    }
    double t = delay * ticks_per_second;
    const double limit = 10.0 * ticks_per_second;
    if (t > limit) {
        t = limit;
    } else if (t < -limit) {
        t = -limit;
    }
    return static_cast<int>(t);
}

} // namespace

// ---- settings and set-up ----------------------------------------------------

int vsync_resources_init(void)
{
    return resources_register_int(vsync_resources_int);
}

int vsync_cmdline_options_init(void)
{
    return cmdline_register_options(vsync_cmdline_options);
}

void vsync_init(void (*hook)(void))
{
    vsync_hook = hook;
    vsync_restart_speed_measurement();
    // The time a snapshot took to load is no part of the speed.
    snapshot_set_open_hook(vsync_restart_speed_measurement);
    if (maincpu_clk_guard != nullptr) {
        clkguard_add_callback(maincpu_clk_guard, vsync_clk_overflow_callback, nullptr);
    }
    archdep_presync_init();
    ticks_per_second = archdep_ticks_per_second();
}

void vsync_set_machine_parameter(double rate, int cycles)
{
    refresh_rate = rate;
    cycles_per_second = cycles;
    vsync_recompute_timing(speed_setting);
}

void vsync_recompute_timing(int speed)
{
    restart_pending = 1;
    timing_changed = 1;
    sync_reset_pending = 1;
    if (speed > 0 && refresh_rate > 0.0) {
        speed_in_effect = speed;
        frame_ticks = frame_ticks_nominal =
            static_cast<int>(((static_cast<double>(ticks_per_second) / refresh_rate) * 100.0)
                             / static_cast<double>(speed));
    } else {
        frame_ticks = 0;
        speed_in_effect = 0;
    }
}

void vsync_reset_sync(void)
{
    sync_reset_pending = 1;
}

void vsync_restart_speed_measurement(void)
{
    sound_suspend();
    sync_reset_pending = 1;
    restart_pending = 1;
}

void vsync_clk_overflow_callback(uint32_t amount, void *)
{
    eval_clk -= amount;
}

int vsync_on_sound_enable(void)
{
    return 0;
}

int vsync_frame_ticks(void)
{
    return frame_ticks;
}

// ---- the frame --------------------------------------------------------------

int vsync_end_of_frame(struct video_canvas_s *canvas, int been_skipped)
{
    poll_stop_requests();

    archdep_presync_hook(canvas, been_skipped);
    if (vsync_hook != nullptr) {
        vsync_hook();
    }
    frames_since_eval++;

    if (!restart_pending && ticks_diff(now, eval_ticks) >= 2 * ticks_per_second) {
        publish_speed();
        eval_clk = maincpu_clk;
        eval_ticks = now;
        skipped_since_eval = 0;
        frames_since_eval = 0;
    }
    if (been_skipped) {
        skipped_since_eval++;
    }

    double sound_delay = sound_flush_frame();

    now = host_ticks();

    if (restart_pending) {
        eval_clk = maincpu_clk;
        eval_ticks = now;
        // The frame end is never caught up after a pause (monitor, menu,
        // snapshot): a reference that lies behind starts afresh from now,
        // one ahead is still slept out, so stops that come more than once
        // a frame keep real time. New timing starts afresh in any case.
        if (timing_changed || ticks_diff(now, next_frame_time) > 0) {
            next_frame_time = now;
        }
        timing_changed = 0;
        frames_since_eval = 0;
        skipped_since_eval = 0;
        consecutive_skipped = 0;
        restart_pending = 0;
    }
    if (sync_reset_pending) {
        frame_ticks = (frame_ticks + frame_ticks_nominal) / 2;
        adjust_ticks = now;
        delay_avg_prev = 0;
        frames_since_adjust = 0;
        delay_accum = 0;
        sync_reset_pending = 0;
    }

    int32_t delta = ticks_diff(now, next_frame_time);
    if (!warp_mode_setting && speed_in_effect != 0 && delta < 0) {
        // One sleep never exceeds two frame periods: a frame end far in
        // the future (a clock that jumped) starts pacing afresh instead.
        int64_t cap = 2 * static_cast<int64_t>(frame_ticks > 0 ? frame_ticks : 0);
        int64_t wait = -static_cast<int64_t>(delta);
        if (wait > cap) {
            host_sleep_us(static_cast<uint32_t>(cap));
            next_frame_time = now + static_cast<uint32_t>(cap);
            sync_reset_pending = 1;
        } else {
            host_sleep_us(static_cast<uint32_t>(wait));
        }
    }

    int allowed_lag = 3 * speed_in_effect * (frame_ticks / 100)
                      + (3 * speed_in_effect * (frame_ticks % 100)) / 100;

    int skip;
    if (warp_mode_setting || (speed_in_effect == 0 && refresh_rate_setting == 0)) {
        const int32_t since = ticks_diff(now, last_drawn_ticks);
        skip = since >= 0 && since < ticks_per_second / DISPLAY_FRAMES_PER_SECOND;
    } else if (consecutive_skipped > 9) {
        skip = 0;
    } else if (consecutive_skipped < refresh_rate_setting - 1) {
        skip = 1;
    } else if (refresh_rate_setting == 0 && (delta > allowed_lag || speed_in_effect == 0)) {
        skip = 1;
    } else {
        skip = 0;
    }
    if (skip) {
        consecutive_skipped++;
    } else {
        consecutive_skipped = 0;
        last_drawn_ticks = now;
    }

    if (ticks_diff(now, next_frame_time) >= ticks_per_second) {
        if (!warp_mode_setting && speed_setting != 0) {
            log_warning(LOG_DEFAULT, "Your machine is too slow for current settings!");
        }
        sync_reset_pending = 1;
        next_frame_time = now;
    }

    if (frames_since_adjust != INT_MAX) {
        frames_since_adjust++;
    }

    if (ticks_diff(now, adjust_ticks) >= ticks_per_second / 5) {
        int avg = delay_accum / frames_since_adjust;
        int correction = ((avg - delay_avg_prev) + avg / 8) / frames_since_adjust;
        int limit = frame_ticks / 100;
        if (correction > limit) {
            correction = limit;
        } else if (correction < -limit) {
            correction = -limit;
        }
        frame_ticks -= correction;
        delay_avg_prev = avg;
        delay_accum = 0;
        adjust_ticks = now;
        frames_since_adjust = 0;
    } else {
        delay_accum += delay_in_ticks(sound_delay);
    }

    next_frame_time += static_cast<uint32_t>(frame_ticks);

    archdep_postsync_hook();
    return skip;
}

// ---- host time --------------------------------------------------------------

int archdep_ticks_per_second(void)
{
    return 1000000;
}

uint32_t archdep_ticks(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec / 1000);
}

void archdep_sleep_us(uint32_t microseconds)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(microseconds / 1000000u);
    ts.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000L;
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

archdep_presync_callback_t archdep_set_presync_callback(archdep_presync_callback_t callback)
{
    archdep_presync_callback_t previous = presync_callback;
    presync_callback = callback != nullptr ? callback : presync_nothing;
    return previous;
}

void archdep_presync_init(void)
{
    presync_callback = presync_nothing;
}

void archdep_presync_hook(struct video_canvas_s *canvas, int skipped)
{
    if (presync_callback != nullptr) {
        presync_callback(canvas, skipped);
    }
    kbdbuf_flush();
}

void archdep_postsync_hook(void)
{
}

void archdep_display_speed(double percent, double framerate, int warp_enabled)
{
    ui_display_speed(static_cast<float>(percent), static_cast<float>(framerate), warp_enabled);
}

void vsync_set_host_for_tests(const vsync_host_t *host)
{
    host_ticks = (host != nullptr && host->ticks != nullptr) ? host->ticks : archdep_ticks;
    host_sleep_us = (host != nullptr && host->sleep_us != nullptr) ? host->sleep_us : archdep_sleep_us;
}
