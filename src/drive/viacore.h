/*
 * viacore.h - the MOS 6522 VIA of the drives.
 *
 * One record per chip instance. The core keeps the registers, both timers
 * (computed from the drive clock when read, never stepped per cycle), the
 * interrupt flags, the CA/CB handshakes and the T1 output on PB7; what is
 * wired to the pins is the instance's business, reached through the hooks.
 * The shift register is stored and read back only: it never shifts and
 * never sets its flag.
 */
#pragma once

#include <cstdint>

#include "core/log.h"

struct alarm_t;
struct alarm_context_t;
struct clkguard_t;
struct interrupt_status_t;
struct snapshot_s;

// Register numbers (address & 15).
enum : uint16_t {
    VIA_PRB = 0, VIA_PRA = 1, VIA_DDRB = 2, VIA_DDRA = 3,
    VIA_T1CL = 4, VIA_T1CH = 5, VIA_T1LL = 6, VIA_T1LH = 7,
    VIA_T2CL = 8, VIA_T2CH = 9, VIA_SR = 10, VIA_ACR = 11,
    VIA_PCR = 12, VIA_IFR = 13, VIA_IER = 14, VIA_PRA_NHS = 15
};

// Interrupt flag and enable bits.
enum : int {
    VIA_IM_CA2 = 0x01, VIA_IM_CA1 = 0x02, VIA_IM_SR = 0x04, VIA_IM_CB2 = 0x08,
    VIA_IM_CB1 = 0x10, VIA_IM_T2 = 0x20, VIA_IM_T1 = 0x40
};

// Input lines of via_signal.
enum : int { VIA_SIG_CA1 = 0, VIA_SIG_CA2 = 1, VIA_SIG_CB1 = 2, VIA_SIG_CB2 = 3 };

struct via_context_s;
typedef struct via_context_s via_context_t;

struct via_context_s {
    uint8_t regs[16];           // register file; T1 counter bytes (4, 5) unused
    int ifr;                    // flag bits 0-6
    int ier;                    // enable bits 0-6
    uint32_t t1_latch;          // always regs[6] + 256 * regs[7] after a T1 access
    uint32_t t2_latch;
    uint32_t t1_zero_clk;       // clock at which T1 shows 0xFFFF; moved forward lazily
    uint32_t t2_base_clk;       // T2 at clock c is (t2_base_clk - c - 2) & 0xFFFF
    uint32_t t1_alarm_clk;      // 0 when no T1 alarm is pending
    uint32_t t2_alarm_clk;      // 0 when no T2 alarm is pending
    int pb7_toggle;             // T1 output, flipped at every underflow
    int pb7_now;                // the last T1 update fell on an underflow clock
    int pb7_one_shot_out;       // forces PB7 high
    int pb7_reload_now;         // the last T1 update fell on the reload cycle
    int pb7_mode_base;
    uint8_t old_pa;             // last value handed to store_pra
    uint8_t old_pb;             // last value handed to store_prb
    uint8_t last_pa_read;
    uint8_t last_pb_input;      // raw pins of the last read_prb
    int ca2_out;
    int cb2_out;
    alarm_t *t1_alarm;
    alarm_t *t2_alarm;
    log_t log;
    uint32_t read_clk;          // stamp of the last register read
    int read_offset;            // further reads at the same stamp
    uint8_t last_read;          // the CPU's data bus after the last read
    int irq_kind;               // value given to set_int while the line is active
    int int_num;
    char *name;                 // owned
    char *module_name;          // owned; also the log name
    char *module_name_old1;     // owned, may be NULL: older snapshot names
    char *module_name_old2;
    uint32_t *clk_ptr;
    int *rmw_flag;
    int write_offset;           // cycles between a store's clock and its effect
    int enabled;
    void *prv;                  // owned
    void *context;              // the drive the chip belongs to

    void (*undump_pra)(via_context_t *via, uint8_t value);
    void (*undump_prb)(via_context_t *via, uint8_t value);
    void (*undump_pcr)(via_context_t *via, uint8_t value);
    void (*undump_acr)(via_context_t *via, uint8_t value);
    void (*store_pra)(via_context_t *via, uint8_t value, uint8_t old, uint16_t reg);
    void (*store_prb)(via_context_t *via, uint8_t value, uint8_t old, uint16_t reg);
    uint8_t (*store_pcr)(via_context_t *via, uint8_t value, uint16_t reg);
    void (*store_acr)(via_context_t *via, uint8_t value);
    void (*store_sr)(via_context_t *via, uint8_t value);
    void (*store_t2l)(via_context_t *via, uint8_t value);
    uint8_t (*read_pra)(via_context_t *via, uint16_t reg);
    uint8_t (*read_prb)(via_context_t *via);
    // What the port reads would give, without acting on the drive; NULL
    // when the read hooks have no side effects.
    uint8_t (*peek_pra)(via_context_t *via, uint16_t reg);
    uint8_t (*peek_prb)(via_context_t *via);
    void (*set_int)(via_context_t *via, int int_num, int value, uint32_t clk);
    void (*restore_int)(via_context_t *via, int int_num, int value);
    // The output pins' new level; the record is there so one hook serves every drive.
    void (*set_ca2)(via_context_t *via, int level);
    void (*set_cb2)(via_context_t *via, int level);
    void (*reset)(via_context_t *via);   // may be NULL
};

// Presets a zeroed record before its creator fills it.
void via_context_defaults(via_context_t *via);
// Log, the two timer alarms, the interrupt source and the clock-guard callback.
void via_init(via_context_t *via, alarm_context_t *alarms, interrupt_status_t *ints, clkguard_t *guard);
void via_reset(via_context_t *via);
// For a model without this chip: alarms off, overflow callback inert.
void via_disable(via_context_t *via);
// Frees the owned parts and the record itself (as allocated by lib_calloc).
void via_shutdown(via_context_t *via);

void via_store(via_context_t *via, uint16_t addr, uint8_t byte);
uint8_t via_read(via_context_t *via, uint16_t addr);
// What a read would give, with no flag acknowledged, no handshake and no
// port side effect (the monitor's look).
uint8_t via_peek(via_context_t *via, uint16_t addr);
// An edge on CA1, CA2, CB1 or CB2; edge nonzero for low to high.
void via_signal(via_context_t *via, int line, int edge);
// The same edge as it reached the pin at drive clock clk (which may lie a
// few cycles back): the interrupt line counts as raised from then.
void via_signal_at(via_context_t *via, int line, int edge, uint32_t clk);

void via_t1_alarm(uint32_t offset, void *data);
void via_t2_alarm(uint32_t offset, void *data);
void via_clock_overflow(uint32_t amount, void *data);

// T1 and T2 as they count at the drive clock now (monitor and tests).
uint16_t via_t1_value(const via_context_t *via);
uint16_t via_t2_value(const via_context_t *via);

int via_snapshot_write_module(via_context_t *via, struct snapshot_s *s);
// 0, or -1 with the chip unchanged (missing, refused or malformed module).
int via_snapshot_read_module(via_context_t *via, struct snapshot_s *s);
