/*
 * standin_chips.cpp - the computer's CIA glue, keyboard, joysticks, light
 * pen, mouse, tune player and serial-bus traps: stand-ins until those
 * components are built.
 *
 * The two CIAs are the real chip core with the plainest wiring: CIA1
 * drives the IRQ line and sees no key and no joystick, CIA2 drives the
 * NMI line and selects the VIC bank; the serial bus reads as idle. The
 * keyboard and joysticks keep no state, their snapshot modules are
 * absent (a snapshot without them reads fine), the tune player knows no
 * tune and the serial traps decline every call.
 */
#include "machine/standin_chips.h"

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/lib.h"
#include "frontend/gp2x_input.h"
#include "machine/c64mem.h"
#include "machine/c64timing.h"
#include "machine/clkguard.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "video/vicii.h"

uint8_t joystick_value[JOYSTICK_NUM_PORTS];

namespace {

// ---- CIA wiring -------------------------------------------------------------

void port_nothing(cia_context_t *, uint32_t, uint8_t)
{
}

void sdr_nothing(cia_context_t *, uint8_t)
{
}

uint8_t port_idle(cia_context_t *)
{
    return 0xFF;
}

void access_nothing(cia_context_t *)
{
}

void pulse_nothing(cia_context_t *, uint32_t)
{
}

void pre_store(void)
{
    vicii_run_pending_alarms_before_write();
}

void pre_read(void)
{
    vicii_run_pending_alarms(0);
}

void cia1_set_int(cia_context_t *cia, int kind, uint32_t clk)
{
    interrupt_set_irq(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE, clk);
}

void cia1_restore_int(cia_context_t *cia, int kind)
{
    interrupt_restore_irq(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE);
}

void cia2_set_int(cia_context_t *cia, int kind, uint32_t clk)
{
    interrupt_set_nmi(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE, clk);
}

void cia2_restore_int(cia_context_t *cia, int kind)
{
    interrupt_restore_nmi(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE);
}

int cia2_vbank;

void cia2_set_vbank(int bank)
{
    cia2_vbank = bank;
    c64mem_set_vbank(bank);
}

void cia2_undump_port_a(cia_context_t *, uint32_t, uint8_t byte)
{
    cia2_set_vbank(~byte & 3);
}

void cia2_store_port_a(cia_context_t *cia, uint32_t, uint8_t byte)
{
    if (byte == cia->old_pa) {
        return;
    }
    int bank = ~byte & 3;
    if (bank != cia2_vbank) {
        cia2_set_vbank(bank);
    }
}

// An idle serial bus: CLK and DATA read high.
uint8_t cia2_read_port_a(cia_context_t *cia)
{
    return static_cast<uint8_t>(((cia->registers[CIA_PRA] | ~cia->registers[CIA_DDRA]) & 0x3F) | 0xC0);
}

void cia2_reset(cia_context_t *)
{
    cia2_set_vbank(0);
}

const cia_hooks_t cia1_hooks = {
    port_nothing, port_nothing, port_nothing, port_nothing, sdr_nothing,
    port_idle, port_idle, access_nothing, access_nothing,
    cia1_set_int, cia1_restore_int, access_nothing, pulse_nothing,
    pre_store, pre_read, pre_read,
};

const cia_hooks_t cia2_hooks = {
    cia2_undump_port_a, port_nothing, cia2_store_port_a, port_nothing, sdr_nothing,
    cia2_read_port_a, port_idle, access_nothing, access_nothing,
    cia2_set_int, cia2_restore_int, cia2_reset, pulse_nothing,
    pre_store, pre_read, pre_read,
};

cia_context_t *new_cia(const char *name, int irq_kind, const cia_hooks_t *hooks)
{
    cia_context_t *cia = lib_new_array<cia_context_t>(1);
    cia->rmw_flag = &maincpu_rmw_flag;
    cia->clk_ptr = &maincpu_clk;
    cia->tod_ticks = CIA_TOD_TICKS_DEFAULT;
    cia_context_defaults(cia);
    cia->irq_kind = irq_kind;
    cia->name = lib_strdup(name);
    cia->hooks = hooks;
    return cia;
}

// ---- tune player ------------------------------------------------------------

// The tune player's own switch; the start-up's scan has already set the mode.
int cmdline_zund(const char *, void *)
{
    return 0;
}

const cmdline_option_t psid_cmdline_options[] = {
    {"-zund", CALL_FUNCTION, 0, cmdline_zund, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "SID player mode"},
    CMDLINE_LIST_END
};

} // namespace

