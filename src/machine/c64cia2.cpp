/*
 * c64cia2.cpp - the computer's second CIA: VIC-II bank, IEC bus, user
 * port, NMI.
 *
 * Port A bits 0-1 select the VIC-II's 16 KB bank (inverted), bit 2 is the
 * user port's printer strobe, bits 3-5 drive the IEC bus and bits 6-7 read
 * its CLK and DATA lines. Port B is the user port's data byte: the
 * parallel cable to the drives, a printer, or a joystick adapter. The file
 * runs: the VIC bank, port hooks, serial register, interrupt line, the
 * hook table and the entry points.
 */
#include "machine/c64cia.h"

#include "cartridge/expansions.h"
#include "core/lib.h"
#include "drive/iecbus.h"
#include "drive/parallel.h"
#include "machine/c64mem.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/maincpu.h"
#include "sound/digimax.h"
#include "storage/printer.h"
#include "video/vicii.h"

namespace {

int vbank;      // the VIC-II bank selected now

// ---- VIC bank -----------------------------------------------------------------------

// The 256K expansion replaces the bank selection with its own.
void set_vbank(int bank)
{
    vbank = bank;
    if (c64_256k_enabled) {
        c64_256k_cia_set_vbank(bank);
    } else {
        c64mem_set_vbank(bank);
    }
}

inline bool extrajoy(int type)
{
    return extra_joystick_enable && extra_joystick_type == type;
}

// ---- port hooks -----------------------------------------------------------------------

void cia2_undump_port_a(cia_context_t *, uint32_t, uint8_t byte)
{
    set_vbank(~byte & 3);
    iecbus_cpu_undump(static_cast<uint8_t>(~byte));
}

void cia2_undump_port_b(cia_context_t *, uint32_t, uint8_t byte)
{
    parallel_cable_cpu_undump(byte);
    printer_userport_write_data(byte);
    if (extrajoy(0)) {
        extrajoy_select_type0(byte);
    }
}

// The first write of a read-modify-write instruction may leave the output
// as it was: nothing reaches the bus then.
void cia2_store_port_a(cia_context_t *cia, uint32_t, uint8_t byte)
{
    if (byte == cia->old_pa) {
        return;
    }
    const int bank = ~byte & 3;
    if (bank != vbank) {
        set_vbank(bank);
    }
    iecbus_callback_write(static_cast<uint8_t>(~byte), maincpu_clk);
    printer_userport_write_strobe(~byte & 4);
}

void cia2_store_port_b(cia_context_t *, uint32_t, uint8_t byte)
{
    parallel_cable_cpu_write(byte);
    if (extrajoy(0)) {
        extrajoy_select_type0(byte);
    }
}

// CLK in and DATA in come from the bus (bits 6-7); the rest reads back the
// port's own output.
uint8_t cia2_read_port_a(cia_context_t *cia)
{
    uint8_t value = static_cast<uint8_t>(((cia->registers[CIA_PRA] | ~cia->registers[CIA_DDRA]) & 0x3F)
                                         | iecbus_callback_read(maincpu_clk));
    if (extrajoy(4)) {
        value = static_cast<uint8_t>((value & ~0x04) | extrajoy_read_pa2_type4());
    }
    return value;
}

uint8_t user_port_input(void)
{
    if (!extra_joystick_enable) {
        return parallel_cable_cpu_read();
    }
    switch (extra_joystick_type) {
    case 0:
        return extrajoy_read_type0();
    case 1:
        return extrajoy_read_type1();
    case 2:
        return extrajoy_read_type2();
    case 3:
        return extrajoy_read_type3();
    case 4:
        return extrajoy_read_type4();
    default:
        return 0xFF;
    }
}

uint8_t cia2_read_port_b(cia_context_t *cia)
{
    const uint8_t ddr = cia->registers[CIA_DDRB];
    return static_cast<uint8_t>((user_port_input() & ~ddr) | (cia->registers[CIA_PRB] & ddr));
}

// Drives on the parallel cable catch up, so their FLAG handshakes are in
// the flags being read.
void cia2_read_icr(cia_context_t *)
{
    parallel_cable_cpu_execute();
}

void cia2_pulse_pc(cia_context_t *cia, uint32_t)
{
    parallel_cable_cpu_pulse();
    printer_userport_write_data(cia->old_pb);
}

// The core's reset leaves port A at 0xFF, which is bank 0 and, through the
// inverting drivers, every serial line pulled: the bus must hear that too,
// as a snapshot restore of the same port would tell it. PA2 is high then,
// so the user-port printer's strobe is at rest (NOT PA2 = 0): the
// KERNAL's first store of a high PA2 is no strobe edge that prints.
void cia2_reset_hook(cia_context_t *cia)
{
    printer_userport_write_strobe(0);
    printer_userport_write_data(0xFF);
    cia2_undump_port_a(cia, 0, 0xFF);
}

// ---- serial register ------------------------------------------------------------------

void cia2_store_sdr(cia_context_t *, uint8_t)
{
}

void cia2_read_sdr(cia_context_t *cia)
{
    if (extrajoy(4)) {
        cia->registers[CIA_SDR] = extrajoy_read_sdr_type4();
    }
}

// ---- interrupt line ---------------------------------------------------------------------

void cia2_set_int(cia_context_t *cia, int value, uint32_t clk)
{
    interrupt_set_nmi(maincpu_int_status, cia->int_num, value, clk);
}

void cia2_restore_int(cia_context_t *cia, int value)
{
    interrupt_restore_nmi(maincpu_int_status, cia->int_num, value);
}

void cia2_pre_store(void)
{
    vicii_run_pending_alarms_before_write();
}

void cia2_pre_read(void)
{
    vicii_run_pending_alarms(0);
}

const cia_hooks_t cia2_hooks = {
    .undump_port_a = cia2_undump_port_a,
    .undump_port_b = cia2_undump_port_b,
    .store_port_a = cia2_store_port_a,
    .store_port_b = cia2_store_port_b,
    .store_sdr = cia2_store_sdr,
    .read_port_a = cia2_read_port_a,
    .read_port_b = cia2_read_port_b,
    .read_icr = cia2_read_icr,
    .read_sdr = cia2_read_sdr,
    .set_int = cia2_set_int,
    .restore_int = cia2_restore_int,
    .reset = cia2_reset_hook,
    .pulse_pc = cia2_pulse_pc,
    .pre_store = cia2_pre_store,
    .pre_read = cia2_pre_read,
    .pre_peek = cia2_pre_read,
};

} // namespace

