/*
 * tpi.cpp - the 6525 TPI core and its wiring in the IEEE-488 interface.
 *
 * Port A carries the handshake: bit 0 set makes the computer a device (its
 * ATN output off, bit 3 reads ATN), bit 1 set makes it the talker (it
 * drives data, DAV on bit 4 and EOI on bit 5; as listener it drives NRFD on
 * bit 7 and NDAC on bit 6). Port B is the data byte, port C bit 3 low pulls
 * EXROM. The chip's interrupt and CA/CB outputs are not connected.
 */
#include "storage/tpi.h"

#include "core/lib.h"
#include "drive/drive.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "storage/ieee.h"

namespace {

// Emulates the registers of a 6525 and connects its three ports to the IEEE-488 bus and the EXROM
// line. A CPU access enters through tpi_store or tpi_read; the core updates c_tpi and calls the
// hooks that tpi_setup_context put in the context. The port A hook sets the computer's role in
// ieee_is_dev and ieee_is_out, and the other bus hooks choose their lines by these two. Port C is
// a plain port or, with CREG bit 0 set, the interrupt latch with DDRC as its mask. Setup has to
// come before tpi_init and the reset.
constexpr uint8_t CPU_CLR = static_cast<uint8_t>(~IEEE_SRC_CPU);

int debug;

// ---- the interface's hooks --------------------------------------------------------

int ieee_is_dev = 1;
// Both roles start at 1 to match a port A whose pins are all inputs: its effective byte is 0xFF,
// with bits 0 and 1 set.
int ieee_is_out = 1;

// Holds the computer's side of a line low or releases it.
void drive_line(void (*set)(uint8_t), void (*clr)(uint8_t), bool low)
{
    if (low) {
        set(IEEE_SRC_CPU);
    } else {
        clr(CPU_CLR);
    }
}

// Port bits are active low. With byte 0xEF the computer is talker, bit 4 is clear and pulls DAV,
// and bit 5 is set and releases EOI. The two lines of the opposite direction are released each
// time, or a change of direction would leave the computer holding them.
void set_handshake(tpi_context_t *tpi, uint8_t byte)
{
    ieee_is_dev = byte & 0x01;
    ieee_is_out = (byte >> 1) & 0x01;
    // A switch to talker puts the last port B value on the bus at once, because the program need
    // not write port B again. A listener lets go of the data lines with 0xFF.
    ieee_cpu_set_bus(ieee_is_out ? tpi->oldpb : 0xFF);
    if (ieee_is_out) {
        ieee_clr_ndac(CPU_CLR);
        ieee_clr_nrfd(CPU_CLR);
        drive_line(ieee_set_dav, ieee_clr_dav, !(byte & 0x10));
        drive_line(ieee_set_eoi, ieee_clr_eoi, !(byte & 0x20));
    } else {
        drive_line(ieee_set_nrfd, ieee_clr_nrfd, !(byte & 0x80));
        drive_line(ieee_set_ndac, ieee_clr_ndac, !(byte & 0x40));
        ieee_clr_dav(CPU_CLR);
        ieee_clr_eoi(CPU_CLR);
    }
}

void store_pa(tpi_context_t *tpi, uint8_t byte)
{
    // The core updates oldpa after this hook returns, so this compares with the previous effective
    // byte, and a repeated value causes no bus calls.
    if (byte == tpi->oldpa) {
        return;
    }
    set_handshake(tpi, byte);
    if (ieee_is_dev) {
        ieee_cpu_set_atn(0);
    } else {
        ieee_cpu_set_atn(!(byte & 0x08));
    }
}

void store_pb(tpi_context_t *, uint8_t byte)
{
    ieee_cpu_set_bus(ieee_is_out ? byte : 0xFF);
}

void store_pc(tpi_context_t *, uint8_t byte)
{
    c64mem_set_exrom_from_tpi((byte & 0x08) == 0 ? 1 : 0);
}

uint8_t read_pa(tpi_context_t *tpi)
{
    // Brings the drives up to the current CPU cycle first; otherwise the lines sampled below would
    // show an older state of the bus.
    drivecpu_run_all(maincpu_clk);
    const ieee_lines_t l = ieee_lines();
    uint8_t in = 0xFF;
    if (ieee_is_out) {
        if (l.nrfd) {
            in &= 0x7F;
        }
        if (l.ndac) {
            in &= 0xBF;
        }
    } else {
        if (l.dav) {
            in &= 0xEF;
        }
        if (l.eoi) {
            in &= 0xDF;
        }
    }
    if (ieee_is_dev && l.atn) {
        in &= 0xF7;
    }
    // Output bits return the latch and input bits the pins. With DDRA 0x0F, PA 0x05 and pins 0xEF
    // the result is 0xE5.
    const uint8_t ddr = tpi->c_tpi[TPI_DDPA];
    return static_cast<uint8_t>((in & ~ddr) | (tpi->c_tpi[TPI_PA] & ddr));
}

uint8_t read_pb(tpi_context_t *tpi)
{
    drivecpu_run_all(maincpu_clk);
    // While the computer is talker the input pins read 0xFF, not the byte on the bus.
    const uint8_t in = ieee_is_out ? 0xFF : ieee_lines().bus;
    const uint8_t ddr = tpi->c_tpi[TPI_DDPB];
    return static_cast<uint8_t>((in & ~ddr) | (tpi->c_tpi[TPI_PB] & ddr));
}

uint8_t read_pc(tpi_context_t *tpi)
{
    const uint8_t ddr = tpi->c_tpi[TPI_DDPC];
    return static_cast<uint8_t>((0xFF & ~ddr) | (tpi->c_tpi[TPI_PC] & ddr));
}

// Applies the byte without store_pa's test for an unchanged value, and sets or clears the ATN line
// directly instead of going through ieee_cpu_set_atn.
void undump_pa(tpi_context_t *tpi, uint8_t byte)
{
    set_handshake(tpi, byte);
    if (ieee_is_dev || (byte & 0x08)) {
        ieee_clr_atn_line(CPU_CLR);
    } else {
        ieee_set_atn_line(IEEE_SRC_CPU);
    }
}

void undump_pb(tpi_context_t *tpi, uint8_t byte)
{
    store_pb(tpi, byte);
}

void not_connected_byte(tpi_context_t *, uint8_t)
{
}

void not_connected(tpi_context_t *, int)
{
}

// Releases the computer's lines and sets the roles that belong to a port A byte of 0xFF. They have
// to agree with the oldpa set by tpi_core_reset, because store_pa skips a byte equal to oldpa.
void reset_hook(tpi_context_t *)
{
    ieee_cpu_set_atn(0);
    ieee_clr_ndac(CPU_CLR);
    ieee_clr_nrfd(CPU_CLR);
    ieee_clr_dav(CPU_CLR);
    ieee_clr_eoi(CPU_CLR);
    ieee_cpu_set_bus(0xFF);
    ieee_is_out = 1;
    ieee_is_dev = 1;
}

// ---- core -------------------------------------------------------------------------

void set_interrupt(tpi_context_t *tpi)
{
    // The line follows AIR: a nonzero AIR asserts irq_line and zero drops it, so this is called
    // after AIR may have changed.
    tpi->set_int(tpi, tpi->c_tpi[TPI_AIR] ? tpi->irq_line : 0);
}

bool priority_mode(const tpi_context_t *tpi)
{
    return tpi->c_tpi[TPI_CREG] & 0x02;
}

// The latch takes the input even when its mask bit in DDRC is clear; the mask decides only whether
// it may become the active interrupt.
void set_latch_bit(tpi_context_t *tpi, uint8_t bit)
{
    uint8_t &latch = tpi->c_tpi[TPI_PC];
    if (debug && !(latch & bit)) {
        log_message(tpi->log, "set_latch_bit(%02x, mask=%02x)", bit, tpi->c_tpi[TPI_DDPC]);
    }
    latch = static_cast<uint8_t>(latch | bit);
    if (tpi->c_tpi[TPI_DDPC] & bit) {
        // Without priorities an active interrupt is not displaced by a later one. With priorities
        // a bit becomes active only if no higher one is latched: for bit 0x04 the test mask is
        // 0xF8, so a latched I3 or I4 holds it back.
        if (!priority_mode(tpi)) {
            if (tpi->c_tpi[TPI_AIR] == 0) {
                tpi->c_tpi[TPI_AIR] = bit;
                set_interrupt(tpi);
            }
        } else if ((latch & static_cast<uint8_t>(~((bit << 1) - 1))) == 0) {
            // No higher input is latched.
            tpi->c_tpi[TPI_AIR] = bit;
            set_interrupt(tpi);
        }
    }
    tpi->irq_stack = static_cast<uint8_t>(tpi->irq_stack | bit);
}

void set_ca(tpi_context_t *tpi, int level)
{
    tpi->ca_state = static_cast<uint8_t>(level);
    tpi->set_ca(tpi, level);
}

void set_cb(tpi_context_t *tpi, int level)
{
    tpi->cb_state = static_cast<uint8_t>(level);
    tpi->set_cb(tpi, level);
}

void store_register(tpi_context_t *tpi, int reg, uint8_t byte)
{
    uint8_t *r = tpi->c_tpi;
    switch (reg) {
    case TPI_PA:
    case TPI_DDPA: {
        r[reg] = byte;
        // Pins set as inputs count as high. PA 0x12 with DDRA 0x3F gives 0xD2, which is why a
        // write to either register has to recompute the value.
        const uint8_t value = static_cast<uint8_t>(r[TPI_PA] | ~r[TPI_DDPA]);
        tpi->store_pa(tpi, value);
        tpi->oldpa = value;
        break;
    }
    case TPI_PB:
    case TPI_DDPB: {
        r[reg] = byte;
        const uint8_t value = static_cast<uint8_t>(r[TPI_PB] | ~r[TPI_DDPB]);
        tpi->store_pb(tpi, value);
        tpi->oldpb = value;
        // With CREG bit 7 clear CB works as a handshake: it goes low here, and comes back at once
        // if bit 6 is set.
        if (!(r[TPI_CREG] & 0x80)) {
            set_cb(tpi, 0);
            if (r[TPI_CREG] & 0x40) {
                set_cb(tpi, 1);   // a pulse
            }
        }
        break;
    }
    case TPI_PC:
    case TPI_DDPC:
        r[reg] = byte;
        // In interrupt mode these registers are latch and mask, so their bits must not reach the
        // EXROM hook.
        if (!(r[TPI_CREG] & 0x01)) {
            const uint8_t value = static_cast<uint8_t>(r[TPI_PC] | ~r[TPI_DDPC]);
            tpi->store_pc(tpi, value);
            tpi->oldpc = value;
        } else if (reg == TPI_DDPC) {
            // A new mask: every latched and now enabled input asks again.
            for (uint8_t bit = TPI_I4; bit != 0; bit = static_cast<uint8_t>(bit >> 1)) {
                if (r[TPI_PC] & r[TPI_DDPC] & bit) {
                    set_latch_bit(tpi, bit);
                }
            }
        }
        break;
    case TPI_CREG:
        r[reg] = byte;
        if (debug) {
            log_message(tpi->log, "write %02x to CREG", byte);
        }
        // Bit 5 hands CA to the program, with bit 4 as its level. The level arrives as 0x10 or 0,
        // so a hook has to test for nonzero. With bit 5 clear and bit 4 set, CA goes to 1, the
        // resting level between pulses. Bits 7 and 6 do the same for CB.
        if (byte & 0x20) {
            set_ca(tpi, byte & 0x10);
        } else if (byte & 0x10) {
            set_ca(tpi, 1);
        }
        if (byte & 0x80) {
            set_cb(tpi, byte & 0x40);
        } else if (byte & 0x40) {
            set_cb(tpi, 1);
        }
        break;
    default:   // AIR: pop
        if (debug) {
            log_message(tpi->log, "pop_irq_state(latches=%02x, stack=%02x, active=%02x)", r[TPI_PC], tpi->irq_stack,
                        r[TPI_AIR]);
        }
        // The byte written plays no part. The scan runs from I4 down, so a stack of 0x05 makes
        // 0x04 active again; the bit stays on the stack until AIR is read.
        if (priority_mode(tpi) && tpi->irq_stack != 0) {
            for (uint8_t bit = TPI_I4; bit != 0; bit = static_cast<uint8_t>(bit >> 1)) {
                if (tpi->irq_stack & bit) {
                    r[TPI_AIR] = bit;
                    break;
                }
            }
        }
        set_interrupt(tpi);
        break;
    }
}

} // namespace

