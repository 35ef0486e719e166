// A drive chip on a bench: its own clock, alarm context and interrupt
// status, advanced cycle by cycle with alarms run between cycles as a drive
// CPU runs them between instructions.
#pragma once

#include <cstdint>

#include "machine/alarm.h"
#include "machine/interrupt.h"

struct bench_clock_t {
    uint32_t clk = 1000;
    int rmw = 0;
    uint32_t opinfo = 0;
    alarm_context_t *alarms = alarm_context_new("DRIVE#0");
    interrupt_status_t *ints = interrupt_status_new();

    bench_clock_t() { interrupt_status_init(ints, &opinfo); }
    ~bench_clock_t()
    {
        alarm_context_destroy(alarms);
        interrupt_status_destroy(ints);
    }
    bench_clock_t(const bench_clock_t &) = delete;
    bench_clock_t &operator=(const bench_clock_t &) = delete;

    void dispatch()
    {
        while (alarm_context_dispatch_one(alarms, clk)) {
        }
    }
    // Advances to target, running every alarm at its own clock.
    void run_to(uint32_t target)
    {
        dispatch();
        while (alarm_context_next_pending_clk(alarms) <= target) {
            clk = alarm_context_next_pending_clk(alarms);
            dispatch();
        }
        clk = target;
        dispatch();
    }
    void run(uint32_t cycles) { run_to(clk + cycles); }
    // What the clock guard does: lowers the clock and every pending alarm.
    void pull_back(uint32_t amount)
    {
        clk -= amount;
        alarm_context_time_warp(alarms, amount, -1);
    }
};
