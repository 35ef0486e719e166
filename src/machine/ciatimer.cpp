/*
 * ciatimer.cpp - the 6526 interval timer pipeline.
 *
 * The transition table (built at compile time), the single step that is
 * the reference for everything else, the run with its shortcuts (each one
 * gives exactly what single steps would), the prediction of the next
 * underflow, and the timer's part of its chip's snapshot module.
 */
#include "machine/ciatimer.h"

#include <array>

#include "core/lib.h"

namespace {

constexpr uint16_t make_entry(uint16_t i)
{
    uint16_t s = i & (TIMER_START | TIMER_ONESHOT | TIMER_PHI2);
    if ((i & TIMER_START) && (i & TIMER_PHI2)) {
        s |= TIMER_COUNT_PIPE;
    }
    if ((i & TIMER_COUNT_PIPE) || ((i & TIMER_STEP) && (i & TIMER_START))) {
        s |= TIMER_COUNT;
    }
    if (i & TIMER_COUNT) {
        s |= TIMER_COUNTED;
    }
    if (i & TIMER_FORCE_LOAD) {
        s |= TIMER_LOAD_PIPE;
    }
    if (i & TIMER_LOAD_PIPE) {
        s |= TIMER_LOAD;
    }
    if (i & TIMER_ONESHOT) {
        s |= TIMER_ONESHOT_PIPE1;
    }
    if (i & TIMER_ONESHOT_PIPE1) {
        s |= TIMER_ONESHOT_PIPE2;
    }
    return s;
}

constexpr std::array<uint16_t, CIA_TIMER_TABLE_SIZE> make_table()
{
    std::array<uint16_t, CIA_TIMER_TABLE_SIZE> t{};
    for (uint32_t i = 0; i < CIA_TIMER_TABLE_SIZE; i++) {
        t[i] = make_entry(static_cast<uint16_t>(i));
    }
    return t;
}

constexpr std::array<uint16_t, CIA_TIMER_TABLE_SIZE> timer_table = make_table();

static_assert(timer_table[0x0863] == 0x0863, "steady counting is a fixed point");
static_assert(timer_table[0x0E23] == 0x0063, "the cycle after a reload");

constexpr uint16_t ONESHOT_BITS = TIMER_ONESHOT | TIMER_ONESHOT_PIPE1 | TIMER_ONESHOT_PIPE2;
constexpr uint16_t LOAD_BITS = TIMER_FORCE_LOAD | TIMER_LOAD_PIPE | TIMER_LOAD;

// The state of a steadily counting continuous timer in the cycle of its
// underflow (reloaded, count pipeline still full).
constexpr uint16_t STATE_RELOADED = TIMER_START | TIMER_COUNT_PIPE | TIMER_PHI2 | TIMER_LOAD
                                    | TIMER_UNDERFLOW | TIMER_COUNTED;
static_assert(STATE_RELOADED == 0x0E23);
// With latch 0 the counter never counts between reloads, so the state of
// every further underflow lacks COUNTED.
constexpr uint16_t STATE_RELOADED_AGAIN = STATE_RELOADED & ~TIMER_COUNTED;

inline uint16_t next_state(uint16_t state)
{
    return timer_table[state & (CIA_TIMER_TABLE_SIZE - 1)];
}

inline bool oneshot_consistent(uint16_t state)
{
    uint16_t os = state & ONESHOT_BITS;
    return os == 0 || os == ONESHOT_BITS;
}

// Counting system cycles with nothing else in the pipeline: the counter
// simply goes down by one per cycle.
inline bool is_steady(uint16_t state)
{
    return (state & 0x0AF3) == 0x0863 && oneshot_consistent(state);
}

// Can never underflow, and each step only drops STEP and UNDERFLOW.
inline bool is_quiet(uint16_t state)
{
    if (state & (TIMER_COUNT_PIPE | TIMER_COUNT | TIMER_COUNTED)) {
        return false;
    }
    if ((state & TIMER_START) && (state & (TIMER_STEP | TIMER_PHI2))) {
        return false;
    }
    return oneshot_consistent(state);
}

// Steps 3-5 of a cycle step, once the new state is known: returns 1 when
// the timer underflows in this cycle.
inline uint32_t finish_step(uint16_t &state, uint16_t &count, uint16_t latch)
{
    uint32_t underflow = 0;
    if (count == 0 && (state & TIMER_COUNT)) {
        state |= TIMER_UNDERFLOW | TIMER_LOAD;
        underflow = 1;
    }
    if (state & TIMER_LOAD) {
        count = latch;
        state &= static_cast<uint16_t>(~TIMER_COUNT);
    }
    if ((state & TIMER_UNDERFLOW) && (state & (TIMER_ONESHOT_PIPE1 | TIMER_ONESHOT_PIPE2))) {
        state &= static_cast<uint16_t>(~(TIMER_START | TIMER_COUNT_PIPE));
    }
    return underflow;
}

// One cycle: returns 1 when the timer underflows at the new clock.
inline uint32_t step(uint16_t &state, uint16_t &count, uint16_t latch)
{
    if ((state & TIMER_COUNT) && count != 0) {
        count--;
    }
    state = next_state(state);
    return finish_step(state, count, latch);
}

}  // namespace

uint16_t cia_timer_table_entry(uint16_t state)
{
    return next_state(state);
}

void cia_timer_init(cia_timer_t *timer, const char *name, uint32_t clk, alarm_t *alarm)
{
    lib_free(timer->name);
    timer->name = lib_strdup(name);
    timer->clk = clk;
    timer->alarm = alarm;
    timer->latch = 0xFFFF;
    timer->count = 0xFFFF;
    timer->next_clk = CIA_TIMER_CLK_NONE;
    timer->state = 0;
}

