/*
 * clkguard.cpp - pulls a CPU clock back before it overflows and tells the
 * subscribers by how much.
 */
#include "machine/clkguard.h"

#include "core/lib.h"

clkguard_t *clkguard_new(uint32_t *clk_ptr, uint32_t clk_max)
{
    auto *guard = static_cast<clkguard_t *>(lib_malloc(sizeof(clkguard_t)));
    if (clkguard_init(guard, clk_ptr, clk_max) < 0) {
        lib_free(guard);
        return nullptr;
    }
    return guard;
}

int clkguard_init(clkguard_t *guard, uint32_t *clk_ptr, uint32_t clk_max)
{
    // The amount subtracted is clk_max - CLKGUARD_KEEP; a smaller limit would leave
    // too little room for it.
    if (clk_max <= CLKGUARD_MIN_LIMIT) {
        return -1;
    }
    guard->clk = clk_ptr;
    guard->clk_max = clk_max;
    guard->base = 0;
    guard->callbacks = nullptr;
    return 0;
}

void clkguard_set_base(clkguard_t *guard, uint32_t base)
{
    guard->base = base;
}

void clkguard_add_callback(clkguard_t *guard, clk_guard_callback_t fn, void *data)
{
    auto *item = static_cast<clk_guard_callback_list_t *>(lib_malloc(sizeof(clk_guard_callback_list_t)));
    item->fn = fn;
    item->data = data;
    item->next = guard->callbacks;
    guard->callbacks = item;
}

uint32_t clkguard_amount_to_subtract(const clkguard_t *guard)
{
    uint32_t amount = guard->clk_max - CLKGUARD_KEEP;
    if (guard->base != 0) {
        // A whole number of frames keeps the raster position of the clock.
        amount = (amount / guard->base) * guard->base;
    }
    return amount;
}

uint32_t clkguard_check_overflow(clkguard_t *guard)
{
    if (*guard->clk < guard->clk_max) {
        return 0;
    }
    uint32_t sub = clkguard_amount_to_subtract(guard);
    *guard->clk -= sub;
    for (clk_guard_callback_list_t *c = guard->callbacks; c != nullptr; c = c->next) {
        c->fn(sub, c->data);
    }
    return sub;
}

void clkguard_destroy(clkguard_t *guard)
{
    if (guard == nullptr) {
        return;
    }
    clk_guard_callback_list_t *c = guard->callbacks;
    while (c != nullptr) {
        clk_guard_callback_list_t *next = c->next;
        lib_free(c);
        c = next;
    }
    lib_free(guard);
}
