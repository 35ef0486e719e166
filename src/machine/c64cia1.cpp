/*
 * c64cia1.cpp - the computer's first CIA: keyboard, control ports, IRQ.
 *
 * Port A drives the keyboard rows and reads control port 2, port B reads
 * the keyboard columns and control port 1; PB4 is also the VIC-II's
 * light-pen input. A key connects one row line with one column line, so a
 * line pulled low (by the other port's output or by a joystick) shows the
 * keys on it; there is no propagation through several keys. The file runs:
 * the keyboard and control-port scan, the store hooks, the interrupt line,
 * the hook table, and the entry points.
 */
#include "machine/c64cia.h"

#include <initializer_list>

#include "core/lib.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "machine/mouse.h"
#include "video/vicii.h"

void (*c64cia1_light_pen_sink)(uint32_t clk) = vicii_trigger_light_pen;

namespace {

inline bool mouse_on_port(int port)
{
    return mouse_enabled && mouse_port == port;
}

// The mouse's own lines on the port it sits in.
inline uint8_t mouse_bits(int port)
{
    if (!mouse_on_port(port)) {
        return 0xFF;
    }
    switch (mouse_type) {
    case MOUSE_TYPE_NEOS:
        return mouse_neos_get_bits();
    case MOUSE_TYPE_AMIGA:
        return mouse_amiga_get_bits();
    default:
        return 0xFF;
    }
}

// ---- keyboard and control-port scan -----------------------------------------

// The scan uses the outputs last handed to the store hooks: a joystick on
// the other port pulls its lines low just as that port's own output does.
uint8_t cia1_read_port_a(cia_context_t *cia)
{
    const uint8_t pb = static_cast<uint8_t>(cia->old_pb & ~joystick_value[1]);
    uint8_t value = 0xFF;
    for (int c = 0; c < KBD_COLS; c++) {
        if (!(pb & (1u << c))) {
            value &= static_cast<uint8_t>(~matrix_cols[c]);
        }
    }
    value &= static_cast<uint8_t>((cia->registers[CIA_PRA] | ~cia->registers[CIA_DDRA]) & ~joystick_value[2]);
    return static_cast<uint8_t>(value & mouse_bits(2));
}

uint8_t cia1_read_port_b(cia_context_t *cia)
{
    const uint8_t pa = static_cast<uint8_t>(cia->old_pa & ~joystick_value[2]);
    uint8_t value = 0xFF;
    for (int r = 0; r < 8; r++) {
        if (!(pa & (1u << r))) {
            value &= static_cast<uint8_t>(~matrix[r]);
        }
    }
    value &= static_cast<uint8_t>((cia->registers[CIA_PRB] | ~cia->registers[CIA_DDRB]) & ~joystick_value[1]);
    return static_cast<uint8_t>(value & mouse_bits(1));
}

// ---- store hooks -----------------------------------------------------------------

// A row driven low whose column-4 key is down pulls PB4 low: the light pen
// latches once for every such row.
void cia1_store_port_a(cia_context_t *, uint32_t, uint8_t byte)
{
    for (int r = 0; r < 8; r++) {
        if ((matrix[r] & 0x10) && !(byte & (1u << r))) {
            c64cia1_light_pen_sink(maincpu_clk);
        }
    }
    mouse_set_paddle_port(byte >> 6);
    if (mouse_on_port(2) && mouse_type == MOUSE_TYPE_NEOS) {
        mouse_neos_store(byte);
    }
}

void cia1_store_port_b(cia_context_t *cia, uint32_t clk, uint8_t byte)
{
    if ((cia->old_pb & 0x10) && !(byte & 0x10)) {
        c64cia1_light_pen_sink(clk);
    }
    if (mouse_on_port(1) && mouse_type == MOUSE_TYPE_NEOS) {
        mouse_neos_store(byte);
    }
}

void cia1_store_sdr(cia_context_t *, uint8_t byte)
{
    if (extra_joystick_enable && extra_joystick_type == 4) {
        extrajoy_store_sdr_type4(byte);
    }
}

void cia1_port_nothing(cia_context_t *, uint32_t, uint8_t)
{
}

void cia1_access_nothing(cia_context_t *)
{
}

void cia1_pulse_pc(cia_context_t *, uint32_t)
{
}

// ---- interrupt line --------------------------------------------------------------

void cia1_set_int(cia_context_t *cia, int value, uint32_t clk)
{
    interrupt_set_irq(maincpu_int_status, cia->int_num, value, clk);
}

void cia1_restore_int(cia_context_t *cia, int value)
{
    interrupt_restore_irq(maincpu_int_status, cia->int_num, value);
}

// The VIC-II catches up first: a CIA access may observe or change what it
// fetches (the bank, the light pen).
void cia1_pre_store(void)
{
    vicii_run_pending_alarms_before_write();
}

void cia1_pre_read(void)
{
    vicii_run_pending_alarms(0);
}

const cia_hooks_t cia1_hooks = {
    .undump_port_a = cia1_port_nothing,
    .undump_port_b = cia1_port_nothing,
    .store_port_a = cia1_store_port_a,
    .store_port_b = cia1_store_port_b,
    .store_sdr = cia1_store_sdr,
    .read_port_a = cia1_read_port_a,
    .read_port_b = cia1_read_port_b,
    .read_icr = cia1_access_nothing,
    .read_sdr = cia1_access_nothing,
    .set_int = cia1_set_int,
    .restore_int = cia1_restore_int,
    .reset = cia1_access_nothing,
    .pulse_pc = cia1_pulse_pc,
    .pre_store = cia1_pre_store,
    .pre_read = cia1_pre_read,
    .pre_peek = cia1_pre_read,
};

} // namespace

// ---- entry points ----------------------------------------------------------------

void cia1_setup_context(machine_context_t *ctx)
{
    if (ctx->cia1 != nullptr) {
        return;
    }
    ctx->cia1 = cia_context_new("CIA1", CIA_INT_IRQ, &cia1_hooks, &maincpu_clk, &maincpu_rmw_flag, nullptr);
}

void cia1_init(void)
{
    cia_init(machine_context.cia1, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
}

void cia1_store(uint16_t addr, uint8_t value)
{
    cia_store(machine_context.cia1, addr, value);
}

uint8_t cia1_read(uint16_t addr)
{
    return cia_read(machine_context.cia1, addr);
}

uint8_t cia1_peek(uint16_t addr)
{
    return cia_peek(machine_context.cia1, addr);
}

void cia1_set_extra_keyboard_rows(int)
{
}

void c64cia_set_tod_input(uint32_t hz, uint32_t cycles_per_second)
{
    for (cia_context_t *cia : {machine_context.cia1, machine_context.cia2}) {
        if (cia != nullptr) {
            cia_set_tod_input(cia, hz, cycles_per_second);
        }
    }
}