void cia_timer_reset(cia_timer_t *timer, uint32_t clk)
{
    timer->latch = 0xFFFF;
    timer->count = 0xFFFF;
    timer->next_clk = CIA_TIMER_CLK_NONE;
    timer->clk = clk;
    timer->state = 0;
    if (timer->alarm != nullptr) {
        alarm_unset(timer->alarm);
    }
}

uint32_t cia_timer_run(cia_timer_t *timer, uint32_t clk)
{
    uint16_t state = timer->state;
    uint16_t count = timer->count;
    const uint16_t latch = timer->latch;
    uint32_t now = timer->clk;
    uint32_t n = 0;

    while (now < clk) {
        uint32_t left = clk - now;
        if (is_steady(state) && count != 0) {
            if (left < count) {
                count = static_cast<uint16_t>(count - left);
                state = next_state(state);  // drops STEP and UNDERFLOW
                now = clk;
                break;
            }
            // Straight down to the underflow, then whole periods of a
            // continuous timer at once: after each underflow it is back in
            // the same reloaded state, latch + 1 cycles apart (latch 0
            // settles in another state and has its own shortcut below).
            now += count;
            count = 0;
            if ((state & ONESHOT_BITS) == 0 && latch != 0) {
                uint32_t period = static_cast<uint32_t>(latch) + 1;
                uint32_t q = (clk - now) / period;
                n += q;
                now += q * period;
            }
            state = next_state(state);
            n += finish_step(state, count, latch);
            continue;
        }
        if (state == STATE_RELOADED && count == 1 && latch == 1 && left >= 2) {
            // Latch 1: one underflow every second cycle, back in the same state.
            n += left / 2;
            now += left & ~1u;
            continue;
        }
        if (state == STATE_RELOADED_AGAIN && count == 0 && latch == 0) {
            // Latch 0: reloaded and underflowing again in every cycle.
            n += left;
            now = clk;
            break;
        }
        if (is_quiet(state) && !(state & LOAD_BITS)) {
            state &= static_cast<uint16_t>(~(TIMER_STEP | TIMER_UNDERFLOW));
            now = clk;
            break;
        }
        n += step(state, count, latch);
        now++;
    }

    timer->state = state;
    timer->count = count;
    timer->clk = now;
    return n;
}

uint32_t cia_timer_predict(const cia_timer_t *timer)
{
    uint16_t state = timer->state;
    uint16_t count = timer->count;
    uint32_t clk = timer->clk;

    // The pipeline settles within a few cycles into a steady or quiet
    // state unless it underflows first.
    for (;;) {
        if (is_steady(state) && count != 0) {
            return clk + count;
        }
        if (is_quiet(state)) {
            return CIA_TIMER_CLK_NONE;
        }
        clk++;
        if (step(state, count, timer->latch)) {
            return clk;
        }
    }
}

void cia_timer_schedule(cia_timer_t *timer)
{
    timer->next_clk = cia_timer_predict(timer);
    if (timer->alarm == nullptr) {
        return;
    }
    if (timer->next_clk == CIA_TIMER_CLK_NONE) {
        alarm_unset(timer->alarm);
    } else {
        alarm_set(timer->alarm, timer->next_clk);
    }
}

void cia_timer_clk_overflow(cia_timer_t *timer, uint32_t sub)
{
    timer->clk -= sub;
    if (timer->next_clk != CIA_TIMER_CLK_NONE) {
        timer->next_clk -= sub;
    }
}

int cia_timer_snapshot_write(const cia_timer_t *timer, snapshot_module_t *m)
{
    return snapshot_module_write_word(m, timer->state);
}

int cia_timer_snapshot_read_state(snapshot_module_t *m, int version, uint16_t control_bits, uint16_t *state)
{
    if (version > 0x100) {
        uint16_t word;
        if (snapshot_module_read_word(m, &word) < 0) {
            return -1;
        }
        // The word indexes the transition table: refuse what no timer can be in.
        if (word & ~TIMER_STATE_MASK) {
            return -1;
        }
        *state = word;
        return 0;
    }
    // Older modules kept no pipeline: a started system-clock timer is
    // taken as counting steadily, anything else as standing still.
    uint16_t s = control_bits & (TIMER_START | TIMER_ONESHOT | TIMER_PHI2);
    if ((s & TIMER_START) && (s & TIMER_PHI2)) {
        s |= TIMER_COUNT_PIPE | TIMER_COUNT | TIMER_COUNTED;
    }
    if (s & TIMER_ONESHOT) {
        s |= TIMER_ONESHOT_PIPE1 | TIMER_ONESHOT_PIPE2;
    }
    *state = s;
    return 0;
}

void cia_timer_snapshot_restore(cia_timer_t *timer, uint32_t clk, uint16_t count, uint16_t latch, uint16_t state)
{
    timer->latch = latch;
    timer->count = count;
    timer->clk = clk;
    timer->state = state;
    cia_timer_schedule(timer);
}

int cia_timer_snapshot_read(cia_timer_t *timer, uint32_t clk, uint16_t count, uint16_t latch,
                            uint16_t control_bits, snapshot_module_t *m, int version)
{
    uint16_t state;
    if (cia_timer_snapshot_read_state(m, version, control_bits, &state) < 0) {
        return -1;
    }
    cia_timer_snapshot_restore(timer, clk, count, latch, state);
    return 0;
}