// ---- entry points -------------------------------------------------------------------------

void cia2_setup_context(machine_context_t *ctx)
{
    if (ctx->cia2 != nullptr) {
        return;
    }
    ctx->cia2 = cia_context_new("CIA2", CIA_INT_NMI, &cia2_hooks, &maincpu_clk, &maincpu_rmw_flag, nullptr);
}

void cia2_init(void)
{
    cia_init(machine_context.cia2, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
}

void cia2_store(uint16_t addr, uint8_t value)
{
    digimax_userport_store(addr, value);
    cia_store(machine_context.cia2, addr, value);
}

uint8_t cia2_read(uint16_t addr)
{
    cia_context_t *cia = machine_context.cia2;
    // The KERNAL's serial loops read port A back to back while the drives
    // catch up to each read: its own hooks, called without the table.
    if ((addr & 0x0F) == CIA_PRA) {
        return cia_read_steps(cia, cia2_pre_read, [cia](uint32_t) { return cia2_read_port_a(cia); });
    }
    return cia_read(cia, addr);
}

uint8_t cia2_peek(uint16_t addr)
{
    return cia_peek(machine_context.cia2, addr);
}

int cia2_current_vbank(void)
{
    return vbank;
}

void c64_rsuser_flag(unsigned int, unsigned int)
{
    if (machine_context.cia2 != nullptr) {
        cia_set_flag(machine_context.cia2);
    }
}

void c64_rsuser_sdr(uint8_t byte)
{
    if (machine_context.cia2 != nullptr) {
        cia_set_sdr(machine_context.cia2, byte);
    }
}