void tpi_set_debug(int flag)
{
    debug = flag;
}

// The core calls its hooks without a null test, so outputs that lead nowhere get functions that do
// nothing rather than null.
void tpi_setup_context(machine_context_t *machine)
{
    auto *tpi = lib_new_array<tpi_context_t>(1);
    tpi->clk_ptr = &maincpu_clk;
    tpi->rmw_flag = &maincpu_rmw_flag;
    tpi->context = machine;
    tpi->prv = nullptr;
    tpi->myname = lib_strdup("TPI");
    tpi->log = LOG_DEFAULT;
    tpi->irq_previous = 0;
    tpi->irq_stack = 0;
    tpi->last_read = 0;
    tpi->store_pa = store_pa;
    tpi->store_pb = store_pb;
    tpi->store_pc = store_pc;
    tpi->read_pa = read_pa;
    tpi->read_pb = read_pb;
    tpi->read_pc = read_pc;
    tpi->undump_pa = undump_pa;
    tpi->undump_pb = undump_pb;
    tpi->undump_pc = not_connected_byte;
    tpi->reset = reset_hook;
    tpi->set_ca = not_connected;
    tpi->set_cb = not_connected;
    tpi->set_int = not_connected;
    tpi->restore_int = not_connected;
    machine->tpi = tpi;
}

