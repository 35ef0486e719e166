/*
 * alarm.h - timed callbacks on a CPU clock.
 *
 * Every component that must act at a given cycle owns a named alarm and
 * schedules it at an absolute clock of its CPU. Each CPU has one alarm
 * context; its interpreter loop is the only place where alarms fire.
 *
 * The pending set is a fixed array of 256 entries in no order, plus the
 * clock and index of the earliest entry, so setting and unsetting is
 * constant time and the loop tests one field per instruction. Setting and
 * unsetting are inline because the chips call them on their per-cycle
 * paths; only the overflow report and the search for the next alarm are
 * calls.
 */
#pragma once

#include <cstdint>

#define ALARM_CONTEXT_MAX_PENDING_ALARMS 256

// Clock value of "no alarm pending"; never a real alarm time.
#define ALARM_CLK_NONE 0xFFFFFFFFu

struct alarm_t;
struct alarm_context_t;

// offset: how many cycles late the call is (CPU clock minus the alarm's clock).
typedef void (*alarm_callback_t)(uint32_t offset, void *data);

struct pending_alarms_t {
    alarm_t *alarm;
    uint32_t clk;
};

struct alarm_context_t {
    char *name;
    alarm_t *alarms;                // every alarm of the context, newest first
    pending_alarms_t pending[ALARM_CONTEXT_MAX_PENDING_ALARMS];  // 0 .. num_pending-1 live
    uint32_t num_pending;
    uint32_t next_pending_clk;      // smallest live clk, ALARM_CLK_NONE when none
    int next_pending_idx;           // entry holding it, -1 when none
};

struct alarm_t {
    char *name;
    alarm_context_t *context;
    alarm_callback_t callback;
    int pending_idx;                // entry in context->pending, -1 when not pending
    void *data;
    alarm_t *next;
    alarm_t *prev;
};

alarm_context_t *alarm_context_new(const char *name);
void alarm_context_init(alarm_context_t *context, const char *name);
// Frees the context with every alarm created in it.
void alarm_context_destroy(alarm_context_t *context);
// Moves every pending clock by delta: direction > 0 later, < 0 earlier, 0 nothing.
void alarm_context_time_warp(alarm_context_t *context, uint32_t delta, int direction);

// Creates a not-pending alarm owned by the context.
alarm_t *alarm_new(alarm_context_t *context, const char *name, alarm_callback_t callback, void *data);
// Unsets, unlinks and frees the alarm; nullptr does nothing.
void alarm_destroy(alarm_t *alarm);

// Out-of-line parts of alarm_set / alarm_unset.
void alarm_context_update_next_pending(alarm_context_t *context);
void alarm_log_too_many_alarms(void);

// Schedules the alarm at the absolute clock cpu_clk, moving it when it is
// already pending. With 256 alarms pending a further one is refused (logged).
inline void alarm_set(alarm_t *alarm, uint32_t cpu_clk)
{
    alarm_context_t *context = alarm->context;
    int idx = alarm->pending_idx;

    if (idx >= 0) {
        context->pending[idx].clk = cpu_clk;
        if (cpu_clk < context->next_pending_clk || idx == context->next_pending_idx) {
            alarm_context_update_next_pending(context);
        }
        return;
    }

    uint32_t n = context->num_pending;
    if (n >= ALARM_CONTEXT_MAX_PENDING_ALARMS) {
        alarm_log_too_many_alarms();
        return;
    }
    context->pending[n].alarm = alarm;
    context->pending[n].clk = cpu_clk;
    context->num_pending = n + 1;
    alarm->pending_idx = static_cast<int>(n);
    // Strictly earlier only: an alarm at the same clock as the next one
    // does not take its place.
    if (cpu_clk < context->next_pending_clk) {
        context->next_pending_clk = cpu_clk;
        context->next_pending_idx = static_cast<int>(n);
    }
}

// Removes the alarm from the pending set; nothing when it is not pending.
inline void alarm_unset(alarm_t *alarm)
{
    int idx = alarm->pending_idx;
    if (idx < 0) {
        return;
    }
    alarm_context_t *context = alarm->context;

    if (context->num_pending <= 1) {
        context->num_pending = 0;
        context->next_pending_idx = -1;
        context->next_pending_clk = ALARM_CLK_NONE;
        alarm->pending_idx = -1;
        return;
    }

    int last = static_cast<int>(context->num_pending) - 1;
    context->num_pending = static_cast<uint32_t>(last);
    if (idx != last) {
        context->pending[idx] = context->pending[last];
        context->pending[idx].alarm->pending_idx = idx;
    }
    if (idx == context->next_pending_idx) {
        alarm_context_update_next_pending(context);
    } else if (last == context->next_pending_idx) {
        context->next_pending_idx = idx;
    }
    alarm->pending_idx = -1;
}

inline uint32_t alarm_context_next_pending_clk(const alarm_context_t *context)
{
    return context->next_pending_clk;
}

// Runs the earliest alarm when it is due at cpu_clk; returns 1 when one ran.
// The callback must unset its alarm or set it later; the loop never does.
inline int alarm_context_dispatch_one(alarm_context_t *context, uint32_t cpu_clk)
{
    uint32_t when = context->next_pending_clk;
    if (cpu_clk < when || context->next_pending_idx < 0) {
        return 0;   // (a clock at ALARM_CLK_NONE with nothing pending)
    }
    alarm_t *alarm = context->pending[context->next_pending_idx].alarm;
    alarm->callback(cpu_clk - when, alarm->data);
    return 1;
}

// Whether an alarm is pending (test and debugging aid).
inline int alarm_is_pending(const alarm_t *alarm)
{
    return alarm->pending_idx >= 0;
}
