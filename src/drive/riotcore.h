/*
 * riotcore.h - the MOS 6532 RIOT of the IEEE-488 dual drives.
 *
 * One record per chip: the two ports with their direction registers, the
 * interval timer with its four prescalers, the PA7 edge detector and the
 * interrupt flags. The 128 bytes of RAM belong to the drive's memory map.
 * The timer is computed from the drive clock; one alarm marks its run-out.
 */
#pragma once

#include <cstdint>

#include "core/log.h"

struct alarm_t;
struct alarm_context_t;
struct clkguard_t;
struct snapshot_s;

// Bits of irq_flags.
enum : uint8_t { RIOT_IRQ_TIMER = 0x80, RIOT_IRQ_PA7 = 0x40 };

struct riot_context_s;
typedef struct riot_context_s riot_context_t;

struct riot_context_s {
    uint8_t dra, ddra, drb, ddrb;
    uint8_t old_pa;             // last value handed to store_pa
    uint8_t old_pb;             // last value handed to store_pb
    log_t log;
    alarm_t *timer_alarm;
    uint32_t read_clk;          // stamp of the last register read
    int read_offset;            // further reads at the same stamp
    uint8_t last_read;          // the CPU's data bus after the last read
    uint8_t edge_ctrl;          // bit 0: PA7 positive edge; bit 1: PA7 interrupt on
    uint8_t irq_flags;          // RIOT_IRQ_TIMER, RIOT_IRQ_PA7
    uint8_t irq_line;           // 1 while the chip holds its interrupt line
    // The count is timer_value - (clk - timer_start_clk) / timer_divider
    // down to 0 at timer_start_clk + timer_value * timer_divider; from
    // then on it counts down once per cycle from 0xFF, wrapping, with
    // timer_value 0 and timer_divider 1.
    uint32_t timer_start_clk;
    int timer_value;
    int timer_divider;          // 1, 8, 64 or 1024
    int timer_irq_enable;
    char *name;                 // owned; also the log, alarm and module name
    uint32_t *clk_ptr;
    int *rmw_flag;
    int enabled;
    void *prv;                  // owned
    void *context;              // the drive the chip belongs to

    void (*undump_pa)(riot_context_t *riot, uint8_t value);
    void (*undump_pb)(riot_context_t *riot, uint8_t value);
    void (*store_pa)(riot_context_t *riot, uint8_t value);
    void (*store_pb)(riot_context_t *riot, uint8_t value);
    uint8_t (*read_pa)(riot_context_t *riot);
    uint8_t (*read_pb)(riot_context_t *riot);
    void (*reset)(riot_context_t *riot);
    void (*set_irq)(riot_context_t *riot, int value, uint32_t clk);
    void (*restore_irq)(riot_context_t *riot, int value);
};

void riot_context_defaults(riot_context_t *riot);
void riot_init(riot_context_t *riot, alarm_context_t *alarms, clkguard_t *guard, unsigned int dnr);
void riot_reset(riot_context_t *riot);
void riot_disable(riot_context_t *riot);
// Frees the owned parts and the record itself (as allocated by lib_calloc).
void riot_shutdown(riot_context_t *riot);

// addr: the low five bits count.
void riot_store(riot_context_t *riot, uint16_t addr, uint8_t byte);
uint8_t riot_read(riot_context_t *riot, uint16_t addr);
// What a read would give, with no effect on the chip (the monitor).
uint8_t riot_peek(riot_context_t *riot, uint16_t addr);
// An edge on PA7: level 0 falling, 1 rising.
void riot_signal(riot_context_t *riot, int line, int level);
void riot_set_irq_flags(riot_context_t *riot, uint8_t flags);
void riot_update_timer(riot_context_t *riot);
// The count the timer shows at the drive clock now (monitor and tests).
uint8_t riot_timer_value(const riot_context_t *riot);

void riot_timer_alarm(uint32_t offset, void *data);
void riot_clock_overflow(uint32_t amount, void *data);

int riot_snapshot_write_module(riot_context_t *riot, struct snapshot_s *s);
// 0, or -1 with the chip unchanged (missing, refused or malformed module).
int riot_snapshot_read_module(riot_context_t *riot, struct snapshot_s *s);