// Uses the name given by tpi_setup_context; until this call the texts go to the default log.
void tpi_init(tpi_context_t *tpi)
{
    if (tpi != nullptr) {
        tpi->log = log_open(tpi->myname);
    }
}

void tpi_core_reset(tpi_context_t *tpi)
{
    if (tpi == nullptr) {
        return;
    }
    for (uint8_t &r : tpi->c_tpi) {
        r = 0;
    }
    tpi->irq_previous = 0xFF;
    tpi->irq_stack = 0;
    tpi->set_int(tpi, 0);
    // With the direction registers at 0 every port's effective byte is 0xFF, so these are the
    // values the core itself would have computed.
    tpi->oldpa = tpi->oldpb = tpi->oldpc = 0xFF;
    tpi->set_ca(tpi, 0);
    tpi->set_cb(tpi, 0);
    tpi->ca_state = tpi->cb_state = 0;
    tpi->reset(tpi);
}

void tpi_core_store(tpi_context_t *tpi, uint16_t reg, uint8_t byte)
{
    // An INC on a port writes back the value it read and then the new one, and both go through the
    // full register logic, handshakes included. Clearing the flag keeps the next plain store from
    // being doubled.
    if (*tpi->rmw_flag) {
        // The dummy write of a read-modify-write instruction, a cycle early.
        *tpi->rmw_flag = 0;
        (*tpi->clk_ptr)--;
        store_register(tpi, reg & 7, tpi->last_read);
        (*tpi->clk_ptr)++;
    }
    store_register(tpi, reg & 7, byte);
}

