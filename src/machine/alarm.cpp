/*
 * alarm.cpp - alarm contexts: creation, destruction, time warp and the
 * search for the next pending alarm. Setting and unsetting are inline in
 * alarm.h.
 */
#include "machine/alarm.h"

#include "core/lib.h"
#include "core/log.h"

alarm_context_t *alarm_context_new(const char *name)
{
    auto *context = static_cast<alarm_context_t *>(lib_malloc(sizeof(alarm_context_t)));
    alarm_context_init(context, name);
    return context;
}

void alarm_context_init(alarm_context_t *context, const char *name)
{
    context->name = lib_strdup(name);
    context->alarms = nullptr;
    context->num_pending = 0;
    context->next_pending_clk = ALARM_CLK_NONE;
    context->next_pending_idx = -1;
}

void alarm_context_destroy(alarm_context_t *context)
{
    if (context == nullptr) {
        return;
    }
    lib_free(context->name);
    alarm_t *a = context->alarms;
    while (a != nullptr) {
        alarm_t *next = a->next;
        alarm_destroy(a);
        a = next;
    }
    lib_free(context);
}

void alarm_context_time_warp(alarm_context_t *context, uint32_t delta, int direction)
{
    if (direction == 0) {
        return;
    }
    for (uint32_t i = 0; i < context->num_pending; i++) {
        if (direction > 0) {
            context->pending[i].clk += delta;
        } else {
            context->pending[i].clk -= delta;
        }
    }
    // All clocks move together, so the next one stays the next one.
    if (context->num_pending > 0) {
        if (direction > 0) {
            context->next_pending_clk += delta;
        } else {
            context->next_pending_clk -= delta;
        }
    }
}

alarm_t *alarm_new(alarm_context_t *context, const char *name, alarm_callback_t callback, void *data)
{
    auto *alarm = static_cast<alarm_t *>(lib_malloc(sizeof(alarm_t)));
    alarm->name = lib_strdup(name);
    alarm->context = context;
    alarm->callback = callback;
    alarm->pending_idx = -1;
    alarm->data = data;
    alarm->prev = nullptr;
    alarm->next = context->alarms;
    if (context->alarms != nullptr) {
        context->alarms->prev = alarm;
    }
    context->alarms = alarm;
    return alarm;
}

void alarm_destroy(alarm_t *alarm)
{
    if (alarm == nullptr) {
        return;
    }
    alarm_unset(alarm);
    alarm_context_t *context = alarm->context;
    if (alarm->prev != nullptr) {
        alarm->prev->next = alarm->next;
    } else {
        context->alarms = alarm->next;
    }
    if (alarm->next != nullptr) {
        alarm->next->prev = alarm->prev;
    }
    lib_free(alarm->name);
    lib_free(alarm);
}

void alarm_context_update_next_pending(alarm_context_t *context)
{
    // "<=" so that among equal clocks the entry with the highest index wins.
    // Two entries a pass: with the few alarms usually pending the loop's
    // own counting is much of the cost.
    const pending_alarms_t *const first = context->pending;
    const pending_alarms_t *const end = first + context->num_pending;
    const pending_alarms_t *p = first;
    const pending_alarms_t *best = nullptr;
    uint32_t best_clk = ALARM_CLK_NONE;
    if (context->num_pending & 1) {
        best = p;
        best_clk = p->clk;
        p++;
    }
    for (; p < end; p += 2) {
        if (p[0].clk <= best_clk) {
            best = p;
            best_clk = p[0].clk;
        }
        if (p[1].clk <= best_clk) {
            best = p + 1;
            best_clk = p[1].clk;
        }
    }
    context->next_pending_clk = best_clk;
    context->next_pending_idx = best != nullptr ? static_cast<int>(best - first) : -1;
}

void alarm_log_too_many_alarms(void)
{
    log_error(LOG_DEFAULT, "alarm_set(): Too many alarms set!");
}
