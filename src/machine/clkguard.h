/*
 * clkguard.h - keeps a 32-bit CPU clock from overflowing.
 *
 * Once per frame the owner checks the guard; when the clock has reached the
 * limit it is pulled back by a large amount (a whole number of frames when
 * a base is set) and every subscriber moves its stored clock values back by
 * the same amount, so all differences between clocks are preserved.
 */
#pragma once

#include <cstdint>

// sub: the number of cycles the clock was pulled back by.
typedef void (*clk_guard_callback_t)(uint32_t sub, void *data);

struct clk_guard_callback_list_t {
    clk_guard_callback_t fn;
    void *data;
    clk_guard_callback_list_t *next;
};

struct clkguard_t {
    uint32_t *clk;                       // the guarded clock
    uint32_t base;                       // granularity of the amount; 0 means none
    uint32_t clk_max;                    // pulled back once it reaches this value
    clk_guard_callback_list_t *callbacks;  // newest first
};

// What a pull-back leaves of the clock: it subtracts clk_max - CLKGUARD_KEEP.
#define CLKGUARD_KEEP 0xFFFFFu

// Smallest limit a guard accepts is one above this.
#define CLKGUARD_MIN_LIMIT 0x2FFFFCu

// nullptr when the limit is not greater than CLKGUARD_MIN_LIMIT.
clkguard_t *clkguard_new(uint32_t *clk_ptr, uint32_t clk_max);
// 0, or -1 (record untouched) when the limit is refused.
int clkguard_init(clkguard_t *guard, uint32_t *clk_ptr, uint32_t clk_max);
void clkguard_set_base(clkguard_t *guard, uint32_t base);
// Subscribers live as long as the guard and are called newest first.
void clkguard_add_callback(clkguard_t *guard, clk_guard_callback_t fn, void *data);
// clk_max - CLKGUARD_KEEP, rounded down to a multiple of base when base is set.
uint32_t clkguard_amount_to_subtract(const clkguard_t *guard);
// Pulls the clock back when due; returns the amount, or 0 when nothing happened.
uint32_t clkguard_check_overflow(clkguard_t *guard);
void clkguard_destroy(clkguard_t *guard);