uint8_t tpi_core_read(tpi_context_t *tpi, uint16_t reg)
{
    uint8_t *r = tpi->c_tpi;
    uint8_t value;
    switch (reg & 7) {
    case TPI_PA:
        value = tpi->read_pa(tpi);
        // Reading port A acknowledges the byte when CREG bit 5 is clear: CA drops, and with bit 4
        // set it rises again at once as a pulse.
        if (!(r[TPI_CREG] & 0x20)) {
            set_ca(tpi, 0);
            if ((r[TPI_CREG] & 0x30) == 0x10) {
                set_ca(tpi, 1);
            }
        }
        break;
    case TPI_PB:
        value = tpi->read_pb(tpi);
        break;
    case TPI_PC:
        if (r[TPI_CREG] & 0x01) {
            // Bits 7 and 6 read as 1, bit 5 tells that an interrupt is active, and the latches
            // follow: latch 0x05 with a nonzero AIR reads 0xE5.
            value = static_cast<uint8_t>(0xC0 | (r[TPI_AIR] ? 0x20 : 0) | (r[TPI_PC] & 0x1F));
        } else {
            value = tpi->read_pc(tpi);
        }
        break;
    case TPI_AIR: {   // push
        if (debug) {
            log_message(tpi->log, "push_irq_state(latches=%02x, act=%02x, stack=%02x mask=%02x).", r[TPI_PC],
                        r[TPI_AIR], tpi->irq_stack, r[TPI_DDPC]);
        }
        // Saved before AIR changes, since the same bits are then removed from the stack and the
        // latch.
        value = r[TPI_AIR];
        if (priority_mode(tpi)) {
            tpi->irq_stack = static_cast<uint8_t>(tpi->irq_stack & ~value);
            r[TPI_AIR] = 0;
        } else {
            // All that is still pending becomes active together. With stack 0x05 and active 0x01,
            // AIR becomes 0x04 and the interrupt line stays asserted.
            r[TPI_AIR] = static_cast<uint8_t>(tpi->irq_stack & ~value);
            tpi->irq_stack = 0;
        }
        r[TPI_PC] = static_cast<uint8_t>(r[TPI_PC] & ~value);
        set_interrupt(tpi);
        break;
    }
    default:
        value = r[reg & 7];
        break;
    }
    // Kept for tpi_core_store, which writes it back as the first half of a read-modify-write
    // instruction.
    tpi->last_read = value;
    return value;
}