// ---- CIAs -------------------------------------------------------------------

void cia1_setup_context(machine_context_t *ctx)
{
    if (ctx->cia1 == nullptr) {
        ctx->cia1 = new_cia("CIA1", CIA_INT_IRQ, &cia1_hooks);
    }
}

void cia2_setup_context(machine_context_t *ctx)
{
    if (ctx->cia2 == nullptr) {
        ctx->cia2 = new_cia("CIA2", CIA_INT_NMI, &cia2_hooks);
    }
}

void cia1_init(void)
{
    cia_init(machine_context.cia1, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
}

void cia2_init(void)
{
    cia_init(machine_context.cia2, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
}

uint8_t cia1_read(uint16_t addr)
{
    return cia_read(machine_context.cia1, addr);
}

void cia1_store(uint16_t addr, uint8_t value)
{
    cia_store(machine_context.cia1, addr, value);
}

uint8_t cia1_peek(uint16_t addr)
{
    return cia_peek(machine_context.cia1, addr);
}

uint8_t cia2_read(uint16_t addr)
{
    return cia_read(machine_context.cia2, addr);
}

void cia2_store(uint16_t addr, uint8_t value)
{
    cia_store(machine_context.cia2, addr, value);
}

uint8_t cia2_peek(uint16_t addr)
{
    return cia_peek(machine_context.cia2, addr);
}

// ---- keyboard ---------------------------------------------------------------

void keyboard_init(void)
{
    gp2x_keyboard_init();
}

void keyboard_shutdown(void)
{
}

void keyboard_set_key(int, int, int)
{
}

void keyboard_key_pressed(int)
{
}

void keyboard_key_released(int)
{
}

void keyboard_clear_matrix(void)
{
}

int keyboard_set_keymap_index(int index, void *)
{
    return (index >= 0 && index <= 2) ? 0 : -1;
}

int keyboard_set_keymap_file(const char *, void *param)
{
    return reinterpret_cast<intptr_t>(param) <= 2 ? 0 : -1;
}

int keyboard_snapshot_write_module(struct snapshot_s *)
{
    return 0;
}

int keyboard_snapshot_read_module(struct snapshot_s *)
{
    return 0;
}

void keyboard_event_playback(uint32_t, void *)
{
}

void keyboard_restore_event_playback(uint32_t, void *)
{
}

void c64_keyboard_init(void)
{
}

void c64_keyboard_restore_nmi(int)
{
}

// ---- joysticks, light pen, mouse --------------------------------------------

int joystick_init(void)
{
    gp2x_joystick_init(nullptr);
    return 0;
}

int joystick_snapshot_write_module(struct snapshot_s *)
{
    return 0;
}

int joystick_snapshot_read_module(struct snapshot_s *)
{
    return 0;
}

void joystick_event_playback(uint32_t, void *)
{
}

int lightpen_resources_init(void)
{
    return 0;
}

int lightpen_cmdline_options_init(void)
{
    return 0;
}

void lightpen_init(void)
{
}

int lightpen_register_window(uint32_t (*)(int, int), int window)
{
    return (window == 0 || window == 1) ? 0 : -1;
}

void lightpen_register_trigger(void (*)(uint32_t))
{
}

int mouse_resources_init(void)
{
    return 0;
}

int mouse_cmdline_options_init(void)
{
    return 0;
}

void mouse_init(void)
{
}

// ---- tune player ------------------------------------------------------------

int psid_resources_init(void)
{
    return 0;
}

int psid_cmdline_options_init(void)
{
    return cmdline_register_options(psid_cmdline_options);
}

int psid_load_file(const char *)
{
    return -1;
}

void psid_init_driver(void)
{
}

void psid_init_tune(void)
{
}

uint32_t psid_frame_tick(void)
{
    return 0;
}

// ---- serial-bus traps -------------------------------------------------------

int serial_trap_attention(void)
{
    return 0;
}

int serial_trap_send(void)
{
    return 0;
}

int serial_trap_receive(void)
{
    return 0;
}

int serial_trap_ready(void)
{
    return 0;
}