void tpi_core_shutdown(tpi_context_t *tpi)
{
    if (tpi == nullptr) {
        return;
    }
    lib_free(tpi->myname);
    lib_free(tpi->prv);
    lib_free(tpi);
}

void tpi_store(uint16_t addr, uint8_t byte)
{
    if (machine_context.tpi != nullptr) {
        tpi_core_store(machine_context.tpi, addr & 7, byte);
    }
}

// Without the chip (a machine not set up) nothing answers.
uint8_t tpi_peek(uint16_t addr)
{
    if (machine_context.tpi == nullptr) {
        return 0xFF;
    }
    tpi_context_t *tpi = machine_context.tpi;
    const uint8_t *r = tpi->c_tpi;
    c64io_source = IO_SOURCE_IEEE488;
    switch (addr & 7) {
    case TPI_PA:
        // The hook still runs the drives up to the current cycle, but CA does not move.
        return tpi->read_pa(tpi);
    case TPI_PB:
        return tpi->read_pb(tpi);
    case TPI_PC:
        if (r[TPI_CREG] & 0x01) {
            return static_cast<uint8_t>(0xC0 | (r[TPI_AIR] ? 0x20 : 0) | (r[TPI_PC] & 0x1F));
        }
        return tpi->read_pc(tpi);
    default:
        return r[addr & 7];
    }
}

uint8_t tpi_read(uint16_t addr)
{
    if (machine_context.tpi == nullptr) {
        return 0xFF;
    }
    // Noted only when the chip is there to answer, so the 0xFF above is not attributed to this
    // interface.
    c64io_source = IO_SOURCE_IEEE488;
    return tpi_core_read(machine_context.tpi, addr & 7);
}
